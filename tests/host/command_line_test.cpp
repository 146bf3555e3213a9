// The command line's pieces: export file names and fields, inspect's table, config's
// keys, the log excerpt shown after a refused start, and the host core library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "commands/cli_args.h"
#include "commands/commands.h"
#include "export/csv_output.h"
#include "platform/profile.h"
#include "plugin_host/log_excerpt.h"
#include "store_test_support.h"
#include "temp_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

TEST(ExportNames, ChannelNamesBecomeFileNamesInsideTheDirectory) {
    const struct {
        uint32_t id;
        std::string name;
        std::string file;
    } cases[] = {
        {1, "EngineSpeed", "1_EngineSpeed.csv"},
        {2, "../../etc/passwd", "2_.._.._etc_passwd.csv"},
        {3, "..", "3_...csv"},
        {4, "a b/c\\d:e", "4_a_b_c_d_e.csv"},
        {5, "", "5_.csv"},
        {65001, "Temp.°C", "65001_Temp.__C.csv"},
        {6, std::string(200, 'x'), "6_" + std::string(80, 'x') + ".csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(channelFileName(c.id, c.name), c.file);
        EXPECT_EQ(c.file.find('/'), std::string::npos);
    }
}

TEST(ExportNames, FieldsAreQuotedOnlyWhenTheyMustBe) {
    EXPECT_EQ(csvField("plain text"), "plain text");
    EXPECT_EQ(csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csvField("two\nlines"), "\"two\nlines\"");
}

class SessionCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto store = std::make_unique<SessionStore>(session, false, SessionInfo{"f", "n", 1});
        testing::defineChannel(*store, 1, 3, 0.5, 0.0, /*periodNs=*/10000);
        ParameterDef evil;
        evil.identifier = "Evil";
        evil.name = "../../escape";
        store->defineParameter(evil);
        store->declareChannels({{2, "Evil", 1, 0, 2}});
        for (uint16_t raw : {uint16_t{40}, uint16_t{10}, uint16_t{90}, uint16_t{20}}) {
            store->addSamples(1000u * raw, 1, 1, &raw, sizeof raw);
        }
        const uint8_t small = 7;
        store->addSamples(5, 1, 2, &small, 1);
        store->defineTextConversion({"Event", "", "%s", {{7.0, "text, with \"quotes\""}}, ""});
        store->defineEventParameter(0, "Event");
        store->addEvent(99, 0, 7);
        store->addLap(123, 1, 2);
    }
    testsupport::TempDir dir;
    const std::string session = dir.file("s.sqlite");
};

TEST_F(SessionCommandTest, ExportWritesOneFilePerChannelAndNothingOutsideItsDirectory) {
    const std::string out = dir.file("csv/deeper");
    ASSERT_EQ(runExport({session, "--csv", out}), kExitOk);
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        names.push_back(fs::relative(entry.path(), dir.path()).string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"csv", "csv/deeper", "csv/deeper/1_Param_1.csv",
                                        "csv/deeper/2_.._.._escape.csv", "csv/deeper/events.csv",
                                        "csv/deeper/laps.csv", "s.sqlite"}));
    EXPECT_EQ(testsupport::ReadFile(out + "/1_Param_1.csv"),
              "time_ns,raw,value\n10000,10,5\n20000,20,10\n40000,40,20\n90000,90,45\n");
    EXPECT_EQ(testsupport::ReadFile(out + "/events.csv"),
              "time_ns,code,text\n99,7,\"text, with \"\"quotes\"\"\"\n");
    EXPECT_EQ(testsupport::ReadFile(out + "/laps.csv"), "time_ns,lap\n123,1\n");
}

TEST_F(SessionCommandTest, InspectShowsCountsAndFirstLastMinMaxInTime) {
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(runInspect({session}), kExitOk);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Written 40, 10, 90, 20 at times 40000, 10000, 90000, 20000: first in time is 10 (5.0),
    // last is 90 (45.0); values 5, 10, 20, 45: mean 20, standard deviation sqrt(237.5);
    // 3 intervals in 80 us: 37500 Hz; of the intervals 10, 20 and 50 us only the last is
    // longer than twice the 10 us period.
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> row;
    while (std::getline(lines, line) && row.empty()) {
        std::istringstream words(line);
        std::vector<std::string> tokens{std::istream_iterator<std::string>(words), {}};
        if (!tokens.empty() && tokens[0] == "1") {
            row = tokens;
        }
    }
    EXPECT_EQ(row, (std::vector<std::string>{"1", "Param", "1", "Group", "unit1", "4", "5", "45",
                                             "5", "45", "20", "15.411", "37500", "1", "(longest",
                                             "5e-05", "s)"}))
        << out;
    EXPECT_NE(out.find("events: 1  laps: 1  records: 0"), std::string::npos) << out;
}

TEST_F(SessionCommandTest, InspectRefusesAFileThatIsNotASession) {
    const std::string other = dir.write("other.sqlite", "not a database at all");
    EXPECT_THROW(runInspect({other}), StoreError);
    EXPECT_THROW(runInspect({dir.file("missing.sqlite")}), StoreError);
}

