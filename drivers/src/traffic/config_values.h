// Checked readers for the values of the simulated drivers' configuration file. Each
// returns false for anything but a complete, in-range value; `what` names the problem.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cansim/control.h"

namespace cansim::config {

// Decimal digits only, at most `max`.
bool readDecimal(std::string_view text, uint64_t max, uint64_t& out);
// Decimal, or hexadecimal after "0x"/"0X"; at most `max`.
bool readNumber(std::string_view text, uint64_t max, uint64_t& out);
// 1 to 15 characters, none of them white space, '#', '=' or a control character.
bool isInterfaceName(std::string_view text);
// Identifiers in candump notation separated by commas or spaces: 1 to 3 hex digits for a
// standard identifier (at most 7FF), exactly 8 for an extended one (at most 1FFFFFFF,
// returned with CANSIM_EXTENDED_ID).
bool readIds(std::string_view text, std::size_t maxCount, std::vector<uint32_t>& out,
             std::string& what);
// 1 to 8 bytes as pairs of hex digits.
bool readBytes(std::string_view text, std::array<uint8_t, 8>& out);
// "type:transceiver:mask" entries separated by commas or spaces; may be empty.
bool readChannels(std::string_view text, std::vector<CansimChannel>& out, std::string& what);

// The parts of `text` between separators (commas and white space), empty parts dropped.
std::vector<std::string_view> splitList(std::string_view text);
std::string_view trim(std::string_view text);

}  // namespace cansim::config
