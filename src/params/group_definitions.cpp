// Declaration of the host's group tree (see group_definitions.h).
#include "params/group_definitions.h"

#include "log/diagnostic_log.h"
#include "plugin/host_interfaces.h"

namespace {

bool PointToTexts(std::vector<const char*>& arrPointers, const CStableStringList& arrTexts) {
    if (!AllocateCleared(arrPointers, arrTexts.size())) {
        return false;
    }
    for (size_t i = 0; i < arrTexts.size(); ++i) {
        arrPointers[i] = arrTexts[i].c_str();
    }
    return true;
}

// The frame groups of one run of frames, then the run's bus group. `nFirst` is the frame
// ordinal of the run's first frame.
void DefineBusGroups(CTParameterTables& tables, CTDataSourceHost& host, uint32_t hSession,
                     const std::string& strBusName, size_t nFirst, size_t nFrames) {
    for (size_t k = nFirst; k < nFirst + nFrames; ++k) {
        const std::string& strCanIdText = tables.m_arrCanIdTexts[k];
        tables.m_arrGroupIDs.push_back(strBusName + strCanIdText);
        tables.m_ppszGroupID[k] = tables.m_arrGroupIDs.back().c_str();
        host.DefineGroup(hSession, tables.m_ppszGroupID[k], strCanIdText.c_str(), 0, nullptr);
    }
    host.DefineGroup(hSession, strBusName.c_str(), strBusName.c_str(),
                     static_cast<uint32_t>(nFrames),
                     nFrames == 0 ? nullptr : &tables.m_ppszGroupID[nFirst]);
}

}  // namespace

bool DefineGroups(CTParameterTables& tables, CTDataSourceHost& host, uint32_t hSession,
                  CTDiagnosticLog& log) {
    if (!PointToTexts(tables.m_ppszGroupID, tables.m_arrCanIdTexts)) {
        log.WriteLog("ERROR: Unable to allocate memory for sub group ID");
        return false;
    }
    if (!PointToTexts(tables.m_ppszBusGroupID, tables.m_arrBusNames)) {
        log.WriteLog("ERROR: Unable to allocate memory for sub group bus source");
        return false;
    }
    const size_t nFrames = tables.m_arrCanIdTexts.size();
    size_t nFirst = 0;
    for (size_t nRun = 0; nRun < tables.m_arrMsgCountPerBus.size(); ++nRun) {
        const size_t nRunFrames = tables.m_arrMsgCountPerBus[nRun];
        const int64_t nBus =
            nRun < tables.m_arrMsgRunBusIndex.size() ? tables.m_arrMsgRunBusIndex[nRun] : -1;
        if (nBus < 0 || static_cast<size_t>(nBus) >= tables.BusCount() ||
            nRunFrames > nFrames - nFirst) {
            log.WriteLog("ERROR: CAN frame groups do not match the buses of the csv file");
            return false;
        }
        DefineBusGroups(tables, host, hSession, tables.m_arrBusNames[static_cast<size_t>(nBus)],
                        nFirst, nRunFrames);
        nFirst += nRunFrames;
    }
    const char* pszUnit = tables.m_strUnit.c_str();
    host.DefineGroup(hSession, pszUnit, pszUnit, static_cast<uint32_t>(tables.BusCount()),
                     tables.m_ppszBusGroupID.data());
    tables.m_pszUnitGroupID = pszUnit;
    host.DefineGroup(hSession, "CAN Parameters", "CAN Parameters", 1, &tables.m_pszUnitGroupID);
    return true;
}
