// Pass 3: conversions, parameters, channel and parameter records (see
// channel_definitions.h).
#include "params/channel_definitions.h"

#include <cstdio>

#include "config/c_number.h"
#include "log/diagnostic_log.h"
#include "params/csv_notation.h"
#include "platform/text_file.h"
#include "plugin/host_interfaces.h"

namespace {

// The kind word of every parameter channel in the host's channel list.
constexpr uint32_t kParameterChannelKind = 2;

constexpr const char* kFileChanged = "ERROR: CAN csv file changed while it was being read";

}  // namespace

bool CTChannelDefiner::DefineChannels(platform::TextFileReader& file) {
    file.seekToStart();
    m_tables.m_arrMsgInfo.reserve(m_tables.m_nParamCount);
    while (file.readLine(m_strLine)) {
        ++m_nLine;
        m_fields.Split(m_strLine);
        uint32_t dwCanID = 0;
        const ERowKind eKind = ClassifyRow(m_fields, m_section.HeaderSeen(), dwCanID);
        if (eKind != ROW_OTHER && !DefineRow(eKind, dwCanID)) {
            return false;
        }
        m_section.LeaveRow(m_fields);
    }
    if (m_nConversion != m_tables.m_nParamCount) {
        m_log.WriteLog(kFileChanged);
        return false;
    }
    return true;
}

bool CTChannelDefiner::DefineRow(ERowKind eKind, uint32_t dwCanID) {
    const int32_t nBusIndex = m_section.EnterParameterRow();
    if (eKind == ROW_FRAME) {
        m_dwCanID = dwCanID;
        ++m_nFrameRows;
    }
    const size_t nRow = m_nConversion;
    if (!RowMatchesTables(nRow, nBusIndex)) {
        m_log.WriteLog(kFileChanged);
        return false;
    }

    const int32_t nBitLength = AtoiC(m_fields[COL_BIT_LENGTH]);
    const STValueType_t stType =
        ChooseValueType(m_fields[COL_SIGNED], m_fields[COL_FLOAT], nBitLength);
    char szConversion[32];
    std::snprintf(szConversion, sizeof(szConversion), stType.pszConversionFormat,
                  SaturateTo<int>(static_cast<int64_t>(nRow)));
    m_host.DefineConversion(m_hSession, szConversion, m_fields.CStr(COL_UNITS),
                            m_fields.CStr(COL_FORMAT), 0.0, ReadDecimalReal(m_fields[COL_FACTOR]),
                            ReadDecimalReal(m_fields[COL_OFFSET]), 0.0, 0.0, 1.0);

    const char* pszIdentifier = m_tables.m_arrParamIdOfRow[nRow];
    WarnOfRepeatedIdentifier(pszIdentifier);
    m_host.DefineParameter(m_hSession, pszIdentifier, szConversion, m_fields.CStr(COL_NAME),
                           m_fields.CStr(COL_DESCRIPTION), stType.dwDataType,
                           ReadDecimalReal(m_fields[COL_LIMIT1_LOW]),
                           ReadDecimalReal(m_fields[COL_LIMIT1_HIGH]), stType.dwValueMask, 0,
                           m_fields.CStr(COL_FORMAT), ReadDecimalReal(m_fields[COL_LIMIT2_LOW]),
                           ReadDecimalReal(m_fields[COL_LIMIT2_HIGH]), 1,
                           &m_tables.m_ppszGroupID[m_nFrameRows - 1], pszIdentifier);

    const float fSubRate = ReadSubSampleRate(m_fields[COL_SUB_RATE]);
    const float fRate = ReadRate(m_fields[COL_RATE]);
    const ERateCheck eCheck = CheckRates(m_fields[COL_RATE], fRate, fSubRate);
    if (eCheck != RATE_ACCEPTED) {
        m_log.WriteLogF(RateCheckFormat(eCheck), m_dwCanID, m_fields.CStr(COL_NAME));
        return false;
    }
    AppendRecords(nRow, nBusIndex, {stType, nBitLength, fRate, fSubRate});
    ++m_nConversion;
    return true;
}

