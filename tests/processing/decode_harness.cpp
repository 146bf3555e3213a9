// A decoder wired to a recording host (see decode_harness.h).
#include "decode_harness.h"

#include <cstring>

#include "processing/event_stats.h"

namespace proctest {

STCanMsg_t MakeFrame(uint32_t canId, uint64_t timeStamp, std::array<uint8_t, 8> data,
                     uint8_t length, uint8_t channel) {
    STCanMsg_t frame{};
    frame.id = canId;
    std::memcpy(frame.data, data.data(), 8);
    frame.length = length;
    frame.channel = channel;
    frame.timeStamp = timeStamp;
    return frame;
}

uint64_t Sample::Unsigned() const {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes.size() && i < 8; ++i) {
        value |= uint64_t{bytes[i]} << (8 * i);
    }
    return value;
}

int64_t Sample::Signed() const {
    const size_t bits = bytes.size() * 8;
    const uint64_t value = Unsigned();
    if (bits == 0 || bits >= 64) {
        return static_cast<int64_t>(value);
    }
    const uint64_t sign = uint64_t{1} << (bits - 1);
    return static_cast<int64_t>((value ^ sign) - sign);
}

float Sample::Float() const {
    float value = 0;
    if (bytes.size() == sizeof(value)) {
        std::memcpy(&value, bytes.data(), sizeof(value));
    }
    return value;
}

std::vector<std::string> LogMessages(const std::string& logPath) {
    const std::string content = testsupport::ReadFile(logPath);
    std::vector<std::string> messages;
    size_t pos = 0;
    while ((pos = content.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        const size_t end = std::min(content.find("\r\n", pos), content.size());
        const std::string line = content.substr(pos, end - pos);
        // The stamp ends with ".mmm " (milliseconds); the message follows.
        const size_t dot = line.find('.');
        messages.push_back(dot == std::string::npos ? line : line.substr(dot + 5));
    }
    return messages;
}

DecodeHarness::DecodeHarness() : log(std::make_shared<CTDiagnosticLog>(dir.file("log.txt"))) {
    hostLink->pHost.store(&host);
    hostLink->hSession.store(7);
}

bool DecodeHarness::Load(std::shared_ptr<CTParameterTables> newTables, bool sharedGrids) {
    tables = newTables;
    auto plan = std::make_shared<CTDecodePlan>();
    const bool valid = plan->Build(std::move(newTables), *log);
    if (!sharedGrids) {
        plan->DisableSharedGrids();
    }
    decoder = std::make_unique<CTFrameDecoder>(Links(), std::move(plan), lapTrigger);
    return valid;
}

std::vector<Sample> DecodeHarness::Samples() const {
    std::vector<Sample> samples;
    for (const testsupport::HostCall& call : host.CallsNamed("AddSamples")) {
        const auto channelId = static_cast<uint32_t>(call.numbers.at(1));
        if (channelId != STAT_CHANNEL_PERFORMANCE && channelId != STAT_CHANNEL_PENDING) {
            samples.push_back({call.time, channelId, call.data});
        }
    }
    return samples;
}

std::vector<Sample> DecodeHarness::SamplesOf(uint32_t channelId) const {
    std::vector<Sample> samples;
    for (const Sample& sample : Samples()) {
        if (sample.channelId == channelId) {
            samples.push_back(sample);
        }
    }
    return samples;
}

}  // namespace proctest
