// The per-user profile: where it lives, reading with the Win32 limits, and writes that
// change one key while keeping every other byte of the file, also when several processes
// write at once.
#include "platform/profile.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

using platform::getProfileString;
using platform::writeProfileString;
using testsupport::ReadFile;
using testsupport::ScopedEnv;

class ProfileTest : public testing::Test {
  protected:
    testsupport::TempDir m_dir;
    const std::string m_path = m_dir.file("profile.ini");
    ScopedEnv m_profile{"CDS_PROFILE", m_path.c_str()};
};

TEST_F(ProfileTest, AbsentFileOrKeyReadsEmpty) {
    EXPECT_EQ(getProfileString("CAN", "Baudrate"), "");
    m_dir.write("profile.ini", "[CAN]\nChannel=1\n");
    EXPECT_EQ(getProfileString("CAN", "Baudrate"), "");
    EXPECT_EQ(getProfileString("Other", "Channel"), "");
}

TEST_F(ProfileTest, WrittenValuesReadBackAndCreateTheDirectories) {
    ScopedEnv profile("CDS_PROFILE", m_dir.file("nested/deeper/profile.ini").c_str());
    ASSERT_TRUE(writeProfileString("CAN", "Baudrate", "500000"));
    ASSERT_TRUE(writeProfileString("CAN", "Channel", "2"));
    ASSERT_TRUE(writeProfileString("CAN", "Baudrate", "250000"));
    EXPECT_EQ(getProfileString("CAN", "Baudrate"), "250000");
    EXPECT_EQ(getProfileString("CAN", "Channel"), "2");
    EXPECT_EQ(ReadFile(m_dir.file("nested/deeper/profile.ini")),
              "[CAN]\nBaudrate=250000\nChannel=2\n");
}

struct EditCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* after;
};

TEST_F(ProfileTest, WritesKeepEveryOtherLineByteForByte) {
    const EditCase cases[] = {
        {"replace in place, CRLF kept",
         "; settings\r\n[CAN]\r\nBaudrate = 1\r\n  Channel=3 \r\n\r\n[Log]\r\nPath=/x\r\n", "can",
         "BAUDRATE",
         "; settings\r\n[CAN]\r\nBAUDRATE=new\r\n  Channel=3 \r\n\r\n[Log]\r\nPath=/x\r\n"},
        {"new key after the section's last line", "[CAN]\nChannel=3\n\n; note\n[Log]\nPath=/x\n",
         "CAN", "Baudrate", "[CAN]\nChannel=3\nBaudrate=new\n\n; note\n[Log]\nPath=/x\n"},
        {"new section after a last line without line break", "[CAN]\nChannel=3", "Log", "Path",
         "[CAN]\nChannel=3\n[Log]\nPath=new\n"},
        {"only the first section of a name counts", "[CAN]\nA=1\n[CAN]\nB=2\n", "CAN", "B",
         "[CAN]\nA=1\nB=new\n[CAN]\nB=2\n"},
    };
    for (const EditCase& c : cases) {
        m_dir.write("profile.ini", c.before);
        ASSERT_TRUE(writeProfileString(c.section, c.key, "new")) << c.name;
        EXPECT_EQ(ReadFile(m_path), c.after) << c.name;
    }
}

// Found by the profile fuzzer: the return read as part of the value until a write added a
// line after it, which made it the first half of a line break.
TEST_F(ProfileTest, ALoneCarriageReturnEndsTheLastLine) {
    m_dir.write("profile.ini", "[CAN]\nChannel=3\r");
    EXPECT_EQ(getProfileString("CAN", "Channel"), "3");
    ASSERT_TRUE(writeProfileString("CAN", "Baudrate", "new"));
    EXPECT_EQ(getProfileString("CAN", "Channel"), "3");
    EXPECT_EQ(ReadFile(m_path), "[CAN]\nChannel=3\r\nBaudrate=new\n");
}

TEST_F(ProfileTest, NamesMatchWithoutRegardToCaseOrSurroundingBlanks) {
    m_dir.write("profile.ini", "[Vector Settings]\n  Hardware Type = 57 \n");
    EXPECT_EQ(getProfileString("VECTOR SETTINGS", "hardware type"), "57");
    EXPECT_EQ(getProfileString(" vector settings ", "Hardware Type"), "57");
}

TEST_F(ProfileTest, ValuesAreCutToTheBufferLikeTheWin32Call) {
    const std::string longValue(300, 'v');
    ASSERT_TRUE(writeProfileString("CAN", "Long", longValue));
    EXPECT_EQ(getProfileString("CAN", "Long"), std::string(260, 'v'));
    EXPECT_EQ(getProfileString("CAN", "Long", 4), "vvv");
    EXPECT_EQ(getProfileString("CAN", "Long", 1), "");
    EXPECT_EQ(getProfileString("CAN", "Long", 0), "");
    EXPECT_EQ(getProfileString("CAN", "Long", 1000), longValue);
}

