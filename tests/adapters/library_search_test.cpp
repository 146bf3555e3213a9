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

TEST_F(LibrarySearchTest, MissingLibraryGivesExactlyOneLine) {
    testsupport::TempDir empty;
    testsupport::ScopedEnv path("CDS_DRIVER_PATH", empty.path().c_str());
    for (const char* family : {"Vector", "PCAN"}) {
        std::filesystem::remove(m_pLog->Path());
        Settings settings;
        settings.cardFamily = std::string(family) == "Vector" ? 0 : 1;
        Configure(settings);
        EXPECT_FALSE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
        EXPECT_EQ(LogLines(), std::vector<std::string>{"Error: " + std::string(family) +
                                                       " DLL could not be loaded!"});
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
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Error: Vector DLL could not be loaded!"});
}

}  // namespace
