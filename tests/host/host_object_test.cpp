// The host object as a data source sees it: every operation reached through its raw
// virtual-table slot, with the session handle checked and the session file created
// where the host decides.
#include "plugin_host/host_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/framework_exception.h"
#include "store_test_support.h"
#include "temp_dir.h"

namespace host {
namespace {

using testing::queryInt;
using testing::queryText;

// The function in slot `index` of the object's table, called as the data source does:
// the object pointer first, then the arguments.
template <typename Fn, typename Object>
Fn slot(Object* object, size_t index) {
    void** table = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Fn>(table[index]);
}

using CreateFn = int32_t (*)(CTSessionFileHost*, uint32_t*, const char*, const char*, uint32_t,
                             uint32_t, const char*, const char*);
using CloseFn = int32_t (*)(CTSessionFileHost*, uint32_t*);
using SessionTextFn = int32_t (*)(CTSessionFileHost*, uint32_t, char*, uint32_t);
using SessionFn = int32_t (*)(CTDataSourceHost*, uint32_t);
using DefineParameterFn = int32_t (*)(CTDataSourceHost*, uint32_t, const char*, const char*,
                                      const char*, const char*, uint32_t, double, double, uint32_t,
                                      uint32_t, const char*, double, double, uint32_t,
                                      const char* const*, const char*);
using DefineConversionFn = int32_t (*)(CTDataSourceHost*, uint32_t, const char*, const char*,
                                       const char*, double, double, double, double, double, double);
using DefineTextConversionFn = int32_t (*)(CTDataSourceHost*, uint32_t, const char*, const char*,
                                           const char*, uint32_t, const double*, const char* const*,
                                           const char*);
using DefineGroupFn = int32_t (*)(CTDataSourceHost*, uint32_t, const char*, const char*, uint32_t,
                                  const char* const*);
using ErrorTextFn = int32_t (*)(CTDataSourceHost*, uint32_t, char*, uint32_t);
using DefineEventParameterFn = int32_t (*)(CTDataSourceHost*, uint32_t, uint32_t, const char*,
                                           uint32_t, const char*, const char*, const char*);
using AddEventFn = int32_t (*)(CTDataSourceHost*, uint32_t, uint64_t, uint32_t, uint32_t, uint32_t,
                               uint32_t);
using DeclareFn = int32_t (*)(CTDataSourceHost*, uint32_t, uint32_t, const STChannelInfo_t*);
using AddSamplesFn = int32_t (*)(CTDataSourceHost*, uint32_t, uint64_t, uint32_t, uint32_t,
                                 const void*, uint32_t);
using AddRecordFn = int32_t (*)(CTDataSourceHost*, uint32_t, uint64_t, uint32_t, uint32_t, uint32_t,
                                const void*, uint32_t);
using SessionDetailsFn = int32_t (*)(CTDataSourceHost*, uint32_t, uint32_t, const int32_t*,
                                     const char* const*, const char* const*);
using AddLapFn = int32_t (*)(CTDataSourceHost*, uint32_t, uint64_t, uint32_t, uint32_t);

class HostObjectTest : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
    const std::string path = dir.file("rec.sqlite");
    HostObject host{SessionFiles{path, false}};
    CTDataSourceHost* h = host.dataSourceHost();
    CTSessionFileHost* files = host.sessionFileHost();

