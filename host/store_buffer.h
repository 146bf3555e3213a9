// The bounded buffer between a data source's thread and the store's writer thread. The
// data source's calls append (a copy of the arguments and bytes, under one short lock, no
// allocation once the buffer is reserved); the writer takes everything waiting at once
// and writes it while the next calls fill the other half.
//
// A full buffer refuses the call and counts it by kind: the data source's thread never
// waits for the disk, and what was not stored is always in the counts. Drain waits until
// the writer has written every call appended before it; close refuses every later call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "store_call.h"

namespace host {

// Calls refused because the buffer was full, by kind.
struct StoreLosses {
    uint64_t samples = 0;  // AddSamples calls (one sample each from the CAN data source)
    uint64_t events = 0;
    uint64_t laps = 0;
    uint64_t records = 0;
    uint64_t total() const { return samples + events + laps + records; }
};

class StoreBuffer {
  public:
    struct Limits {
        // One half holds this many calls, and this many of their bytes; a single call
        // larger than `bytes` is still taken into an empty half.
        size_t calls = size_t{1} << 18;
        size_t bytes = size_t{2} << 20;
    };
    enum class Append { Taken, Full, Closed };

    explicit StoreBuffer(Limits limits);
    StoreBuffer(const StoreBuffer&) = delete;
    StoreBuffer& operator=(const StoreBuffer&) = delete;

    // Copies `call` and `call.size` bytes at `data` (ignored when !call.hasData).
    Append append(StoreCall call, const void* data);

    // The writer's side. Waits up to `period`, or less once a good share of a half is
    // filled, a drain waits or the buffer closes; then swaps what is waiting into
    // `batch` (emptied first; it may stay empty). False once closed and nothing is left.
    bool take(StoreCallBatch& batch, std::chrono::milliseconds period);
    // The writer is done with `calls` taken calls.
    void written(size_t calls);

    // Waits until every call appended before this one has been written.
    void drain();
    void close();

    StoreLosses losses() const;

  private:
    const Limits m_limits;
    const size_t m_wakeCalls;
    mutable std::mutex m_mutex;
    std::condition_variable m_writerWake;
    std::condition_variable m_drained;
    StoreCallBatch m_filling;
    uint64_t m_appended = 0;
    uint64_t m_written = 0;
    unsigned m_drainWaiters = 0;
    bool m_closed = false;
    StoreLosses m_losses;
};

}  // namespace host
