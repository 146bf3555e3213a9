// The simulated PCAN libraries behave as the plug-in expects of the vendor's: one channel
// per library, initialisation with a bit-timing code, reads with the time stamp record,
// bus-off, write capture, client reset and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adapters/pcan/pcan_driver_abi.h"
#include "driver_library.h"

namespace cansimtest {
namespace {

constexpr uint64_t kTwoTo32 = 4294967296ull;

struct PcanApi {
    pcanabi::InitFn init;
    pcanabi::ReadFn read;
    pcanabi::ReadExFn readEx;
    pcanabi::WriteFn write;
    pcanabi::ResetClientFn resetClient;
    pcanabi::CloseFn close;
};

PcanApi bindPcan(const LoadedDriver& driver, const std::string& prefix) {
    const auto name = [&](const char* suffix) { return (prefix + suffix); };
    return {
        driver.function<pcanabi::InitFn>(name("Init").c_str()),
        driver.function<pcanabi::ReadFn>(name("Read").c_str()),
        driver.function<pcanabi::ReadExFn>(name("ReadEx").c_str()),
        driver.function<pcanabi::WriteFn>(name("Write").c_str()),
        driver.function<pcanabi::ResetClientFn>(name("ResetClient").c_str()),
        driver.function<pcanabi::CloseFn>(name("Close").c_str()),
    };
}

CansimFrame frame(uint32_t id, std::vector<uint8_t> data, uint8_t timeMode = CANSIM_TIME_NOW,
                  uint64_t time = 0) {
    CansimFrame f{};
    f.id = id;
    f.dlc = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), f.data);
    f.timeMode = timeMode;
    f.time = time;
    return f;
}

// The frame time as the plug-in computes it from the record.
uint64_t frameNs(const pcanabi::Timestamp& stamp) {
    return ((stamp.millis + stamp.millisOverflow * kTwoTo32) * 1000 + stamp.micros) * 1000;
}

class PcanDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_driver.ok()) << m_driver.error();
        sim().reset();
        m_api = bindPcan(m_driver, "CAN_");
    }
    void TearDown() override {
        if (m_driver.ok()) {
            sim().reset();
        }
    }
    const cansim::Control& sim() const { return m_driver.control(); }
    const PcanApi& api() const { return m_api; }
    int push(const CansimFrame& f) const { return sim().push_frame(&f); }

  private:
    LoadedDriver m_driver{"PCAN_USB.so"};
    PcanApi m_api{};
};

TEST_F(PcanDriver, InitRecordsTheBitTimingCodeAndOpensTheChannel) {
    pcanabi::Msg msg{};
    EXPECT_EQ(api().read(&msg), pcanabi::kIllHw) << "not initialised";
    EXPECT_EQ(push(frame(0x100, {})), CANSIM_E_NOT_DELIVERED);
    EXPECT_EQ(api().init(0x1C, 2), pcanabi::kParmVal) << "message type must be 0 or 1";
    ASSERT_EQ(api().init(0x1C, 0), pcanabi::kOk);
    EXPECT_EQ(api().read(&msg), pcanabi::kQRcvEmpty);
    ASSERT_EQ(api().init(0x432F, 0), pcanabi::kOk) << "initialising again is allowed";

    // The failed read is logged (an error, not "empty"); the empty one is not.
    CansimCall log[5] = {};
    ASSERT_EQ(sim().calls(log, 5), 4u);
    EXPECT_STREQ(log[0].function, "CAN_Read");
    EXPECT_EQ(log[0].status, static_cast<int32_t>(pcanabi::kIllHw));
    EXPECT_STREQ(log[1].function, "CAN_Init");
    EXPECT_EQ(log[1].status, static_cast<int32_t>(pcanabi::kParmVal));
    EXPECT_STREQ(log[2].function, "CAN_Init");
    ASSERT_EQ(log[2].argCount, 2u);
    EXPECT_EQ(log[2].args[0], 0x1C);
    EXPECT_EQ(log[2].args[1], 0);
    EXPECT_EQ(log[3].args[0], 0x432F);
}

