// The reference host's session store on its own: one thread makes AddSamples calls as the
// plug-in's processing thread does (64 frames x 8 channels of mixed types, one sample per
// call) as fast as the host takes them, then the session ends and everything is in the
// file. A call the host refuses because its buffer is full is made again a little later.
//
// Counters: `rows_per_s`, sample rows in the file per second of real time (start to the
// end of the session); `call_ns`, CPU of the calling thread per call, which is what the
// plug-in's processing thread pays; `other_ns`, CPU of the process's other threads (the
// host's writer) per call; `buffer_full`, calls refused and made again.
//
// BM_StoreCallsPaced: the same calls at a million a second in bursts of 25 ms, as a data
// source at the goal rate makes them; the writer keeps up, so `call_ns` is the call's cost
// without a full buffer's retries.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <thread>

#include "plugin_host/host_object.h"
#include "temp_dir.h"

namespace {

constexpr uint32_t kFrames = 64;
constexpr uint32_t kChannelsPerFrame = 8;
constexpr uint64_t kCalls = 2'000'000;
constexpr uint64_t kFramePeriodNs = 8'000;  // 125,000 frames/s

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The bench's channels: per frame a uint32 sequence then seven uint8 values.
uint32_t TypeOf(uint32_t channel) {
    return channel % kChannelsPerFrame == 0 ? 5 : 1;
}

uint32_t DefineSession(host::HostObject& store) {
    uint32_t session = 0;
    store.CreateSessionFile(&session, "Bench", "STORE", 0, 0, "", "");
    store.BeginSession(session);
    store.DefineConversion(session, "Unit", "", "%d", 0, 1, 0, 0, 0, 1);
    for (uint32_t channel = 1; channel <= kFrames * kChannelsPerFrame; ++channel) {
        const std::string name = "C" + std::to_string(channel);
        store.DefineParameter(session, name.c_str(), "Unit", name.c_str(), "", TypeOf(channel), 0,
                              1, 0, 0, "%d", 0, 1, 0, nullptr, name.c_str());
        const STChannelInfo_t info{channel, name.c_str(), TypeOf(channel), 0, 1000, 2, 0};
        store.DeclareParameterList(session, 1, &info);
    }
    store.EndDefinitions(session);
    return session;
}

// The `call`th call of the workload; false when the host refused it.
bool AddSample(host::HostObject& store, uint32_t session, uint64_t call) {
    const uint32_t channel = 1 + static_cast<uint32_t>(call % (kFrames * kChannelsPerFrame));
    const uint64_t time = 1 + (call / kChannelsPerFrame) * kFramePeriodNs;
    const auto value = static_cast<uint32_t>(call);
    const uint32_t size = TypeOf(channel) == 5 ? 4 : 1;
    return store.AddSamples(session, time, 1, channel, &value, size) != 0;
}

void BM_StoreSamples(benchmark::State& state) {
    double callSeconds = 0.0;
    double processSeconds = 0.0;
    double realSeconds = 0.0;
    uint64_t refused = 0;
    for (auto _ : state) {
        testsupport::TempDir dir;
        host::HostObject store(host::SessionFiles{dir.file("session.sqlite"), true});
        const uint32_t session = DefineSession(store);
        const auto begin = std::chrono::steady_clock::now();
        const double threadBegin = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double processBegin = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        for (uint64_t call = 0; call < kCalls; ++call) {
            while (!AddSample(store, session, call)) {
                ++refused;
                // Leaves the processor to the writer, as a paced data source would.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        callSeconds += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBegin;
        store.EndSession(session);
        processSeconds += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBegin;
        realSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (store.status().store.samples != kCalls) {
            state.SkipWithError("rows missing from the file");
            return;
        }
    }
    const auto calls = static_cast<double>(kCalls * state.iterations());
    state.counters["rows_per_s"] = realSeconds > 0.0 ? calls / realSeconds : 0.0;
    state.counters["call_ns"] = callSeconds * 1e9 / calls;
    state.counters["other_ns"] = (processSeconds - callSeconds) * 1e9 / calls;
    state.counters["buffer_full"] = static_cast<double>(refused);
}
BENCHMARK(BM_StoreSamples)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StoreCallsPaced(benchmark::State& state) {
    constexpr uint64_t kBurst = 25'000;
    constexpr auto kBurstPeriod = std::chrono::milliseconds(25);
    double callSeconds = 0.0;
    uint64_t refused = 0;
    for (auto _ : state) {
        testsupport::TempDir dir;
        host::HostObject store(host::SessionFiles{dir.file("session.sqlite"), true});
        const uint32_t session = DefineSession(store);
        auto next = std::chrono::steady_clock::now();
        for (uint64_t call = 0; call < kCalls;) {
            const double threadBegin = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            for (const uint64_t end = call + kBurst; call < end; ++call) {
                refused += AddSample(store, session, call) ? 0 : 1;
            }
            callSeconds += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBegin;
            next += kBurstPeriod;
            std::this_thread::sleep_until(next);
        }
        store.EndSession(session);
    }
    const auto calls = static_cast<double>(kCalls * state.iterations());
    state.counters["call_ns"] = callSeconds * 1e9 / calls;
    state.counters["buffer_full"] = static_cast<double>(refused);
}
BENCHMARK(BM_StoreCallsPaced)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
