// Decoding throughput on the fixed 64 frames x 8 parameters workload (data/decode-64x8.csv):
// 1,000,000 frames through append, take, decode and AddSamples into a host that only sums
// what it receives, each value read with its channel's declared type as a host reads it.
// The sum must equal the workload's check value. Reports ns per frame and per sample.
//
// BM_HandWrittenFloor64x8 decodes the same frames with a plain shift-and-mask loop over a
// table built from the same parameter records (no queue, no grid, no host) and sums the
// same check value: the floor that the plug-in's path is held against. BM_Decode64x8's
// counter x_floor is its CPU time per sample divided by the floor's, both measured in
// this run (the floor runs first). BM_FloorWithHostCalls64x8 is the floor with each value
// handed to the same host through its virtual AddSamples, one sample per call: the least a
// decoder behind this interface can cost, with the same counter.
//
// The workload file is found through --data=<path>, else $CDS_BENCH_DATA, else beside
// this source file.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <bit>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings_store.h"
#include "log/diagnostic_log.h"
#include "null_host.h"
#include "null_loader_hooks.h"
#include "params/parameter_loader.h"
#include "processing/frame_decoder.h"

namespace {

constexpr uint64_t kFrames = 1'000'000;
constexpr uint64_t kParametersPerFrame = 8;
constexpr int64_t kCheckValue = 27240135211;
constexpr uint32_t kBatch = 64;        // frames appended before the consumer drains them
constexpr uint32_t kAppendBatch = 32;  // frames appended under one lock, as a receive thread does
static_assert(kFrames % kBatch == 0 && kBatch % kAppendBatch == 0);

std::string g_dataPath;
// Best CPU ns per sample of the floor and of the floor with host calls in this run; 0
// until it ran.
double g_floorNsPerSample = 0.0;
double g_hostFloorNsPerSample = 0.0;

double ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Sums every sample of a declared channel as its data type reads it.
class SummingHost final : public testsupport::NullHost {
  public:
    int32_t DeclareParameterList(uint32_t, uint32_t nCount,
                                 const STChannelInfo_t* pChannels) override {
        for (uint32_t i = 0; i < nCount; ++i) {
            if (pChannels[i].dwChannelId < m_types.size()) {
                m_types[pChannels[i].dwChannelId] = static_cast<uint8_t>(pChannels[i].dwDataType);
            }
        }
        return 1;
    }
    int32_t AddSamples(uint32_t, uint64_t, uint32_t, uint32_t dwChannelId, const void* pData,
                       uint32_t nSize) override {
        if (dwChannelId >= m_types.size() || m_types[dwChannelId] == kUndeclared) {
            ++m_otherSamples;  // statistics channels
            return 1;
        }
        m_sum += Read(m_types[dwChannelId], pData, nSize);
        ++m_samples;
        return 1;
    }

    int64_t m_sum = 0;
    uint64_t m_samples = 0;
    uint64_t m_otherSamples = 0;

    uint64_t m_sizeMismatches = 0;

  private:
    template <typename T>
    int64_t As(const void* pData, uint32_t nSize) {
        if (nSize != sizeof(T)) {
            ++m_sizeMismatches;
            return 0;
        }
        T value;
        std::memcpy(&value, pData, sizeof(value));
        return static_cast<int64_t>(value);
    }
    int64_t Read(uint32_t dwType, const void* pData, uint32_t nSize) {
        switch (dwType) {
            case HOST_INT8:
                return As<int8_t>(pData, nSize);
            case HOST_UINT8:
                return As<uint8_t>(pData, nSize);
            case HOST_INT16:
                return As<int16_t>(pData, nSize);
            case HOST_UINT16:
                return As<uint16_t>(pData, nSize);
            case HOST_INT32:
                return As<int32_t>(pData, nSize);
            case HOST_UINT32:
                return As<uint32_t>(pData, nSize);
            default:
                return As<float>(pData, nSize);
        }
    }
    // Indexed by channel identifier, so the host adds next to nothing to what is measured.
    static constexpr uint8_t kUndeclared = 0xFF;
    std::vector<uint8_t> m_types = std::vector<uint8_t>(65536, kUndeclared);
};

// The workload's frames: identifier 0x100 + i mod 64, the little-endian bytes of the i-th
// xorshift64 output, 10 ms between rounds of 64 frames.
std::vector<STCanMsg_t> WorkloadFrames() {
    std::vector<STCanMsg_t> frames(kFrames);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint64_t i = 0; i < kFrames; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        STCanMsg_t& frame = frames[i];
        frame.id = 0x100 + static_cast<uint32_t>(i % 64);
        for (int b = 0; b < 8; ++b) {
            frame.data[b] = static_cast<uint8_t>(x >> (8 * b));
        }
        frame.length = 8;
        frame.timeStamp = 1'000'000'000 + (i / 64) * 10'000'000;
    }
    return frames;
}

std::string MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cds-decode-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory for the benchmark");
    }
    return pattern;
}