TEST(ConfigCommand, WritesKnownKeysAndListsTheValidOnesForAnUnknownKey) {
    testsupport::TempDir dir;
    const testsupport::ScopedEnv profile("CDS_PROFILE", dir.file("profile.ini").c_str());
    const ConfigGuiLauncher noGui = [](const std::optional<std::string>&) { return 42; };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runConfig({"set", "Time Out Interval", "01500"}, noGui), kExitOk);
    EXPECT_EQ(runConfig({"set", "Lap Trigger ID", "0x1A0"}, noGui), kExitOk);
    EXPECT_EQ(runConfig({"set", "CAN Ch2 Sel", "-1"}, noGui), kExitOk);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(platform::getProfileString("CANDataSource", "Time Out Interval"), "01500");
    EXPECT_EQ(platform::getProfileString("CANDataSource", "Lap Trigger ID"), "0x1A0");
    EXPECT_EQ(platform::getProfileString("CANDataSource", "CAN Ch2 Sel"), "-1");
    try {
        runConfig({"set", "Timeout", "1000"}, noGui);
        FAIL() << "unknown key accepted";
    } catch (const UsageError& error) {
        EXPECT_NE(std::string(error.what()).find("\"Time Out Interval\""), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("\"Lap Trigger ID\""), std::string::npos);
    }
    EXPECT_THROW(runConfig({"set", "Card Sel", "PCAN"}, noGui), UsageError);
    EXPECT_THROW(runConfig({"set", "Lap Trigger ID", "0x1G"}, noGui), UsageError);
    EXPECT_EQ(runConfig({"gui"}, noGui), 42);
}

// What the data source would refuse, or read as another value, never reaches the profile,
// and the refusal says what the key allows.
TEST(ConfigCommand, RefusesValuesTheDataSourceWouldRefuse) {
    testsupport::TempDir dir;
    const testsupport::ScopedEnv profile("CDS_PROFILE", dir.file("profile.ini").c_str());
    const ConfigGuiLauncher noGui = [](const std::optional<std::string>&) { return 0; };
    const struct {
        const char* key;
        const char* value;
        const char* allowed;
    } refused[] = {
        {"Time Out Interval", "999", "from 1000"},
        {"Time Out Interval", "99999999999", "from 1000"},  // atoi would saturate
        {"CAN 1 Frequency", "0", "from 1 to 1000000"},
        {"CAN 2 Frequency", "2000000", "from 1 to 1000000"},
        {"CAN Ch1 Sel", "-2", "-1 for none"},
        {"Card Sel", "2", "0 (Vector) or 1 (PCAN)"},
        {"Lib Sel", "3", "0, 1 or 2"},
        {"Lap Trigger", "yes", "0 or 1"},
        {"Lap Trigger ID", "0x", "0x and 1 to 8 hexadecimal digits"},
        {"Lap Trigger ID", "0x123456789", "0x and 1 to 8 hexadecimal digits"},
        {"Lap Trigger ID", "4294967295", "decimal identifier up to 2147483647"},
        {"Lap Trigger ID", "ab", "decimal identifier"},
    };
    for (const auto& c : refused) {
        try {
            runConfig({"set", c.key, c.value}, noGui);
            ADD_FAILURE() << c.key << " = " << c.value << " accepted";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.allowed), std::string::npos) << error.what();
        }
        EXPECT_EQ(platform::getProfileString("CANDataSource", c.key), "") << c.key;
    }
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runConfig({"set", "Time Out Interval", "1000"}, noGui), kExitOk);
    EXPECT_EQ(runConfig({"set", "Lap Trigger ID", "0xFFFFFFFE"}, noGui), kExitOk);
    EXPECT_EQ(runConfig({"set", "Lap Trigger ID", ""}, noGui), kExitOk);
    ::testing::internal::GetCapturedStdout();
}

TEST(LogExcerpt, ShowsOnlyThisRunsProblemLinesOrElseItsLastLines) {
    testsupport::TempDir dir;
    const std::string path = dir.write("log.txt", "\r\nold ERROR: earlier run");
    const LogExcerpt log(path);
    {
        std::ofstream append(path, std::ios::app);
        append << "\r\nstamp (None) is selected for both the bus, Select the valid bus";
    }
    EXPECT_EQ(problemLines(log.newLines(), 5),
              std::vector<std::string>{
                  "stamp (None) is selected for both the bus, Select the valid bus"});
    {
        std::ofstream append(path, std::ios::app);
        append << "\r\nstamp Error: PCAN DLL could not be loaded!\r\nstamp Unloading";
    }
    EXPECT_EQ(problemLines(log.newLines(), 5),
              std::vector<std::string>{"stamp Error: PCAN DLL could not be loaded!"});
}

TEST(LogExcerpt, ReadsTheDataSourcesLastReportOfLostFrames) {
    const FrameLosses none = frameLosses({"stamp Lap trigger 1 occured"});
    EXPECT_EQ(none.lostToQueueBound + none.lateOnGrid, 0u);
    const FrameLosses last =
        frameLosses({"stamp Frames lost to the queue bound: 1, late on the grid: 2",
                     "stamp Frames lost to the queue bound: 70000, late on the grid: 4294967296"});
    EXPECT_EQ(last.lostToQueueBound, 70000u);
    EXPECT_EQ(last.lateOnGrid, 4294967296u);
}

TEST(HostCoreLibrary, TellsTheAppFolderOfKindFiveFromTheEnvironment) {
    void* library = dlopen(CDS_TEST_BIN_DIR "/OrvaneCoreA.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Fn = const char* (*)(int);
    const auto getFolder = reinterpret_cast<Fn>(dlsym(library, "GetOrvaneAppFolder"));
    ASSERT_NE(getFolder, nullptr);
    {
        const testsupport::ScopedEnv folder("CDS_HOST_APP_FOLDER", "/data/host");
        EXPECT_STREQ(getFolder(5), "/data/host");
        EXPECT_STREQ(getFolder(4), "");
    }
    {
        const testsupport::ScopedEnv folder("CDS_HOST_APP_FOLDER", nullptr);
        EXPECT_STREQ(getFolder(5), "");
    }
    dlclose(library);
}

}  // namespace
}  // namespace host
