// The simulated Vector driver behaves as the plug-in expects of the vendor's: driver
// configuration layout, ports, event records, time stamps, notification, transmit
// capture, status texts and injected failures.
#ifndef _WIN32
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "vector_fixture.h"

namespace cansimtest {
namespace {

using VectorDriver = VectorFixture;

uint32_t maskAt(const std::vector<uint8_t>& config, int channel) {
    const std::size_t at = vectorabi::kConfigChannelMaskOffset + 52u * channel;
    return config[at] | config[at + 1] << 8 | config[at + 2] << 16 |
           static_cast<uint32_t>(config[at + 3]) << 24;
}

TEST_F(VectorDriver, DriverConfigurationUsesTheRecordLayout) {
    const CansimChannel channels[] = {{21, 1, 0x1}, {15, 0, 0x2}, {7, 3, 0x80000004}};
    ASSERT_EQ(sim().set_channels(channels, 3), CANSIM_OK);
    ASSERT_EQ(api().openDriver(), 0);

    int32_t count = 0;
    ASSERT_EQ(api().getDriverConfig(&count, nullptr), 0);
    ASSERT_EQ(count, 3);
    std::vector<uint8_t> config(count * vectorabi::kConfigBytesPerChannel, 0xEE);
    ASSERT_EQ(api().getDriverConfig(&count, config.data()), 0);
    const uint32_t masks[] = {0x1, 0x2, 0x80000004};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(config[vectorabi::kConfigHardwareTypeOffset + 52u * i], channels[i].hardwareType);
        EXPECT_EQ(config[vectorabi::kConfigTransceiverOffset + 52u * i], channels[i].transceiver);
        EXPECT_EQ(maskAt(config, i), masks[i]);
    }

    // A buffer sized for fewer channels than there are is refused, not overrun.
    int32_t tooFew = 2;
    std::vector<uint8_t> small(tooFew * vectorabi::kConfigBytesPerChannel);
    EXPECT_EQ(api().getDriverConfig(&tooFew, small.data()), 101);

