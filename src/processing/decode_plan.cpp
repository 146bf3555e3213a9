// Builds the decode plan from the parameter tables (see decode_plan.h).
#include "processing/decode_plan.h"

#include <algorithm>
#include <bit>

#include "log/diagnostic_log.h"
#include "processing/bit_ops.h"
#include "processing/time_slot.h"

namespace {

constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;

int SentBits(uint16_t wByteCount) {
    if (wByteCount == 1) {
        return 8;
    }
    return wByteCount == 2 ? 16 : 32;
}

ESendKind IntegerSendKind(uint16_t wByteCount) {
    if (wByteCount == 1) {
        return SEND_UINT8;
    }
    return wByteCount == 2 ? SEND_UINT16 : SEND_UINT32;
}

// Payload bytes up to the last one holding a bit of `ullBits`, in the first-byte-least-
// significant value or the first-byte-most-significant one of an 8-byte frame.
uint8_t BytesHolding(uint64_t ullBits, bool bLsbFirst) {
    if (ullBits == 0) {
        return 0;
    }
    const int nBytes =
        bLsbFirst ? 8 - std::countl_zero(ullBits) / 8 : 8 - std::countr_zero(ullBits) / 8;
    return static_cast<uint8_t>(nBytes);
}

STRecordPlan_t PlanRecord(const STMsgInfo_t& stInfo) {
    STRecordPlan_t stPlan;
    // A field that does not start inside the 64-bit word has no value.
    const bool bInWord = stInfo.startBit >= 0 && stInfo.startBit < 64;
    stPlan.ullMask = bInWord ? stInfo.bitMask : 0;
    stPlan.byShift = bInWord ? static_cast<uint8_t>(stInfo.startBit) : 0;
    stPlan.bLsbFirst = stInfo.lsbFirst != 0 ? 1 : 0;
    stPlan.dwChannelId = stInfo.channelId;
    switch (stInfo.valueKind) {
        case 0: {
            // Signed fields reach the host sign-extended from their own bit length to the
            // size sent, so a host reading the declared signed type sees the true value.
            const int nFieldBits = std::popcount(stInfo.bitMask);
            if (nFieldBits > 0 && nFieldBits < SentBits(stInfo.byteCount)) {
                stPlan.bySignShift = static_cast<uint8_t>(64 - nFieldBits);
            }
            stPlan.eSend = IntegerSendKind(stInfo.byteCount);
            break;
        }
        case 1:
            stPlan.eSend = IntegerSendKind(stInfo.byteCount);
            break;
        case 2:
            stPlan.eSend = SEND_FLOAT;
            break;
        default:
            stPlan.eSend = SEND_UNKNOWN;
            break;
    }
    return stPlan;
}

}  // namespace

bool CTDecodePlan::Build(std::shared_ptr<CTParameterTables> pTables, CTDiagnosticLog& log) {
    m_pTables = pTables ? std::move(pTables) : std::make_shared<CTParameterTables>();
    const CTParameterTables& tables = *m_pTables;
    m_dwBusCount = static_cast<uint32_t>(std::min<size_t>(tables.m_arrBusNames.size(), kMaxBuses));
    m_arrRecords.clear();
    m_arrRecords.reserve(tables.m_arrMsgInfo.size());
    m_arrRecordBytes.clear();
    m_arrRecordBytes.reserve(tables.m_arrMsgInfo.size());
    for (const STMsgInfo_t& stInfo : tables.m_arrMsgInfo) {
        const STRecordPlan_t stPlan = PlanRecord(stInfo);
        m_arrRecords.push_back(stPlan);
        // The bits the shift leaves in the value are the ones read.
        m_arrRecordBytes.push_back(
            BytesHolding(stPlan.ullMask & (~uint64_t{0} << stPlan.byShift), stPlan.bLsbFirst != 0));
    }

    size_t nMessages = 0;
    for (uint32_t dwBus = 0; dwBus < m_dwBusCount; ++dwBus) {
        if (dwBus < tables.m_pMapParamNamesInCanID.size()) {
            nMessages += tables.m_pMapParamNamesInCanID[dwBus].size();
        }
    }
    const size_t nCapacity = std::bit_ceil(std::max<size_t>(nMessages * 2, 8));
    m_arrSlots.assign(nCapacity, STSlot_t{});
    m_nHashShift = 64 - std::countr_zero(nCapacity);
    m_arrMessages.clear();
    m_arrMessages.reserve(nMessages);
    m_arrDirect.clear();
    m_arrDirectStart = NoDirectStarts();

    bool bAllValid = true;
    for (uint32_t dwBus = 0; dwBus < m_dwBusCount; ++dwBus) {
        AddBus(tables, dwBus, bAllValid, log);
    }
    MarkSharedGrids(tables);
    MarkBytesNeeded();
    return bAllValid;
}