TEST_F(PcanDriver, ReadsDeliverFramesInOrderWithTheirType) {
    ASSERT_EQ(api().init(0x1C, 0), pcanabi::kOk);
    ASSERT_EQ(push(frame(0x123, {1, 2, 3})), CANSIM_OK);
    ASSERT_EQ(push(frame(CANSIM_EXTENDED_ID | 0x18FF0001, {9})), CANSIM_OK);
    CansimFrame remote = frame(0x7FF, {});
    remote.flags = 0x01;
    ASSERT_EQ(push(remote), CANSIM_OK);
    EXPECT_EQ(sim().queue_level(), 3u);

    pcanabi::Msg msg{};
    pcanabi::Timestamp stamp{};
    ASSERT_EQ(api().read(&msg), pcanabi::kOk);
    EXPECT_EQ(msg.id, 0x123u);
    EXPECT_EQ(msg.msgType, 0);
    EXPECT_EQ(msg.len, 3);
    EXPECT_EQ(msg.data[2], 3);
    ASSERT_EQ(api().readEx(&msg, &stamp), pcanabi::kOk);
    EXPECT_EQ(msg.id, 0x18FF0001u);
    EXPECT_EQ(msg.msgType, 0x02);
    ASSERT_EQ(api().readEx(&msg, &stamp), pcanabi::kOk);
    EXPECT_EQ(msg.msgType, 0x01);
    EXPECT_EQ(api().readEx(&msg, &stamp), pcanabi::kQRcvEmpty);
    EXPECT_EQ(api().readEx(&msg, nullptr), pcanabi::kParmVal);
    EXPECT_EQ(api().read(nullptr), pcanabi::kParmVal);
}

TEST_F(PcanDriver, TimeStampRecordSplitsMicroseconds) {
    ASSERT_EQ(api().init(0x1C, 0), pcanabi::kOk);
    struct Case {
        uint64_t micros;
        uint32_t millis;
        uint16_t overflow;
        uint16_t microsPart;
    };
    const Case cases[] = {
        {1000500, 1000, 0, 500},
        {(kTwoTo32 + 1000) * 1000 + 500, 1000, 1, 500},
        {(kTwoTo32 - 1) * 1000 + 999, 0xFFFFFFFF, 0, 999},
        {(3 * kTwoTo32) * 1000, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.micros);
        ASSERT_EQ(push(frame(1, {}, CANSIM_TIME_DRIVER, c.micros)), CANSIM_OK);
        pcanabi::Msg msg{};
        pcanabi::Timestamp stamp{};
        ASSERT_EQ(api().readEx(&msg, &stamp), pcanabi::kOk);
        EXPECT_EQ(stamp.millis, c.millis);
        EXPECT_EQ(stamp.millisOverflow, c.overflow);
        EXPECT_EQ(stamp.micros, c.microsPart);
        EXPECT_EQ(frameNs(stamp), c.micros * 1000);
    }
}

TEST_F(PcanDriver, TimeStampsFollowTheLibraryClockAcrossTheMillisecondWrap) {
    ASSERT_EQ(api().init(0x1C, 0), pcanabi::kOk);
    // Put the clock 5 ms before the 32-bit millisecond count wraps.
    const uint64_t wrapNs = kTwoTo32 * 1000000;
    sim().set_clock_offset_ns(0);
    const uint64_t now = sim().clock_ns();
    sim().set_clock_offset_ns(static_cast<int64_t>(wrapNs - 5000000) - static_cast<int64_t>(now));
    const uint64_t before = sim().clock_ns();
    ASSERT_EQ(push(frame(1, {})), CANSIM_OK);
    ASSERT_EQ(push(frame(2, {}, CANSIM_TIME_CLOCK_NS, wrapNs + 3000000)), CANSIM_OK);
    const uint64_t after = sim().clock_ns();

    pcanabi::Msg msg{};
    pcanabi::Timestamp stamp{};
    ASSERT_EQ(api().readEx(&msg, &stamp), pcanabi::kOk);
    EXPECT_GE(frameNs(stamp), before / 1000 * 1000);
    EXPECT_LE(frameNs(stamp), after);
    ASSERT_EQ(api().readEx(&msg, &stamp), pcanabi::kOk);
    EXPECT_EQ(stamp.millisOverflow, 1);
    EXPECT_EQ(stamp.millis, 3u);
    EXPECT_EQ(frameNs(stamp), wrapNs + 3000000);
}