TEST_F(ProfileTest, WritesThatWouldChangeTheFileStructureAreRefused) {
    const std::string original = "[CAN]\nChannel=3\n";
    m_dir.write("profile.ini", original);
    const struct {
        std::string section, key, value;
    } refused[] = {
        {"CAN", "Channel", "4\n[Evil]"},
        {"CAN", "Channel", "4\r"},
        {"CAN", "Chan\nnel", "4"},
        {"CA\nN", "Channel", "4"},
        {"CAN", "Channel=x", "4"},
        {"CAN]x", "Channel", "4"},
        {"CAN", "[Channel", "4"},
        {"CAN", ";Channel", "4"},
        {"", "Channel", "4"},
        {"CAN", " ", "4"},
        {"CAN", "Channel", std::string("4\0", 2)},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(writeProfileString(r.section, r.key, r.value)) << r.section << "/" << r.key;
    }
    EXPECT_EQ(ReadFile(m_path), original);
}

TEST_F(ProfileTest, FailedWriteLeavesTheFileAndReportsFalse) {
    m_dir.write("blocker", "a file where a directory would be needed");
    ScopedEnv profile("CDS_PROFILE", m_dir.file("blocker/profile.ini").c_str());
    EXPECT_FALSE(writeProfileString("CAN", "Channel", "1"));
    EXPECT_EQ(getProfileString("CAN", "Channel"), "");
}

#ifndef _WIN32
TEST_F(ProfileTest, SymbolicLinkIsUpdatedAtItsTarget) {
    const std::string target = m_dir.write("shared.ini", "[Other]\nKept=1\n");
    const std::string link = m_dir.file("link.ini");
    std::filesystem::create_symlink("shared.ini", link);
    ScopedEnv profile("CDS_PROFILE", link.c_str());
    ASSERT_TRUE(writeProfileString("CAN", "Channel", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "[Other]\nKept=1\n[CAN]\nChannel=2\n");
}

#endif

// Every writer's read-modify-write sees the others' keys: none is lost. On POSIX the writers
// are processes; on Windows they are threads, each taking the lock through its own handle,
// which excludes the others as another process's would.
TEST_F(ProfileTest, ConcurrentWritersLoseNoKey) {
    constexpr int kWriters = 8;
    constexpr int kKeysEach = 20;
    const auto writeKeysOf = [](int writer) {
        bool allWritten = true;
        for (int k = 0; k < kKeysEach; ++k) {
            const std::string key = "P" + std::to_string(writer) + "K" + std::to_string(k);
            allWritten = writeProfileString("Race", key, std::to_string(k)) && allWritten;
        }
        return allWritten;
    };
#ifdef _WIN32
    std::vector<std::thread> writers;
    bool allWritten[kWriters] = {};
    for (int p = 0; p < kWriters; ++p) {
        writers.emplace_back([&, p] { allWritten[p] = writeKeysOf(p); });
    }
    for (int p = 0; p < kWriters; ++p) {
        writers[p].join();
        EXPECT_TRUE(allWritten[p]) << p;
    }
#else
    std::vector<pid_t> children;
    for (int p = 0; p < kWriters; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            _exit(writeKeysOf(p) ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
#endif
    for (int p = 0; p < kWriters; ++p) {
        for (int k = 0; k < kKeysEach; ++k) {
            const std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
            EXPECT_EQ(getProfileString("Race", key), std::to_string(k)) << key;
        }
    }
}

#ifdef _WIN32
TEST(ProfilePathTest, OverrideElseTheUsersOwnProfile) {
    {
        ScopedEnv profile("CDS_PROFILE", "C:\\somewhere\\mine.ini");
        EXPECT_EQ(platform::profilePath(), "C:\\somewhere\\mine.ini");
    }
    ScopedEnv noOverride("CDS_PROFILE", nullptr);
    EXPECT_EQ(platform::profilePath(), "");
    // Without a file of its own the profile is the user's, through the system's calls.
    ASSERT_TRUE(writeProfileString("CANDataSource Tests", "Probe", "4242"));
    EXPECT_EQ(getProfileString("CANDataSource Tests", "Probe"), "4242");
    EXPECT_EQ(getProfileString("CANDataSource Tests", "Probe", 3), "42");
    EXPECT_EQ(getProfileString("CANDataSource Tests", "Absent"), "");
}
#else
TEST(ProfilePathTest, OverrideThenXdgThenHome) {
    {
        ScopedEnv profile("CDS_PROFILE", "/somewhere/mine.ini");
        EXPECT_EQ(platform::profilePath(), "/somewhere/mine.ini");
    }
    ScopedEnv noOverride("CDS_PROFILE", nullptr);
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(platform::profilePath(), "/xdg/cds/profile.ini");
    }
    for (const char* ignored : {"", "relative/config"}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(platform::profilePath(), "/home/tester/.config/cds/profile.ini") << ignored;
    }
}
#endif

}  // namespace
