// A parameter loader wired to a recording host, recording hooks, a log and settings in a
// scratch directory: what the loader tests drive.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/settings_store.h"
#include "log/diagnostic_log.h"
#include "params/loader_hooks.h"
#include "params/parameter_tables.h"
#include "plugin/host_link.h"
#include "plugin/shared_state.h"
#include "recording_host.h"
#include "temp_dir.h"

namespace paramtest {

// Hooks that note each call and how many host calls came before it.
class RecordingHooks final : public ILoaderHooks {
  public:
    explicit RecordingHooks(const testsupport::RecordingHost& host) : m_host(host) {}

    bool ValidateAndLoadAdapter() override;
    void ResetFrameProcessingState() override { Note("ResetFrameProcessingState"); }
    void ConfigureLapTrigger() override { Note("ConfigureLapTrigger"); }
    void DefineStatisticsChannels() override { Note("DefineStatisticsChannels"); }
    void RunStartupChecksAndMessages() override { Note("RunStartupChecksAndMessages"); }

    bool validateResult = true;
    std::vector<std::pair<std::string, size_t>> calls;

  private:
    void Note(const char* name);
    const testsupport::RecordingHost& m_host;
};

class LoaderRig {
  public:
    static constexpr uint32_t kSession = 7;

    // Makes a recording host with a twist, given the path the parameter file will have.
    using HostFactory =
        std::function<std::unique_ptr<testsupport::RecordingHost>(const std::string& csvPath)>;

    explicit LoaderRig(const HostFactory& makeHost = {});

    // Writes `csv` as the parameter file, points the settings at it and runs the loader.
    void Load(const std::string& csv);
    void Run();
    // Rewrites the file Load wrote and loads it again with a cleared host, fresh hooks
    // and the state due for a load.
    void Reload(const std::string& csv);

    std::string CsvPath() const { return dir.file("params.csv"); }
    std::vector<std::string> Messages() const;
    bool Failed() const { return shared.nAcqState.load() == ACQ_STOP_DUE; }
    // Host operations and hook calls in the order they happened.
    std::vector<std::string> Sequence() const;

    testsupport::TempDir dir;
    testsupport::ScopedEnv profile;
    CTDiagnosticLog log;
    CTCanSettings settings;
    CTParameterTables tables;
    std::unique_ptr<testsupport::RecordingHost> host;
    STHostLink_t link;
    STSharedState_t shared;
    RecordingHooks hooks;
};

}  // namespace paramtest
