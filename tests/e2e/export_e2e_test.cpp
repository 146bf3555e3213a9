// `cds-host export` and `inspect` on a session recorded from a trace with a known decode.
#include <gtest/gtest.h>

#include <regex>

#include "host_runner.h"
#include "temp_dir.h"

namespace e2e {
namespace {

const std::string kFixtures = CDS_TEST_FIXTURES_DIR;

class ExportE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string output;
        // Temp 40 at 0 s and -50 at 0.01 s on the first bus, Yaw 10 at 0.03 s on the second.
        ASSERT_EQ(runHost("replay " + kFixtures + "/known_candump_x.log --dbc " + kFixtures +
                              "/powertrain.dbc," + kFixtures + "/chassis.dbc --max --out " +
                              session + " --drivers " CDS_TEST_DRIVER_DIR " 2>/dev/null",
                          output),
                  0)
            << output;
    }
    std::string exportWide(const std::string& options) {
        std::string output;
        EXPECT_EQ(runHost("export " + session + " --wide " + dir.file("wide.csv") + " " + options,
                          output),
                  0)
            << output;
        return testsupport::ReadFile(dir.file("wide.csv"));
    }

    testsupport::TempDir dir;
    const std::string session = dir.file("known.sqlite");
};

TEST_F(ExportE2E, WideTableLeavesGapsBlankOrHoldsAndKeepsToTheWindow) {
    // The second bus's library starts its time line a little after the first's (microseconds;
    // more on a loaded machine).
    const struct {
        const char* options;
        const char* table;  // a regular expression
    } cases[] = {
        {"--channels Temp,Yaw",
         "time_s,Temp,Yaw\n0\\.000000000,40,\n0\\.010000000,-50,\n0\\.03\\d{7},,10\n"},
        {"--channels Temp,Yaw --hold",
         "time_s,Temp,Yaw\n0\\.000000000,40,\n0\\.010000000,-50,\n0\\.03\\d{7},-50,10\n"},
        {"--channels Yaw,Temp --from 0.005 --to 0.02", "time_s,Yaw,Temp\n0\\.010000000,,-50\n"},
    };
    for (const auto& c : cases) {
        const std::string table = exportWide(c.options);
        EXPECT_TRUE(std::regex_match(table, std::regex(c.table))) << c.options << "\n" << table;
    }
    const std::string utc = exportWide("--channels Speed --utc");
    EXPECT_TRUE(std::regex_search(
        utc,
        std::regex("^time_utc,Speed\n\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{9}Z,2000\n")))
        << utc;
}

TEST_F(ExportE2E, PerChannelFilesFollowTheChoiceAndUnknownNamesAreRefused) {
    std::string output;
    ASSERT_EQ(
        runHost("export " + session + " --csv " + dir.file("csv") + " --channels Yaw", output), 0)
        << output;
    EXPECT_NE(output.find("wrote 1 channel files"), std::string::npos) << output;

    output.clear();
    EXPECT_EQ(
        runHost("export " + session + " --wide " + dir.file("x.csv") + " --channels Nope", output),
        1);
    EXPECT_NE(output.find("the session has no channel named 'Nope'"), std::string::npos) << output;
}

TEST_F(ExportE2E, InspectShowsMeanDeviationAndRate) {
    std::string output;
    ASSERT_EQ(runHost("inspect " + session, output), 0) << output;
    // Temp: 40 and -50, 10 ms apart: mean -5, deviation 45, 100 Hz, no gap.
    EXPECT_TRUE(std::regex_search(
        output, std::regex("Temp +Engine +degC +2 +40 +-50 +-50 +40 +-5 +45 +100 +0\n")))
        << output;
}

}  // namespace
}  // namespace e2e
