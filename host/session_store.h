// One recording session in one SQLite file: the definitions a data source declares and
// everything it streams (samples with raw and converted values, events, laps, records).
//
// Thread-safe: the host's writer thread adds the data calls while the host's thread defines
// and flushes. Writes are batched into transactions that commit after kCommitRows rows,
// on flush(), and once the batch is kCommitInterval old when writeCalls or flushIfDue
// finds it so. The first write that fails (a full disk) rolls back its batch and stops
// the store; every later write throws, only endSession is still tried. counters() counts
// committed rows only.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk_reserve.h"
#include "sqlite_db.h"
#include "store_call.h"
#include "store_types.h"

namespace host {

// Thrown by every write after the store stopped. It is not a cause of its own: the write
// that stopped the store reports why, possibly a moment later on another thread.
class StoreStoppedError : public StoreError {
  public:
    StoreStoppedError() : StoreError("the session store stopped at an earlier error") {}
};

class SessionStore {
  public:
    static constexpr size_t kCommitRows = 32768;
    // Sample rows go to the file this many per INSERT statement: a statement's own work
    // (finding the table's end, halting, resetting) then counts once for all of them.
    static constexpr size_t kRowsPerInsert = 32;
    static constexpr std::chrono::milliseconds kCommitInterval{250};

    // Creates a new session file at `path`. The file must not exist unless `overwrite`;
    // it is created exclusively and never through a symbolic link. Throws StoreError.
    SessionStore(const std::string& path, bool overwrite, const SessionInfo& info);
    ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    const std::string& path() const { return m_path; }

    void beginSession();
    void setSessionDetails(const std::vector<SessionDetail>& details);
    void defineGroup(const std::string& name, const std::string& description,
                     const std::vector<std::string>& subGroups);
    void defineConversion(const ConversionDef& conversion);
    void defineTextConversion(const TextConversionDef& conversion);
    void defineParameter(const ParameterDef& parameter);
    void defineEventParameter(uint32_t eventIndex, const std::string& name);
    void declareChannels(const std::vector<ChannelDecl>& channels);
    void endDefinitions();
    void endSession();

    // `count` samples of `channelId` spaced by the channel's period; `size` bytes at
    // `data` must hold exactly `count` samples of the channel's type. A call that does
    // not fit, or names a channel never declared, is stored as one row with raw and value
    // NULL and counted.
    void addSamples(uint64_t timeNs, uint32_t count, uint32_t channelId, const void* data,
                    size_t size);
    void addEvent(uint64_t timeNs, uint32_t eventIndex, uint32_t code);
    void addLap(uint64_t timeNs, uint32_t lap, uint32_t kind);
    void addRecord(uint64_t timeNs, uint32_t identifier, uint32_t sequence, const void* data,
                   size_t size);
    // The calls [begin, end) of `batch`, in order, as the four calls above would store
    // them, under one lock.
    void writeCalls(const StoreCallBatch& batch, size_t begin, size_t end);

    // Commits what is pending.
    void flush();
    // Commits when the batch is older than kCommitInterval.
    void flushIfDue();

    StoreCounters counters() const;
    bool definitionsEnded() const;
    // A write failed: the store takes nothing more.
    bool failed() const;

  private:
    struct Channel {
        uint32_t typeCode = 0;
        uint64_t periodNs = 0;
        std::optional<Coefficients> conversion;
    };
    struct Statements;
    class WriteScope;
    struct SampleRow {
        int64_t channelId = 0;
        int64_t timeNs = 0;
        std::optional<RawValue> raw;
        std::optional<double> value;
    };

    void beginBatch();
    void commitBatch();
    // After a failed write: rolls the open batch back and refuses every later write.
    void abandonBatch();
    void rowWritten();
    void commitIfDue();
    void writeSamples(uint64_t timeNs, uint32_t count, uint32_t channelId, const void* data,
                      size_t size);
    void writeEvent(uint64_t timeNs, uint32_t eventIndex, uint32_t code);
    void writeLap(uint64_t timeNs, uint32_t lap, uint32_t kind);
    void writeRecord(uint64_t timeNs, uint32_t identifier, uint32_t sequence, const void* data,
                     size_t size);
    void insertSample(uint32_t channelId, uint64_t timeNs, const std::optional<RawValue>& raw,
                      const std::optional<Coefficients>& conversion);
    // Inserts the sample rows waiting in m_sampleRows, in their order.
    void insertSampleRows();
    std::optional<std::string> eventText(uint32_t eventIndex, uint32_t code) const;
    void updateSessionFlag(const char* column);
    void writeSessionEnd();
    // Ways to make room for the session's end after a failed write; false when there was
    // nothing to do or it failed.
    bool releaseReserve();
    bool checkpoint();

    const std::string m_path;
    mutable std::mutex m_mutex;
    std::unique_ptr<DiskReserve> m_reserve;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Statements> m_stmts;
    bool m_inBatch = false;
    // Sample rows of the open batch not yet handed to SQLite; inserted before it commits.
    std::array<SampleRow, kRowsPerInsert> m_sampleRows;
    size_t m_sampleRowCount = 0;
    size_t m_batchRows = 0;
    std::chrono::steady_clock::time_point m_batchStart;
    bool m_definitionsEnded = false;
    bool m_failed = false;
    // Rows of the committed batches; the open batch counts apart until it commits, so
    // the counters never claim a row that a failed commit lost.
    StoreCounters m_counters;
    StoreCounters m_pending;

    // Definitions kept in memory so that a sample or event is resolved without a query.
    std::unordered_map<std::string, ConversionDef> m_conversions;
    // Parameters defined since the last channel list, in definition order; identifiers
    // may repeat, so they are matched to channels by order, not looked up by key.
    std::vector<ParameterDef> m_undeclaredParameters;
    int64_t m_acquisitions = 0;
    std::unordered_map<std::string, TextConversionDef> m_textConversions;
    std::unordered_map<uint32_t, std::string> m_eventParameters;
    std::unordered_map<uint32_t, Channel> m_channels;
};

}  // namespace host
