// `cds-host import-dbc` on DBC files of our own that use every construct it handles, and
// `cds-host replay --dbc` decoding a known frame through the plug-in on both card families.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host_runner.h"
#include "session_values.h"
#include "temp_dir.h"

namespace e2e {
namespace {

const std::string kFixtures = CDS_TEST_FIXTURES_DIR;
const std::string kDbcPair = kFixtures + "/powertrain.dbc " + kFixtures + "/chassis.dbc";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ImportDbcE2E, WritesTheHandCheckedCsvAndWarnsAboutWhatItCannotExpress) {
    testsupport::TempDir dir;
    std::string warnings;
    ASSERT_EQ(runHost("import-dbc --verbose " + kDbcPair, warnings, dir.file("out.csv")), 0)
        << warnings;
    EXPECT_EQ(readText(dir.file("out.csv")), readText(kFixtures + "/powertrain_chassis.csv"));
    for (const char* expected : {
             "message Tyres (0x200): cycle time 2000 ms is slower than the data source's "
             "slowest rate; written as 1000 ms",
             "message Tyres (0x200) signal Page: value table not carried over",
             "message Tyres (0x200) signal Counter: extended multiplexing (SG_MUL_VAL_)",
             "message Tyres (0x200) signal Counter: extended multiplexing (a multiplexed "
             "multiplexer)",
             "message Short (0x300) signal Speed: name used before; written as Speed_Short",
             "message ExtFrame (0x100000) signal Big: 40-bit signal",
             "message ExtFrame (0x100000) signal Outside: lies beyond the frame's 8 bytes (a "
             "classic frame carries at most 8)",
             "message ExtFrame (0x100000) signal Heat: IEEE float signal refused",
             "message HighStd (0x1234): standard identifier above 0x7FF",
             "message Body (0x400) signal Speed: name used before; written as Speed_Body",
         }) {
        EXPECT_NE(warnings.find(expected), std::string::npos) << expected << "\n" << warnings;
    }
    // Without --verbose, one line per kind of warning with its count and first case.
    std::string kinds;
    ASSERT_EQ(runHost("import-dbc " + kDbcPair, kinds, dir.file("out.csv")), 0) << kinds;
    EXPECT_NE(kinds.find("warning: 2 x name used before (first: message Short (0x300) signal "
                         "Speed: name used before; written as Speed_Short)\n"),
              std::string::npos)
        << kinds;
    EXPECT_EQ(kinds.find("Speed_Body"), std::string::npos) << kinds;
}

// Both card families read each byte where an 8-byte frame has it, so a Motorola signal
// of a short frame has one start bit whatever --family says.
TEST(ImportDbcE2E, NamesBusesAndPlacesShortMotorolaFramesAlikeForBothFamilies) {
    for (const char* family : {"pcan", "vector"}) {
        SCOPED_TRACE(family);
        std::string output;
        ASSERT_EQ(runHost("import-dbc " + kDbcPair + " --bus-names Drive,Body --family " + family +
                              " --rate 50 2>/dev/null",
                          output),
                  0);
        EXPECT_NE(output.find("\nBus,Drive\n"), std::string::npos) << output;
        EXPECT_NE(output.find("\nBus,Body\n"), std::string::npos) << output;
        EXPECT_NE(output.find("\n0x300,Short,,,,Torque,0,16,,YES,NO,MSB_FIRST,0.5,0,,%.1f,Nm,-1000,"
                              "1000,Short.Torque,-1000,1000,50,\n"),
                  std::string::npos)
            << output;
    }
}

// A statement it cannot read is left out with one warning naming its line; the rest of the
// file is imported, as cantools does.
TEST(ImportDbcE2E, SkipsWhatItCannotReadAndImportsTheRest) {
    testsupport::TempDir dir;
    const std::string dbc = dir.write("mixed.dbc",
                                      "BO_ 1 A: 8 X\n"
                                      " SG_ Broken : 0|8@2+ (1,0) [0|0] \"\" X\n"
                                      " SG_ FarOut : 4294967295|8@1+ (1,0) [0|0] \"\" X\n"
                                      " SG_ Kept : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                      " SG_ Bare m : 16|8@1+ (1,0) [0|0] \"\" X\n"
                                      "BO_ 2 B: 3221225472 X\n"
                                      " SG_ OfTheLongFrame : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                      "BO_ 3 C: 8 X\n"
                                      " SG_ AfterIt : 0|8@1+ (1,0) [0|0] \"\" X\n");
    std::string warnings;
    ASSERT_EQ(runHost("import-dbc --verbose " + dbc, warnings, dir.file("out.csv")), 0) << warnings;
    const std::string csv = readText(dir.file("out.csv"));
    for (const char* row :
         {"\n0x1,A,,,,Kept,15,8,", ",,,,,Bare,23,8,,NO", "\n0x3,C,,,,AfterIt,7,8,"}) {
        EXPECT_NE(csv.find(row), std::string::npos) << row << "\n" << csv;
    }
    for (const char* gone : {"Broken", "FarOut", "OfTheLongFrame"}) {
        EXPECT_EQ(csv.find(gone), std::string::npos) << gone << "\n" << csv;
    }
    for (const char* expected : {
             "line 2: byte order is @0 or @1; SG_ left out",
             "line 3: start bit beyond 511; SG_ left out",
             "line 5: multiplexer indicator 'm' without a value; Bare read as not multiplexed",
             "line 6: message length beyond 64; BO_ and its signals left out",
         }) {
        EXPECT_NE(warnings.find(expected), std::string::npos) << expected << "\n" << warnings;
    }
}

TEST(ImportDbcE2E, RefusesWhatItCannotReadWithTheReason) {
    const struct {
        std::string arguments;
        int status;
        std::string reason;
    } cases[] = {
        {"import-dbc /nonexistent/none.dbc", 1, "cannot read DBC file /nonexistent/none.dbc"},
        {"import-dbc " + kDbcPair + " --bus-names OnlyOne", 2,
         "--bus-names needs one name per DBC file (2)"},
        {"import-dbc " + kDbcPair + " --rate 0", 2, "--rate takes milliseconds above 0"},
        {"import-dbc", 2, "give at least one DBC file"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(runHost(c.arguments, output), c.status) << c.arguments;
        EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    }
}

TEST(ImportDbcE2E, ReplayDecodesTheDbcSignalsOnBothCardFamilies) {
    testsupport::TempDir dir;
    const std::string trace = dir.write("known.log",
                                        "(100.000000) can0 100#401F50000C800000\n"
                                        "(100.010000) can0 100#401FF6000C800000\n"
                                        "(100.020000) can0 300#FF380A00\n"
                                        "(100.030000) can1 400#E8030000\n"
                                        "(100.050000) can1 400#E803\n");
    for (const char* family : {"pcan", "vector"}) {
        SCOPED_TRACE(family);
        const std::string session = dir.file(std::string(family) + ".sqlite");
        std::string output;
        ASSERT_EQ(runHost("replay " + trace + " --dbc " + kFixtures + "/powertrain.dbc," +
                              kFixtures + "/chassis.dbc --max --family " + family + " --out " +
                              session + " --drivers " CDS_TEST_DRIVER_DIR " 2>/dev/null",
                          output),
                  0)
            << output;
        // Speed 0x1F40 x 0.25; Temp 0x50 and 0xF6 (signed) - 40; Pressure 0x0C8 x 0.01;
        // Torque 0xFF38 (signed) x 0.5 from a 4-byte Motorola frame; Yaw 1000 x 0.01, the
        // second time from a 2-byte frame that lacks Speed_Body's byte: no value for it.
        EXPECT_EQ(decodedValues(session),
                  "Pressure=2.0 2.0;Speed=2000.0 2000.0;Speed_Body=0.0;Speed_Short=10.0;"
                  "Temp=40.0 -50.0;Torque=-100.0;Yaw=10.0 10.0;");
    }
}

}  // namespace
}  // namespace e2e
