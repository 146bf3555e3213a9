// The host object: argument checking and copying at the interface, then the store.
#include "plugin_host/host_object.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/framework_exception.h"

namespace host {
namespace {

std::string text(const char* psz) {
    return psz != nullptr ? std::string(psz) : std::string();
}

std::vector<std::string> textList(const char* const* ppsz, uint32_t count) {
    std::vector<std::string> list;
    if (ppsz == nullptr) {
        return list;
    }
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        list.push_back(text(ppsz[i]));
    }
    return list;
}

int32_t copyOut(const std::string& value, char* pszOut, uint32_t nSize) {
    if (pszOut == nullptr || nSize == 0) {
        return 0;
    }
    const size_t n = std::min<size_t>(value.size(), nSize - 1);
    std::memcpy(pszOut, value.data(), n);
    pszOut[n] = '\0';
    return static_cast<int32_t>(n);
}

}  // namespace

std::string sessionFilePath(const std::string& firstPath, unsigned sessionNumber) {
    if (sessionNumber <= 1) {
        return firstPath;
    }
    const std::filesystem::path path(firstPath);
    std::filesystem::path next = path.parent_path() / path.stem();
    next += "-" + std::to_string(sessionNumber);
    next += path.extension();
    return next.string();
}

HostObject::HostObject(SessionFiles files, StoreWriter::Options writer)
    : m_files(std::move(files)),
      m_writerOptions(std::move(writer)),
      m_buffer(m_writerOptions.limits) {}

// The writer's thread calls back into this object: it ends first.
HostObject::~HostObject() {
    if (const std::shared_ptr<StoreWriter> writer = openWriter()) {
        writer->close();
    }
}

std::shared_ptr<StoreWriter> HostObject::openWriter() const {
    std::lock_guard lock(m_mutex);
    return m_writer;
}

bool HostObject::sessionOpen() const {
    return openWriter() != nullptr;
}

std::string HostObject::sessionPath() const {
    const std::shared_ptr<StoreWriter> writer = openWriter();
    return writer ? writer->store().path() : std::string();
}

std::string HostObject::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void HostObject::noteError(const std::string& error) {
    std::lock_guard lock(m_mutex);
    m_lastError = error;
    m_unreadError = error;
}

void HostObject::noteStoreError(const std::string& path, const std::exception& error) {
    // The write that stopped the store tells the cause; this one only saw the result.
    const bool isCause = dynamic_cast<const StoreStoppedError*>(&error) == nullptr;
    noteStoreError(path, error.what(), isCause);
}

void HostObject::noteStoreError(const std::string& path, const std::string& error, bool isCause) {
    {
        std::lock_guard lock(m_mutex);
        if (isCause && m_firstStoreError.empty()) {
            m_firstStoreError = error + " (" + path + ")";
        }
    }
    // Release pairs with storeFailed(): a reader that sees the flag finds the text.
    m_storeFailed.store(true, std::memory_order_release);
    noteError(error);
}

std::string HostObject::firstStoreError() const {
    std::lock_guard lock(m_mutex);
    return m_firstStoreError;
}

LiveStatus HostObject::status() const {
    LiveStatus s;
    if (const std::shared_ptr<StoreWriter> writer = openWriter()) {
        s.store = writer->store().counters();
        s.definitionsEnded = writer->store().definitionsEnded();
        s.bufferFull = m_buffer.losses();
    }
    s.frames = m_frames.load(std::memory_order_relaxed);
    // Relaxed: each value stands alone; none publishes other data.
    const int64_t pending = m_pending.load(std::memory_order_relaxed);
    const int64_t dropped = m_dropped.load(std::memory_order_relaxed);
    if (pending >= 0) {
        s.pending = static_cast<uint32_t>(pending);
    }
    if (dropped >= 0) {
        s.dropped = static_cast<uint32_t>(dropped);
    }
    s.lastLap = m_lastLap.load(std::memory_order_relaxed);
    s.refusedCalls = m_refused.load(std::memory_order_relaxed);
    s.endSessions = m_endSessions.load(std::memory_order_relaxed);
    return s;
}

