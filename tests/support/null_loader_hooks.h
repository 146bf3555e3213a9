// Loader hooks for a parameter load alone: the adapter check passes and the calls that
// concern the adapter and the processing thread do nothing. Shared by benchmarks and fuzz
// targets that only load files.
#pragma once

#include "params/loader_hooks.h"

namespace testsupport {

class NullLoaderHooks final : public ILoaderHooks {
  public:
    bool ValidateAndLoadAdapter() override { return true; }
    void ResetFrameProcessingState() override {}
    void ConfigureLapTrigger() override {}
    void DefineStatisticsChannels() override {}
    void RunStartupChecksAndMessages() override {}
};

}  // namespace testsupport
