// The replay's frame source at full speed, on one core: the trace readers alone (candump,
// Vector ASC and PCAN-View TRC lines to frames), and the simulated drivers' read calls in
// fast pacing that pull those frames through their libraries one read at a time, as the
// plug-in's receive threads do (with the flow window the reference host's replay sets,
// acknowledged as it goes, and without).
//
// The trace: 1,000,000 frames of the decode workload's shape (64 identifiers, 8 bytes, a
// round of 64 every 10 ms), written once per format to a scratch directory. Counters:
// lines/s (or frames/s) of CPU time and time per line.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "adapters/pcan/pcan_driver_abi.h"
#include "adapters/vector/vector_driver_abi.h"
#include "cansim/control_client.h"
#include "temp_dir.h"
#include "traffic/trace_reader.h"

namespace {

constexpr uint64_t kFrames = 1'000'000;

enum class Format { kCandump, kAsc, kTrc };

// The payload of frame `n`: the little-endian bytes of an xorshift64 sequence.
uint64_t Payload(uint64_t n) {
    uint64_t x = 0x9E3779B97F4A7C15ull + n * 0xD1B54A32D192ED03ull;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

std::string TraceLine(Format format, uint64_t n) {
    const uint32_t id = 0x100 + static_cast<uint32_t>(n % 64);
    const uint64_t offsetUs = (n / 64) * 10'000 + n % 64;
    const uint64_t payload = Payload(n);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) {
        b[i] = static_cast<uint8_t>(payload >> (8 * i));
    }
    char line[160];
    switch (format) {
        case Format::kCandump:
            std::snprintf(line, sizeof line,
                          "(%" PRIu64 ".%06" PRIu64
                          ") can0 %03X#%02X%02X%02X%02X%02X%02X%02X%02X\n",
                          1'700'000'000 + offsetUs / 1'000'000, offsetUs % 1'000'000, id, b[0],
                          b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
            break;
        case Format::kAsc:
            std::snprintf(line, sizeof line,
                          "   %" PRIu64 ".%06" PRIu64
                          " 1  %X             Rx   d 8 %02X %02X %02X %02X %02X %02X %02X %02X\n",
                          offsetUs / 1'000'000, offsetUs % 1'000'000, id, b[0], b[1], b[2], b[3],
                          b[4], b[5], b[6], b[7]);
            break;
        case Format::kTrc:
            std::snprintf(line, sizeof line,
                          "%7" PRIu64 ") %11" PRIu64 ".%01" PRIu64
                          "  Rx         %04X  8  %02X %02X %02X %02X %02X %02X %02X %02X\n",
                          n + 1, offsetUs / 1000, (offsetUs % 1000) / 100, id, b[0], b[1], b[2],
                          b[3], b[4], b[5], b[6], b[7]);
            break;
    }
    return line;
}

const char* Header(Format format) {
    switch (format) {
        case Format::kCandump:
            return "";
        case Format::kAsc:
            return "date Mon Jan 1 00:00:00.000 am 2024\nbase hex  timestamps absolute\n";
        case Format::kTrc:
            return ";$FILEVERSION=1.1\n;$STARTTIME=45000.0\n";
    }
    return "";
}

// One trace file per format, written at first use and removed at exit.
const std::string& TracePath(Format format) {
    static testsupport::TempDir dir;
    static std::string paths[3];
    std::string& path = paths[static_cast<int>(format)];
    if (path.empty()) {
        path = dir.file("trace" + std::to_string(static_cast<int>(format)) + ".log");
        std::FILE* file = std::fopen(path.c_str(), "w");
        std::fputs(Header(format), file);
        for (uint64_t n = 0; n < kFrames; ++n) {
            std::fputs(TraceLine(format, n).c_str(), file);
        }
        std::fclose(file);
    }
    return path;
}

double ProcessCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Counters per item (line or frame) of the best iteration's CPU time.
void SetRates(benchmark::State& state, const char* name, double bestNs) {
    if (bestNs > 0.0) {
        state.counters[name] = static_cast<double>(kFrames) / (bestNs * 1e-9);
        state.counters["ns/item"] = bestNs / static_cast<double>(kFrames);
    }
}

void BM_TraceReader(benchmark::State& state) {
    const auto format = static_cast<Format>(state.range(0));
    const std::string& path = TracePath(format);
    double bestNs = 0.0;
    for (auto _ : state) {
        const double startNs = ProcessCpuNs();
        std::string error;
        std::unique_ptr<cansim::TraceReader> reader = cansim::TraceReader::open(path, error);
        if (!reader) {
            state.SkipWithError(error.c_str());
            return;
        }
        cansim::SourceFrame frame;
        uint64_t frames = 0;
        uint64_t check = 0;
        while (reader->next(frame)) {
            ++frames;
            check += frame.data[7];
        }
        const double ns = ProcessCpuNs() - startNs;
        bestNs = bestNs == 0.0 ? ns : std::min(bestNs, ns);
        benchmark::DoNotOptimize(check);
        if (frames != kFrames || reader->skippedLines() != 0) {
            state.SkipWithError(("read " + std::to_string(frames) + " frames, skipped " +
                                 std::to_string(reader->skippedLines()))
                                    .c_str());
            return;
        }
    }
    SetRates(state, "lines/s", bestNs);
}
BENCHMARK(BM_TraceReader)
    ->ArgName("format")  // 0 candump, 1 Vector ASC, 2 PCAN-View TRC
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A simulated driver library loaded as the plug-in loads it, replaying the candump trace
// in fast pacing.
class Driver {
  public:
    explicit Driver(const char* name) {
        unsetenv("CANSIM_CONFIG");
        const std::string path = std::string(CDS_BENCH_DRIVER_DIR) + "/" + name + ".so";
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr ||
            !m_control.bind([this](const char* symbol) { return dlsym(m_handle, symbol); })) {
            m_handle = nullptr;
        }
    }
    ~Driver() {
        if (m_handle != nullptr) {
            dlclose(m_handle);
        }
    }
    bool Loaded() const { return m_handle != nullptr; }
    template <typename Fn>
    Fn Function(const char* name) const {
        return reinterpret_cast<Fn>(dlsym(m_handle, name));
    }
    // A fresh replay of the trace; `window` frames in flight, 0: no flow control.
    bool Configure(uint32_t window) {
        m_control.reset();
        const std::string config = "trace = " + TracePath(Format::kCandump) + "\npacing = fast\n";
        return m_control.configure(config.c_str()) == CANSIM_OK &&
               m_control.set_flow_window(window) == CANSIM_OK;
    }
    // As the reference host's replay does, now and then: every frame sent so far consumed.
    void Acknowledge() {
        CansimFlow flow{};
        m_control.flow(&flow);
        m_control.flow_ack(flow.lastOffsetNs);
    }

  private:
    void* m_handle = nullptr;
    cansim::Control m_control;
};

constexpr uint64_t kAckEvery = 1024;

// Reads until the trace is done; the frame count, or 0 when a read failed.
template <typename Read>
uint64_t ReadAll(Driver& driver, uint32_t window, Read&& read) {
    uint64_t frames = 0;
    for (;;) {
        const int result = read();
        if (result < 0) {
            return 0;
        }
        if (result == 0) {
            return frames;
        }
        if (++frames % kAckEvery == 0 && window != 0) {
            driver.Acknowledge();
        }
    }
}

template <typename Session>
void RunDriverReplay(benchmark::State& state, Driver& driver, Session&& session) {
    const auto window = static_cast<uint32_t>(state.range(0));
    double bestNs = 0.0;
    for (auto _ : state) {
        if (!driver.Configure(window)) {
            state.SkipWithError("the simulated driver refused the replay configuration");
            return;
        }
        const double startNs = ProcessCpuNs();
        const uint64_t frames = session(window);
        const double ns = ProcessCpuNs() - startNs;
        bestNs = bestNs == 0.0 ? ns : std::min(bestNs, ns);
        if (frames != kFrames) {
            state.SkipWithError(("replayed " + std::to_string(frames) + " frames").c_str());
            return;
        }
    }
    SetRates(state, "frames/s", bestNs);
}

void BM_PcanReplayRead(benchmark::State& state) {
    Driver driver("PCAN_USB");
    if (!driver.Loaded()) {
        state.SkipWithError("cannot load PCAN_USB");
        return;
    }
    const auto init = driver.Function<pcanabi::InitFn>("CAN_Init");
    const auto readEx = driver.Function<pcanabi::ReadExFn>("CAN_ReadEx");
    const auto close = driver.Function<pcanabi::CloseFn>("CAN_Close");
    RunDriverReplay(state, driver, [&](uint32_t window) -> uint64_t {
        if (init(0x0014, 1) != pcanabi::kOk) {
            return 0;
        }
        const uint64_t frames = ReadAll(driver, window, [&] {
            pcanabi::Msg msg{};
            pcanabi::Timestamp stamp{};
            const pcanabi::Status status = readEx(&msg, &stamp);
            return status == pcanabi::kOk ? 1 : (status == pcanabi::kQRcvEmpty ? 0 : -1);
        });
        close();
        return frames;
    });
}

void BM_VectorReplayRead(benchmark::State& state) {
    Driver driver("vcndrvms");
    if (!driver.Loaded()) {
        state.SkipWithError("cannot load vcndrvms");
        return;
    }
    using namespace vectorabi;
    const auto openDriver = driver.Function<OpenDriverFn>("ncdOpenDriver");
    const auto closeDriver = driver.Function<CloseDriverFn>("ncdCloseDriver");
    const auto openPort = driver.Function<OpenPortFn>("ncdOpenPort");
    const auto activate = driver.Function<ActivateChannelFn>("ncdActivateChannel");
    const auto receive = driver.Function<Receive1Fn>("ncdReceive1");
    RunDriverReplay(state, driver, [&](uint32_t window) -> uint64_t {
        int32_t port = -1;
        uint32_t permission = 0;
        if (openDriver() != kSuccess ||
            openPort(&port, "trace_bench", 1, 1, &permission, 8192) != kSuccess ||
            activate(port, 1) != kSuccess) {
            return 0;
        }
        const uint64_t frames = ReadAll(driver, window, [&] {
            Event* event = nullptr;
            const Status status = receive(port, &event);
            return status == kSuccess ? 1 : (status == kQueueIsEmpty ? 0 : -1);
        });
        closeDriver();
        return frames;
    });
}

// Window 0: no flow control; 16384: the replay's window, acknowledged every 1024 frames.
BENCHMARK(BM_PcanReplayRead)
    ->ArgName("window")
    ->Arg(0)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_VectorReplayRead)
    ->ArgName("window")
    ->Arg(0)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
