// One CSV table of chosen channels: a time column, then one column per channel, a row per
// distinct sample time. A channel without a sample at a row's time is left blank, or
// holds its last value with `hold`.
#pragma once

#include <string>
#include <vector>

#include "store/output_path.h"
#include "store/session_timeline.h"

namespace host {

struct WideOptions {
    bool hold = false;
    bool utc = false;  // time as UTC wall-clock text instead of seconds from the start
};

// Writes the table to `path` (a regular file that is none of `inputs` is replaced);
// returns the number of rows.
size_t writeWideCsv(SessionTimeline& timeline, const std::vector<TimelineChannel>& channels,
                    const TimeWindow& window, const WideOptions& options, const std::string& path,
                    const InputFiles& inputs);

}  // namespace host
