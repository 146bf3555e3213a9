// The session store: schema, definitions and batched writes.
#include "store/session_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>

namespace host {
namespace {

// Version 2 (see docs/session-file.md): samples in blocks per channel. Version 1 files have
// user_version 0 and a `samples` table of one row per sample.
constexpr const char* kSchema = R"sql(
PRAGMA user_version = 2;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE session(handle INTEGER, folder TEXT, name TEXT, created_utc TEXT,
                     acquisitions INTEGER DEFAULT 0, definitions_ended INTEGER DEFAULT 0,
                     ended INTEGER DEFAULT 0);
CREATE TABLE session_details(key TEXT PRIMARY KEY, code INTEGER, label TEXT);
CREATE TABLE groups(name TEXT PRIMARY KEY, description TEXT, parent TEXT);
CREATE TABLE conversions(name TEXT PRIMARY KEY, units TEXT, format TEXT,
                         c0 REAL, c1 REAL, c2 REAL, c3 REAL, c4 REAL, c5 REAL);
CREATE TABLE text_conversions(name TEXT PRIMARY KEY, units TEXT, format TEXT,
                              default_text TEXT);
CREATE TABLE text_conversion_values(name TEXT, value REAL, text TEXT,
                                    PRIMARY KEY(name, value));
CREATE TABLE parameters(acquisition INTEGER, identifier TEXT, conversion TEXT, name TEXT,
                        description TEXT, type_code INTEGER, min REAL, max REAL,
                        value_mask INTEGER, format TEXT, warn_min REAL, warn_max REAL,
                        group_name TEXT);
CREATE TABLE event_parameters(event_index INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE channels(channel_id INTEGER PRIMARY KEY, identifier TEXT, name TEXT,
                      description TEXT, conversion TEXT, type_code INTEGER, units TEXT,
                      format TEXT, group_name TEXT, period_ns INTEGER, kind INTEGER);
CREATE TABLE sample_blocks(block_id INTEGER PRIMARY KEY, channel_id INTEGER NOT NULL,
                           type_code INTEGER, sample_count INTEGER NOT NULL,
                           first_ns INTEGER NOT NULL, last_ns INTEGER NOT NULL,
                           step_ns INTEGER, time_deltas BLOB, raw BLOB, unreadable BLOB,
                           c0 REAL, c1 REAL, c2 REAL, c3 REAL, c4 REAL, c5 REAL);
CREATE INDEX sample_blocks_by_channel ON sample_blocks(channel_id, block_id);
CREATE TABLE events(time_ns INTEGER, event_index INTEGER, code INTEGER, text TEXT);
CREATE TABLE laps(time_ns INTEGER, lap INTEGER, kind INTEGER);
CREATE TABLE records(time_ns INTEGER, identifier INTEGER, sequence INTEGER, data BLOB);
)sql";

// Host times are unsigned; SQLite integers are signed 64-bit. Times below 2^63 ns
// (292 years) keep their value.
int64_t toColumn(uint64_t value) {
    return static_cast<int64_t>(value);
}

constexpr const char* kReserveSuffix = "-reserve";

void createExclusively(const std::string& path, bool overwrite) {
    if (overwrite) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal", kReserveSuffix}) {
            const std::string victim = path + suffix;
            if (::unlink(victim.c_str()) != 0 && errno != ENOENT) {
                throw StoreError("cannot replace '" + victim + "': " + std::strerror(errno));
            }
        }
    }
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        throw StoreError("cannot create '" + path + "': " + std::strerror(error) +
                         (error == EEXIST ? " (use --force to replace it)" : ""));
    }
    ::close(fd);
}

}  // namespace

