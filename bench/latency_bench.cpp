// Frame-to-host latency at 10,000 frames/s: each frame carries its sequence number, the
// generator notes when it put the frame on the simulated bus, and the host notes when the
// sample of that number arrives through AddSamples. Counters p50_us and p99_us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <vector>

#include "acquisition_rig.h"

namespace {

using benchrig::Family;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 10'000;
constexpr auto kPaced = std::chrono::seconds(5);

// Push times by sequence number, modulo a window far longer than any latency.
class LatencyProbe {
  public:
    LatencyProbe() { m_latenciesNs.reserve(static_cast<size_t>(kRate * 10)); }

    static void OnPush(void* context, uint64_t n) {
        auto& probe = *static_cast<LatencyProbe*>(context);
        probe.m_pushNs[n % kWindow].store(NowNs(), std::memory_order_relaxed);
    }
    static void OnSample(void* context, uint32_t dwSequence) {
        auto& probe = *static_cast<LatencyProbe*>(context);
        const int64_t pushed = probe.m_pushNs[dwSequence % kWindow].load(std::memory_order_relaxed);
        if (probe.m_latenciesNs.size() < probe.m_latenciesNs.capacity()) {
            probe.m_latenciesNs.push_back(NowNs() - pushed);
        }
    }
    // Read after the acquisition stopped.
    double PercentileUs(double fraction) {
        if (m_latenciesNs.empty()) {
            return 0.0;
        }
        std::sort(m_latenciesNs.begin(), m_latenciesNs.end());
        const size_t index = std::min(m_latenciesNs.size() - 1,
                                      static_cast<size_t>(fraction * m_latenciesNs.size()));
        return m_latenciesNs[index] / 1000.0;
    }
    size_t Count() const { return m_latenciesNs.size(); }

  private:
    static constexpr size_t kWindow = 65536;
    static int64_t NowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    }
    std::array<std::atomic<int64_t>, kWindow> m_pushNs{};
    std::vector<int64_t> m_latenciesNs;  // appended by the processing thread only
};

void BM_Latency(benchmark::State& state, Family family) {
    auto probe = std::make_unique<LatencyProbe>();
    for (auto _ : state) {
        benchrig::CountingHost host;
        host.ObserveSequence(&LatencyProbe::OnSample, probe.get());
        benchrig::Acquisition acquisition(family, 1, kRate);
        if (!acquisition.Start(&host, &host, [&host] { return host.DefinitionsEnded(); })) {
            state.SkipWithError("the data source did not start");
            return;
        }
        const benchrig::PaceResult paced =
            acquisition.Pace(kPaced, &LatencyProbe::OnPush, probe.get());
        benchrig::WaitForDelivery(
            acquisition, [&host] { return host.Samples(); }, paced.pushed * 8);
        acquisition.Stop();
    }
    state.counters["p50_us"] = probe->PercentileUs(0.50);
    state.counters["p99_us"] = probe->PercentileUs(0.99);
    state.counters["frames"] = static_cast<double>(probe->Count());
}
BENCHMARK_CAPTURE(BM_Latency, Vector, Family::Vector)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Latency, PCAN, Family::Pcan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
