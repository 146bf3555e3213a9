// The receive queue as a fixed ring buffer: same order, bound and discard rule as a plain
// FIFO array that the consumer trims at each take, but the bound is applied as frames
// arrive, so memory stays flat however long the consumer stalls, and no record is ever
// allocated after construction.
#include "processing/receive_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/wait.h"

namespace {

// A take removes the oldest frame and then keeps at most kMaxPending behind it, so one
// frame more than the bound is all that can ever survive to a take.
constexpr size_t kMaxHeld = CTReceiveQueue::kMaxPending + 1;
constexpr size_t kRingCapacity = 16384;  // power of two, at least kMaxHeld
static_assert(kRingCapacity >= kMaxHeld && (kRingCapacity & (kRingCapacity - 1)) == 0);
constexpr size_t kMaxPendingField = std::numeric_limits<uint16_t>::max();

}  // namespace

struct CTReceiveQueue::Impl {
    // The queue lock. Never held together with another lock of the plug-in; the overflow
    // sink is the only outside code called under it, and only from the consumer's side.
    std::mutex m_lock;
    std::condition_variable m_cvFrames;
    std::vector<STCanMsg_t> m_arrRing = std::vector<STCanMsg_t>(kRingCapacity);
    size_t m_nHead = 0;   // index of the oldest frame
    size_t m_nCount = 0;  // frames held, at most kMaxHeld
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

    // Refused frames only exist while the ring is full, so they belong to the first frame
    // taken, behind which exactly kMaxPending frames wait: its backlog counts them as if
    // they had waited too. A count beyond 32 bits goes out in parts with one time stamp,
    // which the sink turns into a single event.
    void ReportDiscards(STCanMsg_t& stFirst, IOverflowSink& sink) {
        const uint64_t ullBacklog = kMaxPending + m_ullDiscarded;
        stFirst.pending = static_cast<uint16_t>(std::min<uint64_t>(ullBacklog, kMaxPendingField));
        while (m_ullDiscarded != 0) {
            const auto dwPart = static_cast<uint32_t>(
                std::min<uint64_t>(m_ullDiscarded, std::numeric_limits<uint32_t>::max()));
            m_ullDiscarded -= dwPart;
            sink.OnQueueOverflow(stFirst.timeStamp, dwPart);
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
        // very frames one append after another would have refused.
        const size_t nAccepted = std::min<size_t>(dwFrames, kMaxHeld - q.m_nCount);
        // Frame by frame: a block copy of a length known only here is a library call,
        // which costs more than the single frame a receive thread usually appends.
        const size_t nTail = q.m_nHead + q.m_nCount;
        for (size_t i = 0; i < nAccepted; ++i) {
            q.m_arrRing[Impl::Wrap(nTail + i)] = pFrames[i];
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

bool CTReceiveQueue::Take(STCanMsg_t& stCurrent, IOverflowSink& sink) {
    return TakeBatch(&stCurrent, 1, sink) != 0;
}

uint32_t CTReceiveQueue::TakeBatch(STCanMsg_t* pFrames, uint32_t dwMaxFrames, IOverflowSink& sink) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
    Impl& q = *m_pImpl;
    const auto dwTaken = static_cast<uint32_t>(std::min<size_t>(q.m_nCount, dwMaxFrames));
    for (uint32_t i = 0; i < dwTaken; ++i) {
        pFrames[i] = q.m_arrRing[Impl::Wrap(q.m_nHead + i)];
        // What one take after another would have left behind each frame; the 16-bit field
        // cannot show more than its top.
        pFrames[i].pending =
            static_cast<uint16_t>(std::min<size_t>(q.m_nCount - 1 - i, kMaxPendingField));
    }
    if (dwTaken == 0) {
        return 0;
    }
    q.m_nHead = Impl::Wrap(q.m_nHead + dwTaken);
    q.m_nCount -= dwTaken;
    if (q.m_ullDiscarded != 0) {
        q.ReportDiscards(pFrames[0], sink);
    }
    return dwTaken;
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
    m_pImpl->m_nHead = 0;
    m_pImpl->m_nCount = 0;
    m_pImpl->m_ullDiscarded = 0;
    m_pImpl->m_bWakeRequested = false;
}

uint32_t CTReceiveQueue::Size() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
    return static_cast<uint32_t>(m_pImpl->m_nCount);
}