void CTDecodePlan::MarkSharedGrids(const CTParameterTables& tables) {
    // How many messages decode each record: a record two messages write cannot follow
    // either one's shared grid.
    std::vector<uint8_t> arrUsers(tables.m_arrMsgInfo.size(), 0);
    for (const STMsgPlan_t& stMsg : m_arrMessages) {
        for (uint32_t k = 0; k < stMsg.dwRecordCount; ++k) {
            uint8_t& byUsers = arrUsers[stMsg.dwFirstRecord + k];
            byUsers = byUsers < 2 ? byUsers + 1 : 2;
        }
    }
    for (STMsgPlan_t& stMsg : m_arrMessages) {
        if (stMsg.dwRecordCount == 0) {
            continue;
        }
        const STMsgInfo_t& stFirst = tables.m_arrMsgInfo[stMsg.dwFirstRecord];
        bool bShared = true;
        for (uint32_t k = 0; k < stMsg.dwRecordCount && bShared; ++k) {
            const STMsgInfo_t& stInfo = tables.m_arrMsgInfo[stMsg.dwFirstRecord + k];
            const bool bFiltered = stInfo.hasMux != 0 && stMsg.bMuxFilter;
            bShared = !bFiltered && stInfo.hasMuxWildcard == 0 && stInfo.subPeriod <= 0 &&
                      stInfo.muxCount <= 1 && stInfo.period == stFirst.period &&
                      arrUsers[stMsg.dwFirstRecord + k] == 1 &&
                      m_arrRecords[stMsg.dwFirstRecord + k].eSend != SEND_UNKNOWN;
        }
        stMsg.bSharedGrid = bShared;
        if (bShared) {
            stMsg.llSharedPeriod = stFirst.period;
            stMsg.llSharedNearTolerance = NearTolerance(stFirst.period);
            stMsg.llSharedNextTolerance = NextTolerance(stFirst.period);
        }
    }
}

void CTDecodePlan::MarkBytesNeeded() {
    for (STMsgPlan_t& stMsg : m_arrMessages) {
        uint8_t byNeeded = stMsg.bMuxFilter ? stMsg.byMuxBytes : 0;
        for (uint32_t k = 0; k < stMsg.dwRecordCount; ++k) {
            byNeeded = std::max(byNeeded, m_arrRecordBytes[stMsg.dwFirstRecord + k]);
        }
        stMsg.byBytesNeeded = byNeeded;
    }
}

