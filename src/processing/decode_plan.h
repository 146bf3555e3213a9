// The decode plan: what the processing thread needs to know about the parameter tables,
// worked out once per acquisition start so that a frame costs one hash look-up and a walk
// over its own records. Every index taken from the tables is checked here, so the
// per-frame path can trust the plan.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "params/parameter_tables.h"
#include "processing/bit_ops.h"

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
};

// Per record of m_arrMsgInfo, what never changes while acquisition runs.
struct STRecordPlan_t {
    cds_bits::STSignExtension_t stSign;  // signed records only
    ESendKind eSend = SEND_UNKNOWN;
};

class CTDecodePlan {
  public:
    // Builds the plan from `pTables` (null: empty tables) and keeps them: the plan's
    // indexes are valid for these tables only. Message entries whose record range does
    // not lie inside m_arrMsgInfo are kept (their frames still count as having
    // parameters) but decode no record; each is logged. False when any entry was bad.
    bool Build(std::shared_ptr<CTParameterTables> pTables, CTDiagnosticLog& log);

    // The tables the plan was built from. Decoding writes the records' timing fields.
    CTParameterTables& Tables() const { return *m_pTables; }

    uint32_t BusCount() const { return m_dwBusCount; }
    // Null when the bus has no parameters for `dwCanID` (bus index below BusCount()).
    const STMsgPlan_t* Find(uint32_t dwBus, uint32_t dwCanID) const;
    const STRecordPlan_t& Record(uint32_t dwIndex) const { return m_arrRecords[dwIndex]; }

  private:
    struct STSlot_t {
        uint64_t ullKey = 0;  // bus << 32 | identifier
        bool bUsed = false;
        STMsgPlan_t stMsg;
    };

    static uint64_t Key(uint32_t dwBus, uint32_t dwCanID) {
        return (uint64_t{dwBus} << 32) | dwCanID;
    }
    size_t SlotOf(uint64_t ullKey) const;
    void Insert(uint64_t ullKey, const STMsgPlan_t& stMsg);
    void AddBus(const CTParameterTables& tables, uint32_t dwBus, bool& bAllValid,
                CTDiagnosticLog& log);

    std::shared_ptr<CTParameterTables> m_pTables = std::make_shared<CTParameterTables>();
    uint32_t m_dwBusCount = 0;
    // Open addressing with linear probing, at most half full; sized once in Build.
    std::vector<STSlot_t> m_arrSlots;
    int m_nHashShift = 63;
    std::vector<STRecordPlan_t> m_arrRecords;
};
