// One line of a CSV file split into fields: at every comma, without quoting or trimming.
// The last field asked for takes the whole rest of the line, further commas included;
// fields a short line does not reach are empty.
//
//   "0x100,,,,,Speed"  -> 6 fields, field 5 "Speed", fields 6 to 29 empty
//   "a,b,c" with 2 fields asked for -> "a" and "b,c"
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

class CTCsvFields {
  public:
    // The parameter CSV's field count; the most any caller may ask for.
    static constexpr size_t kMaxFields = 30;

    // Splits `strLine` into at most `nMaxFields` fields (taken as 1 when 0, as kMaxFields
    // when larger). The object keeps its own copy, so re-using one object for many lines
    // costs no allocation once its buffer has grown to the longest line.
    void Split(std::string_view strLine, size_t nMaxFields = kMaxFields);

    // Number of fields the line holds (at most the count asked for).
    size_t Count() const { return m_nCount; }
    // The field as written; empty when the line does not reach it.
    std::string_view operator[](size_t nField) const;
    // The same, terminated for calls that take C strings (cut at a NUL byte in the field).
    // Valid until the next Split or the object's end.
    const char* CStr(size_t nField) const;

    bool IsEmpty(size_t nField) const { return (*this)[nField].empty(); }
    bool Is(size_t nField, std::string_view strWord) const { return (*this)[nField] == strWord; }

  private:
    // The line with each field-ending comma replaced by a NUL, so every field is a C string.
    std::string m_strBuffer;
    std::array<size_t, kMaxFields> m_arrStart{};
    std::array<size_t, kMaxFields> m_arrLength{};
    size_t m_nCount = 0;
};

// Splits one line; see CTCsvFields::Split. The result owns its text.
CTCsvFields SplitLine(const std::string& strLine, size_t nMaxFields);
