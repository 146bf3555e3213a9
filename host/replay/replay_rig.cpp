// Private profile, log folder and simulated drivers of one replay.
#include "replay/replay_rig.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/framework_exception.h"
#include "platform/input_file.h"
#include "platform/profile.h"
#include "platform/text_file.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string makeScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "cds-replay-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch folder in " +
                                 fs::temp_directory_path().string());
    }
    return pattern;
}

// The driver libraries the data source loads for the family with the settings written
// below: a PCAN PC card (one library per channel), a Vector CANcaseXL.
std::vector<std::string> driverLibraries(CardFamily family) {
    if (family == CardFamily::Vector) {
        return {"vcndrvms"};
    }
    return {"Pcan_pcc", "Pcan_2pcc"};
}

std::string simulationText(const ReplayPlan& plan) {
    std::string text = "trace = " + fs::absolute(plan.tracePath).string() + "\n";
    // Fast: the trace starts with the acquisition, not with the start-up read pass.
    text += plan.speed ? "pacing = realtime\n" : "pacing = fast\nfast.reads = extended\n";
    if (plan.speed) {
        text += "speed = " + std::to_string(*plan.speed) + "\n";
    }
    for (const auto& [interfaceName, channel] : plan.map) {
        text += "map." + interfaceName + " = " + std::to_string(channel) + "\n";
    }
    return text;
}

}  // namespace

struct ReplayRig::SavedEnv {
    SavedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = getenv(name)) {
            previous = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~SavedEnv() {
        if (previous) {
            setenv(name.c_str(), previous->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::string name;
    std::optional<std::string> previous;
};

struct ReplayRig::Driver {
    explicit Driver(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle == nullptr) {
            const char* why = dlerror();
            throw std::runtime_error("cannot load the simulated driver " + path + ": " +
                                     (why != nullptr ? why : "unknown reason"));
        }
        if (!control.bind([this](const char* name) { return dlsym(handle, name); })) {
            dlclose(handle);
            throw std::runtime_error(path + " is not a simulated driver library");
        }
    }
    ~Driver() {
        control.reset();
        dlclose(handle);
    }
    void* handle;
    cansim::Control control;
};

ReplayRig::ReplayRig(const ReplayPlan& plan) : m_dir(makeScratchDir()) {
    try {
        fs::create_directories(m_dir + "/log");
        const std::string driverDir = fs::absolute(plan.driverDir).lexically_normal().string();
        m_env.push_back(
            std::make_unique<SavedEnv>("CDS_PROFILE", (m_dir + "/profile.ini").c_str()));
        m_env.push_back(std::make_unique<SavedEnv>("CDS_HOST_APP_FOLDER", m_dir.c_str()));
        m_env.push_back(std::make_unique<SavedEnv>("CDS_DRIVER_PATH", driverDir.c_str()));
        // The libraries read CANSIM_CONFIG when first used; the replay configures them itself.
        m_env.push_back(std::make_unique<SavedEnv>("CANSIM_CONFIG", nullptr));
        ReplayPlan resolved = plan;
        resolved.driverDir = driverDir;
        if (!plan.paramsText.empty()) {
            resolved.paramsPath = m_dir + "/params.csv";
            std::ofstream out(resolved.paramsPath, std::ios::binary);
            out << plan.paramsText;
            if (!out.flush()) {
                throw std::runtime_error("cannot write " + resolved.paramsPath);
            }
        }
        writeProfile(resolved);
        loadDrivers(resolved);
    } catch (...) {
        m_drivers.clear();
        m_env.clear();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
        throw;
    }
}

ReplayRig::~ReplayRig() {
    m_drivers.clear();
    m_env.clear();
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}

void ReplayRig::writeProfile(const ReplayPlan& plan) const {
    const bool pcan = plan.family == CardFamily::Pcan;
    const std::pair<const char*, std::string> settings[] = {
        {"CSV File Path", fs::absolute(plan.paramsPath).string()},
        {"CAN MSG CSV File", ""},
        {"CAN 1 Frequency", "500000"},
        {"CAN 2 Frequency", "500000"},
        {"Time Out Interval", std::to_string(plan.timeOutMs)},
        {"CAN Ch1 Sel", "0"},
        {"CAN Ch2 Sel", plan.busCount > 1 ? "1" : "-1"},
        {"Card Sel", pcan ? "1" : "0"},
        {"Lib Sel", pcan ? "1" : "0"},
        {"Lap Trigger", "0"},
        {"Lap Trigger ID", "0"},
    };
    for (const auto& [key, value] : settings) {
        if (!platform::writeProfileString("CANDataSource", key, value)) {
            throw std::runtime_error("cannot write the replay's settings in " + m_dir);
        }
    }
}

void ReplayRig::loadDrivers(const ReplayPlan& plan) {
    const std::string text = simulationText(plan);
    for (const std::string& name : driverLibraries(plan.family)) {
        auto driver = std::make_unique<Driver>(plan.driverDir + "/" + name + ".so");
        driver->control.reset();
        if (driver->control.configure(text.c_str()) != CANSIM_OK) {
            char why[256] = {};
            driver->control.last_error(why, sizeof why);
            throw std::runtime_error("the simulated driver " + name +
                                     " refused the replay: " + why);
        }
        // A PCAN card has a library per channel, each with a window of its own.
        const uint32_t libraries =
            plan.family == CardFamily::Pcan ? std::max(plan.busCount, 1u) : 1;
        driver->control.set_flow_window(plan.speed ? 0 : kReplayFlowWindow / libraries);
        m_drivers.push_back(std::move(driver));
    }
}

std::string ReplayRig::logPath() const {
    return m_dir + "/log/CANDataSource.txt";
}

void ReplayRig::acknowledge(uint64_t offsetNs) {
    for (const auto& driver : m_drivers) {
        driver->control.flow_ack(offsetNs);
    }
}

ReplayProgress ReplayRig::progress() const {
    ReplayProgress progress;
    for (const auto& driver : m_drivers) {
        CansimFlow flow{};
        driver->control.flow(&flow);
        progress.framesSent = std::max(progress.framesSent, flow.framesSent);
        progress.lastOffsetNs = std::max(progress.lastOffsetNs, flow.lastOffsetNs);
        progress.stallReleases += flow.stallReleases;
    }
    return progress;
}

DriverTotals ReplayRig::totals() const {
    DriverTotals totals;
    for (const auto& driver : m_drivers) {
        CansimStats stats{};
        driver->control.stats(&stats);
        totals.queued += stats.framesQueued;
        totals.dropped += stats.framesDropped;
    }
    return totals;
}

bool ReplayRig::sourcesFinished() const {
    bool finished = false;
    for (const auto& driver : m_drivers) {
        CansimStats stats{};
        driver->control.stats(&stats);
        CansimFlow flow{};
        driver->control.flow(&flow);
        // A library the data source opened but does not read (a card's second channel
        // without a bus) runs without ever giving out a frame.
        const bool unread = stats.sourceState == CANSIM_SOURCE_RUNNING && flow.framesSent == 0;
        if ((stats.sourceState == CANSIM_SOURCE_RUNNING && !unread) ||
            driver->control.queue_level() != 0) {
            return false;
        }
        finished = finished || stats.sourceState == CANSIM_SOURCE_FINISHED;
    }
    return finished;
}

std::string defaultDriverDir() {
    if (const char* path = getenv("CDS_DRIVER_PATH"); path != nullptr && *path != '\0') {
        const std::string list = path;
        return list.substr(0, list.find(':'));
    }
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string("drivers") : (self.parent_path().parent_path() / "drivers").string();
}

}  // namespace host