// The workload loaded through the real parameter loader.
class Workload {
  public:
    Workload() {
        setenv("CDS_PROFILE", (m_dir + "/profile.ini").c_str(), 1);
        m_settings.SetParameterFilePath(g_dataPath);
        m_link->pHost.store(&m_host);
        m_link->hSession.store(1);
        m_shared->nAcqState.store(ACQ_PARAMETER_LOAD_DUE);
        CTParameterLoader loader(m_settings, *m_tables, *m_link, *m_log, *m_shared, m_hooks);
        loader.Run();
        m_loaded = m_shared->nAcqState.load() == ACQ_PARAMETER_LOAD_DUE &&
                   m_tables->m_arrMsgInfo.size() == 512;
    }
    ~Workload() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    bool Loaded() const { return m_loaded; }
    const std::vector<STMsgInfo_t>& Records() const { return m_tables->m_arrMsgInfo; }
    SummingHost& Host() { return m_host; }

    // A decoder as a new acquisition has it: fresh counters and every grid unset.
    std::unique_ptr<CTFrameDecoder> NewDecoder() {
        auto plan = std::make_shared<CTDecodePlan>();
        plan->Build(m_tables, *m_log);
        return std::make_unique<CTFrameDecoder>(
            STProcessingLinks_t{m_shared, m_queue, m_link, m_log}, std::move(plan), CTLapTrigger{});
    }
    CTReceiveQueue& Queue() { return *m_queue; }

  private:
    const std::string m_dir = MakeTempDir();
    DiagnosticLogPtr m_log = std::make_shared<CTDiagnosticLog>(m_dir + "/log.txt");
    CTCanSettings m_settings;
    std::shared_ptr<CTParameterTables> m_tables = std::make_shared<CTParameterTables>();
    SummingHost m_host;
    testsupport::NullLoaderHooks m_hooks;
    HostLinkPtr m_link = std::make_shared<STHostLink_t>();
    SharedStatePtr m_shared = std::make_shared<STSharedState_t>();
    ReceiveQueuePtr m_queue = std::make_shared<CTReceiveQueue>();
    bool m_loaded = false;
};

// One signal as a hand-written decoder holds it.
struct FloorSignal {
    uint64_t mask;
    int shift;
    bool lsbFirst;
    int signedBits;  // 0: unsigned
    uint32_t channelId;
    uint32_t sentBytes;  // as the plug-in sends it: 1, 2 or 4
};

// The workload's records are in identifier order, 8 per frame.
std::vector<FloorSignal> FloorSignals(const Workload& workload) {
    std::vector<FloorSignal> signals;
    for (const STMsgInfo_t& info : workload.Records()) {
        const uint32_t sentBytes = info.byteCount == 1 ? 1 : (info.byteCount == 2 ? 2 : 4);
        signals.push_back({info.bitMask, info.startBit, info.lsbFirst != 0,
                           info.valueKind == 0 ? std::popcount(info.bitMask) : 0, info.channelId,
                           sentBytes});
    }
    return signals;
}

// The plain shift-and-mask decode of every frame, each value handed to `take`.
template <typename Take>
void DecodeByHand(const std::vector<STCanMsg_t>& frames, const std::vector<FloorSignal>& signals,
                  Take&& take) {
    for (const STCanMsg_t& frame : frames) {
        uint64_t lsb;
        std::memcpy(&lsb, frame.data, sizeof(lsb));
        const uint64_t msb = __builtin_bswap64(lsb);
        const FloorSignal* signal = &signals[(frame.id - 0x100) * kParametersPerFrame];
        for (uint64_t k = 0; k < kParametersPerFrame; ++k, ++signal) {
            const uint64_t raw = ((signal->lsbFirst ? lsb : msb) & signal->mask) >> signal->shift;
            const int unused = signal->signedBits == 0 ? 0 : 64 - signal->signedBits;
            take(*signal, signal->signedBits == 0 ? static_cast<int64_t>(raw)
                                                  : static_cast<int64_t>(raw << unused) >> unused);
        }
    }
}