    uint32_t createSession() {
        uint32_t handle = 0;
        slot<CreateFn>(files, 46)(files, &handle, "C:\\Orvane", "CAN-DATA-SOURCE", 0, 0, "", "");
        return handle;
    }
};

TEST_F(HostObjectTest, EveryOperationWorksThroughItsSlot) {
    const uint32_t s = createSession();
    ASSERT_NE(s, 0u);
    char text[256] = {};
    slot<SessionTextFn>(files, 26)(files, s, text, sizeof text);
    EXPECT_EQ(std::string(text), path);

    slot<SessionFn>(h, 0)(h, s);  // BeginSession
    const int32_t codes[2] = {4, 5};
    const char* keys[2] = {"SessionName", "Run"};
    const char* labels[2] = {"Session Name", "Run Number"};
    slot<SessionDetailsFn>(h, 22)(h, s, 2, codes, keys, labels);
    const char* frameGroup = "A0x100";
    slot<DefineGroupFn>(h, 11)(h, s, frameGroup, "0x100", 0, nullptr);
    slot<DefineGroupFn>(h, 11)(h, s, "A", "A", 1, &frameGroup);
    slot<DefineConversionFn>(h, 7)(h, s, "Conv_Signed_0", "rpm", "%d", 0, 0.5, 100, 0, 0, 1);
    slot<DefineParameterFn>(h, 6)(h, s, "EngSpeed", "Conv_Signed_0", "Engine speed", "desc", 2, 0,
                                  8000, 0xFFFF, 0, "%d", 0, 7000, 1, &frameGroup, "EngSpeed");
    const STChannelInfo_t channel{1, "EngSpeed", 2, 0, 10'000'000, 2, 0};
    slot<DeclareFn>(h, 15)(h, s, 1, &channel);
    const double values[2] = {0.0, 9.0};
    const char* texts[2] = {"", "Error: Too much data to process, removed above 10000 buffer data"};
    slot<DefineTextConversionFn>(h, 8)(h, s, "Event", "", "%s", 2, values, texts, "");
    slot<DefineEventParameterFn>(h, 13)(h, s, 0, "Event", 1, "Event", "Event", "Event");
    slot<SessionFn>(h, 1)(h, s);  // EndDefinitions

    const int16_t raw = -200;
    slot<AddSamplesFn>(h, 17)(h, s, 5000, 1, 1, &raw, sizeof raw);
    slot<AddEventFn>(h, 14)(h, s, 6000, 0, 9, 0, 0);
    uint8_t record[24] = {3, 0};
    slot<AddRecordFn>(h, 21)(h, s, 7000, 65000, 1, 0, record, sizeof record);
    slot<AddLapFn>(h, 23)(h, s, 8000, 1, 2);
    slot<SessionFn>(h, 27)(h, s);  // EndSession

    EXPECT_EQ(queryText(path, "SELECT value FROM samples"), "0.0");
    EXPECT_EQ(queryInt(path, "SELECT raw FROM samples"), -200);
    EXPECT_EQ(queryText(path, "SELECT units FROM channels"), "rpm");
    EXPECT_EQ(queryText(path, "SELECT group_name FROM channels"), "A0x100");
    EXPECT_EQ(queryText(path, "SELECT parent FROM groups WHERE name = 'A0x100'"), "A");
    EXPECT_EQ(queryText(path, "SELECT text FROM events"), texts[1]);
    EXPECT_EQ(queryInt(path, "SELECT lap FROM laps WHERE time_ns = 8000"), 1);
    EXPECT_EQ(queryInt(path, "SELECT length(data) FROM records"), 24);
    EXPECT_EQ(queryText(path, "SELECT label FROM session_details WHERE code = 5"), "Run Number");
    EXPECT_EQ(queryText(path, "SELECT folder || '|' || name FROM session"),
              "C:\\Orvane|CAN-DATA-SOURCE");
    EXPECT_EQ(queryInt(path, "SELECT ended FROM session"), 1);

    const LiveStatus status = host.status();
    EXPECT_EQ(status.dropped, 3u);
    EXPECT_EQ(status.lastLap, 1u);
    EXPECT_TRUE(status.definitionsEnded);
    EXPECT_EQ(host.endSessionCount(), 1u);

    uint32_t closing = s;
    EXPECT_EQ(slot<CloseFn>(files, 47)(files, &closing), 1);
    EXPECT_EQ(closing, 0u);
    EXPECT_FALSE(host.sessionOpen());
}

TEST_F(HostObjectTest, RefusesCallsForAnotherSessionHandle) {
    const int16_t raw = 1;
    EXPECT_EQ(host.AddSamples(1, 0, 1, 1, &raw, 2), 0);  // before any session
    const uint32_t s = createSession();
    EXPECT_EQ(host.BeginSession(s + 1), 0);
    EXPECT_EQ(host.AddSamples(s + 7, 0, 1, 1, &raw, 2), 0);
    EXPECT_EQ(host.status().refusedCalls, 3u);
    host.flush();
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM samples"), 0);
    EXPECT_EQ(queryInt(path, "SELECT acquisitions FROM session"), 0);
}

TEST_F(HostObjectTest, ASessionFileThatCannotBeCreatedRaisesTheFrameworkException) {
    dir.write("rec.sqlite", "somebody else's file");
    uint32_t handle = 0;
    try {
        host.CreateSessionFile(&handle, "C:\\Orvane", "CAN-DATA-SOURCE", 0, 0, "", "");
        FAIL() << "no exception";
    } catch (const platform::FrameworkException& error) {
        EXPECT_NE(std::string(error.what()).find("rec.sqlite"), std::string::npos);
    }
    EXPECT_EQ(handle, 0u);
    EXPECT_FALSE(host.sessionOpen());
    EXPECT_EQ(testsupport::ReadFile(path), "somebody else's file");
}

TEST_F(HostObjectTest, ALaterSessionGoesToANumberedFile) {
    uint32_t first = createSession();
    host.CloseSessionFile(&first);
    const uint32_t second = createSession();
    EXPECT_NE(second, 0u);
    EXPECT_EQ(host.sessionPath(), dir.file("rec-2.sqlite"));
    EXPECT_EQ(sessionFilePath("/a/b.c/rec.sqlite", 3), "/a/b.c/rec-3.sqlite");
    EXPECT_EQ(sessionFilePath("out", 2), "out-2");
}

TEST_F(HostObjectTest, StoreErrorsReachGetLastErrorTextOnce) {
    const uint32_t s = createSession();
    host.BeginSession(s);
    host.flush();
    // A table the store needs, taken away behind its back.
    {
        Database db(path, Database::Mode::CreateNew);
        db.exec("DROP TABLE laps");
    }
    // The writer's thread meets the error; a later data call is refused.
    EXPECT_EQ(host.AddLapTrigger(s, 1, 1, 2), 1);
    host.flush();
    EXPECT_EQ(host.AddLapTrigger(s, 2, 1, 2), 0);
    char text[64] = {};
    EXPECT_GT(host.GetLastErrorText(s, text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("laps"), std::string::npos);
    EXPECT_EQ(host.GetLastErrorText(s, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "");
}

TEST_F(HostObjectTest, TracksBacklogAndFramesFromTheSamplesItReceives) {
    const uint32_t s = createSession();
    host.BeginSession(s);
    const uint16_t backlog = 42;
    host.AddSamples(s, 10, 1, 65002, &backlog, sizeof backlog);
    const uint8_t v = 1;
    host.AddSamples(s, 100, 1, 1, &v, 1);
    host.AddSamples(s, 100, 1, 2, &v, 1);  // same frame time
    host.AddSamples(s, 200, 1, 1, &v, 1);
    host.flush();  // time stamps count once written
    EXPECT_EQ(host.status().pending, 42u);
    EXPECT_EQ(host.status().frames, 2u);
}

TEST_F(HostObjectTest, SamplesFromTheProcessingThreadRaceTheHostThreadsCalls) {
    uint32_t s = createSession();
    host.BeginSession(s);
    host.DefineConversion(s, "C", "", "%d", 0, 1, 0, 0, 0, 1);
    host.DefineParameter(s, "P", "C", "P", "", 5, 0, 1, 0xFFFFFFFF, 0, "%d", 0, 1, 0, nullptr, "P");
    const STChannelInfo_t channel{1, "P", 5, 0, 1000, 2, 0};
    host.DeclareParameterList(s, 1, &channel);
    host.EndDefinitions(s);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> accepted{0};
    std::thread processing([&] {
        for (uint32_t i = 1; !stop.load(std::memory_order_relaxed); ++i) {
            accepted += static_cast<uint64_t>(host.AddSamples(s, i, 1, 1, &i, sizeof i));
        }
    });
    while (accepted.load() < 2000) {
        (void)host.status();
        host.flushIfDue();
    }
    host.EndSession(s);
    uint32_t closing = s;
    host.CloseSessionFile(&closing);  // samples after this are refused, never lost in a race
    while (host.status().refusedCalls == 0) {
        std::this_thread::yield();
    }
    stop = true;
    processing.join();

    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM samples"),
              static_cast<int64_t>(accepted.load()));
}

}  // namespace
}  // namespace host