struct SessionStore::Statements {
    explicit Statements(Database& db)
        : block(db,
                "INSERT INTO sample_blocks(channel_id, type_code, sample_count, first_ns, "
                "last_ns, step_ns, time_deltas, raw, unreadable, c0, c1, c2, c3, c4, c5) "
                "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
          event(db, "INSERT INTO events(time_ns, event_index, code, text) VALUES(?,?,?,?)"),
          lap(db, "INSERT INTO laps(time_ns, lap, kind) VALUES(?,?,?)"),
          record(db, "INSERT INTO records(time_ns, identifier, sequence, data) VALUES(?,?,?,?)"),
          detail(db, "INSERT OR REPLACE INTO session_details(key, code, label) VALUES(?,?,?)"),
          group(db,
                "INSERT INTO groups(name, description) VALUES(?,?) ON CONFLICT(name) DO "
                "UPDATE SET description = excluded.description"),
          subGroup(db,
                   "INSERT INTO groups(name, parent) VALUES(?,?) ON CONFLICT(name) DO "
                   "UPDATE SET parent = excluded.parent"),
          conversion(db,
                     "INSERT OR REPLACE INTO conversions(name, units, format, c0, c1, c2, c3, "
                     "c4, c5) VALUES(?,?,?,?,?,?,?,?,?)"),
          textConversion(db,
                         "INSERT OR REPLACE INTO text_conversions(name, units, format, "
                         "default_text) VALUES(?,?,?,?)"),
          textValuesClear(db, "DELETE FROM text_conversion_values WHERE name = ?"),
          textValue(db,
                    "INSERT OR REPLACE INTO text_conversion_values(name, value, text) "
                    "VALUES(?,?,?)"),
          parameter(db,
                    "INSERT INTO parameters(acquisition, identifier, conversion, name, "
                    "description, type_code, min, max, value_mask, format, warn_min, warn_max, "
                    "group_name) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
          eventParameter(db,
                         "INSERT OR REPLACE INTO event_parameters(event_index, name) "
                         "VALUES(?,?)"),
          channel(db,
                  "INSERT OR REPLACE INTO channels(channel_id, identifier, name, description, "
                  "conversion, type_code, units, format, group_name, period_ns, kind) "
                  "VALUES(?,?,?,?,?,?,?,?,?,?,?)") {}

    Statement block, event, lap, record, detail, group, subGroup, conversion, textConversion,
        textValuesClear, textValue, parameter, eventParameter, channel;
};

// Holds the store's lock for one write. A write that fails rolls back the open batch and
// stops the store: what was committed before stays, nothing after it is taken.
class SessionStore::WriteScope {
  public:
    explicit WriteScope(SessionStore& store)
        : m_store(store), m_lock(store.m_mutex), m_exceptions(std::uncaught_exceptions()) {
        if (store.m_failed) {
            throw StoreStoppedError();
        }
    }
    ~WriteScope() {
        if (std::uncaught_exceptions() > m_exceptions) {
            m_store.abandonBatch();
        }
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

  private:
    SessionStore& m_store;
    std::lock_guard<std::mutex> m_lock;
    const int m_exceptions;
};

SessionStore::SessionStore(const std::string& path, bool overwrite, const SessionInfo& info)
    : m_path(path), m_blocks([this](const EncodedBlock& block) { insertBlock(block); }) {
    createExclusively(path, overwrite);
    m_reserve = std::make_unique<DiskReserve>(path + kReserveSuffix);
    m_db = std::make_unique<Database>(path, Database::Mode::CreateNew);
    m_db->exec(kSchema);
    m_stmts = std::make_unique<Statements>(*m_db);
    m_db->prepare(
            "INSERT INTO session(handle, folder, name, created_utc) "
            "VALUES(?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))")
        .bind(1, static_cast<int64_t>(info.handle))
        .bind(2, info.folder)
        .bind(3, info.name)
        .run();
}

SessionStore::~SessionStore() {
    try {
        flush();
    } catch (const StoreError&) {
        // Nothing left to tell: the caller flushed explicitly when it cared.
    }
    m_reserve->release();
    try {
        // Leaves one self-contained file behind, readable without write access. On a full
        // disk this may fail; the file and its "-wal" then stay readable together.
        m_db->exec("PRAGMA journal_mode = DELETE");
    } catch (const StoreError&) {
    }
}

void SessionStore::beginBatch() {
    if (!m_inBatch) {
        m_db->exec("BEGIN");
        m_inBatch = true;
        m_batchRows = 0;
        m_batchStart = std::chrono::steady_clock::now();
    }
}

void SessionStore::commitBatch() {
    if (m_inBatch) {
        m_blocks.sealAll();
        m_db->exec("COMMIT");
        m_inBatch = false;
        m_counters.samples += m_pending.samples;
        m_counters.badSamples += m_pending.badSamples;
        m_counters.unknownChannel += m_pending.unknownChannel;
        m_counters.events += m_pending.events;
        m_counters.laps += m_pending.laps;
        m_counters.records += m_pending.records;
        ++m_counters.commits;
        m_pending = {};
    }
}

void SessionStore::abandonBatch() {
    m_failed = true;
    m_pending = {};
    m_blocks.discard();
    if (m_inBatch) {
        m_inBatch = false;
        try {
            m_db->exec("ROLLBACK");
        } catch (const StoreError&) {
            // SQLite may have rolled the transaction back itself.
        }
    }
}

// No clock read per row: the batch's age is looked at once per writeCalls and by
// flushIfDue.
void SessionStore::rowWritten() {
    ++m_batchRows;
    if (m_batchRows >= kCommitRows) {
        commitBatch();
    }
}

void SessionStore::commitIfDue() {
    if (m_inBatch && std::chrono::steady_clock::now() - m_batchStart >= kCommitInterval) {
        commitBatch();
    }
}

void SessionStore::flush() {
    const WriteScope scope(*this);
    commitBatch();
}

void SessionStore::flushIfDue() {
    const WriteScope scope(*this);
    commitIfDue();
}

void SessionStore::updateSessionFlag(const char* column) {
    // `column` is one of this file's constants, never a value from outside.
    beginBatch();
    m_db->exec(column);
    rowWritten();
}

void SessionStore::beginSession() {
    const WriteScope scope(*this);
    m_definitionsEnded = false;
    ++m_acquisitions;
    m_undeclaredParameters.clear();
    updateSessionFlag("UPDATE session SET acquisitions = acquisitions + 1");
}

void SessionStore::endDefinitions() {
    const WriteScope scope(*this);
    m_definitionsEnded = true;
    updateSessionFlag("UPDATE session SET definitions_ended = definitions_ended + 1");
    commitBatch();
}

void SessionStore::endSession() {
    std::lock_guard lock(m_mutex);
    // Also after a failed write. A full disk may leave no room even for this one row: the
    // reserve is given back then, and the end is written once more. Under a file-size
    // limit (EFBIG) the reserve does not help, as the write-ahead log itself stopped at the
    // limit; the database file may still have room, and moving the log into it empties
    // the log for a last try.
    std::string lost;  // why the open batch, blocks of samples among it, could not be written
    try {
        writeSessionEnd();
        return;
    } catch (const StoreError& error) {
        lost = error.what();
        abandonBatch();
    }
    for (const auto makeRoom : {&SessionStore::releaseReserve, &SessionStore::checkpoint}) {
        if (!(this->*makeRoom)()) {
            continue;
        }
        try {
            writeSessionEnd();
        } catch (const StoreError&) {
            abandonBatch();
            continue;
        }
        // The end is marked, but what the failed commit held is not in the file: that
        // failure is the session's to report.
        throw StoreError(lost);
    }
    throw StoreError("the session's end could not be written: " + m_db->lastError());
}

bool SessionStore::releaseReserve() {
    return m_reserve->release();
}

bool SessionStore::checkpoint() {
    try {
        m_db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

void SessionStore::writeSessionEnd() {
    updateSessionFlag("UPDATE session SET ended = ended + 1");
    commitBatch();
}

void SessionStore::setSessionDetails(const std::vector<SessionDetail>& details) {
    const WriteScope scope(*this);
    beginBatch();
    for (const SessionDetail& detail : details) {
        m_stmts->detail.bind(1, detail.key)
            .bind(2, static_cast<int64_t>(detail.code))
            .bind(3, detail.label)
            .run();
        rowWritten();
    }
}

void SessionStore::defineGroup(const std::string& name, const std::string& description,
                               const std::vector<std::string>& subGroups) {
    const WriteScope scope(*this);
    beginBatch();
    m_stmts->group.bind(1, name).bind(2, description).run();
    for (const std::string& sub : subGroups) {
        m_stmts->subGroup.bind(1, sub).bind(2, name).run();
    }
    rowWritten();
}

void SessionStore::defineConversion(const ConversionDef& conversion) {
    const WriteScope scope(*this);
    beginBatch();
    Statement& s = m_stmts->conversion;
    s.bind(1, conversion.name).bind(2, conversion.units).bind(3, conversion.format);
    for (int i = 0; i < 6; ++i) {
        s.bind(4 + i, conversion.c[static_cast<size_t>(i)]);
    }
    s.run();
    m_conversions[conversion.name] = conversion;
    rowWritten();
}

void SessionStore::defineTextConversion(const TextConversionDef& conversion) {
    const WriteScope scope(*this);
    beginBatch();
    m_stmts->textConversion.bind(1, conversion.name)
        .bind(2, conversion.units)
        .bind(3, conversion.format)
        .bind(4, conversion.defaultText)
        .run();
    m_stmts->textValuesClear.bind(1, conversion.name).run();
    for (const auto& [value, text] : conversion.entries) {
        m_stmts->textValue.bind(1, conversion.name).bind(2, value).bind(3, text).run();
    }
    m_textConversions[conversion.name] = conversion;
    rowWritten();
}

void SessionStore::defineParameter(const ParameterDef& p) {
    const WriteScope scope(*this);
    beginBatch();
    m_stmts->parameter.bind(1, m_acquisitions)
        .bind(2, p.identifier)
        .bind(3, p.conversion)
        .bind(4, p.name)
        .bind(5, p.description)
        .bind(6, static_cast<int64_t>(p.typeCode))
        .bind(7, p.min)
        .bind(8, p.max)
        .bind(9, static_cast<int64_t>(p.valueMask))
        .bind(10, p.format)
        .bind(11, p.warnMin)
        .bind(12, p.warnMax)
        .bind(13, p.group)
        .run();
    m_undeclaredParameters.push_back(p);
    rowWritten();
}

void SessionStore::defineEventParameter(uint32_t eventIndex, const std::string& name) {
    const WriteScope scope(*this);
    beginBatch();
    m_stmts->eventParameter.bind(1, static_cast<int64_t>(eventIndex)).bind(2, name).run();
    m_eventParameters[eventIndex] = name;
    rowWritten();
}

void SessionStore::declareChannels(const std::vector<ChannelDecl>& channels) {
    const WriteScope scope(*this);
    beginBatch();
    // Blocks are written under the declaration their samples came with.
    // Channels are declared in the order their parameters were defined, and several
    // parameters may share one identifier: each channel takes the first definition of
    // its identifier that no earlier channel took.
    std::unordered_map<std::string, std::deque<const ParameterDef*>> byIdentifier;
    for (const ParameterDef& defined : m_undeclaredParameters) {
        byIdentifier[defined.identifier].push_back(&defined);
    }
    for (const ChannelDecl& decl : channels) {
        const ParameterDef* p = nullptr;
        const auto same = byIdentifier.find(decl.identifier);
        if (same != byIdentifier.end() && !same->second.empty()) {
            p = same->second.front();
            same->second.pop_front();
        }
        const ConversionDef* conv = nullptr;
        if (p != nullptr) {
            const auto found = m_conversions.find(p->conversion);
            conv = found != m_conversions.end() ? &found->second : nullptr;
        }
        Statement& s = m_stmts->channel;
        s.bind(1, static_cast<int64_t>(decl.channelId)).bind(2, decl.identifier);
        if (p != nullptr) {
            s.bind(3, p->name).bind(4, p->description).bind(5, p->conversion);
            s.bind(8, p->format).bind(9, p->group);
        } else {
            s.bindNull(3).bindNull(4).bindNull(5).bindNull(8).bindNull(9);
        }
        s.bind(6, static_cast<int64_t>(decl.typeCode));
        conv != nullptr ? s.bind(7, conv->units) : s.bindNull(7);
        s.bind(10, toColumn(decl.periodNs)).bind(11, static_cast<int64_t>(decl.kind)).run();
        m_blocks.declare(decl.channelId,
                         {decl.typeCode, decl.periodNs,
                          conv != nullptr ? std::optional<Coefficients>(conv->c) : std::nullopt});
        rowWritten();
    }
    m_undeclaredParameters.clear();
}

void SessionStore::insertBlock(const EncodedBlock& block) {
    Statement& s = m_stmts->block;
    s.bind(1, static_cast<int64_t>(block.channelId));
    block.typeCode ? s.bind(2, static_cast<int64_t>(*block.typeCode)) : s.bindNull(2);
    s.bind(3, static_cast<int64_t>(block.count)).bind(4, block.firstNs).bind(5, block.lastNs);
    if (block.stepNs) {
        s.bind(6, *block.stepNs).bindNull(7);
    } else {
        s.bindNull(6).bindBlob(7, block.timeDeltas.data(), block.timeDeltas.size());
    }
    block.raw ? s.bindBlob(8, block.raw->data(), block.raw->size()) : s.bindNull(8);
    block.unreadable.empty() ? s.bindNull(9)
                             : s.bindBlob(9, block.unreadable.data(), block.unreadable.size());
    for (int i = 0; i < 6; ++i) {
        block.conversion ? s.bind(10 + i, (*block.conversion)[static_cast<size_t>(i)])
                         : s.bindNull(10 + i);
    }
    s.run();
}

void SessionStore::addSamples(uint64_t timeNs, uint32_t count, uint32_t channelId, const void* data,
                              size_t size) {
    const WriteScope scope(*this);
    writeSamples(timeNs, count, channelId, data, size);
}

void SessionStore::writeSamples(uint64_t timeNs, uint32_t count, uint32_t channelId,
                                const void* data, size_t size) {
    beginBatch();
    ChannelBlocks::Channel* channel = m_blocks.find(channelId);
    // A call that cannot be read is kept as one sample, whatever count it claims, so a wrong
    // count can never make the store write without bound.
    if (channel == nullptr) {
        // Not buffered: a block of its own, so ids never declared take no memory.
        EncodedBlock block;
        block.channelId = channelId;
        block.count = 1;
        block.firstNs = block.lastNs = toColumn(timeNs);
        block.stepNs = 0;
        insertBlock(block);
        ++m_pending.unknownChannel;
        ++m_pending.samples;
        return;
    }
    // Checked before any byte is read: the size must be exactly `count` samples.
    if (data == nullptr || !sizeHoldsSamples(channel->sampleBytes, count, size)) {
        m_blocks.add(*channel, timeNs, nullptr);
        ++m_pending.badSamples;
        ++m_pending.samples;
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint64_t period = channel->declaration.periodNs;
    for (uint32_t i = 0; i < count; ++i) {
        // `channel` stays valid: adding samples never declares a channel.
        m_blocks.add(*channel, timeNs + period * i, bytes + channel->sampleBytes * i);
    }
    m_pending.samples += count;
    if (m_pending.samples >= kCommitSamples) {
        commitBatch();
    }
}

std::optional<std::string> SessionStore::eventText(uint32_t eventIndex, uint32_t code) const {
    const auto param = m_eventParameters.find(eventIndex);
    if (param == m_eventParameters.end()) {
        return std::nullopt;
    }
    const auto conv = m_textConversions.find(param->second);
    if (conv == m_textConversions.end()) {
        return std::nullopt;
    }
    for (const auto& [value, text] : conv->second.entries) {
        if (value == static_cast<double>(code)) {
            return text;
        }
    }
    return conv->second.defaultText;
}

void SessionStore::addEvent(uint64_t timeNs, uint32_t eventIndex, uint32_t code) {
    const WriteScope scope(*this);
    writeEvent(timeNs, eventIndex, code);
}

void SessionStore::writeEvent(uint64_t timeNs, uint32_t eventIndex, uint32_t code) {
    beginBatch();
    Statement& s = m_stmts->event;
    s.bind(1, toColumn(timeNs))
        .bind(2, static_cast<int64_t>(eventIndex))
        .bind(3, static_cast<int64_t>(code));
    const std::optional<std::string> text = eventText(eventIndex, code);
    text ? s.bind(4, *text) : s.bindNull(4);
    s.run();
    ++m_pending.events;
    rowWritten();
}

void SessionStore::addLap(uint64_t timeNs, uint32_t lap, uint32_t kind) {
    const WriteScope scope(*this);
    writeLap(timeNs, lap, kind);
}

void SessionStore::writeLap(uint64_t timeNs, uint32_t lap, uint32_t kind) {
    beginBatch();
    m_stmts->lap.bind(1, toColumn(timeNs))
        .bind(2, static_cast<int64_t>(lap))
        .bind(3, static_cast<int64_t>(kind))
        .run();
    ++m_pending.laps;
    rowWritten();
}

void SessionStore::addRecord(uint64_t timeNs, uint32_t identifier, uint32_t sequence,
                             const void* data, size_t size) {
    const WriteScope scope(*this);
    writeRecord(timeNs, identifier, sequence, data, size);
}

void SessionStore::writeRecord(uint64_t timeNs, uint32_t identifier, uint32_t sequence,
                               const void* data, size_t size) {
    beginBatch();
    Statement& s = m_stmts->record;
    s.bind(1, toColumn(timeNs))
        .bind(2, static_cast<int64_t>(identifier))
        .bind(3, static_cast<int64_t>(sequence));
    data != nullptr ? s.bindBlob(4, data, size) : s.bindNull(4);
    s.run();
    ++m_pending.records;
    rowWritten();
}

void SessionStore::writeCalls(const StoreCallBatch& batch, size_t begin, size_t end) {
    const WriteScope scope(*this);
    for (size_t i = begin; i < end && i < batch.calls.size(); ++i) {
        const StoreCall& call = batch.calls[i];
        const uint8_t* data = batch.data(call);
        switch (call.kind) {
            case StoreCallKind::Samples:
                writeSamples(call.timeNs, call.detail, call.id, data, call.size);
                break;
            case StoreCallKind::Event:
                writeEvent(call.timeNs, call.id, call.detail);
                break;
            case StoreCallKind::Lap:
                writeLap(call.timeNs, call.id, call.detail);
                break;
            case StoreCallKind::Record:
                writeRecord(call.timeNs, call.id, call.detail, data, call.size);
                break;
        }
    }
    commitIfDue();
}

StoreCounters SessionStore::counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

bool SessionStore::definitionsEnded() const {
    std::lock_guard lock(m_mutex);
    return m_definitionsEnded;
}

bool SessionStore::failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

}  // namespace host
