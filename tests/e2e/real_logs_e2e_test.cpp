// `cds-host replay --dbc` on the shapes real logs have, through the real program: a DBC
// without cycle times holding a multiplexed message, a signal name two messages use, a
// lowercase "m", a short Motorola frame, frames shorter than their signals; a one-bus log
// recorded on can1; a pause longer than the data source's default time-out; traces that
// tell their calendar start.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "host_runner.h"
#include "session_rows.h"
#include "store/sqlite_db.h"
#include "temp_dir.h"

namespace e2e {
namespace {

constexpr const char* kCarsDbc = R"(VERSION ""

NS_ :

BS_:

BU_: ECU

BO_ 256 ENGINE_DATA: 8 ECU
 SG_ ENGINE_RPM : 0|16@1+ (1,0) [0|0] "rpm" ECU

BO_ 257 POWERTRAIN_DATA: 8 ECU
 SG_ ENGINE_RPM : 0|16@1+ (0.25,0) [0|16000] "rpm" ECU
 SG_ GEAR m : 16|8@1+ (1,0) [0|0] "" ECU

BO_ 512 TYRES: 8 ECU
 SG_ PAGE M : 0|8@1+ (1,0) [0|0] "" ECU
 SG_ FRONT m0 : 8|16@1+ (0.01,0) [0|0] "bar" ECU
 SG_ REAR m1 : 8|16@1+ (0.01,0) [0|0] "bar" ECU

BO_ 768 STEER: 8 ECU
 SG_ ANGLE : 7|16@0- (0.1,0) [0|0] "deg" ECU

BO_ 1024 DOORS: 8 ECU
 SG_ LOCKED : 0|8@1+ (1,0) [0|0] "" ECU
 SG_ OPEN : 8|8@1+ (1,0) [0|0] "" ECU

BO_ 1280 SILENT: 8 ECU
 SG_ NEVER_SENT : 0|8@1+ (1,0) [0|0] "" ECU
)";

std::string hex(std::initializer_list<int> bytes) {
    std::string text;
    for (const int b : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", b & 0xFF);
        text += digits;
    }
    return text;
}

// Two seconds of the cars DBC on one interface: ENGINE_DATA every 10 ms, POWERTRAIN_DATA
// every 20 ms (RPM 2000 + i/2, gear 3), TYRES every 50 ms alternating pages 0 and 1 (2.10
// and 2.20 bar), STEER every 30 ms in 7-byte frames (-12.3 deg), DOORS every 100 ms in
// 1-byte frames (OPEN lies past them).
std::string carsTrace(const std::string& interfaceName) {
    std::string text;
    const auto frame = [&](double t, int id, const std::string& data) {
        char line[96];
        std::snprintf(line, sizeof line, "(%.6f) %s %03X#%s\n", 1689000000.0 + t,
                      interfaceName.c_str(), id, data.c_str());
        text += line;
    };
    for (int i = 0; i < 200; ++i) {
        const double t = i * 0.010;
        frame(t, 0x100, hex({0, 0, 0, 0, 0, 0, 0, 0}));
        if (i % 2 == 0) {
            const int rpm = (2000 + i) * 4;
            frame(t + 0.001, 0x101, hex({rpm, rpm >> 8, 3, 0, 0, 0, 0, 0}));
        }
        if (i % 5 == 0) {
            const int page = (i / 5) % 2;
            const int value = 210 + 10 * page;
            frame(t + 0.002, 0x200, hex({page, value, value >> 8, 0, 0, 0, 0, 0}));
        }
        if (i % 3 == 0) {
            frame(t + 0.003, 0x300, hex({-123 >> 8, -123, 0, 0, 0, 0, 0}));
        }
        if (i % 10 == 0) {
            frame(t + 0.004, 0x400, hex({1}));
        }
    }
    return text;
}

std::string replayArgs(const std::string& trace, const std::string& dbc, const std::string& out) {
    return "replay " + trace + " --dbc " + dbc + " --out " + out +
           " --drivers " CDS_TEST_DRIVER_DIR;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "name:count:period_ms;..." of the session's decoded channels.
std::string channelCounts(const std::string& session) {
    const std::unique_ptr<host::Database> rows = testsupport::openSessionRows(session);
    host::Database& db = *rows;
    host::Statement s = db.prepare(
        "SELECT c.name, (SELECT COUNT(*) FROM samples WHERE channel_id = c.channel_id), "
        "c.period_ns FROM channels c WHERE c.channel_id < 65000 ORDER BY c.channel_id");
    std::string text;
    while (s.step()) {
        text += s.columnText(0) + ":" + std::to_string(s.columnInt(1)) + ":" +
                std::to_string(s.columnInt(2) / 1000000) + ";";
    }
    return text;
}

std::string valuesOf(const std::string& session, const std::string& name) {
    const std::unique_ptr<host::Database> rows = testsupport::openSessionRows(session);
    host::Database& db = *rows;
    host::Statement s = db.prepare(
        "SELECT DISTINCT s.value FROM samples s JOIN channels c USING(channel_id) "
        "WHERE c.name = ? ORDER BY s.value");
    s.bind(1, name);
    std::string text;
    while (s.step()) {
        char value[32];
        std::snprintf(value, sizeof value, "%.2f ", s.columnDouble(0));
        text += value;
    }
    return text;
}

class RealLogsE2E : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
    const std::string dbc = dir.write("cars.dbc", kCarsDbc);
    const std::string can1 = dir.write("can1.log", carsTrace("can1"));
};

// A one-bus log on can1 feeds bus 0 by the identifiers it carries; rates come from the
// trace, per mux page for the multiplexed signals; both families decode the short Motorola
// frame alike.
TEST_F(RealLogsE2E, DecodesAOneBusLogOnCan1WithRatesFromTheTrace) {
    for (const char* family : {"pcan", "vector"}) {
        SCOPED_TRACE(family);
        const std::string session = dir.file(std::string(family) + ".sqlite");
        std::string output;
        ASSERT_EQ(runHost(replayArgs(can1, dbc, session) + " --family " + family, output), 0)
            << output;
        EXPECT_NE(output.find("buses:       can1 -> bus 0 (cars) (by the identifiers the "
                              "frames carry)"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("rates:       5 messages measured in the trace, 0 from the DBC, "
                              "1 at the default rate"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("(427 of 427 frames)"), std::string::npos) << output;
        EXPECT_EQ(output.find("ended early"), std::string::npos) << output;
        // Every frame on its own grid: 10, 20, 50 ms; each tyre page every 100 ms.
        EXPECT_EQ(channelCounts(session),
                  "ENGINE_RPM:200:10;ENGINE_RPM_POWERTRAIN_DATA:100:20;GEAR:100:20;PAGE:40:50;"
                  "FRONT:20:100;REAR:20:100;ANGLE:67:30;LOCKED:20:100;OPEN:0:100;"
                  "NEVER_SENT:0:100;");
        EXPECT_EQ(valuesOf(session, "ANGLE"), "-12.30 ");
        EXPECT_EQ(valuesOf(session, "FRONT"), "2.10 ");
        EXPECT_EQ(valuesOf(session, "REAR"), "2.20 ");
        EXPECT_NE(output.find("DOORS (0x400): 20 frames shorter than its signals need (8 bytes "
                              "in the DBC)"),
                  std::string::npos)
            << output;
    }
}

// A map that feeds the frames to no bus stores nothing: said, with the map that would
// help, and a failure.
TEST_F(RealLogsE2E, SaysWhichMapWouldFeedFramesThatFeedNoBus) {
    std::string output;
    EXPECT_EQ(runHost(replayArgs(can1, dbc, dir.file("s.sqlite")) + " --map can1=1", output), 1)
        << output;
    EXPECT_NE(output.find("427 frames of can1 feed no bus, 427 of them carry identifiers of bus 0 "
                          "(cars)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("--map can1=0 would feed them"), std::string::npos) << output;
    EXPECT_NE(output.find("no decoded sample was stored"), std::string::npos) << output;
}

// Import warnings: one line per kind, every one in a file beside the session (or on
// standard error with --verbose); the lowercase "m" is one of them, named by its line.
TEST_F(RealLogsE2E, SumsWarningsUpByKindAndKeepsTheDetailsBesideTheSession) {
    const std::string session = dir.file("w.sqlite");
    std::string output;
    ASSERT_EQ(runHost(replayArgs(can1, dbc, session), output), 0) << output;
    EXPECT_NE(output.find("line 14: multiplexer indicator 'm' without a value; GEAR read as not "
                          "multiplexed"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("warnings:    2, each in " + session + ".warnings.txt"),
              std::string::npos)
        << output;
    const std::string details = readText(session + ".warnings.txt");
    EXPECT_NE(details.find("written as ENGINE_RPM_POWERTRAIN_DATA"), std::string::npos) << details;
}

// Every signal is reachable as MESSAGE.SIGNAL, names are taken without regard to case and
// a miss suggests the nearest; inspect shows each channel's message and lists the empty
// ones apart; --wide leaves them out and --utc gives the trace's own time of day.
TEST_F(RealLogsE2E, NamesSignalsByMessageAndKeepsTheTracesCalendar) {
    const std::string session = dir.file("n.sqlite");
    std::string output;
    ASSERT_EQ(runHost(replayArgs(can1, dbc, session), output), 0) << output;
    EXPECT_NE(output.find("started:     2023-07-10T14:40:00.000Z"), std::string::npos) << output;

    ASSERT_EQ(runHost("inspect " + session, output), 0) << output;
    EXPECT_NE(output.find("ENGINE_RPM_POWERTRAIN_DATA  POWERTRAIN_DATA"), std::string::npos)
        << output;
    // The data source's statistics channels get their first sample after a second.
    // OPEN lies beyond its 1-byte frames: no sample, as in cantools.
    EXPECT_NE(output.find("channels): OPEN, NEVER_SENT"), std::string::npos) << output;

    const std::string table = dir.file("t.csv");
    ASSERT_EQ(runHost("export " + session + " --wide " + table +
                          " --utc --channels powertrain_data.engine_rpm,STEER.ANGLE",
                      output),
              0)
        << output;
    const std::string head =
        "time_utc,ENGINE_RPM_POWERTRAIN_DATA,ANGLE\n"
        "2023-07-10T14:40:00.001000000Z,2000,\n"
        "2023-07-10T14:40:00.003000000Z,,-12.3\n";
    EXPECT_EQ(readText(table).substr(0, head.size()), head);

    ASSERT_EQ(runHost("export " + session + " --wide " + table, output), 0) << output;
    EXPECT_NE(output.find("channels without samples left out)"), std::string::npos) << output;
    const std::string header = readText(table).substr(0, readText(table).find('\n'));
    EXPECT_NE(header.find(",LOCKED"), std::string::npos) << header;
    EXPECT_EQ(header.find("NEVER_SENT"), std::string::npos) << header;

    EXPECT_EQ(
        runHost("plot " + session + " --channels engine_rmp --png " + dir.file("p.png"), output),
        1);
    EXPECT_NE(output.find("no channel named 'engine_rmp'; nearest: ENGINE_RPM"), std::string::npos)
        << output;
}

// ASC and TRC traces name their start in a header; export --utc follows it.
TEST_F(RealLogsE2E, TakesTheCalendarStartFromAscAndTrcHeaders) {
    const struct {
        std::string name;
        std::string text;
    } traces[] = {
        {"dated.asc",
         "date Mon Jul 10 02:40:00.000 pm 2023\nbase hex  timestamps absolute\n"
         "   0.500000 1  100             Rx   d 8 00 00 00 00 00 00 00 00\n"},
        {"dated.trc",
         ";$FILEVERSION=2.0\n;$STARTTIME=45117.6111111111\n"
         ";$COLUMNS=N,O,T,I,d,l,D\n"
         "      1       500.000 DT 0100 Rx 8 00 00 00 00 00 00 00 00\n"},
    };
    for (const auto& trace : traces) {
        SCOPED_TRACE(trace.name);
        const std::string session = dir.file(trace.name + ".sqlite");
        std::string output;
        ASSERT_EQ(runHost(replayArgs(dir.write(trace.name, trace.text), dbc, session), output), 0)
            << output;
        const std::string table = dir.file(trace.name + ".csv");
        ASSERT_EQ(runHost("export " + session + " --utc --wide " + table, output), 0) << output;
        EXPECT_EQ(readText(table).substr(0, 55),
                  "time_utc,ENGINE_RPM\n2023-07-10T14:40:00.500000000Z,0\n");
    }
}

// A pause longer than the data source's default time-out (1 s) at real-time pacing: the
// replay goes on to the trace's end and ends there.
TEST_F(RealLogsE2E, APauseLongerThanTheTimeOutDoesNotEndTheReplay) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "(%.6f) can0 100#0100000000000000\n",
                      100.0 + i * 0.01 + (i >= 20 ? 1.5 : 0.0));
        text += line;
    }
    const std::string trace = dir.write("gap.log", text);
    for (const char* family : {"pcan", "vector"}) {
        SCOPED_TRACE(family);
        std::string output;
        EXPECT_EQ(runHost(replayArgs(trace, dbc, dir.file(std::string(family) + ".sqlite")) +
                              " --speed 1 --family " + family,
                          output),
                  0)
            << output;
        EXPECT_NE(output.find("(40 of 40 frames)"), std::string::npos) << output;
        EXPECT_EQ(output.find("ended early"), std::string::npos) << output;
        // The frames after the pause are decoded (the first one lands late on its grid).
        const std::unique_ptr<host::Database> rows =
            testsupport::openSessionRows(dir.file(std::string(family) + ".sqlite"));
        host::Database& db = *rows;
        host::Statement after = db.prepare(
            "SELECT COUNT(*) FROM samples WHERE channel_id = 1 AND time_ns > "
            "(SELECT MIN(time_ns) FROM samples WHERE channel_id = 1) + 1500000000");
        ASSERT_TRUE(after.step());
        EXPECT_GE(after.columnInt(0), 15);
    }
}

// A long run of frames that feed no channel (another bus's interface) at full speed: those
// frames took room in the drivers' flow window and were never acknowledged, so the reads
// found nothing for a whole time-out and the replay ended early, saying "0 lost".
TEST_F(RealLogsE2E, ALongRunOfFramesForNoBusDoesNotEndTheReplay) {
    std::string text;
    for (int i = 0; i < 34000; ++i) {
        const bool other = i >= 2000 && i < 32000;
        char line[64];
        std::snprintf(line, sizeof line, "(%.6f) %s %s\n", 100.0 + i * 0.0005,
                      other ? "can5" : "can0", other ? "7FF#00" : "100#0100000000000000");
        text += line;
    }
    const std::string trace = dir.write("burst.log", text);
    for (const char* family : {"pcan", "vector"}) {
        SCOPED_TRACE(family);
        std::string output;
        EXPECT_EQ(runHost(replayArgs(trace, dbc, dir.file(std::string(family) + ".sqlite")) +
                              " --family " + family,
                          output),
                  0)
            << output;
        EXPECT_NE(output.find("(34000 of 34000 frames)"), std::string::npos) << output;
        EXPECT_NE(output.find("30000 frames of can5 feed no bus (none carries an identifier"),
                  std::string::npos)
            << output;
    }
}

TEST_F(RealLogsE2E, RefusesAFileThatIsNoTraceItReads) {
    std::string binary =
        "\x7f"
        "ELF";
    binary += std::string(1, '\0') + "\x90\x01 some program";
    const std::string program = dir.write("program.bin", binary);
    std::string output;
    EXPECT_EQ(runHost(replayArgs(program, dbc, dir.file("b.sqlite")), output), 1) << output;
    EXPECT_NE(output.find("program.bin is not a format cds-host reads"), std::string::npos)
        << output;
    EXPECT_EQ(runHost(replayArgs(dbc, dbc, dir.file("b.sqlite")), output), 1) << output;
    EXPECT_NE(output.find("no record of " + dbc + " is a CAN frame"), std::string::npos) << output;
}

TEST(HostHelp, ListsEveryFormOfEachCommand) {
    std::string output;
    ASSERT_EQ(runHost("--help", output), 0);
    for (const char* form : {"replay TRACE --dbc", "replay TRACE --params", "export FILE --csv",
                             "export FILE --wide", "import-dbc BUS0.dbc", "--trace LOG"}) {
        EXPECT_NE(output.find(form), std::string::npos) << form << "\n" << output;
    }
}

}  // namespace
}  // namespace e2e
