// Loading and saving the eleven persisted settings, and the bus list read from the
// parameter file's "Bus" rows.
#include "config/settings_store.h"

#include <algorithm>
#include <cstdio>

#include "config/c_number.h"
#include "platform/framework_exception.h"
#include "platform/profile.h"
#include "platform/text_file.h"

namespace {

constexpr size_t kProfileBufferSize = 261;

constexpr const char* kKeyCsvPath = "CSV File Path";
constexpr const char* kKeyStartupPath = "CAN MSG CSV File";
constexpr const char* kKeyCh1Frequency = "CAN 1 Frequency";
constexpr const char* kKeyCh2Frequency = "CAN 2 Frequency";
constexpr const char* kKeyTimeOut = "Time Out Interval";
constexpr const char* kKeyCh1Sel = "CAN Ch1 Sel";
constexpr const char* kKeyCh2Sel = "CAN Ch2 Sel";
constexpr const char* kKeyCardSel = "Card Sel";
constexpr const char* kKeyLibSel = "Lib Sel";
constexpr const char* kKeyLapTrigger = "Lap Trigger";
constexpr const char* kKeyLapTriggerId = "Lap Trigger ID";

std::string ReadKey(const char* pszKey) {
    return platform::getProfileString(CTCanSettings::kSection, pszKey, kProfileBufferSize);
}

void WriteKey(const char* pszKey, const std::string& strValue) {
    platform::writeProfileString(CTCanSettings::kSection, pszKey, strValue);
}

void WriteNumber(const char* pszKey, int32_t nValue) {
    char szText[16];
    std::snprintf(szText, sizeof(szText), "%d", nValue);
    WriteKey(pszKey, szText);
}

// A present, non-empty number replaces the value in memory; an absent one keeps it.
void ReadNumberIfPresent(const char* pszKey, int32_t& nValue) {
    const std::string strText = ReadKey(pszKey);
    if (!strText.empty()) {
        nValue = AtoiC(strText);
    }
}

// The first two comma-separated fields of a line: enough to recognise a "Bus" row.
bool IsBusRow(const std::string& strLine, std::string& strBusName) {
    const size_t nFirstComma = strLine.find(',');
    if (strLine.compare(0, nFirstComma, "Bus") != 0) {
        return false;
    }
    if (nFirstComma == std::string::npos) {
        strBusName.clear();
        return true;
    }
    const size_t nSecondComma = strLine.find(',', nFirstComma + 1);
    strBusName = strLine.substr(nFirstComma + 1, nSecondComma == std::string::npos
                                                     ? std::string::npos
                                                     : nSecondComma - nFirstComma - 1);
    return true;
}

int32_t IndexInBusList(const std::vector<std::string>& arrBusList,
                       const std::optional<std::string>& strSelection) {
    if (!strSelection) {
        return -1;
    }
    const auto it = std::find(arrBusList.begin(), arrBusList.end(), *strSelection);
    return it == arrBusList.end() ? -1 : static_cast<int32_t>(it - arrBusList.begin());
}

}  // namespace

void CTCanSettings::LoadSettings() {
    const std::string strCsvPath = ReadKey(kKeyCsvPath);
    if (!strCsvPath.empty()) {
        m_strParameterFilePath = strCsvPath;
    }
    const std::string strStartupPath = ReadKey(kKeyStartupPath);
    if (!strStartupPath.empty()) {
        m_strStartupFilePath = strStartupPath;
    }
    ReadNumberIfPresent(kKeyCh1Frequency, m_nCh1BitRate);
    ReadNumberIfPresent(kKeyCh2Frequency, m_nCh2BitRate);
    ReadNumberIfPresent(kKeyTimeOut, m_nTimeOut);
    ReadNumberIfPresent(kKeyCh1Sel, m_nCh1BusIndex);
    ReadNumberIfPresent(kKeyCh2Sel, m_nCh2BusIndex);
    m_nCardFamily = AtoiC(ReadKey(kKeyCardSel));
    m_nCardType = AtoiC(ReadKey(kKeyLibSel));
    m_nLapTrigger = AtoiC(ReadKey(kKeyLapTrigger));
    m_strLapTriggerId = ReadKey(kKeyLapTriggerId);

    RebuildBusList();
    const auto nBusCount = static_cast<int32_t>(m_arrBusList.size());
    if (m_nCh1BusIndex >= 0 && m_nCh1BusIndex < nBusCount) {
        m_strCh1BusName = m_arrBusList[m_nCh1BusIndex];
    }
    if (m_nCh2BusIndex >= 0 && m_nCh2BusIndex < nBusCount) {
        m_strCh2BusName = m_arrBusList[m_nCh2BusIndex];
    }
}

void CTCanSettings::RebuildBusList() {
    if (!m_arrBusList.empty()) {
        return;
    }
    try {
        if (auto pFile = platform::TextFileReader::open(m_strParameterFilePath)) {
            std::string strLine;
            std::string strBusName;
            while (pFile->readLine(strLine)) {
                if (IsBusRow(strLine, strBusName)) {
                    m_arrBusList.push_back(strBusName);
                }
            }
        }
    } catch (const platform::FrameworkException&) {
        // A read failure ends the rebuild: the names read so far stay, nothing else changes.
        return;
    }
    m_strCh1BusName = kNone;
    m_strCh2BusName = kNone;
    if (m_fnBusListListener) {
        m_fnBusListListener();
    }
}

void CTCanSettings::SaveOnConfirmation(const std::optional<std::string>& strCh1Selection,
                                       const std::optional<std::string>& strCh2Selection,
                                       const std::string& strTimeOutText) {
    if (strCh1Selection) {
        m_strCh1BusName = *strCh1Selection;
    }
    if (strCh2Selection) {
        m_strCh2BusName = *strCh2Selection;
    }
    m_nCh1BusIndex = IndexInBusList(m_arrBusList, strCh1Selection);
    m_nCh2BusIndex = IndexInBusList(m_arrBusList, strCh2Selection);

    WriteNumber(kKeyCh1Frequency, m_nCh1BitRate);
    WriteNumber(kKeyCh2Frequency, m_nCh2BitRate);
    m_nTimeOut = AtoiC(strTimeOutText);
    WriteKey(kKeyTimeOut, strTimeOutText);
    WriteNumber(kKeyCh1Sel, m_nCh1BusIndex);
    WriteNumber(kKeyCh2Sel, m_nCh2BusIndex);
    WriteNumber(kKeyCardSel, m_nCardFamily);
    WriteNumber(kKeyLibSel, m_nCardType);
    WriteNumber(kKeyLapTrigger, m_nLapTrigger);
    WriteKey(kKeyLapTriggerId, m_strLapTriggerId);
}

void CTCanSettings::SetParameterFilePath(const std::string& strPath) {
    m_strParameterFilePath = strPath;
    WriteKey(kKeyCsvPath, strPath);
}

void CTCanSettings::SetStartupFilePath(const std::string& strPath) {
    m_strStartupFilePath = strPath;
    WriteKey(kKeyStartupPath, strPath);
}

int32_t CTCanSettings::BusIndexForAcquisition(int32_t nStored) const {
    if (nStored < -1 || nStored == static_cast<int32_t>(m_arrBusList.size())) {
        return -1;
    }
    return nStored;
}
