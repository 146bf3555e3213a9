#include "trace_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::vector<TraceFrame> readTrace(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<TraceFrame> frames;
    std::string line;
    while (std::getline(in, line)) {
        // "(1700000000.000100) can0 100#36757D7DC2010000"
        std::istringstream words(line);
        std::string stamp, frameText;
        TraceFrame frame;
        words >> stamp >> frame.interfaceName >> frameText;
        const size_t hash = frameText.find('#');
        if (stamp.size() < 3 || hash == std::string::npos) {
            continue;
        }
        frame.seconds = std::stod(stamp.substr(1, stamp.size() - 2));
        frame.id = static_cast<uint32_t>(std::stoul(frameText.substr(0, hash), nullptr, 16));
        for (size_t i = hash + 1; i + 2 <= frameText.size(); i += 2) {
            frame.data.push_back(
                static_cast<uint8_t>(std::stoul(frameText.substr(i, 2), nullptr, 16)));
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

uint64_t bitsLittleEndian(const std::vector<uint8_t>& data, unsigned first, unsigned length) {
    uint64_t value = 0;
    for (unsigned bit = 0; bit < length; ++bit) {
        const unsigned at = first + bit;
        if (data[at / 8] & (1u << (at % 8))) {
            value |= uint64_t{1} << bit;
        }
    }
    return value;
}

uint64_t bytesBigEndian(const std::vector<uint8_t>& data, unsigned byte, unsigned count) {
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        value = value << 8 | data[byte + i];
    }
    return value;
}

int64_t signExtend(uint64_t value, unsigned bits) {
    const uint64_t sign = uint64_t{1} << (bits - 1);
    return static_cast<int64_t>((value ^ sign) - sign);
}

std::vector<ExpectedChannel> exampleChannels() {
    using Data = const std::vector<uint8_t>&;
    return {
        {"EngineSpeed", "can0", 0x100,
         [](Data d, double& v) { return v = 0.25 * bitsLittleEndian(d, 0, 16), true; }},
        {"OilPressure", "can0", 0x100,
         [](Data d, double& v) { return v = 0.01 * bitsLittleEndian(d, 32, 12), true; }},
        {"EngineTorque", "can0", 0x101,
         [](Data d, double& v) { return v = 0.5 * signExtend(bytesBigEndian(d, 2, 2), 16), true; }},
        {"EngineHours", "can0", 0x101,
         [](Data d, double& v) {
             // The raw integer, converted to a 32-bit float, then scaled.
             return v = 0.001 *
                        static_cast<double>(static_cast<float>(bitsLittleEndian(d, 32, 32))),
                    true;
         }},
        {"LateralAccel", "can1", 0x210,
         [](Data d, double& v) { return v = 0.1 * signExtend(d[4], 8), true; }},
        {"BrakePressure", "can1", 0x210,
         [](Data d, double& v) { return v = 0.1 * bytesBigEndian(d, 2, 2), true; }},
        {"TyrePressureRL", "can1", 0x300,
         [](Data d, double& v) {
             return d[0] == 1 && (v = 0.001 * bitsLittleEndian(d, 8, 16), true);
         }},
        {"Latitude", "can1", 0x400,
         [](Data d, double& v) {
             return v = 1e-7 * signExtend(bitsLittleEndian(d, 0, 32), 32), true;
         }},
        {"GpsSatellites", "can1", 0x401,
         [](Data d, double& v) { return v = static_cast<double>(d[4]), true; }},
    };
}

std::vector<double> expectedValues(const std::vector<TraceFrame>& trace,
                                   const ExpectedChannel& channel) {
    std::vector<double> values;
    for (const TraceFrame& frame : trace) {
        double value = 0.0;
        if (frame.id == channel.frameId && frame.interfaceName == channel.interfaceName &&
            channel.decode(frame.data, value)) {
            values.push_back(value);
        }
    }
    return values;
}

namespace {

bool matchesFrom(const std::vector<double>& recorded, const std::vector<double>& expected,
                 size_t skipped) {
    if (skipped + recorded.size() > expected.size()) {
        return false;
    }
    for (size_t i = 0; i < recorded.size(); ++i) {
        if (std::fabs(recorded[i] - expected[skipped + i]) >
            1e-9 * (1.0 + std::fabs(recorded[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

void expectTraceStretch(const std::vector<double>& recorded, const std::vector<double>& expected,
                        const std::string& name, bool toTheEnd, size_t mayMissAtStart) {
    ASSERT_FALSE(recorded.empty()) << name;
    ASSERT_LE(recorded.size(), expected.size()) << name;
    const size_t last = std::min(mayMissAtStart, expected.size() - recorded.size());
    const size_t first = toTheEnd ? expected.size() - recorded.size() : 0;
    for (size_t skipped = first; skipped <= last; ++skipped) {
        if (matchesFrom(recorded, expected, skipped)) {
            return;
        }
    }
    ADD_FAILURE() << name << ": " << recorded.size() << " recorded values are no unbroken stretch "
                  << "of the trace's " << expected.size() << (toTheEnd ? " up to its end" : "")
                  << "; they begin " << recorded[0] << ", the trace " << expected[0];
}

}  // namespace e2e