    ASSERT_EQ(sim().set_channels(nullptr, 0), CANSIM_OK);
    ASSERT_EQ(api().getDriverConfig(&count, nullptr), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(VectorDriver, DefaultConfigurationIsTwoCanCaseXlChannels) {
    ASSERT_EQ(api().openDriver(), 0);
    int32_t count = 0;
    ASSERT_EQ(api().getDriverConfig(&count, nullptr), 0);
    ASSERT_EQ(count, 2);
    std::vector<uint8_t> config(count * vectorabi::kConfigBytesPerChannel);
    ASSERT_EQ(api().getDriverConfig(&count, config.data()), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(config[vectorabi::kConfigHardwareTypeOffset + 52u * i],
                  vectorabi::kHardwareCanCaseXL);
        EXPECT_NE(config[vectorabi::kConfigTransceiverOffset + 52u * i], 0);
        EXPECT_EQ(maskAt(config, i), 1u << i);
    }
}

TEST_F(VectorDriver, CallsBeforeOpeningOrOnUnknownPortsAreRefused) {
    int32_t count = 0;
    int32_t port = 7;
    uint32_t permission = 0;
    EXPECT_EQ(api().getDriverConfig(&count, nullptr), 201);
    EXPECT_EQ(api().openPort(&port, "x", 1, 1, &permission, 16), 201);
    EXPECT_EQ(port, -1);
    EXPECT_EQ(api().closeDriver(), 201);
    ASSERT_EQ(api().openDriver(), 0);
    EXPECT_EQ(api().openPort(&port, "x", 4, 4, &permission, 16), 112) << "no channel has mask 4";
    EXPECT_EQ(api().openPort(&port, "x", 1, 1, &permission, 0), 101) << "queue size 0";
    vectorabi::Event* event = nullptr;
    EXPECT_EQ(api().receive(12345, &event), 118);
    EXPECT_EQ(api().closePort(12345), 118);
}

TEST_F(VectorDriver, OpenPortGrantsAndRecordsWhatWasAsked) {
    ASSERT_EQ(api().openDriver(), 0);
    int32_t port = -1;
    uint32_t permission = 0;
    ASSERT_EQ(api().openPort(&port, "CANDataSource", 3, 3, &permission, 1024), 0);
    EXPECT_NE(port, -1);
    EXPECT_EQ(permission, 3u);
    char name[40] = {};
    EXPECT_EQ(sim().app_name(name, sizeof name), 13u);
    EXPECT_STREQ(name, "CANDataSource");

    ASSERT_EQ(sim().set_permission(2), CANSIM_OK);
    int32_t second = -1;
    ASSERT_EQ(api().openPort(&second, "CANDataSource", 3, 3, &permission, 1024), 0);
    EXPECT_NE(second, port) << "a port left open (as by an arming check) stays usable";
    EXPECT_EQ(permission, 2u);
    // Bit timing needs init access on the channel.
    EXPECT_EQ(api().setBitrate(second, 1, 500000), 112);
    EXPECT_EQ(api().setBitrate(second, 2, 250000), 0);
    EXPECT_EQ(api().setBitrate(second, 2, 2000000), 101);

    const std::vector<CansimCall> log = calls();
    ASSERT_GE(log.size(), 3u);
    EXPECT_STREQ(log[1].function, "ncdOpenPort");
    ASSERT_EQ(log[1].argCount, 5u);
    EXPECT_EQ(log[1].args[0], port);
    EXPECT_EQ(log[1].args[3], 3);     // granted
    EXPECT_EQ(log[1].args[4], 1024);  // receive queue size
}

TEST_F(VectorDriver, ReceivedFramesKeepTheirFieldsAndOrder) {
    const int32_t port = openActivePort();
    ASSERT_EQ(push(frame(0, 0x123, {0xDE, 0xAD})), CANSIM_OK);
    CansimFrame extended = frame(1, CANSIM_EXTENDED_ID | 0x18FF0001, {1, 2, 3, 4, 5, 6, 7, 8});
    extended.flags = vectorabi::kFlagRemoteFrame;
    ASSERT_EQ(push(extended), CANSIM_OK);
    ASSERT_EQ(sim().push_chip_state(1, vectorabi::kErrorPassive, CANSIM_TIME_NOW, 0), CANSIM_OK);
    ASSERT_EQ(sim().bus_off(0), CANSIM_OK);
    EXPECT_EQ(sim().queue_level(), 4u);

    vectorabi::Event* event = nullptr;
    ASSERT_EQ(api().receive(port, &event), 0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->tag, vectorabi::kTagReceiveMessage);
    EXPECT_EQ(event->channelIndex, 0);
    EXPECT_EQ(event->tagData.msg.id, 0x123u);
    EXPECT_EQ(event->tagData.msg.dlc, 2);
    EXPECT_EQ(event->tagData.msg.flags, 0);
    EXPECT_EQ(event->tagData.msg.data[0], 0xDE);
    EXPECT_EQ(event->tagData.msg.data[1], 0xAD);
    EXPECT_EQ(event->tagData.msg.data[2], 0);

    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->channelIndex, 1);
    EXPECT_EQ(event->tagData.msg.id, 0x98FF0001u);
    EXPECT_EQ(event->tagData.msg.flags, vectorabi::kFlagRemoteFrame);
    EXPECT_EQ(event->tagData.msg.data[7], 8);

    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->tag, vectorabi::kTagChipState);
    EXPECT_EQ(event->channelIndex, 1);
    EXPECT_EQ(event->tagData.chipState.busStatus, vectorabi::kErrorPassive);
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->tag, vectorabi::kTagChipState);
    EXPECT_EQ(event->tagData.chipState.busStatus, vectorabi::kBusOff);

    EXPECT_EQ(api().receive(port, &event), vectorabi::kQueueIsEmpty);
}

