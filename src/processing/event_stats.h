// The plug-in's own health reports during one acquisition: events on the "Event" channel,
// the dropped-frames record and the once-per-second statistics samples. One object per
// acquisition, created on the host's thread before the processing thread starts and used
// only by that thread afterwards (the overflow callback runs on it too, under the queue
// lock).
#pragma once

#include <cstdint>

#include "log/diagnostic_log.h"
#include "params/parameter_tables.h"
#include "plugin/host_link.h"
#include "plugin/shared_state.h"
#include "processing/can_message.h"
#include "processing/receive_queue.h"

// Event codes of the "Event" channel that this plug-in raises.
enum EEventCode : uint16_t {
    EVENT_PCAN_NOT_WORKING = 3,
    EVENT_PCAN_READ_FAILED = 4,
    EVENT_PCAN_BUS_OFF = 5,
    EVENT_DROPPED_WRONG_TIME_STAMP = 7,
    EVENT_QUEUE_OVERFLOW = 9,
    EVENT_VECTOR_READ_FAILED = 10,
    EVENT_VECTOR_BUS_OFF = 11,
};

// Host channel identifiers of the statistics channels.
enum EStatisticsChannel : uint32_t {
    STAT_CHANNEL_DROPPED = 65000,
    STAT_CHANNEL_PERFORMANCE = 65001,
    STAT_CHANNEL_PENDING = 65002,
};
static_assert(kMaxParamCount < STAT_CHANNEL_DROPPED,
              "parameter channels (1 to kMaxParamCount) stay below the statistics channels");

// Reads the host's last error text and writes it to the log when it is not empty.
void LogHostLastErrorText(CTDataSourceHost& host, uint32_t hSession, CTDiagnosticLog& log);

class CTEventStats : public CTReceiveQueue::IOverflowSink {
  public:
    CTEventStats(SharedStatePtr pShared, HostLinkPtr pHostLink, DiagnosticLogPtr pLog);

    // Adapter time T; suppressed when T equals the last raised event's time.
    void RaiseEvent(uint64_t ullTime, uint16_t wCode);
    void OnQueueOverflow(uint64_t ullTimeStamp, uint32_t dwDiscarded) override;

    // Once per decoded frame that has parameters, before its records are walked;
    // `dwTickMs` is the system tick count now. Inside the current second there is nothing
    // to do, which is what nearly every frame finds.
    void StatisticsStep(const STCanMsg_t& stFrame, uint32_t dwTickMs) {
        if (m_ullStatisticsTime != 0 && dwTickMs - m_dwStatisticsTick < 1000) {
            return;
        }
        StatisticsSlotStep(stFrame, dwTickMs);
    }
    // Records that reached the send stage.
    void CountProcessedSamples(uint32_t dwCount) { m_dwProcessedSamples += dwCount; }
    // A frame at adapter time T that the time-slot check found late: counts it and sends
    // one dropped-frames record per distinct T (and event 7 once per acquisition).
    void CountLateFrame(int64_t llTime);

    // The dropped-frames record's 16-bit counter: it stops at 65535 rather than wrap.
    uint16_t DroppedFrames() const { return m_wDroppedFrames; }
    // Whole counts of this acquisition: frames found late on their parameters' time grid,
    // and frames discarded by the receive queue's bound.
    uint64_t LateFrames() const { return m_ullLateFrames; }
    uint64_t FramesLostToQueueBound() const { return m_ullLostToQueueBound; }
    // One log line with both counts, when either is not 0.
    void LogFrameLosses() const;
    uint32_t ProcessedSamples() const { return m_dwProcessedSamples; }

  private:
    // StatisticsStep when a slot is due to open, close or end.
    void StatisticsSlotStep(const STCanMsg_t& stFrame, uint32_t dwTickMs);
    void SendDroppedRecord(uint64_t ullTime);

    const SharedStatePtr m_pShared;
    const HostLinkPtr m_pHostLink;
    const DiagnosticLogPtr m_pLog;

    const uint16_t m_wEventParamIndex = 0;
    uint64_t m_ullLastEventTime = 0;
    uint16_t m_wDroppedFrames = 0;
    uint64_t m_ullLateFrames = 0;
    uint64_t m_ullLostToQueueBound = 0;
    uint8_t m_byDroppedRecordSeq = 0;
    int64_t m_llLastDroppedTime = 0;
    bool m_bDroppedEventSent = false;
    uint64_t m_ullStatisticsTime = 0;  // host time base; 0: no slot yet
    uint32_t m_dwStatisticsTick = 0;
    uint32_t m_dwProcessedSamples = 0;
};
