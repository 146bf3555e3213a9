// The readers give the same answers from a version 1 session file (a row per sample) as from
// the version 2 file the store writes now (blocks per channel), refuse versions they do not
// know and damaged blocks, and after a kill keep every committed block.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "store/session_reader.h"
#include "store/session_store.h"
#include "store/session_timeline.h"
#include "store_test_support.h"
#include "temp_dir.h"

namespace host {
namespace {

using testing::defineChannel;
using testing::queryInt;

// The tables of a version 1 session file that readers look at, as that version made them.
constexpr const char* kVersion1Schema = R"sql(
CREATE TABLE session(handle INTEGER, folder TEXT, name TEXT, created_utc TEXT,
                     acquisitions INTEGER DEFAULT 0, definitions_ended INTEGER DEFAULT 0,
                     ended INTEGER DEFAULT 0);
CREATE TABLE conversions(name TEXT PRIMARY KEY, units TEXT, format TEXT,
                         c0 REAL, c1 REAL, c2 REAL, c3 REAL, c4 REAL, c5 REAL);
CREATE TABLE channels(channel_id INTEGER PRIMARY KEY, identifier TEXT, name TEXT,
                      description TEXT, conversion TEXT, type_code INTEGER, units TEXT,
                      format TEXT, group_name TEXT, period_ns INTEGER, kind INTEGER);
CREATE TABLE samples(channel_id INTEGER, time_ns INTEGER, raw, value REAL);
CREATE TABLE events(time_ns INTEGER, event_index INTEGER, code INTEGER, text TEXT);
CREATE TABLE laps(time_ns INTEGER, lap INTEGER, kind INTEGER);
CREATE TABLE records(time_ns INTEGER, identifier INTEGER, sequence INTEGER, data BLOB);
INSERT INTO session VALUES(1, 'C:\Orvane', 'CAN', '2024-06-13T10:00:00.000Z', 1, 1, 1);
)sql";

struct Channel {
    uint32_t id;
    uint32_t typeCode;
    double factor, offset;
    uint64_t periodNs;
};
const Channel kChannels[] = {{1, 3, 0.5, -10.0, 10'000'000}, {2, 6, 2.0, 0.0, 5'000'000}};

struct Call {
    uint64_t timeNs;
    uint32_t channelId;  // 9: never declared
    double raw;
};
// Channel 1 goes back in time once and repeats a time; channel 2 is a float channel.
const Call kCalls[] = {
    {1'000'000'000, 1, 100}, {1'000'000'000, 2, 1.5}, {1'010'000'000, 1, 101},
    {1'005'000'000, 2, 2.5}, {1'020'000'000, 1, 102}, {1'015'000'000, 1, 90},
    {1'015'000'000, 1, 91},  {1'030'000'000, 1, 103}, {1'010'000'000, 2, -3.25},
    {1'012'000'000, 9, 0},   {1'040'000'000, 1, 104},
};

void writeVersion2(const std::string& path) {
    SessionStore store(path, false, SessionInfo{"C:\\Orvane", "CAN", 1});
    for (const Channel& c : kChannels) {
        defineChannel(store, c.id, c.typeCode, c.factor, c.offset, c.periodNs);
    }
    store.endDefinitions();
    for (const Call& call : kCalls) {
        if (call.channelId == 2) {
            const auto real = static_cast<float>(call.raw);
            store.addSamples(call.timeNs, 1, 2, &real, 4);
        } else {
            const auto raw = static_cast<uint16_t>(call.raw);
            store.addSamples(call.timeNs, 1, call.channelId, &raw, 2);
        }
    }
    store.addEvent(999'000'000, 0, 7);
    store.addLap(1'025'000'000, 1, 2);
    store.endSession();
}

void writeVersion1(const std::string& path) {
    std::ofstream(path).close();
    Database db(path, Database::Mode::CreateNew);
    db.exec(kVersion1Schema);
    for (const Channel& c : kChannels) {
        const std::string n = std::to_string(c.id);
        db.prepare(
              "INSERT INTO channels(channel_id, identifier, name, type_code, units, group_name, "
              "period_ns, kind) VALUES(?, ?, ?, ?, ?, 'Group', ?, 2)")
            .bind(1, static_cast<int64_t>(c.id))
            .bind(2, "P" + n)
            .bind(3, "Param " + n)
            .bind(4, static_cast<int64_t>(c.typeCode))
            .bind(5, "unit" + n)
            .bind(6, static_cast<int64_t>(c.periodNs))
            .run();
    }
    Statement row = db.prepare("INSERT INTO samples VALUES(?, ?, ?, ?)");
    for (const Call& call : kCalls) {
        row.bind(1, static_cast<int64_t>(call.channelId))
            .bind(2, static_cast<int64_t>(call.timeNs));
        const Channel* c = call.channelId == 1   ? &kChannels[0]
                           : call.channelId == 2 ? &kChannels[1]
                                                 : nullptr;
        if (c == nullptr) {
            row.bindNull(3).bindNull(4);
        } else {
            c->typeCode == 6 ? row.bind(3, call.raw) : row.bind(3, static_cast<int64_t>(call.raw));
            row.bind(4, call.raw * c->factor + c->offset);
        }
        row.run();
    }
    db.exec(
        "INSERT INTO events VALUES(999000000, 0, 7, NULL);"
        "INSERT INTO laps VALUES(1025000000, 1, 2);");
}

std::string text(const std::optional<double>& value) {
    return value ? formatReal(*value) : "-";
}

// Everything the readers say about a session, as text.
std::string readBack(const std::string& path) {
    std::ostringstream out;
    SessionReader reader(path);
    for (const ChannelSummary& c : reader.summarize().channels) {
        out << c.channelId << " " << c.name << " n=" << c.count << " first=" << text(c.first)
            << " last=" << text(c.last) << " min=" << text(c.min) << " max=" << text(c.max) << "\n";
    }
    reader.forEachSample([&](const ChannelSummary& c) { out << "channel " << c.channelId << ":"; },
                         [&](const SampleRow& r) {
                             out << " " << r.timeNs << "/" << r.raw << "/" << text(r.value);
                         });
    out << "\n";
    SessionTimeline timeline(path);
    out << "start " << timeline.startNs() << "\n";
    for (const auto& [id, st] : timeline.statistics()) {
        out << id << " mean=" << st.mean << " sd=" << st.stdDev << " rate=" << st.rateHz
            << " gaps=" << st.gaps << "/" << st.longestGapNs << "\n";
    }
    // Each column's samples in time order; the columns interleave by time.
    const auto channels = timeline.channelsNamed({"Param 2", "Param 1"});
    for (const TimeWindow window : {TimeWindow{}, TimeWindow{0.012, 0.03}}) {
        std::vector<std::string> columns(2);
        int64_t previous = INT64_MIN;
        timeline.forEachSample(
            channels, window, [&](int64_t time, size_t column, std::optional<double> value) {
                EXPECT_GE(time, previous);
                previous = time;
                columns[column] += " " + timeline.secondsText(time) + "=" + text(value);
            });
        out << "window:" << columns[0] << " |" << columns[1] << "\n";
    }
    return out.str();
}

class SessionVersionsTest : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
};

TEST_F(SessionVersionsTest, BothVersionsReadTheSame) {
    const std::string v1 = dir.file("v1.sqlite"), v2 = dir.file("v2.sqlite");
    writeVersion1(v1);
    writeVersion2(v2);
    EXPECT_EQ(SessionReader(v1).fileVersion(), 1);
    EXPECT_EQ(SessionReader(v2).fileVersion(), 2);
    EXPECT_EQ(queryInt(v2, "PRAGMA user_version"), 2);
    const std::string expected = readBack(v1);
    EXPECT_EQ(readBack(v2), expected);
    // Time order within each channel, ties as stored, whatever the order of storing.
    EXPECT_NE(expected.find("channel 1: 1000000000/100/40 1010000000/101/40.5 "
                            "1015000000/90/35 1015000000/91/35.5 1020000000/102/41"),
              std::string::npos)
        << expected;
    EXPECT_NE(expected.find("channel 9: 1012000000//-"), std::string::npos) << expected;
}

TEST_F(SessionVersionsTest, RefusesANewerVersionAndADamagedBlock) {
    const std::string path = dir.file("v2.sqlite");
    writeVersion2(path);
    {
        Database db(path, Database::Mode::CreateNew);
        db.exec("UPDATE sample_blocks SET raw = x'00' WHERE channel_id = 2");
    }
    EXPECT_THROW(SessionReader(path).summarize(), StoreError);
    EXPECT_NO_THROW(SessionTimeline(path).channels());
    {
        Database db(path, Database::Mode::CreateNew);
        db.exec("PRAGMA user_version = 3");
    }
    try {
        SessionReader reader(path);
        FAIL() << "a version 3 file was read";
    } catch (const StoreError& error) {
        EXPECT_STREQ(error.what(),
                     "the session file is of version 3; this cds-host reads versions 1 and 2");
    }
}

// A process killed between commits leaves a file that reads back everything committed,
// nothing half written.
TEST_F(SessionVersionsTest, AKilledWriterLeavesEveryCommittedBlock) {
    const std::string path = dir.file("killed.sqlite");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SessionStore store(path, false, SessionInfo{"C:\\Orvane", "CAN", 1});
        defineChannel(store, 1, 3, 1.0, 0.0);
        uint16_t value = 0;
        for (; value < 5000; ++value) {
            store.addSamples(1000 + value, 1, 1, &value, 2);
        }
        // Committed by age, as the writer thread's regular look does.
        std::this_thread::sleep_for(SessionStore::kCommitInterval);
        store.flushIfDue();
        for (; value < 9000; ++value) {
            store.addSamples(1000 + value, 1, 1, &value, 2);
        }
        const char byte = 1;
        (void)::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM samples"), 5000);
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM samples WHERE raw + 1000 != time_ns"), 0);
}

}  // namespace
}  // namespace host
