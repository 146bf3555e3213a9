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
    std::optional<uint32_t> speed;  // realtime pacing N times faster; none: as fast as the
                                    // data source takes frames, loss-free
    // The data source's no-data time-out; the replay sets it above the trace's longest gap.
    uint32_t timeOutMs = 1000;
    std::vector<std::pair<std::string, uint32_t>> map;  // trace interface -> driver channel
    std::string driverDir;
    unsigned busCount = 1;
};

// Frames in flight per driver library at fast pacing. The data source discards frames
// beyond 10,000 waiting; two libraries (two PCAN channels) stay below that with room for
// acknowledgements that run ahead by a grid interval. Frames are acknowledged as they are
// decoded, so the window needs to cover only the data source's queue, not the writer's
// batch.
constexpr uint32_t kReplayFlowWindow = 8192;  // shared by the libraries the buses use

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
    // Every driver that started has read its source to the end and handed out every frame
    // it queued.
    bool sourcesFinished() const;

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
}  // namespace host
