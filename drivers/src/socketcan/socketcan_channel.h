// One PCAN channel served by a SocketCAN interface: what CAN_Init, CAN_Read(Ex), CAN_Write,
// CAN_ResetClient and CAN_Close do in a SocketCAN driver library. Each library file holds
// one. Every problem that keeps the channel from working is reported as a PCAN status and
// one line on the error stream, which starts with "cds-socketcan: <library>: ".
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "adapters/pcan/pcan_driver_abi.h"
#include "socketcan/can_system.h"

namespace cansim::socketcan {

using pcanabi::Status;

class SocketCanChannel {
  public:
    // `interfaceName` is the interface this library serves; `configError`, when not empty,
    // is why the configuration file could not be used (every Init then fails).
    SocketCanChannel(std::unique_ptr<CanSystem> system, std::string library,
                     std::string interfaceName, std::string configError,
                     std::FILE* errors = stderr);
    ~SocketCanChannel();
    SocketCanChannel(const SocketCanChannel&) = delete;
    SocketCanChannel& operator=(const SocketCanChannel&) = delete;

    Status init(uint16_t btr0btr1, int32_t msgType);
    // `timestamp` may be null (CAN_Read).
    Status read(pcanabi::Msg* msg, pcanabi::Timestamp* timestamp);
    Status write(const pcanabi::Msg* msg);
    Status resetClient();
    Status close();

    uint64_t fdFramesSkipped() const;

  private:
    Status openLocked(uint16_t btr0btr1);
    void applyBitRateLocked(const LinkInfo& link, uint32_t wanted);
    void closeLocked();
    void report(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::unique_ptr<CanSystem> m_system;
    const std::string m_library;
    const std::string m_interface;
    const std::string m_configError;
    std::FILE* const m_errors;

    // The plug-in calls from its host thread and its receive thread, one after the other;
    // the lock makes that hand-over safe without relying on it.
    mutable std::mutex m_mutex;
    int m_fd = -1;
    uint64_t m_fdFramesSkipped = 0;
};

}  // namespace cansim::socketcan
