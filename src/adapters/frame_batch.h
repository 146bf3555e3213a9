// Frames a receive thread has read and not yet queued. They go to the receive queue in one
// append, under one lock, when the batch is full or the driver has nothing more to read:
// while frames flow the lock is taken once per batch, and a lone frame on a quiet bus is
// queued as soon as the next read comes up empty.
#pragma once

#include <array>
#include <cstdint>

#include "processing/receive_queue.h"

class CTFrameBatch {
  public:
    static constexpr uint32_t kFrames = 32;

    explicit CTFrameBatch(CTReceiveQueue& queue) : m_queue(queue) {}
    CTFrameBatch(const CTFrameBatch&) = delete;
    CTFrameBatch& operator=(const CTFrameBatch&) = delete;

    void Add(const STCanMsg_t& stFrame) {
        m_arrFrames[m_dwCount++] = stFrame;
        if (m_dwCount == kFrames) {
            Flush();
        }
    }
    void Flush() {
        if (m_dwCount != 0) {
            m_queue.AppendBatch(m_arrFrames.data(), m_dwCount);
            m_dwCount = 0;
        }
    }

  private:
    CTReceiveQueue& m_queue;
    std::array<STCanMsg_t, kFrames> m_arrFrames{};
    uint32_t m_dwCount = 0;
};
