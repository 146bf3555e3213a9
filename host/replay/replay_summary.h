// The summary a replay prints: what the trace held, where the frames went, what was
// stored, and whether the replay did its whole job (the exit status follows from that).
#pragma once

#include <string>
#include <vector>

#include "plugin_host/recorder.h"
#include "replay/replay_rig.h"
#include "replay/replay_setup.h"
#include "replay/trace_survey.h"

namespace host {

struct ReplayResult {
    RecordOutcome outcome;
    std::string sessionPath;
    ReplayProgress progress;
    DriverTotals drivers;
    bool traceOver = false;      // the replay ended at the trace's end
    bool samplesStored = false;  // at least one decoded sample reached the host
    std::string endReason;       // why it ended before the trace's end
    std::string warningsFile;    // where the warnings' details went, if anywhere
};

// Prints the summary on standard output and the failures on standard error; true when
// the replay did its whole job: every frame replayed, something stored, and no frame left
// unfed that a --map would feed.
bool printReplaySummary(const TraceSurvey& trace, const ReplaySetup& setup,
                        const ReplayResult& result, const std::string& traceName);

}  // namespace host
