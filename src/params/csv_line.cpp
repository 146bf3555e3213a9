// Splitting of CSV lines into fields (see csv_line.h).
#include "params/csv_line.h"

#include <algorithm>

void CTCsvFields::Split(std::string_view strLine, size_t nMaxFields) {
    nMaxFields = std::clamp<size_t>(nMaxFields, 1, kMaxFields);
    m_strBuffer.assign(strLine);
    size_t nStart = 0;
    m_nCount = 0;
    while (m_nCount + 1 < nMaxFields) {
        const size_t nComma = m_strBuffer.find(',', nStart);
        if (nComma == std::string::npos) {
            break;
        }
        m_strBuffer[nComma] = '\0';
        m_arrStart[m_nCount] = nStart;
        m_arrLength[m_nCount] = nComma - nStart;
        ++m_nCount;
        nStart = nComma + 1;
    }
    m_arrStart[m_nCount] = nStart;
    m_arrLength[m_nCount] = m_strBuffer.size() - nStart;
    ++m_nCount;
}

std::string_view CTCsvFields::operator[](size_t nField) const {
    if (nField >= m_nCount) {
        return {};
    }
    return std::string_view(m_strBuffer).substr(m_arrStart[nField], m_arrLength[nField]);
}

const char* CTCsvFields::CStr(size_t nField) const {
    if (nField >= m_nCount) {
        return "";
    }
    return m_strBuffer.c_str() + m_arrStart[nField];
}

CTCsvFields SplitLine(const std::string& strLine, size_t nMaxFields) {
    CTCsvFields fields;
    fields.Split(strLine, nMaxFields);
    return fields;
}
