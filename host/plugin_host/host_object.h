// The host's side of a data source: both host interfaces, by virtual-table position,
// recording into one session store per session file. Every call is checked against the
// open session's handle; a call for another handle, or before a session exists, is
// refused and counted. No call ever lets an exception out, except CreateSessionFile,
// which reports a session file it cannot create with platform::FrameworkException.
//
// The data calls (AddSamples, AddEvent, AddRecord, AddLapTrigger) only copy their
// arguments into the host's StoreBuffer, which serves the open session, under its one
// lock; the session's StoreWriter thread writes them. Every other call drains that buffer
// before it reaches the store.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "plugin/host_interfaces.h"
#include "store/session_store.h"
#include "store/store_writer.h"

namespace host {

// Where session files go: the first session at `path`, later ones of the same host at
// "<stem>-<n><extension>".
struct SessionFiles {
    std::string path;
    bool overwrite = false;
};

std::string sessionFilePath(const std::string& firstPath, unsigned sessionNumber);

// What the host has seen so far, for status lines.
struct LiveStatus {
    StoreCounters store;
    StoreLosses bufferFull;           // calls not stored: the writer's buffer was full
    uint64_t frames = 0;              // distinct time stamps of the data samples written
    std::optional<uint32_t> pending;  // last backlog the data source reported
    std::optional<uint32_t> dropped;  // last dropped-frames counter it reported
    uint32_t lastLap = 0;
    uint64_t refusedCalls = 0;  // wrong session handle, or no session open
    uint32_t endSessions = 0;
    bool definitionsEnded = false;
};

class HostObject final : public CTDataSourceHost, public CTSessionFileHost {
  public:
    // The data source's own statistics: channels from 65000 up, the backlog channel and
    // the dropped-frames record.
    static constexpr uint32_t kFirstStatisticsChannel = 65000;
    static constexpr uint32_t kBacklogChannel = 65002;
    static constexpr uint32_t kDroppedRecord = 65000;

    explicit HostObject(SessionFiles files, StoreWriter::Options writer = {});
    ~HostObject();

    CTDataSourceHost* dataSourceHost() { return this; }
    CTSessionFileHost* sessionFileHost() { return this; }

    bool sessionOpen() const;
    std::string sessionPath() const;
    LiveStatus status() const;
    // How many EndSession calls the open sessions received; cheap enough to poll.
    uint32_t endSessionCount() const { return m_endSessions.load(std::memory_order_acquire); }
    // Host times of the first data sample written and of the latest one (statistics
    // channels aside); 0 before any. Cheap enough to poll: a replay acknowledges its
    // frames with them, so it never runs ahead of the writer.
    uint64_t firstDataTime() const { return m_firstDataTime.load(std::memory_order_relaxed); }
    uint64_t latestDataTime() const { return m_latestDataTime.load(std::memory_order_relaxed); }
    // Writes what the buffer holds and commits it.
    void flush();
    void flushIfDue();
    // The last error the store met (also handed out once by GetLastErrorText).
    std::string lastError() const;
    // The first write the store refused, with its cause and the file; empty while none
    // failed. The store takes nothing after it.
    std::string firstStoreError() const;
    bool storeFailed() const { return m_storeFailed.load(std::memory_order_acquire); }

