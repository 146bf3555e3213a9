// The sample size of each channel a session declared, for deciding on the data source's
// thread how many bytes of an AddSamples call may be read. Channel ids below kDirect (all
// of a CAN data source's, statistics included) are found by a direct index, the rest in
// a map; every id is checked, none indexes memory unchecked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace host {

class ChannelSizes {
  public:
    static constexpr uint32_t kDirect = 1u << 16;

    // A later declaration of the same channel replaces the earlier one.
    void declare(uint32_t channelId, uint32_t typeCode);
    void clear();
    // `size` bytes are exactly `count` samples of the channel's declared type.
    bool fit(uint32_t channelId, uint32_t count, size_t size) const;

  private:
    // Bytes per sample; 0 for a channel not declared or of an unknown type.
    std::vector<uint8_t> m_direct = std::vector<uint8_t>(kDirect);
    std::unordered_map<uint32_t, uint8_t> m_others;
};

}  // namespace host
