// Synthetic traffic for benchmarks: identifiers in turn, at a fixed rate, with a payload
// pattern, for a number of frames or without end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "traffic/source_frame.h"

namespace cansim {

enum class Payload { kCounter, kFixed, kRandom };

// Far beyond what a CAN bus carries (about 20000 frames/s at 1 Mbit/s); the bound keeps
// the offset arithmetic in range.
constexpr uint64_t kMaxRate = 10000000;

struct GeneratorSpec {
    std::vector<uint32_t> ids;  // in turn; CANSIM_EXTENDED_ID marks 29-bit ones
    uint64_t ratePerSecond = 1000;
    uint64_t count = 0;  // 0: no end
    uint8_t dlc = 8;
    // kCounter: the frame number, little-endian; kFixed: `fixed`; kRandom: xorshift
    // from `seed`, so a run repeats exactly.
    Payload payload = Payload::kCounter;
    std::array<uint8_t, 8> fixed{};
    uint64_t seed = 1;
    std::string interfaceName = "can0";
};

class Generator final : public FrameReader {
  public:
    // The rate is kept within 1..kMaxRate and the dlc at 8 or less; without ids the
    // generator is empty.
    explicit Generator(GeneratorSpec spec);
    // Frame k has offset k / rate seconds.
    bool next(SourceFrame& frame) override;

  private:
    uint64_t offsetNs(uint64_t index) const;

    GeneratorSpec m_spec;
    uint64_t m_index = 0;
    uint64_t m_random;
};

}  // namespace cansim
