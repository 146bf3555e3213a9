// Passes 1 and 2 over the parameter CSV: the bus names, then the per-bus maps and the
// lists of the parameter tables. Pass 3, which defines the channels, is the loader's.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "params/csv_line.h"
#include "params/csv_rows.h"
#include "params/parameter_tables.h"

class CTDiagnosticLog;

namespace platform {
class TextFileReader;
}

// Logs a failure of the file or string services: "Error : " and the failure's own text,
// of which at most 254 characters.
void LogServiceFailure(CTDiagnosticLog& log, const std::exception& ex);

// One object parses one file once.
class CTParameterFileParser {
  public:
    CTParameterFileParser(CTParameterTables& tables, CTDiagnosticLog& log)
        : m_tables(tables), m_log(log) {}

    // Runs passes 1 and 2 over `file`, open at its start, into tables the caller emptied.
    // False, with a log line, when a row would use a bus the file does not name, when a
    // parameter row has no frame row before it in its bus section, when the file holds
    // more than kMaxParamCount parameter rows, or when the file or string services fail;
    // false without one when the per-bus maps cannot be allocated.
    bool Parse(platform::TextFileReader& file);

  private:
    void ReadBusNames(platform::TextFileReader& file);
    bool BuildTables(platform::TextFileReader& file);
    bool ReadParameterRow();
    void EnterFrameRow(size_t nBus, uint32_t dwCanID);
    bool EnterContinuationRow(size_t nBus);
    void AppendParameter(CStableStringList& arrNames, CStableStringList& arrIds);
    void CountFrame(size_t nBus);
    bool LeaveRow();
    bool IsKnownBus(int32_t nBusIndex) const;
    void LogBusError(int32_t nBusIndex);

    CTParameterTables& m_tables;
    CTDiagnosticLog& m_log;

    std::string m_strLine;
    CTCsvFields m_fields;
    CTCsvSection m_section;
    uint32_t m_dwPrevCanID = 0;
    std::string m_strBusName;
    std::string m_strPrevBusName;
    uint32_t m_nFrameCount = 0;
    int32_t m_nRunBusIndex = 0;
};