// Passes 1 and 2 sized every array the row indexes; a file rewritten since then must not
// lead the row outside them or to another row's identifier.
bool CTChannelDefiner::RowMatchesTables(size_t nRow, int32_t nBusIndex) const {
    return m_nFrameRows > 0 && m_nFrameRows <= m_tables.m_ppszGroupID.size() &&
           nRow < m_tables.m_pChannelInfo.size() && nRow < m_tables.m_arrParamIdOfRow.size() &&
           ParameterIdentifier(m_fields) == m_tables.m_arrParamIdOfRow[nRow] &&
           static_cast<size_t>(nBusIndex) < m_tables.BusCount();
}

void CTChannelDefiner::AppendRecords(size_t nRow, int32_t nBusIndex,
                                     const STRowValues_t& stValues) {
    const STValueType_t& stType = stValues.stType;
    const int32_t nBitLength = stValues.nBitLength;
    const int64_t llPeriod = MillisecondsToNanoseconds(stValues.fRate);
    const int64_t llSubPeriod = MillisecondsToNanoseconds(stValues.fSubRate);
    const uint32_t dwChannelId = static_cast<uint32_t>(nRow + 1);

    STChannelInfo_t& stChannel = m_tables.m_pChannelInfo[nRow];
    stChannel.dwChannelId = dwChannelId;
    stChannel.pszIdentifier = m_tables.m_arrParamIdOfRow[nRow];
    stChannel.dwDataType = stType.dwDataType;
    // Negative periods pass the checks and reach the host as their two's complement.
    stChannel.ullPeriodNs =
        static_cast<uint64_t>(stValues.fSubRate > 0.0f ? llSubPeriod : llPeriod);
    stChannel.dwKind = kParameterChannelKind;

    const std::string& strMuxText = MuxIdTextOfRow();
    const bool bLsbFirst = !IsMsbFirst(m_fields[COL_BYTE_ORDER]);
    const int16_t nStartBit =
        ConvertStartBit(AtoiC(m_fields[COL_START_BIT]), nBitLength, bLsbFirst);
    const int* pMuxCount = FindInBus(m_tables.m_pMapMuxIdCount, nBusIndex, m_dwCanID);

    STMsgInfo_t stMsg{};
    stMsg.bitMask = BitMaskOf(nStartBit, nBitLength);
    if (HasMuxWildcard(strMuxText)) {
        stMsg.muxMask = MuxWildcardMask(strMuxText);
        stMsg.muxWildValue = MuxIdWildValue(strMuxText);
        stMsg.hasMuxWildcard = 1;
    }
    stMsg.channelId = dwChannelId;
    stMsg.muxValue = MuxIdValue(strMuxText);
    stMsg.period = llPeriod;
    stMsg.subPeriod = llSubPeriod;
    stMsg.hasMux = IsMuxIdDefined(strMuxText) ? 1 : 0;
    stMsg.startBit = nStartBit;
    stMsg.byteCount = ByteCountOf(nBitLength);
    stMsg.muxCount = pMuxCount != nullptr ? SaturateTo<uint16_t>(*pMuxCount) : 1;
    stMsg.valueKind = stType.nValueKind;
    stMsg.lsbFirst = bLsbFirst ? 1 : 0;
    m_tables.m_arrMsgInfo.push_back(stMsg);
}

void CTChannelDefiner::WarnOfRepeatedIdentifier(const char* pszIdentifier) {
    const auto [it, bFirst] =
        m_mapIdentifierRows.try_emplace(pszIdentifier, m_nLine, m_fields[COL_NAME]);
    if (!bFirst) {
        m_log.WriteLogF(
            "WARNING: Identifier '%s' of line %zu (%s) repeats line %zu (%s); "
            "each keeps a channel of its own",
            pszIdentifier, m_nLine, m_fields.CStr(COL_NAME), it->second.first,
            it->second.second.c_str());
    }
}

const std::string& CTChannelDefiner::MuxIdTextOfRow() const {
    static const std::string kNoMuxId;
    const auto it = m_tables.m_mapParamMuxID.find(m_fields[COL_NAME]);
    return it == m_tables.m_mapParamMuxID.end() ? kNoMuxId : it->second;
}
