// What cds-host tells a user when a start is refused, and --version on every command.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_rig.h"
#include "host_runner.h"
#include "temp_dir.h"

namespace e2e {
namespace {

TEST(FriendlyEdgesE2E, ARefusedStartNamesTheFileAndTheFoldersSearched) {
    Rig rig;
    rig.usePcanCard();
    testsupport::TempDir elsewhere;
    const std::string missing = elsewhere.file("missing.csv");
    rig.setting("CSV File Path", missing);
    const testsupport::ScopedEnv drivers("CDS_DRIVER_PATH", elsewhere.path().c_str());
    std::string output;
    EXPECT_EQ(runHost("record --duration 1 --out " + rig.sessionPath(), output), 1);
    EXPECT_NE(output.find("cannot read parameter file " + missing), std::string::npos) << output;
    EXPECT_NE(output.find("driver library Pcan_pcc.so not found in " + elsewhere.path() + ", " +
                          CDS_TEST_BIN_DIR),
              std::string::npos)
        << output;
}

TEST(FriendlyEdgesE2E, EveryCommandAnswersVersion) {
    for (const char* command :
         {"", "record ", "replay ", "import-dbc ", "inspect ", "export ", "plot ", "config "}) {
        std::string output;
        EXPECT_EQ(runHost(std::string(command) + "--version", output), 0) << command;
        // The project's one version number, as the package names carry it.
        EXPECT_EQ(output, "cds-host " CDS_TEST_VERSION "\n") << command;
    }
}

}  // namespace
}  // namespace e2e
