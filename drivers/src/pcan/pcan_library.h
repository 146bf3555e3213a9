// The simulated PCAN driver of one adapter channel: each library file (PCAN_USB, Pcan_pcc,
// Pcan_2pcc, ...) is one channel with its own initialisation, receive queue (frames and
// status records), bus-off state and transmit capture.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "adapters/pcan/pcan_driver_abi.h"
#include "common/pcan_record.h"
#include "common/ring.h"
#include "common/sim_library.h"
#include "common/transmit_log.h"
#include "traffic/sim_config.h"
#include "traffic/traffic_source.h"

namespace cansim::pcan {

using pcanabi::Status;

struct QueuedFrame {
    pcanabi::Msg msg{};
    uint64_t timeUs = 0;  // on the library clock
};

class PcanLibrary final : public SimLibrary {
  public:
    static constexpr std::size_t kQueueSize = 32768;

    // `channelNumber`: 0 for a library with the CAN_ names, 1 for the CAN2_ names; frames
    // of the traffic source reach it by that number (or its own section's interface).
    explicit PcanLibrary(uint32_t channelNumber);
    ~PcanLibrary() override;

    Status init(uint16_t btr0btr1, int32_t msgType);
    // `timestamp` null: the plain read.
    Status read(pcanabi::Msg* msg, pcanabi::Timestamp* timestamp);
    Status write(const pcanabi::Msg* msg);
    Status resetClient(int64_t& discarded);
    Status close();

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
    bool enqueueLocked(const QueuedFrame& frame);
    bool pullSourceLocked(QueuedFrame& out);
    bool acceptsLocked(const SourceFrame& frame) const;
    void onSourceFrame(const SourceFrame& frame, uint64_t timeNs);

    const uint32_t m_channelNumber;
    std::mutex m_mutex;
    bool m_initialised = false;
    bool m_busOffPending = false;
    // A bus-off status record took the channel off the bus: frames do not reach it until
    // the next initialisation.
    bool m_offBus = false;
    Ring<QueuedFrame> m_queue;
    Routing m_routing;
    TransmitLog m_transmitted;
    CansimStats m_stats{};
    // Last member: destroyed (and its feeder joined) before the state it feeds.
    TrafficSource m_source;
};

}  // namespace cansim::pcan