TEST_F(VectorDriver, FramesReachOnlyActiveChannels) {
    EXPECT_EQ(push(frame(0, 0x100, {})), CANSIM_E_NOT_DELIVERED) << "no port yet";
    const int32_t port = openActivePort(1);
    EXPECT_EQ(push(frame(1, 0x100, {})), CANSIM_E_NOT_DELIVERED);
    EXPECT_EQ(push(frame(2, 0x100, {})), CANSIM_E_INVALID_ARGUMENT);
    ASSERT_EQ(api().deactivate(port, 1), 0);
    EXPECT_EQ(push(frame(0, 0x100, {})), CANSIM_E_NOT_DELIVERED);
    ASSERT_EQ(api().activate(port, 1), 0);
    EXPECT_EQ(push(frame(0, 0x100, {})), CANSIM_OK);
    int64_t discarded = -1;
    ASSERT_EQ(api().flushReceive(port), 0);
    for (const CansimCall& call : calls()) {
        if (std::string(call.function) == "ncdFlushReceiveQueue") {
            discarded = call.args[1];
        }
    }
    EXPECT_EQ(discarded, 1);
    EXPECT_EQ(sim().queue_level(), 0u);
}

TEST_F(VectorDriver, TimeStampsCountTenMicrosecondsFromTheClockReset) {
    const int32_t port = openActivePort();
    ASSERT_EQ(api().resetClock(port), 0);
    // The reset time lies between these two readings of the library clock.
    const uint64_t before = sim().clock_ns();
    ASSERT_EQ(api().resetClock(port), 0);
    const uint64_t after = sim().clock_ns();

    const uint64_t frameNs = after + 1000000;  // 1 ms after the reset, or a little more
    ASSERT_EQ(push(frame(0, 1, {}, CANSIM_TIME_CLOCK_NS, frameNs)), CANSIM_OK);
    ASSERT_EQ(push(frame(0, 2, {}, CANSIM_TIME_DRIVER, 0xFFFFFFFF)), CANSIM_OK);
    ASSERT_EQ(push(frame(0, 3, {}, CANSIM_TIME_CLOCK_NS, before / 2)), CANSIM_OK);

    vectorabi::Event* event = nullptr;
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_GE(event->timeStamp, 100u);
    EXPECT_LE(event->timeStamp, (frameNs - before) / 10000);
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->timeStamp, 0xFFFFFFFFu);
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->timeStamp, 0u) << "a frame from before the reset";
}

// A port's count may start near its 32-bit wrap; the driver then tells of the wrap with a
// clock-overflow event before the first event stamped past it, and only then.
TEST_F(VectorDriver, TimeStampsWrapAfterAClockOverflowEvent) {
    constexpr uint32_t kStart = 0xFFFFFFFFu - 999;  // 10 ms before the wrap
    ASSERT_EQ(sim().set_stamp_start(kStart), CANSIM_OK);
    const int32_t port = openActivePort();
    const uint64_t before = sim().clock_ns();
    ASSERT_EQ(api().resetClock(port), 0);
    const uint64_t after = sim().clock_ns();
    ASSERT_EQ(push(frame(0, 1, {}, CANSIM_TIME_CLOCK_NS, after + 1000000)), CANSIM_OK);
    ASSERT_EQ(push(frame(0, 2, {}, CANSIM_TIME_CLOCK_NS, after + 20000000)), CANSIM_OK);
    ASSERT_EQ(push(frame(0, 3, {}, CANSIM_TIME_CLOCK_NS, after + 30000000)), CANSIM_OK);
    ASSERT_EQ(push(frame(0, 4, {}, CANSIM_TIME_DRIVER, 0x7)), CANSIM_OK);

    // Ticks since the reset of a frame at `ns`, as far as the two readings bound them.
    const auto ticksBetween = [&](const vectorabi::Event& event, uint64_t ns) {
        const uint32_t ticks = event.timeStamp - kStart;  // modulo 2^32: across the wrap
        return ticks >= (ns - after) / 10000 && ticks <= (ns - before) / 10000;
    };
    vectorabi::Event* event = nullptr;
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->tagData.msg.id, 1u);
    EXPECT_TRUE(ticksBetween(*event, after + 1000000)) << event->timeStamp;
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->tag, vectorabi::kTagClockOverflow);
    EXPECT_EQ(event->timeStamp, 0u);
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->tagData.msg.id, 2u);
    EXPECT_TRUE(ticksBetween(*event, after + 20000000)) << event->timeStamp;
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->tagData.msg.id, 3u);
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->tagData.msg.id, 4u);
    EXPECT_EQ(event->timeStamp, 0x7u) << "raw stamps stay as given";
    EXPECT_EQ(api().receive(port, &event), vectorabi::kQueueIsEmpty);
}

