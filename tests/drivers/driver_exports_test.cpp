// The simulated driver libraries export exactly the names the plug-in binds, under every
// vendor file name, and each test variant lacks exactly the names it is built without.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "adapters/pcan/pcan_driver_abi.h"
#include "adapters/vector/vector_driver_abi.h"
#include "driver_library.h"
#include "export_table.h"
#include "native_library.h"

namespace cansimtest {
namespace {

const std::vector<std::string> kControlNames = {
    "cansim_reset",
    "cansim_load_config",
    "cansim_configure",
    "cansim_last_error",
    "cansim_library_name",
    "cansim_set_channels",
    "cansim_set_permission",
    "cansim_push_frame",
    "cansim_push_chip_state",
    "cansim_bus_off",
    "cansim_push_status",
    "cansim_push_error_frame",
    "cansim_set_stamp_start",
    "cansim_queue_level",
    "cansim_inject_status",
    "cansim_block_calls",
    "cansim_wait_blocked",
    "cansim_release",
    "cansim_transmitted",
    "cansim_calls",
    "cansim_call_count",
    "cansim_wait_calls",
    "cansim_app_name",
    "cansim_stats",
    "cansim_clock_ns",
    "cansim_set_clock_offset_ns",
    "cansim_set_flow_window",
    "cansim_flow_ack",
    "cansim_flow",
};

std::vector<std::string> vectorNames() {
    return {std::begin(vectorabi::kFunctionNames), std::end(vectorabi::kFunctionNames)};
}

std::vector<std::string> pcanNames(const std::string& prefix) {
    std::vector<std::string> names;
    for (const char* suffix : {"Init", "Read", "ReadEx", "Write", "ResetClient", "Close"}) {
        names.push_back(prefix + suffix);
    }
    return names;
}

std::vector<std::string> without(std::vector<std::string> names,
                                 const std::vector<std::string>& missing) {
    std::erase_if(names, [&](const std::string& name) {
        return std::find(missing.begin(), missing.end(), name) != missing.end();
    });
    return names;
}

struct LibraryCase {
    std::string dir;  // relative to the driver directory; "" for the libraries themselves
    std::string file;
    std::vector<std::string> vendorNames;  // exported
    std::vector<std::string> missing;      // the plug-in looks for them, the file lacks them
};

std::vector<LibraryCase> libraryCases() {
    std::vector<LibraryCase> cases;
    for (const char* file : {"vcndrvms", "vcand32"}) {
        cases.push_back({"", file, vectorNames(), {}});
        cases.push_back({"variants/vector-no-reset-acceptance",
                         file,
                         without(vectorNames(), {"ncdResetAcceptance"}),
                         {"ncdResetAcceptance"}});
        cases.push_back({"variants/vector-no-open-driver-close-port",
                         file,
                         without(vectorNames(), {"ncdOpenDriver", "ncdClosePort"}),
                         {"ncdOpenDriver", "ncdClosePort"}});
    }
    for (const char* file : {"PCAN_USB", "Pcan_pcc", "Pcan_pci"}) {
        cases.push_back({"", file, pcanNames("CAN_"), {}});
        cases.push_back({"variants/pcan-no-readex",
                         file,
                         without(pcanNames("CAN_"), {"CAN_ReadEx"}),
                         {"CAN_ReadEx"}});
        cases.push_back({"variants/pcan-no-init",
                         file,
                         without(pcanNames("CAN_"), {"CAN_Init"}),
                         {"CAN_Init"}});
    }
    for (const char* file : {"Pcan_2pcc", "Pcan_2pci"}) {
        cases.push_back({"", file, pcanNames("CAN2_"), {}});
        cases.push_back({"variants/pcan2-no-readex",
                         file,
                         without(pcanNames("CAN2_"), {"CAN2_ReadEx"}),
                         {"CAN2_ReadEx"}});
    }
    return cases;
}

std::string dirOf(const LibraryCase& library) {
    return library.dir.empty() ? driverDir() : driverDir() + "/" + library.dir;
}

TEST(DriverExports, EveryLibraryResolvesItsNamesAndLacksExactlyTheVariantsOnes) {
    ASSERT_FALSE(driverDir().empty()) << "CDS_DRIVER_PATH is not set";
    for (const LibraryCase& library : libraryCases()) {
        SCOPED_TRACE(library.dir + "/" + library.file);
        LoadedDriver driver(library.file + ".so", dirOf(library));
        ASSERT_TRUE(driver.ok()) << driver.error();
        for (const std::string& name : library.vendorNames) {
            EXPECT_NE(driver.symbol(name.c_str()), nullptr) << name;
        }
        for (const std::string& name : library.missing) {
            EXPECT_EQ(driver.symbol(name.c_str()), nullptr) << name;
        }
        // A CAN_ library never answers to the other channel's names, nor the reverse.
        const bool second = library.vendorNames.front().starts_with("CAN2_");
        const bool pcan = library.vendorNames.front().starts_with("CAN");
        if (pcan) {
            EXPECT_EQ(driver.symbol(second ? "CAN_Init" : "CAN2_Init"), nullptr);
        }
        EXPECT_EQ(std::string(driver.control().library_name()), library.file);
    }
}

TEST(DriverExports, ExportTablesHoldNothingElse) {
    for (const LibraryCase& library : libraryCases()) {
        SCOPED_TRACE(library.dir + "/" + library.file);
        std::string error;
        const std::set<std::string> exported = definedExports(
            dirOf(library) + "/" + testsupport::nativeFileName(library.file + ".so"), error);
        ASSERT_TRUE(error.empty()) << error;
        std::set<std::string> expected(library.vendorNames.begin(), library.vendorNames.end());
        expected.insert(kControlNames.begin(), kControlNames.end());
        EXPECT_EQ(exported, expected);
    }
}

TEST(DriverExports, EachLibraryFileHasItsOwnState) {
    LoadedDriver first("Pcan_pcc.so");
    LoadedDriver second("Pcan_2pcc.so");
    LoadedDriver vector("vcndrvms.so");
    LoadedDriver otherVector("vcand32.so");
    ASSERT_TRUE(first.ok() && second.ok() && vector.ok() && otherVector.ok());
    for (const LoadedDriver* driver : {&first, &second, &vector, &otherVector}) {
        driver->control().reset();
    }
    ASSERT_EQ(first.control().inject_status("CAN_Write", 0x80, 1), CANSIM_OK);
    EXPECT_EQ(second.control().inject_status("CAN_Write", 0x80, 1), CANSIM_E_UNKNOWN_FUNCTION);
    ASSERT_EQ(second.control().inject_status("CAN2_Write", 0x80, 1), CANSIM_OK);

    const auto init = first.function<pcanabi::InitFn>("CAN_Init");
    ASSERT_EQ(init(0x1C, 0), 0u);
    EXPECT_EQ(first.control().call_count("CAN_Init"), 1u);
    EXPECT_EQ(second.control().call_count("CAN2_Init"), 0u);

    const auto openDriver = vector.function<vectorabi::OpenDriverFn>("ncdOpenDriver");
    ASSERT_EQ(openDriver(), 0);
    EXPECT_EQ(vector.control().call_count("ncdOpenDriver"), 1u);
    EXPECT_EQ(otherVector.control().call_count("ncdOpenDriver"), 0u);
}

}  // namespace
}  // namespace cansimtest
