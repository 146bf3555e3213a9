// The host's group tree of the parameter channels, declared from the leaves to the root:
// one group per frame row (bus name followed by the frame's identifier text), one per bus
// holding its frame groups, the unit group holding the bus groups, then "CAN Parameters".
//
//   buses A and B, frames 0x100, 0x200 on A and 0x100 on B ->
//   A0x100, A0x200, A{A0x100, A0x200}, B0x100, B{B0x100}, TAG{A, B}, CAN Parameters{TAG}
#pragma once

#include <cstdint>

#include "params/parameter_tables.h"

class CTDataSourceHost;
class CTDiagnosticLog;

// Fills the group names and pointer arrays of `tables` (which the host keeps until the
// tables are released) and declares the groups. False, with a log line, when the pointer
// arrays cannot be allocated or the frame runs do not fit the buses and frames.
bool DefineGroups(CTParameterTables& tables, CTDataSourceHost& host, uint32_t hSession,
                  CTDiagnosticLog& log);
