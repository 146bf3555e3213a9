// Calendar starts from the header lines of ASC and TRC traces, in the forms the tools that
// write them use.
#include "replay/trace_start_time.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(TraceStartTime, ReadsTheHeaderFormsOfAscAndTrc) {
    const int64_t start = 1689000000LL * 1000000000LL;  // 2023-07-10T14:40:00Z
    const struct {
        const char* line;
        bool asc;
        std::optional<int64_t> expected;
    } cases[] = {
        {"date Mon Jul 10 02:40:00.000 pm 2023", true, start},
        {"date Mon Jul 10 12:40:00.250 am 2023", true,
         start - 14 * 3600 * 1000000000LL + 250000000},
        {"date Mon Jul 10 14:40:00 2023", true, start},
        {"date Mon Jul 10 2023 14:40:00", true, start},
        {"date Mon Jul 32 14:40:00 2023", true, std::nullopt},
        {"base hex  timestamps absolute", true, std::nullopt},
        {";$STARTTIME=45117.6111111111", false, start},
        {";   Start time: 10.07.2023 14:40:00.000.0", false, start},
        {";   Start time: 07/10/2023 14:40:00.500.0", false, start + 500000000},
        {";$STARTTIME=nonsense", false, std::nullopt},
        {";   Start time: 10.07.2023", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.asc ? ascDateNs(c.line) : trcStartNs(c.line), c.expected) << c.line;
    }
}

}  // namespace
}  // namespace host
