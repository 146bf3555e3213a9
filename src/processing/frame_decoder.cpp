// Signal decoding (see frame_decoder.h).
#include "processing/frame_decoder.h"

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
bool AdvancesSampleTime(STMsgInfo_t& stInfo, int64_t llTime) {
    if (stInfo.lastSampleTime != 0 && stInfo.lastSampleTime >= llTime) {
        return false;
    }
    stInfo.lastSampleTime = llTime;
    return true;
}

}  // namespace

STFrameValues_t AssembleFrameValues(const STCanMsg_t& stFrame) {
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

CTFrameDecoder::CTFrameDecoder(const STProcessingLinks_t& stLinks,
                               std::shared_ptr<const CTDecodePlan> pPlan,
                               const CTLapTrigger& lapTrigger)
    : m_stLinks(stLinks),
      m_pPlan(std::move(pPlan)),
      m_arrMsgInfo(m_pPlan->Tables().m_arrMsgInfo),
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

void CTFrameDecoder::DecodeFrame(const STCanMsg_t& stFrame, uint32_t dwTickMs) {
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

void CTFrameDecoder::DecodeMessage(const STMsgPlan_t& stMsg, const STFrameValues_t& stValues,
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

bool CTFrameDecoder::InStep(const STMsgPlan_t& stMsg) const {
    const STMsgInfo_t& stFirst = m_arrMsgInfo[stMsg.dwFirstRecord];
    for (uint32_t k = 1; k < stMsg.dwRecordCount; ++k) {
        const STMsgInfo_t& stInfo = m_arrMsgInfo[stMsg.dwFirstRecord + k];
        if (stInfo.lastPeriodTime != stFirst.lastPeriodTime ||
            stInfo.lastSampleTime != stFirst.lastSampleTime) {
            return false;
        }
    }
    return true;
}

// Records on one grid whose timing fields agree fare alike: the first record's placement
// and monotonic test stand for all of them. The uncommon outcomes (a late frame, a slot
// time that is not positive) continue record by record exactly as the walk would.
void CTFrameDecoder::DecodeSharedGrid(const STMsgPlan_t& stMsg, const STFrameValues_t& stValues,
                                      const STCanMsg_t& stFrame) {
    STMsgInfo_t& stFirst = m_arrMsgInfo[stMsg.dwFirstRecord];
    const int64_t llLast = stFirst.lastPeriodTime;
    const int64_t llLastSample = stFirst.lastSampleTime;
    int64_t llSlotTime = 0;
    int64_t llTime = static_cast<int64_t>(stFrame.timeStamp);
    if (!PlaceRecordOnGrid(stFirst, llSlotTime, llTime)) {
        const bool bRepeat = llLast > 0 && llSlotTime == llLast;
        // A repeat of the last slot: every record would take the slot's time and fail the
        // monotonic test, which the last sample time at or after the slot guarantees.
        if (bRepeat && llLastSample != 0 && llLastSample >= llLast) {
            return;
        }
        DecodeRecords(stMsg, stValues, stFrame, 1, llSlotTime, 0);
        return;
    }
    const bool bSend = AdvancesSampleTime(stFirst, llTime);
    const STHostTarget_t stTarget{m_hostLink.Host(), m_hostLink.Session()};
    if (llLast > 0 && llSlotTime <= 0) {
        if (bSend) {
            SendSample(stTarget, m_plan.Record(stMsg.dwFirstRecord), stValues,
                       m_shared.HostTime(static_cast<uint64_t>(llTime)));
            m_eventStats.CountProcessedSamples(1);
        }
        DecodeRecords(stMsg, stValues, stFrame, 1, llSlotTime, 0);
        return;
    }
    for (uint32_t k = 1; k < stMsg.dwRecordCount; ++k) {
        STMsgInfo_t& stInfo = m_arrMsgInfo[stMsg.dwFirstRecord + k];
        stInfo.lastPeriodTime = llTime;
        if (bSend) {
            stInfo.lastSampleTime = llTime;
        }
    }
    if (!bSend) {
        return;
    }
    const uint64_t ullHostTime = m_shared.HostTime(static_cast<uint64_t>(llTime));
    // Everything the loop reads is in locals: the host call could change any memory it
    // can reach, so members would be read again after every sample.
    const STFrameValues_t stFrameValues = stValues;
    const STRecordPlan_t* pRecord = &m_plan.Record(stMsg.dwFirstRecord);
    const STRecordPlan_t* const pEnd = pRecord + stMsg.dwRecordCount;
    for (; pRecord != pEnd; ++pRecord) {
        SendSample(stTarget, *pRecord, stFrameValues, ullHostTime);
    }
    m_eventStats.CountProcessedSamples(stMsg.dwRecordCount);
}

void CTFrameDecoder::DecodeRecords(const STMsgPlan_t& stMsg, const STFrameValues_t& stValues,
                                   const STCanMsg_t& stFrame, uint32_t dwFrom, int64_t llSlotTime,
                                   uint64_t ullMuxValue) {
    const STHostTarget_t stTarget{m_hostLink.Host(), m_hostLink.Session()};
    uint32_t dwRememberedMux = 0;
    for (uint32_t k = dwFrom; k < stMsg.dwRecordCount; ++k) {
        const uint32_t dwIndex = stMsg.dwFirstRecord + k;  // checked by the plan
        STMsgInfo_t& stInfo = m_arrMsgInfo[dwIndex];
        // Frame times are unsigned; the grid works in signed time (modulo 2^64).
        int64_t llTime = static_cast<int64_t>(stFrame.timeStamp);
        if (HasOwnGrid(stInfo)) {
            llSlotTime = 0;
        }
        if (!PassesMuxFilter(stInfo, stMsg, ullMuxValue, dwRememberedMux) ||
            !PlaceRecordOnGrid(stInfo, llSlotTime, llTime) || !AdvancesSampleTime(stInfo, llTime)) {
            continue;
        }
        SendSample(stTarget, m_plan.Record(dwIndex), stValues,
                   m_shared.HostTime(static_cast<uint64_t>(llTime)));
        m_eventStats.CountProcessedSamples(1);
    }
}

// Grid placement of one record. `llSlotTime` carries the slot found by an earlier record
// of the same frame; `llTime` becomes the sample's time. False: the record is skipped.
bool CTFrameDecoder::PlaceRecordOnGrid(STMsgInfo_t& stInfo, int64_t& llSlotTime, int64_t& llTime) {
    const int64_t llLast = stInfo.lastPeriodTime;
    if (llLast > 0 && llSlotTime == 0) {
        if (!PlaceOnGrid(stInfo.period, llTime, llLast, stInfo.subPeriod, llSlotTime)) {
            m_eventStats.CountLateFrame(llTime);
            // The record's next frame starts a new grid at its own time.
            stInfo.lastPeriodTime = 0;
            return false;
        }
        if (llSlotTime == llLast) {
            if (stInfo.subPeriod > 0) {
                llSlotTime = 0;
            }
            return false;
        }
        llTime = llSlotTime;
    } else if (llLast > 0 && llSlotTime > 0) {
        llTime = llSlotTime;
    }
    stInfo.lastPeriodTime = llTime;
    if (stInfo.subPeriod > 0) {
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

// The Vector receive thread reads and clears these flags; they only decide whether it
// logs an overrun, so relaxed order is enough.
void CTFrameDecoder::MarkChannelDecoded(uint8_t byChannel) {
    if (byChannel == 0 && m_shared.nCh1Bus.load(std::memory_order_relaxed) != -1) {
        m_shared.nCh1Decoded.store(1, std::memory_order_relaxed);
    } else if (m_shared.nCh2Bus.load(std::memory_order_relaxed) != -1) {
        m_shared.nCh2Decoded.store(1, std::memory_order_relaxed);
    }
}
