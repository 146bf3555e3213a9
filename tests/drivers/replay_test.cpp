// Traffic sources through the libraries: a candump trace replayed "fast" arrives in file
// order on the mapped channels with the trace's time gaps in its time stamps, the
// generator produces its pattern, and CANSIM_CONFIG is read when a library is loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/pcan/pcan_driver_abi.h"
#include "temp_dir.h"
#include "vector_fixture.h"

namespace cansimtest {
namespace {

const char* const kTrace =
    "(1436509052.000000) can0 100#01\n"
    "(1436509052.000500) can1 18FF0001#0203\n"
    "this line is not a frame\n"
    "(1436509052.001000) can2 300#\n"  // no channel 2 in the default configuration
    "(1436509052.002000) can1 200#R\n"
    "(1436509052.010000) can0 400#AABBCCDDEEFF0011\n";

struct Received {
    uint8_t channel;
    uint32_t id;
    uint8_t flags;
    uint8_t dlc;
    uint32_t timeStamp;
};

class Replay : public VectorFixture {
  protected:
    std::string configure(const std::string& extra) {
        const std::string trace = m_dir.write("trace.log", kTrace);
        const std::string text = "trace=" + trace + "\n" + extra;
        EXPECT_EQ(sim().configure(text.c_str()), CANSIM_OK);
        return trace;
    }

    std::vector<Received> readAll(int32_t port) {
        std::vector<Received> received;
        vectorabi::Event* event = nullptr;
        while (api().receive(port, &event) == 0) {
            received.push_back({event->channelIndex, event->tagData.msg.id,
                                event->tagData.msg.flags, event->tagData.msg.dlc,
                                event->timeStamp});
        }
        return received;
    }

    testsupport::TempDir m_dir;
};

TEST_F(Replay, FastPacingDeliversTheTraceInFileOrder) {
    configure("pacing=fast\n");
    CansimStats stats{};
    sim().stats(&stats);
    EXPECT_EQ(stats.sourceState, static_cast<uint32_t>(CANSIM_SOURCE_WAITING));

    const int32_t port = openActivePort();
    const std::vector<Received> received = readAll(port);
    ASSERT_EQ(received.size(), 4u);
    const uint32_t ids[] = {0x100, 0x98FF0001, 0x200, 0x400};
    const uint8_t channels[] = {0, 1, 1, 0};
    const uint32_t offsetTicks[] = {0, 50, 200, 1000};  // 10-us units after the first frame
    for (std::size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].id, ids[i]);
        EXPECT_EQ(received[i].channel, channels[i]);
        // Start and port reset differ by a fraction of a tick, so allow one tick of rounding.
        const uint32_t gap = received[i].timeStamp - received[0].timeStamp;
        EXPECT_GE(gap + 1, offsetTicks[i]);
        EXPECT_LE(gap, offsetTicks[i] + 1);
    }
    EXPECT_EQ(received[2].flags, vectorabi::kFlagRemoteFrame);
    EXPECT_EQ(received[3].dlc, 8);

    sim().stats(&stats);
    EXPECT_EQ(stats.framesQueued, 4u);
    EXPECT_EQ(stats.framesUnmapped, 1u);
    EXPECT_EQ(stats.linesSkipped, 1u);
    EXPECT_EQ(stats.sourceState, static_cast<uint32_t>(CANSIM_SOURCE_FINISHED));
}

TEST_F(Replay, TheMapDecidesWhichChannelAnInterfaceFeeds) {
    configure("pacing=fast\nmap.can0=1\nmap.can2=0\n");
    const int32_t port = openActivePort();
    const std::vector<Received> received = readAll(port);
    ASSERT_EQ(received.size(), 3u) << "can1 is not in the map";
    EXPECT_EQ(received[0].id, 0x100u);
    EXPECT_EQ(received[0].channel, 1);
    EXPECT_EQ(received[1].id, 0x300u);
    EXPECT_EQ(received[1].channel, 0);
}

