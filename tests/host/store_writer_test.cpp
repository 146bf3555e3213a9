// The host's writer thread: the data calls a data source makes on its own thread reach the
// file complete and in order, a full buffer is counted, and unreadable calls are never
// read.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "plugin_host/host_object.h"
#include "store_test_support.h"
#include "temp_dir.h"

namespace host {
namespace {

using testing::queryInt;
using testing::queryText;

constexpr uint32_t kUint32 = 5;
constexpr uint32_t kUint16 = 3;
// A channel id past the host's direct table of channels.
constexpr uint32_t kAboveTable = 70'000;

// The writer's thread stops in front of every batch until the test lets it go.
class WriterGate {
  public:
    std::function<void()> hook() {
        return [this] {
            std::unique_lock lock(m_mutex);
            ++m_arrivals;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        };
    }
    void waitForWriter() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_arrivals != 0; });
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrivals = 0;
    bool m_open = false;
};

class StoreWriterTest : public ::testing::Test {
  protected:
    void open(StoreWriter::Options options = {}) {
        host = std::make_unique<HostObject>(SessionFiles{path, false}, std::move(options));
        host->CreateSessionFile(&session, "C:\\Orvane", "CAN-DATA-SOURCE", 0, 0, "", "");
        host->BeginSession(session);
        host->DefineConversion(session, "C", "", "%d", 0, 1, 0, 0, 0, 1);
        for (const auto& [id, type] :
             {std::pair{1u, kUint32}, std::pair{2u, kUint16}, std::pair{kAboveTable, kUint16}}) {
            const std::string name = "P" + std::to_string(id);
            host->DefineParameter(session, name.c_str(), "C", name.c_str(), "", type, 0, 1, 0, 0,
                                  "%d", 0, 1, 0, nullptr, name.c_str());
            const STChannelInfo_t channel{id, name.c_str(), type, 0, 1000, 2, 0};
            host->DeclareParameterList(session, 1, &channel);
        }
        host->EndDefinitions(session);
    }

    testsupport::TempDir dir;
    const std::string path = dir.file("rec.sqlite");
    std::unique_ptr<HostObject> host;
    uint32_t session = 0;
};

TEST_F(StoreWriterTest, SessionEndWritesEveryCallInTheOrderItWasMade) {
    // A small buffer, so the calls cross many batches.
    StoreWriter::Options options;
    options.limits.calls = 64;
    open(options);
    constexpr uint32_t kSamples = 20'000;
    uint64_t refused = 0;
    std::thread processing([&] {
        for (uint32_t i = 0; i < kSamples; ++i) {
            // A full buffer refuses; the data source's thread goes on, as the plug-in does.
            while (host->AddSamples(session, i + 1, 1, 1, &i, sizeof i) == 0) {
                ++refused;
                std::this_thread::yield();
            }
            if (i % 1000 == 0) {
                host->AddEvent(session, i, 0, i / 1000, 0, 0);
                host->AddLapTrigger(session, i, i / 1000, 2);
                const uint8_t record[24] = {static_cast<uint8_t>(i / 1000)};
                host->AddRecord(session, i, 65000, i / 1000, 0, record, sizeof record);
            }
        }
    });
    processing.join();
    host->EndSession(session);

    const LiveStatus status = host->status();
    EXPECT_EQ(status.bufferFull.samples, refused);
    const int64_t events = 20 - static_cast<int64_t>(status.bufferFull.events);
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM samples"), kSamples);
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM events"), events);
    EXPECT_EQ(status.store.samples, kSamples);
    EXPECT_EQ(static_cast<int64_t>(status.store.events), events);
    EXPECT_EQ(status.store.laps + status.bufferFull.laps, 20u);
    EXPECT_EQ(status.store.records + status.bufferFull.records, 20u);
    EXPECT_EQ(status.frames, kSamples);
    // Row order is call order; the session end comes after the last of them.
    EXPECT_EQ(queryInt(path,
                       "SELECT COUNT(*) FROM (SELECT raw, time_ns, lag(raw) OVER (ORDER BY rowid) "
                       "AS before FROM samples) WHERE raw + 1 != time_ns OR raw != before + 1"),
              0);
    EXPECT_EQ(queryInt(path, "SELECT ended FROM session"), 1);
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM records WHERE length(data) = 24"),
              static_cast<int64_t>(status.store.records));
}

