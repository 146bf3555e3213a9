// The PCAN receive thread against the simulated PCAN libraries: the time stamp formula,
// channel slots and alternation, frame fields, the handle hold, bus-off during reception,
// the no-data time-out on the fake tick clock, and who drives the binding.
#include <gtest/gtest.h>

#include <filesystem>

#include "adapter_fixture.h"
#include "adapters/pcan/pcan_receiver.h"
#include "platform/fake_clock.h"
#include "processing/event_stats.h"

namespace {

using adaptertest::AdapterTest;
using adaptertest::RunningWorker;
using adaptertest::Settings;
using adaptertest::SimDriver;
using adaptertest::WaitUntil;

TEST(PcanFrameTime, MillisecondsOverflowsAndMicroseconds) {
    const struct {
        pcanabi::Timestamp stamp;
        uint64_t ns;
    } cases[] = {
        {{1000, 0, 500}, 1000500000u},
        {{1000, 1, 500}, 1000500000u + 4294967296000000u},
        {{0, 0, 0}, 0},
        {{0xFFFFFFFF, 0, 999}, 4294967295999000u},
        {{0, 100, 1}, 100u * 4294967296000000u + 1000u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTPcanReceiver::FrameTimeNs(c.stamp), c.ns) << c.stamp.millis;
    }
}

Settings PcanSettings(int cardType, int ch1Bus, int ch2Bus) {
    Settings settings;
    settings.cardFamily = 1;
    settings.cardType = cardType;
    settings.ch1Bus = ch1Bus;
    settings.ch2Bus = ch2Bus;
    return settings;
}

class PcanReceiverTest : public AdapterTest {
  protected:
    ~PcanReceiverTest() override { Stop(); }

    // Loads and opens the adapter as the parameter load does; the thread is created as the
    // data source creates it (suspended, then its handle held).
    void Prepare(const Settings& settings) {
        Configure(settings);
        ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
        m_pManager->RunStartupChecksAndMessages();
        ASSERT_EQ(m_pState->nAcqState.load(), ACQ_THREADS_DUE_OR_RUNNING);
        PrepareThreadStart();
        m_pReceiver = m_pManager->CreatePcanReceiver();
    }
    void Start(const Settings& settings) {
        Prepare(settings);
        m_pReceiver->SetHandleHeld(true);
        m_pWorker = std::make_unique<RunningWorker>(m_pReceiver);
    }
    uint32_t Stop() {
        if (!m_pWorker) {
            return 0;
        }
        m_pState->nRunFlag.store(0);
        const uint32_t exitCode = m_pWorker->Join();
        m_pWorker.reset();
        m_pReceiver->SetHandleHeld(false);
        m_pReceiver.reset();
        return exitCode;
    }
    std::vector<STCanMsg_t> WaitForFrames(size_t count) {
        std::vector<STCanMsg_t> frames;
        EXPECT_TRUE(WaitUntil([&] {
            for (const STCanMsg_t& frame : DrainQueue()) {
                frames.push_back(frame);
            }
            return frames.size() >= count;
        }));
        return frames;
    }

