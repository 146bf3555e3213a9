// The receive queue: order, the 10000-frame bound with its discard rule and overflow
// report, the 16-bit pending count, and clearing.
#include "processing/receive_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/wait.h"

namespace {

struct RecordingSink : CTReceiveQueue::IOverflowSink {
    std::vector<uint64_t> stamps;
    uint64_t discarded = 0;
    void OnQueueOverflow(uint64_t timeStamp, uint32_t count) override {
        stamps.push_back(timeStamp);
        discarded += count;
    }
};

// Frame n carries n as identifier and 1000 + n as time stamp.
STCanMsg_t Numbered(uint32_t n) {
    STCanMsg_t frame{};
    frame.id = n;
    frame.timeStamp = 1000 + n;
    return frame;
}

void AppendNumbered(CTReceiveQueue& queue, uint32_t first, uint32_t count) {
    for (uint32_t n = first; n < first + count; ++n) {
        queue.Append(Numbered(n));
    }
}

// How a receive thread hands frames over: 0 for one Append each, otherwise AppendBatch
// with up to that many at a time.
constexpr uint32_t kAppendModes[] = {0, 1, 32, 100'000};

void AppendNumbered(CTReceiveQueue& queue, uint32_t first, uint32_t count, uint32_t mode) {
    if (mode == 0) {
        AppendNumbered(queue, first, count);
        return;
    }
    std::vector<STCanMsg_t> batch;
    for (uint32_t n = first; n < first + count; n += mode) {
        batch.clear();
        for (uint32_t k = n; k < std::min(n + mode, first + count); ++k) {
            batch.push_back(Numbered(k));
        }
        queue.AppendBatch(batch.data(), static_cast<uint32_t>(batch.size()));
    }
}

std::vector<uint32_t> DrainIds(CTReceiveQueue& queue, RecordingSink& sink) {
    std::vector<uint32_t> ids;
    STCanMsg_t frame{};
    while (queue.Take(frame, sink)) {
        ids.push_back(frame.id);
    }
    return ids;
}

struct BoundCase {
    uint32_t queued;
    uint16_t pending;    // on the taken frame
    uint32_t remaining;  // in the queue after the take
    size_t overflows;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.queued << " queued";
}

class QueueBound : public ::testing::TestWithParam<BoundCase> {};

// Whether the frames came one by one or in batches makes no difference.
TEST_P(QueueBound, KeepsTheOldestAndReportsOverflowOnce) {
    const BoundCase c = GetParam();
    for (const uint32_t mode : kAppendModes) {
        SCOPED_TRACE(mode);
        CTReceiveQueue queue;
        RecordingSink sink;
        AppendNumbered(queue, 0, c.queued, mode);

        STCanMsg_t taken{};
        ASSERT_TRUE(queue.Take(taken, sink));
        EXPECT_EQ(taken.id, 0u);
        EXPECT_EQ(taken.pending, c.pending);
        EXPECT_EQ(queue.Size(), c.remaining);
        ASSERT_EQ(sink.stamps.size(), c.overflows);
        if (c.overflows > 0) {
            EXPECT_EQ(sink.stamps[0], taken.timeStamp);
        }
        // Every discarded frame is counted.
        EXPECT_EQ(sink.discarded, c.queued - 1 - c.remaining);

        // The survivors are the oldest frames, in order; the newest were discarded.
        const std::vector<uint32_t> ids = DrainIds(queue, sink);
        ASSERT_EQ(ids.size(), c.remaining);
        for (uint32_t i = 0; i < ids.size(); ++i) {
            ASSERT_EQ(ids[i], i + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QueueBound,
                         ::testing::Values(BoundCase{1, 0, 0, 0}, BoundCase{10000, 9999, 9999, 0},
                                           BoundCase{10001, 10000, 10000, 0},
                                           BoundCase{10002, 10001, 10000, 1},
                                           BoundCase{10005, 10004, 10000, 1},
                                           // The 16-bit field saturates; the bound uses the
                                           // true count.
                                           BoundCase{65536, 65535, 10000, 1},
                                           BoundCase{70000, 65535, 10000, 1}));

// A consumer that stops taking must not let the queue hold more than the bound allows,
// and each take reports only what was discarded since the one before.
TEST(ReceiveQueue, StalledConsumerKeepsTheQueueAtItsBound) {
    CTReceiveQueue queue;
    RecordingSink sink;
    AppendNumbered(queue, 0, 50'000);
    EXPECT_EQ(queue.Size(), CTReceiveQueue::kMaxPending + 1);

    STCanMsg_t taken{};
    ASSERT_TRUE(queue.Take(taken, sink));
    EXPECT_EQ(sink.discarded, 50'000u - 1 - CTReceiveQueue::kMaxPending);
    ASSERT_EQ(sink.stamps, (std::vector<uint64_t>{taken.timeStamp}));

    // Room for one more; the other three are refused and reported by the next take alone,
    // which sees the backlog they would have made.
    AppendNumbered(queue, 50'000, 4);
    EXPECT_EQ(queue.Size(), CTReceiveQueue::kMaxPending + 1);
    ASSERT_TRUE(queue.Take(taken, sink));
    EXPECT_EQ(taken.id, 1u);
    EXPECT_EQ(taken.pending, CTReceiveQueue::kMaxPending + 3);
    EXPECT_EQ(sink.discarded, 50'000u + 2 - CTReceiveQueue::kMaxPending);
    EXPECT_EQ(sink.stamps.size(), 2u);

    const std::vector<uint32_t> ids = DrainIds(queue, sink);
    ASSERT_EQ(ids.size(), CTReceiveQueue::kMaxPending);
    EXPECT_EQ(ids.front(), 2u);
    EXPECT_EQ(ids.back(), 50'000u);
    EXPECT_EQ(sink.stamps.size(), 2u);
}

// Discards counted before a clear belong to the previous acquisition.
TEST(ReceiveQueue, ClearForgetsDiscardsNotYetReported) {
    CTReceiveQueue queue;
    RecordingSink sink;
    AppendNumbered(queue, 0, CTReceiveQueue::kMaxPending + 5);
    queue.Clear();
    AppendNumbered(queue, 0, 1);
    STCanMsg_t taken{};
    ASSERT_TRUE(queue.Take(taken, sink));
    EXPECT_EQ(taken.pending, 0u);
    EXPECT_TRUE(sink.stamps.empty());
}

// A batch take hands out the same frames, pending counts and overflow reports as one take
// after another, across wrap-around and overflow.
TEST(ReceiveQueue, BatchTakeMatchesSingleTakes) {
    CTReceiveQueue single;
    CTReceiveQueue batched;
    RecordingSink singleSink;
    RecordingSink batchSink;
    CTReceiveQueue::CTTakenFrames taken;
    uint32_t next = 0;
    for (uint32_t round = 0; round < 40; ++round) {
        const uint32_t appends = (round % 5 == 4) ? 12'000 : (round * 97) % 700;
        AppendNumbered(single, next, appends);
        AppendNumbered(batched, next, appends);
        next += appends;
        for (uint32_t take = 0; take < 150; ++take) {
            const uint32_t n = batched.TakeInPlace(taken, 7, batchSink);
            ASSERT_EQ(n, taken.size());
            for (const STCanMsg_t& inPlace : taken) {
                STCanMsg_t frame{};
                ASSERT_TRUE(single.Take(frame, singleSink));
                ASSERT_EQ(inPlace.id, frame.id);
                ASSERT_EQ(inPlace.pending, frame.pending);
            }
            ASSERT_EQ(single.Size(), batched.Size());
        }
    }
    EXPECT_FALSE(singleSink.stamps.empty());
    EXPECT_EQ(batchSink.stamps, singleSink.stamps);
    EXPECT_EQ(batchSink.discarded, singleSink.discarded);
}

// Frames taken in place stay as they were while the producer fills the queue up to its
// bound and beyond, and holding them changes neither the bound nor what is refused.
TEST(ReceiveQueue, FramesTakenInPlaceStayIntactWhileTheQueueFills) {
    CTReceiveQueue queue;
    RecordingSink sink;
    CTReceiveQueue::CTTakenFrames taken;
    uint32_t next = 0;
    // Many rounds, so the held run sits at every part of the ring once.
    for (uint32_t round = 0; round < 12; ++round) {
        AppendNumbered(queue, next, 32, 32);
        ASSERT_EQ(queue.TakeInPlace(taken, 32, sink), 32u);
        AppendNumbered(queue, next + 32, 20'000, 32);
        uint32_t expected = next;
        for (const STCanMsg_t& frame : taken) {
            ASSERT_EQ(frame.id, expected);
            ASSERT_EQ(frame.timeStamp, 1000u + expected);
            ++expected;
        }
        ASSERT_EQ(queue.Size(), CTReceiveQueue::kMaxPending + 1);
        ASSERT_EQ(queue.TakeInPlace(taken, 1, sink), 1u);
        EXPECT_EQ(taken.begin()->id, next + 32);
        EXPECT_EQ(taken.begin()->pending, 20'000 - 1);
        EXPECT_EQ(sink.discarded, (round + 1) * (20'000 - (CTReceiveQueue::kMaxPending + 1)));
        queue.Release(taken);
        ASSERT_EQ(DrainIds(queue, sink).size(), CTReceiveQueue::kMaxPending);
        next += 32 + 20'000;
    }
}

// A consumer of an earlier acquisition (one abandoned inside a host call) keeps reading
// the frames it took, untouched by the next acquisition's frames, and takes nothing more.
TEST(ReceiveQueue, ClearLeavesFramesStillHeldAloneAndStartsAfresh) {
    CTReceiveQueue queue;
    RecordingSink sink;
    CTReceiveQueue::CTTakenFrames abandoned;
    AppendNumbered(queue, 0, 40);
    ASSERT_EQ(queue.TakeInPlace(abandoned, 32, sink), 32u);
    queue.Clear();
    EXPECT_EQ(queue.Size(), 0u);
    AppendNumbered(queue, 1000, 20'000, 32);
    uint32_t expected = 0;
    for (const STCanMsg_t& frame : abandoned) {
        ASSERT_EQ(frame.id, expected++);
    }
    CTReceiveQueue::CTTakenFrames current;
    ASSERT_EQ(queue.TakeInPlace(current, 32, sink), 32u);
    EXPECT_EQ(current.begin()->id, 1000u);
    EXPECT_EQ(queue.TakeInPlace(abandoned, 32, sink), 0u);
    EXPECT_EQ(abandoned.size(), 0u);
    EXPECT_EQ(current.begin()->id, 1000u);  // the old consumer gave nothing of it back
    queue.Release(current);
    EXPECT_EQ(DrainIds(queue, sink).size(), CTReceiveQueue::kMaxPending + 1 - 32);
}

// Batch appends leave the queue exactly as single appends do: the same frames in the same
// order, the same refusals at the bound and the same reports, while the ring wraps at many
// head positions and batches straddle both its end and the bound.
TEST(ReceiveQueue, BatchAppendMatchesSingleAppends) {
    for (const uint32_t mode : kAppendModes) {
        SCOPED_TRACE(mode);
        CTReceiveQueue single;
        CTReceiveQueue batched;
        RecordingSink singleSink;
        RecordingSink batchSink;
        uint32_t next = 0;
        for (uint32_t round = 0; round < 60; ++round) {
            const uint32_t appends = (round % 7 == 6) ? 10'050 : (round * 389) % 3000;
            AppendNumbered(single, next, appends);
            AppendNumbered(batched, next, appends, mode);
            next += appends;
            ASSERT_EQ(single.Size(), batched.Size());
            for (uint32_t take = 0; take < (round * 211) % 2500; ++take) {
                STCanMsg_t fromSingle{};
                STCanMsg_t fromBatched{};
                const bool bTaken = single.Take(fromSingle, singleSink);
                ASSERT_EQ(batched.Take(fromBatched, batchSink), bTaken);
                ASSERT_EQ(fromBatched.id, fromSingle.id);
                ASSERT_EQ(fromBatched.pending, fromSingle.pending);
            }
        }
        EXPECT_FALSE(singleSink.stamps.empty());
        EXPECT_EQ(batchSink.stamps, singleSink.stamps);
        EXPECT_EQ(batchSink.discarded, singleSink.discarded);
        EXPECT_EQ(DrainIds(batched, batchSink), DrainIds(single, singleSink));
    }
}

// A wake ends the consumer's next wait even with nothing queued.
TEST(ReceiveQueue, WakeEndsTheNextWaitWithoutAFrame) {
    CTReceiveQueue queue;
    queue.WakeConsumer();
    // No limit: the call must return at once, so the test would hang if it did not.
    queue.WaitForFrames(platform::kInfinite);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(ReceiveQueue, EmptyQueueTakesNothingAndLeavesTheFrameAlone) {
    CTReceiveQueue queue;
    RecordingSink sink;
    STCanMsg_t frame = Numbered(42);
    EXPECT_FALSE(queue.Take(frame, sink));
    EXPECT_EQ(frame.id, 42u);
    EXPECT_TRUE(sink.stamps.empty());
}

// Batches of changing size make the ring wrap at many different head positions.
TEST(ReceiveQueue, KeepsOrderAcrossWrapAround) {
    CTReceiveQueue queue;
    RecordingSink sink;
    uint32_t next = 0;
    uint32_t expected = 0;
    STCanMsg_t frame{};
    for (uint32_t round = 0; round < 200; ++round) {
        const uint32_t appends = (round * 37) % 900 + 1;
        const uint32_t takes = (round * 53) % 1000;  // keeps the backlog below the bound
        AppendNumbered(queue, next, appends);
        next += appends;
        for (uint32_t i = 0; i < takes && queue.Take(frame, sink); ++i) {
            ASSERT_EQ(frame.id, expected++);
        }
    }
    while (queue.Take(frame, sink)) {
        ASSERT_EQ(frame.id, expected++);
    }
    EXPECT_EQ(expected, next);
    EXPECT_TRUE(sink.stamps.empty());
}

TEST(ReceiveQueue, PendingCountsTheFramesLeftBehind) {
    CTReceiveQueue queue;
    RecordingSink sink;
    AppendNumbered(queue, 0, 3);
    STCanMsg_t frame{};
    std::vector<uint16_t> pending;
    while (queue.Take(frame, sink)) {
        pending.push_back(frame.pending);
    }
    EXPECT_EQ(pending, (std::vector<uint16_t>{2, 1, 0}));
}

TEST(ReceiveQueue, ClearEmptiesAndTheQueueStaysUsable) {
    CTReceiveQueue queue;
    RecordingSink sink;
    AppendNumbered(queue, 0, 5000);
    queue.Clear();
    EXPECT_EQ(queue.Size(), 0u);
    AppendNumbered(queue, 7, 2);
    EXPECT_EQ(DrainIds(queue, sink), (std::vector<uint32_t>{7, 8}));
}

TEST(ReceiveQueue, WaitReturnsAtOnceWhenFramesAreWaiting) {
    CTReceiveQueue queue;
    queue.Append(Numbered(1));
    // A long time-out: the call must not wait at all, so the test would hang if it did.
    queue.WaitForFrames(60'000);
    EXPECT_EQ(queue.Size(), 1u);
}

}  // namespace
