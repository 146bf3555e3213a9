// The in-memory form of the parameter CSV: per-bus maps keyed by CAN identifier, the lists
// in file order, and the parameter list that decoding walks for every frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugin/host_interfaces.h"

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
    // 0 after a load, and so is lastSampleTime. Decoding keeps this timing state in its own
    // compact array (CTFrameDecoder), starting from 0 at every acquisition.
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

// Parameter row i becomes host channel i + 1. The channels from 65000 up are the data
// source's own statistics (processing/event_stats.h), so a file may define no more
// parameters than this: one more would share its channel id with a statistics channel.
inline constexpr uint32_t kMaxParamCount = 64999;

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
    // Parameter name -> mux ID text as written; a later row with the same name replaces it.
    std::map<std::string, std::string, std::less<>> m_mapParamMuxID;
    CStableStringList m_arrCanIdTexts;
    std::vector<uint32_t> m_arrMsgCountPerBus;
    // The bus index of the frames of each run in m_arrMsgCountPerBus (same length), so
    // that a run is grouped under its own bus even when a bus section has no frame rows.
    std::vector<int32_t> m_arrMsgRunBusIndex;
    std::string m_strUnit;
    uint32_t m_nParamCount = 0;

    std::vector<STMsgInfo_t> m_arrMsgInfo;

    // Per parameter row, in file order: the identifier string stored for it in
    // m_pMapParamIdInCanID, which the host is handed and keeps.
    std::vector<const char*> m_arrParamIdOfRow;
    // Identifier lists of frames that a later frame row with the same identifier on the
    // same bus replaced in the maps: the earlier frame's rows still name their strings.
    std::vector<std::unique_ptr<CStableStringList>> m_arrReplacedIdLists;

    // Group names the host keeps: bus name + frame identifier text, one per frame row.
    CStableStringList m_arrGroupIDs;
    std::vector<const char*> m_ppszGroupID;     // per frame row, into m_arrGroupIDs
    std::vector<const char*> m_ppszBusGroupID;  // per bus, into m_arrBusNames
    const char* m_pszUnitGroupID = nullptr;     // m_strUnit's text
    // Built by the loader, handed to DeclareParameterList, then freed.
    std::vector<STChannelInfo_t> m_pChannelInfo;

    size_t BusCount() const { return m_arrBusNames.size(); }

    // One empty map per bus in each per-bus array; false when memory is exhausted.
    bool AllocateBusMaps(size_t nBuses);
    // The per-bus maps with their lists, the identifier pointers, the channel information
    // and the group pointer arrays: everything the host may point into. The file-order
    // lists stay until EmptyLists.
    void Release();
    // The lists in file order, the group names, the parameter list, the unit and the
    // parameter count.
    void EmptyLists();
    // Fills m_pMapMuxIdCount for every frame of every bus.
    void CountMuxIds();
};

// The number of distinct mux IDs among a frame's parameters, by their mux ID texts:
// exact IDs count once each, a wildcard ID only when no ID already counted matches it.
int CountDistinctMuxIds(const CStableStringList& arrNames,
                        const std::map<std::string, std::string, std::less<>>& mapMuxIds);

// The entry of `arrMaps[nBus]` for `dwCanID`; null when the bus index is out of range or
// the identifier is absent.
template <typename T>
const T* FindInBus(const std::vector<CCanIdMap<T>>& arrMaps, int64_t nBus, uint32_t dwCanID) {
    if (nBus < 0 || static_cast<uint64_t>(nBus) >= arrMaps.size()) {
        return nullptr;
    }
    const auto it = arrMaps[static_cast<size_t>(nBus)].find(dwCanID);
    return it == arrMaps[static_cast<size_t>(nBus)].end() ? nullptr : &it->second;
}

// Resizes `arr` to `nCount` value-initialised entries; false when memory is exhausted.
template <typename T>
bool AllocateCleared(std::vector<T>& arr, size_t nCount) {
    try {
        arr.clear();
        arr.resize(nCount);
        return true;
    } catch (const std::bad_alloc&) {
        arr.clear();
        return false;
    } catch (const std::length_error&) {
        arr.clear();
        return false;
    }
}

// Frees the storage of `arr` (clear alone keeps it).
template <typename T>
void FreeArray(std::vector<T>& arr) {
    std::vector<T>().swap(arr);
}
