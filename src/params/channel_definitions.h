// Pass 3 over the parameter CSV: for every parameter row a conversion and a parameter at
// the host, a record of the channel list and a record of the parameter list that decoding
// walks. Runs after passes 1 and 2 and the group tree.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "params/csv_line.h"
#include "params/csv_rows.h"
#include "params/parameter_row.h"
#include "params/parameter_tables.h"

class CTDataSourceHost;
class CTDiagnosticLog;

namespace platform {
class TextFileReader;
}

// One object defines the channels of one file once.
class CTChannelDefiner {
  public:
    CTChannelDefiner(CTParameterTables& tables, CTDataSourceHost& host, uint32_t hSession,
                     CTDiagnosticLog& log)
        : m_tables(tables), m_host(host), m_hSession(hSession), m_log(log) {}

    // Reads `file` from its start. Expects m_pChannelInfo allocated with m_nParamCount
    // records and the group pointers in place. False, after its log line, at the first
    // row whose rates fail their checks, or when the file no longer holds the rows that
    // passes 1 and 2 read (it was changed in between). Rows before a failing one stay
    // defined at the host.
    bool DefineChannels(platform::TextFileReader& file);

  private:
    bool DefineRow(ERowKind eKind, uint32_t dwCanID);
    bool RowMatchesTables(size_t nRow, int32_t nBusIndex) const;
    // What the row's columns gave, for its records.
    struct STRowValues_t {
        STValueType_t stType;
        int32_t nBitLength;
        float fRate;
        float fSubRate;
    };
    void AppendRecords(size_t nRow, int32_t nBusIndex, const STRowValues_t& stValues);
    const std::string& MuxIdTextOfRow() const;
    // Warns when the row's identifier was another row's already: both stay channels of
    // their own, but a host that looks channels up by identifier would mix them up.
    void WarnOfRepeatedIdentifier(const char* pszIdentifier);

    CTParameterTables& m_tables;
    CTDataSourceHost& m_host;
    const uint32_t m_hSession;
    CTDiagnosticLog& m_log;

    std::string m_strLine;
    CTCsvFields m_fields;
    CTCsvSection m_section;
    size_t m_nConversion = 0;  // parameter rows defined so far
    size_t m_nFrameRows = 0;   // frame rows met so far; the last one's ordinal + 1
    uint32_t m_dwCanID = 0;    // identifier of the last frame row
    size_t m_nLine = 0;        // line number of m_strLine in the file, from 1
    // Identifier -> the first row that has it: its line number and parameter name.
    std::unordered_map<std::string, std::pair<size_t, std::string>> m_mapIdentifierRows;
};
