// Settings and driver libraries checked after a refused start.
#include "plugin_host/start_diagnosis.h"

#include <cstdlib>
#include <filesystem>

#include "platform/dynamic_library.h"
#include "platform/input_file.h"
#include "platform/profile.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string setting(const char* key) {
    return platform::getProfileString("CANDataSource", key, 4096);
}

// The driver library files the data source loads for the card settings.
std::vector<std::string> driverFiles() {
    const int family = std::atoi(setting("Card Sel").c_str());
    const int type = std::atoi(setting("Lib Sel").c_str());
    if (family == 0) {
        return {type != 0 ? "vcand32.so" : "vcndrvms.so"};
    }
    switch (type) {
        case 0:
            return {"PCAN_USB.so"};
        case 1:
            return {"Pcan_pcc.so", "Pcan_2pcc.so"};
        case 2:
            return {"Pcan_pci.so", "Pcan_2pci.so"};
        default:
            return {};
    }
}

// A driver library the data source would find: one of its own candidates (the absolute
// folders of CDS_DRIVER_PATH, the plug-in's folder, then the system's library folders) holds
// a regular file of that name. Only looked at, never loaded: loading runs the library's
// code inside cds-host, and a bare name would let the loader search the current folder.
std::string driverProblem(const std::string& file, const std::string& pluginPath) {
    const std::string pluginFolder = fs::absolute(pluginPath).parent_path().string();
    const std::vector<std::string> folders =
        platform::DynamicLibrary::searchDirectories(pluginFolder);
    for (const std::string& folder : folders) {
        std::error_code error;
        if (fs::is_regular_file(folder + "/" + file, error)) {
            return {};
        }
    }
    // The folders the user chose are named, up to the plug-in's; the system's that follow
    // are many and always the same.
    std::string named;
    for (const std::string& folder : folders) {
        named += (named.empty() ? "" : ", ") + folder;
        if (folder == pluginFolder) {
            break;
        }
    }
    return "driver library " + file + " not found in " + named +
           " (CDS_DRIVER_PATH, then beside the plug-in) nor in the system's library folders";
}

// The parameter file as the data source reads it: a regular file it may open.
std::string parameterFileProblem(const std::string& params) {
    if (params.empty()) {
        return "no parameter file is set (cds-host config set \"CSV File Path\" FILE)";
    }
    const platform::InputFile file =
        platform::InputFile::open(params, platform::InputFile::kUnbounded);
    return file ? std::string() : "cannot read parameter file " + params + ": " + file.reason();
}

}  // namespace

std::vector<std::string> diagnoseRefusedStart(const std::string& pluginPath) {
    std::vector<std::string> problems;
    if (std::string problem = parameterFileProblem(setting("CSV File Path")); !problem.empty()) {
        problems.push_back(std::move(problem));
    }
    for (const std::string& file : driverFiles()) {
        if (std::string problem = driverProblem(file, pluginPath); !problem.empty()) {
            problems.push_back(std::move(problem));
        }
    }
    return problems;
}

}  // namespace host
