// CANDataSource.dll's version resource, as Windows' file properties read it: the numbers and
// texts of the project version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string StringValue(std::vector<char>& block, const char* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (VerQueryValueA(block.data(), path.c_str(), &value, &length) == 0 || length == 0) {
        return {};
    }
    return std::string(static_cast<const char*>(value));
}

TEST(VersionResourceTest, CarriesTheProjectVersion) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(CDS_PLUGIN_PATH, &ignored);
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    std::vector<char> block(size);
    ASSERT_NE(GetFileVersionInfoA(CDS_PLUGIN_PATH, 0, size, block.data()), 0);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_NE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length), 0);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, CDS_TEST_VERSION);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    EXPECT_EQ(StringValue(block, "FileVersion"), CDS_TEST_VERSION);
    EXPECT_EQ(StringValue(block, "ProductVersion"), CDS_TEST_VERSION);
    EXPECT_EQ(StringValue(block, "OriginalFilename"), "CANDataSource.dll");
    EXPECT_FALSE(StringValue(block, "FileDescription").empty());
}

}  // namespace
