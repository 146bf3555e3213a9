#include "e2e_rig.h"

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/profile.h"
#include "plugin_host/host_object.h"
#include "plugin_host/plugin_loader.h"
#include "session_rows.h"

namespace e2e {

std::string examplesDir() {
    return CDS_TEST_EXAMPLES_DIR;
}
std::string driverDir() {
    return CDS_TEST_DRIVER_DIR;
}

HostRun runHost(const std::string& arguments, const std::string& prefix) {
    const testsupport::TempDir dir;
    const std::string command = prefix + " " + CDS_TEST_BIN_DIR + "/cds-host " + arguments + " >" +
                                dir.file("out") + " 2>" + dir.file("err");
    const int status = std::system(command.c_str());
    HostRun run;
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
        // The shell reports a child killed by a signal as 128 + the signal.
        if (run.exitCode > 128) {
            run.signal = run.exitCode - 128;
            run.exitCode = -1;
        }
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    run.out = testsupport::ReadFile(dir.file("out"));
    run.err = testsupport::ReadFile(dir.file("err"));
    return run;
}

DriverControl::DriverControl(const std::string& path)
    : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (m_handle == nullptr ||
        !m_control.bind([this](const char* name) { return dlsym(m_handle, name); })) {
        throw std::runtime_error("cannot control driver " + path);
    }
}

DriverControl::~DriverControl() {
    m_control.reset();
    dlclose(m_handle);
}

std::vector<CansimTransmit> DriverControl::transmitted() {
    std::vector<CansimTransmit> frames(64);
    const uint32_t n = m_control.transmitted(frames.data(), 64);
    frames.resize(std::min<uint32_t>(n, 64));
    return frames;
}

Rig::Rig()
    : m_session(m_dir.file("session.sqlite")),
      m_logPath(m_dir.file("host/log/CANDataSource.txt")),
      m_profile("CDS_PROFILE", m_dir.file("profile.ini").c_str()),
      m_appFolder("CDS_HOST_APP_FOLDER", m_dir.file("host").c_str()),
      m_cansim("CANSIM_CONFIG", nullptr) {
    std::filesystem::create_directories(m_dir.file("host/log"));
}

Rig::~Rig() = default;

void Rig::setting(const std::string& key, const std::string& value) {
    if (!platform::writeProfileString("CANDataSource", key, value)) {
        throw std::runtime_error("cannot write setting " + key);
    }
}

void Rig::usePcanCard() {
    setting("CSV File Path", examplesDir() + "/can_parameters.csv");
    setting("CAN MSG CSV File", examplesDir() + "/startup_messages.csv");
    setting("Card Sel", "1");
    setting("Lib Sel", "1");
    setting("CAN Ch1 Sel", "0");
    setting("CAN Ch2 Sel", "1");
    setting("CAN 1 Frequency", "500000");
    setting("CAN 2 Frequency", "500000");
    setting("Time Out Interval", "1000");
    setting("Lap Trigger", "1");
    setting("Lap Trigger ID", "0x7E0");
}

void Rig::useVectorCard() {
    usePcanCard();
    setting("Card Sel", "0");
    setting("Lib Sel", "0");
}

DriverControl& Rig::driver(const std::string& library) {
    auto& slot = m_drivers[library];
    if (!slot) {
        slot = std::make_unique<DriverControl>(driverDir() + "/" + library + ".so");
        (*slot)->reset();
    }
    return *slot;
}

void Rig::simulate(const std::string& config) {
    const std::string path = m_dir.write("cansim.ini", config);
    setenv("CANSIM_CONFIG", path.c_str(), 1);  // restored by m_cansim
    for (const char* library : {"Pcan_pcc", "Pcan_2pcc", "vcndrvms"}) {
        if (driver(library)->load_config(path.c_str()) != CANSIM_OK) {
            throw std::runtime_error(std::string("configuration refused by ") + library);
        }
    }
}

host::RecordOutcome Rig::record(bool arm, const std::function<void(const std::string&)>& status) {
    host::HostObject hostObject(host::SessionFiles{m_session, true});
    const auto library =
        host::PluginLibrary::load(std::string(CDS_TEST_BIN_DIR) + "/CANDataSource.so");
    auto source = library->createDataSource();
    host::attachHost(*source->get(), hostObject);
    host::RecordOptions options;
    options.arm = arm;
    options.duration = recordDuration;
    options.statusInterval = std::chrono::milliseconds(200);
    const std::atomic<bool> never{false};
    const auto outcome = host::runAcquisition(
        *source->get(), hostObject, options, never, status ? status : [](const std::string&) {});
    m_resetAgain = source->get()->TakeRecorderReset();
    source.reset();
    return outcome;
}

bool Rig::logHas(const std::string& text) const {
    return testsupport::ReadFile(m_logPath).find(text) != std::string::npos;
}

std::vector<double> Rig::values(const std::string& name) const {
    const auto db = testsupport::openSessionRows(m_session);
    host::Statement s = db->prepare(
        "SELECT s.value FROM samples s JOIN channels c USING(channel_id) WHERE c.name = ? "
        "ORDER BY s.time_ns, s.rowid");
    s.bind(1, name);
    std::vector<double> values;
    while (s.step()) {
        values.push_back(s.columnDouble(0));
    }
    return values;
}

int64_t Rig::count(const std::string& sql) const {
    const auto db = testsupport::openSessionRows(m_session);
    host::Statement s = db->prepare(sql);
    return s.step() ? s.columnInt(0) : -1;
}

}  // namespace e2e
