// Settings and driver libraries checked after a refused start.
#include "start_diagnosis.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// CDS_DRIVER_PATH's absolute folders, then the plug-in's own folder.
std::vector<std::string> searchedFolders(const std::string& pluginPath) {
    std::vector<std::string> folders;
    if (const char* list = std::getenv("CDS_DRIVER_PATH")) {
        std::string rest = list;
        for (size_t start = 0; start <= rest.size();) {
            const size_t end = std::min(rest.find(':', start), rest.size());
            const std::string entry = rest.substr(start, end - start);
            if (!entry.empty() && entry[0] == '/') {
                folders.push_back(entry);
            }
            start = end + 1;
        }
    }
    folders.push_back(fs::absolute(pluginPath).parent_path().string());
    return folders;
}

std::string driverProblem(const std::string& file, const std::vector<std::string>& folders) {
    std::string list;
    for (const std::string& folder : folders) {
        if (fs::is_regular_file(folder + "/" + file)) {
            return {};
        }
        list += (list.empty() ? "" : ", ") + folder;
    }
    // The data source's last resort is the system's own search.
    if (void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
        dlclose(handle);
        return {};
    }
    return "driver library " + file + " not found in " + list +
           " (CDS_DRIVER_PATH, then beside the plug-in) nor by the system's library search";
}

}  // namespace

std::vector<std::string> diagnoseRefusedStart(const std::string& pluginPath) {
    std::vector<std::string> problems;
    const std::string params = setting("CSV File Path");
    if (params.empty()) {
        problems.push_back("no parameter file is set (cds-host config set \"CSV File Path\" FILE)");
    } else if (!std::ifstream(params)) {
        problems.push_back("cannot read parameter file " + params);
    }
    const std::vector<std::string> folders = searchedFolders(pluginPath);
    for (const std::string& file : driverFiles()) {
        if (std::string problem = driverProblem(file, folders); !problem.empty()) {
            problems.push_back(std::move(problem));
        }
    }
    return problems;
}

}  // namespace host
