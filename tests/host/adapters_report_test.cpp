// `cds-host adapters`: interfaces and the library-to-interface map as the user reads them.
#include <gtest/gtest.h>

#include "plugin_host/adapters_report.h"
#include "temp_dir.h"

namespace host {
namespace {

using cansim::socketcan::LinkInfo;

TEST(AdaptersReport, ListsInterfacesAndWhichLibraryServesWhich) {
    testsupport::TempDir dir;
    AdaptersView view;
    view.interfaces = {LinkInfo{"can0", 3, true, true, 500000, "ERROR-ACTIVE"},
                       LinkInfo{"vcan0", 4, true, false, std::nullopt, ""}};
    view.configPath = dir.write("socketcan.ini", "[Pcan_2pcc]\ninterface = vcan0\n");
    view.driverDir = "/opt/cds/drivers/socketcan";
    const std::string text = adaptersReport(view);

    for (const std::string& line : std::vector<std::string>{
             "  can0       up     ERROR-ACTIVE   500000\n",
             "  vcan0      down   -             virtual\n",
             "  Pcan_pcc.so   can0\n",
             "  Pcan_2pcc.so  vcan0      (down)\n",
             "  Pcan_2pci.so  can1       (no such CAN interface)\n",
             "interfaces from " + view.configPath,
             "CDS_DRIVER_PATH=/opt/cds/drivers/socketcan cds-host record --out FILE",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }
}

TEST(AdaptersReport, SaysWhatIsMissing) {
    AdaptersView view;
    view.configPath = "/nonexistent/socketcan.ini";
    const std::string text = adaptersReport(view);
    EXPECT_NE(text.find("  none (a USB adapter appears when plugged in"), std::string::npos)
        << text;
    EXPECT_NE(text.find("(not built)"), std::string::npos) << text;
    EXPECT_NE(text.find("the configuration cannot be used: /nonexistent/socketcan.ini: No such "
                        "file or directory"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace host
