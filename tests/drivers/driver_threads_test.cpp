// The simulated drivers under threads: realtime replay paced by a feeder thread, a call
// held by a block until released, readers and writers of one queue at once, and a library
// unloaded while its replay waits. Run by the ThreadSanitizer build.
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "adapters/pcan/pcan_driver_abi.h"
#include "temp_dir.h"
#include "vector_fixture.h"

namespace cansimtest {
namespace {

constexpr int kGenerousWaitMs = 10000;

using DriverThreads = VectorFixture;

// Reads events from `port`, waiting on the notification event when the queue is empty,
// until `count` have come or a wait runs out.
std::vector<vectorabi::Event> collect(const VectorApi& api, int32_t port,
                                      platform::NotificationEvent& notification,
                                      std::size_t count) {
    std::vector<vectorabi::Event> events;
    while (events.size() < count) {
        vectorabi::Event* event = nullptr;
        if (api.receive(port, &event) == 0) {
            events.push_back(*event);
            continue;
        }
        if (!notification.wait(kGenerousWaitMs)) {
            break;
        }
    }
    return events;
}

TEST_F(DriverThreads, RealtimeReplayKeepsTheTraceGapsInItsTimeStamps) {
    testsupport::TempDir dir;
    const std::string trace = dir.write("trace.log",
                                        "(50.000000) can0 101#01\n"
                                        "(50.002000) can1 102#02\n"
                                        "(50.004500) can0 103#03\n");
    ASSERT_EQ(sim().configure(("trace=" + trace + "\npacing=realtime\n").c_str()), CANSIM_OK);
    int32_t port = -1;
    uint32_t permission = 0;
    ASSERT_EQ(api().openDriver(), 0);
    ASSERT_EQ(api().openPort(&port, "CANDataSource", 3, 3, &permission, 1024), 0);
    platform::NotificationEvent& notification = attachNotification(port);
    ASSERT_EQ(api().activate(port, 3), 0);

    const std::vector<vectorabi::Event> events = collect(api(), port, notification, 3);
    ASSERT_EQ(events.size(), 3u);
    // Copies: the packed record's fields may sit unaligned in the vector.
    const uint32_t firstId = events[0].tagData.msg.id;
    const uint32_t lastId = events[2].tagData.msg.id;
    EXPECT_EQ(firstId, 0x101u);
    EXPECT_EQ(events[1].channelIndex, 1);
    EXPECT_EQ(lastId, 0x103u);
    // Stamped with their due times, so the gaps are the trace's whatever the scheduling.
    EXPECT_EQ(events[1].timeStamp - events[0].timeStamp, 200u);
    EXPECT_EQ(events[2].timeStamp - events[0].timeStamp, 450u);
    ASSERT_EQ(sim().wait_calls("ncdReceive1", 1, 0), 1);
    CansimStats stats{};
    sim().stats(&stats);
    EXPECT_EQ(stats.framesQueued, 3u);
    EXPECT_GE(stats.notifications, 1u);
}

TEST_F(DriverThreads, ClosingThePortStopsAWaitingReplay) {
    testsupport::TempDir dir;
    const std::string trace = dir.write("trace.log",
                                        "(1.0) can0 101#01\n"
                                        "(3601.0) can0 102#02\n");  // an hour later
    ASSERT_EQ(sim().configure(("trace=" + trace + "\n").c_str()), CANSIM_OK);
    int32_t port = -1;
    uint32_t permission = 0;
    ASSERT_EQ(api().openDriver(), 0);
    ASSERT_EQ(api().openPort(&port, "CANDataSource", 3, 3, &permission, 1024), 0);
    platform::NotificationEvent& notification = attachNotification(port);
    ASSERT_EQ(api().activate(port, 3), 0);
    ASSERT_EQ(collect(api(), port, notification, 1).size(), 1u);
    CansimStats stats{};
    sim().stats(&stats);
    EXPECT_EQ(stats.sourceState, static_cast<uint32_t>(CANSIM_SOURCE_RUNNING));
    EXPECT_EQ(api().closePort(port), 0);  // joins the feeder, which waits for the hour
    sim().stats(&stats);
    EXPECT_EQ(stats.sourceState, static_cast<uint32_t>(CANSIM_SOURCE_WAITING));
}

// Loads a copy of a PCAN library, starts a replay that waits for hours, and unloads the
// library; `init` is left pointing at the library's code.
void UnloadWhileAReplayWaits(const testsupport::TempDir& dir, pcanabi::InitFn& init) {
    const std::string trace = dir.write("trace.log", "(1.0) can0 101#01\n(9999.0) can0 102#\n");
    ASSERT_TRUE(copyDriver("Pcan_pcc.so", dir.path()));
    LoadedDriver driver("Pcan_pcc.so", dir.path());
    ASSERT_TRUE(driver.ok()) << driver.error();
    ASSERT_EQ(driver.control().configure(("trace=" + trace + "\n").c_str()), CANSIM_OK);
    init = driver.function<pcanabi::InitFn>("CAN_Init");
    ASSERT_EQ(init(0x1C, 0), 0u);
    CansimStats stats{};
    driver.control().stats(&stats);
    ASSERT_EQ(stats.sourceState, static_cast<uint32_t>(CANSIM_SOURCE_RUNNING));
}

#ifdef _WIN32
// Windows cannot wait for a library's thread while it unloads the library (the thread's end
// needs the loader's lock): a library that started a replay thread stays loaded, so the thread
// never runs without its code.
TEST(DriverUnload, ALibraryWithAReplayThreadStaysLoaded) {
    testsupport::TempDir dir;
    pcanabi::InitFn init = nullptr;
    UnloadWhileAReplayWaits(dir, init);
    HMODULE module = nullptr;
    EXPECT_NE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(init), &module),
              0);
}
#else
TEST(DriverUnload, UnloadingWhileAReplayWaitsEndsItsThread) {
    testsupport::TempDir dir;
    pcanabi::InitFn init = nullptr;
    // dlclose runs the library's destructors, which stop the feeder.
    UnloadWhileAReplayWaits(dir, init);
    SUCCEED();
}
#endif

