// Passes 1 and 2 over the parameter CSV (see parameter_file_parser.h).
#include "params/parameter_file_parser.h"

#include "config/c_number.h"
#include "log/diagnostic_log.h"
#include "params/csv_notation.h"
#include "platform/text_file.h"

namespace {

// The framework's error text buffer holds 255 characters with its terminator.
constexpr size_t kMaxErrorText = 254;

}  // namespace

void LogServiceFailure(CTDiagnosticLog& log, const std::exception& ex) {
    const std::string strText = std::string(ex.what()).substr(0, kMaxErrorText);
    log.WriteLogF("Error : %s", strText.c_str());
}

bool CTParameterFileParser::Parse(platform::TextFileReader& file) {
    try {
        ReadBusNames(file);
        return BuildTables(file);
    } catch (const std::exception& ex) {
        LogServiceFailure(m_log, ex);
        return false;
    }
}

void CTParameterFileParser::ReadBusNames(platform::TextFileReader& file) {
    while (file.readLine(m_strLine)) {
        m_fields.Split(m_strLine);
        if (KeywordOf(m_fields) == KEYWORD_BUS) {
            m_tables.m_arrBusNames.emplace_back(m_fields[COL_KEY_TEXT]);
        }
    }
    if (m_tables.m_arrBusNames.empty()) {
        m_tables.m_arrBusNames.emplace_back("Bus");
    }
}

bool CTParameterFileParser::BuildTables(platform::TextFileReader& file) {
    if (!m_tables.AllocateBusMaps(m_tables.BusCount())) {
        return false;
    }
    file.seekToStart();
    while (file.readLine(m_strLine)) {
        m_fields.Split(m_strLine);
        if (!ReadParameterRow() || !LeaveRow()) {
            return false;
        }
    }
    m_tables.m_arrMsgCountPerBus.push_back(m_nFrameCount);
    m_tables.m_arrMsgRunBusIndex.push_back(m_nRunBusIndex);
    m_tables.CountMuxIds();
    return true;
}

bool CTParameterFileParser::ReadParameterRow() {
    uint32_t dwCanID = 0;
    const ERowKind eKind = ClassifyRow(m_fields, m_section.HeaderSeen(), dwCanID);
    if (eKind == ROW_OTHER) {
        return true;
    }
    if (m_tables.m_nParamCount == kMaxParamCount) {
        // Refused before it is entered: its channel would be a statistics channel's.
        m_log.WriteLogF(
            "ERROR in csv file: more than %u parameters (row of parameter %s); "
            "channel ids from %u on are the data source's statistics channels",
            kMaxParamCount, m_fields.CStr(COL_NAME), kMaxParamCount + 1);
        return false;
    }
    const int32_t nBusIndex = m_section.EnterParameterRow();
    if (!IsKnownBus(nBusIndex)) {
        LogBusError(nBusIndex);
        return false;
    }
    if (eKind == ROW_FRAME) {
        EnterFrameRow(static_cast<size_t>(nBusIndex), dwCanID);
        return true;
    }
    return EnterContinuationRow(static_cast<size_t>(nBusIndex));
}

void CTParameterFileParser::EnterFrameRow(size_t nBus, uint32_t dwCanID) {
    const bool bMsbFirst = IsMsbFirst(m_fields[COL_MUX_BYTE_ORDER]);
    const int32_t nMuxStartBit = AtoiC(m_fields[COL_MUX_START_BIT]);
    const int32_t nMuxBitLength = AtoiC(m_fields[COL_MUX_BIT_LENGTH]);
    m_tables.m_pMapFirstParamIndex[nBus][dwCanID] = SaturateTo<int>(m_tables.m_nParamCount);
    m_tables.m_pMapMuxByteOrder[nBus][dwCanID] = bMsbFirst ? MSB_FIRST : LSB_FIRST;
    m_tables.m_pMapMuxBitLength[nBus][dwCanID] = nMuxBitLength;
    m_tables.m_pMapMuxStartBit[nBus][dwCanID] =
        bMsbFirst ? SaturateTo<int>(int64_t{64} - nMuxStartBit - nMuxBitLength) : nMuxStartBit;

    auto& pNames = m_tables.m_pMapParamNamesInCanID[nBus][dwCanID];
    pNames = std::make_unique<CStableStringList>();
    auto& pIds = m_tables.m_pMapParamIdInCanID[nBus][dwCanID];
    if (pIds) {
        // The earlier frame's rows have already named these strings; keep them alive.
        m_tables.m_arrReplacedIdLists.push_back(std::move(pIds));
    }
    pIds = std::make_unique<CStableStringList>();
    AppendParameter(*pNames, *pIds);

    m_dwPrevCanID = dwCanID;
    CountFrame(nBus);
    m_tables.m_arrCanIdTexts.emplace_back(m_fields[COL_KEY]);
}

