// The Vector adapter as the host thread drives it: library load, set-up from a closed
// driver to active channels, the clean-up of a failed set-up, the connection check, the
// start-up transmission calls and the closing calls of the stop sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "adapters/vector/vector_driver.h"
#include "log/diagnostic_log.h"
#include "platform/event.h"
#include "plugin/shared_state.h"

// The part of the Vector channel state that the receive thread shares.
struct STVectorPortState_t {
    // Result of the last driver call (0 success); 255 for a failure of the binding's own,
    // 129 when no supported card was found. Written by whichever thread called last.
    std::atomic<int16_t> nStatus{vectorabi::kBindingFailure};
    // -1 while no port is open. Written by the host thread only.
    std::atomic<int32_t> nPortHandle{-1};
    // OR of the channel masks of the supported channels found. Written by the host thread.
    std::atomic<uint32_t> dwAccessMask{0};

    // Stores `nResult` as the Vector status; true when it is success.
    bool Track(vectorabi::Status nResult) {
        nStatus.store(nResult, std::memory_order_relaxed);
        return nResult == vectorabi::kSuccess;
    }
};
using VectorPortStatePtr = std::shared_ptr<STVectorPortState_t>;

class CTVectorBinding {
  public:
    static constexpr const char* kAppName = "CANDataSource";

    enum ELoadResult { VECTOR_LOADED, VECTOR_LIBRARY_MISSING, VECTOR_FUNCTION_MISSING };

    CTVectorBinding(SharedStatePtr pState, DiagnosticLogPtr pLog);

    // "vcand32.dll" for a non-zero card type, else "vcndrvms.dll"; logs a missing name.
    ELoadResult LoadLibrary(int32_t nCardType);
    void Unload();
    bool IsLoaded() const { return m_pDriver != nullptr; }

    // Opens driver and port and activates the channels; true when every step succeeded.
    bool SetUp(int32_t nCh1BitRate, int32_t nCh2BitRate);
    // After a failed set-up: stop due, and no port and no open driver left behind.
    void CleanUpFailedSetUp();
    // True when the open port can deliver frames.
    bool CheckConnection();
    // The stop sequence's two closing calls, each with its log line.
    void ClosePort();
    void CloseDriver();

    vectorabi::Status FlushReceiveQueue();
    vectorabi::Status FlushTransmitQueue();
    vectorabi::Status Transmit(vectorabi::Event& stEvent);
    std::string ErrorText(vectorabi::Status nStatus) const;

    // A new acquisition starts with status 255 until the library load sets it.
    void ResetStatus() { m_pPort->nStatus.store(vectorabi::kBindingFailure); }
    int16_t VectorStatus() const { return m_pPort->nStatus.load(); }
    int32_t PortHandle() const { return m_pPort->nPortHandle.load(); }
    uint32_t AccessMask() const { return m_pPort->dwAccessMask.load(); }

    // What a receive thread takes shared ownership of.
    const VectorPortStatePtr& PortState() const { return m_pPort; }
    const std::shared_ptr<const CTVectorDriver>& Driver() const { return m_pDriver; }
    const std::shared_ptr<platform::NotificationEvent>& Notification() const {
        return m_pNotification;
    }
    // The stop sequence lets go of the event once the receive thread has ended.
    void ForgetNotification() { m_pNotification.reset(); }

  private:
    bool ReadDriverConfig();
    bool OpenPort(uint32_t& dwPermissionMask);
    bool SetBitRates(uint32_t dwPermissionMask, int32_t nCh1BitRate, int32_t nCh2BitRate);
    bool StartChannels();
    bool AttachNotification();
    // Stores the status; on failure logs `pszPrefix` followed by the driver's text.
    bool Check(vectorabi::Status nResult, const char* pszPrefix);

    SharedStatePtr m_pState;
    DiagnosticLogPtr m_pLog;
    VectorPortStatePtr m_pPort;
    std::shared_ptr<const CTVectorDriver> m_pDriver;
    std::shared_ptr<platform::NotificationEvent> m_pNotification;
    // Set by the clean-up of a failed set-up, which closes the driver for good: the stop
    // sequence then does not close it again.
    bool m_bCloseDriverDone = false;
};
