// What a DBC file says about CAN frames and their signals, as far as the parameter CSV
// can carry it, and the reader that takes it from the file's text.
//
// The reader follows the DBC grammar loosely, as real files need: statements are found
// by their keywords wherever lines break, strings may hold anything (line breaks, escaped
// quotes), unknown statements ending in ';' are passed over, and the NS_ block of
// keyword names is skipped. Example of what it reads:
//
//   BO_ 256 Engine: 8 ECU
//    SG_ Speed : 0|16@1+ (0.25,0) [0|16000] "rpm" Dash
//    SG_ Page M : 8|8@1+ (1,0) [0|3] "" Dash
//    SG_ Oil m1 : 23|12@0- (0.01,0) [0|0] "bar" Dash
//   CM_ SG_ 256 Speed "Engine speed";
//   BA_ "GenMsgCycleTime" BO_ 256 10;
//   VAL_ 256 Page 0 "front" 1 "rear";
//   SIG_VALTYPE_ 256 Speed : 1;
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace host {

class DbcError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class DbcMux { None, Multiplexor, Multiplexed, MultiplexedMultiplexor };

struct DbcSignal {
    std::string name;
    int startBit = 0;  // DBC numbering: Intel the least, Motorola the most significant bit
    int length = 0;
    bool intel = true;  // @1 little endian, @0 big endian (Motorola)
    bool isSigned = false;
    double factor = 1.0;
    double offset = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    std::string unit;
    DbcMux mux = DbcMux::None;
    uint32_t muxValue = 0;  // for Multiplexed
};

struct DbcMessage {
    uint32_t id = 0;  // as written: bit 31 marks an extended identifier
    std::string name;
    int dlc = 8;
    std::vector<DbcSignal> signals;
};

// The identifier under which DBC editors keep signals placed in no frame
// (VECTOR__INDEPENDENT_SIG_MSG): a message in the file's syntax, none on the bus.
constexpr uint32_t kIndependentSignalsMessage = 0xC0000000u;

using DbcSignalKey = std::pair<uint32_t, std::string>;  // message id as written, signal name

struct DbcFile {
    std::vector<DbcMessage> messages;
    std::map<uint32_t, double> cycleTimes;  // GenMsgCycleTime per message
    std::optional<double> defaultCycleTime;
    std::map<DbcSignalKey, int> valueTypes;  // SIG_VALTYPE_: 1 IEEE float, 2 IEEE double
    std::set<DbcSignalKey> valueTables;      // VAL_
    std::set<DbcSignalKey> extendedMux;      // SG_MUL_VAL_
    std::map<DbcSignalKey, std::string> comments;
    // Statements that could not be read and were left out: "line 12: expected ':' ...".
    std::vector<std::string> skipped;
};

// Reads DBC text the way cantools does. A statement it cannot read is left out and named
// in `skipped` (a message's signals go with it); throws DbcError only for text that has no
// statements to read at all (an unterminated string).
DbcFile parseDbc(const std::string& text);
// DBC files of real vehicles reach a few megabytes; a larger file is refused unread.
constexpr uint64_t kMaxDbcBytes = 32 * 1024 * 1024;

// Reads a DBC file; throws DbcError naming the file when it cannot be read (not a regular
// file, larger than kMaxDbcBytes), cannot be parsed, or defines no message.
DbcFile readDbcFile(const std::string& path);

}  // namespace host
