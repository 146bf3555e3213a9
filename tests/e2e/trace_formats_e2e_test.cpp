// Each trace format replayed through the plug-in from a small fixture with a known decode,
// the format found by content (the fixtures' names say nothing to the reader), and the
// lines that are not frames counted by reason in the summary.
#include <gtest/gtest.h>

#include "host_runner.h"
#include "session_values.h"
#include "temp_dir.h"

namespace e2e {
namespace {

const std::string kFixtures = CDS_TEST_FIXTURES_DIR;

// Speed 0x1F40 x 0.25, Temp 0x50 and 0xF6 (signed) - 40, Pressure 0x0C8 x 0.01 on the
// first bus; Yaw 1000 x 0.01 and Speed_Body 0 on the second.
constexpr const char* kBothBuses =
    "Pressure=2.0 2.0;Speed=2000.0 2000.0;Speed_Body=0.0;Temp=40.0 -50.0;Yaw=10.0;";
constexpr const char* kFirstBus = "Pressure=2.0 2.0;Speed=2000.0 2000.0;Temp=40.0 -50.0;";

TEST(TraceFormatsE2E, EachFormatDecodesItsKnownFramesAndCountsWhatItSkips) {
    const struct {
        const char* fixture;
        const char* summary;  // part of the summary's first line
        const char* decoded;
    } cases[] = {
        {"known_candump_x.log",
         "(candump): 3 frames over 0.0 s, 2 lines skipped (1 CAN FD frame, 1 error frame)",
         kBothBuses},
        {"known_absolute_hex.asc",
         "(Vector ASC): 3 frames over 0.0 s, 3 lines skipped (1 CAN FD frame, 1 error frame, 1 "
         "other event)",
         kBothBuses},
        {"known_relative_dec.asc", "(Vector ASC): 3 frames over 0.0 s, 0 lines skipped\n",
         kBothBuses},
        {"known_v11.trc", "(PCAN-View TRC): 2 frames over 0.0 s, 1 lines skipped (1 error frame)",
         kFirstBus},
        {"known_v20.trc", "(PCAN-View TRC): 2 frames over 0.0 s, 1 lines skipped (1 other event)",
         kFirstBus},
        {"known_v21.trc",
         "(PCAN-View TRC): 3 frames over 0.0 s, 2 lines skipped (1 CAN FD frame, 1 error frame)",
         kBothBuses},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string session = dir.file(std::string(c.fixture) + ".sqlite");
        std::string output;
        ASSERT_EQ(runHost("replay " + kFixtures + "/" + c.fixture + " --dbc " + kFixtures +
                              "/powertrain.dbc," + kFixtures + "/chassis.dbc --max --out " +
                              session + " --drivers " CDS_TEST_DRIVER_DIR,
                          output, dir.file("stdout.txt")),
                  0)
            << output;
        EXPECT_NE(testsupport::ReadFile(dir.file("stdout.txt")).find(c.summary), std::string::npos)
            << testsupport::ReadFile(dir.file("stdout.txt"));
        EXPECT_EQ(decodedValues(session), c.decoded);
    }
}

}  // namespace
}  // namespace e2e
