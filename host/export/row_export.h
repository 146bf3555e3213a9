// `export --rows`: the samples as one CSV table in the row form of the first session file
// version's `samples` table, with each channel's name beside its id:
// channel_id,name,time_ns,raw,value (time_utc with --utc). Channels in id order, each
// channel's samples in time order. For whoever read that table with SQL or pandas.
#pragma once

#include <string>
#include <vector>

#include "store/output_path.h"
#include "store/session_timeline.h"

namespace host {

struct RowsRequest {
    std::string sessionPath;
    std::vector<TimelineChannel> channels;  // empty: every channel with samples
    TimeWindow window;
    bool utc = false;
};

// Writes the table to `path` (replaced when it exists and is none of `inputs`); returns the
// number of rows. Throws OutputRefused or std::runtime_error.
size_t writeRowsCsv(SessionTimeline& timeline, const RowsRequest& request, const std::string& path,
                    const InputFiles& inputs);

}  // namespace host
