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
// from the last plain match of this frame, not against the frame's own mux value; a frame
// too short to hold the mux value passes no filtered record.
bool PassesMuxFilter(const STMsgInfo_t& stInfo, const STMsgPlan_t& stMsg, uint64_t ullMuxValue,
                     bool bMuxInFrame, uint32_t& dwRememberedMux) {
    if (stInfo.hasMux == 0 || !stMsg.bMuxFilter) {
        return true;
    }
    if (!bMuxInFrame) {
        return false;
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

// One load of all 8 bytes; the first byte is the least significant of the load, so a byte
// swap gives the other order.
inline STFrameValues_t AssembleFrameValues(const STCanMsg_t& stFrame) {
    uint64_t ullWord;
    std::memcpy(&ullWord, stFrame.data, sizeof(ullWord));
    return STFrameValues_t{cds_bits::ByteSwap(ullWord), ullWord};
}

// The payload bytes the frame carried: the PCAN binding passes 8 in `length` and the
// message's own length in `srcLength`; a Vector length code of 9 to 15 still has only 8
// bytes in the record.
inline uint32_t FrameBytes(const STCanMsg_t& stFrame, bool bPcan) {
    const uint32_t dwBytes = bPcan ? stFrame.srcLength : stFrame.length;
    return dwBytes < kMaxPayloadBytes ? dwBytes : kMaxPayloadBytes;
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

uint32_t CTFrameDecoder::DecodeBatch(CTReceiveQueue& queue) {
    const uint32_t dwTaken = queue.TakeInPlace(m_taken, kBatchFrames, m_eventStats);
    if (dwTaken == 0) {
        return 0;
    }
    const uint32_t dwTickMs = platform::clock().tickCountMs();
    for (const STCanMsg_t& stFrame : m_taken) {
        DecodeFrame(stFrame, dwTickMs);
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
    const bool bPcan = m_shared.IsPcanFamily();
    DecodeMessage(*pMsg, AssembleFrameValues(stFrame), stFrame, dwTickMs,
                  FrameBytes(stFrame, bPcan));
    if (!bPcan) {
        MarkChannelDecoded(stFrame.channel);
    }
}

[[gnu::always_inline]] inline void CTFrameDecoder::DecodeMessage(const STMsgPlan_t& stMsg,
                                                                 const STFrameValues_t& stValues,
                                                                 const STCanMsg_t& stFrame,
                                                                 uint32_t dwTickMs,
                                                                 uint32_t dwFrameBytes) {
    m_eventStats.StatisticsStep(stFrame, dwTickMs);
    const bool bWhole = dwFrameBytes >= stMsg.byBytesNeeded;
    if (bWhole && stMsg.bSharedGrid && InStep(stMsg)) {
        DecodeSharedGrid(stMsg, stValues, stFrame);
        return;
    }
    if (!bWhole && stMsg.bSharedGrid) {
        // Some records make no sample, so their timing parts from the first's.
        SpreadFirstTiming(stMsg, m_arrTiming[stMsg.dwFirstRecord]);
    }
    const uint64_t ullMuxValue = cds_bits::ShiftRightOrZero(
        (stMsg.bMuxMsbFirst ? stValues.ullMsbFirst : stValues.ullLsbFirst) & stMsg.ullMuxMask,
        stMsg.nMuxShift);
    DecodeRecords(stMsg, stValues, stFrame, 0, 0, ullMuxValue, dwFrameBytes);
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
[[gnu::always_inline]] inline void CTFrameDecoder::DecodeSharedGrid(const STMsgPlan_t& stMsg,
                                                                    const STFrameValues_t& stValues,
                                                                    const STCanMsg_t& stFrame) {
    STRecordTiming_t* const pTiming = &m_arrTiming[stMsg.dwFirstRecord];
    const STRecordTiming_t stBefore = pTiming[0];
    int64_t llSlotTime = 0;
    int64_t llTime = static_cast<int64_t>(stFrame.timeStamp);
    const auto place = [&stMsg](int64_t T, int64_t L, int64_t& llGridTime) {
        return PlaceOnPlainGrid(stMsg.llSharedPeriod, stMsg.llSharedNearTolerance,
                                stMsg.llSharedNextTolerance, T, L, llGridTime);
    };
    if (!PlaceRecordOnGrid(place, false, pTiming[0], llSlotTime, llTime)) {
        const bool bRepeat = stBefore.lastPeriodTime > 0 && llSlotTime == stBefore.lastPeriodTime;
        // A repeat of the last slot: every record would take the slot's time and fail the
        // monotonic test, which the last sample time at or after the slot guarantees.
        if (bRepeat && stBefore.lastSampleTime != 0 &&
            stBefore.lastSampleTime >= stBefore.lastPeriodTime) {
            return;
        }
        SpreadFirstTiming(stMsg, stBefore);
        DecodeRecords(stMsg, stValues, stFrame, 1, llSlotTime, 0, kMaxPayloadBytes);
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
        DecodeRecords(stMsg, stValues, stFrame, 1, llSlotTime, 0, kMaxPayloadBytes);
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
                                   uint64_t ullMuxValue, uint32_t dwFrameBytes) {
    const STHostTarget_t stTarget{m_hostLink.Host(), m_hostLink.Session()};
    const bool bMuxInFrame = stMsg.byMuxBytes <= dwFrameBytes;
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
        const auto place = [&stInfo](int64_t T, int64_t L, int64_t& llGridTime) {
            return PlaceOnGrid(stInfo.period, T, L, stInfo.subPeriod, llGridTime);
        };
        // A record whose bits lie beyond the frame's bytes has no value in it: its grid
        // still moves on, so its next frame is on time, but no sample is made.
        if (!PassesMuxFilter(stInfo, stMsg, ullMuxValue, bMuxInFrame, dwRememberedMux) ||
            !PlaceRecordOnGrid(place, stInfo.subPeriod > 0, stTiming, llSlotTime, llTime) ||
            m_plan.RecordBytes(dwIndex) > dwFrameBytes || !AdvancesSampleTime(stTiming, llTime)) {
            continue;
        }
        SendSample(stTarget, m_plan.Record(dwIndex), stValues,
                   m_shared.HostTime(static_cast<uint64_t>(llTime)));
        m_eventStats.CountProcessedSamples(1);
    }
}

// Grid placement of one record. `llSlotTime` carries the slot found by an earlier record
// of the same frame; `llTime` becomes the sample's time. False: the record is skipped.
template <typename Place>
inline bool CTFrameDecoder::PlaceRecordOnGrid(Place&& place, bool bSubSampled,
                                              STRecordTiming_t& stTiming, int64_t& llSlotTime,
                                              int64_t& llTime) {
    const int64_t llLast = stTiming.lastPeriodTime;
    if (llLast > 0 && llSlotTime == 0) {
        if (!place(llTime, llLast, llSlotTime)) {
            m_eventStats.CountLateFrame(llTime);
            // The record's next frame starts a new grid at its own time.
            stTiming.lastPeriodTime = 0;
            return false;
        }
        if (llSlotTime == llLast) {
            if (bSubSampled) {
                llSlotTime = 0;
            }
            return false;
        }
        llTime = llSlotTime;
    } else if (llLast > 0 && llSlotTime > 0) {
        llTime = llSlotTime;
    }
    stTiming.lastPeriodTime = llTime;
    if (bSubSampled) {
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
