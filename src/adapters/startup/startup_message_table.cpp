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

void CTStartupMessageTable::Read(const std::string& strPath) {
    std::unique_ptr<platform::TextFileReader> pFile = platform::TextFileReader::open(strPath);
    if (!pFile) {
        return;
    }
    m_arrTexts.clear();
    std::string strLine;
    CTCsvFields fields;
    while (pFile->readLine(strLine) && !strLine.empty()) {
        fields.Split(strLine, STARTUP_COLUMN_COUNT);
        if (HoldsLetter(fields[STARTUP_CHANNEL])) {
            continue;
        }
        for (size_t nColumn = 0; nColumn < STARTUP_COLUMN_COUNT; ++nColumn) {
            m_arrTexts.push_back(StoredText(fields[nColumn]));
        }
    }
}

int32_t CTStartupMessageTable::Value(size_t nMessage, size_t nColumn) const {
    return AtoiC(Text(nMessage, nColumn));
}

uint32_t CTStartupMessageTable::DelayMs(size_t nMessage) const {
    const int32_t nDelay = Value(nMessage, STARTUP_DELAY);
    return nDelay > 0 ? static_cast<uint32_t>(nDelay) : 0;
}