void SetTimePerSample(benchmark::State& state) {
    state.counters["time/sample"] = benchmark::Counter(
        static_cast<double>(kFrames * kParametersPerFrame),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Counter `name`: the best CPU time per sample of this run over `floorNsPerSample`.
void SetFloorRatio(benchmark::State& state, const char* name, double bestNs,
                   double floorNsPerSample) {
    if (floorNsPerSample > 0.0) {
        state.counters[name] =
            bestNs / static_cast<double>(kFrames * kParametersPerFrame) / floorNsPerSample;
    }
}

// Loads the workload and times `decode(host, frames, signals)`, which returns the sum it
// decoded, once per iteration; the best CPU ns of an iteration, 0 when nothing was timed.
template <typename Decode>
double BestNsOfHandDecoding(benchmark::State& state, Decode&& decode) {
    Workload workload;
    if (!workload.Loaded()) {
        state.SkipWithError(("the workload did not load from " + g_dataPath).c_str());
        return 0.0;
    }
    const std::vector<FloorSignal> signals = FloorSignals(workload);
    const std::vector<STCanMsg_t> frames = WorkloadFrames();
    double bestNs = 0.0;
    for (auto _ : state) {
        const double startNs = ThreadCpuNs();
        const int64_t sum = decode(workload.Host(), frames, signals);
        const double ns = ThreadCpuNs() - startNs;
        bestNs = bestNs == 0.0 ? ns : std::min(bestNs, ns);
        if (sum != kCheckValue) {
            state.SkipWithError(
                ("check value " + std::to_string(sum) + ", expected " + std::to_string(kCheckValue))
                    .c_str());
            return 0.0;
        }
    }
    SetTimePerSample(state);
    return bestNs;
}

void BM_HandWrittenFloor64x8(benchmark::State& state) {
    const double bestNs = BestNsOfHandDecoding(state, [](SummingHost&,
                                                         const std::vector<STCanMsg_t>& frames,
                                                         const std::vector<FloorSignal>& signals) {
        int64_t sum = 0;
        DecodeByHand(frames, signals, [&sum](const FloorSignal&, int64_t value) { sum += value; });
        benchmark::DoNotOptimize(sum);
        return sum;
    });
    g_floorNsPerSample = bestNs / static_cast<double>(kFrames * kParametersPerFrame);
}

// The floor with each value handed to the summing host through the virtual AddSamples, one
// sample per call as the plug-in must: what no decoder behind this host interface can beat.
void BM_FloorWithHostCalls64x8(benchmark::State& state) {
    const double bestNs =
        BestNsOfHandDecoding(state, [](SummingHost& host, const std::vector<STCanMsg_t>& frames,
                                       const std::vector<FloorSignal>& signals) {
            host.m_sum = 0;
            // Read back through a volatile, so the optimiser cannot see the host's type and the
            // call stays virtual, as it is from the plug-in.
            CTDataSourceHost* volatile hidden = &host;
            CTDataSourceHost* const target = hidden;
            DecodeByHand(frames, signals, [target](const FloorSignal& signal, int64_t value) {
                const auto sent = static_cast<uint32_t>(value);
                target->AddSamples(1, 0, 1, signal.channelId, &sent, signal.sentBytes);
            });
            return host.m_sum;
        });
    if (bestNs > 0.0) {
        SetFloorRatio(state, "x_floor", bestNs, g_floorNsPerSample);
        g_hostFloorNsPerSample = bestNs / static_cast<double>(kFrames * kParametersPerFrame);
    }
}

void BM_Decode64x8(benchmark::State& state) {
    Workload workload;
    if (!workload.Loaded()) {
        state.SkipWithError(("the workload did not load from " + g_dataPath).c_str());
        return;
    }
    const std::vector<STCanMsg_t> frames = WorkloadFrames();
    SummingHost& host = workload.Host();
    CTReceiveQueue& queue = workload.Queue();
    double bestNs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CTFrameDecoder> decoder = workload.NewDecoder();
        host.m_sum = 0;
        host.m_samples = 0;
        host.m_sizeMismatches = 0;
        state.ResumeTiming();
        const double startNs = ThreadCpuNs();

        for (uint64_t first = 0; first < kFrames; first += kBatch) {
            for (uint64_t i = first; i < first + kBatch; i += kAppendBatch) {
                queue.AppendBatch(&frames[i], kAppendBatch);
            }
            // As the processing thread drains it.
            while (decoder->DecodeBatch(queue) != 0) {
            }
        }
        decoder->ReleaseBatch(queue);
        const double ns = ThreadCpuNs() - startNs;
        bestNs = bestNs == 0.0 ? ns : std::min(bestNs, ns);

        if (host.m_sum != kCheckValue || host.m_samples != kFrames * kParametersPerFrame ||
            host.m_sizeMismatches != 0) {
            state.SkipWithError(("check value " + std::to_string(host.m_sum) + " over " +
                                 std::to_string(host.m_samples) + " samples, expected " +
                                 std::to_string(kCheckValue))
                                    .c_str());
            return;
        }
    }
    state.counters["time/frame"] = benchmark::Counter(
        static_cast<double>(kFrames),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    SetTimePerSample(state);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    SetFloorRatio(state, "x_floor", bestNs, g_floorNsPerSample);
    SetFloorRatio(state, "x_host_floor", bestNs, g_hostFloorNsPerSample);
}
BENCHMARK(BM_HandWrittenFloor64x8)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FloorWithHostCalls64x8)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Decode64x8)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

std::string DefaultDataPath() {
    if (const char* env = std::getenv("CDS_BENCH_DATA"); env != nullptr && *env != '\0') {
        return env;
    }
    // Not __FILE__: the compiler cache makes it relative to the build folder.
    return std::string(CDS_BENCH_DATA_DIR) + "/decode-64x8.csv";
}

}  // namespace

int main(int argc, char** argv) {
    g_dataPath = DefaultDataPath();
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0) {
            g_dataPath = argv[i] + 7;
        } else {
            args.push_back(argv[i]);
        }
    }
    int nArgs = static_cast<int>(args.size());
    benchmark::Initialize(&nArgs, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