void CTDecodePlan::AddBus(const CTParameterTables& tables, uint32_t dwBus, bool& bAllValid,
                          CTDiagnosticLog& log) {
    if (dwBus >= tables.m_pMapParamNamesInCanID.size()) {
        return;
    }
    for (const auto& [dwCanID, pNames] : tables.m_pMapParamNamesInCanID[dwBus]) {
        STMsgPlan_t stMsg;
        const uint64_t ullCount = pNames ? pNames->size() : 0;
        const int* pFirst = FindInBus(tables.m_pMapFirstParamIndex, dwBus, dwCanID);
        if (pFirst != nullptr && *pFirst >= 0 &&
            static_cast<uint64_t>(*pFirst) + ullCount <= tables.m_arrMsgInfo.size()) {
            stMsg.dwFirstRecord = static_cast<uint32_t>(*pFirst);
            stMsg.dwRecordCount = static_cast<uint32_t>(ullCount);
        } else {
            bAllValid = false;
            log.WriteLogF(
                "Error: Parameter records of CAN ID 0x%x on bus %u are out of range, its "
                "frames are not decoded",
                dwCanID, dwBus);
        }
        const EByteOrder* pMuxByteOrder = FindInBus(tables.m_pMapMuxByteOrder, dwBus, dwCanID);
        const int* pMuxStartBit = FindInBus(tables.m_pMapMuxStartBit, dwBus, dwCanID);
        const int* pMuxBitLength = FindInBus(tables.m_pMapMuxBitLength, dwBus, dwCanID);
        const EByteOrder eMuxByteOrder = pMuxByteOrder ? *pMuxByteOrder : LSB_FIRST;
        const int nMuxStartBit = pMuxStartBit ? *pMuxStartBit : 0;
        const int nMuxBitLength = pMuxBitLength ? *pMuxBitLength : 0;
        stMsg.ullMuxMask = cds_bits::BitRangeMask(nMuxStartBit, nMuxBitLength);
        stMsg.nMuxShift = nMuxStartBit;
        stMsg.bMuxMsbFirst = eMuxByteOrder == MSB_FIRST;
        stMsg.bMuxFilter = nMuxBitLength > 0;
        stMsg.byMuxBytes = BytesHolding(stMsg.ullMuxMask, !stMsg.bMuxMsbFirst);
        Insert(dwBus, dwCanID, stMsg);
    }
}

size_t CTDecodePlan::SlotOf(uint64_t ullKey) const {
    return static_cast<size_t>((ullKey * kHashMultiplier) >> m_nHashShift);
}

void CTDecodePlan::Insert(uint32_t dwBus, uint32_t dwCanID, const STMsgPlan_t& stMsg) {
    const auto dwMessage = static_cast<uint32_t>(m_arrMessages.size());
    m_arrMessages.push_back(stMsg);
    if (dwCanID < kDirectIds) {
        uint32_t& dwStart = m_arrDirectStart[dwBus];
        if (dwStart == kNoDirectIds) {
            dwStart = static_cast<uint32_t>(m_arrDirect.size());
            m_arrDirect.resize(m_arrDirect.size() + kDirectIds, 0);
        }
        m_arrDirect[dwStart + dwCanID] = dwMessage + 1;
        return;
    }
    const uint64_t ullKey = Key(dwBus, dwCanID);
    const size_t nMask = m_arrSlots.size() - 1;
    size_t nSlot = SlotOf(ullKey);
    while (m_arrSlots[nSlot].bUsed) {
        nSlot = (nSlot + 1) & nMask;
    }
    m_arrSlots[nSlot] = STSlot_t{ullKey, true, dwMessage};
}

const STMsgPlan_t* CTDecodePlan::FindHashed(uint32_t dwBus, uint32_t dwCanID) const {
    if (m_arrSlots.empty()) {
        return nullptr;
    }
    const uint64_t ullKey = Key(dwBus, dwCanID);
    const size_t nMask = m_arrSlots.size() - 1;
    // The table is at most half full, so an empty slot always ends the probe.
    for (size_t nSlot = SlotOf(ullKey);; nSlot = (nSlot + 1) & nMask) {
        const STSlot_t& stSlot = m_arrSlots[nSlot];
        if (!stSlot.bUsed) {
            return nullptr;
        }
        if (stSlot.ullKey == ullKey) {
            return &m_arrMessages[stSlot.dwMessage];
        }
    }
}
