// A decoder wired to a recording host and a log file in a scratch directory, for tests
// that feed frames by hand. Vector family with zero time bases, so host time equals
// adapter time unless a test sets the bases.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "processing/frame_decoder.h"
#include "recording_host.h"
#include "temp_dir.h"

namespace proctest {

STCanMsg_t MakeFrame(uint32_t canId, uint64_t timeStamp, std::array<uint8_t, 8> data = {},
                     uint8_t length = 8, uint8_t channel = 0);

struct Sample {
    uint64_t time;
    uint32_t channelId;
    std::vector<uint8_t> bytes;

    uint64_t Unsigned() const;  // little-endian bytes, zero-extended
    int64_t Signed() const;     // little-endian bytes, sign-extended from their size
    float Float() const;        // the 4 bytes as an IEEE float
};

// The messages of a log file's lines, without their time stamps.
std::vector<std::string> LogMessages(const std::string& logPath);

class DecodeHarness {
  public:
    DecodeHarness();

    // Plans `tables` and makes a decoder with the lap trigger as configured so far.
    // Returns what the plan's build returned. `sharedGrids` false: every frame's records
    // are walked one by one.
    bool Load(std::shared_ptr<CTParameterTables> tables, bool sharedGrids = true);
    void Decode(const STCanMsg_t& frame) { decoder->DecodeCurrentFrame(frame); }

    // AddSamples of the parameter channels (statistics channels left out), in order.
    std::vector<Sample> Samples() const;
    std::vector<Sample> SamplesOf(uint32_t channelId) const;
    std::vector<std::string> Log() const { return LogMessages(log->Path()); }

    testsupport::TempDir dir;
    testsupport::RecordingHost host;
    SharedStatePtr shared = std::make_shared<STSharedState_t>();
    HostLinkPtr hostLink = std::make_shared<STHostLink_t>();
    DiagnosticLogPtr log;
    ReceiveQueuePtr queue = std::make_shared<CTReceiveQueue>();
    CTLapTrigger lapTrigger;
    std::shared_ptr<CTParameterTables> tables;
    std::unique_ptr<CTFrameDecoder> decoder;

    STProcessingLinks_t Links() const { return {shared, queue, hostLink, log}; }
};

}  // namespace proctest
