// The configuration a program gives the simulated drivers through the INI file named by
// CANSIM_CONFIG (format and example in drivers/README.md): the traffic source (trace
// replay or generator), its pacing, which trace interface feeds which channel, and the
// Vector driver's channel list. The file is outside input: lengths are bounded, numbers
// checked, unknown sections and keys refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cansim/control.h"
#include "traffic/generator.h"

namespace cansim {

constexpr std::size_t kMaxConfigBytes = 64 * 1024;
constexpr std::size_t kMaxConfigLine = 1024;
constexpr uint32_t kMaxChannels = 64;
constexpr std::size_t kMaxGeneratorIds = 64;
constexpr uint32_t kMaxSpeed = 1000;

enum class Pacing { kRealtime, kFast };
enum class SourceKind { kNone, kTrace, kGenerator };

struct SourceSpec {
    SourceKind kind = SourceKind::kNone;
    std::string tracePath;
    GeneratorSpec generator;
    Pacing pacing = Pacing::kRealtime;
    // Realtime pacing: frames go out this many times faster than the trace's gaps, but
    // keep the trace's time stamps.
    uint32_t speed = 1;
    // Fast pacing, PCAN: only the extended read takes frames from the source; the plain
    // read (which the plug-in's start-up read pass uses) finds the queue empty, as on a
    // bus that is quiet until the acquisition runs. The trace's time then starts at the
    // first extended read.
    bool extendedReadOnly = false;
};

struct InterfaceRoute {
    std::string interfaceName;
    uint32_t channel;
};

struct LibraryInterface {
    std::string library;  // "PCAN_USB", "Pcan_2pcc", ...
    std::string interfaceName;
};

struct SimConfig {
    SourceSpec source;
    std::vector<InterfaceRoute> map;                  // map.<interface>=<channel>
    std::vector<LibraryInterface> libraryInterfaces;  // [<library>] interface=
    std::optional<std::vector<CansimChannel>> vectorChannels;

    // The interface named in the library's own section, if any.
    std::optional<std::string> interfaceOf(std::string_view library) const;
};

// Parses configuration text; a relative trace path is taken from `baseDir`. On failure
// `error` says where ("line 3: ...") and `out` is unspecified.
bool parseConfig(std::string_view text, const std::string& baseDir, SimConfig& out,
                 std::string& error);
// Reads and parses a file (at most kMaxConfigBytes); relative trace paths are taken from
// the file's directory.
bool loadConfigFile(const std::string& path, SimConfig& out, std::string& error);

// Which channel a source frame's interface feeds: the map when it has entries, otherwise
// the number at the end of the interface name ("can1" -> 1). -1: none.
class Routing {
  public:
    Routing() = default;
    explicit Routing(std::vector<InterfaceRoute> map) : m_map(std::move(map)) {}
    int channelFor(std::string_view interfaceName) const;

  private:
    std::vector<InterfaceRoute> m_map;
};

}  // namespace cansim