TEST_F(StoreWriterTest, AFullBufferRefusesAndCountsEachKindOfCall) {
    WriterGate gate;
    StoreWriter::Options options;
    options.limits.calls = 4;
    options.beforeBatch = gate.hook();
    open(options);
    uint32_t value = 7;
    // The first call wakes the writer, which then stalls holding it: four more fill the half.
    ASSERT_EQ(host->AddSamples(session, 1, 1, 1, &value, sizeof value), 1);
    gate.waitForWriter();
    for (uint64_t time = 2; time <= 5; ++time) {
        EXPECT_EQ(host->AddSamples(session, time, 1, 1, &value, sizeof value), 1);
    }
    EXPECT_EQ(host->AddSamples(session, 6, 1, 1, &value, sizeof value), 0);
    EXPECT_EQ(host->AddSamples(session, 7, 1, 1, &value, sizeof value), 0);
    EXPECT_EQ(host->AddEvent(session, 8, 0, 1, 0, 0), 0);
    EXPECT_EQ(host->AddLapTrigger(session, 9, 1, 2), 0);
    const uint8_t record[24] = {};
    EXPECT_EQ(host->AddRecord(session, 10, 65000, 1, 0, record, sizeof record), 0);
    const StoreLosses full = host->status().bufferFull;
    EXPECT_EQ(full.samples, 2u);
    EXPECT_EQ(full.events, 1u);
    EXPECT_EQ(full.laps, 1u);
    EXPECT_EQ(full.records, 1u);
    EXPECT_EQ(full.total(), 5u);

    gate.open();
    host->flush();
    // What was taken is all there; a call after the writer caught up is taken again.
    EXPECT_EQ(host->AddSamples(session, 11, 1, 1, &value, sizeof value), 1);
    host->flush();
    EXPECT_EQ(queryText(path, "SELECT group_concat(time_ns, ' ') FROM samples"), "1 2 3 4 5 11");
    EXPECT_EQ(host->status().store.samples, 6u);
    EXPECT_EQ(host->status().bufferFull.total(), 5u);
}

// Each call points at fewer bytes than its size claims: the host must read none of them
// (the address sanitizer would see a read past `value`).
TEST_F(StoreWriterTest, CallsWhoseSizeIsNotTheirChannelsAreStoredUnreadWithoutARead) {
    open();
    const uint16_t value = 3;
    struct Case {
        uint32_t channel;
        uint32_t count;
        uint32_t size;
    };
    const Case cases[] = {
        {2, 1, 4096},      // far more than a sample
        {2, 1, 4},         // the size of another type
        {2, 3, 4},         // a count the size does not hold
        {1, 1, 2},         // uint32 channel, two bytes
        {9, 1, 1u << 30},  // a channel never declared
        // Ids past the host's direct table of channels are looked up apart.
        {kAboveTable, 1, 4096},
        {kAboveTable + 1, 1, 4096},
        {UINT32_MAX, 1, 4096},
    };
    uint64_t time = 1;
    for (const Case& c : cases) {
        host->AddSamples(session, time++, c.count, c.channel, &value, c.size);
    }
    host->AddSamples(session, time, 1, 2, &value, sizeof value);
    host->AddSamples(session, time + 1, 1, kAboveTable, &value, sizeof value);
    host->flush();
    EXPECT_EQ(queryInt(path, "SELECT COUNT(*) FROM samples WHERE raw IS NULL"), 8);
    EXPECT_EQ(queryInt(path, "SELECT raw FROM samples WHERE time_ns = 9"), 3);
    EXPECT_EQ(queryInt(path, "SELECT raw FROM samples WHERE time_ns = 10"), 3);
    EXPECT_EQ(host->status().store.badSamples, 5u);
    EXPECT_EQ(host->status().store.unknownChannel, 3u);
}

// Bytes of a call travel inside it up to a size, apart beyond it; both reach the file intact.
TEST_F(StoreWriterTest, SampleBytesReachTheFileWhereverTheyTravel) {
    open();
    const uint32_t values[] = {11, 22, 33, 44};
    for (uint32_t count = 1; count <= 4; ++count) {
        // One call for each count: 4 to 16 bytes.
        EXPECT_EQ(host->AddSamples(session, count * 1'000'000, count, 1, values,
                                   count * sizeof values[0]),
                  1);
    }
    host->flush();
    EXPECT_EQ(queryText(path, "SELECT group_concat(raw, ' ') FROM samples"),
              "11 11 22 11 22 33 11 22 33 44");
    EXPECT_EQ(host->status().store.badSamples, 0u);
}

// The buffer serves one session after the other: the next one takes no call of the earlier
// one's handle and reads no bytes by the earlier one's channels.
TEST_F(StoreWriterTest, ALaterSessionKeepsNothingOfTheEarlierOne) {
    open();
    const uint16_t value = 3;
    uint32_t first = session;
    host->CloseSessionFile(&first);
    uint32_t second = 0;
    host->CreateSessionFile(&second, "C:\\Orvane", "CAN-DATA-SOURCE", 0, 0, "", "");
    ASSERT_NE(second, session);
    EXPECT_EQ(host->AddSamples(session, 1, 1, 2, &value, sizeof value), 0);
    EXPECT_EQ(host->status().refusedCalls, 1u);
    // Channel 1 held uint32 samples in the first session; here it is not declared.
    EXPECT_EQ(host->AddSamples(second, 2, 1, 1, &value, 4), 1);
    host->flush();
    const std::string later = dir.file("rec-2.sqlite");
    EXPECT_EQ(queryInt(later, "SELECT COUNT(*) FROM samples WHERE raw IS NULL AND time_ns = 2"), 1);
    EXPECT_EQ(queryInt(later, "SELECT COUNT(*) FROM samples"), 1);
    EXPECT_EQ(host->status().store.unknownChannel, 1u);
}

}  // namespace
}  // namespace host
