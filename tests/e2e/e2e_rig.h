// A whole recording set-up in one object: a scratch directory with the settings profile,
// the simulated drivers' configuration and the host's log folder, the real plug-in loaded
// by the host's loader, the simulated driver libraries under control, and the session
// file read back afterwards.
#pragma once

#include <dlfcn.h>

#include <chrono>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cansim/control_client.h"
#include "plugin_host/recorder.h"
#include "temp_dir.h"

namespace e2e {

// One simulated driver library, loaded as the plug-in loads it, so both see one state.
class DriverControl {
  public:
    explicit DriverControl(const std::string& path);
    ~DriverControl();
    DriverControl(const DriverControl&) = delete;
    DriverControl& operator=(const DriverControl&) = delete;
    cansim::Control* operator->() { return &m_control; }
    std::vector<CansimTransmit> transmitted();

  private:
    void* m_handle;
    cansim::Control m_control;
};

class Rig {
  public:
    Rig();
    ~Rig();

    // The demo's set-up: a PCAN PC card with channel 1 on bus 0 and channel 2 on bus 1,
    // the example parameter and start-up files, lap trigger 0x7E0, time-out 1000 ms.
    void usePcanCard();
    // A Vector CANcaseXL with the same wiring.
    void useVectorCard();
    void setting(const std::string& key, const std::string& value);
    // Writes the simulated drivers' configuration and makes every driver read it.
    void simulate(const std::string& config);

    DriverControl& driver(const std::string& library);

    // One acquisition through the real plug-in; ends at the latest after 30 s.
    host::RecordOutcome record(bool arm = false,
                               const std::function<void(const std::string&)>& status = {});
    bool logHas(const std::string& text) const;

    // Converted values of the channel called `name`, in time order.
    std::vector<double> values(const std::string& name) const;
    int64_t count(const std::string& sql) const;
    const std::string& sessionPath() const { return m_session; }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string write(const std::string& name, const std::string& content) const {
        return m_dir.write(name, content);
    }
    bool recorderResetAgain() const { return m_resetAgain; }

    // How long record() lets the acquisition run at the most.
    std::chrono::duration<double> recordDuration = std::chrono::seconds(30);

  private:
    testsupport::TempDir m_dir;
    std::string m_session;
    std::string m_logPath;
    testsupport::ScopedEnv m_profile;
    testsupport::ScopedEnv m_appFolder;
    testsupport::ScopedEnv m_cansim;
    std::map<std::string, std::unique_ptr<DriverControl>> m_drivers;
    bool m_resetAgain = false;
};

std::string examplesDir();
std::string driverDir();

// One run of the cds-host program.
struct HostRun {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, 0 when none did
    std::string out;
    std::string err;
};

// Runs cds-host with `arguments` (words for the shell), after `prefix`: shell words put
// before the program, such as "NAME=value" assignments or a wrapper command; may be empty.
HostRun runHost(const std::string& arguments, const std::string& prefix = "");

}  // namespace e2e
