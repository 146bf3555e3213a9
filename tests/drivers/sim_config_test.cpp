// The CANSIM_CONFIG file: what each key takes, what is refused and why, and how trace
// interfaces are routed to channels.
#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"
#include "traffic/sim_config.h"

namespace cansim {
namespace {

TEST(SimConfig, ReadsAFullVectorConfiguration) {
    testsupport::TempDir dir;
    dir.write("t.log", "(1.0) can0 123#00\n");
    const std::string text =
        "; replay a trace onto both channels\n"
        "trace = t.log\n"
        "pacing=fast\r\n"
        "speed = 20\n"
        "fast.reads = extended\n"
        "map.can0=1\n"
        "map.vcan-x=0\n"
        "\n"
        "[vector]\n"
        "# hardware type:transceiver:mask\n"
        "channels = 21:1:0x1, 15:0:2 2:3:4\n"
        "[Pcan_2pcc]\n"
        "interface=can1\n";
    SimConfig config;
    std::string error;
    ASSERT_TRUE(parseConfig(text, dir.path(), config, error)) << error;
    EXPECT_EQ(config.source.kind, SourceKind::kTrace);
    EXPECT_EQ(config.source.tracePath, dir.path() + "/t.log");
    EXPECT_EQ(config.source.pacing, Pacing::kFast);
    EXPECT_EQ(config.source.speed, 20u);
    EXPECT_TRUE(config.source.extendedReadOnly);
    ASSERT_EQ(config.map.size(), 2u);
    EXPECT_EQ(config.map[0].interfaceName, "can0");
    EXPECT_EQ(config.map[0].channel, 1u);
    EXPECT_EQ(config.map[1].interfaceName, "vcan-x");
    ASSERT_TRUE(config.vectorChannels.has_value());
    ASSERT_EQ(config.vectorChannels->size(), 3u);
    EXPECT_EQ((*config.vectorChannels)[0].hardwareType, 21);
    EXPECT_EQ((*config.vectorChannels)[1].transceiver, 0);
    EXPECT_EQ((*config.vectorChannels)[1].mask, 2u);
    EXPECT_EQ((*config.vectorChannels)[2].mask, 4u);
    EXPECT_EQ(config.interfaceOf("Pcan_2pcc"), "can1");
    EXPECT_FALSE(config.interfaceOf("PCAN_USB").has_value());
}

TEST(SimConfig, ReadsAGenerator) {
    SimConfig config;
    std::string error;
    ASSERT_TRUE(
        parseConfig("generator.ids=100, 7FF 18FF0001\n"
                    "generator.rate=2000\n"
                    "generator.count=10\n"
                    "generator.dlc=4\n"
                    "generator.payload=fixed:DEADBEEF\n"
                    "generator.interface=can1\n"
                    "[vector]\n"
                    "channels=\n",
                    "/", config, error))
        << error;
    EXPECT_EQ(config.source.kind, SourceKind::kGenerator);
    EXPECT_EQ(config.source.pacing, Pacing::kRealtime);
    const GeneratorSpec& spec = config.source.generator;
    EXPECT_EQ(spec.ids, (std::vector<uint32_t>{0x100, 0x7FF, CANSIM_EXTENDED_ID | 0x18FF0001}));
    EXPECT_EQ(spec.ratePerSecond, 2000u);
    EXPECT_EQ(spec.count, 10u);
    EXPECT_EQ(spec.dlc, 4);
    EXPECT_EQ(spec.payload, Payload::kFixed);
    EXPECT_EQ(spec.fixed[0], 0xDE);
    EXPECT_EQ(spec.fixed[3], 0xEF);
    EXPECT_EQ(spec.fixed[4], 0);
    EXPECT_EQ(spec.interfaceName, "can1");
    ASSERT_TRUE(config.vectorChannels.has_value());
    EXPECT_TRUE(config.vectorChannels->empty()) << "an empty list is an empty configuration";
}

TEST(SimConfig, RefusesBadInputWithTheLineAndReason) {
    struct Case {
        std::string text;
        std::string reason;  // part of the error
    };
    const Case cases[] = {
        {"pacing=slow\n", "line 1: pacing must be realtime or fast"},
        {"speed=0\n", "speed must be a whole factor 1..1000"},
        {"fast.reads=some\n", "fast.reads must be all or extended"},
        {"speed=1001\n", "speed must be a whole factor 1..1000"},
        {"\n\nnonsense\n", "line 3: expected key=value"},
        {"colour=red\n", "unknown key 'colour'"},
        {"[vector\n", "without ']'"},
        {"[Pcan_3pcc]\n", "unknown section [Pcan_3pcc]"},
        {"[vector]\ninterface=can0\n", "unknown key 'interface' in [vector]"},
        {"[PCAN_USB]\ninterface=a very long name\n", "[PCAN_USB] takes interface="},
        {"map.can0=64\n", "map.<interface>=<channel 0..63>"},
        {"map.can0=-1\n", "map.<interface>"},
        {"map.=1\n", "map.<interface>"},
        {"map.can0=1\nmap.can0=2\n", "line 2: key 'map.can0' given twice"},
        {"generator.ids=800\n", "bad identifier '800'"},
        {"generator.ids=18FF001\n", "bad identifier '18FF001'"},
        {"generator.ids=\n", "no identifiers"},
        {"generator.rate=0\ngenerator.ids=1\n", "generator.rate"},
        {"generator.rate=10000001\ngenerator.ids=1\n", "generator.rate"},
        {"generator.dlc=9\ngenerator.ids=1\n", "generator.dlc"},
        {"generator.count=18446744073709551616\ngenerator.ids=1\n", "generator.count"},
        {"generator.payload=fixed:ABC\ngenerator.ids=1\n", "generator.payload"},
        {"generator.rate=5\n", "generator settings without generator.ids"},
        {"trace=/etc/hostname\ngenerator.ids=1\n", "both trace= and a generator"},
        {"trace=/no/such/trace.log\n", "cannot be read"},
        {"[vector]\nchannels=21:1\n", "bad channel '21:1'"},
        {"[vector]\nchannels=256:1:1\n", "bad channel"},
        {"[vector]\nchannels=21:1:0x100000000\n", "bad channel"},
        {"trace=" + std::string(2000, 'x') + "\n", "longer than 1024"},
        {std::string("pacing=fast\0x\n", 14), "NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        SimConfig config;
        std::string error;
        EXPECT_FALSE(parseConfig(c.text, "/", config, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::string tooMany = "[vector]\nchannels=";
    for (int i = 0; i < 65; ++i) {
        tooMany += "21:1:1 ";
    }
    SimConfig config;
    std::string error;
    EXPECT_FALSE(parseConfig(tooMany, "/", config, error));
    EXPECT_NE(error.find("more than 64 channels"), std::string::npos) << error;
    EXPECT_FALSE(parseConfig(std::string(kMaxConfigBytes + 1, '\n'), "/", config, error));
}

TEST(SimConfig, FileTracePathsAreRelativeToTheFile) {
    testsupport::TempDir dir;
    dir.write("trace.log", "(1.0) can0 123#00\n");
    const std::string path = dir.write("sim.ini", "trace=trace.log\n");
    SimConfig config;
    std::string error;
    ASSERT_TRUE(loadConfigFile(path, config, error)) << error;
    EXPECT_EQ(config.source.tracePath, dir.path() + "/trace.log");
    EXPECT_FALSE(loadConfigFile(dir.file("missing.ini"), config, error));
    EXPECT_NE(error.find("missing.ini"), std::string::npos);
}

TEST(Routing, MapsInterfacesByTheMapOrByTheirNumber) {
    const Routing byNumber;
    EXPECT_EQ(byNumber.channelFor("can0"), 0);
    EXPECT_EQ(byNumber.channelFor("vcan12"), 12);
    EXPECT_EQ(byNumber.channelFor("can64"), -1);
    EXPECT_EQ(byNumber.channelFor("can123"), -1);
    EXPECT_EQ(byNumber.channelFor("any"), -1);
    const Routing byMap({{"can0", 1}, {"can1", 0}});
    EXPECT_EQ(byMap.channelFor("can0"), 1);
    EXPECT_EQ(byMap.channelFor("can1"), 0);
    EXPECT_EQ(byMap.channelFor("can2"), -1) << "a map names every interface that feeds";
}

}  // namespace
}  // namespace cansim
