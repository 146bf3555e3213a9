// From a parameter file to the host: the real parameter loader fills the tables, and
// frames appended to the queue go through the process-data thread to the host as raw
// samples at the expected host times, with laps and the statistics definitions alongside.
#include <gtest/gtest.h>

#include "config/settings_store.h"
#include "decode_harness.h"
#include "eventually.h"
#include "params/loader_hooks.h"
#include "params/parameter_loader.h"
#include "platform/fake_clock.h"
#include "platform/thread.h"
#include "processing/processing_state.h"

namespace {

using proctest::MakeFrame;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t T0 = 2'000'000'000;
constexpr uint64_t kClockBase = 3'600'000'000'000;  // one hour of UTC time of day

const char* const kParameterFile =
    "Unit,Car\n"
    "CAN ID,Bus,Mux Start,Mux Length,Mux Order,Name,Start Bit,Length,Mux ID,Signed,Float,"
    "Byte Order,Factor,Offset,Description,Format,Units,Min,Max,Identifier,Warn Min,Warn Max,"
    "Rate,Sub Rate\n"
    "Bus,Powertrain\n"
    "0x100,,,,,Speed,7,16,-,NO,NO,LSB_FIRST,1,0,Speed,%d,km/h,0,300,SPEED,0,300,10,-\n"
    ",,,,,Temp,23,8,-,YES,NO,LSB_FIRST,1,0,Temperature,%d,C,-40,150,TEMP,-40,150,10,-\n"
    ",,,,,Torque,39,12,-,YES,NO,LSB_FIRST,1,0,Torque,%d,Nm,-2048,2047,TORQUE,-2048,2047,10,-\n"
    "Bus,Chassis\n"
    "0x200,,,,,Rpm,0,12,-,NO,NO,MSB_FIRST,1,0,Rpm,%d,rpm,0,4095,RPM,0,4095,20,-\n";

class ProcessingHooks final : public ILoaderHooks {
  public:
    ProcessingHooks(CTProcessingState& processing, CTCanSettings& settings,
                    proctest::DecodeHarness& h)
        : m_processing(processing), m_settings(settings), m_h(h) {}

    bool ValidateAndLoadAdapter() override { return true; }
    void ResetFrameProcessingState() override {
        m_processing.Reset();
        m_h.queue->Clear();
    }
    void ConfigureLapTrigger() override {
        m_processing.ConfigureLapTrigger(m_settings.GetLapTrigger() != 0,
                                         m_settings.GetLapTriggerId(), *m_h.log);
    }
    void DefineStatisticsChannels() override {
        m_processing.DefineStatisticsChannels(*m_h.hostLink, *m_h.log);
    }
    void RunStartupChecksAndMessages() override {}

