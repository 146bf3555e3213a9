// The example trace read back independently of the plug-in: candump lines, and the
// values a handful of the example parameters must take, decoded bit by bit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct TraceFrame {
    double seconds = 0.0;
    std::string interfaceName;
    uint32_t id = 0;
    std::vector<uint8_t> data;
};

std::vector<TraceFrame> readTrace(const std::string& path);

// Bits [first, first + length) of the frame, bit 0 being the least significant bit of
// byte 0 (little-endian order).
uint64_t bitsLittleEndian(const std::vector<uint8_t>& data, unsigned first, unsigned length);
// Bytes [byte, byte + count) read most significant first.
uint64_t bytesBigEndian(const std::vector<uint8_t>& data, unsigned byte, unsigned count);
int64_t signExtend(uint64_t value, unsigned bits);

struct ExpectedChannel {
    std::string name;
    std::string interfaceName;
    uint32_t frameId;
    // Null when this frame carries no value for the channel (another mux page).
    std::function<bool(const std::vector<uint8_t>& data, double& value)> decode;
};

// Parameters of examples/can_parameters.csv that cover LSB- and MSB-first, signed 8, 16
// and 32 bits, float and a multiplexed page.
std::vector<ExpectedChannel> exampleChannels();

// The converted values the trace gives a channel, in trace order.
std::vector<double> expectedValues(const std::vector<TraceFrame>& trace,
                                   const ExpectedChannel& channel);

// The recording must be the trace's values for one unbroken stretch: the plug-in clears
// the adapter's queue and reads a frame or two while it starts, so up to `mayMissAtStart`
// of the first values may be missing (more when the trace plays in real time while the
// acquisition starts), but none after them. With `toTheEnd` the stretch runs to the
// trace's end; without, it may stop anywhere (a fault ended the recording).
void expectTraceStretch(const std::vector<double>& recorded, const std::vector<double>& expected,
                        const std::string& name, bool toTheEnd, size_t mayMissAtStart = 5);

}  // namespace e2e
