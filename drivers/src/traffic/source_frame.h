// A frame as a traffic source (trace replay or generator) produces it, before a library
// maps its interface to a driver channel.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace cansim {

// Interface names as candump writes them ("can0", "vcan1"): at most 15 characters.
constexpr std::size_t kMaxInterfaceName = 15;

struct SourceFrame {
    std::array<char, kMaxInterfaceName + 1> interfaceName{};  // NUL-terminated
    uint32_t id = 0;  // bit 31 (CANSIM_EXTENDED_ID) marks a 29-bit identifier
    bool remote = false;
    uint8_t dlc = 0;
    std::array<uint8_t, 8> data{};
    uint64_t offsetNs = 0;  // since the source started

    std::string_view interface() const { return interfaceName.data(); }
};

// A stream of frames in time order. Readers are used by one thread at a time.
class FrameReader {
  public:
    virtual ~FrameReader() = default;
    // False at the end of the stream.
    virtual bool next(SourceFrame& frame) = 0;
    // Input lines skipped as malformed so far.
    virtual uint64_t skippedLines() const { return 0; }
};

}  // namespace cansim
