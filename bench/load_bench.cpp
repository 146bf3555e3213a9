// Load time of a large parameter file: 10,000 parameter rows (two buses, 625 frames of
// eight parameters each) through the whole parameter loader into a host that discards
// every call. Reports parameter rows per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "config/settings_store.h"
#include "log/diagnostic_log.h"
#include "null_host.h"
#include "null_loader_hooks.h"
#include "params/parameter_loader.h"
#include "params/parameter_tables.h"
#include "plugin/host_interfaces.h"
#include "plugin/host_link.h"
#include "plugin/shared_state.h"

namespace {

constexpr int kBuses = 2;
constexpr int kFramesPerBus = 625;
constexpr int kParametersPerFrame = 8;
constexpr int kRows = kBuses * kFramesPerBus * kParametersPerFrame;

std::string ParameterFile() {
    std::string text = "Unit,Vehicle\n";
    text +=
        "CAN ID,Bus,Mux start,Mux length,Mux order,Name,Start,Length,Mux ID,Signed,Float,Order,"
        "Factor,Offset,Description,Format,Units,Min,Max,Identifier,Min 2,Max 2,Rate,Sub rate\n";
    for (int bus = 0; bus < kBuses; ++bus) {
        text += "Bus,Bus" + std::to_string(bus) + "\n";
        for (int frame = 0; frame < kFramesPerBus; ++frame) {
            char szId[16];
            std::snprintf(szId, sizeof(szId), "0x%X", 0x100 + frame);
            for (int p = 0; p < kParametersPerFrame; ++p) {
                const std::string name =
                    "B" + std::to_string(bus) + "_" + szId + "_S" + std::to_string(p);
                text += (p == 0 ? std::string(szId) + ",,0,4,MSB_FIRST," : std::string(",,,,,")) +
                        name + "," + std::to_string(8 * p) + ",8," + (p == 0 ? "-" : "01") +
                        ",NO,NO,,0.5,-10,Signal " + name + ",%.1f,unit,-10,117.5,ID_" + name +
                        ",0,0,10,20\n";
            }
        }
    }
    return text;
}

class LoadFixture {
  public:
    LoadFixture() {
        setenv("CDS_PROFILE", (m_dir + "/profile.ini").c_str(), 1);
        std::ofstream(m_dir + "/params.csv", std::ios::binary) << ParameterFile();
        m_settings.SetParameterFilePath(m_dir + "/params.csv");
        m_link.pHost.store(&m_host);
        m_link.hSession.store(1);
    }
    ~LoadFixture() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // True when the load succeeded.
    bool Load() {
        m_shared.nAcqState.store(ACQ_PARAMETER_LOAD_DUE);
        CTParameterLoader loader(m_settings, m_tables, m_link, m_log, m_shared, m_hooks);
        loader.Run();
        return m_shared.nAcqState.load() == ACQ_PARAMETER_LOAD_DUE &&
               m_tables.m_arrMsgInfo.size() == static_cast<size_t>(kRows);
    }

  private:
    static std::string MakeTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cds-load-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch directory for the benchmark");
        }
        return pattern;
    }

    const std::string m_dir = MakeTempDir();
    CTDiagnosticLog m_log{m_dir + "/log.txt"};
    CTCanSettings m_settings;
    CTParameterTables m_tables;
    testsupport::NullHost m_host;
    testsupport::NullLoaderHooks m_hooks;
    STHostLink_t m_link;
    STSharedState_t m_shared;
};

void BM_LoadParameterFile(benchmark::State& state) {
    LoadFixture fixture;
    if (!fixture.Load()) {
        state.SkipWithError("the generated parameter file did not load");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.Load());
    }
    state.counters["rows/s"] =
        benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadParameterFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
