// Signal decoding (see frame_decoder.h).
#include "processing/frame_decoder.h"

#include "processing/bit_ops.h"
#include "processing/time_slot.h"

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
    STFrameValues_t stValues;
    for (unsigned i = 0; i < nLength; ++i) {
        stValues.ullMsbFirst |= uint64_t{stFrame.data[i]} << (8 * (nLength - 1 - i));
        stValues.ullLsbFirst |= uint64_t{stFrame.data[i]} << (8 * i);
    }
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
    if (stFrame.channel >= m_plan.BusCount()) {
        return;
    }
    const STMsgPlan_t* pMsg = m_plan.Find(stFrame.channel, stFrame.id);
    if (pMsg == nullptr) {
        m_lapTrigger.Test(stFrame, m_shared, m_hostLink, m_log);
        return;
    }
    DecodeMessage(*pMsg, AssembleFrameValues(stFrame), stFrame);
    if (!m_shared.IsPcanFamily()) {
        MarkChannelDecoded(stFrame.channel);
    }
}

void CTFrameDecoder::DecodeMessage(const STMsgPlan_t& stMsg, const STFrameValues_t& stValues,
                                   const STCanMsg_t& stFrame) {
    m_eventStats.StatisticsStep(stFrame);
    const uint64_t ullMuxValue = cds_bits::ShiftRightOrZero(
        (stMsg.bMuxMsbFirst ? stValues.ullMsbFirst : stValues.ullLsbFirst) & stMsg.ullMuxMask,
        stMsg.nMuxShift);
    const STHostTarget_t stTarget{m_hostLink.Host(), m_hostLink.Session()};

    int64_t llSlotTime = 0;  // grid time found by an earlier record of this frame
    uint32_t dwRememberedMux = 0;
    for (uint32_t k = 0; k < stMsg.dwRecordCount; ++k) {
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
        const uint64_t ullRaw = cds_bits::ShiftRightOrZero(
            (stInfo.lsbFirst != 0 ? stValues.ullLsbFirst : stValues.ullMsbFirst) & stInfo.bitMask,
            stInfo.startBit);
        SendSample(stTarget, stInfo, m_plan.Record(dwIndex), ullRaw, llTime);
        m_eventStats.CountProcessedSample();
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

void CTFrameDecoder::SendSample(const STHostTarget_t& stTarget, const STMsgInfo_t& stInfo,
                                const STRecordPlan_t& stPlan, uint64_t ullRaw, int64_t llTime) {
    if (stPlan.eSend == SEND_UNKNOWN) {
        m_log.WriteLogF("Error: Unknown data type found for channel ID = %u", stInfo.channelId);
        return;
    }
    if (stTarget.pHost == nullptr) {
        return;
    }
    const uint64_t ullHostTime = m_shared.HostTime(static_cast<uint64_t>(llTime));
    const uint64_t ullValue = cds_bits::ApplySignExtension(ullRaw, stPlan.stSign);
    CTDataSourceHost& host = *stTarget.pHost;
    switch (stPlan.eSend) {
        case SEND_UINT8: {
            const auto byValue = static_cast<uint8_t>(ullValue);
            host.AddSamples(stTarget.hSession, ullHostTime, 1, stInfo.channelId, &byValue, 1);
            break;
        }
        case SEND_UINT16: {
            const auto wValue = static_cast<uint16_t>(ullValue);
            host.AddSamples(stTarget.hSession, ullHostTime, 1, stInfo.channelId, &wValue, 2);
            break;
        }
        case SEND_UINT32: {
            const auto dwValue = static_cast<uint32_t>(ullValue);
            host.AddSamples(stTarget.hSession, ullHostTime, 1, stInfo.channelId, &dwValue, 4);
            break;
        }
        case SEND_FLOAT: {
            // A numeric conversion of the raw field, not a reinterpretation of its bits.
            const auto fValue = static_cast<float>(static_cast<int64_t>(ullRaw));
            host.AddSamples(stTarget.hSession, ullHostTime, 1, stInfo.channelId, &fValue, 4);
            break;
        }
        case SEND_UNKNOWN:
            break;
    }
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