std::shared_ptr<StoreWriter> HostObject::writerFor(uint32_t hSession) {
    {
        std::lock_guard lock(m_mutex);
        if (m_writer && hSession == m_handle) {
            return m_writer;
        }
    }
    m_refused.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

template <typename Write>
int32_t HostObject::withStore(uint32_t hSession, Write&& write) {
    const std::shared_ptr<StoreWriter> writer = writerFor(hSession);
    if (!writer) {
        return 0;
    }
    writer->drain();
    try {
        write(writer->store());
        return 1;
    } catch (const std::exception& error) {
        noteStoreError(writer->store().path(), error);
        return 0;
    }
}

// The session handle, the bytes a call may read and the buffer's room are all checked
// under the buffer's one lock; a sample call whose size is not exactly its count of the
// channel's declared type is stored as unreadable without a byte read.
int32_t HostObject::toWriter(uint32_t hSession, const StoreCall& call, const void* data) {
    switch (m_buffer.append(hSession, call, data)) {
        case StoreBuffer::Append::Taken:
            return 1;
        case StoreBuffer::Append::Full:
        case StoreBuffer::Append::Stopped:
            return 0;
        case StoreBuffer::Append::Closed:
            // Another session's handle, or none open.
            m_refused.fetch_add(1, std::memory_order_relaxed);
            return 0;
    }
    return 0;
}

void HostObject::flush() {
    if (const std::shared_ptr<StoreWriter> writer = openWriter()) {
        writer->drain();
        // A stopped store has nothing to commit, and its error is already kept.
        if (writer->store().failed()) {
            return;
        }
        try {
            writer->store().flush();
        } catch (const std::exception& error) {
            noteStoreError(writer->store().path(), error);
        }
    }
}

void HostObject::flushIfDue() {
    if (const std::shared_ptr<StoreWriter> writer = openWriter()) {
        try {
            writer->store().flushIfDue();
        } catch (const std::exception& error) {
            noteStoreError(writer->store().path(), error);
        }
    }
}

bool HostObject::finish(StoreWriter& writer) {
    writer.close();
    try {
        writer.store().flush();
        return true;
    } catch (const std::exception& error) {
        noteError(error.what());
        return false;
    }
}

std::shared_ptr<StoreWriter> HostObject::startWriter(const std::shared_ptr<SessionStore>& store) {
    StoreWriter::Callbacks callbacks;
    callbacks.written = [this](std::span<const StoreCall> calls) { noteWritten(calls); };
    callbacks.failed = [this, path = store->path()](const std::string& error) {
        noteStoreError(path, error, true);
    };
    return std::make_shared<StoreWriter>(store, m_buffer, std::move(callbacks), m_writerOptions);
}

int32_t HostObject::BeginSession(uint32_t hSession) {
    return withStore(hSession, [](SessionStore& s) { s.beginSession(); });
}

int32_t HostObject::EndDefinitions(uint32_t hSession) {
    return withStore(hSession, [](SessionStore& s) { s.endDefinitions(); });
}

int32_t HostObject::DefineParameter(uint32_t hSession, const char* pszIdentifier,
                                    const char* pszConversion, const char* pszName,
                                    const char* pszDescription, uint32_t dwDataType, double dMin,
                                    double dMax, uint32_t dwValueMask, uint32_t /*dwReserved*/,
                                    const char* pszFormat, double dWarnMin, double dWarnMax,
                                    uint32_t nGroupCount, const char* const* ppszGroups,
                                    const char* /*pszIdentifierAgain*/) {
    ParameterDef p;
    p.identifier = text(pszIdentifier);
    p.conversion = text(pszConversion);
    p.name = text(pszName);
    p.description = text(pszDescription);
    p.typeCode = dwDataType;
    p.min = dMin;
    p.max = dMax;
    p.valueMask = dwValueMask;
    p.format = text(pszFormat);
    p.warnMin = dWarnMin;
    p.warnMax = dWarnMax;
    if (nGroupCount > 0 && ppszGroups != nullptr) {
        p.group = text(ppszGroups[0]);
    }
    return withStore(hSession, [&](SessionStore& s) { s.defineParameter(p); });
}

int32_t HostObject::DefineConversion(uint32_t hSession, const char* pszName, const char* pszUnits,
                                     const char* pszFormat, double c0, double c1, double c2,
                                     double c3, double c4, double c5) {
    const ConversionDef c{text(pszName), text(pszUnits), text(pszFormat), {c0, c1, c2, c3, c4, c5}};
    return withStore(hSession, [&](SessionStore& s) { s.defineConversion(c); });
}

int32_t HostObject::DefineTextConversion(uint32_t hSession, const char* pszName,
                                         const char* pszUnits, const char* pszFormat,
                                         uint32_t nCount, const double* pdValues,
                                         const char* const* ppszTexts, const char* pszDefault) {
    TextConversionDef c{text(pszName), text(pszUnits), text(pszFormat), {}, text(pszDefault)};
    if (pdValues != nullptr && ppszTexts != nullptr) {
        for (uint32_t i = 0; i < nCount; ++i) {
            c.entries.emplace_back(pdValues[i], text(ppszTexts[i]));
        }
    }
    return withStore(hSession, [&](SessionStore& s) { s.defineTextConversion(c); });
}

int32_t HostObject::DefineGroup(uint32_t hSession, const char* pszName, const char* pszDescription,
                                uint32_t nSubGroups, const char* const* ppszSubGroups) {
    const std::vector<std::string> subGroups = textList(ppszSubGroups, nSubGroups);
    return withStore(hSession, [&](SessionStore& s) {
        s.defineGroup(text(pszName), text(pszDescription), subGroups);
    });
}

int32_t HostObject::GetLastErrorText(uint32_t /*hSession*/, char* pszText, uint32_t nSize) {
    std::string error;
    {
        std::lock_guard lock(m_mutex);
        error.swap(m_unreadError);
    }
    return copyOut(error, pszText, nSize);
}

int32_t HostObject::DefineEventParameter(uint32_t hSession, uint32_t nEventIndex,
                                         const char* pszName, uint32_t /*nOne*/,
                                         const char* /*pszText1*/, const char* /*pszText2*/,
                                         const char* /*pszText3*/) {
    return withStore(hSession,
                     [&](SessionStore& s) { s.defineEventParameter(nEventIndex, text(pszName)); });
}

int32_t HostObject::AddEvent(uint32_t hSession, uint64_t ullTime, uint32_t nEventIndex,
                             uint32_t nCode, uint32_t /*nZero1*/, uint32_t /*nZero2*/) {
    return toWriter(
        hSession,
        {.timeNs = ullTime, .id = nEventIndex, .detail = nCode, .kind = StoreCallKind::Event},
        nullptr);
}

int32_t HostObject::DeclareParameterList(uint32_t hSession, uint32_t nCount,
                                         const STChannelInfo_t* pChannels) {
    std::vector<ChannelDecl> channels;
    if (pChannels != nullptr) {
        channels.reserve(nCount);
        for (uint32_t i = 0; i < nCount; ++i) {
            const STChannelInfo_t& c = pChannels[i];
            channels.push_back(
                {c.dwChannelId, text(c.pszIdentifier), c.dwDataType, c.ullPeriodNs, c.dwKind});
        }
    }
    const int32_t result =
        withStore(hSession, [&](SessionStore& s) { s.declareChannels(channels); });
    if (result != 0) {
        for (const ChannelDecl& channel : channels) {
            // A session that closed meanwhile leaves no channel to the next one.
            m_buffer.declare(hSession, channel.channelId, channel.typeCode);
        }
    }
    return result;
}

void HostObject::noteDataTime(uint64_t time) {
    uint64_t none = 0;
    m_firstDataTime.compare_exchange_strong(none, time, std::memory_order_relaxed);
    uint64_t latest = m_latestDataTime.load(std::memory_order_relaxed);
    while (time > latest &&
           !m_latestDataTime.compare_exchange_weak(latest, time, std::memory_order_relaxed)) {
    }
}

// On the writer's thread, in call order; the shared counters change once per span.
void HostObject::noteWritten(std::span<const StoreCall> calls) {
    uint64_t last = m_lastDataTime.load(std::memory_order_relaxed);
    uint64_t frames = 0;
    std::optional<uint64_t> first;
    uint64_t latest = 0;
    for (const StoreCall& call : calls) {
        if (call.kind == StoreCallKind::Samples && call.id < kFirstStatisticsChannel) {
            if (call.timeNs != last) {
                last = call.timeNs;
                ++frames;
            }
            if (!first) {
                first = call.timeNs;
            }
            latest = std::max(latest, call.timeNs);
        }
    }
    if (first) {
        m_lastDataTime.store(last, std::memory_order_relaxed);
        m_frames.fetch_add(frames, std::memory_order_relaxed);
        noteDataTime(*first);
        noteDataTime(latest);
    }
}

int32_t HostObject::AddSamples(uint32_t hSession, uint64_t ullTime, uint32_t nCount,
                               uint32_t dwChannelId, const void* pData, uint32_t nSize) {
    const int32_t result = toWriter(hSession,
                                    {.timeNs = ullTime,
                                     .id = dwChannelId,
                                     .detail = nCount,
                                     .size = nSize,
                                     .kind = StoreCallKind::Samples,
                                     .hasData = pData != nullptr},
                                    pData);
    if (result == 0) {
        return result;
    }
    if (dwChannelId == kBacklogChannel && pData != nullptr && nSize == sizeof(uint16_t)) {
        uint16_t backlog;
        std::memcpy(&backlog, pData, sizeof backlog);
        m_pending.store(backlog, std::memory_order_relaxed);
    }
    return result;
}

int32_t HostObject::AddRecord(uint32_t hSession, uint64_t ullTime, uint32_t dwIdentifier,
                              uint32_t dwSequence, uint32_t /*dwZero*/, const void* pData,
                              uint32_t nSize) {
    const int32_t result = toWriter(hSession,
                                    {.timeNs = ullTime,
                                     .id = dwIdentifier,
                                     .detail = dwSequence,
                                     .size = nSize,
                                     .kind = StoreCallKind::Record,
                                     .hasData = pData != nullptr},
                                    pData);
    if (result != 0 && dwIdentifier == kDroppedRecord && pData != nullptr &&
        nSize >= sizeof(uint16_t)) {
        uint16_t dropped;
        std::memcpy(&dropped, pData, sizeof dropped);
        m_dropped.store(dropped, std::memory_order_relaxed);
    }
    return result;
}

int32_t HostObject::SetSessionDetails(uint32_t hSession, uint32_t nCount, const int32_t* pCodes,
                                      const char* const* ppszKeys, const char* const* ppszLabels) {
    std::vector<SessionDetail> details;
    if (pCodes != nullptr && ppszKeys != nullptr && ppszLabels != nullptr) {
        details.reserve(nCount);
        for (uint32_t i = 0; i < nCount; ++i) {
            details.push_back({pCodes[i], text(ppszKeys[i]), text(ppszLabels[i])});
        }
    }
    return withStore(hSession, [&](SessionStore& s) { s.setSessionDetails(details); });
}

int32_t HostObject::AddLapTrigger(uint32_t hSession, uint64_t ullTime, uint32_t nLap,
                                  uint32_t nKind) {
    const int32_t result = toWriter(
        hSession, {.timeNs = ullTime, .id = nLap, .detail = nKind, .kind = StoreCallKind::Lap},
        nullptr);
    if (result != 0) {
        m_lastLap.store(nLap, std::memory_order_relaxed);
    }
    return result;
}

int32_t HostObject::EndSession(uint32_t hSession) {
    const int32_t result = withStore(hSession, [](SessionStore& s) { s.endSession(); });
    if (result != 0) {
        m_endSessions.fetch_add(1, std::memory_order_release);
    }
    return result;
}

int32_t HostObject::GetSessionText(uint32_t hSession, char* pszText, uint32_t nSize) {
    const std::shared_ptr<StoreWriter> writer = writerFor(hSession);
    return copyOut(writer ? writer->store().path() : std::string(), pszText, nSize);
}

int32_t HostObject::CreateSessionFile(uint32_t* phSession, const char* pszFolder,
                                      const char* pszName, uint32_t /*nZero1*/, uint32_t /*nZero2*/,
                                      const char* /*pszEmpty1*/, const char* /*pszEmpty2*/) {
    if (phSession == nullptr) {
        return 0;
    }
    const std::lock_guard lifecycle(m_lifecycle);
    // A data source that creates a new session without closing the old one: the old one
    // is complete, so it is written, flushed and let go (outside the lock: the writer's
    // thread may need it to report an error).
    std::shared_ptr<StoreWriter> previous;
    {
        std::lock_guard lock(m_mutex);
        previous.swap(m_writer);
        m_handle = 0;
    }
    if (previous) {
        finish(*previous);
    }
    std::lock_guard lock(m_mutex);
    const std::string path = sessionFilePath(m_files.path, m_sessionCount + 1);
    const uint32_t handle = m_nextHandle;
    try {
        const auto store = std::make_shared<SessionStore>(
            path, m_files.overwrite, SessionInfo{text(pszFolder), text(pszName), handle});
        // Open before the writer starts: its thread ends at a closed, empty buffer.
        m_buffer.open(handle);
        m_writer = startWriter(store);
    } catch (const std::exception& error) {
        m_buffer.close();
        m_lastError = error.what();
        throw platform::FrameworkException(error.what());
    }
    ++m_sessionCount;
    ++m_nextHandle;
    m_handle = handle;
    *phSession = handle;
    return 1;
}

int32_t HostObject::CloseSessionFile(uint32_t* phSession) {
    if (phSession == nullptr) {
        return 0;
    }
    const std::lock_guard lifecycle(m_lifecycle);
    std::shared_ptr<StoreWriter> closing;
    {
        std::lock_guard lock(m_mutex);
        if (!m_writer || *phSession != m_handle) {
            return 0;
        }
        closing.swap(m_writer);
        m_handle = 0;
    }
    *phSession = 0;
    return finish(*closing) ? 1 : 0;
}

}  // namespace host
