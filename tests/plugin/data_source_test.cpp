// The data-source object without an adapter: its simple operations, the interface
// hand-over, the session file and the session-details stage.
#include "plugin/can_data_source.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/in_place_dialog.h"
#include "config/settings_store.h"
#include "platform/fake_clock.h"
#include "recording_host.h"
#include "temp_dir.h"

namespace {

class DataSourceTest : public ::testing::Test {
  protected:
    std::string Log() { return testsupport::ReadFile(m_source.LogPath()); }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_profile{"CDS_PROFILE", m_dir.file("profile.ini").c_str()};
    testsupport::ScopedEnv m_state{"XDG_STATE_HOME", m_dir.path().c_str()};
    // The per-user log folder on Windows.
    testsupport::ScopedEnv m_localAppData{"LOCALAPPDATA", m_dir.path().c_str()};
    testsupport::ScopedEnv m_noHostCore{"CDS_DRIVER_PATH", m_dir.path().c_str()};
    bool m_logFolder = [this] {
        std::filesystem::create_directories(m_dir.file("cds/Log"));
        return true;
    }();
    platform::ScopedFakeClock m_clock;
    testsupport::RecordingHost m_host;
    CTCANDataSource m_source{platform::currentModule()};
};

TEST_F(DataSourceTest, FreshSourceIsIdleAndStepDoesNothingWithoutHostOrStart) {
    EXPECT_EQ(m_source.AcquisitionState(), ACQ_IDLE);
    m_source.Step();
    m_source.SetHostInterface(&m_host);
    m_source.Step();
    EXPECT_TRUE(m_host.Calls().empty());
    EXPECT_FALSE(m_source.TakeRecorderReset());
    EXPECT_EQ(m_source.Acknowledge(9), 1);
    EXPECT_EQ(m_source.QueryA(1, 2), 0);
    EXPECT_EQ(m_source.QueryB(1, 2, 3), 0);
}

TEST_F(DataSourceTest, GetNameCopiesWhatFitsAndIgnoresEmptyBuffers) {
    struct Case {
        int32_t nSize;
        const char* pszExpected;
    };
    const Case cases[] = {{64, "CAN Data Source"}, {16, "CAN Data Source"}, {5, "CAN "}, {1, ""},
                          {0, "untouched"},        {-3, "untouched"}};
    for (const Case& c : cases) {
        char szBuffer[64] = "untouched";
        EXPECT_EQ(m_source.GetName(szBuffer, c.nSize), 1);
        EXPECT_STREQ(szBuffer, c.pszExpected) << c.nSize;
    }
}

TEST_F(DataSourceTest, SessionFileIsCreatedOnKindSevenAfterClosingAnOpenOne) {
    m_host.SetNextSessionHandle(77);
    m_source.SetInterface(m_host.AsSessionFileHost(), 7);
    EXPECT_EQ(m_host.OpNames(), (std::vector<std::string>{"CreateSessionFile"}));
    const auto create = m_host.CallsNamed("CreateSessionFile").front();
    EXPECT_EQ(create.texts, (std::vector<std::string>{"C:\\Orvane", "CAN-DATA-SOURCE", "", ""}));
    EXPECT_EQ(m_source.SessionHandle(), 77u);

    m_host.Clear();
    m_host.SetNextSessionHandle(78);
    m_source.SetInterface(m_host.AsSessionFileHost(), 7);
    EXPECT_EQ(m_host.OpNames(),
              (std::vector<std::string>{"CloseSessionFile", "CreateSessionFile"}));
    EXPECT_EQ(m_host.CallsNamed("CloseSessionFile").front().session, 77u);
    EXPECT_EQ(m_source.SessionHandle(), 78u);
}

TEST_F(DataSourceTest, HostExceptionWhileCreatingTheSessionFileIsLoggedOnce) {
    m_host.ThrowOnCreateSessionFile("disk full");
    m_source.SetInterface(m_host.AsSessionFileHost(), 7);
    EXPECT_NE(Log().find(" The data file could not be opened because of this error: disk full"),
              std::string::npos);

    const std::string strBefore = Log();
    m_host.ThrowOnCreateSessionFile("other failure", false);
    m_source.SetInterface(m_host.AsSessionFileHost(), 7);
    EXPECT_EQ(Log(), strBefore);
}

TEST_F(DataSourceTest, EveryKindButSevenMakesThePointerTheHostInterface) {
    for (int32_t nKind : {0, 1, 6, 8, -1}) {
        testsupport::RecordingHost host;
        m_source.SetInterface(host.AsHost(), nKind);
        m_source.Stop();
        EXPECT_EQ(host.OpNames(), (std::vector<std::string>{"EndSession"})) << nKind;
        m_source.SetHostInterface(nullptr);
    }
}

TEST_F(DataSourceTest, SessionDetailsStageOffersTheEightRowsEachTime) {
    m_source.SetHostInterface(&m_host);
    m_source.SetSessionHandle(5);
    for (int nRound = 0; nRound < 2; ++nRound) {
        m_host.Clear();
        EXPECT_EQ(m_source.Start(), 1);
        m_source.Step();
        EXPECT_EQ(m_host.OpNames(),
                  (std::vector<std::string>{"BeginSession", "SetSessionDetails"}));
        const auto details = m_host.CallsNamed("SetSessionDetails").front();
        EXPECT_EQ(details.session, 5u);
        EXPECT_EQ(details.numbers, (std::vector<double>{8, 4, 5, 2, 15, 1, 7, 0, 0}));
        EXPECT_EQ(details.lists[0], (std::vector<std::string>{
                                        "SessionName", "Run", "TrackName", "SessionComment",
                                        "DriverName", "CarName", "EngineName", "DriverComment"}));
        EXPECT_EQ(details.lists[1],
                  (std::vector<std::string>{"Session Name", "Run Number", "Circuit", "Extra Notes",
                                            "Driver Name", "Car", "Engine", "Driver Comment"}));
        EXPECT_EQ(m_source.AcquisitionState(), ACQ_PARAMETER_LOAD_DUE);
        EXPECT_TRUE(m_source.Settings().IsAcquisitionActive());
        m_source.Stop();
        EXPECT_FALSE(m_source.Settings().IsAcquisitionActive());
        EXPECT_EQ(m_source.AcquisitionState(), ACQ_IDLE);
    }
}

TEST_F(DataSourceTest, StopOfANeverStartedSourceOnlyDetaches) {
    m_source.SetHostInterface(&m_host);
    m_source.SetSessionHandle(3);
    m_source.Stop();
    EXPECT_EQ(m_host.OpNames(), (std::vector<std::string>{"EndSession"}));
    EXPECT_EQ(Log().find("thread"), std::string::npos);
}

TEST_F(DataSourceTest, SetHostInterfaceForgetsTheSessionFileInterface) {
    m_source.SetInterface(m_host.AsSessionFileHost(), 7);
    m_source.SetHostInterface(&m_host);
    m_host.Clear();
    // Validation asks the session-file interface for its text only while one is held.
    m_source.Arm();
    EXPECT_EQ(m_host.Count("GetSessionText"), 0u);
}

TEST_F(DataSourceTest, EachSourceHasItsOwnRunFlag) {
    m_source.SharedState().nRunFlag.store(1);
    {
        CTCANDataSource other(platform::currentModule());
        other.SetHostInterface(&m_host);
        other.Stop();
    }
    EXPECT_EQ(m_source.SharedState().nRunFlag.load(), 1);
}

TEST_F(DataSourceTest, ConfigDialogIsHandedOutAndCreatedFromTheModuleTemplate) {
    CTCanInPlaceDialog* pDialog = nullptr;
    EXPECT_EQ(m_source.CreateConfigDialog(nullptr, &pDialog), 1);
    ASSERT_NE(pDialog, nullptr);
    EXPECT_EQ(&pDialog->Settings(), &m_source.Settings());
    EXPECT_EQ(m_source.CreateConfigDialog(nullptr, nullptr), 1);
}

// A parent in which no window can be made (here no window at all, and on Linux no view
// module beside this test either) fails the creation, and the log says why.
TEST_F(DataSourceTest, ConfigDialogThatGetsNoWindowFailsAndIsLogged) {
    int notAWindow = 0;
    CTCanInPlaceDialog* pDialog = nullptr;
    EXPECT_EQ(m_source.CreateConfigDialog(&notAWindow, &pDialog), 0);
    ASSERT_NE(pDialog, nullptr);
    EXPECT_FALSE(pDialog->isWindow());
    EXPECT_NE(
        Log().find("Error: settings dialog could not be created: " + pDialog->creationError()),
        std::string::npos)
        << Log();
    EXPECT_FALSE(pDialog->creationError().empty());
}

}  // namespace
