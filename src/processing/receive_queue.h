// The FIFO between the receive thread (producer) and the processing thread (consumer): a
// fixed ring buffer under one lock. At each take at most kMaxPending frames wait behind the
// one taken; the newest beyond that are refused as they arrive, and the next take reports
// how many.
#pragma once

#include <cstdint>
#include <memory>

#include "processing/can_message.h"

class CTReceiveQueue {
  public:
    static constexpr uint32_t kMaxPending = 10000;

    // Told, on the consumer's thread under the queue lock, that `dwDiscarded` frames beyond
    // kMaxPending waiting were discarded since the previous take.
    class IOverflowSink {
      public:
        virtual void OnQueueOverflow(uint64_t ullTimeStamp, uint32_t dwDiscarded) = 0;

      protected:
        ~IOverflowSink() = default;
    };

    CTReceiveQueue();
    ~CTReceiveQueue();

    // Producer: one record appended under the lock, or counted as discarded when the bound
    // is reached; never blocks except on the lock.
    void Append(const STCanMsg_t& stCanMsg);
    // Producer: `dwFrames` records appended in order under one lock, exactly as that many
    // Append calls would leave the queue (those beyond the bound refused and counted).
    void AppendBatch(const STCanMsg_t* pFrames, uint32_t dwFrames);
    // Consumer: the oldest frame into `stCurrent` (with `pending` set); false when empty.
    bool Take(STCanMsg_t& stCurrent, IOverflowSink& sink);
    // Consumer: up to `dwMaxFrames` of the oldest frames into `pFrames` under one lock,
    // each as Take would have left it; returns how many.
    uint32_t TakeBatch(STCanMsg_t* pFrames, uint32_t dwMaxFrames, IOverflowSink& sink);
    // Consumer: waits up to `timeoutMs` (platform::kInfinite: no limit) for an append when
    // the queue is empty, or for WakeConsumer.
    void WaitForFrames(uint32_t timeoutMs);
    // Ends the consumer's current or next wait with no frame queued, so that it tests its
    // exit conditions and posted events again.
    void WakeConsumer();
    // Empties the queue (acquisition start, before any thread exists).
    void Clear();
    uint32_t Size();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

using ReceiveQueuePtr = std::shared_ptr<CTReceiveQueue>;

// Clear current frame: everything zero except the channel slot.
inline void ClearCurrentFrame(STCanMsg_t& stCanMsg) {
    const uint8_t byChannel = stCanMsg.channel;
    stCanMsg = STCanMsg_t{};
    stCanMsg.channel = byChannel;
}
