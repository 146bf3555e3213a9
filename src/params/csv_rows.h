// The rows of the parameter CSV: its columns, its keyword rows and the classification of
// parameter rows that every pass shares.
//
//   Unit,km/h
//   Bus,Powertrain
//   CAN ID,Bus,Mux start,Mux length,Mux order,Name,Start,Length,Mux ID,Signed,Float,...
//   0x100,,0,0,,Speed,0,16,,NO,NO,,0.1,0,Vehicle speed,%d,km/h,0,300,SPD,0,0,10,
//   ,,,,,Torque,16,16,,YES,NO,,1,0,Engine torque,%d,Nm,-500,500,,0,0,10,20
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "params/csv_line.h"

enum ECsvColumn : size_t {
    COL_KEY = 0,       // keyword, or the frame's "0x" identifier
    COL_KEY_TEXT = 1,  // bus name of a bus row, unit name of a unit row
    COL_MUX_START_BIT = 2,
    COL_MUX_BIT_LENGTH = 3,
    COL_MUX_BYTE_ORDER = 4,
    COL_NAME = 5,  // non-empty marks a parameter row
    COL_START_BIT = 6,
    COL_BIT_LENGTH = 7,
    COL_MUX_ID = 8,
    COL_SIGNED = 9,
    COL_FLOAT = 10,
    COL_BYTE_ORDER = 11,
    COL_FACTOR = 12,
    COL_OFFSET = 13,
    COL_DESCRIPTION = 14,
    COL_FORMAT = 15,
    COL_UNITS = 16,
    COL_LIMIT1_LOW = 17,
    COL_LIMIT1_HIGH = 18,
    COL_IDENTIFIER = 19,
    COL_LIMIT2_LOW = 20,
    COL_LIMIT2_HIGH = 21,
    COL_RATE = 22,
    COL_SUB_RATE = 23,
};

enum EKeywordRow {
    KEYWORD_NONE,
    KEYWORD_BUS,
    KEYWORD_UNIT,
    KEYWORD_HEADER,
};

enum ERowKind {
    ROW_OTHER,
    ROW_FRAME,         // opens a CAN frame and defines its first parameter
    ROW_CONTINUATION,  // defines one more parameter of the last frame
};

EKeywordRow KeywordOf(const CTCsvFields& fields);

// Frame and continuation rows are taken only after the header row; `dwCanID` receives
// the identifier of a frame row.
ERowKind ClassifyRow(const CTCsvFields& fields, bool bHeaderSeen, uint32_t& dwCanID);

// Column 19, or column 5 where column 19 is empty.
std::string_view ParameterIdentifier(const CTCsvFields& fields);

// "MSB_FIRST" exactly; any other text means least significant byte first.
bool IsMsbFirst(std::string_view strByteOrder);

// Where a pass stands in the file: whether the header was seen, and the bus section.
class CTCsvSection {
  public:
    bool HeaderSeen() const { return m_bHeaderSeen; }
    int32_t BusIndex() const { return m_nBusIndex; }

    // A parameter row before the first bus row belongs to bus 0. Returns the bus index.
    int32_t EnterParameterRow();
    // Applies the row's keyword once the row itself has been handled; returns it.
    EKeywordRow LeaveRow(const CTCsvFields& fields);

  private:
    bool m_bHeaderSeen = false;
    int32_t m_nBusIndex = -1;
};
