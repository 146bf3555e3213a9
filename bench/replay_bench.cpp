// `cds-host replay --max` of the decode workload (64 identifiers x 8 signals, data/decode-
// 64x8.csv) written as a candump trace of 1,000,000 frames, beside the bound that one SQLite
// row per sample sets, both measured in this run.
//
// BM_RowInsertBound inserts the same number of rows (8 per frame: channel, time, raw and
// converted value) into a table of one row per sample, as plainly as SQLite takes them: one
// prepared single-row INSERT, 32,768 rows per transaction, write-ahead log with synchronous
// NORMAL, as the host's first file version did. Counters `rows_per_s` and `frames_per_s`.
//
// BM_Replay/PCAN and /Vector run the real command as a user does (its wall time from start
// to exit, trace scan and start-up included) and check that the session holds every sample.
// Counters `frames_per_s`, `samples_per_s`, `x_insert` (samples/s over the bound's rows/s)
// and `max_rss_mb`, the command's peak memory.
//
// CDS_BENCH_REPLAY_FRAMES sets another trace length, CDS_BENCH_DATA the workload file, and
// CDS_BENCH_CDS_HOST another cds-host (an older build, for a comparison in one run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition_rig.h"
#include "temp_dir.h"

extern char** environ;

namespace {

constexpr uint64_t kSignalsPerFrame = 8;
constexpr uint32_t kIds = 64;

uint64_t Frames() {
    const char* text = std::getenv("CDS_BENCH_REPLAY_FRAMES");
    const long long frames = text != nullptr ? std::atoll(text) : 0;
    return frames > 0 ? static_cast<uint64_t>(frames) : 1'000'000;
}

std::string WorkloadPath() {
    if (const char* env = std::getenv("CDS_BENCH_DATA"); env != nullptr && *env != '\0') {
        return env;
    }
    // Not __FILE__: the compiler cache makes it relative to the build folder.
    return std::string(CDS_BENCH_DATA_DIR) + "/decode-64x8.csv";
}

// The payload of frame `i` is the i-th xorshift64 output (as decode_bench's frames); frames
// cycle through identifiers 0x100..0x13F, a round of 64 every 10 ms.
class Workload {
  public:
    uint64_t NextPayload() {
        m_x ^= m_x << 13;
        m_x ^= m_x >> 7;
        m_x ^= m_x << 17;
        return m_x;
    }
    static uint64_t TimeNs(uint64_t frame) { return 1'000'000'000 + (frame / kIds) * 10'000'000; }

  private:
    uint64_t m_x = 0x9E3779B97F4A7C15ull;
};

// The workload as a candump log in `dir`, written once per run.
const std::string& TracePath(const testsupport::TempDir& dir) {
    static const std::string path = [&] {
        const std::string file = dir.file("workload.log");
        std::FILE* out = std::fopen(file.c_str(), "w");
        Workload workload;
        for (uint64_t i = 0; i < Frames(); ++i) {
            const uint64_t payload = workload.NextPayload();
            const uint64_t t = Workload::TimeNs(i);
            std::fprintf(out, "(%llu.%06llu) can0 %03X#",
                         static_cast<unsigned long long>(t / 1'000'000'000),
                         static_cast<unsigned long long>(t % 1'000'000'000 / 1000),
                         static_cast<unsigned>(0x100 + i % kIds));
            for (int b = 0; b < 8; ++b) {
                std::fprintf(out, "%02X", static_cast<unsigned>((payload >> (8 * b)) & 0xFF));
            }
            std::fputc('\n', out);
        }
        std::fclose(out);
        return file;
    }();
    return path;
}

const testsupport::TempDir& ScratchDir() {
    static const testsupport::TempDir dir;
    return dir;
}

double g_insertRowsPerSecond = 0.0;

void Check(benchmark::State& state, int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        state.SkipWithError(sqlite3_errmsg(db));
    }
}

void BM_RowInsertBound(benchmark::State& state) {
    constexpr uint64_t kRowsPerCommit = 32768;
    const uint64_t rows = Frames() * kSignalsPerFrame;
    double seconds = 0.0;
    for (auto _ : state) {
        const std::string path = ScratchDir().file("rows.sqlite");
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-wal");
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                     "CREATE TABLE samples(channel_id INTEGER, time_ns INTEGER, raw, value REAL)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO samples VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
        Workload workload;
        uint64_t payload = 0;
        const auto begin = std::chrono::steady_clock::now();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (uint64_t row = 0; row < rows; ++row) {
            const uint64_t frame = row / kSignalsPerFrame;
            const uint64_t signal = row % kSignalsPerFrame;
            payload = signal == 0 ? workload.NextPayload() : payload;
            const auto raw = static_cast<int64_t>((payload >> (8 * signal)) & 0xFF);
            sqlite3_bind_int64(insert, 1, static_cast<int64_t>(frame % kIds * 8 + signal + 1));
            sqlite3_bind_int64(insert, 2, static_cast<int64_t>(Workload::TimeNs(frame)));
            sqlite3_bind_int64(insert, 3, raw);
            sqlite3_bind_double(insert, 4, static_cast<double>(raw) * 0.5 - 10.0);
            Check(state, sqlite3_step(insert), db);
            sqlite3_reset(insert);
            if ((row + 1) % kRowsPerCommit == 0) {
                sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
            }
        }
        Check(state, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    const double total = static_cast<double>(rows * state.iterations());
    g_insertRowsPerSecond = total / seconds;
    state.counters["rows_per_s"] = g_insertRowsPerSecond;
    state.counters["frames_per_s"] = g_insertRowsPerSecond / kSignalsPerFrame;
}
BENCHMARK(BM_RowInsertBound)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Run {
    int status = -1;
    double seconds = 0.0;
    long maxRssKb = 0;
};

// Runs `args` with its output into `log`; waits for it.
Run RunCommand(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Run run;
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        rusage usage{};
        wait4(pid, &run.status, 0, &usage);
        run.maxRssKb = usage.ru_maxrss;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

std::string HostProgram() {
    if (const char* env = std::getenv("CDS_BENCH_CDS_HOST"); env != nullptr && *env != '\0') {
        return env;
    }
    return std::string(CDS_BENCH_BIN_DIR) + "/cds-host";
}

void BM_Replay(benchmark::State& state, const char* family) {
    const std::string trace = TracePath(ScratchDir());
    const std::string session = ScratchDir().file(std::string("replay-") + family + ".sqlite");
    const std::string log = session + ".log";
    Run run;
    for (auto _ : state) {
        run = RunCommand(
            {HostProgram(), "replay", trace, "--params", WorkloadPath(), "--family", family,
             "--max", "--force", "--drivers", CDS_BENCH_DRIVER_DIR, "--out", session},
            log);
        state.SetIterationTime(run.seconds);
    }
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
        state.SkipWithError(("cds-host replay failed; see " + log).c_str());
        return;
    }
    const uint64_t samples = benchrig::StoredDataSamples(session);
    if (samples != Frames() * kSignalsPerFrame) {
        state.SkipWithError(
            ("the session holds " + std::to_string(samples) + " samples; see " + log).c_str());
        return;
    }
    const double samplesPerSecond = static_cast<double>(samples) / run.seconds;
    state.counters["frames_per_s"] = samplesPerSecond / kSignalsPerFrame;
    state.counters["samples_per_s"] = samplesPerSecond;
    state.counters["x_insert"] =
        g_insertRowsPerSecond > 0.0 ? samplesPerSecond / g_insertRowsPerSecond : 0.0;
    state.counters["max_rss_mb"] = static_cast<double>(run.maxRssKb) / 1024.0;
}
BENCHMARK_CAPTURE(BM_Replay, PCAN, "pcan")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Replay, Vector, "vector")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
