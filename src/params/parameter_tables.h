// The in-memory form of the parameter CSV: per-bus maps keyed by CAN identifier, the lists
// in file order, and the parameter list that decoding walks for every frame.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

enum EByteOrder : uint32_t {
    MSB_FIRST = 0,
    LSB_FIRST = 1,
};

struct STMsgInfo_t {
    uint64_t bitMask;
    uint32_t muxMask;
    uint32_t muxWildValue;
    uint32_t channelId;
    uint32_t muxValue;
    int64_t period;
    int64_t subPeriod;
    int64_t lastPeriodTime;
    uint32_t hasMux;
    uint32_t hasMuxWildcard;
    int16_t startBit;
    uint16_t byteCount;
    uint16_t muxCount;
    uint32_t valueKind;  // 0 signed, 1 unsigned, 2 float
    uint32_t lsbFirst;
    int64_t lastSampleTime;
};

// A list of strings whose characters never move while the list lives: the host keeps
// pointers to identifier strings, so appending must not relocate earlier entries.
using CStableStringList = std::deque<std::string>;

template <typename T>
using CCanIdMap = std::unordered_map<uint32_t, T>;

struct CTParameterTables {
    // Per bus (index = bus index), keyed by CAN identifier.
    std::vector<CCanIdMap<std::unique_ptr<CStableStringList>>> m_pMapParamNamesInCanID;
    std::vector<CCanIdMap<std::unique_ptr<CStableStringList>>> m_pMapParamIdInCanID;
    std::vector<CCanIdMap<int>> m_pMapMuxStartBit;
    std::vector<CCanIdMap<int>> m_pMapMuxBitLength;
    std::vector<CCanIdMap<EByteOrder>> m_pMapMuxByteOrder;
    std::vector<CCanIdMap<int>> m_pMapMuxIdCount;
    std::vector<CCanIdMap<int>> m_pMapFirstParamIndex;

    CStableStringList m_arrBusNames;
    std::map<std::string, std::string> m_mapParamMuxID;
    CStableStringList m_arrCanIdTexts;
    std::vector<uint32_t> m_arrMsgCountPerBus;
    std::string m_strUnit;
    uint32_t m_nParamCount = 0;

    std::vector<STMsgInfo_t> m_arrMsgInfo;
};
