// The start-up checks and messages: prepares the opened adapter for reception (Vector:
// set-up and queue flushes; PCAN: driver version and queue resets per wired channel) and
// transmits the start-up message file's frames once. Failures end the step with the
// acquisition state "stop due"; while Arm runs its checks most lines stay out of the log.
#pragma once

#include <cstdint>
#include <string>

#include "adapters/pcan/pcan_binding.h"
#include "adapters/startup/startup_message_table.h"
#include "adapters/vector/vector_binding.h"
#include "log/diagnostic_log.h"
#include "plugin/shared_state.h"

class CTStartupSender {
  public:
    // Shown in the line that asks for a newer PCAN driver.
    static constexpr const char* kPcanVendorAddress = "www.peak-system.com";

    CTStartupSender(STSharedState_t& stState, CTDiagnosticLog& log, CTStartupMessageTable& table);

    void RunVector(CTVectorBinding& binding, int32_t nCh1BitRate, int32_t nCh2BitRate,
                   const std::string& strMessageFile);
    void RunPcan(CTPcanBinding& binding, const std::string& strMessageFile);

  private:
    bool Quiet() const { return m_stState.bArmingCheck.load() != 0; }
    void Fail() { m_stState.nAcqState.store(ACQ_STOP_DUE); }
    void ReadMessages(const std::string& strMessageFile);
    // False when a stop request ended the pause; the step has then failed.
    bool PauseAfter(size_t nMessage);

    bool FlushVectorQueues(CTVectorBinding& binding);
    void SendVectorMessages(CTVectorBinding& binding);

    bool PreparePcanChannel(CTPcanBinding& binding);
    void ReportOldPcanDriver(int32_t nDevice);
    bool SendPcanMessages(CTPcanBinding& binding);
    void ReadPassOnBothChannels(CTPcanBinding& binding);

    STSharedState_t& m_stState;
    CTDiagnosticLog& m_log;
    CTStartupMessageTable& m_table;
};
