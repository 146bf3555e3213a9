// The simulated Vector driver: a driver configuration with channels, ports with their
// own receive queues, notification descriptors, clocks and filters, transmit capture, and
// the bus side that tests and the traffic source put frames and chip states on.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/vector/vector_driver_abi.h"
#include "common/os_services.h"
#include "common/ring.h"
#include "common/sim_library.h"
#include "common/transmit_log.h"
#include "traffic/sim_config.h"
#include "traffic/traffic_source.h"

namespace cansim::vector {

using vectorabi::Event;
using vectorabi::Status;

struct Port {
    bool open = false;
    int32_t handle = -1;
    uint32_t accessMask = 0;
    uint32_t permission = 0;
    uint32_t activeMask = 0;
    bool activatedOnce = false;  // the traffic source starts at the first activation
    uint64_t clockResetNs = 0;
    // The time stamp count at the clock reset, and the highest count an event of this port
    // was stamped with (to see the 32-bit count wrap).
    uint64_t stampStart = 0;
    uint64_t latestTicks = 0;
    intptr_t notification = os::kNoNotification;  // our duplicate of the caller's handle
    uint32_t notifyLevel = 1;
    bool overrunPending = false;  // a frame was lost: flag the next message
    Ring<Event> queue;
    // The event ncdReceive1 handed out last. Only ncdReceive1 writes it, so the caller
    // may read it after the call returned, until its next ncdReceive1 on this port.
    // Aligned so that its 32-bit fields are too, however the caller reads them.
    alignas(8) Event delivered{};
};

// When a frame or chip state was stamped: ns on the library clock, or raw ticks.
struct EventTime {
    bool raw = false;
    uint64_t value = 0;
};

// Two CANcaseXL channels with transceivers, masks 1 and 2.
const std::vector<CansimChannel>& defaultChannels();

class VectorLibrary final : public SimLibrary {
  public:
    static constexpr std::size_t kMaxPorts = 8;
    static constexpr int32_t kMaxQueueSize = 65536;
    static constexpr std::size_t kAppNameSize = 33;

    VectorLibrary();
    ~VectorLibrary() override;

    // The driver calls; `args` receives what the call log shows of results.
    Status openDriver();
    Status closeDriver();
    Status getDriverConfig(int32_t* pCount, void* pConfig);
    Status openPort(int32_t* pHandle, const char* appName, uint32_t accessMask, uint32_t initMask,
                    uint32_t* pPermission, int32_t queueSize);
    Status closePort(int32_t handle);
    Status setBitrate(int32_t handle, uint32_t accessMask, uint32_t bitrate);
    Status resetClock(int32_t handle);
    Status setAcceptance(int32_t handle, uint32_t accessMask, const vectorabi::Acceptance* filter);
    Status setNotification(int32_t handle, vectorabi::NotificationHandle* pHandle, int32_t level);
    Status activate(int32_t handle, uint32_t accessMask);
    Status deactivate(int32_t handle, uint32_t accessMask);
    Status receive(int32_t handle, Event** ppEvent);
    Status flushReceive(int32_t handle, int64_t& discarded);
    Status flushTransmit(int32_t handle, uint32_t accessMask);
    Status transmit(int32_t handle, uint32_t accessMask, const Event* event);

    // SimLibrary
    void reset() override;
    void apply(const SimConfig& config) override;
    int setChannels(std::span<const CansimChannel> channels) override;
    int setPermission(uint32_t mask) override;
    int pushFrame(const CansimFrame& frame) override;
    int pushChipState(uint32_t channel, uint8_t busStatus, uint8_t timeMode,
                      uint64_t time) override;
    int busOff(uint32_t channel) override;
    int pushStatus(uint32_t channel, uint8_t errorCode) override;
    int pushErrorFrame(uint32_t channel) override;
    int setStampStart(uint32_t ticks) override;
    uint32_t queueLevel() override;
    uint32_t transmitted(CansimTransmit* out, uint32_t capacity) override;
    std::string appName() override;
    void stats(CansimStats& out) override;
    TrafficSource& traffic() override { return m_source; }

  private:
    Port* findPort(int32_t handle);
    uint32_t allChannelMasks() const;
    void closePortLocked(Port& port);
    // Starts the port's time stamp clock now, at the configured count.
    void resetClockLocked(Port& port) const;
    // Stops the traffic source if the port `handle` started it, or whatever started it when
    // `handle` is negative; call without the lock.
    void stopSourceOf(int32_t handle);

    // Bus side (vector_bus.cpp), all with m_mutex held.
    int deliverLocked(const Event& event, uint32_t channel, EventTime time);
    // Stamps the event and queues it, after the clock-overflow event when the port's count
    // wrapped since its latest event.
    bool enqueueLocked(Port& port, Event event, EventTime time);
    // Stamps `event` on the port's clock; true when the port's 32-bit count wrapped since
    // its latest event, `overflow` then being the clock-overflow event to deliver first.
    static bool stampLocked(Port& port, Event& event, EventTime time, Event& overflow);
    bool pushLocked(Port& port, Event event);
    bool pullSourceLocked(Port& port, Event& out);
    bool resolveTime(uint8_t timeMode, uint64_t time, EventTime& out) const;
    void onSourceFrame(const SourceFrame& frame, uint64_t timeNs);
    // A fast replay's window reopened: the frames a read found missing can be pulled now,
    // and a reader asleep on its notification would otherwise sleep to its time-out.
    void signalSourcePort();
    Event sourceEvent(const SourceFrame& frame, uint32_t channel) const;

    std::mutex m_mutex;
    bool m_driverOpen = false;
    std::vector<CansimChannel> m_channels;
    bool m_permissionSet = false;
    uint32_t m_permission = 0;
    uint32_t m_stampStart = 0;
    std::array<Port, kMaxPorts> m_ports;
    int32_t m_nextHandle = 0;
    int32_t m_lastOpened = -1;
    int32_t m_sourcePort = -1;
    std::string m_appName;
    Routing m_routing;
    TransmitLog m_transmitted;
    CansimStats m_stats{};
    // Last member: destroyed (and its feeder joined) before the state it feeds.
    TrafficSource m_source;
};

}  // namespace cansim::vector
