// Reading of the start-up message file into its table of texts.
#include "adapters/startup/startup_message_table.h"

#include <algorithm>

#include "config/c_number.h"
#include "params/csv_line.h"
#include "params/csv_notation.h"
#include "platform/text_file.h"

namespace {

// Letters as the C locale knows them, whatever locale the host program has chosen (a GUI
// toolkit typically switches to the user's), so a file reads the same everywhere.
bool HoldsLetter(std::string_view strField) {
    return std::any_of(strField.begin(), strField.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// A number as atoi reads one: blanks, an optional sign, then at least one digit.
bool IsNumber(std::string_view strText) {
    const size_t nStart = strText.find_first_not_of(" \t\n\v\f\r");
    if (nStart == std::string_view::npos) {
        return false;
    }
    size_t nDigit = nStart;
    if (strText[nDigit] == '+' || strText[nDigit] == '-') {
        ++nDigit;
    }
    return nDigit < strText.size() && strText[nDigit] >= '0' && strText[nDigit] <= '9';
}

}  // namespace

std::string CTStartupMessageTable::StoredText(std::string_view strField) {
    if (!strField.starts_with("0x")) {
        return std::string(strField);
    }
    uint32_t dwValue = 0;
    if (!ParseHexIdentifier(strField, dwValue)) {
        return std::string();
    }
    // "%d" of the 32-bit value, as the file's readers expect it.
    return std::to_string(static_cast<int32_t>(dwValue));
}

std::vector<size_t> CTStartupMessageTable::Read(const std::string& strPath) {
    std::vector<size_t> arrSkipped;
    std::unique_ptr<platform::TextFileReader> pFile = platform::TextFileReader::open(strPath);
    if (!pFile) {
        return arrSkipped;
    }
    m_arrTexts.clear();
    std::string strLine;
    CTCsvFields fields;
    size_t nLine = 0;
    while (pFile->readLine(strLine) && !strLine.empty()) {
        ++nLine;
        fields.Split(strLine, STARTUP_COLUMN_COUNT);
        if (HoldsLetter(fields[STARTUP_CHANNEL])) {
            continue;
        }
        if (!IsNumber(StoredText(fields[STARTUP_ID]))) {
            arrSkipped.push_back(nLine);
            continue;
        }
        for (size_t nColumn = 0; nColumn < STARTUP_COLUMN_COUNT; ++nColumn) {
            m_arrTexts.push_back(StoredText(fields[nColumn]));
        }
    }
    return arrSkipped;
}

int32_t CTStartupMessageTable::Value(size_t nMessage, size_t nColumn) const {
    return AtoiC(Text(nMessage, nColumn));
}

uint32_t CTStartupMessageTable::DelayMs(size_t nMessage) const {
    const int32_t nDelay = Value(nMessage, STARTUP_DELAY);
    return nDelay > 0 ? static_cast<uint32_t>(nDelay) : 0;
}
