// What the acquisition benchmarks share: the real plug-in loaded as the host loads it,
// recording from a simulated adapter that a paced generator feeds, into a host that only
// counts (or, for the store case, the reference host's SQLite session).
//
// The workload: `ids` frame identifiers from 0x100, 8 parameters each, the first carrying
// the frame's sequence number (bytes 2 to 5, most significant first), the rate of every
// parameter equal to its frame's period, so every frame on time yields 8 samples.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cansim/control_client.h"
#include "null_host.h"
#include "plugin/host_interfaces.h"
#include "temp_dir.h"

namespace benchrig {

enum class Family { Vector, Pcan };

const char* FamilyName(Family family);

// A host that keeps nothing: counts data samples (channels below the statistics range) and
// hands each sequence-channel sample to an optional observer, on the processing thread.
class CountingHost final : public testsupport::NullHost, public CTSessionFileHost {
  public:
    using SequenceObserver = void (*)(void* context, uint32_t dwSequence);

    void ObserveSequence(SequenceObserver observer, void* context);
    uint64_t Samples() const { return m_samples.load(std::memory_order_relaxed); }
    bool DefinitionsEnded() const { return m_definitionsEnded.load(std::memory_order_acquire); }

    int32_t EndDefinitions(uint32_t) override;
    int32_t DeclareParameterList(uint32_t, uint32_t nCount,
                                 const STChannelInfo_t* pChannels) override;
    int32_t AddSamples(uint32_t, uint64_t, uint32_t, uint32_t dwChannelId, const void* pData,
                       uint32_t nSize) override;

    int32_t GetSessionText(uint32_t, char* pszText, uint32_t nSize) override;
    int32_t CreateSessionFile(uint32_t* phSession, const char*, const char*, uint32_t, uint32_t,
                              const char*, const char*) override;
    int32_t CloseSessionFile(uint32_t* phSession) override;

  private:
    static constexpr uint32_t kStatisticsChannels = 65000;
    std::atomic<uint64_t> m_samples{0};
    std::atomic<bool> m_definitionsEnded{false};
    std::vector<bool> m_isSequence = std::vector<bool>(kStatisticsChannels, false);
    SequenceObserver m_observer = nullptr;
    void* m_observerContext = nullptr;
};

// Pushes frames onto the simulated bus at a set rate, each stamped with its due time on
// the driver's clock, so the time stamps are exact whatever the scheduling.
struct PaceResult {
    uint64_t pushed = 0;
    uint64_t refused = 0;  // the driver's receive queue was full
    double seconds = 0.0;
};

class Acquisition {
  public:
    // Writes the settings and the parameter file for `ids` identifiers sent `rate` frames
    // per second in all; no traffic flows until Pace.
    Acquisition(Family family, uint32_t ids, double rate);
    ~Acquisition();
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    // Loads the plug-in, hands it `host` and runs Start and Step until the threads run.
    // False when the data source did not get there.
    bool Start(CTDataSourceHost* pHost, CTSessionFileHost* pSessionHost,
               const std::function<bool()>& definitionsEnded);
    // `onPush(n)` runs right before frame n is pushed (latency measurements).
    PaceResult Pace(std::chrono::duration<double> duration,
                    void (*onPush)(void*, uint64_t) = nullptr, void* context = nullptr);
    // Keeps stepping as a host does for `duration`.
    void Idle(std::chrono::duration<double> duration);
    // Holds the receive thread's next driver read for `stall`, as if the system had
    // descheduled the thread; false when no read came within a second.
    bool StallReceiver(std::chrono::milliseconds stall);
    void Stop();
    // Frames the driver dropped because its receive queue was full.
    uint64_t DriverDropped();
    const std::string& Dir() const { return m_dir.path(); }

  private:
    void Setting(const std::string& key, const std::string& value);
    void StepFor(std::chrono::duration<double> duration);

    const Family m_family;
    const uint32_t m_ids;
    const double m_rate;
    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_profile;
    testsupport::ScopedEnv m_appFolder;
    testsupport::ScopedEnv m_driverPath;
    testsupport::ScopedEnv m_cansim;
    void* m_driverHandle = nullptr;
    cansim::Control m_driver;
    struct Plugin;
    std::unique_ptr<Plugin> m_plugin;
};

// Steps as a host does until `count()` reaches `expected` or stops growing for a while:
// frames still queued when the generator stops are given time to reach the host. Returns
// the last count.
uint64_t WaitForDelivery(Acquisition& acquisition, const std::function<uint64_t()>& count,
                         uint64_t expected);

// Frame identifiers and per-frame period of the workload, in the parameter file's form.
std::string ParameterFile(uint32_t ids, double periodMs);

// Samples of the workload's channels in a session file (statistics channels aside).
uint64_t StoredDataSamples(const std::string& sessionPath);

}  // namespace benchrig
