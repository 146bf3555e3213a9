// End to end at realtime pacing: a generator pushes frames onto the simulated bus at a set
// rate, the real plug-in (loaded as the host loads it) reads, queues, decodes and hands the
// samples to a host. Lost frames are those pushed that never reached the host as their 8
// samples: refused by the driver's full receive queue, discarded by the plug-in's queue
// bound, or found late on the grid.
//
// BM_EndToEnd: one rate into a host that only counts. BM_EndToEndLadder: rates doubling
// until frames are lost; the highest loss-free rate is the figure. BM_EndToEndStalled: two
// busy 1 Mbit/s buses' worth of frames while the receive thread is held in its driver read
// for 50 ms twice a second, as a loaded system deschedules it: whatever the driver's receive
// queue cannot hold meanwhile is lost. BM_EndToEndStore: into the reference host's SQLite
// session, where a frame counts as delivered by its 8 samples in the file, and
// `buffer_full` counts the calls the host's writer buffer refused. CDS_BENCH_SECONDS sets
// the paced seconds per rate.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "acquisition_rig.h"
#include "plugin_host/host_object.h"

namespace {

using benchrig::Acquisition;
using benchrig::CountingHost;
using benchrig::Family;

constexpr uint32_t kIds = 64;
constexpr uint64_t kSamplesPerFrame = 8;

double PacedSeconds(double fallback) {
    const char* text = std::getenv("CDS_BENCH_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : fallback;
}

struct Outcome {
    bool started = false;
    uint64_t offered = 0;  // frames the generator put on the bus
    uint64_t delivered = 0;
    uint64_t driverLost = 0;
    uint64_t stalls = 0;  // receive-thread stalls that took place
    double seconds = 0.0;
    uint64_t Lost() const { return offered - std::min(offered, delivered); }
};

// Stalls the receive thread for `stall` every `period` while it lives.
class PeriodicStall {
  public:
    PeriodicStall(Acquisition& acquisition, std::chrono::milliseconds stall,
                  std::chrono::milliseconds period)
        : m_thread([this, &acquisition, stall, period] {
              while (!m_done.load()) {
                  std::this_thread::sleep_for(period - stall);
                  if (!m_done.load() && acquisition.StallReceiver(stall)) {
                      ++m_stalls;
                  }
              }
          }) {}
    ~PeriodicStall() { Finish(); }
    uint64_t Finish() {
        m_done.store(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_stalls;
    }

  private:
    std::atomic<bool> m_done{false};
    uint64_t m_stalls = 0;
    std::thread m_thread;
};

struct Stalls {
    std::chrono::milliseconds stall{0};
    std::chrono::milliseconds period{0};
};

Outcome RunCounting(Family family, double rate, double seconds, Stalls stalls = {}) {
    Outcome outcome;
    CountingHost host;
    Acquisition acquisition(family, kIds, rate);
    if (!acquisition.Start(&host, &host, [&host] { return host.DefinitionsEnded(); })) {
        return outcome;
    }
    outcome.started = true;
    std::unique_ptr<PeriodicStall> staller;
    if (stalls.stall.count() > 0) {
        staller = std::make_unique<PeriodicStall>(acquisition, stalls.stall, stalls.period);
    }
    const benchrig::PaceResult paced = acquisition.Pace(std::chrono::duration<double>(seconds));
    outcome.stalls = staller ? staller->Finish() : 0;
    outcome.offered = paced.pushed + paced.refused;
    const uint64_t samples = benchrig::WaitForDelivery(
        acquisition, [&host] { return host.Samples(); }, outcome.offered * kSamplesPerFrame);
    acquisition.Stop();
    outcome.delivered = samples / kSamplesPerFrame;
    outcome.driverLost = paced.refused;
    outcome.seconds = paced.seconds;
    return outcome;
}

void Report(benchmark::State& state, const Outcome& outcome) {
    state.counters["frames_per_s"] =
        outcome.seconds > 0.0 ? static_cast<double>(outcome.delivered) / outcome.seconds : 0.0;
    state.counters["lost_frames"] = static_cast<double>(outcome.Lost());
    state.counters["driver_lost"] = static_cast<double>(outcome.driverLost);
}

void BM_EndToEnd(benchmark::State& state, Family family) {
    const double rate = static_cast<double>(state.range(0));
    Outcome outcome;
    for (auto _ : state) {
        outcome = RunCounting(family, rate, PacedSeconds(2.0));
    }
    if (!outcome.started) {
        state.SkipWithError("the data source did not start");
        return;
    }
    Report(state, outcome);
}
BENCHMARK_CAPTURE(BM_EndToEnd, Vector, Family::Vector)
    ->Arg(500'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EndToEnd, PCAN, Family::Pcan)
    ->Arg(500'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EndToEndLadder(benchmark::State& state, Family family) {
    double highest = 0.0;
    Outcome lossy;
    for (auto _ : state) {
        for (double rate = 62'500; rate <= 2'000'000; rate *= 2) {
            const Outcome outcome = RunCounting(family, rate, PacedSeconds(2.0));
            if (!outcome.started) {
                state.SkipWithError("the data source did not start");
                return;
            }
            if (outcome.Lost() != 0) {
                lossy = outcome;
                break;
            }
            highest = rate;
        }
    }
    state.counters["lossfree_per_s"] = highest;
    Report(state, lossy);
}
BENCHMARK_CAPTURE(BM_EndToEndLadder, Vector, Family::Vector)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EndToEndLadder, PCAN, Family::Pcan)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Two 1 Mbit/s buses full of 8-byte frames carry about 18,000 frames/s in all, and all of
// them pass the Vector driver's one receive queue. Arguments: frames/s, stall ms.
void BM_EndToEndStalled(benchmark::State& state, Family family) {
    const double rate = static_cast<double>(state.range(0));
    const Stalls stalls{std::chrono::milliseconds(state.range(1)), std::chrono::milliseconds(500)};
    Outcome outcome;
    for (auto _ : state) {
        outcome = RunCounting(family, rate, PacedSeconds(5.0), stalls);
    }
    if (!outcome.started) {
        state.SkipWithError("the data source did not start");
        return;
    }
    Report(state, outcome);
    state.counters["stalls"] = static_cast<double>(outcome.stalls);
}
BENCHMARK_CAPTURE(BM_EndToEndStalled, Vector, Family::Vector)
    ->Args({18'000, 50})
    ->Args({18'000, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EndToEndStalled, PCAN, Family::Pcan)
    ->Args({18'000, 50})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EndToEndStore(benchmark::State& state, Family family) {
    const double rate = static_cast<double>(state.range(0));
    Outcome outcome;
    uint64_t bufferFull = 0;
    for (auto _ : state) {
        Acquisition acquisition(family, kIds, rate);
        const std::string path = acquisition.Dir() + "/session.sqlite";
        host::HostObject store(host::SessionFiles{path, true});
        if (!acquisition.Start(store.dataSourceHost(), store.sessionFileHost(),
                               [&store] { return store.status().definitionsEnded; })) {
            state.SkipWithError("the data source did not start");
            return;
        }
        const benchrig::PaceResult paced =
            acquisition.Pace(std::chrono::duration<double>(PacedSeconds(5.0)));
        outcome.offered = paced.pushed + paced.refused;
        // The host counts a frame once per distinct time stamp of the data samples it wrote.
        benchrig::WaitForDelivery(
            acquisition, [&store] { return store.status().frames; }, outcome.offered);
        acquisition.Stop();
        store.flush();
        bufferFull = store.status().bufferFull.total();
        outcome.started = true;
        outcome.delivered = benchrig::StoredDataSamples(path) / kSamplesPerFrame;
        outcome.driverLost = paced.refused;
        outcome.seconds = paced.seconds;
    }
    Report(state, outcome);
    state.counters["buffer_full"] = static_cast<double>(bufferFull);
}
BENCHMARK_CAPTURE(BM_EndToEndStore, Vector, Family::Vector)
    ->Arg(25'000)
    ->Arg(125'000)
    ->Arg(250'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EndToEndStore, PCAN, Family::Pcan)
    ->Arg(25'000)
    ->Arg(125'000)
    ->Arg(250'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