TEST_F(PcanDriver, BusOffIsReportedOnceByTheNextRead) {
    ASSERT_EQ(api().init(0x1C, 0), pcanabi::kOk);
    ASSERT_EQ(push(frame(0x100, {})), CANSIM_OK);
    ASSERT_EQ(sim().bus_off(0), CANSIM_OK);
    EXPECT_EQ(sim().bus_off(1), CANSIM_E_INVALID_ARGUMENT);
    pcanabi::Msg msg{};
    pcanabi::Timestamp stamp{};
    EXPECT_EQ(api().readEx(&msg, &stamp), pcanabi::kBusOff);
    EXPECT_EQ(api().readEx(&msg, &stamp), pcanabi::kOk);
    EXPECT_EQ(msg.id, 0x100u);
    ASSERT_EQ(sim().bus_off(0), CANSIM_OK);
    EXPECT_EQ(api().read(&msg), pcanabi::kBusOff);
    EXPECT_EQ(api().read(&msg), pcanabi::kQRcvEmpty);

    CansimCall log[8] = {};
    const uint32_t count = sim().calls(log, 8);
    ASSERT_EQ(count, 3u) << "successful and empty reads stay out of the log";
    EXPECT_STREQ(log[1].function, "CAN_ReadEx");
    EXPECT_EQ(log[1].status, 0x10);
    EXPECT_STREQ(log[2].function, "CAN_Read");
    EXPECT_EQ(sim().call_count("CAN_ReadEx"), 2u);
}

// A status record is read like a frame; a bus-off one takes the channel off the bus until
// it is initialised again.
TEST_F(PcanDriver, StatusRecordsComeInOrderAndABusOffOneEndsReception) {
    EXPECT_EQ(sim().push_status(0, 0x08), CANSIM_E_NOT_DELIVERED) << "not initialised";
    ASSERT_EQ(api().init(0x1C, 0), pcanabi::kOk);
    EXPECT_EQ(sim().push_status(1, 0x08), CANSIM_E_INVALID_ARGUMENT);
    ASSERT_EQ(push(frame(0x100, {1})), CANSIM_OK);
    ASSERT_EQ(sim().push_status(0, 0x08), CANSIM_OK);
    ASSERT_EQ(sim().push_status(0, 0x10), CANSIM_OK);
    EXPECT_EQ(push(frame(0x101, {2})), CANSIM_E_NOT_DELIVERED) << "off the bus";

    pcanabi::Msg msg{};
    pcanabi::Timestamp stamp{};
    ASSERT_EQ(api().readEx(&msg, &stamp), pcanabi::kOk);
    EXPECT_EQ(msg.id, 0x100u);
    for (const uint8_t code : {0x08, 0x10}) {
        ASSERT_EQ(api().readEx(&msg, &stamp), pcanabi::kOk);
        EXPECT_EQ(msg.msgType, pcanabi::kMsgTypeStatus);
        EXPECT_EQ(msg.data[pcanabi::kStatusCodeByte], code);
    }
    EXPECT_EQ(api().read(&msg), pcanabi::kQRcvEmpty);

    ASSERT_EQ(api().init(0x1C, 0), pcanabi::kOk);
    EXPECT_EQ(push(frame(0x102, {3})), CANSIM_OK);
    EXPECT_EQ(sim().push_error_frame(0), CANSIM_E_UNSUPPORTED) << "status records do that here";
    EXPECT_EQ(sim().set_stamp_start(1), CANSIM_E_UNSUPPORTED);
}

