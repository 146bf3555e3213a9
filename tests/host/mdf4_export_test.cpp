// `export --mdf4`: the file read back by block structure (tests/host/mdf4_reader), every
// value equal to the session's and to what `export --wide` shows, the choice of channels
// and time window, and a small file whose bytes were checked by hand against the format's
// description (tests/host/fixtures/tiny_mf4.md).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "commands/commands.h"
#include "export/mdf4_writer.h"
#include "mdf4_reader.h"
#include "store/session_reader.h"
#include "store/session_store.h"
#include "store/session_timeline.h"
#include "store_test_support.h"
#include "temp_dir.h"

namespace host {
namespace {

using testing::defineChannel;

const std::string kFixtures = CDS_TEST_HOST_FIXTURES;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Mdf4ExportTest : public ::testing::Test {
  protected:
    // Channels of every kind of raw value and conversion, a sample that cannot be read,
    // events and laps.
    void SetUp() override {
        SessionStore store(session, false, SessionInfo{"C:\\Orvane", "MDF", 1});
        store.beginSession();
        defineChannel(store, 1, 2, 0.25, -10.0);  // int16, linear
        defineChannel(store, 2, 1, 1.0, 0.0);     // uint8, identity
        defineChannel(store, 3, 6, 2.0, 0.5);     // float
        defineChannel(store, 4, 5, 0.001, 0.0);   // uint32
        store.defineConversion({"Ratio", "%", "%f", {0.0, 100.0, 0.0, 0.0, 1.0, 3.0}});
        ParameterDef ratio;
        ratio.identifier = "R";
        ratio.conversion = "Ratio";
        ratio.name = "Engine.Ratio";
        ratio.description = "x out of x + 3, in percent";
        ratio.typeCode = 0;
        store.defineParameter(ratio);
        store.declareChannels({{5, "R", 0, 5'000'000, 2}});  // int8, rational
        store.defineTextConversion({"Event", "", "%s", {{7.0, "Sync lost"}, {9.0, "Bus off"}}, ""});
        store.defineEventParameter(0, "Event");
        store.endDefinitions();

        const int64_t base = 36'000'000'000'000;  // 10:00 on the host's day
        for (int i = 0; i < 20; ++i) {
            const uint64_t t = static_cast<uint64_t>(base + i * 10'000'000);
            const int16_t a = static_cast<int16_t>(-300 + 37 * i);
            const uint8_t b = static_cast<uint8_t>(250 - i);
            const float c = 0.1f * static_cast<float>(i) - 1.0f;
            const uint32_t d = 4'000'000'000u + 12345u * static_cast<uint32_t>(i);
            const int8_t e = static_cast<int8_t>(i * 6 - 60);
            store.addSamples(t, 1, 1, &a, sizeof a);
            store.addSamples(t + 1, 1, 2, &b, sizeof b);
            store.addSamples(t + 2'000'000, 1, 3, &c, sizeof c);
            store.addSamples(t + 2'000'000, 1, 4, &d, sizeof d);
            store.addSamples(t + 5'000'000, 1, 5, &e, sizeof e);
        }
        store.addSamples(static_cast<uint64_t>(base) + 95'000'000, 1, 1, &base, 1);  // bad size
        store.addEvent(static_cast<uint64_t>(base) + 30'000'000, 0, 7);
        store.addEvent(static_cast<uint64_t>(base) + 130'000'000, 0, 9);
        store.addLap(static_cast<uint64_t>(base) + 50'000'000, 1, 0);
        store.addLap(static_cast<uint64_t>(base) + 150'000'000, 2, 0);
        store.endSession();
        store.flush();
    }

    void exportTo(const std::vector<std::string>& options) {
        std::vector<std::string> args = {session, "--mdf4", mdf};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_EQ(runExport(args), 0);
    }

    testsupport::TempDir dir;
    const std::string session = dir.file("session.sqlite");
    const std::string mdf = dir.file("out.mf4");
};

TEST_F(Mdf4ExportTest, EveryValueIsTheSessionsAndReadsAsTheWideExportShowsIt) {
    exportTo({});
    const mdf4test::File file = mdf4test::readFile(mdf);
    SessionTimeline timeline(session);
    EXPECT_EQ(file.startNs, timeline.utcNs(timeline.startNs()));
    EXPECT_EQ(file.timeFlags & 0x02, 0x02) << "time zone offsets given (0: UTC)";
    EXPECT_NE(file.historyComment.find("<tool_id>cds-host</tool_id>"), std::string::npos);
    ASSERT_EQ(file.groups.size(), 5u + 2u) << "five channels, events, laps";

    // Group by group against the session's own rows, in the reader's order.
    SessionReader reader(session);
    std::map<std::string, const mdf4test::Group*> byName;
    const mdf4test::Group* current = nullptr;
    size_t group = 0;
    size_t record = 0;
    reader.forEachSample(
        [&](const ChannelSummary& channel) {
            record = 0;
            const mdf4test::Group& g = file.groups.at(group++);
            const std::string name = channel.name;
            byName[name] = current = &g;
            ASSERT_EQ(g.channels.size(), 2u);
            EXPECT_EQ(g.channels[0].name, "time");
            EXPECT_EQ(g.channels[0].unit, "s");
            EXPECT_EQ(g.channels[1].name, name);
            EXPECT_EQ(g.channels[1].unit, channel.units);
            EXPECT_EQ(g.channels[1].comment, channel.description);
            ASSERT_TRUE(g.channels[1].conversion && channel.conversion);
            const Coefficients& k = *channel.conversion;
            const std::vector<double> expected = k[0] == 0 && k[3] == 0 && k[4] == 0 && k[5] == 1
                                                     ? std::vector<double>{k[2], k[1]}
                                                     : std::vector<double>(k.begin(), k.end());
            EXPECT_EQ(g.channels[1].conversion->values, expected) << name;
        },
        [&](const SampleRow& row) {
            const mdf4test::Group& g = *current;
            ASSERT_LT(record, g.records.size());
            const auto& values = g.records[record++];
            EXPECT_EQ(std::llround(values[0].real * 1e9), row.timeNs - timeline.startNs());
            const mdf4test::Value& v = values[1];
            EXPECT_EQ(v.valid, !row.raw.empty()) << row.timeNs;
            if (!v.valid) {
                return;
            }
            EXPECT_EQ(v.isFloat ? formatReal(v.real) : std::to_string(v.integer), row.raw);
            ASSERT_TRUE(row.value);
            EXPECT_EQ(g.channels[1].conversion->apply(v.raw()), *row.value) << row.raw;
        });
    EXPECT_EQ(group, 5u);

    const mdf4test::Group& events = file.groups[5];
    EXPECT_EQ(events.acquisitionName, "events");
    std::vector<std::string> eventTexts;
    for (const auto& r : events.records) {
        eventTexts.push_back(formatReal(r[0].real) + " " +
                             std::to_string(r[events.channel("event_code")].integer) + " " +
                             r[events.channel("event_text")].text);
    }
    EXPECT_EQ(eventTexts, (std::vector<std::string>{"0.03 7 Sync lost", "0.13 9 Bus off"}));
    const mdf4test::Group& laps = file.groups[6];
    ASSERT_EQ(laps.records.size(), 2u);
    EXPECT_EQ(laps.records[1][laps.channel("lap")].integer, 2);
    EXPECT_EQ(laps.times(), (std::vector<double>{0.05, 0.15}));

    // What the wide table shows, cell by cell, is in the MDF file at that time.
    ASSERT_EQ(runExport({session, "--wide", dir.file("wide.csv")}), 0);
    std::istringstream wide(readBytes(dir.file("wide.csv")));
    std::string line;
    std::getline(wide, line);
    std::vector<std::string> columns;
    std::stringstream header(line);
    for (std::string cell; std::getline(header, cell, ',');) {
        columns.push_back(cell);
    }
    size_t cells = 0;
    while (std::getline(wide, line)) {
        std::stringstream row(line);
        std::string cell;
        std::getline(row, cell, ',');
        const int64_t offsetNs = std::llround(std::stod(cell) * 1e9);
        for (size_t column = 1; std::getline(row, cell, ','); ++column) {
            if (cell.empty()) {
                continue;
            }
            const mdf4test::Group& g = *byName.at(columns.at(column));
            const auto times = g.times();
            const auto at = std::find_if(times.begin(), times.end(), [&](double t) {
                return std::llround(t * 1e9) == offsetNs;
            });
            ASSERT_NE(at, times.end()) << columns[column] << " at " << offsetNs;
            const mdf4test::Value& v = g.records[static_cast<size_t>(at - times.begin())][1];
            EXPECT_EQ(formatReal(g.channels[1].conversion->apply(v.raw())), cell);
            ++cells;
        }
    }
    EXPECT_EQ(cells, 100u);
}

TEST_F(Mdf4ExportTest, KeepsToTheChosenChannelsAndTimeWindow) {
    exportTo({"--channels", "Engine.Ratio,Param 1", "--from", "0.05", "--to", "0.1"});
    const mdf4test::File file = mdf4test::readFile(mdf);
    ASSERT_EQ(file.groups.size(), 4u);
    EXPECT_EQ(file.groups[0].channels[1].name, "Param 1");
    EXPECT_EQ(file.groups[1].channels[1].name, "Engine.Ratio");
    // Param 1 every 10 ms from 0 s, and its unreadable sample at 0.095 s; Engine.Ratio
    // every 10 ms from 5 ms.
    EXPECT_EQ(file.groups[0].times(),
              (std::vector<double>{0.05, 0.06, 0.07, 0.08, 0.09, 0.095, 0.1}));
    EXPECT_FALSE(file.groups[0].records[5][1].valid);
    EXPECT_EQ(file.groups[1].records.size(), 5u);
    EXPECT_TRUE(file.groups[2].records.empty()) << "no event in the window";
    EXPECT_EQ(file.groups[3].times(), std::vector<double>{0.05});
}

TEST(Mdf4Writer, TheSmallFileIsTheOneCheckedByHand) {
    testsupport::TempDir dir;
    const std::string path = dir.file("tiny.mf4");
    {
        // 2026-12-13T04:00:00Z, written a minute later.
        Mdf4Writer writer(path, 1'797'134'400'000'000'000, 1'797'134'460'000'000'000, {});
        Mdf4Signal speed;
        speed.name = "Engine.Speed";
        speed.unit = "rpm";
        speed.description = "engine speed";
        speed.type = Mdf4Type::kUInt16;
        speed.conversion = Coefficients{0.0, 0.25, 0.0, 0.0, 0.0, 1.0};
        writer.beginSignal(speed);
        RawValue raw;
        raw.integer = 4000;
        writer.addSample(0.0, raw);
        writer.addSample(0.01, std::nullopt);
        writer.writeEvents([](const Mdf4Writer::EventVisitor& visit) { visit(0.005, 3, "go"); });
        writer.beginLaps();
        raw.integer = 1;
        writer.addSample(0.02, raw);
        writer.finish();
    }
    EXPECT_EQ(readBytes(path), readBytes(kFixtures + "/tiny.mf4"));
    const mdf4test::File file = mdf4test::readFile(path);
    ASSERT_EQ(file.groups.size(), 3u);
    EXPECT_EQ(file.groups[0].records[0][1].integer, 4000);
    EXPECT_FALSE(file.groups[0].records[1][1].valid);
}

TEST(Mdf4Writer, AnUnfinishedFileIsRemoved) {
    testsupport::TempDir dir;
    const std::string path = dir.file("broken.mf4");
    {
        Mdf4Writer writer(path, 0, 0, {});
        writer.beginLaps();
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace host