    std::shared_ptr<IReceiveWorker> m_pReceiver;
    std::unique_ptr<RunningWorker> m_pWorker;
};

class PcCardReceiverTest : public PcanReceiverTest {
  protected:
    SimDriver m_first{"Pcan_pcc.dll"};
    SimDriver m_second{"Pcan_2pcc.dll"};
};

// With both channels wired, each turn reads one channel, one frame at a time.
TEST_F(PcCardReceiverTest, AlternatesBetweenTheChannels) {
    Prepare(PcanSettings(1, 2, 0));
    for (uint32_t i = 1; i <= 3; ++i) {
        m_first.Push(0, 0x100 + i, {static_cast<uint8_t>(i)});
        m_second.Push(0, 0x200 + i, {static_cast<uint8_t>(i)});
    }
    m_pReceiver->SetHandleHeld(true);
    m_pWorker = std::make_unique<RunningWorker>(m_pReceiver);
    std::vector<std::pair<uint32_t, uint8_t>> received;
    for (const STCanMsg_t& frame : WaitForFrames(6)) {
        received.emplace_back(frame.id, frame.channel);
    }
    EXPECT_EQ(received,
              (std::vector<std::pair<uint32_t, uint8_t>>{
                  {0x101, 2}, {0x201, 0}, {0x102, 2}, {0x202, 0}, {0x103, 2}, {0x203, 0}}));
    EXPECT_EQ(Stop(), 0u);
}

TEST_F(PcCardReceiverTest, OnlySecondChannelWiredReadsOnlyThere) {
    Start(PcanSettings(1, -1, 2));
    m_second.Push(0, 0x222, {1});
    const std::vector<STCanMsg_t> frames = WaitForFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].channel, 2);
    EXPECT_EQ(Stop(), 0u);
    EXPECT_EQ(m_first->call_count("CAN_ReadEx"), 0u);
}

class UsbReceiverTest : public PcanReceiverTest {
  protected:
    SimDriver m_usb{"PCAN_USB.dll"};
};

TEST_F(UsbReceiverTest, SlotOfTheWiredChannel) {
    const struct {
        int ch1Bus;
        int ch2Bus;
        uint8_t slot;
    } cases[] = {{2, -1, 2}, {-1, 1, 1}, {1, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ch1Bus) + "/" + std::to_string(c.ch2Bus));
        m_usb->reset();
        Start(PcanSettings(0, c.ch1Bus, c.ch2Bus));
        m_usb.Push(0, 0x10, {1});
        m_usb.Push(0, 0x11, {2});
        const std::vector<STCanMsg_t> frames = WaitForFrames(2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].channel, c.slot);
        EXPECT_EQ(frames[1].channel, c.slot);
        EXPECT_EQ(m_pManager->Pcan().Device(), PCAN_DEVICE_USB);
        EXPECT_EQ(Stop(), 0u);
    }
}

