// The frames a simulated library was asked to transmit, kept in call order for tests.
// Used under its library's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "cansim/control.h"

namespace cansim {

class TransmitLog {
  public:
    static constexpr uint32_t kCapacity = 65536;

    void add(const CansimTransmit& frame) {
        if (m_frames.size() < kCapacity) {
            m_frames.push_back(frame);
        }
        if (m_total != UINT32_MAX) {
            ++m_total;
        }
    }
    // Copies up to `capacity` frames and returns how many were captured in all.
    uint32_t copy(CansimTransmit* out, uint32_t capacity) const {
        if (out != nullptr) {
            for (uint32_t i = 0; i < m_frames.size() && i < capacity; ++i) {
                out[i] = m_frames[i];
            }
        }
        return m_total;
    }
    void clear() {
        m_frames.clear();
        m_total = 0;
    }

  private:
    std::vector<CansimTransmit> m_frames;
    uint32_t m_total = 0;
};

}  // namespace cansim
