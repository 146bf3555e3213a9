// A fixture that loads the simulated Vector library, resets it, and binds the driver
// functions the plug-in calls, with helpers to bring a port onto the bus.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "adapters/vector/vector_driver_abi.h"
#include "driver_library.h"
#include "platform/event.h"

namespace cansimtest {

struct VectorApi {
    vectorabi::OpenDriverFn openDriver;
    vectorabi::CloseDriverFn closeDriver;
    vectorabi::GetDriverConfigFn getDriverConfig;
    vectorabi::GetErrorStringFn getErrorString;
    vectorabi::OpenPortFn openPort;
    vectorabi::ClosePortFn closePort;
    vectorabi::SetChannelBitrateFn setBitrate;
    vectorabi::ResetClockFn resetClock;
    vectorabi::SetChannelAcceptanceFn setAcceptance;
    vectorabi::SetNotificationFn setNotification;
    vectorabi::ActivateChannelFn activate;
    vectorabi::DeactivateChannelFn deactivate;
    vectorabi::Receive1Fn receive;
    vectorabi::FlushReceiveQueueFn flushReceive;
    vectorabi::FlushTransmitQueueFn flushTransmit;
    vectorabi::TransmitFn transmit;
};

class VectorFixture : public ::testing::Test {
  protected:
    explicit VectorFixture(std::string file = "vcndrvms.so") : m_driver(std::move(file)) {}

    void SetUp() override {
        ASSERT_TRUE(m_driver.ok()) << m_driver.error();
        sim().reset();
        m_api = {
            m_driver.function<vectorabi::OpenDriverFn>("ncdOpenDriver"),
            m_driver.function<vectorabi::CloseDriverFn>("ncdCloseDriver"),
            m_driver.function<vectorabi::GetDriverConfigFn>("ncdGetDriverConfig"),
            m_driver.function<vectorabi::GetErrorStringFn>("ncdGetErrorString"),
            m_driver.function<vectorabi::OpenPortFn>("ncdOpenPort"),
            m_driver.function<vectorabi::ClosePortFn>("ncdClosePort"),
            m_driver.function<vectorabi::SetChannelBitrateFn>("ncdSetChannelBitrate"),
            m_driver.function<vectorabi::ResetClockFn>("ncdResetClock"),
            m_driver.function<vectorabi::SetChannelAcceptanceFn>("ncdSetChannelAcceptance"),
            m_driver.function<vectorabi::SetNotificationFn>("ncdSetNotification"),
            m_driver.function<vectorabi::ActivateChannelFn>("ncdActivateChannel"),
            m_driver.function<vectorabi::DeactivateChannelFn>("ncdDeactivateChannel"),
            m_driver.function<vectorabi::Receive1Fn>("ncdReceive1"),
            m_driver.function<vectorabi::FlushReceiveQueueFn>("ncdFlushReceiveQueue"),
            m_driver.function<vectorabi::FlushTransmitQueueFn>("ncdFlushTransmitQueue"),
            m_driver.function<vectorabi::TransmitFn>("ncdTransmit"),
        };
    }

    void TearDown() override {
        if (m_driver.ok()) {
            sim().reset();
        }
    }

    const cansim::Control& sim() const { return m_driver.control(); }
    int push(const CansimFrame& f) const { return sim().push_frame(&f); }
    void* symbol(const char* name) const { return m_driver.symbol(name); }
    const VectorApi& api() const { return m_api; }

    // Opens the driver and a port on `accessMask` with a queue of `queueSize` events and
    // activates it; returns the port handle (-1 on failure, with a test failure).
    int32_t openActivePort(uint32_t accessMask = 3, int32_t queueSize = 1024) {
        int32_t port = -1;
        uint32_t permission = 0;
        EXPECT_EQ(api().openDriver(), 0);
        EXPECT_EQ(
            api().openPort(&port, "CANDataSource", accessMask, accessMask, &permission, queueSize),
            0);
        EXPECT_EQ(api().activate(port, accessMask), 0);
        return port;
    }

    // The plug-in's own notification event handed to the port; kept by the fixture.
    platform::NotificationEvent& attachNotification(int32_t port, int32_t level = 1) {
        m_notification = platform::NotificationEvent::create();
        EXPECT_NE(m_notification, nullptr);
        vectorabi::NotificationHandle handle = m_notification->nativeHandle();
        EXPECT_EQ(api().setNotification(port, &handle, level), 0);
        return *m_notification;
    }

    static CansimFrame frame(uint32_t channel, uint32_t id, std::vector<uint8_t> data,
                             uint8_t timeMode = CANSIM_TIME_NOW, uint64_t time = 0) {
        CansimFrame f{};
        f.channel = channel;
        f.id = id;
        f.dlc = static_cast<uint8_t>(data.size());
        std::copy_n(data.begin(), data.size() < 8 ? data.size() : 8, f.data);
        f.timeMode = timeMode;
        f.time = time;
        return f;
    }

    // The call log, in completion order.
    std::vector<CansimCall> calls() const {
        std::vector<CansimCall> log(sim().calls(nullptr, 0));
        sim().calls(log.data(), static_cast<uint32_t>(log.size()));
        return log;
    }

  private:
    LoadedDriver m_driver;
    VectorApi m_api{};
    std::unique_ptr<platform::NotificationEvent> m_notification;
};

}  // namespace cansimtest