TEST_F(UsbReceiverTest, FrameFields) {
    Start(PcanSettings(0, 0, -1));
    CansimFrame frame{};
    frame.id = CANSIM_EXTENDED_ID | 0x1ABCDEF;
    frame.dlc = 3;
    for (uint8_t i = 0; i < 8; ++i) {
        frame.data[i] = static_cast<uint8_t>(0x10 + i);
    }
    frame.timeMode = CANSIM_TIME_DRIVER;
    frame.time = 1000500;  // microseconds: 1000 ms and 500 us
    ASSERT_EQ(m_usb->push_frame(&frame), CANSIM_OK);
    const std::vector<STCanMsg_t> frames = WaitForFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, 0x1ABCDEFu);
    EXPECT_EQ(frames[0].msgType, 0x02);  // every frame read is queued, whatever its type
    EXPECT_EQ(frames[0].srcLength, 3);
    EXPECT_EQ(frames[0].length, 8);
    EXPECT_EQ(frames[0].flags, 0);
    EXPECT_EQ(frames[0].timeStamp, 1000500000u);
    EXPECT_EQ(std::vector<uint8_t>(frames[0].data, frames[0].data + 8),
              (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
}

// The thread ends as soon as the data source lets go of its handle, and never reads
// before the handle is held.
TEST_F(UsbReceiverTest, EndsWithoutItsHandle) {
    Prepare(PcanSettings(0, 0, -1));
    EXPECT_EQ(m_pReceiver->Run(), 1u);  // the run flag: not stopped, just let go
    EXPECT_EQ(m_usb->call_count("CAN_ReadEx"), 0u);

    Prepare(PcanSettings(0, 0, -1));
    m_pReceiver->SetHandleHeld(true);
    m_pWorker = std::make_unique<RunningWorker>(m_pReceiver);
    ASSERT_EQ(m_usb->wait_calls("CAN_ReadEx", 1, 10000), 1);
    m_pReceiver->SetHandleHeld(false);
    EXPECT_EQ(m_pWorker->Join(), 1u);
    m_pWorker.reset();
}

TEST_F(UsbReceiverTest, ExitEventEndsTheThread) {
    Start(PcanSettings(0, 0, -1));
    m_pState->pExitEvent->set();
    EXPECT_EQ(m_pWorker->Join(), 0u);
    EXPECT_EQ(m_pState->nRunFlag.load(), 0);
    EXPECT_EQ(LogLines().back(), "Exit event occur, going to close PCAN thread");
}

// The library reports a bus-off either as the read's status or as a status record read
// with OK; either way the channel is recovered and the bus-off reported.
TEST_F(UsbReceiverTest, BusOffDuringReceptionRecovers) {
    const struct {
        const char* how;
        int (*report)(const SimDriver&);
    } cases[] = {
        {"read status", [](const SimDriver& usb) { return usb->bus_off(0); }},
        {"status record", [](const SimDriver& usb) { return usb->push_status(0, 0x10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        m_usb->reset();
        m_pState->dwPostedDriverEvents.store(0);
        Start(PcanSettings(0, 0, -1));
        std::filesystem::remove(m_pLog->Path());
        ASSERT_EQ(c.report(m_usb), CANSIM_OK);
        ASSERT_EQ(m_usb->wait_calls("CAN_Init", 2, 10000), 1);
        // The recovery runs inside a read: the next read begins once it is complete (a
        // frame pushed during the initialisation would be discarded by it).
        const uint32_t reads = m_usb->call_count("CAN_ReadEx");
        ASSERT_EQ(m_usb->wait_calls("CAN_ReadEx", reads + 1, 10000), 1);
        m_usb.Push(0, 0x99, {9});
        const std::vector<STCanMsg_t> frames = WaitForFrames(1);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].id, 0x99u);
        EXPECT_EQ(Stop(), 0u);
        const std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "ERROR: PCAN ReadEx status, BUSOFF");
        EXPECT_EQ(m_pState->dwPostedDriverEvents.load(), 1u << EVENT_PCAN_BUS_OFF);
    }
}

// Only data frames are queued. A status record is reported as the status its code stands
// for (once while it repeats); a remote request, or a record whose code reports nothing, is
// no data.
TEST_F(UsbReceiverTest, StatusRecordsAndRemoteRequestsAreNeverQueued) {
    Prepare(PcanSettings(0, 0, -1));
    std::filesystem::remove(m_pLog->Path());
    CansimFrame codeless{};
    codeless.id = 0x30;
    codeless.dlc = 8;
    codeless.flags = pcanabi::kMsgTypeStatus;
    codeless.data[0] = 0x55;
    m_usb.Push(0, 0x10, {1});
    m_usb.Push(0, 0x11, {2, 2}, pcanabi::kMsgTypeRemote);
    ASSERT_EQ(m_usb->push_status(0, 0x08), CANSIM_OK);
    ASSERT_EQ(m_usb->push_status(0, 0x08), CANSIM_OK);
    ASSERT_EQ(m_usb->push_frame(&codeless), CANSIM_OK);
    m_usb.Push(0, 0x12, {3});
    m_pReceiver->SetHandleHeld(true);
    m_pWorker = std::make_unique<RunningWorker>(m_pReceiver);
    std::vector<uint32_t> ids;
    for (const STCanMsg_t& frame : WaitForFrames(2)) {
        ids.push_back(frame.id);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x10, 0x12}));
    EXPECT_EQ(Stop(), 0u);
    EXPECT_TRUE(DrainQueue().empty());
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"ERROR: PCAN status, ERR_BUSHEAVY (reading channel 1)"});
    EXPECT_EQ(m_pState->dwPostedDriverEvents.load(), 1u << EVENT_PCAN_READ_FAILED);
    EXPECT_EQ(m_usb->call_count("CAN_Init"), 1u) << "no recovery for a bus warning";
}

