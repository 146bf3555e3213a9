// Signal decoding: turns the current frame into raw samples on each parameter's time grid
// and hands them to the host. One decoder per acquisition, made before the processing
// thread starts and used only by it: it owns the acquisition's events and statistics, lap
// counter and every record's timing state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "processing/decode_plan.h"
#include "processing/event_stats.h"
#include "processing/lap_trigger.h"
#include "processing/processing_links.h"

// The frame's payload as two 64-bit values, every byte where an 8-byte frame has it
// whatever the frame's length: a record whose bits lie beyond the bytes the frame carried
// is not read at all (see CTDecodePlan::RecordBytes).
struct STFrameValues_t {
    uint64_t ullMsbFirst = 0;  // first byte most significant
    uint64_t ullLsbFirst = 0;  // first byte least significant
};

// The timing state of one parameter record, kept apart from the tables in 16 bytes a
// record so that the timing of every record a busy bus uses stays in the first-level cache.
struct STRecordTiming_t {
    int64_t lastPeriodTime = 0;  // grid time of the last accepted frame; 0: no grid yet
    int64_t lastSampleTime = 0;  // time of the last sample sent; 0: none yet
};

class CTFrameDecoder {
  public:
    // `lapTrigger` is the configured trigger, copied with its lap counter.
    CTFrameDecoder(const STProcessingLinks_t& stLinks, std::shared_ptr<const CTDecodePlan> pPlan,
                   const CTLapTrigger& lapTrigger);

    // A frame on an unknown bus is ignored; an identifier without parameters goes to the
    // lap-trigger test; otherwise every matching record yields at most one sample.
    void DecodeCurrentFrame(const STCanMsg_t& stFrame);

    // Takes up to kBatchFrames frames from `queue` under one lock and decodes them where
    // they lie in its ring; returns how many were taken. The tick count for the statistics
    // step is read once per batch: the batch is small enough to decode well within a
    // millisecond.
    static constexpr uint32_t kBatchFrames = 32;
    uint32_t DecodeBatch(CTReceiveQueue& queue);
    // Gives the frames of the last batch back to `queue` (when the thread ends).
    void ReleaseBatch(CTReceiveQueue& queue) { queue.Release(m_taken); }

    // Also the receive queue's overflow sink.
    CTEventStats& EventStats() { return m_eventStats; }
    // The timing state of record `dwRecord` of the parameter list, written out first when
    // the record only follows its message's first record; a change counts from the next
    // frame on. Walks every message: for tests and diagnostics, not the frame path.
    STRecordTiming_t& Timing(uint32_t dwRecord);
    const CTLapTrigger& LapTrigger() const { return m_lapTrigger; }

  private:
    struct STHostTarget_t {
        CTDataSourceHost* pHost;
        uint32_t hSession;
    };

    // The per-frame part of DecodeCurrentFrame; `dwTickMs` is the tick count now.
    void DecodeFrame(const STCanMsg_t& stFrame, uint32_t dwTickMs);
    // `dwFrameBytes`: the payload bytes the frame carried, at most 8.
    void DecodeMessage(const STMsgPlan_t& stMsg, const STFrameValues_t& stValues,
                       const STCanMsg_t& stFrame, uint32_t dwTickMs, uint32_t dwFrameBytes);
    // Records whose timing fields all agree with the first's; false: walk them one by one.
    bool InStep(const STMsgPlan_t& stMsg) const;
    // Gives the records after the first of a shared-grid message that only follow the
    // first (see m_arrFollowsFirst) the timing `stFirst` in their own entries.
    void SpreadFirstTiming(const STMsgPlan_t& stMsg, const STRecordTiming_t& stFirst);
    void DecodeSharedGrid(const STMsgPlan_t& stMsg, const STFrameValues_t& stValues,
                          const STCanMsg_t& stFrame);
    // The record-by-record walk from record `dwFrom` on, with the slot time found so far;
    // records that need more than `dwFrameBytes` payload bytes are passed over.
    void DecodeRecords(const STMsgPlan_t& stMsg, const STFrameValues_t& stValues,
                       const STCanMsg_t& stFrame, uint32_t dwFrom, int64_t llSlotTime,
                       uint64_t ullMuxValue, uint32_t dwFrameBytes);
    // `place(T, L, gridTime)` is the record's time-slot check.
    template <typename Place>
    bool PlaceRecordOnGrid(Place&& place, bool bSubSampled, STRecordTiming_t& stTiming,
                           int64_t& llSlotTime, int64_t& llTime);
    void SendSample(const STHostTarget_t& stTarget, const STRecordPlan_t& stPlan,
                    const STFrameValues_t& stValues, uint64_t ullHostTime);
    // All `dwCount` records from `pRecords` on, none of them of an unknown send kind.
    void SendRecords(const STRecordPlan_t* pRecords, uint32_t dwCount,
                     const STFrameValues_t& stValues, uint64_t ullHostTime) const;
    void MarkChannelDecoded(uint8_t byChannel);

    const STProcessingLinks_t m_stLinks;
    const std::shared_ptr<const CTDecodePlan> m_pPlan;
    const std::vector<STMsgInfo_t>& m_arrMsgInfo;  // of the plan's tables
    std::vector<STRecordTiming_t> m_arrTiming;     // per record of m_arrMsgInfo
    // Per record: 1 at the first record of a shared-grid message whose other records are in
    // step with it, their own entries not written since. A frame then updates one entry
    // instead of all of them.
    std::vector<uint8_t> m_arrFollowsFirst;
    CTEventStats m_eventStats;
    CTReceiveQueue::CTTakenFrames m_taken;  // the batch being decoded, in the queue's ring
    CTLapTrigger m_lapTrigger;
    // Shortcuts into m_stLinks and m_pPlan.
    const CTDecodePlan& m_plan;
    STSharedState_t& m_shared;
    const STHostLink_t& m_hostLink;
    CTDiagnosticLog& m_log;
};
