// Idle cost of an acquisition: the real plug-in recording from a simulated adapter with no
// traffic for 10 s while the host steps it as usual. cpu_percent is the whole process's
// processor time over those seconds, in percent of one core.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "acquisition_rig.h"

namespace {

using benchrig::Family;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_Idle(benchmark::State& state, Family family) {
    constexpr auto kQuiet = std::chrono::seconds(10);
    double cpuPercent = 0.0;
    for (auto _ : state) {
        benchrig::CountingHost host;
        benchrig::Acquisition acquisition(family, 64, 1000.0);
        if (!acquisition.Start(&host, &host, [&host] { return host.DefinitionsEnded(); })) {
            state.SkipWithError("the data source did not start");
            return;
        }
        const double cpuBefore = ProcessCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        acquisition.Idle(kQuiet);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        cpuPercent = 100.0 * (ProcessCpuSeconds() - cpuBefore) / wall;
        acquisition.Stop();
    }
    state.counters["cpu_percent"] = cpuPercent;
}
BENCHMARK_CAPTURE(BM_Idle, Vector, Family::Vector)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Idle, PCAN, Family::Pcan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
