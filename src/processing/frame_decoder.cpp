// Signal decoding (see frame_decoder.h).
#include "processing/frame_decoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "platform/clock.h"
#include "processing/bit_ops.h"
#include "processing/time_slot.h"

// Integer samples are handed to the host as the first 1, 2 or 4 bytes of a 32-bit value,
// which are its low bytes only on a little-endian machine (every target of this plug-in).
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint8_t kMaxPayloadBytes = 8;

// Records whose grid is not shared with the frame's other records.
bool HasOwnGrid(const STMsgInfo_t& stInfo) {
    return stInfo.hasMuxWildcard != 0 || stInfo.subPeriod > 0 || stInfo.muxCount > 1;
}

// The multiplexer filter. A wildcard pattern is tested against the mux value remembered
// from the last plain match of this frame, not against the frame's own mux value.
bool PassesMuxFilter(const STMsgInfo_t& stInfo, const STMsgPlan_t& stMsg, uint64_t ullMuxValue,
                     uint32_t& dwRememberedMux) {
    if (stInfo.hasMux == 0 || !stMsg.bMuxFilter) {
        return true;
    }
    if (stInfo.hasMuxWildcard != 0) {
        return (dwRememberedMux & stInfo.muxMask) == stInfo.muxWildValue;
    }
    if (ullMuxValue != stInfo.muxValue) {
        return false;
    }
    dwRememberedMux = stInfo.muxValue;
    return true;
}

// Monotonic filter: a sample not later than the parameter's last one is skipped.
bool AdvancesSampleTime(STRecordTiming_t& stTiming, int64_t llTime) {
    if (stTiming.lastSampleTime != 0 && stTiming.lastSampleTime >= llTime) {
        return false;
    }
    stTiming.lastSampleTime = llTime;
    return true;
}

inline STFrameValues_t AssembleFrameValues(const STCanMsg_t& stFrame) {
    const unsigned nLength = stFrame.length < kMaxPayloadBytes ? stFrame.length : kMaxPayloadBytes;
    if (nLength == 0) {
        return {};
    }
    // One load of all 8 bytes, the bytes beyond the length masked off; the first byte is
    // the least significant of the load, so a byte swap gives the other order.
    uint64_t ullWord;
    std::memcpy(&ullWord, stFrame.data, sizeof(ullWord));
    const unsigned nUnusedBits = 8 * (kMaxPayloadBytes - nLength);
    STFrameValues_t stValues;
    stValues.ullLsbFirst = nUnusedBits == 0 ? ullWord : ullWord & (~uint64_t{0} >> nUnusedBits);
    stValues.ullMsbFirst = cds_bits::ByteSwap(stValues.ullLsbFirst) >> nUnusedBits;
    return stValues;
}

}  // namespace

CTFrameDecoder::CTFrameDecoder(const STProcessingLinks_t& stLinks,
                               std::shared_ptr<const CTDecodePlan> pPlan,
                               const CTLapTrigger& lapTrigger)
    : m_stLinks(stLinks),
      m_pPlan(std::move(pPlan)),
      m_arrMsgInfo(m_pPlan->Tables().m_arrMsgInfo),
      m_arrTiming(m_pPlan->RecordCount()),
      m_arrFollowsFirst(m_pPlan->RecordCount(), 0),
      m_eventStats(stLinks.pShared, stLinks.pHostLink, stLinks.pLog),
      m_lapTrigger(lapTrigger),
      m_plan(*m_pPlan),
      m_shared(*stLinks.pShared),
      m_hostLink(*stLinks.pHostLink),
      m_log(*stLinks.pLog) {}

void CTFrameDecoder::DecodeCurrentFrame(const STCanMsg_t& stFrame) {
    DecodeFrame(stFrame, platform::clock().tickCountMs());
}

