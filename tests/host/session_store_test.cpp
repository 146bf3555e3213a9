// The session store: what lands in the SQLite file, with bound values only, from
// several threads at once.
#include "store/session_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "store_test_support.h"
#include "temp_dir.h"

namespace host {
namespace {

using testing::defineChannel;
using testing::queryInt;
using testing::queryIsNull;
using testing::queryText;

class SessionStoreTest : public ::testing::Test {
  protected:
    std::unique_ptr<SessionStore> open(bool overwrite = false) {
        return std::make_unique<SessionStore>(path, overwrite,
                                              SessionInfo{"C:\\Orvane", "CAN-DATA-SOURCE", 1});
    }
    testsupport::TempDir dir;
    const std::string path = dir.file("session.sqlite");
};

TEST_F(SessionStoreTest, StoresRawAndConvertedValuesPerChannelType) {
    auto store = open();
    defineChannel(*store, 1, 0, 0.5, 10.0);  // int8
    defineChannel(*store, 2, 3, 1.0, 0.0);   // uint16
    defineChannel(*store, 3, 6, 2.0, 1.0);   // float
    const int8_t minusTwo = -2;
    const uint16_t big = 60000;
    const float real = 1.5f;
    store->addSamples(1000, 1, 1, &minusTwo, 1);
    store->addSamples(2000, 1, 2, &big, 2);
    store->addSamples(3000, 1, 3, &real, 4);
    store->flush();

    EXPECT_EQ(queryInt(path, "SELECT raw FROM samples WHERE channel_id = 1"), -2);
    EXPECT_EQ(queryText(path, "SELECT value FROM samples WHERE channel_id = 1"), "9.0");
    EXPECT_EQ(queryInt(path, "SELECT raw FROM samples WHERE channel_id = 2"), 60000);
    EXPECT_EQ(queryText(path, "SELECT raw FROM samples WHERE channel_id = 3"), "1.5");
    EXPECT_EQ(queryText(path, "SELECT value FROM samples WHERE channel_id = 3"), "4.0");
    EXPECT_EQ(queryInt(path, "SELECT time_ns FROM samples WHERE channel_id = 2"), 2000);
    EXPECT_EQ(queryText(path, "SELECT units FROM channels WHERE channel_id = 2"), "unit2");
    EXPECT_EQ(queryText(path, "SELECT group_name FROM channels WHERE channel_id = 3"), "Group");
}

TEST_F(SessionStoreTest, KeepsUnreadableSamplesAsNullRowsAndCountsThem) {
    auto store = open();
    defineChannel(*store, 1, 3, 1.0, 0.0);  // uint16
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    store->addSamples(10, 1, 1, bytes, 4);            // size of another type
    store->addSamples(20, 1, 1, nullptr, 2);          // no data
    store->addSamples(30, 4000000000u, 1, bytes, 2);  // a count the bytes cannot hold
    store->addSamples(40, 1, 77, bytes, 2);           // never declared
    store->flush();

    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM samples"), 4);
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM samples WHERE raw IS NULL AND value IS NULL"),
              4);
    EXPECT_EQ(store->counters().badSamples, 3u);
    EXPECT_EQ(store->counters().unknownChannel, 1u);
}

TEST_F(SessionStoreTest, SpreadsSeveralSamplesOfOneCallOverTheChannelPeriod) {
    auto store = open();
    defineChannel(*store, 5, 1, 1.0, 0.0, 1000);
    const uint8_t values[3] = {7, 8, 9};
    store->addSamples(500, 3, 5, values, 3);
    store->flush();
    EXPECT_EQ(queryText(path,
                        "SELECT group_concat(time_ns || ':' || raw, ' ') FROM "
                        "(SELECT * FROM samples ORDER BY rowid)"),
              "500:7 1500:8 2500:9");
}

TEST_F(SessionStoreTest, NullValueWhenTheConversionDenominatorIsZero) {
    auto store = open();
    store->defineConversion({"Div", "", "%f", {0, 1, 0, 0, 1, 0}});  // x / x
    ParameterDef p;
    p.identifier = "D";
    p.conversion = "Div";
    store->defineParameter(p);
    store->declareChannels({{9, "D", 1, 0, 2}});
    const uint8_t zero = 0, three = 3;
    store->addSamples(1, 1, 9, &zero, 1);
    store->addSamples(2, 1, 9, &three, 1);
    store->flush();
    EXPECT_TRUE(queryIsNull(path, "SELECT value FROM samples WHERE time_ns = 1"));
    EXPECT_EQ(queryText(path, "SELECT value FROM samples WHERE time_ns = 2"), "1.0");
}

TEST_F(SessionStoreTest, EventTextComesFromTheEventChannelsTextConversion) {
    auto store = open();
    store->defineTextConversion(
        {"Event", "", "%s", {{0.0, ""}, {7.0, "Dropped packet with wrong time stamp"}}, "?"});
    store->defineEventParameter(0, "Event");
    store->addEvent(100, 0, 7);
    store->addEvent(200, 0, 5);  // not in the table: the default text
    store->addEvent(300, 3, 7);  // no such event parameter
    store->flush();
    EXPECT_EQ(queryText(path, "SELECT text FROM events WHERE time_ns = 100"),
              "Dropped packet with wrong time stamp");
    EXPECT_EQ(queryText(path, "SELECT text FROM events WHERE time_ns = 200"), "?");
    EXPECT_TRUE(queryIsNull(path, "SELECT text FROM events WHERE time_ns = 300"));
}

TEST_F(SessionStoreTest, HostileTextsAreStoredAsData) {
    const std::string hostile = "'); DROP TABLE samples;--";
    auto store = open();
    store->setSessionDetails({{4, hostile, hostile}});
    store->defineGroup(hostile, hostile, {hostile + "child"});
    store->defineConversion({hostile, hostile, hostile, {0, 1, 0, 0, 0, 1}});
    ParameterDef p;
    p.identifier = hostile;
    p.conversion = hostile;
    p.name = hostile;
    p.description = "\"quoted\" and \\ and \n newline";
    store->defineParameter(p);
    store->declareChannels({{1, hostile, 1, 0, 2}});
    const uint8_t v = 1;
    store->addSamples(1, 1, 1, &v, 1);
    store->flush();

    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM samples"), 1);
    EXPECT_EQ(queryText(path, "SELECT name FROM channels"), hostile);
    EXPECT_EQ(queryText(path, "SELECT parent FROM groups WHERE parent IS NOT NULL"), hostile);
    EXPECT_EQ(queryText(path, "SELECT name FROM groups WHERE parent IS NOT NULL"),
              hostile + "child");
    EXPECT_EQ(queryText(path, "SELECT description FROM parameters"), p.description);
    EXPECT_EQ(queryText(path, "SELECT label FROM session_details"), hostile);
}

TEST_F(SessionStoreTest, RefusesAnExistingFileUnlessToldToReplaceIt) {
    open().reset();
    EXPECT_THROW(open(), StoreError);
    auto replaced = open(true);
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM session"), 1);
}

TEST_F(SessionStoreTest, NeverWritesThroughASymbolicLink) {
    const std::string target = dir.write("victim.txt", "keep me");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_THROW(open(), StoreError);
    EXPECT_EQ(testsupport::ReadFile(target), "keep me");
}

TEST_F(SessionStoreTest, LeavesOneSelfContainedFileWhenClosed) {
    open().reset();
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_EQ(queryText(path, "PRAGMA journal_mode"), "delete");
}

TEST_F(SessionStoreTest, ProcessingThreadsAndTheHostThreadWriteAtOnce) {
    auto store = open();
    constexpr int kThreads = 4;
    constexpr int kSamplesEach = 5000;
    for (int t = 0; t < kThreads; ++t) {
        defineChannel(*store, static_cast<uint32_t>(t + 1), 5, 1.0, 0.0);
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&store, t] {
            for (uint32_t i = 0; i < kSamplesEach; ++i) {
                store->addSamples(i, 1, static_cast<uint32_t>(t + 1), &i, sizeof i);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        store->addEvent(static_cast<uint64_t>(i), 0, 1);
        store->flushIfDue();
        (void)store->counters();
    }
    for (std::thread& w : writers) {
        w.join();
    }
    store->flush();
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM samples"), kThreads * kSamplesEach);
    EXPECT_EQ(queryInt(path, "SELECT SUM(raw) FROM samples WHERE channel_id = 2"),
              int64_t{kSamplesEach} * (kSamplesEach - 1) / 2);
    EXPECT_EQ(store->counters().samples, static_cast<uint64_t>(kThreads * kSamplesEach));
    // Batched: far fewer commits than rows.
    EXPECT_LT(store->counters().commits, static_cast<uint64_t>(kThreads * kSamplesEach / 100));
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The file system refuses to grow the session's files past `bytes` more than now (as a
// full disk does) until the scope ends.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

  private:
    rlimit m_saved{};
    void (*m_savedHandler)(int);
};

TEST_F(SessionStoreTest, AFailedWriteStopsTheStoreAndKeepsWhatWasCommitted) {
    auto store = open();
    defineChannel(*store, 1, 5, 1.0, 0.0);  // uint32
    uint32_t value = 0;
    for (; value < 100; ++value) {
        store->addSamples(value, 1, 1, &value, 4);
    }
    store->flush();
    {
        const FileSizeLimit full(std::filesystem::file_size(path + "-wal") + 64 * 1024);
        EXPECT_THROW(
            for (;; ++value) { store->addSamples(value, 1, 1, &value, 4); }, StoreError);
        // Nothing is taken after the failure, however small.
        EXPECT_THROW(store->addSamples(value, 1, 1, &value, 4), StoreError);
        store->endSession();
    }
    // Only what reached the file is counted.
    EXPECT_EQ(store->counters().samples,
              static_cast<uint64_t>(queryInt(path, "SELECT COUNT(*) FROM samples")));
    EXPECT_GE(store->counters().samples, 100u);
    EXPECT_EQ(queryInt(path, "SELECT ended FROM session"), 1);
    store.reset();
    EXPECT_EQ(queryInt(path, "SELECT MAX(raw) + 1 - COUNT(*) FROM samples"), 0);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// Two rows of a parameter file that share an identifier are two channels; each keeps its
// own name and conversion, matched by the order of definition.
TEST_F(SessionStoreTest, ChannelsSharingAnIdentifierKeepTheirOwnDefinitions) {
    auto store = open();
    store->defineConversion({"Conv_Signed_0", "degC", "%d", {0.0, 1.0, -40.0, 0.0, 0.0, 1.0}});
    store->defineConversion({"Conv_Signed_1", "bar", "%d", {0.0, 0.25, 0.0, 0.0, 0.0, 1.0}});
    ParameterDef coolant;
    coolant.identifier = "Shared";
    coolant.conversion = "Conv_Signed_0";
    coolant.name = "CoolantTemp";
    coolant.typeCode = 1;
    ParameterDef pressure = coolant;
    pressure.conversion = "Conv_Signed_1";
    pressure.name = "OilPressure";
    store->defineParameter(coolant);
    store->defineParameter(pressure);
    store->declareChannels({{1, "Shared", 1, 0, 2}, {2, "Shared", 1, 0, 2}});
    const uint8_t raw = 125;
    store->addSamples(10, 1, 1, &raw, 1);
    store->addSamples(10, 1, 2, &raw, 1);
    store->flush();

    EXPECT_EQ(queryText(path, "SELECT name FROM channels WHERE channel_id = 1"), "CoolantTemp");
    EXPECT_EQ(queryText(path, "SELECT units FROM channels WHERE channel_id = 2"), "bar");
    EXPECT_EQ(queryText(path, "SELECT value FROM samples WHERE channel_id = 1"), "85.0");
    EXPECT_EQ(queryText(path, "SELECT value FROM samples WHERE channel_id = 2"), "31.25");
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM parameters WHERE identifier = 'Shared'"), 2);
}

}  // namespace
}  // namespace host