TEST_F(VectorDriver, ErrorFramesAreMessagesWithTheErrorFlag) {
    const int32_t port = openActivePort();
    EXPECT_EQ(sim().push_error_frame(5), CANSIM_E_INVALID_ARGUMENT);
    ASSERT_EQ(sim().push_error_frame(1), CANSIM_OK);
    vectorabi::Event* event = nullptr;
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->tag, vectorabi::kTagReceiveMessage);
    EXPECT_EQ(event->channelIndex, 1);
    EXPECT_EQ(event->tagData.msg.flags, vectorabi::kFlagErrorFrame);
    EXPECT_EQ(event->tagData.msg.dlc, 0);
    EXPECT_EQ(sim().push_status(0, 0x10), CANSIM_E_UNSUPPORTED) << "chip states do that here";
}

TEST_F(VectorDriver, NotificationSignalsTheEventWhenTheLevelIsReached) {
    const int32_t port = openActivePort();
    platform::NotificationEvent& notification = attachNotification(port, 2);
    ASSERT_EQ(push(frame(0, 1, {})), CANSIM_OK);
    EXPECT_FALSE(notification.wait(0)) << "one event is below the level of two";
    ASSERT_EQ(push(frame(0, 2, {})), CANSIM_OK);
    EXPECT_TRUE(notification.wait(0));
    CansimStats stats{};
    sim().stats(&stats);
    EXPECT_EQ(stats.notifications, 1u);
}

TEST_F(VectorDriver, NotificationRefusesAMissingHandle) {
    const int32_t port = openActivePort();
    vectorabi::NotificationHandle handle = -1;
    EXPECT_EQ(api().setNotification(port, &handle, 1), 101);
    EXPECT_EQ(api().setNotification(port, nullptr, 1), 101);
}

TEST_F(VectorDriver, NotificationSurvivesTheCallerClosingItsHandle) {
    const int32_t port = openActivePort();
    {
        auto notification = platform::NotificationEvent::create();
        ASSERT_NE(notification, nullptr);
        vectorabi::NotificationHandle handle = notification->nativeHandle();
        ASSERT_EQ(api().setNotification(port, &handle, 1), 0);
    }
    ASSERT_EQ(push(frame(0, 1, {})), CANSIM_OK);
    CansimStats stats{};
    sim().stats(&stats);
    EXPECT_EQ(stats.notifications, 1u) << "the driver signals its own duplicate";
}

#ifndef _WIN32
// Descriptors are plain numbers that any file may have: only an eventfd is ever written to.
TEST_F(VectorDriver, NotificationRefusesWhatIsNotAnEventFd) {
    const int32_t port = openActivePort();
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeFds), 0);
    vectorabi::NotificationHandle handle = pipeFds[1];
    EXPECT_EQ(api().setNotification(port, &handle, 1), 101);
    handle = -1;
    EXPECT_EQ(api().setNotification(port, &handle, 1), 101);
    EXPECT_EQ(api().setNotification(port, nullptr, 1), 101);
    ASSERT_EQ(push(frame(0, 1, {})), CANSIM_OK);
    pollfd entry{pipeFds[0], POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0) << "nothing was written into the pipe";
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(VectorDriver, NotificationSurvivesTheCallerClosingItsDescriptor) {
    const int32_t port = openActivePort();
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    vectorabi::NotificationHandle handle = fd;
    ASSERT_EQ(api().setNotification(port, &handle, 1), 0);
    close(fd);
    // The number may now belong to another file; the driver signals its own duplicate.
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(push(frame(0, 1, {})), CANSIM_OK);
    pollfd entry{pipeFds[0], POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0);
    CansimStats stats{};
    sim().stats(&stats);
    EXPECT_EQ(stats.notifications, 1u);
    close(pipeFds[0]);
    close(pipeFds[1]);
}
#endif

