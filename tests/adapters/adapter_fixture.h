// The adapter side of a data source, built for tests: settings read from a scratch
// profile, shared state, receive queue and a diagnostic log in a scratch directory, and the
// control functions of the simulated driver libraries the plug-in loads.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapters/adapter_manager.h"
#include "cansim/control_client.h"
#include "config/settings_store.h"
#include "platform/dynamic_library.h"
#include "platform/dynamic_library_os.h"
#include "temp_dir.h"

namespace adaptertest {

// The directory of the simulated drivers, as the test environment gives it.
inline std::string DriverDir() {
    const char* dir = std::getenv("CDS_DRIVER_PATH");
    return dir != nullptr ? dir : "";
}

// A CDS_DRIVER_PATH value: the variants' folders, searched in this order, then the drivers'.
inline std::string VariantSearchPath(std::initializer_list<std::string> variants) {
    std::string path;
    for (const std::string& variant : variants) {
        path += DriverDir() + "/variants/" + variant + platform::os::kSearchPathSeparator;
    }
    return path + DriverDir();
}

// The profile values a test chooses; bus indexes refer to a parameter file with the three
// buses "A", "B" and "C".
struct Settings {
    int cardFamily = 0;
    int cardType = 0;
    int ch1BitRate = 1000000;
    int ch2BitRate = 125000;
    int timeOutMs = 30000;
    int ch1Bus = 0;
    int ch2Bus = 1;
    // Content of the start-up message file; none is configured when empty.
    std::string startupFile;
    // A start-up message path of the test's choosing (instead of a file with the content).
    std::string startupPath;
};

// One simulated driver library, loaded through the same search as the plug-in's, so the
// control functions reach the very instance the plug-in talks to. Reset on construction.
class SimDriver {
  public:
    explicit SimDriver(const std::string& vendorFileName);

    const cansim::Control* operator->() const { return &m_control; }
    std::vector<CansimCall> Calls(const std::string& function) const;
    std::vector<CansimTransmit> Transmitted() const;
    // Pushes a standard frame with the given driver time (CANSIM_TIME_DRIVER).
    void Push(uint32_t channel, uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0,
              uint64_t driverTime = 0) const;

  private:
    std::unique_ptr<platform::DynamicLibrary> m_library;
    cansim::Control m_control;
};

// Waits (in short real sleeps, up to a generous bound) until `condition` holds.
bool WaitUntil(const std::function<bool()>& condition);

// A worker running on its own thread, as the data source runs it.
class RunningWorker {
  public:
    explicit RunningWorker(std::shared_ptr<IWorker> worker);
    ~RunningWorker();
    bool Finished() const { return m_finished.load(); }
    // Waits for the worker to return and gives its exit code.
    uint32_t Join();

  private:
    std::atomic<bool> m_finished{false};
    std::atomic<uint32_t> m_exitCode{0};
    std::thread m_thread;
};

class AdapterTest : public ::testing::Test {
  protected:
    AdapterTest();

    // Writes profile, parameter file and start-up file, loads the settings and builds a
    // fresh manager.
    void Configure(const Settings& settings);
    std::vector<std::string> LogLines() const;
    size_t CountLine(const std::string& line) const;
    std::vector<STCanMsg_t> DrainQueue();
    // Run flag 1 and a fresh exit event, as the thread start of an acquisition leaves them.
    void PrepareThreadStart();

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_profile;
    CTCanSettings m_settings;
    SharedStatePtr m_pState = std::make_shared<STSharedState_t>();
    ReceiveQueuePtr m_pQueue = std::make_shared<CTReceiveQueue>();
    DiagnosticLogPtr m_pLog;
    std::unique_ptr<CTAdapterManager> m_pManager;
};

}  // namespace adaptertest