// While the thread runs it alone drives the binding: the host goes on with one of its own
// and closes nothing. Once the thread has ended, the binding is the host's again.
TEST_F(UsbReceiverTest, HostNeverSharesTheBindingWithARunningThread) {
    Start(PcanSettings(0, 0, -1));
    ASSERT_EQ(m_usb->wait_calls("CAN_ReadEx", 1, 10000), 1);
    std::filesystem::remove(m_pLog->Path());
    EXPECT_EQ(m_pManager->ClosePcanHardware(), -1);
    EXPECT_EQ(m_usb->call_count("CAN_Close"), 0u);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"ERROR: while closing the PCAN driver"});
    EXPECT_FALSE(m_pManager->HasPcanLibrary());
    EXPECT_EQ(Stop(), 0u);

    Start(PcanSettings(0, 0, -1));
    EXPECT_EQ(Stop(), 0u);
    EXPECT_EQ(m_pManager->ClosePcanHardware(), 0);
    EXPECT_EQ(m_usb->call_count("CAN_Close"), 1u);
}

// A thread that was never started (its creation failed) gives the binding back at once.
TEST_F(UsbReceiverTest, ThreadThatNeverRanLeavesTheBindingToTheHost) {
    Prepare(PcanSettings(0, 0, -1));
    EXPECT_EQ(m_pManager->ClosePcanHardware(), 0);
    EXPECT_EQ(m_usb->call_count("CAN_Close"), 1u);
    m_pReceiver->SetHandleHeld(true);
    EXPECT_EQ(m_pReceiver->Run(), 0u);
    EXPECT_EQ(m_usb->call_count("CAN_ReadEx"), 0u);
}

class PcanNoDataTest : public UsbReceiverTest {
  protected:
    void Advance(uint32_t ms) {
        m_clock->advanceMs(ms);
        const uint32_t reads = m_usb->call_count("CAN_ReadEx");
        ASSERT_TRUE(WaitUntil(
            [&] { return m_pWorker->Finished() || m_usb->call_count("CAN_ReadEx") >= reads + 3; }));
    }
    platform::ScopedFakeClock m_clock;
};

TEST_F(PcanNoDataTest, IdleBusEndsTheAcquisitionAfterTheTimeOut) {
    const struct {
        int timeOutMs;
        const char* line;
    } cases[] = {
        {30000, "WARNING: No data received since 30 seconds, Stop recording"},
        {2500, "WARNING: No data received since 2 seconds, Stop recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeOutMs);
        Settings settings = PcanSettings(0, 0, -1);
        settings.timeOutMs = c.timeOutMs;
        Start(settings);
        std::filesystem::remove(m_pLog->Path());
        Advance(0);
        Advance(static_cast<uint32_t>(c.timeOutMs) - 1);
        EXPECT_FALSE(m_pWorker->Finished());
        Advance(1);
        ASSERT_TRUE(WaitUntil([&] { return m_pWorker->Finished(); }));
        EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
        EXPECT_EQ(m_pState->nRunFlag.load(), 0);
        EXPECT_EQ(LogLines(), std::vector<std::string>{c.line});
        EXPECT_EQ(Stop(), 0u);
    }
}

TEST_F(PcanNoDataTest, FramesKeepTheAcquisitionAlive) {
    Settings settings = PcanSettings(0, 0, -1);
    settings.timeOutMs = 5000;
    Start(settings);
    Advance(0);
    Advance(4000);
    m_usb.Push(0, 0x1, {1});
    ASSERT_EQ(WaitForFrames(1).size(), 1u);
    Advance(4000);
    EXPECT_FALSE(m_pWorker->Finished());
    Advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return m_pWorker->Finished(); }));
}

}  // namespace
