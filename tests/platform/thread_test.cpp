// Threads: suspended start, exit codes, waits that time out, abandoning a thread that
// will not stop, and the creation failures the plug-in must survive.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/event.h"
#include "platform/wait.h"

namespace {

using platform::Thread;
using platform::WaitResult;

// What a test thread shares with the test; it outlives the thread's procedure.
struct Worker {
    platform::Event started{true, false};
    platform::Event release{true, false};
    platform::Event finished{true, false};
    std::atomic<bool> ran{false};
    uint32_t code = 0;
};

uint32_t quickProc(void* arg) {
    auto* worker = static_cast<Worker*>(arg);
    worker->ran.store(true);
    return worker->code;
}

// Runs until the test releases it, then reports that it finished on its own.
uint32_t heldProc(void* arg) {
    auto* worker = static_cast<Worker*>(arg);
    worker->ran.store(true);
    worker->started.set();
    worker->release.wait(platform::kInfinite);
    const uint32_t code = worker->code;
    worker->finished.set();  // the last touch: the test may end the worker after this
    return code;
}

TEST(ThreadTest, SuspendedThreadRunsOnlyAfterResume) {
    Worker worker;
    worker.code = 7;
    auto thread = Thread::create(&quickProc, &worker, true);
    ASSERT_NE(thread, nullptr);

    EXPECT_EQ(thread->wait(5), WaitResult::TimedOut);
    EXPECT_FALSE(worker.ran.load());
    EXPECT_EQ(thread->exitCode(), platform::kStillActive);

    EXPECT_TRUE(thread->resume());
    EXPECT_EQ(thread->wait(platform::kInfinite), WaitResult::Signaled);
    EXPECT_TRUE(worker.ran.load());
    EXPECT_EQ(thread->exitCode(), 7u);
    EXPECT_FALSE(thread->resume()) << "a running thread is not suspended";
}

TEST(ThreadTest, ReportsStillActiveUntilItReturns) {
    Worker worker;
    worker.code = 42;
    auto thread = Thread::create(&heldProc, &worker, false);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(worker.started.wait(platform::kInfinite));

    EXPECT_EQ(thread->exitCode(), platform::kStillActive);
    EXPECT_EQ(thread->wait(5), WaitResult::TimedOut);

    worker.release.set();
    EXPECT_EQ(thread->wait(platform::kInfinite), WaitResult::Signaled);
    EXPECT_EQ(thread->exitCode(), 42u);
    EXPECT_TRUE(thread->setPriority(platform::ThreadPriority::Normal));
}

#ifdef _WIN32
// Windows stops a terminated thread where it stands (TerminateThread).
TEST(ThreadTest, TerminatedThreadReportsTheGivenCodeAndNeverGoesOn) {
    Worker worker;
    worker.code = 5;
    auto thread = Thread::create(&heldProc, &worker, false);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(worker.started.wait(platform::kInfinite));

    thread->terminate(99);
    EXPECT_EQ(thread->exitCode(), 99u);
    EXPECT_EQ(thread->wait(0), WaitResult::Signaled);
    EXPECT_FALSE(worker.finished.wait(50));
    // The event the killed thread waited on still serves everyone else, and goes away.
    worker.release.set();
    EXPECT_TRUE(worker.release.wait(platform::kInfinite));
}
#else
// POSIX cannot stop a thread safely: a terminated thread is abandoned and runs to its end.
TEST(ThreadTest, TerminatedThreadReportsTheGivenCodeAndEndsOnItsOwn) {
    Worker worker;
    worker.code = 5;
    auto thread = Thread::create(&heldProc, &worker, false);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(worker.started.wait(platform::kInfinite));

    thread->terminate(99);
    EXPECT_EQ(thread->exitCode(), 99u);
    EXPECT_EQ(thread->wait(0), WaitResult::Signaled);

    worker.release.set();
    ASSERT_TRUE(worker.finished.wait(platform::kInfinite));
    EXPECT_EQ(thread->exitCode(), 99u) << "the abandoned thread's own code must not show";
}
#endif

TEST(ThreadTest, TerminatedSuspendedThreadNeverRuns) {
    Worker worker;
    auto thread = Thread::create(&quickProc, &worker, true);
    ASSERT_NE(thread, nullptr);
    thread->terminate(3);
    EXPECT_EQ(thread->wait(platform::kInfinite), WaitResult::Signaled);
    EXPECT_EQ(thread->exitCode(), 3u);
    EXPECT_FALSE(thread->resume());
    thread.reset();
    EXPECT_FALSE(worker.ran.load());
}

TEST(ThreadTest, ClosingTheHandleLeavesARunningThreadRunning) {
    Worker worker;
    auto thread = Thread::create(&heldProc, &worker, false);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(worker.started.wait(platform::kInfinite));
    thread.reset();  // must neither stop nor wait for the thread

    worker.release.set();
    EXPECT_TRUE(worker.finished.wait(platform::kInfinite));
}

TEST(ThreadTest, InjectedCreationFailuresAreCountedDown) {
    Worker worker;
    platform::testing::failNextThreadCreations(2);
    EXPECT_EQ(Thread::create(&quickProc, &worker, false), nullptr);
    EXPECT_EQ(Thread::create(&quickProc, &worker, false), nullptr);
    EXPECT_FALSE(worker.ran.load());

    auto thread = Thread::create(&quickProc, &worker, false);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->wait(platform::kInfinite), WaitResult::Signaled);
    EXPECT_TRUE(worker.ran.load());
}

}  // namespace
