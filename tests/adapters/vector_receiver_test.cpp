// The Vector receive thread against the simulated Vector driver: channel slots, frame
// fields, the events it keeps out, chip-state lines, the extended-identifier filter change
// and the no-data time-out on the fake tick clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "adapter_fixture.h"
#include "platform/fake_clock.h"

namespace {

using adaptertest::AdapterTest;
using adaptertest::RunningWorker;
using adaptertest::Settings;
using adaptertest::SimDriver;
using adaptertest::WaitUntil;

class VectorReceiverTest : public AdapterTest {
  protected:
    VectorReceiverTest() {
        const CansimChannel channels[] = {{21, 1, 0x1}, {21, 1, 0x2}, {21, 1, 0x4}};
        m_driver->set_channels(channels, 3);
    }
    ~VectorReceiverTest() override { Stop(); }

    // Opens the adapter as the parameter load does and starts the receive thread.
    void Start(Settings settings = Settings{}) {
        Configure(settings);
        ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
        m_pManager->RunStartupChecksAndMessages();
        ASSERT_EQ(m_pState->nAcqState.load(), ACQ_IDLE);
        PrepareThreadStart();
        const uint32_t polls = m_driver->call_count("ncdReceive1");
        m_pWorker = std::make_unique<RunningWorker>(m_pManager->CreateVectorReceiver());
        // The thread flushes the receive queue before it reads: frames are pushed after.
        ASSERT_EQ(m_driver->wait_calls("ncdReceive1", polls + 1, 10000), 1);
    }
    uint32_t Stop() {
        if (!m_pWorker) {
            return 0;
        }
        // As the stop sequence does: the thread sleeps on the notification event.
        m_pState->nRunFlag.store(0);
        m_pManager->WakeReceiveThread();
        const uint32_t exitCode = m_pWorker->Join();
        m_pWorker.reset();
        m_pManager->CloseVectorPortAndDriver();
        return exitCode;
    }
    // Returns once the thread has handled every event the driver held and queued its
    // frames, which it does when a read comes up empty: two more reads, the thread woken
    // as often as it takes, as it sleeps whenever the driver is empty.
    void Settle() {
        ASSERT_TRUE(WaitUntil([&] { return m_driver->queue_level() == 0; }));
        const uint32_t polls = m_driver->call_count("ncdReceive1");
        ASSERT_TRUE(WaitUntil([&] {
            m_pManager->WakeReceiveThread();
            return m_driver->call_count("ncdReceive1") >= polls + 2;
        }));
    }
    void PushRaw(uint32_t channel, uint32_t id, uint8_t dlc, uint8_t flags, uint64_t time) {
        CansimFrame frame{};
        frame.channel = channel;
        frame.id = id;
        frame.dlc = dlc;
        frame.flags = flags;
        for (uint8_t i = 0; i < 8; ++i) {
            frame.data[i] = static_cast<uint8_t>(0xA0 + i);
        }
        frame.timeMode = CANSIM_TIME_DRIVER;
        frame.time = time;
        ASSERT_EQ(m_driver->push_frame(&frame), CANSIM_OK);
    }

    SimDriver m_driver{"vcndrvms.dll"};
    std::unique_ptr<RunningWorker> m_pWorker;
};

TEST_F(VectorReceiverTest, ChannelSlots) {
    const std::string mismatch = "WARNING: Data receving and user channel selection does not match";
    const struct {
        int ch1Bus;
        int ch2Bus;
        std::vector<uint8_t> slots;  // of the frames from driver channels 0, 1 and 2 that stay
    } cases[] = {
        {2, 0, {2, 0, 2}},
        {-1, 1, {1, 2}},  // channel 0 wired to "(None)": its frame is dropped silently
        {1, -1, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ch1Bus) + "/" + std::to_string(c.ch2Bus));
        std::filesystem::remove(m_pLog->Path());
        Settings settings;
        settings.ch1Bus = c.ch1Bus;
        settings.ch2Bus = c.ch2Bus;
        Start(settings);
        for (uint32_t channel = 0; channel < 3; ++channel) {
            m_driver.Push(channel, 0x100 + channel, {static_cast<uint8_t>(channel)});
        }
        Settle();
        std::vector<uint8_t> slots;
        for (const STCanMsg_t& frame : DrainQueue()) {
            slots.push_back(frame.channel);
        }
        EXPECT_EQ(slots, c.slots);
        EXPECT_EQ(LogLines(), std::vector<std::string>{mismatch});
        EXPECT_EQ(Stop(), 0u);
    }
}

