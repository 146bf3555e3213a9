// Parameter tables for processing tests (see table_builder.h).
#include "table_builder.h"

#include "processing/bit_ops.h"

namespace proctest {

TablesBuilder::TablesBuilder(int busCount) {
    CTParameterTables& t = *m_tables;
    for (int b = 0; b < busCount; ++b) {
        t.m_arrBusNames.push_back("Bus" + std::to_string(b));
    }
    t.m_pMapParamNamesInCanID.resize(busCount);
    t.m_pMapParamIdInCanID.resize(busCount);
    t.m_pMapMuxStartBit.resize(busCount);
    t.m_pMapMuxBitLength.resize(busCount);
    t.m_pMapMuxByteOrder.resize(busCount);
    t.m_pMapMuxIdCount.resize(busCount);
    t.m_pMapFirstParamIndex.resize(busCount);
}

TablesBuilder& TablesBuilder::Frame(uint32_t canId, uint32_t bus, MuxField mux) {
    CTParameterTables& t = *m_tables;
    m_bus = bus;
    m_canId = canId;
    m_muxCount = static_cast<uint16_t>(mux.idCount);
    t.m_pMapParamNamesInCanID[bus][canId] = std::make_unique<CStableStringList>();
    t.m_pMapParamIdInCanID[bus][canId] = std::make_unique<CStableStringList>();
    t.m_pMapFirstParamIndex[bus][canId] = static_cast<int>(t.m_arrMsgInfo.size());
    t.m_pMapMuxStartBit[bus][canId] = mux.startBit;
    t.m_pMapMuxBitLength[bus][canId] = mux.bitLength;
    t.m_pMapMuxByteOrder[bus][canId] = mux.order;
    t.m_pMapMuxIdCount[bus][canId] = mux.idCount;
    return *this;
}

TablesBuilder& TablesBuilder::Param(const Signal& signal) {
    CTParameterTables& t = *m_tables;
    const uint32_t channelId = static_cast<uint32_t>(t.m_arrMsgInfo.size()) + 1;
    const std::string name = "P" + std::to_string(channelId);
    t.m_pMapParamNamesInCanID[m_bus][m_canId]->push_back(name);
    t.m_pMapParamIdInCanID[m_bus][m_canId]->push_back(name);
    t.m_arrMsgInfo.push_back(Record(signal, channelId, m_muxCount));
    ++t.m_nParamCount;
    return *this;
}

STMsgInfo_t TablesBuilder::Record(const Signal& signal, uint32_t channelId, uint16_t muxCount) {
    STMsgInfo_t info{};
    info.bitMask = cds_bits::BitRangeMask(signal.shift, signal.bits);
    info.muxMask = signal.wildcard ? signal.muxMask : 0;
    info.muxWildValue = signal.wildcard ? signal.muxWildValue : 0;
    info.channelId = channelId;
    info.muxValue = signal.muxValue;
    info.period = signal.periodNs;
    info.subPeriod = signal.subPeriodNs;
    info.hasMux = signal.hasMux ? 1 : 0;
    info.hasMuxWildcard = signal.wildcard ? 1 : 0;
    info.startBit = static_cast<int16_t>(signal.shift);
    info.byteCount =
        static_cast<uint16_t>(signal.byteCount >= 0 ? signal.byteCount : (signal.bits + 7) / 8);
    info.muxCount = muxCount;
    info.valueKind = signal.valueKind;
    info.lsbFirst = signal.lsbFirst ? 1 : 0;
    return info;
}

}  // namespace proctest
