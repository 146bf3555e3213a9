// BLF logs written by python-can replay to exactly the samples of the candump log they
// were written from, on both adapter families, and the channel map applies to them as to
// any trace. Damaged BLF files end in counted skips or a clear error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_runner.h"
#include "store/session_reader.h"
#include "temp_dir.h"

namespace e2e {
namespace {

const std::string kFixtures = CDS_TEST_FIXTURES_DIR;

// Every decoded sample as "name +offset raw value", the offset counted from the channel's
// first sample: each bus's time line starts on its own (microseconds apart, more on a busy
// machine), but within a bus the trace's timing is kept exactly.
std::string samplesByChannel(const std::string& session) {
    host::SessionReader reader(session);
    std::string text;
    std::string name;
    int64_t first = 0;
    bool decoded = false;
    reader.forEachSample(
        [&](const host::ChannelSummary& channel) {
            // The statistics channels depend on the run's own timing.
            decoded = channel.channelId < 65000;
            name = channel.name;
            first = -1;
        },
        [&](const host::SampleRow& row) {
            if (!decoded) {
                return;
            }
            if (first < 0) {
                first = row.timeNs;
            }
            text += name + " +" + std::to_string(row.timeNs - first) + " " + row.raw + " " +
                    (row.value ? host::formatReal(*row.value) : "-") + "\n";
        });
    return text;
}

std::string replay(const std::string& trace, const std::string& options,
                   const testsupport::TempDir& dir, const std::string& name, std::string& summary) {
    const std::string session = dir.file(name + ".sqlite");
    std::filesystem::remove(session);
    std::string output;
    EXPECT_EQ(runHost("replay " + trace + " --dbc " + kFixtures + "/powertrain.dbc," + kFixtures +
                          "/chassis.dbc --max --out " + session +
                          " --drivers " CDS_TEST_DRIVER_DIR " " + options,
                      output, dir.file(name + ".txt")),
              0)
        << output;
    summary = testsupport::ReadFile(dir.file(name + ".txt"));
    return samplesByChannel(session);
}

TEST(BlfE2E, PythonCanLogsReplayToTheSamplesOfTheirCandumpOriginal) {
    testsupport::TempDir dir;
    const std::string dbc = " --dbc " + kFixtures + "/powertrain.dbc," + kFixtures + "/chassis.dbc";
    const std::string swapped =
        " --dbc " + kFixtures + "/chassis.dbc," + kFixtures + "/powertrain.dbc --map can0=1,can1=0";
    for (const std::string& options :
         {"--family pcan" + dbc, "--family vector" + dbc, "--family vector" + swapped}) {
        SCOPED_TRACE(options);
        std::string summary;
        const std::string original =
            replay(kFixtures + "/blf_original.log", options, dir, "original", summary);
        ASSERT_NE(summary.find("(candump): 101 frames"), std::string::npos) << summary;
        // About ten samples of each of the signals of the two buses.
        ASSERT_GT(std::count(original.begin(), original.end(), '\n'), 90) << original;
        for (const char* blf : {"blf_zlib.blf", "blf_stored.blf"}) {
            SCOPED_TRACE(blf);
            EXPECT_EQ(replay(kFixtures + "/" + blf, options, dir, blf, summary), original);
            EXPECT_NE(summary.find("(BLF): 101 frames over 0.2 s, 2 lines skipped (1 CAN FD "
                                   "frame, 1 error frame)"),
                      std::string::npos)
                << summary;
        }
    }
}

TEST(BlfE2E, ADamagedLogReplaysWhatItHoldsOrIsRefusedWithItsCause) {
    testsupport::TempDir dir;
    std::ifstream in(kFixtures + "/blf_stored.blf", std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(whole.size(), 1000u);

    // Cut inside an object of the second container: the frames before it replay.
    std::string summary;
    const std::string cut = dir.write("cut.blf", whole.substr(0, 700));
    replay(cut, "--dbc " + kFixtures + "/powertrain.dbc", dir, "cut", summary);
    EXPECT_NE(summary.find("(BLF): 10 frames"), std::string::npos) << summary;
    EXPECT_NE(summary.find("1 truncated object"), std::string::npos) << summary;

    // A file header that is none: the replay does not start, and says why.
    const std::string header = dir.write("header.blf", whole.substr(0, 100));
    std::string output;
    EXPECT_EQ(runHost("replay " + header + " --dbc " + kFixtures + "/powertrain.dbc --max --out " +
                          dir.file("header.sqlite") + " --drivers " CDS_TEST_DRIVER_DIR,
                      output),
              1);
    EXPECT_NE(output.find("not a BLF file: its header is cut short"), std::string::npos) << output;
}

}  // namespace
}  // namespace e2e
