// `cds-host export FILE --mdf4 OUT.mf4`: a session as an MDF 4 file (mdf4_writer.h), read
// through the session reader as the other exports read it. One data group per channel,
// then one of the events and one of the laps; times are seconds from the session's start,
// the header holds that start as UTC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/output_path.h"
#include "store/session_timeline.h"

namespace host {

struct Mdf4ExportCounts {
    size_t channels = 0;
    uint64_t samples = 0;
    uint64_t events = 0;
    uint64_t laps = 0;
};

// `chosen` empty: every channel with samples, declared or not, and every declared channel.
// The file at `outPath` is replaced unless it is one of `inputs`; throws OutputRefused or
// std::runtime_error (nothing is left behind).
Mdf4ExportCounts writeMdf4(const std::string& sessionPath, SessionTimeline& timeline,
                           const std::vector<TimelineChannel>& chosen, const TimeWindow& window,
                           const std::string& outPath, const InputFiles& inputs);

}  // namespace host
