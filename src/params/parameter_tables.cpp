// Allocation, release and mux-ID counting of the parameter tables (see parameter_tables.h).
#include "params/parameter_tables.h"

#include <algorithm>

#include "params/csv_notation.h"

bool CTParameterTables::AllocateBusMaps(size_t nBuses) {
    return AllocateCleared(m_pMapParamNamesInCanID, nBuses) &&
           AllocateCleared(m_pMapParamIdInCanID, nBuses) &&
           AllocateCleared(m_pMapMuxStartBit, nBuses) &&
           AllocateCleared(m_pMapMuxBitLength, nBuses) &&
           AllocateCleared(m_pMapMuxByteOrder, nBuses) &&
           AllocateCleared(m_pMapMuxIdCount, nBuses) &&
           AllocateCleared(m_pMapFirstParamIndex, nBuses);
}

void CTParameterTables::Release() {
    FreeArray(m_pMapParamNamesInCanID);
    FreeArray(m_pMapParamIdInCanID);
    FreeArray(m_pMapMuxStartBit);
    FreeArray(m_pMapMuxBitLength);
    FreeArray(m_pMapMuxByteOrder);
    FreeArray(m_pMapMuxIdCount);
    FreeArray(m_pMapFirstParamIndex);
    FreeArray(m_arrParamIdOfRow);
    FreeArray(m_arrReplacedIdLists);
    FreeArray(m_pChannelInfo);
    FreeArray(m_ppszGroupID);
    FreeArray(m_ppszBusGroupID);
    m_pszUnitGroupID = nullptr;
}

void CTParameterTables::EmptyLists() {
    m_arrBusNames.clear();
    m_arrCanIdTexts.clear();
    m_arrMsgCountPerBus.clear();
    m_arrMsgRunBusIndex.clear();
    m_mapParamMuxID.clear();
    m_arrGroupIDs.clear();
    m_arrMsgInfo.clear();
    m_strUnit.clear();
    m_nParamCount = 0;
}

void CTParameterTables::CountMuxIds() {
    const size_t nBuses = std::min(m_pMapParamNamesInCanID.size(), m_pMapMuxIdCount.size());
    for (size_t nBus = 0; nBus < nBuses; ++nBus) {
        for (const auto& [dwCanID, pNames] : m_pMapParamNamesInCanID[nBus]) {
            m_pMapMuxIdCount[nBus][dwCanID] = CountDistinctMuxIds(*pNames, m_mapParamMuxID);
        }
    }
}

int CountDistinctMuxIds(const CStableStringList& arrNames,
                        const std::map<std::string, std::string, std::less<>>& mapMuxIds) {
    std::vector<uint32_t> arrIds;
    for (const std::string& strName : arrNames) {
        const auto it = mapMuxIds.find(strName);
        const std::string_view strText = it == mapMuxIds.end() ? std::string_view() : it->second;
        if (!HasMuxWildcard(strText)) {
            const uint32_t dwId = MuxIdValue(strText);
            if (std::find(arrIds.begin(), arrIds.end(), dwId) == arrIds.end()) {
                arrIds.push_back(dwId);
            }
            continue;
        }
        const uint32_t dwWild = MuxIdWildValue(strText);
        const uint32_t dwMask = MuxWildcardMask(strText);
        const bool bMatched = std::any_of(arrIds.begin(), arrIds.end(),
                                          [&](uint32_t dwId) { return (dwId & dwMask) == dwWild; });
        if (!bMatched) {
            arrIds.push_back(dwWild);
        }
    }
    return static_cast<int>(arrIds.size());
}