TEST_F(VectorDriver, FullQueueDropsAndFlagsTheNextMessageAsOverrun) {
    const int32_t port = openActivePort(3, 2);
    ASSERT_EQ(push(frame(0, 1, {})), CANSIM_OK);
    ASSERT_EQ(push(frame(0, 2, {})), CANSIM_OK);
    EXPECT_EQ(push(frame(0, 3, {})), CANSIM_E_QUEUE_FULL);
    vectorabi::Event* event = nullptr;
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->tagData.msg.flags & vectorabi::kFlagOverrun, 0);
    ASSERT_EQ(push(frame(0, 4, {})), CANSIM_OK);
    ASSERT_EQ(api().receive(port, &event), 0);
    ASSERT_EQ(api().receive(port, &event), 0);
    EXPECT_EQ(event->tagData.msg.id, 4u);
    EXPECT_EQ(event->tagData.msg.flags & vectorabi::kFlagOverrun, vectorabi::kFlagOverrun);
    CansimStats stats{};
    sim().stats(&stats);
    EXPECT_EQ(stats.framesDropped, 1u);
    EXPECT_EQ(stats.framesQueued, 3u);
}

TEST_F(VectorDriver, TransmitIsCapturedAndAFullQueueCanBeInjected) {
    const int32_t port = openActivePort();
    vectorabi::Event event{};
    event.tag = vectorabi::kTagTransmitRequest;
    event.channelIndex = 1;
    event.tagData.msg.id = 0x100;
    event.tagData.msg.flags = vectorabi::kFlagTransmitConfirmation;
    event.tagData.msg.dlc = 2;
    event.tagData.msg.data[0] = 0x11;
    event.tagData.msg.data[1] = 0x22;
    ASSERT_EQ(sim().inject_status("ncdTransmit", vectorabi::kTransmitQueueFull, 1), CANSIM_OK);
    EXPECT_EQ(api().transmit(port, 3, &event), vectorabi::kTransmitQueueFull);
    EXPECT_EQ(api().transmit(port, 3, &event), 0);
    event.tag = vectorabi::kTagReceiveMessage;
    EXPECT_EQ(api().transmit(port, 3, &event), 101) << "only transmit requests are sent";

    CansimTransmit sent[4] = {};
    ASSERT_EQ(sim().transmitted(sent, 4), 1u);
    EXPECT_EQ(sent[0].channel, 1u);
    EXPECT_EQ(sent[0].accessMask, 3u);
    EXPECT_EQ(sent[0].id, 0x100u);
    EXPECT_EQ(sent[0].dlc, 2);
    EXPECT_EQ(sent[0].flags, vectorabi::kFlagTransmitConfirmation);
    EXPECT_EQ(sent[0].tag, vectorabi::kTagTransmitRequest);
    EXPECT_EQ(sent[0].data[0], 0x11);
    EXPECT_EQ(sent[0].data[1], 0x22);
}

