// The diagnostic log: exact line bytes, the path rule, and lines that never interleave.
#include "log/diagnostic_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/fake_clock.h"
#include "temp_dir.h"

namespace {

std::tm FridayDecember4th2026At201144() {
    std::tm tmLocal{};
    tmLocal.tm_year = 2026 - 1900;
    tmLocal.tm_mon = 11;
    tmLocal.tm_mday = 4;
    tmLocal.tm_wday = 5;
    tmLocal.tm_hour = 20;
    tmLocal.tm_min = 11;
    tmLocal.tm_sec = 44;
    return tmLocal;
}

class DiagnosticLogTest : public ::testing::Test {
  protected:
    void SetUp() override { m_clock->setLocalTime(FridayDecember4th2026At201144(), 7); }

    platform::ScopedFakeClock m_clock;
    testsupport::TempDir m_dir;
};

TEST_F(DiagnosticLogTest, EachLineIsPrecededByCrLfAndStampedToTheMillisecond) {
    CTDiagnosticLog log(m_dir.file("log.txt"));
    log.WriteLog("first");
    m_clock->setLocalTime(FridayDecember4th2026At201144(), 999);
    log.WriteLog("");
    EXPECT_EQ(testsupport::ReadFile(log.Path()),
              "\r\nFri Dec 04 2026 20:11:44.007 first"
              "\r\nFri Dec 04 2026 20:11:44.999 ");
}

TEST_F(DiagnosticLogTest, MessageIsNeverReadAsAFormat) {
    CTDiagnosticLog log(m_dir.file("log.txt"));
    log.WriteLog("100% %s %n %d");
    log.WriteLogF("Lap trigger %d occured", 3);
    const std::string strLong(2000, 'x');
    log.WriteLogF("%s", strLong.c_str());
    EXPECT_EQ(testsupport::ReadFile(log.Path()),
              "\r\nFri Dec 04 2026 20:11:44.007 100% %s %n %d"
              "\r\nFri Dec 04 2026 20:11:44.007 Lap trigger 3 occured"
              "\r\nFri Dec 04 2026 20:11:44.007 " +
                  strLong);
}

// A folder the log was given is never made; the user hears once that the lines are lost.
TEST_F(DiagnosticLogTest, LinesAreLostWhenTheFileOrTimeIsUnavailable) {
    CTDiagnosticLog missingFolder(m_dir.file("absent/log.txt"));
    testing::internal::CaptureStderr();
    missingFolder.WriteLog("lost");
    missingFolder.WriteLog("lost again");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CANDataSource: the diagnostic log cannot be written to \"" + missingFolder.Path() +
                  "\"; its lines are lost.\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("absent")));

    CTDiagnosticLog log(m_dir.file("log.txt"));
    m_clock->failLocalTime(true);
    testing::internal::CaptureStderr();
    log.WriteLog("lost too");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no file was tried";
    EXPECT_FALSE(std::filesystem::exists(log.Path()));
}

#ifdef _WIN32
TEST(DiagnosticLogPath, HostFolderGetsLogSubfolderAppendedAsItStands) {
    EXPECT_EQ(CTDiagnosticLog::LogPathForHostFolder("C:\\data"),
              "C:\\data\\log\\CANDataSource.txt");
    EXPECT_EQ(CTDiagnosticLog::LogPathForHostFolder("C:\\data\\"),
              "C:\\data\\\\log\\CANDataSource.txt");
    testsupport::ScopedEnv local("LOCALAPPDATA", "C:\\users\\me\\AppData\\Local");
    EXPECT_EQ(CTDiagnosticLog::LogPathForHostFolder(""),
              "C:\\users\\me\\AppData\\Local\\cds\\Log\\CANDataSource.txt");
}

TEST(DiagnosticLogPath, FolderComesFromTheHostCoreLibrary) {
    testsupport::ScopedEnv driverPath("CDS_DRIVER_PATH", CDS_FAKE_HOST_CORE_DIR);
    testsupport::ScopedEnv folder("CDS_FAKE_APP_FOLDER", "C:\\Host");
    EXPECT_EQ(CTDiagnosticLog::ComputeLogPath(), "C:\\Host\\log\\CANDataSource.txt");
    EXPECT_FALSE(std::filesystem::exists("C:\\Host")) << "the host's folder is the host's to make";
}

// Without a host folder the log is the plug-in's own, and so is making its folder.
TEST(DiagnosticLogPath, PerUserDefaultFolderIsCreated) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv noHostCore("CDS_DRIVER_PATH", dir.path().c_str());
    testsupport::ScopedEnv local("LOCALAPPDATA", dir.file("Local").c_str());
    const std::string path = CTDiagnosticLog::ComputeLogPath();
    EXPECT_EQ(path, dir.file("Local") + "\\cds\\Log\\CANDataSource.txt");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("Local") + "\\cds\\Log"));
    CTDiagnosticLog log(path);
    log.WriteLog("kept");
    EXPECT_TRUE(std::filesystem::exists(path));
}
#else
TEST(DiagnosticLogPath, HostFolderGetsLogSubfolderAppendedAsItStands) {
    EXPECT_EQ(CTDiagnosticLog::LogPathForHostFolder("/data"), "/data/log/CANDataSource.txt");
    EXPECT_EQ(CTDiagnosticLog::LogPathForHostFolder("/data/"), "/data//log/CANDataSource.txt");
    testsupport::ScopedEnv home("HOME", "/home/user");
    testsupport::ScopedEnv state("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(CTDiagnosticLog::LogPathForHostFolder(""),
              "/home/user/.local/state/cds/Log/CANDataSource.txt");
}

