// The process-data thread: its two exits, frames from the queue to the host through a
// real thread, and what the data source's entry points hand to the worker.
#include "processing/processing_worker.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "decode_harness.h"
#include "eventually.h"
#include "platform/fake_clock.h"
#include "platform/thread.h"
#include "processing/no_data_rule.h"
#include "processing/processing_state.h"
#include "table_builder.h"

namespace {

using proctest::MakeFrame;
using proctest::TablesBuilder;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t T0 = 1'000'000'000;
const char* const kExitLine = "Exit event occur, stop processing data thread";

// Sets the exit event once it has received `limit` samples, so a loop run on the test's
// own thread ends at a known point.
class StopAfterSamplesHost : public testsupport::RecordingHost {
  public:
    std::shared_ptr<platform::Event> exitEvent;
    size_t limit = 0;

    int32_t AddSamples(uint32_t hSession, uint64_t ullTime, uint32_t nCount, uint32_t dwChannelId,
                       const void* pData, uint32_t nSize) override {
        RecordingHost::AddSamples(hSession, ullTime, nCount, dwChannelId, pData, nSize);
        if (++m_seen == limit) {
            exitEvent->set();
        }
        return 1;
    }

  private:
    size_t m_seen = 0;
};

class Worker : public ::testing::Test {
  protected:
    void SetUp() override {
        h.hostLink->pHost.store(&host);
        h.shared->pExitEvent = std::make_shared<platform::Event>(true, false);
        h.shared->nRunFlag.store(1);
        host.exitEvent = h.shared->pExitEvent;
    }

    std::shared_ptr<IWorker> MakeWorker(std::shared_ptr<CTParameterTables> tables) {
        processing.Reset();
        processing.ConfigureLapTrigger(true, "0x7FF", *h.log);
        return processing.CreateWorker(h.shared, h.queue, std::move(tables), h.hostLink, h.log);
    }