bool CTParameterFileParser::EnterContinuationRow(size_t nBus) {
    const auto itNames = m_tables.m_pMapParamNamesInCanID[nBus].find(m_dwPrevCanID);
    const auto itIds = m_tables.m_pMapParamIdInCanID[nBus].find(m_dwPrevCanID);
    if (itNames == m_tables.m_pMapParamNamesInCanID[nBus].end() ||
        itIds == m_tables.m_pMapParamIdInCanID[nBus].end()) {
        // The last frame row lies in another bus section, or there is none: the row's
        // parameter would never be decoded and would borrow another bus's frame group.
        m_log.WriteLogF(
            "ERROR in csv file: Parameter %s has no CAN frame row before it in its bus section",
            m_fields.CStr(COL_NAME));
        return false;
    }
    AppendParameter(*itNames->second, *itIds->second);
    return true;
}

void CTParameterFileParser::AppendParameter(CStableStringList& arrNames,
                                            CStableStringList& arrIds) {
    arrNames.emplace_back(m_fields[COL_NAME]);
    m_tables.m_mapParamMuxID.insert_or_assign(std::string(m_fields[COL_NAME]),
                                              std::string(m_fields[COL_MUX_ID]));
    arrIds.emplace_back(ParameterIdentifier(m_fields));
    m_tables.m_arrParamIdOfRow.push_back(arrIds.back().c_str());
    ++m_tables.m_nParamCount;
}

// Frames are counted in runs that share one bus name; a new name closes the run.
void CTParameterFileParser::CountFrame(size_t nBus) {
    if (m_strPrevBusName.empty() || m_strPrevBusName == m_strBusName) {
        ++m_nFrameCount;
    } else {
        m_tables.m_arrMsgCountPerBus.push_back(m_nFrameCount);
        m_tables.m_arrMsgRunBusIndex.push_back(m_nRunBusIndex);
        m_nFrameCount = 1;
    }
    if (m_nFrameCount == 1) {
        m_nRunBusIndex = static_cast<int32_t>(nBus);
    }
    m_strPrevBusName = m_strBusName;
}

bool CTParameterFileParser::LeaveRow() {
    switch (m_section.LeaveRow(m_fields)) {
        case KEYWORD_UNIT:
            m_tables.m_strUnit = m_fields[COL_KEY_TEXT];
            return true;
        case KEYWORD_BUS:
            m_strBusName = m_fields[COL_KEY_TEXT];
            if (!IsKnownBus(m_section.BusIndex())) {
                LogBusError(m_section.BusIndex());
                return false;
            }
            return true;
        default:
            return true;
    }
}

bool CTParameterFileParser::IsKnownBus(int32_t nBusIndex) const {
    return nBusIndex >= 0 && static_cast<size_t>(nBusIndex) < m_tables.BusCount();
}

void CTParameterFileParser::LogBusError(int32_t nBusIndex) {
    const int nBusTag = nBusIndex + 1;
    const int nBuses = SaturateTo<int>(static_cast<int64_t>(m_tables.BusCount()));
    if (nBusIndex == 0 || nBusIndex == 1) {
        m_log.WriteLogF("ERROR: Bus tag = %d; Available Bus information = %d bus", nBusTag, nBuses);
    } else {
        m_log.WriteLogF("ERROR in csv file: Bus tag = %d; Available Bus information = %d buses",
                        nBusTag, nBuses);
    }
}
