// The receive queue as a ring buffer: same order, bound and discard rule as a plain FIFO
// array, but a take costs the same whatever the backlog, and no record is allocated once
// the ring has grown to the traffic's peak.
#include "processing/receive_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kInitialCapacity = 1024;  // power of two
constexpr uint32_t kMaxPendingField = 0xFFFF;

}  // namespace

struct CTReceiveQueue::Impl {
    // The queue lock. Never held together with another lock of the plug-in; the overflow
    // sink is the only outside code called under it.
    std::mutex m_lock;
    std::condition_variable m_cvFrames;
    std::vector<STCanMsg_t> m_arrRing = std::vector<STCanMsg_t>(kInitialCapacity);
    size_t m_nHead = 0;   // index of the oldest frame
    size_t m_nCount = 0;  // frames waiting
    // True while the consumer sleeps in WaitForFrames. Read and written only under
    // m_lock, so Append signals the condition only when someone is actually waiting and a
    // busy producer never pays for a wake-up call.
    bool m_bConsumerWaiting = false;

    size_t Mask() const { return m_arrRing.size() - 1; }

    // Doubles the ring, keeping the oldest frame at index 0. The ring never shrinks: the
    // capacity reached during one acquisition is reused by the next.
    void Grow() {
        std::vector<STCanMsg_t> arrBigger(m_arrRing.size() * 2);
        for (size_t i = 0; i < m_nCount; ++i) {
            arrBigger[i] = m_arrRing[(m_nHead + i) & Mask()];
        }
        m_arrRing.swap(arrBigger);
        m_nHead = 0;
    }
};

CTReceiveQueue::CTReceiveQueue() : m_pImpl(std::make_unique<Impl>()) {}

CTReceiveQueue::~CTReceiveQueue() = default;

void CTReceiveQueue::Append(const STCanMsg_t& stCanMsg) {
    bool bWake = false;
    {
        std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
        Impl& q = *m_pImpl;
        if (q.m_nCount == q.m_arrRing.size()) {
            q.Grow();
        }
        q.m_arrRing[(q.m_nHead + q.m_nCount) & q.Mask()] = stCanMsg;
        ++q.m_nCount;
        bWake = q.m_bConsumerWaiting;
    }
    // Notified outside the lock so the woken consumer does not block on it at once.
    if (bWake) {
        m_pImpl->m_cvFrames.notify_one();
    }
}

bool CTReceiveQueue::Take(STCanMsg_t& stCurrent, IOverflowSink& sink) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
    Impl& q = *m_pImpl;
    if (q.m_nCount == 0) {
        return false;
    }
    stCurrent = q.m_arrRing[q.m_nHead];
    q.m_nHead = (q.m_nHead + 1) & q.Mask();
    --q.m_nCount;
    // The 16-bit field cannot show a larger backlog; the bound below uses the true count.
    stCurrent.pending = static_cast<uint16_t>(std::min<size_t>(q.m_nCount, kMaxPendingField));
    if (q.m_nCount > kMaxPending) {
        // Dropping the newest frames is just forgetting the tail of the ring.
        const auto dwDiscarded = static_cast<uint32_t>(q.m_nCount - kMaxPending);
        q.m_nCount = kMaxPending;
        sink.OnQueueOverflow(stCurrent.timeStamp, dwDiscarded);
    }
    return true;
}

void CTReceiveQueue::WaitForFrames(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_pImpl->m_lock);
    Impl& q = *m_pImpl;
    if (q.m_nCount != 0) {
        return;
    }
    q.m_bConsumerWaiting = true;
    q.m_cvFrames.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&q] { return q.m_nCount != 0; });
    q.m_bConsumerWaiting = false;
}

void CTReceiveQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
    m_pImpl->m_nHead = 0;
    m_pImpl->m_nCount = 0;
}

uint32_t CTReceiveQueue::Size() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_lock);
    return static_cast<uint32_t>(std::min<size_t>(m_pImpl->m_nCount, UINT32_MAX));
}

void ClearCurrentFrame(STCanMsg_t& stCanMsg) {
    const uint8_t byChannel = stCanMsg.channel;
    stCanMsg = STCanMsg_t{};
    stCanMsg.channel = byChannel;
}