uint32_t CTFrameDecoder::DecodeBatch(CTReceiveQueue& queue, STCanMsg_t& stCurrent) {
    const uint32_t dwTaken = queue.TakeBatch(m_arrBatch.data(), kBatchFrames, m_eventStats);
    const uint32_t dwTickMs = dwTaken == 0 ? 0 : platform::clock().tickCountMs();
    for (uint32_t i = 0; i < dwTaken; ++i) {
        stCurrent = m_arrBatch[i];
        DecodeFrame(stCurrent, dwTickMs);
        ClearCurrentFrame(stCurrent);
    }
    return dwTaken;
}

[[gnu::always_inline]] inline void CTFrameDecoder::DecodeFrame(const STCanMsg_t& stFrame,
                                                               uint32_t dwTickMs) {
    if (stFrame.channel >= m_plan.BusCount()) {
        return;
    }
    const STMsgPlan_t* pMsg = m_plan.Find(stFrame.channel, stFrame.id);
    if (pMsg == nullptr) {
        m_lapTrigger.Test(stFrame, m_shared, m_hostLink, m_log);
        return;
    }
    DecodeMessage(*pMsg, AssembleFrameValues(stFrame), stFrame, dwTickMs);
    if (!m_shared.IsPcanFamily()) {
        MarkChannelDecoded(stFrame.channel);
    }
}

inline void CTFrameDecoder::DecodeMessage(const STMsgPlan_t& stMsg, const STFrameValues_t& stValues,
                                          const STCanMsg_t& stFrame, uint32_t dwTickMs) {
    m_eventStats.StatisticsStep(stFrame, dwTickMs);
    if (stMsg.bSharedGrid && InStep(stMsg)) {
        DecodeSharedGrid(stMsg, stValues, stFrame);
        return;
    }
    const uint64_t ullMuxValue = cds_bits::ShiftRightOrZero(
        (stMsg.bMuxMsbFirst ? stValues.ullMsbFirst : stValues.ullLsbFirst) & stMsg.ullMuxMask,
        stMsg.nMuxShift);
    DecodeRecords(stMsg, stValues, stFrame, 0, 0, ullMuxValue);
}

STRecordTiming_t& CTFrameDecoder::Timing(uint32_t dwRecord) {
    for (const STMsgPlan_t& stMsg : m_plan.Messages()) {
        if (stMsg.bSharedGrid && dwRecord - stMsg.dwFirstRecord < stMsg.dwRecordCount) {
            SpreadFirstTiming(stMsg, m_arrTiming[stMsg.dwFirstRecord]);
        }
    }
    return m_arrTiming.at(dwRecord);
}

void CTFrameDecoder::SpreadFirstTiming(const STMsgPlan_t& stMsg, const STRecordTiming_t& stFirst) {
    uint8_t& byFollowsFirst = m_arrFollowsFirst[stMsg.dwFirstRecord];
    if (byFollowsFirst != 0) {
        STRecordTiming_t* const pTiming = &m_arrTiming[stMsg.dwFirstRecord];
        std::fill(pTiming + 1, pTiming + stMsg.dwRecordCount, stFirst);
        byFollowsFirst = 0;
    }
}

inline bool CTFrameDecoder::InStep(const STMsgPlan_t& stMsg) const {
    if (m_arrFollowsFirst[stMsg.dwFirstRecord] != 0) {
        return true;
    }
    const STRecordTiming_t* const pTiming = &m_arrTiming[stMsg.dwFirstRecord];
    const STRecordTiming_t stFirst = pTiming[0];
    bool bInStep = true;
    // No early exit: out of step is rare, and a loop without one runs branch-free.
    for (uint32_t k = 1; k < stMsg.dwRecordCount; ++k) {
        bInStep = bInStep & (pTiming[k].lastPeriodTime == stFirst.lastPeriodTime) &
                  (pTiming[k].lastSampleTime == stFirst.lastSampleTime);
    }
    return bInStep;
}

