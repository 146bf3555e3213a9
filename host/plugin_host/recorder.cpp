// The host's acquisition loop and its status line.
#include "plugin_host/recorder.h"

#include <cstdio>
#include <optional>
#include <thread>

#include "plugin_host/stop_watch.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

RecordEnd endDueTo(const std::atomic<bool>& interrupt) {
    return interrupt.load(std::memory_order_relaxed) ? RecordEnd::Interrupted : RecordEnd::Duration;
}

std::string optionalNumber(const std::optional<uint32_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
}

}  // namespace

void attachHost(CTDataSource3& source, HostObject& host, CTDataSourceHost* dataHost) {
    source.SetHostInterface(dataHost != nullptr ? dataHost : host.dataSourceHost());
    source.SetSessionHandle(0);
    source.SetInterface(host.sessionFileHost(), kSessionFileInterfaceKind);
}

std::string bufferLossText(const StoreLosses& losses) {
    char text[160];
    std::snprintf(text, sizeof text, "samples %llu  events %llu  laps %llu  records %llu",
                  static_cast<unsigned long long>(losses.samples),
                  static_cast<unsigned long long>(losses.events),
                  static_cast<unsigned long long>(losses.laps),
                  static_cast<unsigned long long>(losses.records));
    return text;
}

std::string statusLine(double elapsedSeconds, const LiveStatus& now, const LiveStatus& before,
                       double intervalSeconds) {
    const double interval = intervalSeconds > 0.0 ? intervalSeconds : 1.0;
    char line[256];
    std::snprintf(line, sizeof line,
                  "%6.0fs  time stamps %llu (%.0f/s)  samples %llu (%.0f/s)  backlog %s  late %s  "
                  "events %llu  laps %llu",
                  elapsedSeconds, static_cast<unsigned long long>(now.frames),
                  static_cast<double>(now.frames - before.frames) / interval,
                  static_cast<unsigned long long>(now.store.samples),
                  static_cast<double>(now.store.samples - before.store.samples) / interval,
                  optionalNumber(now.pending).c_str(), optionalNumber(now.dropped).c_str(),
                  static_cast<unsigned long long>(now.store.events),
                  static_cast<unsigned long long>(now.store.laps));
    return line;
}

RecordOutcome runAcquisition(CTDataSource3& source, HostObject& host, const RecordOptions& options,
                             const std::atomic<bool>& interrupt,
                             const std::function<void(const std::string&)>& status) {
    RecordOutcome outcome;
    const Clock::time_point begin = Clock::now();
    std::optional<StopWatch> watch(std::in_place, source, interrupt, options.duration, begin);
    const bool armRefused = options.arm && !source.Arm();
    if (options.arm) {
        status(armRefused ? "arm: refused" : "arm: armed");
    }
    if (armRefused) {
        outcome.end = watch->endDue() ? endDueTo(interrupt) : RecordEnd::ArmRefused;
    } else {
        const uint32_t endsBefore = host.endSessionCount();
        source.Start();
        Clock::time_point nextStatus = begin + options.statusInterval;
        LiveStatus previous = host.status();
        int definitionsStep = 0;
        for (int steps = 1;; ++steps) {
            source.Step();
            const Clock::time_point now = Clock::now();
            if (definitionsStep == 0 && host.status().definitionsEnded) {
                definitionsStep = steps;
            }
            // Before the session's end: the watch may have stopped a step that blocked.
            if (watch->endDue()) {
                outcome.end = endDueTo(interrupt);
                break;
            }
            if (host.endSessionCount() != endsBefore) {
                // The step after the definitions starts the threads; a data source that
                // ends its session right then failed a check after closing them.
                outcome.stoppedBeforeThreads = steps == definitionsStep + 1;
                outcome.end = RecordEnd::EndedBySource;
                break;
            }
            if (steps == kStepsToStart && !host.status().definitionsEnded) {
                outcome.end = RecordEnd::NotStarted;
                break;
            }
            if (host.storeFailed()) {
                outcome.end = RecordEnd::StoreFailed;
                break;
            }
            if (now >= nextStatus) {
                host.flushIfDue();
                const LiveStatus current = host.status();
                const std::chrono::duration<double> elapsed = now - begin;
                const std::chrono::duration<double> interval = options.statusInterval;
                status(statusLine(elapsed.count(), current, previous, interval.count()));
                previous = current;
                nextStatus += options.statusInterval;
            }
            std::this_thread::sleep_for(options.stepInterval);
        }
    }
    watch.reset();
    // Also after the data source ended by itself (or the watch stopped it): a second stop
    // sequence finds nothing running and only detaches again.
    source.Stop();
    if (options.arm) {
        outcome.recorderReset = source.TakeRecorderReset();
    }
    host.flush();
    outcome.status = host.status();
    outcome.started = outcome.status.definitionsEnded && !outcome.stoppedBeforeThreads;
    outcome.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return outcome;
}

}  // namespace host
