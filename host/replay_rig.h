// The private set-up of a replay: a scratch folder with its own settings profile and
// diagnostic log, the simulated driver libraries loaded from a chosen folder and
// configured in memory, and the environment pointed at them for the data source. The
// user's own profile, log and CANSIM_CONFIG are left untouched; the environment is
// restored when the rig goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cansim/control_client.h"

namespace host {

enum class CardFamily { Pcan, Vector };

struct ReplayPlan {
    std::string tracePath;
    std::string paramsPath;
    std::string paramsText;  // a parameter file made here (from DBC files): used instead
    CardFamily family = CardFamily::Pcan;
    std::optional<uint32_t> speed;  // realtime pacing N times faster; none with `max`
    bool max = false;               // as fast as the data source takes frames, loss-free
    std::vector<std::pair<std::string, uint32_t>> map;  // trace interface -> driver channel
    std::string driverDir;
    unsigned busCount = 1;
};

// Frames in flight per driver library with --max. The data source discards frames
// beyond 10,000 waiting; two libraries (two PCAN channels) stay below that with room for
// acknowledgements that run ahead by a grid interval.
constexpr uint32_t kReplayFlowWindow = 3000;

struct ReplayProgress {
    uint64_t framesSent = 0;    // the most any library took from the trace
    uint64_t lastOffsetNs = 0;  // trace time reached
    uint64_t stallReleases = 0;
};

struct DriverTotals {
    uint64_t queued = 0;
    uint64_t dropped = 0;
};

class ReplayRig {
  public:
    // Throws std::runtime_error when the drivers cannot be loaded or refuse the set-up.
    explicit ReplayRig(const ReplayPlan& plan);
    ~ReplayRig();
    ReplayRig(const ReplayRig&) = delete;
    ReplayRig& operator=(const ReplayRig&) = delete;

    std::string logPath() const;
    void acknowledge(uint64_t offsetNs);
    ReplayProgress progress() const;
    DriverTotals totals() const;

  private:
    struct Driver;
    struct SavedEnv;

    void writeProfile(const ReplayPlan& plan) const;
    void loadDrivers(const ReplayPlan& plan);

    std::string m_dir;
    std::vector<std::unique_ptr<SavedEnv>> m_env;
    std::vector<std::unique_ptr<Driver>> m_drivers;
};

// The driver folder to use when none is given: the first folder of CDS_DRIVER_PATH, else
// "drivers" beside the folder of cds-host (the build tree's layout).
std::string defaultDriverDir();
// The number of "Bus" rows of a parameter file, or of those before `stop` was set; throws
// std::runtime_error naming the file when it cannot be read (not a regular file, a line
// longer than the data source reads).
unsigned countBuses(const std::string& paramsPath, const std::atomic<bool>& stop);

}  // namespace host
