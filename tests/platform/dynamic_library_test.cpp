// Loading libraries by vendor file name: the name mapping, the search order (CDS_DRIVER_PATH,
// then beside the program, then the system), and that a library planted in the current
// directory is never loaded. The loaded libraries are real, built next to this test.
#include "platform/dynamic_library.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dynamic_library_os.h"
#include "temp_dir.h"

namespace {

using platform::DynamicLibrary;
using testsupport::ScopedEnv;

const std::string kLibraryDir = CDS_TEST_LIBRARY_DIR;

// What differs between the platforms: library file names, the separator of CDS_DRIVER_PATH.
#ifdef _WIN32
const std::string kSuffix = ".dll";
const std::string kListSeparator = ";";
#else
const std::string kSuffix = ".so";
const std::string kListSeparator = ":";
#endif

// Paths as the system reports them may spell the same file differently ("\\" or "/").
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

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
#ifdef _WIN32
        // Windows loads vendor names as they are given.
        {"PCAN_USB.dll", "PCAN_USB.dll"}, {"vcand32.DLL", "vcand32.DLL"},
        {"vcndrvms", "vcndrvms"},         {"C:PCAN_USB.dll", ""},
#else
        {"PCAN_USB.dll", "PCAN_USB.so"}, {"vcand32.DLL", "vcand32.so"},
        {"vcndrvms", "vcndrvms.so"},
#endif
        {"already.so", "already.so"},     {"", ""},
        {"drivers/PCAN_USB.dll", ""},     {"/abs/PCAN_USB.dll", ""},
        {"..\\PCAN_USB.dll", ""},         {"..", ""},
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
        ScopedEnv path("CDS_DRIVER_PATH", (second + kListSeparator + first).c_str());
        auto library = DynamicLibrary::load("cds_test_library.dll");
        ASSERT_NE(library, nullptr) << DynamicLibrary::lastLoadError();
        EXPECT_EQ(variantOf(*library), 2);
        EXPECT_TRUE(sameFile(library->path(), second + "/cds_test_library" + kSuffix))
            << library->path();
    }
    {
        // Empty and relative entries are skipped, not taken as the current directory.
        const std::string& sep = kListSeparator;
        ScopedEnv path("CDS_DRIVER_PATH",
                       (sep + sep + "relative" + sep + first + sep + second).c_str());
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
    // The test programs are built one folder above the test libraries.
    const std::string programDir = std::filesystem::path(kLibraryDir).parent_path().string();
    EXPECT_TRUE(sameFile(DynamicLibrary::ownModuleDirectory(), programDir))
        << DynamicLibrary::ownModuleDirectory();

    ScopedEnv path("CDS_DRIVER_PATH", nullptr);
    auto library = DynamicLibrary::load("cds_test_library_beside.dll");
    ASSERT_NE(library, nullptr) << DynamicLibrary::lastLoadError();
    EXPECT_EQ(variantOf(*library), 3);
    EXPECT_TRUE(sameFile(library->path(), programDir + "/cds_test_library_beside" + kSuffix))
        << library->path();
}

TEST(DynamicLibraryTest, LibraryPlantedInTheWorkingDirectoryIsNeverLoaded) {
    testsupport::TempDir planted;
    std::filesystem::copy_file(kLibraryDir + "/first/cds_test_library" + kSuffix,
                               planted.file("cds_planted_library" + kSuffix));
    {
        ScopedWorkingDirectory cwd(planted.path());
        for (const std::string& driverPath :
             std::vector<std::string>{"", ".", "." + kListSeparator, "./", ".\\"}) {
            ScopedEnv path("CDS_DRIVER_PATH", driverPath.c_str());
            EXPECT_EQ(DynamicLibrary::load("cds_planted_library.dll"), nullptr) << driverPath;
            EXPECT_NE(DynamicLibrary::lastLoadError().find("cds_planted_library"),
                      std::string::npos)
                << DynamicLibrary::lastLoadError();
        }
    }
    // The same file named by an absolute directory loads: the refusal was the search's.
    ScopedEnv path("CDS_DRIVER_PATH", planted.path().c_str());
    auto library = DynamicLibrary::load("cds_planted_library.dll");
    ASSERT_NE(library, nullptr) << DynamicLibrary::lastLoadError();
    EXPECT_EQ(variantOf(*library), 1);
}

#ifdef _WIN32
// Windows 7 without KB2533623 lacks the LOAD_LIBRARY_SEARCH_* flags (with them every load
// fails there): a candidate then loads by its absolute path, and a bare or relative name,
// which the loader would look for in the current directory, is refused.
TEST(DynamicLibraryTest, LoaderWithoutSearchFlagsLoadsByAbsolutePathOnly) {
    EXPECT_TRUE(platform::os::loaderHasSearchFlags()) << "Windows 8 and Wine have them";
    const std::string path = kLibraryDir + "\\first\\cds_test_library.dll";
    const platform::os::OpenedLibrary opened = platform::os::openLibraryWithoutSearchFlags(path);
    ASSERT_NE(opened.handle, nullptr) << opened.text;
    EXPECT_TRUE(sameFile(opened.text, path)) << opened.text;
    using VariantFunction = int (*)();
    const auto variant = reinterpret_cast<VariantFunction>(
        GetProcAddress(static_cast<HMODULE>(opened.handle), "cdsTestLibraryVariant"));
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant(), 1);
    FreeLibrary(static_cast<HMODULE>(opened.handle));

    ScopedWorkingDirectory cwd(kLibraryDir + "/first");
    for (const char* relative : {"cds_test_library.dll", ".\\cds_test_library.dll"}) {
        const platform::os::OpenedLibrary refused =
            platform::os::openLibraryWithoutSearchFlags(relative);
        EXPECT_EQ(refused.handle, nullptr) << relative;
        EXPECT_NE(refused.text.find("not an absolute path"), std::string::npos) << refused.text;
    }
}
#endif

TEST(DynamicLibraryTest, BrokenCandidateExplainsTheFailure) {
    testsupport::TempDir directory;
    directory.write("cds_broken_library" + kSuffix, "not a library");
    ScopedEnv path("CDS_DRIVER_PATH", directory.path().c_str());
    EXPECT_EQ(DynamicLibrary::load("cds_broken_library.dll"), nullptr);
    // The message names the file that failed: its folder and its name.
    const std::string error = DynamicLibrary::lastLoadError();
    EXPECT_NE(error.find(directory.path()), std::string::npos) << error;
    EXPECT_NE(error.find("cds_broken_library" + kSuffix), std::string::npos) << error;
}

}  // namespace
