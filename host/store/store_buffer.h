// The bounded buffer between a data source's thread and the store's writer thread. It
// serves one session at a time, and its lock is the only one a data call takes: under it
// the call's session handle is checked, the bytes it may read are decided from the
// channels the session declared, and the arguments and bytes are copied (no allocation
// once the buffer is reserved). The writer takes everything waiting at once and writes it
// while the next calls fill the other half.
//
// A full buffer refuses the call and counts it by kind: the data source's thread never
// waits for the disk, and what was not stored is always in the counts. Drain waits until
// the writer has written every call appended before it; close refuses every later call
// until the next session opens.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "store/channel_sizes.h"
#include "store/store_call.h"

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
        // One half holds this many calls: about a second of a million samples a second,
        // so a writer descheduled that long loses nothing. The memory is reserved, and
        // touched only as far as a backlog reaches.
        size_t calls = size_t{1} << 20;
        // And this many bytes of the calls whose bytes do not travel inside them (records);
        // a single call larger than this is still taken into an empty half.
        size_t bytes = size_t{2} << 20;
    };
    // Closed: `session` is not the one served (none may be). Stopped: the store stopped
    // at a failed write and takes nothing more.
    enum class Append { Taken, Full, Closed, Stopped };

    explicit StoreBuffer(Limits limits);
    StoreBuffer(const StoreBuffer&) = delete;
    StoreBuffer& operator=(const StoreBuffer&) = delete;

    // Serves `session` (not 0) from now on, with no channels declared and nothing counted.
    // The previous session must be closed and its writer done.
    void open(uint32_t session);
    // Sample calls of the channel may be copied with their bytes from now on; nothing when
    // `session` is not the one served.
    void declare(uint32_t session, uint32_t channelId, uint32_t typeCode);
    // Refuses every later call until the next open.
    void stop();

    // Copies `call` and `call.size` bytes at `data`. Bytes are read only when the call
    // has data, and for samples only when the size is exactly `call.detail` samples of the
    // channel's declared type; otherwise the call goes on as one without data.
    Append append(uint32_t session, StoreCall call, const void* data);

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
    // Under the lock.
    bool serves(uint32_t session) const { return session != 0 && session == m_session; }

    const Limits m_limits;
    const size_t m_wakeCalls;
    mutable std::mutex m_mutex;
    std::condition_variable m_writerWake;
    std::condition_variable m_drained;
    StoreCallBatch m_filling;
    ChannelSizes m_sizes;
    uint64_t m_appended = 0;
    uint64_t m_written = 0;
    unsigned m_drainWaiters = 0;
    uint32_t m_session = 0;  // 0: closed
    bool m_stopped = false;
    StoreLosses m_losses;
};

}  // namespace host