TEST_F(Replay, ReplayRestartsWhenANewPortGoesOnTheBus) {
    configure("pacing=fast\n");
    const int32_t first = openActivePort();
    EXPECT_EQ(readAll(first).size(), 4u);
    // As after an arming check: the first port stays open, a second one is opened.
    int32_t second = -1;
    uint32_t permission = 0;
    ASSERT_EQ(api().openPort(&second, "CANDataSource", 3, 3, &permission, 1024), 0);
    ASSERT_EQ(api().activate(second, 3), 0);
    EXPECT_EQ(readAll(first).size(), 0u) << "fast replay feeds the port that started it";
    EXPECT_EQ(readAll(second).size(), 4u);
}

TEST_F(Replay, OnlyActiveChannelsTakeReplayedFrames) {
    configure("pacing=fast\n");
    const int32_t port = openActivePort(1);
    const std::vector<Received> received = readAll(port);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].id, 0x100u);
    EXPECT_EQ(received[1].id, 0x400u);
}

TEST_F(Replay, GeneratorProducesItsPattern) {
    ASSERT_EQ(sim().configure("generator.ids=100,101,18FF0001\n"
                              "generator.rate=1000\n"
                              "generator.count=7\n"
                              "generator.payload=counter\n"
                              "generator.interface=can1\n"
                              "pacing=fast\n"),
              CANSIM_OK);
    const int32_t port = openActivePort();
    std::vector<vectorabi::Event> events;
    vectorabi::Event* event = nullptr;
    while (api().receive(port, &event) == 0) {
        events.push_back(*event);
    }
    ASSERT_EQ(events.size(), 7u);
    const uint32_t ids[] = {0x100, 0x101, 0x98FF0001};
    for (std::size_t k = 0; k < events.size(); ++k) {
        SCOPED_TRACE(k);
        // Copies: the packed record's fields may sit unaligned in the vector.
        const uint32_t id = events[k].tagData.msg.id;
        const uint32_t timeStamp = events[k].timeStamp;
        const uint32_t firstTimeStamp = events[0].timeStamp;
        EXPECT_EQ(events[k].channelIndex, 1);
        EXPECT_EQ(id, ids[k % 3]);
        EXPECT_EQ(events[k].tagData.msg.dlc, 8);
        EXPECT_EQ(events[k].tagData.msg.data[0], k);
        EXPECT_EQ(events[k].tagData.msg.data[1], 0);
        const uint32_t gap = timeStamp - firstTimeStamp;
        EXPECT_GE(gap + 1, 100 * k);  // 1 ms apart at 1000 frames/s
        EXPECT_LE(gap, 100 * k + 1);
    }
}

TEST_F(Replay, ARejectedConfigurationChangesNothing) {
    const std::string trace = configure("pacing=fast\n");
    const std::string bad = m_dir.write("bad.ini", "trace=" + trace + "\npacing=sometimes\n");
    EXPECT_EQ(sim().load_config(bad.c_str()), CANSIM_E_CONFIG);
    char reason[256] = {};
    sim().last_error(reason, sizeof reason);
    EXPECT_NE(std::string(reason).find("bad.ini: line 2: pacing must be realtime or fast"),
              std::string::npos)
        << reason;
    EXPECT_EQ(readAll(openActivePort()).size(), 4u) << "the earlier configuration still holds";
}

