// The bounded buffer between the data source's thread and the store's writer (see
// store_buffer.h).
#include "store/store_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace host {
namespace {

void countLoss(StoreLosses& losses, StoreCallKind kind) {
    switch (kind) {
        case StoreCallKind::Samples:
            ++losses.samples;
            break;
        case StoreCallKind::Event:
            ++losses.events;
            break;
        case StoreCallKind::Lap:
            ++losses.laps;
            break;
        case StoreCallKind::Record:
            ++losses.records;
            break;
    }
}

// A writer woken this often keeps what it reports written close behind the data source, so
// a replay's flow window, acknowledged from those times, never waits long for it; each wake
// costs the data source's thread one notify per 4096 calls, and the block store needs no
// large batches to be cheap.
constexpr size_t kWakeCalls = 4096;

// At least one call per half.
StoreBuffer::Limits usable(StoreBuffer::Limits limits) {
    limits.calls = std::max<size_t>(limits.calls, 1);
    return limits;
}

void reserve(StoreCallBatch& batch, const StoreBuffer::Limits& limits) {
    batch.calls.reserve(limits.calls);
    batch.bytes.reserve(limits.bytes);
}

}  // namespace

// The writer is woken early once an eighth of a half waits, or kWakeCalls: it then writes
// while the rest of the half still takes a burst, and what it takes is still in the cache.
StoreBuffer::StoreBuffer(Limits limits)
    : m_limits(usable(limits)), m_wakeCalls(std::clamp<size_t>(m_limits.calls / 8, 1, kWakeCalls)) {
    reserve(m_filling, m_limits);
}

void StoreBuffer::open(uint32_t session) {
    std::lock_guard lock(m_mutex);
    m_session = session;
    m_stopped = false;
    m_sizes.clear();
    m_losses = {};
}

void StoreBuffer::declare(uint32_t session, uint32_t channelId, uint32_t typeCode) {
    std::lock_guard lock(m_mutex);
    if (serves(session)) {
        m_sizes.declare(channelId, typeCode);
    }
}

void StoreBuffer::stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
}

StoreBuffer::Append StoreBuffer::append(uint32_t session, StoreCall call, const void* data) {
    std::lock_guard lock(m_mutex);
    if (!serves(session)) {
        return Append::Closed;
    }
    if (m_stopped) {
        return Append::Stopped;
    }
    if (call.kind == StoreCallKind::Samples && call.hasData) {
        call.hasData = m_sizes.fit(call.id, call.detail, call.size);
    }
    const size_t size = call.hasData ? call.size : 0;
    const size_t apart = size > StoreCall::kInlineBytes ? size : 0;
    const bool empty = m_filling.calls.empty();
    if (m_filling.calls.size() >= m_limits.calls ||
        (!empty && m_filling.bytes.size() + apart > m_limits.bytes)) {
        countLoss(m_losses, call.kind);
        return Append::Full;
    }
    if (apart != 0) {
        call.payload = m_filling.bytes.size();
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_filling.bytes.insert(m_filling.bytes.end(), bytes, bytes + apart);
    } else if (size != 0) {
        std::memcpy(&call.payload, data, size);
    }
    m_filling.calls.push_back(call);
    ++m_appended;
    if (m_filling.calls.size() == m_wakeCalls) {
        m_writerWake.notify_one();
    }
    return Append::Taken;
}

bool StoreBuffer::take(StoreCallBatch& batch, std::chrono::milliseconds period) {
    batch.clear();
    // On the writer's thread, so that the half it hands back never grows on the data
    // source's.
    reserve(batch, m_limits);
    std::unique_lock lock(m_mutex);
    m_writerWake.wait_for(lock, period, [this] {
        return m_session == 0 || m_drainWaiters != 0 || m_filling.calls.size() >= m_wakeCalls;
    });
    if (m_filling.calls.empty()) {
        return m_session != 0;
    }
    std::swap(batch, m_filling);
    return true;
}

void StoreBuffer::written(size_t calls) {
    std::lock_guard lock(m_mutex);
    m_written += calls;
    if (m_drainWaiters != 0) {
        m_drained.notify_all();
    }
}

void StoreBuffer::drain() {
    std::unique_lock lock(m_mutex);
    const uint64_t target = m_appended;
    if (m_written >= target) {
        return;
    }
    ++m_drainWaiters;
    m_writerWake.notify_one();
    m_drained.wait(lock, [this, target] { return m_written >= target; });
    --m_drainWaiters;
}

void StoreBuffer::close() {
    std::lock_guard lock(m_mutex);
    m_session = 0;
    m_writerWake.notify_one();
}

StoreLosses StoreBuffer::losses() const {
    std::lock_guard lock(m_mutex);
    return m_losses;
}

}  // namespace host
