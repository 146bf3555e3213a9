// The decode plan: what the processing thread needs to know about the parameter tables,
// worked out once per acquisition start so that a frame costs one table look-up (a hash
// only for identifiers above 11 bits) and a walk over its own records' compact entries.
// Every index taken from the tables is checked here, so the per-frame path can trust the
// plan.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "params/parameter_tables.h"

class CTDiagnosticLog;

// How one record's value travels to the host.
enum ESendKind : uint8_t {
    SEND_UINT8,
    SEND_UINT16,
    SEND_UINT32,
    SEND_FLOAT,
    SEND_UNKNOWN,  // valueKind outside 0..2: logged, nothing sent
};

// One frame identifier on one bus.
struct STMsgPlan_t {
    uint32_t dwFirstRecord = 0;  // index in m_arrMsgInfo
    uint32_t dwRecordCount = 0;  // 0 when the tables' indexes were out of range
    uint64_t ullMuxMask = 0;     // mux field in the assembled value; 0 when not multiplexed
    int32_t nMuxShift = 0;
    bool bMuxMsbFirst = false;
    bool bMuxFilter = false;  // mux bit length > 0: records with hasMux are filtered
    // Payload bytes a frame must carry for its multiplexer value (see RecordBytes), and
    // for that and every record to be read: a shorter frame takes the record-by-record
    // walk, which makes no sample of the records it cannot read.
    uint8_t byMuxBytes = 0;
    uint8_t byBytesNeeded = 0;
    // Every record is unfiltered, on the same plain grid (one period, no sub-sampling),
    // owned by this message alone and of a known send kind: while their timing fields
    // agree, one grid placement and one host time serve the whole frame.
    bool bSharedGrid = false;
    int64_t llSharedPeriod = 0;  // that grid's period, when bSharedGrid
    // Its tolerances around the last slot and the next (see PlaceOnPlainGrid), worked out
    // once instead of two divisions a frame.
    int64_t llSharedNearTolerance = 0;
    int64_t llSharedNextTolerance = 0;
};

// Per record of m_arrMsgInfo, what never changes while acquisition runs, packed so that
// four records share a cache line.
struct STRecordPlan_t {
    uint64_t ullMask = 0;  // 0 when the start bit lies outside the word: the value is 0
    uint32_t dwChannelId = 0;
    uint8_t byShift = 0;
    // Signed integer records whose field is narrower than the size sent: 64 minus the
    // field's bits, so that shifting the field up and arithmetically back down fills the
    // bits above it with its sign, and the host reading the declared signed type sees the
    // true value; 0 otherwise.
    uint8_t bySignShift = 0;
    uint8_t bLsbFirst = 0;
    ESendKind eSend = SEND_UNKNOWN;

    uint64_t Raw(uint64_t ullMsbFirst, uint64_t ullLsbFirst) const {
        return ((bLsbFirst != 0 ? ullLsbFirst : ullMsbFirst) & ullMask) >> byShift;
    }
    // Without a branch: random data makes the sign unpredictable.
    uint64_t SignExtended(uint64_t ullRaw) const {
        return static_cast<uint64_t>(static_cast<int64_t>(ullRaw << bySignShift) >> bySignShift);
    }
    // Bytes handed to the host: the low 1, 2 or 4 of the value.
    uint32_t SentBytes() const {
        static constexpr std::array<uint8_t, SEND_UNKNOWN + 1> kSentBytes{1, 2, 4, 4, 4};
        return kSentBytes[eSend];
    }
    // The 32 bits handed to the host: a float's bits, else the integer's low bytes.
    uint32_t HostValue(uint64_t ullMsbFirst, uint64_t ullLsbFirst) const {
        const uint64_t ullRaw = Raw(ullMsbFirst, ullLsbFirst);
        if (eSend == SEND_FLOAT) {
            // A numeric conversion of the raw field, not a reinterpretation of its bits.
            return std::bit_cast<uint32_t>(static_cast<float>(static_cast<int64_t>(ullRaw)));
        }
        return static_cast<uint32_t>(SignExtended(ullRaw));
    }
};

// Four records to a cache line: a new field must fit the padding.
static_assert(sizeof(STRecordPlan_t) == 16);