TEST(ReplayPcan, EachPcanLibraryTakesItsInterface) {
    testsupport::TempDir dir;
    const std::string trace = dir.write("trace.log", kTrace);
    const std::string text = "trace=" + trace + "\npacing=fast\n[Pcan_2pcc]\ninterface=can0\n";
    LoadedDriver first("Pcan_pcc.so");
    LoadedDriver second("Pcan_2pcc.so");
    ASSERT_TRUE(first.ok() && second.ok());
    for (const LoadedDriver* driver : {&first, &second}) {
        driver->control().reset();
        ASSERT_EQ(driver->control().configure(text.c_str()), CANSIM_OK);
    }
    const auto readIds = [](const LoadedDriver& driver, const char* prefix) {
        const std::string init = std::string(prefix) + "Init";
        const std::string readEx = std::string(prefix) + "ReadEx";
        EXPECT_EQ(driver.function<pcanabi::InitFn>(init.c_str())(0x1C, 0), 0u);
        const auto read = driver.function<pcanabi::ReadExFn>(readEx.c_str());
        std::vector<uint32_t> ids;
        pcanabi::Msg msg{};
        pcanabi::Timestamp stamp{};
        while (read(&msg, &stamp) == 0) {
            ids.push_back(msg.id | (msg.msgType & 0x02 ? 0x80000000u : 0));
        }
        return ids;
    };
    // Pcan_pcc is channel 0 and takes can0 by its number; Pcan_2pcc takes can0 by its section.
    EXPECT_EQ(readIds(first, "CAN_"), (std::vector<uint32_t>{0x100, 0x400}));
    EXPECT_EQ(readIds(second, "CAN2_"), (std::vector<uint32_t>{0x100, 0x400}));
    first.control().reset();
    second.control().reset();
}

TEST(ReplayEnvironment, ConfigurationIsReadWhenTheLibraryIsLoaded) {
    testsupport::TempDir dir;
    const std::string trace = dir.write("trace.log", kTrace);
    const std::string ini = dir.write("sim.ini",
                                      "trace=trace.log\npacing=fast\nmap.can1=0\n"
                                      "[vector]\nchannels=15:1:0x4\n");
    ASSERT_TRUE(copyDriver("vcand32.so", dir.path()));
    testsupport::ScopedEnv env("CANSIM_CONFIG", ini.c_str());
    LoadedDriver driver("vcand32.so", dir.path());
    ASSERT_TRUE(driver.ok()) << driver.error();

    ASSERT_EQ(driver.function<vectorabi::OpenDriverFn>("ncdOpenDriver")(), 0);
    int32_t count = 0;
    ASSERT_EQ(driver.function<vectorabi::GetDriverConfigFn>("ncdGetDriverConfig")(&count, nullptr),
              0);
    EXPECT_EQ(count, 1);
    int32_t port = -1;
    uint32_t permission = 0;
    ASSERT_EQ(
        driver.function<vectorabi::OpenPortFn>("ncdOpenPort")(&port, "t", 4, 4, &permission, 64),
        0);
    ASSERT_EQ(driver.function<vectorabi::ActivateChannelFn>("ncdActivateChannel")(port, 4), 0);
    const auto receive = driver.function<vectorabi::Receive1Fn>("ncdReceive1");
    vectorabi::Event* event = nullptr;
    ASSERT_EQ(receive(port, &event), 0);
    EXPECT_EQ(event->tagData.msg.id, 0x98FF0001u);
    ASSERT_EQ(receive(port, &event), 0);
    EXPECT_EQ(event->tagData.msg.id, 0x200u);
    EXPECT_EQ(receive(port, &event), vectorabi::kQueueIsEmpty);
}

TEST(ReplayEnvironment, ABadFileAtLoadIsReportedAndDefaultsApply) {
    testsupport::TempDir dir;
    const std::string ini = dir.write("sim.ini", "[vector]\nchannels=21:1\n");
    ASSERT_TRUE(copyDriver("vcndrvms.so", dir.path()));
    testsupport::ScopedEnv env("CANSIM_CONFIG", ini.c_str());
    LoadedDriver driver("vcndrvms.so", dir.path());
    ASSERT_TRUE(driver.ok()) << driver.error();
    ASSERT_EQ(driver.function<vectorabi::OpenDriverFn>("ncdOpenDriver")(), 0);
    int32_t count = 0;
    ASSERT_EQ(driver.function<vectorabi::GetDriverConfigFn>("ncdGetDriverConfig")(&count, nullptr),
              0);
    EXPECT_EQ(count, 2);
    char reason[256] = {};
    driver.control().last_error(reason, sizeof reason);
    EXPECT_NE(std::string(reason).find("sim.ini: line 2: bad channel '21:1'"), std::string::npos)
        << reason;
}

}  // namespace
}  // namespace cansimtest
