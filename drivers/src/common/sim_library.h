// What the control functions need of a simulated library family (Vector or PCAN), and
// the per-library runtime they share: name, clock, call registry, last configuration
// error. Each family defines runtime() and library() for its library file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "cansim/control.h"
#include "common/call_registry.h"
#include "common/sim_clock.h"

namespace cansim {

struct SimConfig;
class TrafficSource;

class SimLibrary {
  public:
    virtual ~SimLibrary() = default;

    virtual void reset() = 0;
    // Takes over a parsed configuration: channel list, traffic source, routing.
    virtual void apply(const SimConfig& config) = 0;
    virtual int setChannels(std::span<const CansimChannel> channels) = 0;
    virtual int setPermission(uint32_t mask) = 0;
    virtual int pushFrame(const CansimFrame& frame) = 0;
    virtual int pushChipState(uint32_t channel, uint8_t busStatus, uint8_t timeMode,
                              uint64_t time) = 0;
    virtual int busOff(uint32_t channel) = 0;
    virtual int pushStatus(uint32_t channel, uint8_t errorCode) = 0;
    virtual int pushErrorFrame(uint32_t channel) = 0;
    virtual int setStampStart(uint32_t ticks) = 0;
    virtual uint32_t queueLevel() = 0;
    virtual uint32_t transmitted(CansimTransmit* out, uint32_t capacity) = 0;
    virtual std::string appName() = 0;
    virtual void stats(CansimStats& out) = 0;
    virtual TrafficSource& traffic() = 0;
};

class Runtime {
  public:
    Runtime(std::span<const FunctionInfo> functions, StatusDomain statuses);

    // The library's file name without directory and ".so".
    const std::string& libraryName() const { return m_name; }
    SimClock& clock() { return m_clock; }
    CallRegistry& calls() { return m_calls; }

    // Records a configuration error and reports it on stderr.
    void reportConfigError(const std::string& message);
    std::string lastError() const;

  private:
    std::string m_name;
    SimClock m_clock;
    CallRegistry m_calls;
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
};

// Defined once per library family.
Runtime& runtime();
SimLibrary& library();

// Reads the file named by CANSIM_CONFIG, if set, into `library`; a rejected file is
// reported through the runtime and leaves the library as it is. Returns CANSIM_OK or
// CANSIM_E_CONFIG.
int applyEnvironmentConfig(Runtime& runtime, SimLibrary& library);
int applyConfigFile(Runtime& runtime, SimLibrary& library, const std::string& path);

// Copies `text` NUL-terminated into `buffer`, cut to `size`; returns text.size().
std::size_t copyText(const std::string& text, char* buffer, std::size_t size);

}  // namespace cansim
