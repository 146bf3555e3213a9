// The lap trigger: a CAN identifier, typed by the user, whose frames (when they carry no
// parameters on their bus) tell the host that a new lap began.
#pragma once

#include <cstdint>
#include <string>

#include "log/diagnostic_log.h"
#include "plugin/host_link.h"
#include "plugin/shared_state.h"
#include "processing/can_message.h"

// The identifier a lap-trigger text stands for: "0x" followed by hexadecimal digits
// (0xFFFFFFFF when one is not a digit), otherwise the leading decimal number as atoi
// reads it. `bOnlyPrefix` is set for the text "0x" alone, which names no identifier (0).
uint32_t ParseLapTriggerId(const std::string& strText, bool& bOnlyPrefix);

class CTLapTrigger {
  public:
    // Acquisition start, on the host's thread: the settings "Lap Trigger" and
    // "Lap Trigger ID". Writes the warning line for a bare "0x".
    void Configure(bool bEnabled, const std::string& strLapTriggerID, CTDiagnosticLog& log);

    // Processing thread: a frame whose identifier has no parameters on its bus.
    void Test(const STCanMsg_t& stFrame, const STSharedState_t& stShared,
              const STHostLink_t& stHostLink, CTDiagnosticLog& log);

    bool Enabled() const { return m_bEnabled; }
    uint32_t TriggerId() const { return m_dwLapTriggerID; }
    uint32_t LapCount() const { return m_dwLapCounter; }

  private:
    bool m_bEnabled = false;
    uint32_t m_dwLapTriggerID = 0;
    // 32 bits: the host's lap number is 32 bits wide, so laps past 65535 keep counting
    // instead of starting again at 0.
    uint32_t m_dwLapCounter = 0;
};
