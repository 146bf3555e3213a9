// The INI structure of the simulated drivers' configuration file: sections, keys, and
// what each key may hold.
#include "traffic/sim_config.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/input_file.h"
#include "traffic/config_values.h"

namespace cansim {
namespace {

using config::trim;

constexpr std::size_t kMaxPath = 4096;
constexpr std::array<std::string_view, 5> kPcanLibraries = {"PCAN_USB", "Pcan_pcc", "Pcan_pci",
                                                            "Pcan_2pcc", "Pcan_2pci"};

bool isPcanLibrary(std::string_view name) {
    for (const std::string_view library : kPcanLibraries) {
        if (library == name) {
            return true;
        }
    }
    return false;
}

class Parser {
  public:
    Parser(const std::string& baseDir, SimConfig& out) : m_baseDir(baseDir), m_out(out) {}

    // False with `what` set when the line is refused.
    bool line(std::string_view text, std::string& what);
    bool finish(std::string& what);

  private:
    bool section(std::string_view name, std::string& what);
    bool globalKey(std::string_view key, std::string_view value, std::string& what);
    bool generatorKey(std::string_view key, std::string_view value, std::string& what);
    bool vectorKey(std::string_view key, std::string_view value, std::string& what);
    bool pcanKey(std::string_view key, std::string_view value, std::string& what);

