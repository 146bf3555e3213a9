// The FIFO between the receive thread (producer) and the processing thread (consumer): a
// fixed ring buffer under one lock. At each take at most kMaxPending frames wait behind the
// one taken; the newest beyond that are refused as they arrive, and the next take reports
// how many. The consumer decodes the frames where they lie in the ring: a take hands out a
// run of slots that the producer leaves alone until the consumer's next take.
#pragma once

#include <cstddef>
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

    // The frames of the consumer's last take, each as a take of its own would have left it
    // (`pending` set), read in place: valid until the next TakeInPlace or Release with this
    // object. A consumer keeps one for its life; it belongs to the acquisition of its first
    // take, and after the next Clear takes nothing more.
    class CTTakenFrames {
      public:
        const STCanMsg_t* begin() const { return m_pFirst; }
        const STCanMsg_t* end() const { return m_pFirst + m_dwCount; }
        uint32_t size() const { return m_dwCount; }

      private:
        friend class CTReceiveQueue;
        static constexpr uint64_t kUnbound = UINT64_MAX;

        // The ring they lie in, kept alive while they are read even if a Clear gave the
        // queue a fresh one.
        std::shared_ptr<STCanMsg_t[]> m_pRing;
        STCanMsg_t* m_pFirst = nullptr;
        uint32_t m_dwCount = 0;
        size_t m_nStart = 0;  // ring index of the first
        uint64_t m_ullAcquisition = kUnbound;
    };

    CTReceiveQueue();
    ~CTReceiveQueue();

    // Producer: one record appended under the lock, or counted as discarded when the bound
    // is reached; never blocks except on the lock.
    void Append(const STCanMsg_t& stCanMsg);
    // Producer: `dwFrames` records appended in order under one lock, exactly as that many
    // Append calls would leave the queue (those beyond the bound refused and counted).
    void AppendBatch(const STCanMsg_t* pFrames, uint32_t dwFrames);
    // Consumer, under one lock: gives back the frames `taken` held and hands it up to
    // `dwMaxFrames` of the oldest (fewer where the ring wraps); returns how many.
    uint32_t TakeInPlace(CTTakenFrames& taken, uint32_t dwMaxFrames, IOverflowSink& sink);
    // Consumer: gives back the frames `taken` holds (at its end, so that the next Clear
    // finds the ring free).
    void Release(CTTakenFrames& taken);
    // A consumer that holds no frames in place: a copy of the oldest frame into `stCurrent`
    // (with `pending` set); false when empty.
    bool Take(STCanMsg_t& stCurrent, IOverflowSink& sink);
    // Consumer: waits up to `timeoutMs` (platform::kInfinite: no limit) for an append when
    // the queue is empty, or for WakeConsumer.
    void WaitForFrames(uint32_t timeoutMs);
    // Ends the consumer's current or next wait with no frame queued, so that it tests its
    // exit conditions and posted events again.
    void WakeConsumer();
    // Empties the queue for a new acquisition (at its start, before its threads exist).
    // Frames a consumer of an earlier acquisition still holds stay untouched.
    void Clear();
    // Frames waiting (not those taken and still held).
    uint32_t Size();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

using ReceiveQueuePtr = std::shared_ptr<CTReceiveQueue>;