// Records on one grid whose timing fields agree fare alike: the first record's placement
// and monotonic test stand for all of them. The uncommon outcomes (a late frame, a slot
// time that is not positive) continue record by record exactly as the walk would.
inline void CTFrameDecoder::DecodeSharedGrid(const STMsgPlan_t& stMsg,
                                             const STFrameValues_t& stValues,
                                             const STCanMsg_t& stFrame) {
    STRecordTiming_t* const pTiming = &m_arrTiming[stMsg.dwFirstRecord];
    const STRecordTiming_t stBefore = pTiming[0];
    int64_t llSlotTime = 0;
    int64_t llTime = static_cast<int64_t>(stFrame.timeStamp);
    if (!PlaceRecordOnGrid(stMsg.llSharedPeriod, 0, pTiming[0], llSlotTime, llTime)) {
        const bool bRepeat = stBefore.lastPeriodTime > 0 && llSlotTime == stBefore.lastPeriodTime;
        // A repeat of the last slot: every record would take the slot's time and fail the
        // monotonic test, which the last sample time at or after the slot guarantees.
        if (bRepeat && stBefore.lastSampleTime != 0 &&
            stBefore.lastSampleTime >= stBefore.lastPeriodTime) {
            return;
        }
        SpreadFirstTiming(stMsg, stBefore);
        DecodeRecords(stMsg, stValues, stFrame, 1, llSlotTime, 0);
        return;
    }
    const bool bSend = AdvancesSampleTime(pTiming[0], llTime);
    if (stBefore.lastPeriodTime > 0 && llSlotTime <= 0) {
        SpreadFirstTiming(stMsg, stBefore);
        if (bSend) {
            SendSample(STHostTarget_t{m_hostLink.Host(), m_hostLink.Session()},
                       m_plan.Record(stMsg.dwFirstRecord), stValues,
                       m_shared.HostTime(static_cast<uint64_t>(llTime)));
            m_eventStats.CountProcessedSamples(1);
        }
        DecodeRecords(stMsg, stValues, stFrame, 1, llSlotTime, 0);
        return;
    }
    // The others were in step with the first and now hold what it holds.
    m_arrFollowsFirst[stMsg.dwFirstRecord] = 1;
    if (!bSend) {
        return;
    }
    SendRecords(&m_plan.Record(stMsg.dwFirstRecord), stMsg.dwRecordCount, stValues,
                m_shared.HostTime(static_cast<uint64_t>(llTime)));
    m_eventStats.CountProcessedSamples(stMsg.dwRecordCount);
}

void CTFrameDecoder::DecodeRecords(const STMsgPlan_t& stMsg, const STFrameValues_t& stValues,
                                   const STCanMsg_t& stFrame, uint32_t dwFrom, int64_t llSlotTime,
                                   uint64_t ullMuxValue) {
    const STHostTarget_t stTarget{m_hostLink.Host(), m_hostLink.Session()};
    uint32_t dwRememberedMux = 0;
    for (uint32_t k = dwFrom; k < stMsg.dwRecordCount; ++k) {
        const uint32_t dwIndex = stMsg.dwFirstRecord + k;  // checked by the plan
        const STMsgInfo_t& stInfo = m_arrMsgInfo[dwIndex];
        STRecordTiming_t& stTiming = m_arrTiming[dwIndex];
        // Frame times are unsigned; the grid works in signed time (modulo 2^64).
        int64_t llTime = static_cast<int64_t>(stFrame.timeStamp);
        if (HasOwnGrid(stInfo)) {
            llSlotTime = 0;
        }
        if (!PassesMuxFilter(stInfo, stMsg, ullMuxValue, dwRememberedMux) ||
            !PlaceRecordOnGrid(stInfo.period, stInfo.subPeriod, stTiming, llSlotTime, llTime) ||
            !AdvancesSampleTime(stTiming, llTime)) {
            continue;
        }
        SendSample(stTarget, m_plan.Record(dwIndex), stValues,
                   m_shared.HostTime(static_cast<uint64_t>(llTime)));
        m_eventStats.CountProcessedSamples(1);
    }
}