    const std::string& m_baseDir;
    SimConfig& m_out;
    std::string m_section;
    std::set<std::string> m_seen;  // "section.key", to refuse a key given twice
    bool m_generatorKeys = false;
};

bool Parser::line(std::string_view text, std::string& what) {
    if (text.size() > kMaxConfigLine) {
        what = "line longer than " + std::to_string(kMaxConfigLine) + " characters";
        return false;
    }
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    text = trim(text);
    if (text.empty() || text.front() == ';' || text.front() == '#') {
        return true;
    }
    if (text.front() == '[') {
        if (text.back() != ']') {
            what = "section header without ']'";
            return false;
        }
        return section(trim(text.substr(1, text.size() - 2)), what);
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        what = "expected key=value";
        return false;
    }
    const std::string_view key = trim(text.substr(0, equals));
    const std::string_view value = trim(text.substr(equals + 1));
    if (!m_seen.insert(m_section + "." + std::string(key)).second) {
        what = "key '" + std::string(key) + "' given twice";
        return false;
    }
    if (m_section.empty()) {
        return globalKey(key, value, what);
    }
    if (m_section == "vector") {
        return vectorKey(key, value, what);
    }
    return pcanKey(key, value, what);
}

bool Parser::section(std::string_view name, std::string& what) {
    if (name != "vector" && !isPcanLibrary(name)) {
        what = "unknown section [" + std::string(name) +
               "] (vector, PCAN_USB, Pcan_pcc, Pcan_pci, Pcan_2pcc, Pcan_2pci)";
        return false;
    }
    m_section = name;
    return true;
}

bool Parser::globalKey(std::string_view key, std::string_view value, std::string& what) {
    if (key == "trace") {
        if (value.empty() || value.size() > kMaxPath) {
            what = "trace path empty or too long";
            return false;
        }
        m_out.source.kind = SourceKind::kTrace;
        // "/x" on POSIX, "C:/x" or "C:\\x" on Windows.
        if (std::filesystem::path(std::string(value)).is_absolute()) {
            m_out.source.tracePath = value;
        } else {
            m_out.source.tracePath = m_baseDir;
            if (!m_baseDir.ends_with('/')) {
                m_out.source.tracePath += '/';
            }
            m_out.source.tracePath += value;
        }
        return true;
    }
    if (key == "pacing") {
        if (value != "realtime" && value != "fast") {
            what = "pacing must be realtime or fast";
            return false;
        }
        m_out.source.pacing = value == "fast" ? Pacing::kFast : Pacing::kRealtime;
        return true;
    }
    if (key == "fast.reads") {
        if (value != "all" && value != "extended") {
            what = "fast.reads must be all or extended";
            return false;
        }
        m_out.source.extendedReadOnly = value == "extended";
        return true;
    }
    if (key == "speed") {
        uint64_t factor = 0;
        if (!config::readDecimal(value, kMaxSpeed, factor) || factor == 0) {
            what = "speed must be a whole factor 1.." + std::to_string(kMaxSpeed);
            return false;
        }
        m_out.source.speed = static_cast<uint32_t>(factor);
        return true;
    }
    if (key.starts_with("map.")) {
        const std::string_view name = key.substr(4);
        uint64_t channel = 0;
        if (!config::isInterfaceName(name) ||
            !config::readDecimal(value, kMaxChannels - 1, channel)) {
            what = "map.<interface>=<channel 0.." + std::to_string(kMaxChannels - 1) + ">";
            return false;
        }
        m_out.map.push_back({std::string(name), static_cast<uint32_t>(channel)});
        return true;
    }
    if (key.starts_with("generator.")) {
        m_generatorKeys = true;
        return generatorKey(key.substr(10), value, what);
    }
    what = "unknown key '" + std::string(key) + "'";
    return false;
}

bool Parser::generatorKey(std::string_view key, std::string_view value, std::string& what) {
    GeneratorSpec& spec = m_out.source.generator;
    uint64_t number = 0;
    if (key == "ids") {
        return config::readIds(value, kMaxGeneratorIds, spec.ids, what);
    }
    if (key == "rate" && config::readDecimal(value, kMaxRate, number) && number > 0) {
        spec.ratePerSecond = number;
        return true;
    }
    if (key == "count" && config::readDecimal(value, UINT64_MAX, number)) {
        spec.count = number;
        return true;
    }
    if (key == "dlc" && config::readDecimal(value, 8, number)) {
        spec.dlc = static_cast<uint8_t>(number);
        return true;
    }
    if (key == "seed" && config::readDecimal(value, UINT64_MAX, number)) {
        spec.seed = number;
        return true;
    }
    if (key == "interface" && config::isInterfaceName(value)) {
        spec.interfaceName = value;
        return true;
    }
    if (key == "payload") {
        if (value == "counter" || value == "random") {
            spec.payload = value == "counter" ? Payload::kCounter : Payload::kRandom;
            return true;
        }
        if (value.starts_with("fixed:") && config::readBytes(value.substr(6), spec.fixed)) {
            spec.payload = Payload::kFixed;
            return true;
        }
    }
    what = "bad value for generator." + std::string(key) + " (see drivers/README.md)";
    return false;
}

bool Parser::vectorKey(std::string_view key, std::string_view value, std::string& what) {
    if (key != "channels") {
        what = "unknown key '" + std::string(key) + "' in [vector]";
        return false;
    }
    std::vector<CansimChannel> channels;
    if (!config::readChannels(value, channels, what)) {
        return false;
    }
    m_out.vectorChannels = std::move(channels);
    return true;
}

bool Parser::pcanKey(std::string_view key, std::string_view value, std::string& what) {
    if (key != "interface" || !config::isInterfaceName(value)) {
        what = "[" + m_section + "] takes interface=<name of at most 15 characters>";
        return false;
    }
    m_out.libraryInterfaces.push_back({m_section, std::string(value)});
    return true;
}

bool Parser::finish(std::string& what) {
    SourceSpec& source = m_out.source;
    if (m_generatorKeys) {
        if (source.generator.ids.empty()) {
            what = "generator settings without generator.ids";
            return false;
        }
        if (source.kind == SourceKind::kTrace) {
            what = "both trace= and a generator given; choose one";
            return false;
        }
        source.kind = SourceKind::kGenerator;
    }
    if (source.kind == SourceKind::kTrace && access(source.tracePath.c_str(), R_OK) != 0) {
        what = "trace " + source.tracePath + " cannot be read";
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> SimConfig::interfaceOf(std::string_view library) const {
    for (const LibraryInterface& entry : libraryInterfaces) {
        if (entry.library == library) {
            return entry.interfaceName;
        }
    }
    return std::nullopt;
}

bool parseConfig(std::string_view text, const std::string& baseDir, SimConfig& out,
                 std::string& error) {
    out = SimConfig{};
    if (text.size() > kMaxConfigBytes) {
        error = "larger than " + std::to_string(kMaxConfigBytes) + " bytes";
        return false;
    }
    Parser parser(baseDir, out);
    std::string what;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.find('\0') != std::string_view::npos) {
            what = "NUL character";
        } else if (parser.line(line, what)) {
            continue;
        }
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    }
    if (!parser.finish(what)) {
        error = what;
        return false;
    }
    return true;
}

bool loadConfigFile(const std::string& path, SimConfig& out, std::string& error) {
    // A FIFO or a device is refused rather than waited on or read without end.
    std::string text;
    std::string why;
    if (!platform::readInputFile(path, kMaxConfigBytes, text, why)) {
        error = path + ": " + why;
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string baseDir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (!parseConfig(text, baseDir, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

int Routing::channelFor(std::string_view interfaceName) const {
    if (!m_map.empty()) {
        for (const InterfaceRoute& route : m_map) {
            if (route.interfaceName == interfaceName) {
                return static_cast<int>(route.channel);
            }
        }
        return -1;
    }
    std::size_t digits = 0;
    while (digits < interfaceName.size() &&
           interfaceName[interfaceName.size() - 1 - digits] >= '0' &&
           interfaceName[interfaceName.size() - 1 - digits] <= '9') {
        ++digits;
    }
    uint64_t channel = 0;
    if (!config::readDecimal(interfaceName.substr(interfaceName.size() - digits), kMaxChannels - 1,
                             channel)) {
        return -1;
    }
    return static_cast<int>(channel);
}

}  // namespace cansim
