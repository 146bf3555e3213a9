// Where a trace's time line starts on the calendar: candump stamps are seconds since the
// epoch; an ASC trace names its start in its "date" header line and a PCAN-View TRC trace
// in ";$STARTTIME=" (days since 1899-12-30, version 2) or ";   Start time:" (version 1.1).
// ASC and TRC give the recording PC's local time without a zone; it is taken as UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The calendar time, ns since the epoch, of the trace's first frame, whose own time stamp
// (as the file gives it) is `firstFrameNs`; none when the trace does not tell.
std::optional<int64_t> traceStartUtcNs(const std::string& path, const std::string& format,
                                       uint64_t firstFrameNs);

// The header forms, for tests: "date Sun Dec 13 04:00:00.000 am 2026" (also 24-hour, and
// "date Sun Dec 13 2026 04:00:00"), ";$STARTTIME=46004.1666666" and
// ";   Start time: 13.12.2026 04:00:00.000.0"; ns since the epoch.
std::optional<int64_t> ascDateNs(std::string_view line);
std::optional<int64_t> trcStartNs(std::string_view line);

}  // namespace host
