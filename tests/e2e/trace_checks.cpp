#include "trace_checks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "trace_oracle.h"

namespace e2e {
namespace {

bool sameValue(double recorded, double expected) {
    return std::fabs(recorded - expected) <= 1e-9 * (1.0 + std::fabs(recorded));
}

void expectTraceInOrder(const std::vector<double>& recorded, const std::vector<double>& expected) {
    ASSERT_GE(recorded.size() * 2, expected.size());
    ASSERT_FALSE(recorded.empty());
    EXPECT_TRUE(sameValue(recorded.back(), expected.back()));
    size_t next = 0;
    for (size_t i = 0; i < recorded.size(); ++i) {
        while (next < expected.size() && !sameValue(recorded[i], expected[next])) {
            ++next;
        }
        ASSERT_LT(next, expected.size()) << "sample " << i << " is not in trace order";
        ++next;
    }
}

void expectTraceTail(const std::vector<double>& recorded, const std::vector<double>& expected,
                     const std::string& name, bool lateFramesDropped) {
    SCOPED_TRACE(name);
    if (lateFramesDropped) {
        expectTraceInOrder(recorded, expected);
    } else {
        expectTraceStretch(recorded, expected, name, true);
    }
}

}  // namespace

void expectWholeTrace(const Rig& rig, const TraceTiming& timing) {
    const std::vector<TraceFrame> trace = readTrace(examplesDir() + "/demo_trace.log");
    for (const ExpectedChannel& channel : exampleChannels()) {
        expectTraceTail(rig.values(channel.name), expectedValues(trace, channel), channel.name,
                        timing.lateFramesDropped);
    }
    EXPECT_EQ(rig.count("SELECT group_concat(lap) FROM laps"), 1);  // "1,2" reads as 1
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM laps"), 2);
    // The lap beacon crossed at 1.25 s and 3.05 s of the trace.
    const int64_t gap = rig.count("SELECT MAX(time_ns) - MIN(time_ns) FROM laps");
    EXPECT_NEAR(static_cast<double>(gap), 1.8e9, static_cast<double>(timing.lapGapToleranceNs));
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM samples WHERE raw IS NULL"), 0);
}

}  // namespace e2e
