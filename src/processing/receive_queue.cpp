// The receive queue as a fixed ring buffer: same order, bound and discard rule as a plain
// FIFO array that the consumer trims at each take, but the bound is applied as frames
// arrive, so memory stays flat however long the consumer stalls, and no record is ever
// allocated on the frame path.
//
// The ring holds, in order: the frames the consumer took last and still reads in place
// (m_nHeld, never written while held), then the waiting frames (m_nCount), then free
// slots. A take first gives back the consumer's previous run, so the held run is at most
// one take long and always ends where the waiting frames begin.
#include "processing/receive_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>

#include "platform/wait.h"

namespace {

// A take removes the oldest frame and then keeps at most kMaxPending behind it, so one
// frame more than the bound is all that can ever survive to a take.
constexpr size_t kMaxHeld = CTReceiveQueue::kMaxPending + 1;
constexpr size_t kRingCapacity = 16384;  // power of two
// The most one take hands out: the waiting frames at their bound and the run a consumer
// holds always fit the ring together, so holding frames never refuses one.
constexpr size_t kMaxTaken = kRingCapacity - kMaxHeld;
static_assert((kRingCapacity & (kRingCapacity - 1)) == 0 && kMaxTaken >= 32);
constexpr size_t kMaxPendingField = std::numeric_limits<uint16_t>::max();

std::shared_ptr<STCanMsg_t[]> NewRing() {
    return std::make_shared<STCanMsg_t[]>(kRingCapacity);
}

uint16_t PendingField(uint64_t ullBacklog) {
    return static_cast<uint16_t>(std::min<uint64_t>(ullBacklog, kMaxPendingField));
}

}  // namespace

struct CTReceiveQueue::Impl {
    // The queue lock. Never held together with another lock of the plug-in; the overflow
    // sink is the only outside code called under it, and only from the consumer's side.
    std::mutex m_lock;
    std::condition_variable m_cvFrames;
    std::shared_ptr<STCanMsg_t[]> m_pRing = NewRing();
    size_t m_nHead = 0;   // index of the oldest waiting frame
    size_t m_nCount = 0;  // frames waiting, at most kMaxHeld
    size_t m_nHeld = 0;   // slots before m_nHead that consumers still read
    // Counts the Clear calls: which acquisition a consumer's taken frames belong to.
    uint64_t m_ullAcquisition = 0;
    // Frames refused by Append since the last take: they are the newest, exactly the ones
    // the next take would have discarded, and that take reports them.
    uint64_t m_ullDiscarded = 0;
    // True while the consumer sleeps in WaitForFrames. Read and written only under
    // m_lock, so Append signals the condition only when someone is actually waiting and a
    // busy producer never pays for a wake-up call.
    bool m_bConsumerWaiting = false;
    // Set by WakeConsumer, under m_lock; the consumer's next return from WaitForFrames
    // clears it.
    bool m_bWakeRequested = false;

    static size_t Wrap(size_t nIndex) { return nIndex & (kRingCapacity - 1); }

    // The run `taken` holds becomes free again when it is the oldest one held, as a single
    // consumer's always is. A run of a ring or an acquisition gone stays as it is.
    void ReleaseLocked(CTTakenFrames& taken) {
        if (taken.m_dwCount != 0 && taken.m_pRing == m_pRing &&
            taken.m_ullAcquisition == m_ullAcquisition &&
            taken.m_nStart == Wrap(m_nHead - m_nHeld)) {
            m_nHeld -= taken.m_dwCount;
        }
        taken.m_pFirst = nullptr;
        taken.m_dwCount = 0;
    }

    // Refused frames only exist while the ring is full, so they belong to the first frame
    // taken, behind which exactly kMaxPending frames wait: its backlog counts them as if
    // they had waited too. A count beyond 32 bits goes out in parts with one time stamp,
    // which the sink turns into a single event.
    void ReportDiscards(uint64_t ullTimeStamp, IOverflowSink& sink) {
        while (m_ullDiscarded != 0) {
            const auto dwPart = static_cast<uint32_t>(
                std::min<uint64_t>(m_ullDiscarded, std::numeric_limits<uint32_t>::max()));
            m_ullDiscarded -= dwPart;
            sink.OnQueueOverflow(ullTimeStamp, dwPart);
        }
    }
};

CTReceiveQueue::CTReceiveQueue() : m_pImpl(std::make_unique<Impl>()) {}

CTReceiveQueue::~CTReceiveQueue() = default;

void CTReceiveQueue::Append(const STCanMsg_t& stCanMsg) {
    AppendBatch(&stCanMsg, 1);
}