  private:
    CTProcessingState& m_processing;
    CTCanSettings& m_settings;
    proctest::DecodeHarness& m_h;
};

uint32_t RunWorker(void* arg) {
    return static_cast<IWorker*>(arg)->Run();
}

size_t SizeOfType(uint32_t dataType) {
    switch (dataType) {
        case HOST_INT8:
        case HOST_UINT8:
            return 1;
        case HOST_INT16:
        case HOST_UINT16:
            return 2;
        default:
            return 4;
    }
}

TEST(LoaderPipeline, FramesFromTheQueueReachTheHostAsDeclared) {
    platform::ScopedFakeClock clock;  // frozen ticks: no statistics samples
    proctest::DecodeHarness h;
    testsupport::ScopedEnv profile("CDS_PROFILE", h.dir.file("profile.ini").c_str());
    CTCanSettings settings;
    settings.SetParameterFilePath(h.dir.write("params.csv", kParameterFile));
    settings.SetLapTrigger(1);
    settings.SetLapTriggerId("0x7ff");
    CTProcessingState processing;
    ProcessingHooks hooks(processing, settings, h);
    auto tables = std::make_shared<CTParameterTables>();

    h.shared->nAcqState.store(ACQ_PARAMETER_LOAD_DUE);
    CTParameterLoader(settings, *tables, *h.hostLink, *h.log, *h.shared, hooks).Run();
    ASSERT_EQ(h.shared->nAcqState.load(), ACQ_PARAMETER_LOAD_DUE)
        << ::testing::PrintToString(h.Log());
    ASSERT_TRUE(processing.BuildDecodePlan(tables, *h.log));

    h.shared->ullClockTimeBase.store(kClockBase);
    h.shared->pExitEvent = std::make_shared<platform::Event>(true, false);
    h.shared->nRunFlag.store(1);
    auto worker = processing.CreateWorker(h.shared, h.queue, tables, h.hostLink, h.log);
    auto thread = platform::Thread::create(&RunWorker, worker.get(), false);
    ASSERT_NE(thread, nullptr);

    h.queue->Append(MakeFrame(0x100, T0, {0x34, 0x12, 0xFE, 0, 0xFF, 0x0F}, 8, 0));
    h.queue->Append(MakeFrame(0x200, T0 + 1 * kMs, {0xAB, 0xC0}, 8, 1));
    h.queue->Append(MakeFrame(0x200, T0, {0xAB, 0xC0}, 8, 0));  // no 0x200 on bus 0
    h.queue->Append(MakeFrame(0x7FF, T0 + 5 * kMs, {}, 8, 1));  // the lap trigger
    h.queue->Append(MakeFrame(0x100, T0 + 9 * kMs, {0x01, 0x00, 0x7F, 0, 0x00, 0x08}, 8, 0));
    h.queue->Append(MakeFrame(0x100, T0 + 20 * kMs, {}, 8, 2));  // beyond the bus table
    EXPECT_TRUE(proctest::Eventually([&] { return h.host.Count("AddSamples") >= 7; }));
    h.shared->pExitEvent->set();
    ASSERT_EQ(thread->wait(60'000), platform::WaitResult::Signaled);

    struct Expected {
        uint32_t channelId;
        uint64_t time;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Expected> expected = {
        {1, T0, {0x34, 0x12}},           {2, T0, {0xFE}},
        {3, T0, {0xFF, 0xFF}},  // 12-bit signed -1, sign-extended to 16 bits
        {4, T0 + 1 * kMs, {0xBC, 0x0A}}, {1, T0 + 10 * kMs, {0x01, 0x00}},  // on the 10 ms grid
        {2, T0 + 10 * kMs, {0x7F}},      {3, T0 + 10 * kMs, {0x00, 0xF8}},  // -2048
    };
    const auto samples = h.Samples();
    ASSERT_EQ(samples.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(samples[i].channelId, expected[i].channelId) << i;
        EXPECT_EQ(samples[i].time, kClockBase + expected[i].time) << i;
        EXPECT_EQ(samples[i].bytes, expected[i].bytes) << i;
    }

    // Each sample has the size of the data type its channel was declared with.
    const auto lists = h.host.CallsNamed("DeclareParameterList");
    ASSERT_EQ(lists.size(), 2u);  // the parameters, then the statistics channels
    for (const auto& sample : samples) {
        ASSERT_LE(sample.channelId, lists[0].channels.size());
        const auto& channel = lists[0].channels[sample.channelId - 1];
        EXPECT_EQ(channel.channelId, sample.channelId);
        EXPECT_EQ(sample.bytes.size(), SizeOfType(channel.dataType)) << channel.identifier;
    }

    const auto laps = h.host.CallsNamed("AddLapTrigger");
    ASSERT_EQ(laps.size(), 1u);
    EXPECT_EQ(laps[0].time, kClockBase + T0 + 5 * kMs);
    EXPECT_EQ(h.Log(), (std::vector<std::string>{"Lap trigger 1 occured",
                                                 "Exit event occur, stop processing data thread"}));
}

}  // namespace
