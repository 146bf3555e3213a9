// Row classification of the parameter CSV (see csv_rows.h).
#include "params/csv_rows.h"

#include <limits>

#include "params/csv_notation.h"

EKeywordRow KeywordOf(const CTCsvFields& fields) {
    const std::string_view strKey = fields[COL_KEY];
    if (strKey == "Bus") {
        return KEYWORD_BUS;
    }
    if (strKey == "Unit") {
        return KEYWORD_UNIT;
    }
    if (strKey == "CAN ID") {
        return KEYWORD_HEADER;
    }
    return KEYWORD_NONE;
}

ERowKind ClassifyRow(const CTCsvFields& fields, bool bHeaderSeen, uint32_t& dwCanID) {
    if (!bHeaderSeen || fields.IsEmpty(COL_NAME)) {
        return ROW_OTHER;
    }
    if (ParseHexIdentifier(fields[COL_KEY], dwCanID)) {
        return ROW_FRAME;
    }
    return fields.Is(COL_KEY, "Bus") ? ROW_OTHER : ROW_CONTINUATION;
}

std::string_view ParameterIdentifier(const CTCsvFields& fields) {
    return fields.IsEmpty(COL_IDENTIFIER) ? fields[COL_NAME] : fields[COL_IDENTIFIER];
}

bool IsMsbFirst(std::string_view strByteOrder) {
    return strByteOrder == "MSB_FIRST";
}

int32_t CTCsvSection::EnterParameterRow() {
    if (m_nBusIndex == -1) {
        m_nBusIndex = 0;
    }
    return m_nBusIndex;
}

EKeywordRow CTCsvSection::LeaveRow(const CTCsvFields& fields) {
    const EKeywordRow eKeyword = KeywordOf(fields);
    if (eKeyword == KEYWORD_HEADER) {
        m_bHeaderSeen = true;
    } else if (eKeyword == KEYWORD_BUS && m_nBusIndex < std::numeric_limits<int32_t>::max()) {
        // Any index this high is already beyond the buses; it only must not wrap.
        ++m_nBusIndex;
    }
    return eKeyword;
}