TEST_F(VectorReceiverTest, FrameFieldsAndTimeStamps) {
    Start();
    m_pState->nCh2Decoded.store(1);
    PushRaw(0, 0x123, 3, 0, 100);
    PushRaw(1, 0x7FF, 8, vectorabi::kFlagOverrun, 4294967295u);
    Settle();
    const std::vector<STCanMsg_t> frames = DrainQueue();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].id, 0x123u);
    EXPECT_EQ(frames[0].length, 3);
    EXPECT_EQ(frames[0].msgType, 0);
    EXPECT_EQ(frames[0].srcLength, 0);
    EXPECT_EQ(frames[0].flags, 0);
    EXPECT_EQ(frames[0].channel, 0);
    EXPECT_EQ(std::vector<uint8_t>(frames[0].data, frames[0].data + 8),
              (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
    EXPECT_EQ(frames[0].timeStamp, 1000000u);  // 10 us units to ns
    EXPECT_EQ(frames[1].timeStamp, 42949672950000u);
    EXPECT_EQ(frames[1].flags, vectorabi::kFlagOverrun);
    EXPECT_EQ(frames[1].channel, 1);
    // The overrun is reported because a decoded flag was set; queuing the frame of driver
    // channel 1 cleared channel 2's flag.
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Overrun on vector card"});
    EXPECT_EQ(m_pState->nCh2Decoded.load(), 0);
    EXPECT_EQ(Stop(), 0u);
}

// Only data frames are queued. Error frames and transmit requests are counted, and the
// counts logged when the thread ends; remote frames and transmit confirmations pass
// silently.
TEST_F(VectorReceiverTest, OnlyDataFramesAreQueued) {
    Start();
    PushRaw(0, 0x10, 0, vectorabi::kFlagRemoteFrame, 1);
    PushRaw(0, 0x11, 2, vectorabi::kFlagTransmitConfirmation, 2);
    PushRaw(0, 0x12, 2, 0, 3);
    PushRaw(0, 0x13, 8, vectorabi::kFlagErrorFrame, 4);
    PushRaw(1, 0x14, 8, vectorabi::kFlagErrorFrame | vectorabi::kFlagOverrun, 5);
    PushRaw(0, 0x15, 8, vectorabi::kFlagTransmitRequest, 6);
    ASSERT_EQ(m_driver->push_error_frame(0), CANSIM_OK);
    Settle();
    const std::vector<STCanMsg_t> frames = DrainQueue();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, 0x12u);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(Stop(), 0u);
    const std::vector<std::string> lines = LogLines();  // then the port's and driver's close
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Warning: 3 CAN error frames received on the vector card were not recorded");
    EXPECT_EQ(lines[1],
              "Warning: 1 transmit requests received on the vector card were not recorded");
}