void CTReceiveQueue::AppendBatch(const STCanMsg_t* pFrames, uint32_t dwFrames) {
    bool bWake = false;
    {
        std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
        Impl& q = *m_pImpl;
        // The room left is taken by the oldest of the batch; the rest are the newest, the
        // very frames one append after another would have refused. The held run leaves
        // room for the bound (see kMaxTaken) unless a consumer never gave its frames back.
        const size_t nRoom =
            std::min(kMaxHeld - q.m_nCount, kRingCapacity - q.m_nHeld - q.m_nCount);
        const size_t nAccepted = std::min<size_t>(dwFrames, nRoom);
        // Frame by frame: a block copy of a length known only here is a library call,
        // which costs more than the few frames a receive thread usually appends.
        STCanMsg_t* const pRing = q.m_pRing.get();
        const size_t nTail = q.m_nHead + q.m_nCount;
        for (size_t i = 0; i < nAccepted; ++i) {
            pRing[Impl::Wrap(nTail + i)] = pFrames[i];
        }
        q.m_nCount += nAccepted;
        q.m_ullDiscarded += dwFrames - nAccepted;
        bWake = q.m_bConsumerWaiting && nAccepted != 0;
    }
    // Notified outside the lock so the woken consumer does not block on it at once.
    if (bWake) {
        m_pImpl->m_cvFrames.notify_one();
    }
}

uint32_t CTReceiveQueue::TakeInPlace(CTTakenFrames& taken, uint32_t dwMaxFrames,
                                     IOverflowSink& sink) {
    uint64_t ullFirstBacklog = 0;
    size_t nLeft = 0;
    {
        std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
        Impl& q = *m_pImpl;
        q.ReleaseLocked(taken);
        if (taken.m_ullAcquisition == CTTakenFrames::kUnbound) {
            taken.m_ullAcquisition = q.m_ullAcquisition;
        }
        // Up to the ring's end, so the run lies in one piece.
        const size_t nTaken =
            std::min({q.m_nCount, size_t{dwMaxFrames}, kMaxTaken, kRingCapacity - q.m_nHead});
        if (nTaken == 0 || taken.m_ullAcquisition != q.m_ullAcquisition) {
            return 0;
        }
        if (taken.m_pRing != q.m_pRing) {
            taken.m_pRing = q.m_pRing;  // once per acquisition
        }
        taken.m_nStart = q.m_nHead;
        taken.m_pFirst = &q.m_pRing[q.m_nHead];
        taken.m_dwCount = static_cast<uint32_t>(nTaken);
        ullFirstBacklog = q.m_nCount - 1 + q.m_ullDiscarded;
        q.m_nHead = Impl::Wrap(q.m_nHead + nTaken);
        q.m_nCount -= nTaken;
        q.m_nHeld += nTaken;
        nLeft = q.m_nCount;
        if (q.m_ullDiscarded != 0) {
            q.ReportDiscards(taken.m_pFirst->timeStamp, sink);
        }
    }
    // The run is the consumer's now: what one take after another would have left behind
    // each frame (the first's backlog counting the refused frames as waiting), set without
    // holding up the producer.
    STCanMsg_t* const pFirst = taken.m_pFirst;
    const uint32_t dwTaken = taken.m_dwCount;
    pFirst[0].pending = PendingField(ullFirstBacklog);
    for (uint32_t i = 1; i < dwTaken; ++i) {
        pFirst[i].pending = PendingField(nLeft + (dwTaken - 1 - i));
    }
    return dwTaken;
}

void CTReceiveQueue::Release(CTTakenFrames& taken) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
    m_pImpl->ReleaseLocked(taken);
}

bool CTReceiveQueue::Take(STCanMsg_t& stCurrent, IOverflowSink& sink) {
    CTTakenFrames taken;
    if (TakeInPlace(taken, 1, sink) == 0) {
        return false;
    }
    stCurrent = *taken.begin();
    Release(taken);
    return true;
}

void CTReceiveQueue::WaitForFrames(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_pImpl->m_lock);
    Impl& q = *m_pImpl;
    const auto ready = [&q] { return q.m_nCount != 0 || q.m_bWakeRequested; };
    if (!ready()) {
        q.m_bConsumerWaiting = true;
        if (timeoutMs == platform::kInfinite) {
            q.m_cvFrames.wait(lock, ready);
        } else {
            q.m_cvFrames.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
        q.m_bConsumerWaiting = false;
    }
    q.m_bWakeRequested = false;
}

void CTReceiveQueue::WakeConsumer() {
    bool bWake = false;
    {
        std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
        m_pImpl->m_bWakeRequested = true;
        bWake = m_pImpl->m_bConsumerWaiting;
    }
    if (bWake) {
        m_pImpl->m_cvFrames.notify_one();
    }
}

void CTReceiveQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
    Impl& q = *m_pImpl;
    ++q.m_ullAcquisition;
    q.m_nCount = 0;
    q.m_ullDiscarded = 0;
    q.m_bWakeRequested = false;
    if (q.m_nHeld == 0) {
        q.m_nHead = 0;
        return;
    }
    // A consumer abandoned inside a host call may still read the frames it holds: the new
    // acquisition gets a ring of its own, and the old one lives on with that consumer.
    // Without memory for it, the held run stays where it is and the new frames go after
    // it (the ring then fills up for good: frames are refused and reported, never torn).
    try {
        q.m_pRing = NewRing();
        q.m_nHead = 0;
        q.m_nHeld = 0;
    } catch (const std::bad_alloc&) {
    }
}

uint32_t CTReceiveQueue::Size() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
    return static_cast<uint32_t>(m_pImpl->m_nCount);
}
