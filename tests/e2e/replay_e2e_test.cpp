// `cds-host replay` as a user runs it: a trace and a parameter file in, a session file and
// a summary out, with nothing set up beforehand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host_runner.h"
#include "session_rows.h"
#include "temp_dir.h"

namespace e2e {
namespace {

const std::string kParams = std::string(CDS_TEST_EXAMPLES_DIR) + "/can_parameters.csv";

std::string replayArgs(const std::string& trace, const std::string& params,
                       const std::string& out) {
    return "replay " + trace + " --params " + params + " --out " + out +
           " --drivers " CDS_TEST_DRIVER_DIR;
}

// Frames of the example parameter file on both buses, 0.5 ms apart.
std::string writeBusyTrace(const testsupport::TempDir& dir, int frames) {
    const std::string path = dir.file("busy.log");
    std::ofstream out(path);
    for (int i = 0; i < frames; ++i) {
        char line[96];
        const double time = 1000.0 + 0.0005 * i;
        if (i % 2 == 0) {
            std::snprintf(line, sizeof line, "(%.6f) can0 100#%02X%02X000000000000\n", time,
                          i & 0xFF, (i >> 8) & 0xFF);
        } else {
            std::snprintf(line, sizeof line, "(%.6f) can1 200#%02X%02X000000000000\n", time,
                          i & 0xFF, (i >> 8) & 0xFF);
        }
        out << line;
    }
    return path;
}

TEST(ReplayE2E, MaxSpeedLosesNoFrameOfALongTrace) {
    testsupport::TempDir dir;
    const std::string trace = writeBusyTrace(dir, 100000);
    for (const char* family : {"pcan", "vector"}) {
        SCOPED_TRACE(family);
        std::string output;
        const std::string out = dir.file(std::string(family) + ".sqlite");
        ASSERT_EQ(runHost(replayArgs(trace, kParams, out) + " --max --family " + family, output), 0)
            << output;
        EXPECT_NE(output.find("100000 frames over 50.0 s"), std::string::npos) << output;
        EXPECT_NE(output.find("drivers:     100000 frames delivered, 0 lost, 0 fed no channel"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("data source: 0 queue overflows, late frames 0"), std::string::npos)
            << output;
        // 50 s of 10 ms grids: 4 + 4 signals, one of them sub-sampled at 100 ms, and the
        // first frames of each signal sent at their own times besides. (The statistics
        // channels add a sample or two per second of running time.)
        const auto db = testsupport::openSessionRows(out);
        host::Statement decoded =
            db->prepare("SELECT COUNT(*) FROM samples WHERE channel_id < 65000");
        ASSERT_TRUE(decoded.step());
        EXPECT_EQ(decoded.columnInt(0), 35508);
    }
}

TEST(ReplayE2E, ARefusedStartLeavesNoFileAndNamesTheCause) {
    testsupport::TempDir dir;
    const std::string trace = writeBusyTrace(dir, 10);
    const std::string out = dir.file("refused.sqlite");
    const std::string noRate =
        dir.write("no_rate.csv",
                  "Bus,Powertrain\nCAN "
                  "ID,,,,,Name\n0x100,,,,,Speed,7,16,,NO,NO,LSB_FIRST,1,0,,%d,,0,1,,0,1,-,\n");
    std::string output;
    EXPECT_EQ(runHost(replayArgs(trace, noRate, out), output), 1) << output;
    EXPECT_NE(output.find("Parameter 0x100:Speed rate is not defined"), std::string::npos)
        << output;
    EXPECT_NE(output.find("no session file was kept"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(out));

    output.clear();
    EXPECT_EQ(runHost(replayArgs(trace, dir.file("missing.csv"), out), output), 1) << output;
    EXPECT_NE(output.find("cannot read parameter file " + dir.file("missing.csv")),
              std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(out));

    output.clear();
    const std::string noBus = dir.write("no_bus.csv", "CAN ID\n");
    EXPECT_EQ(runHost(replayArgs(trace, noBus, out), output), 1) << output;
    EXPECT_NE(output.find("has no Bus row"), std::string::npos) << output;
}

TEST(ReplayE2E, RefusesBadOptionsWithTheReason) {
    const struct {
        std::string options;
        std::string reason;
    } cases[] = {
        {"--speed 0", "--speed takes a whole factor 1..1000"},
        {"--speed 2 --max", "--speed and --max exclude each other"},
        {"--map can0", "--map takes INTERFACE=CHANNEL pairs"},
        {"--family kvaser", "--family is pcan or vector"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(runHost("replay t.log --params p.csv --out o.sqlite " + c.options, output), 2);
        EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace e2e