// The 32-bit stamps are extended across their wrap, whether only the falling stamp shows
// it or the driver's clock-overflow event comes first.
TEST_F(VectorReceiverTest, TimeStampsGoOnAcrossTheWrap) {
    constexpr uint64_t kWrapNs = (1ull << 32) * 10000;
    Start();
    PushRaw(0, 0x1, 1, 0, 0xFFFFFF00);
    PushRaw(0, 0x2, 1, 0, 0x10);
    Settle();
    std::vector<STCanMsg_t> frames = DrainQueue();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].timeStamp, 0xFFFFFF00ull * 10000);
    EXPECT_EQ(frames[1].timeStamp, kWrapNs + 0x10 * 10000);
    Stop();

    // The port's count starts 100 s before its wrap: a frame now and one 200 s later.
    ASSERT_EQ(m_driver->set_stamp_start(0xFFFFFFFFu - 10000000), CANSIM_OK);
    Start();
    const uint64_t nowNs = m_driver->clock_ns();
    for (const uint64_t timeNs : {nowNs, nowNs + 200'000'000'000}) {
        CansimFrame frame{};
        frame.id = 0x3;
        frame.timeMode = CANSIM_TIME_CLOCK_NS;
        frame.time = timeNs;
        ASSERT_EQ(m_driver->push_frame(&frame), CANSIM_OK);
    }
    Settle();
    frames = DrainQueue();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_LT(frames[0].timeStamp, kWrapNs);
    EXPECT_GT(frames[1].timeStamp, kWrapNs);
    // Each stamp counts whole 10 us from the clock reset: the difference may gain or lose one.
    EXPECT_NEAR(static_cast<double>(frames[1].timeStamp - frames[0].timeStamp), 200e9, 10000);
}

// An extended frame is not queued: the port's acceptance is changed around it, each time.
TEST_F(VectorReceiverTest, ExtendedIdentifierChangesTheAcceptance) {
    Start();
    const uint32_t activations = m_driver->call_count("ncdActivateChannel");
    for (int i = 0; i < 2; ++i) {
        PushRaw(0, CANSIM_EXTENDED_ID | 0x1234567, 8, 0, 5);
        Settle();
    }
    m_driver.Push(0, 0x321, {1});
    Settle();
    const std::vector<STCanMsg_t> frames = DrainQueue();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, 0x321u);
    EXPECT_EQ(m_driver->call_count("ncdDeactivateChannel"), 2u);
    EXPECT_EQ(m_driver->call_count("ncdActivateChannel"), activations + 2);
    const std::vector<CansimCall> acceptance = m_driver.Calls("ncdSetChannelAcceptance");
    ASSERT_EQ(acceptance.size(), 3u);  // the set-up's open filter, then one per extended frame
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(acceptance[i].args[1], 7);  // access mask
        EXPECT_EQ(acceptance[i].args[2], 0x80000000);
        EXPECT_EQ(acceptance[i].args[3], 0x80000000);
    }
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_IDLE);
}

TEST_F(VectorReceiverTest, RefusedAcceptanceChangeStopsTheAcquisition) {
    Start();
    m_driver->inject_status("ncdSetChannelAcceptance", 118, 1);
    PushRaw(0, CANSIM_EXTENDED_ID | 0x1, 1, 0, 5);
    ASSERT_TRUE(WaitUntil([&] { return m_pWorker->Finished(); }));
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"ERROR: Channel acceptance for E-CAN ID, " +
                                                   m_pManager->Vector().ErrorText(118)});
    EXPECT_EQ(Stop(), 0u);
}

TEST_F(VectorReceiverTest, RefusedDeactivationIsReportedAndReceptionGoesOn) {
    Start();
    m_driver->inject_status("ncdDeactivateChannel", 118, 1);
    PushRaw(0, CANSIM_EXTENDED_ID | 0x1, 1, 0, 5);
    Settle();
    EXPECT_FALSE(m_pWorker->Finished());
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"Error : Failed to deactivatng channel for vector card"});
}

TEST_F(VectorReceiverTest, ChipStateLines) {
    const struct {
        uint8_t busStatus;
        const char* line;
    } cases[] = {
        {0x01, "ERROR: The bus is offline"},
        {0x0F, "ERROR: The bus is offline"},
        {0x06, "EROR: No data received CHIPSTAT_ERROR_PASSIVE"},
        {0x02, "EROR: No data received CHIPSTAT_ERROR_PASSIVE"},
        {0x0C, "WARNING: No data received CHIPSTAT_ERROR_WARNING"},
        {0x08, "WARNING: No data received CHIPSTAT_ERROR_ACTIVE"},
        {0x00, nullptr},
        {0x10, nullptr},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.busStatus));
        std::filesystem::remove(m_pLog->Path());
        ASSERT_EQ(m_driver->push_chip_state(0, c.busStatus, CANSIM_TIME_NOW, 0), CANSIM_OK);
        Settle();
        EXPECT_EQ(LogLines(),
                  c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    EXPECT_TRUE(DrainQueue().empty());
}