// Grid placement of one record. `llSlotTime` carries the slot found by an earlier record
// of the same frame; `llTime` becomes the sample's time. False: the record is skipped.
inline bool CTFrameDecoder::PlaceRecordOnGrid(int64_t llPeriod, int64_t llSubPeriod,
                                              STRecordTiming_t& stTiming, int64_t& llSlotTime,
                                              int64_t& llTime) {
    const int64_t llLast = stTiming.lastPeriodTime;
    if (llLast > 0 && llSlotTime == 0) {
        if (!PlaceOnGrid(llPeriod, llTime, llLast, llSubPeriod, llSlotTime)) {
            m_eventStats.CountLateFrame(llTime);
            // The record's next frame starts a new grid at its own time.
            stTiming.lastPeriodTime = 0;
            return false;
        }
        if (llSlotTime == llLast) {
            if (llSubPeriod > 0) {
                llSlotTime = 0;
            }
            return false;
        }
        llTime = llSlotTime;
    } else if (llLast > 0 && llSlotTime > 0) {
        llTime = llSlotTime;
    }
    stTiming.lastPeriodTime = llTime;
    if (llSubPeriod > 0) {
        llSlotTime = 0;
    }
    return true;
}

inline void CTFrameDecoder::SendSample(const STHostTarget_t& stTarget, const STRecordPlan_t& stPlan,
                                       const STFrameValues_t& stValues, uint64_t ullHostTime) {
    if (stPlan.eSend == SEND_UNKNOWN) {
        m_log.WriteLogF("Error: Unknown data type found for channel ID = %u", stPlan.dwChannelId);
        return;
    }
    if (stTarget.pHost == nullptr) {
        return;
    }
    // The low 1, 2 or 4 bytes of an integer (see the endianness check above).
    const uint32_t dwValue = stPlan.HostValue(stValues.ullMsbFirst, stValues.ullLsbFirst);
    stTarget.pHost->AddSamples(stTarget.hSession, ullHostTime, 1, stPlan.dwChannelId, &dwValue,
                               stPlan.SentBytes());
}

// One loop with the host call in it: the out-of-order core works out the next values while
// the host call runs. Everything the loop reads is in locals, as the host call could change
// any memory it can reach.
inline void CTFrameDecoder::SendRecords(const STRecordPlan_t* pRecords, uint32_t dwCount,
                                        const STFrameValues_t& stValues,
                                        uint64_t ullHostTime) const {
    CTDataSourceHost* const pHost = m_hostLink.Host();
    if (pHost == nullptr) {
        return;
    }
    const uint32_t hSession = m_hostLink.Session();
    const uint64_t ullMsbFirst = stValues.ullMsbFirst;
    const uint64_t ullLsbFirst = stValues.ullLsbFirst;
    const STRecordPlan_t* const pEnd = pRecords + dwCount;
    for (const STRecordPlan_t* pRecord = pRecords; pRecord != pEnd; ++pRecord) {
        const uint32_t dwValue = pRecord->HostValue(ullMsbFirst, ullLsbFirst);
        pHost->AddSamples(hSession, ullHostTime, 1, pRecord->dwChannelId, &dwValue,
                          pRecord->SentBytes());
    }
}

// The Vector receive thread reads and clears these flags; they only decide whether it
// logs an overrun, so relaxed order is enough. A flag already set is not written again,
// so the cache line stays shared with the receive thread while frames flow.
inline void CTFrameDecoder::MarkChannelDecoded(uint8_t byChannel) {
    const bool bFirst = byChannel == 0 && m_shared.nCh1Bus.load(std::memory_order_relaxed) != -1;
    if (!bFirst && m_shared.nCh2Bus.load(std::memory_order_relaxed) == -1) {
        return;
    }
    std::atomic<int32_t>& nDecoded = bFirst ? m_shared.nCh1Decoded : m_shared.nCh2Decoded;
    if (nDecoded.load(std::memory_order_relaxed) != 1) {
        nDecoded.store(1, std::memory_order_relaxed);
    }
}
