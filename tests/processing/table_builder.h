// Parameter tables for processing tests, filled directly (as the loader's passes would
// leave them) so each test states the records it needs and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "params/parameter_tables.h"

namespace proctest {

// One parameter record, described by where its field lies in the assembled 64-bit value.
struct Signal {
    int shift = 0;  // STMsgInfo_t::startBit: the field's lowest bit
    int bits = 8;
    bool lsbFirst = true;
    uint32_t valueKind = 1;  // 0 signed, 1 unsigned, 2 float
    int byteCount = -1;      // -1: bits / 8 rounded up, as the loader computes it
    int64_t periodNs = 10'000'000;
    int64_t subPeriodNs = 0;
    bool hasMux = false;
    uint32_t muxValue = 0;
    bool wildcard = false;
    uint32_t muxMask = 0;
    uint32_t muxWildValue = 0;
};

// The frame's multiplexer field as the per-bus maps hold it.
struct MuxField {
    int startBit = 0;
    int bitLength = 0;  // 0: not multiplexed
    EByteOrder order = LSB_FIRST;
    int idCount = 1;  // distinct mux IDs of the frame (muxCount of its records)
};

class TablesBuilder {
  public:
    explicit TablesBuilder(int busCount = 1);

    // Opens a frame; the following Param calls add its records.
    TablesBuilder& Frame(uint32_t canId, uint32_t bus = 0, MuxField mux = {});
    TablesBuilder& Param(const Signal& signal);
    std::shared_ptr<CTParameterTables> Build() { return m_tables; }

    static STMsgInfo_t Record(const Signal& signal, uint32_t channelId, uint16_t muxCount);

  private:
    std::shared_ptr<CTParameterTables> m_tables = std::make_shared<CTParameterTables>();
    uint32_t m_bus = 0;
    uint32_t m_canId = 0;
    uint16_t m_muxCount = 1;
};

}  // namespace proctest
