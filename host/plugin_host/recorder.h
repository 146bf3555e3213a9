// Drives one acquisition of a data source the way a host does: optional arm, start,
// steps every few milliseconds, stop. Ends at a duration, on an interrupt, or when the
// data source ends the session by itself (failure or no-data time-out).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "plugin/data_source_interface.h"
#include "plugin_host/host_object.h"

namespace host {

// The interface kind under which a host hands over its session-file interface.
constexpr int32_t kSessionFileInterfaceKind = 7;

struct RecordOptions {
    std::optional<std::chrono::duration<double>> duration;
    bool arm = false;
    // Steps run the start sequence and act on a stop the data source has set due; the
    // plug-in's own threads do the acquiring. Every 10 ms keeps both prompt, and an idle
    // recording's steps cost a fifth of a processor percent (at 2 ms they were most of it).
    std::chrono::milliseconds stepInterval{10};
    std::chrono::milliseconds statusInterval{1000};
};

enum class RecordEnd { ArmRefused, NotStarted, Duration, Interrupted, EndedBySource, StoreFailed };

// A data source runs its session details and its parameter load in its first two steps
// after Start; one that has not closed its definitions after this many steps has
// refused to start (an armed source that fails goes idle without ending its session).
constexpr int kStepsToStart = 8;

struct RecordOutcome {
    RecordEnd end = RecordEnd::Duration;
    // The data source closed its definitions and went on to start its threads.
    bool started = false;
    // It ended its session at the step that starts the threads: a start-up check that
    // failed after the definitions were closed.
    bool stoppedBeforeThreads = false;
    bool recorderReset = false;  // TakeRecorderReset after an armed acquisition
    double seconds = 0.0;
    LiveStatus status;
};

// Hands `host`'s interfaces to the data source, which then creates its session file;
// `dataHost` (one that passes every call on to `host`) takes the data source's calls.
void attachHost(CTDataSource3& source, HostObject& host, CTDataSourceHost* dataHost = nullptr);

// `status` receives the arm result and one line per status interval; `interrupt` is polled between
// steps.
RecordOutcome runAcquisition(CTDataSource3& source, HostObject& host, const RecordOptions& options,
                             const std::atomic<bool>& interrupt,
                             const std::function<void(const std::string&)>& status);

// "samples 0  events 0  laps 0  records 0": the calls the store's buffer had no room for.
std::string bufferLossText(const StoreLosses& losses);

// "  12s  time stamps 1234 (456/s)  samples ... " from two snapshots one interval apart.
std::string statusLine(double elapsedSeconds, const LiveStatus& now, const LiveStatus& before,
                       double intervalSeconds);

}  // namespace host