    // Frozen ticks: no statistics samples mix with the parameter samples.
    platform::ScopedFakeClock clock;
    proctest::DecodeHarness h;
    StopAfterSamplesHost host;
    CTProcessingState processing;
};

TEST_F(Worker, ExitEventEndsTheLoopClearsTheRunFlagAndLogs) {
    auto worker = MakeWorker(TablesBuilder().Build());
    h.shared->pExitEvent->set();
    EXPECT_EQ(worker->Run(), 0u);
    EXPECT_EQ(h.shared->nRunFlag.load(), 0);
    EXPECT_EQ(h.Log(), (std::vector<std::string>{kExitLine}));
}

TEST_F(Worker, ClearedRunFlagEndsTheLoopSilently) {
    auto worker = MakeWorker(TablesBuilder().Build());
    h.queue->Append(MakeFrame(0x7FF, T0));
    h.shared->nRunFlag.store(0);
    h.shared->pExitEvent->set();
    EXPECT_EQ(worker->Run(), 0u);
    EXPECT_TRUE(h.Log().empty());
    EXPECT_EQ(h.queue->Size(), 1u);  // frames left when the loop ends stay unprocessed
}

// A receive thread stuck inside a driver call never runs its own no-data check; the
// processing thread ends the acquisition once the receive thread's last turn is a
// time-out old.
TEST_F(Worker, EndsTheAcquisitionWhenTheReceiveThreadStopsTurning) {
    auto worker = MakeWorker(TablesBuilder().Build());
    h.shared->nTimeOutMs.store(2000);
    h.shared->nAcqState.store(ACQ_THREADS_DUE_OR_RUNNING);
    NoteReceiveTurn(*h.shared, clock->tickCountMs());
    clock->advanceMs(2000);
    EXPECT_EQ(worker->Run(), 0u);
    EXPECT_EQ(h.shared->nAcqState.load(), ACQ_STOP_DUE);
    EXPECT_EQ(h.shared->nRunFlag.load(), 0);
    EXPECT_EQ(
        h.Log(),
        (std::vector<std::string>{"WARNING: No data received since 2 seconds, Stop recording"}));
}

// A worker abandoned by a stop that comes back while a later acquisition runs: neither its
// exit event nor its stall watch may end that acquisition.
TEST_F(Worker, WorkerOfAnEndedAcquisitionLeavesTheNextOneAlone) {
    auto worker = MakeWorker(TablesBuilder().Build());
    const int32_t nLaterRun = 2;
    h.shared->nRunFlag.store(nLaterRun);
    h.shared->nAcqState.store(ACQ_THREADS_DUE_OR_RUNNING);
    h.shared->pExitEvent->set();
    EXPECT_EQ(worker->Run(), 0u);
    StopForNoData(*h.shared, 1, *h.log);
    EXPECT_EQ(h.shared->nRunFlag.load(), nLaterRun);
    EXPECT_EQ(h.shared->nAcqState.load(), ACQ_THREADS_DUE_OR_RUNNING);
    EXPECT_TRUE(h.Log().empty());
}

TEST(ReceiveThreadStalled, OnlyAWholeTimeOutWithoutATurnCounts) {
    const struct {
        const char* name;
        bool turned;
        uint32_t turnTick;
        uint32_t now;
        int32_t timeOutMs;
        bool stalled;
    } cases[] = {
        {"never turned", false, 0, 50'000, 2000, false},
        {"just short", true, 1000, 2999, 2000, false},
        {"whole time-out", true, 1000, 3000, 2000, true},
        {"across the tick wrap", true, 0xFFFFFF00u, 2000, 1000, true},
        {"turned after the reading", true, 1001, 1000, 2000, false},
        {"no time-out", true, 1000, 90'000, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        STSharedState_t state;
        state.nTimeOutMs.store(c.timeOutMs);
        if (c.turned) {
            NoteReceiveTurn(state, c.turnTick);
        }
        EXPECT_EQ(ReceiveThreadStalled(state, c.now), c.stalled);
    }
}

TEST_F(Worker, DecodesQueuedFramesInOrderAndTestsLapFrames) {
    auto tables = TablesBuilder().Frame(0x100).Param({}).Build();
    auto worker = MakeWorker(tables);
    for (uint64_t n = 0; n < 5; ++n) {
        h.queue->Append(MakeFrame(0x100, T0 + n * 10 * kMs, {static_cast<uint8_t>(n)}));
    }
    h.queue->Append(MakeFrame(0x7FF, T0 + 45 * kMs));
    h.queue->Append(MakeFrame(0x100, T0 + 50 * kMs, {5}));
    host.limit = 6;
    EXPECT_EQ(worker->Run(), 0u);

    std::vector<uint64_t> values;
    for (const auto& call : host.CallsNamed("AddSamples")) {
        values.push_back(call.data.at(0));
    }
    EXPECT_EQ(values, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(host.Count("AddLapTrigger"), 1u);
    EXPECT_EQ(h.Log(), (std::vector<std::string>{"Lap trigger 1 occured", kExitLine}));
}

// The worker decodes the tables it is given, even when the plan was built from others.
TEST_F(Worker, PlansTheTablesHandedToCreateWorker) {
    processing.BuildDecodePlan(TablesBuilder().Frame(0x100).Param({}).Build(), *h.log);
    auto worker = processing.CreateWorker(
        h.shared, h.queue, TablesBuilder().Frame(0x200).Param({}).Build(), h.hostLink, h.log);
    h.queue->Append(MakeFrame(0x100, T0));
    h.queue->Append(MakeFrame(0x200, T0));
    host.limit = 1;
    worker->Run();
    const auto samples = host.CallsNamed("AddSamples");
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(h.queue->Size(), 0u);
}

uint32_t RunWorker(void* arg) {
    return static_cast<IWorker*>(arg)->Run();
}

TEST_F(Worker, RealThreadDrainsTheQueueWhileTheReceiverAppends) {
    auto worker = MakeWorker(TablesBuilder().Frame(0x100).Param({.bits = 16}).Build());
    auto thread = platform::Thread::create(&RunWorker, worker.get(), false);
    ASSERT_NE(thread, nullptr);

    constexpr uint64_t kFrames = 3000;
    for (uint64_t n = 0; n < kFrames; ++n) {
        h.queue->Append(MakeFrame(0x100, T0 + n * 10 * kMs,
                                  {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}));
        if (n % 100 == 0) {
            std::this_thread::yield();  // let the queue run empty now and then
        }
    }
    EXPECT_TRUE(proctest::Eventually([&] { return host.Count("AddSamples") >= kFrames; }));
    h.shared->pExitEvent->set();
    EXPECT_EQ(thread->wait(60'000), platform::WaitResult::Signaled);
    EXPECT_EQ(thread->exitCode(), 0u);

    const auto samples = host.CallsNamed("AddSamples");
    ASSERT_EQ(samples.size(), kFrames);
    for (uint64_t n = 0; n < kFrames; ++n) {
        ASSERT_EQ(samples[n].time, T0 + n * 10 * kMs);
        ASSERT_EQ(samples[n].data,
                  (std::vector<uint8_t>{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}));
    }
    EXPECT_EQ(h.Log(), (std::vector<std::string>{kExitLine}));
}

TEST_F(Worker, RunFlagClearedByAnotherThreadEndsTheRealThread) {
    auto worker = MakeWorker(TablesBuilder().Build());
    auto thread = platform::Thread::create(&RunWorker, worker.get(), false);
    ASSERT_NE(thread, nullptr);
    h.shared->nRunFlag.store(0);
    EXPECT_EQ(thread->wait(60'000), platform::WaitResult::Signaled);
    EXPECT_EQ(thread->exitCode(), 0u);
    EXPECT_TRUE(h.Log().empty());
}

// The queue alone across two threads: a producer that never outruns the bound loses
// nothing and the consumer sees every frame in order, sleeping when the queue is empty.
TEST(QueueAcrossThreads, ConsumerSeesEveryFrameInOrder) {
    CTReceiveQueue queue;
    struct NoOverflow : CTReceiveQueue::IOverflowSink {
        void OnQueueOverflow(uint64_t, uint32_t) override { ADD_FAILURE() << "overflow"; }
    } sink;
    constexpr uint32_t kFrames = 200'000;
    std::thread producer([&queue] {
        for (uint32_t n = 0; n < kFrames; ++n) {
            while (queue.Size() > 5000) {
                std::this_thread::yield();
            }
            STCanMsg_t frame{};
            frame.id = n;
            queue.Append(frame);
        }
    });
    uint32_t taken = 0;
    uint32_t outOfOrder = 0;
    STCanMsg_t frame{};
    while (taken < kFrames) {
        if (!queue.Take(frame, sink)) {
            queue.WaitForFrames(1);
            continue;
        }
        outOfOrder += frame.id != taken ? 1 : 0;
        ++taken;
    }
    producer.join();
    EXPECT_EQ(outOfOrder, 0u);
}

// A producer that runs far ahead fills the ring to its bound again and again while the
// consumer reads the frames it took where they lie: no frame it holds is ever written
// meanwhile (torn frames would show here, and ThreadSanitizer sees any overlap), order is
// kept, and every frame is either taken or counted as discarded.
TEST(QueueAcrossThreads, FramesReadInPlaceStayIntactWhileTheProducerRunsAhead) {
    CTReceiveQueue queue;
    struct CountingSink : CTReceiveQueue::IOverflowSink {
        uint64_t discarded = 0;
        void OnQueueOverflow(uint64_t, uint32_t count) override { discarded += count; }
    } sink;
    constexpr uint32_t kFrames = 320'000;
    constexpr uint32_t kBatch = 32;
    std::atomic<bool> done{false};
    std::thread producer([&queue, &done] {
        std::array<STCanMsg_t, kBatch> batch{};
        for (uint32_t n = 0; n < kFrames; n += kBatch) {
            for (uint32_t k = 0; k < kBatch; ++k) {
                STCanMsg_t& frame = batch[k];
                frame.id = n + k;
                frame.timeStamp = uint64_t{n + k} * 3 + 1;
                std::memcpy(frame.data, &frame.id, sizeof frame.id);
            }
            queue.AppendBatch(batch.data(), kBatch);
        }
        done.store(true);
        queue.WakeConsumer();
    });
    CTReceiveQueue::CTTakenFrames taken;
    uint64_t frames = 0;
    uint64_t torn = 0;
    uint64_t outOfOrder = 0;
    int64_t lastId = -1;
    for (;;) {
        const bool finished = done.load();
        if (queue.TakeInPlace(taken, kBatch, sink) == 0) {
            if (finished) {
                break;
            }
            queue.WaitForFrames(1);
            continue;
        }
        for (const STCanMsg_t& frame : taken) {
            uint32_t fromData = 0;
            std::memcpy(&fromData, frame.data, sizeof fromData);
            torn += frame.timeStamp != uint64_t{frame.id} * 3 + 1 || fromData != frame.id ? 1 : 0;
            outOfOrder += static_cast<int64_t>(frame.id) <= lastId ? 1 : 0;
            lastId = frame.id;
            ++frames;
        }
    }
    queue.Release(taken);
    producer.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(frames + sink.discarded, kFrames);
}

}  // namespace
