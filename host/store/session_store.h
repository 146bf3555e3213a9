// One recording session in one SQLite file: the definitions a data source declares and
// everything it streams (samples, events, laps, records). Samples are kept per channel in
// blocks of many (sample_blocks.h, docs/session-file.md), so the file grows by a row per
// block instead of one per sample.
//
// Thread-safe: the host's writer thread adds the data calls while the host's thread defines
// and flushes. Writes are batched into transactions that commit after kCommitRows rows or
// kCommitSamples samples, on flush(), and once the batch is kCommitInterval old when
// writeCalls or flushIfDue finds it so. Every commit first writes the open blocks, so a
// crash loses no more than the batch that was open. The first write that fails (a full
// disk) rolls back its batch and stops the store; every later write throws, only
// endSession is still tried. counters() counts committed samples and rows only.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/channel_blocks.h"
#include "store/disk_reserve.h"
#include "store/sqlite_db.h"
#include "store/store_call.h"
#include "store/store_types.h"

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
    static constexpr size_t kCommitSamples = size_t{1} << 22;
    // The writer looks at least every 100 ms, so data reaches the file within about 0.6 s.
    static constexpr std::chrono::milliseconds kCommitInterval{500};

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
    // not fit, or names a channel never declared, is stored as one sample without raw and
    // value, and counted.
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
    struct Statements;
    class WriteScope;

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
    void insertBlock(const EncodedBlock& block);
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
    // Samples of the open batch not yet in a block's row; written before it commits.
    ChannelBlocks m_blocks;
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
};

}  // namespace host
