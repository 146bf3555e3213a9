// Driver libraries are found only where the library search looks, never in the current
// directory. This program never loads the simulated drivers from their own directory: a
// library already in memory would answer a search by its bare name.
#include <gtest/gtest.h>

#include <filesystem>

#include "adapter_fixture.h"
#include "native_library.h"

namespace {

using adaptertest::AdapterTest;
using adaptertest::DriverDir;
using adaptertest::Settings;

class LibrarySearchTest : public AdapterTest {};

// The failure line, then the library, the folders tried and the reason: here "not found",
// for a library that exists but does not load, the system's own text.
TEST_F(LibrarySearchTest, MissingOrBrokenLibraryIsNamedWithTheFoldersTried) {
    testsupport::TempDir empty;
    testsupport::TempDir broken;
    broken.write(testsupport::nativeFileName("PCAN_USB.so"), "not a library");
    const struct {
        const char* family;
        const testsupport::TempDir& folder;
        std::string file;
        std::string reason;
    } cases[] = {
        {"Vector", empty, testsupport::nativeFileName("vcndrvms.so"), "not found"},
        {"PCAN", empty, testsupport::nativeFileName("PCAN_USB.so"), "not found"},
        // The system's text begins with the candidate's path, its folder first.
        {"PCAN", broken, testsupport::nativeFileName("PCAN_USB.so"), broken.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family + (": " + c.reason));
        testsupport::ScopedEnv path("CDS_DRIVER_PATH", c.folder.path().c_str());
        std::filesystem::remove(m_pLog->Path());
        Settings settings;
        settings.cardFamily = std::string(c.family) == "Vector" ? 0 : 1;
        Configure(settings);
        EXPECT_FALSE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
        const std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Error: " + std::string(c.family) + " DLL could not be loaded!");
        EXPECT_EQ(lines[1].rfind(c.file + ": " + c.reason, 0), 0u) << lines[1];
        // The folder of CDS_DRIVER_PATH comes first among those tried.
        EXPECT_NE(lines[1].find("; folders tried: " + c.folder.path() + ";"), std::string::npos)
            << lines[1];
        EXPECT_FALSE(m_pManager->HasVectorLibrary());
        EXPECT_FALSE(m_pManager->HasPcanLibrary());
    }
    EXPECT_EQ(m_pManager->Vector().VectorStatus(), vectorabi::kBindingFailure);
}

// The current directory is never searched: a library planted there is not loaded.
TEST_F(LibrarySearchTest, LibraryPlantedInTheCurrentDirectoryIsNotLoaded) {
    testsupport::TempDir planted;
    testsupport::TempDir empty;
    // Under both the Linux and the Windows name of the library.
    const std::string built = DriverDir() + "/" + testsupport::nativeFileName("vcndrvms.so");
    std::filesystem::copy_file(built, planted.file("vcndrvms.so"));
    std::filesystem::copy_file(built, planted.file("vcndrvms.dll"));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(planted.path());
    {
        testsupport::ScopedEnv path("CDS_DRIVER_PATH", empty.path().c_str());
        Configure(Settings{});
        EXPECT_FALSE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    }
    std::filesystem::current_path(previous);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Error: Vector DLL could not be loaded!");
    EXPECT_EQ(lines[1].rfind(testsupport::nativeFileName("vcndrvms.so") + ": not found", 0), 0u)
        << lines[1];
}

}  // namespace