TEST_F(VectorDriver, InjectedStatusesReplaceCallsAndHaveTexts) {
    ASSERT_EQ(api().openDriver(), 0);
    ASSERT_EQ(sim().inject_status("ncdOpenPort", 3, 2), CANSIM_OK);
    int32_t port = -1;
    uint32_t permission = 0;
    EXPECT_EQ(api().openPort(&port, "CANDataSource", 3, 3, &permission, 1024), 3);
    EXPECT_EQ(api().openPort(&port, "CANDataSource", 3, 3, &permission, 1024), 3);
    EXPECT_EQ(port, -1) << "an injected failure does nothing";
    EXPECT_EQ(api().openPort(&port, "CANDataSource", 3, 3, &permission, 1024), 0);

    ASSERT_EQ(sim().inject_status("ncdReceive1", 10, CANSIM_ALL_CALLS), CANSIM_OK);
    ASSERT_EQ(api().activate(port, 3), 0);
    ASSERT_EQ(push(frame(0, 1, {})), CANSIM_OK);
    vectorabi::Event* event = nullptr;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(api().receive(port, &event), 10);
    }
    ASSERT_EQ(sim().inject_status("ncdReceive1", 0, 0), CANSIM_OK);
    EXPECT_EQ(api().receive(port, &event), 0);

    EXPECT_EQ(sim().inject_status("ncdNoSuchCall", 1, 1), CANSIM_E_UNKNOWN_FUNCTION);
    EXPECT_EQ(sim().inject_status("ncdOpenPort", 70000, 1), CANSIM_E_INVALID_ARGUMENT);

    EXPECT_STREQ(api().getErrorString(0), "no error");
    EXPECT_STREQ(api().getErrorString(10), "receive queue is empty");
    EXPECT_STREQ(api().getErrorString(11), "transmit queue is full");
    EXPECT_STREQ(api().getErrorString(118), "invalid port handle");
    EXPECT_STREQ(api().getErrorString(3), "unknown status");

    const std::vector<CansimCall> log = calls();
    ASSERT_GE(log.size(), 2u);
    EXPECT_STREQ(log[1].function, "ncdOpenPort");
    EXPECT_EQ(log[1].status, 3);
    EXPECT_EQ(sim().call_count("ncdReceive1"), 4u);
}

TEST_F(VectorDriver, CallLogKeepsTheSetUpOrderWithArguments) {
    int32_t port = -1;
    uint32_t permission = 0;
    ASSERT_EQ(api().openDriver(), 0);
    ASSERT_EQ(api().openPort(&port, "CANDataSource", 3, 3, &permission, 1024), 0);
    ASSERT_EQ(api().setBitrate(port, 1, 500000), 0);
    ASSERT_EQ(api().setBitrate(port, 2, 250000), 0);
    ASSERT_EQ(api().resetClock(port), 0);
    const vectorabi::Acceptance open{0, 0};
    const vectorabi::Acceptance extended{0x80000000, 0x80000000};
    ASSERT_EQ(api().setAcceptance(port, 3, &open), 0);
    ASSERT_EQ(api().setAcceptance(port, 3, &extended), 0);
    ASSERT_EQ(api().activate(port, 3), 0);
    vectorabi::Event* event = nullptr;
    EXPECT_EQ(api().receive(port, &event), 10);  // polled reads stay out of the log
    ASSERT_EQ(api().closePort(port), 0);
    ASSERT_EQ(api().closeDriver(), 0);

    struct Expected {
        const char* function;
        std::vector<int64_t> args;
    };
    const std::vector<Expected> expected = {
        {"ncdOpenDriver", {}},
        {"ncdOpenPort", {port, 3, 3, 3, 1024}},
        {"ncdSetChannelBitrate", {port, 1, 500000}},
        {"ncdSetChannelBitrate", {port, 2, 250000}},
        {"ncdResetClock", {port}},
        {"ncdSetChannelAcceptance", {port, 3, 0, 0}},
        {"ncdSetChannelAcceptance", {port, 3, 0x80000000, 0x80000000}},
        {"ncdActivateChannel", {port, 3}},
        {"ncdClosePort", {port}},
        {"ncdCloseDriver", {}},
    };
    const std::vector<CansimCall> log = calls();
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(log[i].function, expected[i].function);
        EXPECT_EQ(log[i].status, 0);
        EXPECT_EQ(std::vector<int64_t>(log[i].args, log[i].args + log[i].argCount),
                  expected[i].args);
    }
    EXPECT_EQ(sim().call_count("ncdReceive1"), 1u);
}

TEST_F(VectorDriver, UnusedNamesAnswerNotImplemented) {
    for (const char* name : {"ncdReceive", "ncdResetAcceptance", "ncdGetState"}) {
        const auto function = reinterpret_cast<vectorabi::UnusedFn>(symbol(name));
        ASSERT_NE(function, nullptr) << name;
        EXPECT_EQ(function(), 117) << name;
    }
}

}  // namespace
}  // namespace cansimtest