TEST_F(PcanDriver, WritesAreCapturedAndInjectedFailuresRefuseThem) {
    pcanabi::Msg msg{0x100, 0, 2, {0x11, 0x22}};
    EXPECT_EQ(api().write(&msg), pcanabi::kIllHw);
    ASSERT_EQ(api().init(0x1C, 0), pcanabi::kOk);
    ASSERT_EQ(sim().inject_status("CAN_Write", pcanabi::kQXmtFull, 1), CANSIM_OK);
    EXPECT_EQ(api().write(&msg), pcanabi::kQXmtFull);
    EXPECT_EQ(api().write(&msg), pcanabi::kOk);
    EXPECT_EQ(api().write(nullptr), pcanabi::kParmVal);
    pcanabi::Msg tooLong{0x100, 0, 9, {}};
    EXPECT_EQ(api().write(&tooLong), pcanabi::kParmVal);
    EXPECT_EQ(sim().inject_status("CAN_Write", -1, 1), CANSIM_E_INVALID_ARGUMENT);

    CansimTransmit sent[2] = {};
    ASSERT_EQ(sim().transmitted(sent, 2), 1u);
    EXPECT_EQ(sent[0].id, 0x100u);
    EXPECT_EQ(sent[0].dlc, 2);
    EXPECT_EQ(sent[0].flags, 0);
    EXPECT_EQ(sent[0].data[1], 0x22);
}

TEST_F(PcanDriver, ResetClientEmptiesTheQueueAndCloseEndsTheChannel) {
    ASSERT_EQ(api().init(0x1C, 0), pcanabi::kOk);
    ASSERT_EQ(push(frame(1, {})), CANSIM_OK);
    ASSERT_EQ(push(frame(2, {})), CANSIM_OK);
    EXPECT_EQ(api().resetClient(), pcanabi::kOk);
    EXPECT_EQ(sim().queue_level(), 0u);
    CansimCall log[4] = {};
    ASSERT_EQ(sim().calls(log, 4), 2u);
    EXPECT_STREQ(log[1].function, "CAN_ResetClient");
    EXPECT_EQ(log[1].args[0], 2);

    EXPECT_EQ(api().close(), pcanabi::kOk);
    pcanabi::Msg msg{};
    EXPECT_EQ(api().read(&msg), pcanabi::kIllHw);
    EXPECT_EQ(api().close(), pcanabi::kIllHw);
}

TEST(PcanLibraries, TheTwoChannelsOfACardAreSeparateLibraries) {
    LoadedDriver first("Pcan_pci.so");
    LoadedDriver second("Pcan_2pci.so");
    ASSERT_TRUE(first.ok() && second.ok());
    first.control().reset();
    second.control().reset();
    const PcanApi one = bindPcan(first, "CAN_");
    const PcanApi two = bindPcan(second, "CAN2_");
    ASSERT_EQ(one.init(0x1C, 0), pcanabi::kOk);
    ASSERT_EQ(two.init(0x011C, 0), pcanabi::kOk);
    const CansimFrame f = frame(0x200, {7});
    ASSERT_EQ(second.control().push_frame(&f), CANSIM_OK);
    pcanabi::Msg msg{};
    EXPECT_EQ(one.read(&msg), pcanabi::kQRcvEmpty);
    ASSERT_EQ(two.read(&msg), pcanabi::kOk);
    EXPECT_EQ(msg.id, 0x200u);
    CansimCall log[2] = {};
    ASSERT_EQ(second.control().calls(log, 2), 1u);
    EXPECT_STREQ(log[0].function, "CAN2_Init");
    EXPECT_EQ(log[0].args[0], 0x011C);
    first.control().reset();
    second.control().reset();
}

}  // namespace
}  // namespace cansimtest