TEST_F(VectorReceiverTest, ExitEventEndsTheThread) {
    Start();
    m_pState->pExitEvent->set();
    m_pManager->WakeReceiveThread();
    EXPECT_EQ(m_pWorker->Join(), 0u);
    EXPECT_EQ(m_pState->nRunFlag.load(), 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Exit event occur, going to close the thread"});
}

TEST_F(VectorReceiverTest, ClosedPortEndsTheLoop) {
    Start();
    m_pManager->CloseVectorPortAndDriver();
    EXPECT_EQ(m_pWorker->Join(), 1u);  // the run flag, still set
}

TEST_F(VectorReceiverTest, NoPortOrNoEventEndsAtOnce) {
    Configure(Settings{});
    PrepareThreadStart();
    EXPECT_EQ(m_pManager->CreateVectorReceiver()->Run(), 0u);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"ERROR: Invalid port handle"});
}

class VectorNoDataTest : public VectorReceiverTest {
  protected:
    // Advances the tick clock and lets the thread poll a few times with the new time.
    void Advance(uint32_t ms) {
        m_clock->advanceMs(ms);
        const uint32_t polls = m_driver->call_count("ncdReceive1");
        ASSERT_TRUE(WaitUntil([&] {
            return m_pWorker->Finished() || m_driver->call_count("ncdReceive1") >= polls + 3;
        }));
    }
    platform::ScopedFakeClock m_clock;
};

TEST_F(VectorNoDataTest, IdleBusEndsTheAcquisitionAfterTheTimeOut) {
    const struct {
        int timeOutMs;
        const char* line;
    } cases[] = {
        {5000, "WARNING: No data received since 5 seconds, Stop recording"},
        {2500, "WARNING: No data received since 2 seconds, Stop recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeOutMs);
        std::filesystem::remove(m_pLog->Path());
        m_pState->nAcqState.store(ACQ_IDLE);
        Settings settings;
        settings.timeOutMs = c.timeOutMs;
        Start(settings);
        Advance(0);  // the thread has noted the time of its first empty read
        Advance(static_cast<uint32_t>(c.timeOutMs) - 1);
        EXPECT_FALSE(m_pWorker->Finished());
        Advance(1);
        ASSERT_TRUE(WaitUntil([&] { return m_pWorker->Finished(); }));
        EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
        EXPECT_EQ(LogLines(), std::vector<std::string>{c.line});
        EXPECT_EQ(Stop(), 0u);
    }
}

TEST_F(VectorNoDataTest, ChipStatesCountAsData) {
    Settings settings;
    settings.timeOutMs = 5000;
    Start(settings);
    Advance(0);
    Advance(4000);
    ASSERT_EQ(m_driver->push_chip_state(0, 0x00, CANSIM_TIME_NOW, 0), CANSIM_OK);
    Settle();
    Advance(4000);
    EXPECT_FALSE(m_pWorker->Finished());
    Advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return m_pWorker->Finished(); }));
}

// The tick count wraps at 2^32 ms; the difference is taken unsigned.
TEST_F(VectorNoDataTest, TickWrapIsHarmless) {
    m_clock->setTickCountMs(0xFFFFFF00u);
    Settings settings;
    settings.timeOutMs = 1000;
    Start(settings);
    Advance(0);
    Advance(999);
    EXPECT_FALSE(m_pWorker->Finished());
    Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return m_pWorker->Finished(); }));
}

}  // namespace
