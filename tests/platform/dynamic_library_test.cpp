// Loading libraries by vendor file name: the name mapping, the search order (CDS_DRIVER_PATH,
// then beside the program, then the system), and that a library planted in the current
// directory is never loaded. The loaded libraries are real, built next to this test.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"

namespace {

using platform::DynamicLibrary;
using testsupport::ScopedEnv;

const std::string kLibraryDir = CDS_TEST_LIBRARY_DIR;

// The variant number the loaded copy reports, or -1 when it has no such export.
int variantOf(const DynamicLibrary& library) {
    using VariantFunction = int (*)();
    auto* function = reinterpret_cast<VariantFunction>(library.symbol("cdsTestLibraryVariant"));
    return function != nullptr ? function() : -1;
}

// Changes the working directory for the scope.
class ScopedWorkingDirectory {
  public:
    explicit ScopedWorkingDirectory(const std::string& path)
        : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path(m_previous); }

  private:
    std::filesystem::path m_previous;
};

struct NameCase {
    const char* vendorName;
    const char* platformName;  // empty: refused
};

TEST(DynamicLibraryTest, VendorNamesMapToPlatformNames) {
    const NameCase cases[] = {
        {"PCAN_USB.dll", "PCAN_USB.so"},
        {"vcand32.DLL", "vcand32.so"},
        {"vcndrvms", "vcndrvms.so"},
        {"already.so", "already.so"},
        {"", ""},
        {"drivers/PCAN_USB.dll", ""},
        {"/abs/PCAN_USB.dll", ""},
        {"..\\PCAN_USB.dll", ""},
        {"..", ""},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(DynamicLibrary::platformFileName(c.vendorName), c.platformName) << c.vendorName;
    }
    EXPECT_EQ(DynamicLibrary::load("drivers/PCAN_USB.dll"), nullptr);
    EXPECT_NE(DynamicLibrary::lastLoadError().find("drivers/PCAN_USB.dll"), std::string::npos);
}

TEST(DynamicLibraryTest, DriverPathIsSearchedInItsOrder) {
    const std::string first = kLibraryDir + "/first";
    const std::string second = kLibraryDir + "/second";
    {
        ScopedEnv path("CDS_DRIVER_PATH", (second + ":" + first).c_str());
        auto library = DynamicLibrary::load("cds_test_library.dll");
        ASSERT_NE(library, nullptr) << DynamicLibrary::lastLoadError();
        EXPECT_EQ(variantOf(*library), 2);
        EXPECT_EQ(library->path(), second + "/cds_test_library.so");
    }
    {
        // Empty and relative entries are skipped, not taken as the current directory.
        ScopedEnv path("CDS_DRIVER_PATH", ("::relative:" + first + ":" + second).c_str());
        auto library = DynamicLibrary::load("cds_test_library.dll");
        ASSERT_NE(library, nullptr) << DynamicLibrary::lastLoadError();
        EXPECT_EQ(variantOf(*library), 1);
    }
}

TEST(DynamicLibraryTest, SymbolsResolveByNameAndMissingOnesAreNull) {
    ScopedEnv path("CDS_DRIVER_PATH", (kLibraryDir + "/first").c_str());
    auto library = DynamicLibrary::load("cds_test_library.dll");
    ASSERT_NE(library, nullptr) << DynamicLibrary::lastLoadError();
    EXPECT_EQ(variantOf(*library), 1);
    EXPECT_EQ(library->symbol("cdsNoSuchExport"), nullptr);
}

TEST(DynamicLibraryTest, LibraryBesideTheProgramIsFoundWithoutDriverPath) {
    const std::string programDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(DynamicLibrary::ownModuleDirectory(), programDir);

    ScopedEnv path("CDS_DRIVER_PATH", nullptr);
    auto library = DynamicLibrary::load("cds_test_library_beside.dll");
    ASSERT_NE(library, nullptr) << DynamicLibrary::lastLoadError();
    EXPECT_EQ(variantOf(*library), 3);
    EXPECT_EQ(library->path(), programDir + "/cds_test_library_beside.so");
}

TEST(DynamicLibraryTest, LibraryPlantedInTheWorkingDirectoryIsNeverLoaded) {
    testsupport::TempDir planted;
    std::filesystem::copy_file(kLibraryDir + "/first/cds_test_library.so",
                               planted.file("cds_planted_library.so"));
    {
        ScopedWorkingDirectory cwd(planted.path());
        for (const char* driverPath : {"", ".", ".:", "./"}) {
            ScopedEnv path("CDS_DRIVER_PATH", driverPath);
            EXPECT_EQ(DynamicLibrary::load("cds_planted_library.dll"), nullptr) << driverPath;
            EXPECT_NE(DynamicLibrary::lastLoadError().find("cds_planted_library.so"),
                      std::string::npos);
        }
    }
    // The same file named by an absolute directory loads: the refusal was the search's.
    ScopedEnv path("CDS_DRIVER_PATH", planted.path().c_str());
    auto library = DynamicLibrary::load("cds_planted_library.dll");
    ASSERT_NE(library, nullptr) << DynamicLibrary::lastLoadError();
    EXPECT_EQ(variantOf(*library), 1);
}

TEST(DynamicLibraryTest, BrokenCandidateExplainsTheFailure) {
    testsupport::TempDir directory;
    const std::string broken = directory.write("cds_broken_library.so", "not a library");
    ScopedEnv path("CDS_DRIVER_PATH", directory.path().c_str());
    EXPECT_EQ(DynamicLibrary::load("cds_broken_library.dll"), nullptr);
    EXPECT_NE(DynamicLibrary::lastLoadError().find(broken), std::string::npos)
        << DynamicLibrary::lastLoadError();
}

}  // namespace
