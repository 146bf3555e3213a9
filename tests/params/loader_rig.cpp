#include "loader_rig.h"

#include "param_csv.h"
#include "params/parameter_loader.h"

namespace paramtest {

bool RecordingHooks::ValidateAndLoadAdapter() {
    Note("ValidateAndLoadAdapter");
    return validateResult;
}

void RecordingHooks::Note(const char* name) {
    calls.emplace_back(name, m_host.Calls().size());
}

LoaderRig::LoaderRig(const HostFactory& makeHost)
    : profile("CDS_PROFILE", dir.file("profile.ini").c_str()),
      log(dir.file("log.txt")),
      host(makeHost ? makeHost(CsvPath()) : std::make_unique<testsupport::RecordingHost>()),
      hooks(*host) {
    link.pHost.store(host.get());
    link.hSession.store(kSession);
    shared.nAcqState.store(ACQ_PARAMETER_LOAD_DUE);
}

void LoaderRig::Load(const std::string& csv) {
    settings.SetParameterFilePath(dir.write("params.csv", csv));
    Run();
}

void LoaderRig::Reload(const std::string& csv) {
    if (settings.GetParameterFilePath().empty()) {
        settings.SetParameterFilePath(CsvPath());
    }
    dir.write("params.csv", csv);
    host->Clear();
    hooks.calls.clear();
    shared.nAcqState.store(ACQ_PARAMETER_LOAD_DUE);
    Run();
}

void LoaderRig::Run() {
    CTParameterLoader loader(settings, tables, link, log, shared, hooks);
    loader.Run();
}

std::vector<std::string> LoaderRig::Messages() const {
    return LogMessages(dir.file("log.txt"));
}

std::vector<std::string> LoaderRig::Sequence() const {
    const std::vector<std::string> ops = host->OpNames();
    std::vector<std::string> sequence;
    auto hook = hooks.calls.begin();
    for (size_t i = 0; i <= ops.size(); ++i) {
        for (; hook != hooks.calls.end() && hook->second == i; ++hook) {
            sequence.push_back(hook->first);
        }
        if (i < ops.size()) {
            sequence.push_back(ops[i]);
        }
    }
    return sequence;
}

}  // namespace paramtest