    // CTDataSourceHost
    int32_t BeginSession(uint32_t hSession) override;
    int32_t EndDefinitions(uint32_t hSession) override;
    int32_t DefineParameter(uint32_t hSession, const char* pszIdentifier, const char* pszConversion,
                            const char* pszName, const char* pszDescription, uint32_t dwDataType,
                            double dMin, double dMax, uint32_t dwValueMask, uint32_t dwReserved,
                            const char* pszFormat, double dWarnMin, double dWarnMax,
                            uint32_t nGroupCount, const char* const* ppszGroups,
                            const char* pszIdentifierAgain) override;
    int32_t DefineConversion(uint32_t hSession, const char* pszName, const char* pszUnits,
                             const char* pszFormat, double c0, double c1, double c2, double c3,
                             double c4, double c5) override;
    int32_t DefineTextConversion(uint32_t hSession, const char* pszName, const char* pszUnits,
                                 const char* pszFormat, uint32_t nCount, const double* pdValues,
                                 const char* const* ppszTexts, const char* pszDefault) override;
    int32_t DefineGroup(uint32_t hSession, const char* pszName, const char* pszDescription,
                        uint32_t nSubGroups, const char* const* ppszSubGroups) override;
    int32_t GetLastErrorText(uint32_t hSession, char* pszText, uint32_t nSize) override;
    int32_t DefineEventParameter(uint32_t hSession, uint32_t nEventIndex, const char* pszName,
                                 uint32_t nOne, const char* pszText1, const char* pszText2,
                                 const char* pszText3) override;
    int32_t AddEvent(uint32_t hSession, uint64_t ullTime, uint32_t nEventIndex, uint32_t nCode,
                     uint32_t nZero1, uint32_t nZero2) override;
    int32_t DeclareParameterList(uint32_t hSession, uint32_t nCount,
                                 const STChannelInfo_t* pChannels) override;
    int32_t AddSamples(uint32_t hSession, uint64_t ullTime, uint32_t nCount, uint32_t dwChannelId,
                       const void* pData, uint32_t nSize) override;
    int32_t AddRecord(uint32_t hSession, uint64_t ullTime, uint32_t dwIdentifier,
                      uint32_t dwSequence, uint32_t dwZero, const void* pData,
                      uint32_t nSize) override;
    int32_t SetSessionDetails(uint32_t hSession, uint32_t nCount, const int32_t* pCodes,
                              const char* const* ppszKeys, const char* const* ppszLabels) override;
    int32_t AddLapTrigger(uint32_t hSession, uint64_t ullTime, uint32_t nLap,
                          uint32_t nKind) override;
    int32_t EndSession(uint32_t hSession) override;

    // CTSessionFileHost
    int32_t GetSessionText(uint32_t hSession, char* pszText, uint32_t nSize) override;
    int32_t CreateSessionFile(uint32_t* phSession, const char* pszFolder, const char* pszName,
                              uint32_t nZero1, uint32_t nZero2, const char* pszEmpty1,
                              const char* pszEmpty2) override;
    int32_t CloseSessionFile(uint32_t* phSession) override;

  private:
    // The writer of `hSession`, or null (counted) when that is not the open session.
    std::shared_ptr<StoreWriter> writerFor(uint32_t hSession);
    std::shared_ptr<StoreWriter> openWriter() const;
    // Drains the buffer, then runs `write` on the session's store; a store failure is kept
    // for GetLastErrorText.
    template <typename Write>
    int32_t withStore(uint32_t hSession, Write&& write);
    // Hands a data call to the session's writer; 0 when it was not taken.
    int32_t toWriter(uint32_t hSession, const StoreCall& call, const void* data);
    // Writes what is left, ends the writer and commits; false (noted) on a store error.
    bool finish(StoreWriter& writer);
    std::shared_ptr<StoreWriter> startWriter(const std::shared_ptr<SessionStore>& store);
    void noteWritten(std::span<const StoreCall> calls);
    void noteError(const std::string& text);
    void noteStoreError(const std::string& path, const std::exception& error);
    // `isCause`: the error stopped the store, rather than being refused by a stopped one.
    void noteStoreError(const std::string& path, const std::string& text, bool isCause);
    void noteDataTime(uint64_t time);

    const SessionFiles m_files;
    const StoreWriter::Options m_writerOptions;
    // The data calls' way to the open session's writer; it outlives every writer.
    StoreBuffer m_buffer;
    // Held through CreateSessionFile and CloseSessionFile: one session at a time is set up
    // or finished, and the buffer serves it alone.
    std::mutex m_lifecycle;
    mutable std::mutex m_mutex;  // guards the fields below up to the atomics
    std::shared_ptr<StoreWriter> m_writer;
    uint32_t m_handle = 0;
    uint32_t m_nextHandle = 1;
    unsigned m_sessionCount = 0;
    std::string m_lastError;
    std::string m_unreadError;
    std::string m_firstStoreError;

    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_lastDataTime{0};
    std::atomic<uint64_t> m_firstDataTime{0};
    std::atomic<uint64_t> m_latestDataTime{0};
    std::atomic<int64_t> m_pending{-1};
    std::atomic<int64_t> m_dropped{-1};
    std::atomic<uint32_t> m_lastLap{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<uint32_t> m_endSessions{0};
    std::atomic<bool> m_storeFailed{false};
};

}  // namespace host