struct DefaultPathCase {
    const char* pszState;
    const char* pszHome;
    const char* pszRuntime;
    const char* pszPath;  // empty: no log at all
};

// Never a shared folder such as /tmp: without a folder of the user's own there is no log.
TEST(DiagnosticLogPath, DefaultIsAFolderOfTheUsersOwnOrNone) {
    const DefaultPathCase cases[] = {
        {"/state", "/home/user", "/run/user/1", "/state/cds/Log/CANDataSource.txt"},
        {nullptr, "/home/user", "/run/user/1", "/home/user/.local/state/cds/Log/CANDataSource.txt"},
        {"relative", nullptr, "/run/user/1", "/run/user/1/cds/Log/CANDataSource.txt"},
        {nullptr, "", nullptr, ""},
        {nullptr, nullptr, "run", ""},
    };
    for (const DefaultPathCase& c : cases) {
        testsupport::ScopedEnv state("XDG_STATE_HOME", c.pszState);
        testsupport::ScopedEnv home("HOME", c.pszHome);
        testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", c.pszRuntime);
        EXPECT_EQ(CTDiagnosticLog::LogPathForHostFolder(""), c.pszPath)
            << (c.pszHome != nullptr ? c.pszHome : "(no HOME)");
    }
}

// Whatever stands where the log goes, a line is written only into a plain file of its own:
// never through a link, into a FIFO (which would hold the writer) or a file linked to
// another. The line is lost instead, and nothing waits.
TEST_F(DiagnosticLogTest, PlantedRedirectionsAreRefused) {
    const std::string strVictim = m_dir.write("victim.txt", "untouched");
    std::filesystem::create_directories(m_dir.file("real"));
    std::filesystem::create_directories(m_dir.file("hard"));
    std::filesystem::create_directories(m_dir.file("link"));
    std::filesystem::create_directories(m_dir.file("fifo"));
    std::filesystem::create_symlink(strVictim, m_dir.file("link/log.txt"));
    std::filesystem::create_hard_link(strVictim, m_dir.file("hard/log.txt"));
    std::filesystem::create_directory_symlink(m_dir.file("real"), m_dir.file("folder-link"));
    ASSERT_EQ(mkfifo(m_dir.file("fifo/log.txt").c_str(), 0600), 0);
    for (const char* pszPath :
         {"link/log.txt", "hard/log.txt", "folder-link/log.txt", "fifo/log.txt"}) {
        CTDiagnosticLog log(m_dir.file(pszPath));
        log.WriteLog("redirected");
        EXPECT_EQ(testsupport::ReadFile(strVictim), "untouched") << pszPath;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("real/log.txt")));
    EXPECT_TRUE(std::filesystem::is_fifo(m_dir.file("fifo/log.txt")));
}

TEST(DiagnosticLogPath, FolderComesFromTheHostCoreLibrary) {
    testsupport::TempDir dir;
    const std::string hostFolder = dir.file("host");
    testsupport::ScopedEnv driverPath("CDS_DRIVER_PATH", CDS_FAKE_HOST_CORE_DIR);
    testsupport::ScopedEnv folder("CDS_FAKE_APP_FOLDER", hostFolder.c_str());
    EXPECT_EQ(CTDiagnosticLog::ComputeLogPath(), hostFolder + "/log/CANDataSource.txt");
    EXPECT_FALSE(std::filesystem::exists(hostFolder)) << "the host's folder is the host's to make";
}

// Without a host folder the log is the plug-in's own, and so is making its folder: for the
// user alone, as the state folder it sits in.
TEST(DiagnosticLogPath, PerUserDefaultFolderIsCreated) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv noHostCore("CDS_DRIVER_PATH", dir.path().c_str());
    testsupport::ScopedEnv state("XDG_STATE_HOME", dir.file("state").c_str());
    const std::string path = CTDiagnosticLog::ComputeLogPath();
    EXPECT_EQ(path, dir.file("state") + "/cds/Log/CANDataSource.txt");
    for (const char* folder : {"state", "state/cds", "state/cds/Log"}) {
        const auto status = std::filesystem::status(dir.file(folder));
        EXPECT_TRUE(std::filesystem::is_directory(status)) << folder;
        EXPECT_EQ(status.permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << folder;
    }
    CTDiagnosticLog log(path);
    log.WriteLog("kept");
    EXPECT_TRUE(std::filesystem::exists(path));
}
#endif

TEST_F(DiagnosticLogTest, ConcurrentWritersNeverInterleave) {
    CTDiagnosticLog log(m_dir.file("log.txt"));
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 200;
    const std::string strPayload(300, 'p');
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&log, &strPayload, t] {
            for (int i = 0; i < kLinesEach; ++i) {
                log.WriteLogF("writer %d line %d %s", t, i, strPayload.c_str());
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    const std::string strContent = testsupport::ReadFile(log.Path());
    size_t nLines = 0;
    size_t nPos = 0;
    const std::string strStamp = "\r\nFri Dec 04 2026 20:11:44.007 writer ";
    while ((nPos = strContent.find("\r\n", nPos)) != std::string::npos) {
        const size_t nEnd = strContent.find("\r\n", nPos + 2);
        const std::string strLine = strContent.substr(nPos, nEnd - nPos);
        EXPECT_EQ(strLine.rfind(strStamp, 0), 0u);
        EXPECT_EQ(strLine.substr(strLine.size() - strPayload.size()), strPayload);
        ++nLines;
        nPos += 2;
    }
    EXPECT_EQ(nLines, size_t{kThreads * kLinesEach});
}

}  // namespace
