// The FIFO between the receive thread (producer) and the processing thread (consumer): a
// ring buffer under one lock. The consumer bounds it to kMaxPending waiting frames at each
// take, discarding the newest beyond the bound.
#pragma once

#include <cstdint>
#include <memory>

#include "processing/can_message.h"

class CTReceiveQueue {
  public:
    static constexpr uint32_t kMaxPending = 10000;

    // Told, under the queue lock, that a take found more than kMaxPending frames waiting
    // and discarded `dwDiscarded` of them.
    class IOverflowSink {
      public:
        virtual void OnQueueOverflow(uint64_t ullTimeStamp, uint32_t dwDiscarded) = 0;

      protected:
        ~IOverflowSink() = default;
    };

    CTReceiveQueue();
    ~CTReceiveQueue();

    // Producer: one record appended under the lock; never fails.
    void Append(const STCanMsg_t& stCanMsg);
    // Consumer: the oldest frame into `stCurrent` (with `pending` set); false when empty.
    bool Take(STCanMsg_t& stCurrent, IOverflowSink& sink);
    // Consumer: waits up to `timeoutMs` for an append when the queue is empty.
    void WaitForFrames(uint32_t timeoutMs);
    // Empties the queue (acquisition start, before any thread exists).
    void Clear();
    uint32_t Size();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

using ReceiveQueuePtr = std::shared_ptr<CTReceiveQueue>;

// Clear current frame: everything zero except the channel slot.
void ClearCurrentFrame(STCanMsg_t& stCanMsg);
