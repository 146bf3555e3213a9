// Receive queue throughput: an append/take pair on one thread (the cost of the lock and
// the ring), the same pair with the full 10000-frame backlog waiting (a take costs the same
// whatever waits behind it), and a producer thread that appends one frame or a batch at a
// time feeding a consumer that takes one frame or a batch at a time (read in place) and
// sleeps in WaitForFrames whenever the queue runs dry, as the receive and processing
// threads do.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "processing/receive_queue.h"

namespace {

struct CountingSink : CTReceiveQueue::IOverflowSink {
    uint64_t overflows = 0;
    void OnQueueOverflow(uint64_t, uint32_t) override { ++overflows; }
};

STCanMsg_t Frame(uint64_t n) {
    STCanMsg_t frame{};
    frame.id = static_cast<uint32_t>(n);
    frame.length = 8;
    frame.timeStamp = n;
    return frame;
}

void SetPerFrameCounters(benchmark::State& state, double framesPerIteration) {
    state.counters["frames/s"] =
        benchmark::Counter(framesPerIteration, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["time/frame"] =
        benchmark::Counter(framesPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

void BM_AppendTakePair(benchmark::State& state) {
    CTReceiveQueue queue;
    CountingSink sink;
    const auto backlog = static_cast<uint64_t>(state.range(0));
    for (uint64_t n = 0; n < backlog; ++n) {
        queue.Append(Frame(n));
    }
    // Taken in place as the processing thread takes them: the previous frame is given back
    // by the next take, under the same lock.
    CTReceiveQueue::CTTakenFrames current;
    uint64_t n = backlog;
    for (auto _ : state) {
        queue.Append(Frame(n++));
        benchmark::DoNotOptimize(queue.TakeInPlace(current, 1, sink));
        benchmark::DoNotOptimize(current.begin()->id);
    }
    queue.Release(current);
    if (sink.overflows != 0) {
        state.SkipWithError("the backlog overflowed");
    }
    SetPerFrameCounters(state, 1);
}
BENCHMARK(BM_AppendTakePair)->Arg(0)->Arg(CTReceiveQueue::kMaxPending - 1);

// One iteration moves kFrames frames from a producer thread to this thread, taken up to
// the first argument's count at a time and appended the second argument's count at a time.
// The producer backs off while 5000 frames wait, so nothing is dropped and every frame is
// counted.
void BM_ProducerConsumer(benchmark::State& state) {
    constexpr uint64_t kFrames = 200'000;
    const auto takeBatch = static_cast<uint32_t>(state.range(0));
    const auto appendBatch = static_cast<uint64_t>(state.range(1));
    CTReceiveQueue queue;
    CountingSink sink;
    for (auto _ : state) {
        std::thread producer([&queue, appendBatch] {
            std::vector<STCanMsg_t> frames(appendBatch);
            for (uint64_t n = 0; n < kFrames; n += appendBatch) {
                if (n % 256 < appendBatch) {
                    while (queue.Size() > 5000) {
                        std::this_thread::yield();
                    }
                }
                for (uint64_t k = 0; k < appendBatch; ++k) {
                    frames[k] = Frame(n + k);
                }
                queue.AppendBatch(frames.data(), static_cast<uint32_t>(appendBatch));
            }
        });
        CTReceiveQueue::CTTakenFrames batch;
        uint64_t taken = 0;
        uint64_t idSum = 0;
        while (taken < kFrames) {
            const uint32_t n = queue.TakeInPlace(batch, takeBatch, sink);
            if (n == 0) {
                queue.WaitForFrames(1);
            }
            // Each frame read where it lies, as the decoder reads it.
            for (const STCanMsg_t& frame : batch) {
                idSum += frame.id;
            }
            taken += n;
        }
        queue.Release(batch);
        producer.join();
        benchmark::DoNotOptimize(idSum);
    }
    if (sink.overflows != 0) {
        state.SkipWithError("frames were dropped");
    }
    SetPerFrameCounters(state, kFrames);
}
BENCHMARK(BM_ProducerConsumer)
    ->Args({1, 1})
    ->Args({32, 1})
    ->Args({32, 32})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