class CTDecodePlan {
  public:
    // Builds the plan from `pTables` (null: empty tables) and keeps them: the plan's
    // indexes are valid for these tables only. Message entries whose record range does
    // not lie inside m_arrMsgInfo are kept (their frames still count as having
    // parameters) but decode no record; each is logged. False when any entry was bad.
    bool Build(std::shared_ptr<CTParameterTables> pTables, CTDiagnosticLog& log);

    // Every message walks its records one by one: the obviously correct twin that tests
    // hold the shared-grid path against.
    void DisableSharedGrids() {
        for (STMsgPlan_t& stMsg : m_arrMessages) {
            stMsg.bSharedGrid = false;
        }
    }

    // The tables the plan was built from.
    const CTParameterTables& Tables() const { return *m_pTables; }
    uint32_t RecordCount() const { return static_cast<uint32_t>(m_arrRecords.size()); }

    uint32_t BusCount() const { return m_dwBusCount; }
    // Null when the bus has no parameters for `dwCanID` (bus index below BusCount()).
    const STMsgPlan_t* Find(uint32_t dwBus, uint32_t dwCanID) const {
        if (dwCanID < kDirectIds && dwBus < kMaxBuses) {
            const uint32_t dwStart = m_arrDirectStart[dwBus];
            if (dwStart == kNoDirectIds) {
                return nullptr;
            }
            const uint32_t dwEntry = m_arrDirect[dwStart + dwCanID];
            return dwEntry == 0 ? nullptr : &m_arrMessages[dwEntry - 1];
        }
        return FindHashed(dwBus, dwCanID);
    }
    const STRecordPlan_t& Record(uint32_t dwIndex) const { return m_arrRecords[dwIndex]; }
    // Payload bytes a frame must carry for the record to have a value in it: up to the
    // last byte its bits lie in, at the positions of an 8-byte frame. 0 for a record that
    // reads no bit.
    uint8_t RecordBytes(uint32_t dwIndex) const { return m_arrRecordBytes[dwIndex]; }
    const std::vector<STMsgPlan_t>& Messages() const { return m_arrMessages; }

  private:
    // Standard (11-bit) identifiers are looked up directly; others through the hash.
    static constexpr uint32_t kDirectIds = 2048;
    // A frame's channel slot has 8 bits: buses from 256 on can never be addressed.
    static constexpr uint32_t kMaxBuses = 256;
    static constexpr uint32_t kNoDirectIds = UINT32_MAX;

    static constexpr std::array<uint32_t, kMaxBuses> NoDirectStarts() {
        std::array<uint32_t, kMaxBuses> arrStarts{};
        arrStarts.fill(kNoDirectIds);
        return arrStarts;
    }

    struct STSlot_t {
        uint64_t ullKey = 0;  // bus << 32 | identifier
        bool bUsed = false;
        uint32_t dwMessage = 0;  // index in m_arrMessages
    };

    static uint64_t Key(uint32_t dwBus, uint32_t dwCanID) {
        return (uint64_t{dwBus} << 32) | dwCanID;
    }
    size_t SlotOf(uint64_t ullKey) const;
    const STMsgPlan_t* FindHashed(uint32_t dwBus, uint32_t dwCanID) const;
    void Insert(uint32_t dwBus, uint32_t dwCanID, const STMsgPlan_t& stMsg);
    void AddBus(const CTParameterTables& tables, uint32_t dwBus, bool& bAllValid,
                CTDiagnosticLog& log);
    void MarkSharedGrids(const CTParameterTables& tables);
    void MarkBytesNeeded();

    std::shared_ptr<CTParameterTables> m_pTables = std::make_shared<CTParameterTables>();
    uint32_t m_dwBusCount = 0;
    // Open addressing with linear probing, at most half full; sized once in Build.
    std::vector<STSlot_t> m_arrSlots;
    int m_nHashShift = 63;
    std::vector<STMsgPlan_t> m_arrMessages;
    // Per bus with standard identifiers, kDirectIds entries of message index + 1 (0: none),
    // one bus after the other; where a bus's entries start, kNoDirectIds for a bus without.
    // One flat table, so a look-up is two dependent loads.
    std::vector<uint32_t> m_arrDirect;
    std::array<uint32_t, kMaxBuses> m_arrDirectStart = NoDirectStarts();
    std::vector<STRecordPlan_t> m_arrRecords;
    std::vector<uint8_t> m_arrRecordBytes;  // per record, see RecordBytes
};