TEST_F(DriverThreads, ABlockedCallWaitsUntilReleased) {
    const int32_t port = openActivePort();
    ASSERT_EQ(sim().block_calls("ncdReceive1", 1), CANSIM_OK);
    ASSERT_EQ(push(frame(0, 0x55, {})), CANSIM_OK);
    std::atomic<int> status{-1};
    std::thread reader([&] {
        vectorabi::Event* event = nullptr;
        status.store(api().receive(port, &event));
    });
    ASSERT_EQ(sim().wait_blocked("ncdReceive1", kGenerousWaitMs), 1);
    EXPECT_EQ(status.load(), -1) << "still held";
    EXPECT_EQ(sim().call_count("ncdReceive1"), 1u);
    ASSERT_EQ(sim().release("ncdReceive1"), CANSIM_OK);
    reader.join();
    EXPECT_EQ(status.load(), 0);
    // The block was for one call only.
    vectorabi::Event* event = nullptr;
    EXPECT_EQ(api().receive(port, &event), vectorabi::kQueueIsEmpty);
    EXPECT_EQ(sim().wait_blocked("ncdReceive1", 0), 0);
    EXPECT_EQ(sim().block_calls("ncdNoSuchCall", 1), CANSIM_E_UNKNOWN_FUNCTION);
}

TEST_F(DriverThreads, ResetReleasesEveryBlockedCall) {
    ASSERT_EQ(sim().block_calls("ncdOpenDriver", CANSIM_ALL_CALLS), CANSIM_OK);
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] { api().openDriver(); });
    }
    ASSERT_EQ(sim().wait_calls("ncdOpenDriver", 3, kGenerousWaitMs), 1);
    sim().reset();
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(api().openDriver(), 0) << "reset cleared the block";
}

TEST_F(DriverThreads, ConcurrentPushesAndReadsKeepOrder) {
    const int32_t port = openActivePort(3, 64);
    constexpr uint32_t kFrames = 20000;
    std::thread writer([&] {
        for (uint32_t id = 0; id < kFrames; ++id) {
            const CansimFrame f = frame(id % 2, id & 0x7FF, {static_cast<uint8_t>(id >> 11)});
            // A full queue refuses the frame; try again until the reader made room.
            while (push(f) == CANSIM_E_QUEUE_FULL) {
                std::this_thread::yield();
            }
        }
    });
    uint32_t next = 0;
    bool inOrder = true;
    while (next < kFrames) {
        vectorabi::Event* event = nullptr;
        if (api().receive(port, &event) != 0) {
            std::this_thread::yield();
            continue;
        }
        const uint32_t id = event->tagData.msg.id | event->tagData.msg.data[0] << 11;
        inOrder = inOrder && id == next && event->channelIndex == next % 2;
        ++next;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    CansimStats stats{};
    sim().stats(&stats);
    EXPECT_EQ(stats.framesQueued, kFrames);
}

}  // namespace
}  // namespace cansimtest
