// The start-up message file: CAN frames transmitted once when the adapter has been opened,
// one per line, with an optional pause after each. Columns: channel, identifier, length,
// data bytes 0 to 7, delay in ms. A line whose first field holds a letter is a header and
// is skipped; the first empty line ends the file. A field written "0x..." is hexadecimal.
//
//   Channel,ID,Length,D0,D1,D2,D3,D4,D5,D6,D7,Delay
//   0,0x100,2,0x11,0x22,,,,,,,100     -> identifier 256, 2 bytes 11 22, then 100 ms pause
//   1,256,8                           -> identifier 256, 8 zero bytes, no pause
//
// Fields are kept as the texts the rest of the system reads with atoi: an empty field is
// "not given", a valid "0x" field becomes its decimal text, an invalid one becomes empty.
// A message line whose identifier is not a number (empty, or not starting with a digit
// the way atoi reads one) is skipped: it would send a frame with identifier 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum EStartupColumn : size_t {
    STARTUP_CHANNEL = 0,
    STARTUP_ID = 1,
    STARTUP_LENGTH = 2,
    STARTUP_DATA_FIRST = 3,
    STARTUP_DELAY = 11,
    STARTUP_COLUMN_COUNT = 12,
};

class CTStartupMessageTable {
  public:
    // Refills the table from the file at `strPath` and returns the numbers (from 1) of the
    // message lines skipped for their identifier. A file that does not open leaves the
    // table as it was. Throws platform::FrameworkException when reading fails; the
    // messages read before the failure stay in the table.
    std::vector<size_t> Read(const std::string& strPath);

    size_t Count() const { return m_arrTexts.size() / STARTUP_COLUMN_COUNT; }
    const std::string& Text(size_t nMessage, size_t nColumn) const {
        return m_arrTexts[nMessage * STARTUP_COLUMN_COUNT + nColumn];
    }
    // The field read with atoi; 0 when not given.
    int32_t Value(size_t nMessage, size_t nColumn) const;
    // The pause after a message in ms; 0 when none is given or it is not above 0.
    uint32_t DelayMs(size_t nMessage) const;

    // The stored text of one field (see the file comment).
    static std::string StoredText(std::string_view strField);

  private:
    std::vector<std::string> m_arrTexts;
};
