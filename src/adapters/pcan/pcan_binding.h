// The PCAN adapters as the data source drives them: one driver library per adapter
// channel ("CAN_" names for the first channel or the PCAN-USB device, "CAN2_" names for
// the second channel of a two-channel card), their initialisation at a bit-timing code,
// the call family addressed by the PCAN device value, bus-off recovery, close and the
// connection check.
//
// One thread at a time drives a binding: the host thread until the receive thread starts,
// the receive thread while it runs (bus-off recovery reloads the libraries there), the
// host thread again once the receive thread has ended. Thread start and end order the
// hand-overs; a receive thread that never ends keeps its binding for itself (see
// CTAdapterManager).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "adapters/pcan/pcan_driver_abi.h"
#include "log/diagnostic_log.h"
#include "platform/dynamic_library.h"
#include "plugin/shared_state.h"

enum EPcanDevice : int32_t {
    PCAN_DEVICE_FIRST_CHANNEL = 4,   // first channel of a PC card or PCI card
    PCAN_DEVICE_SECOND_CHANNEL = 5,  // its second channel
    PCAN_DEVICE_USB = 6,
};

// The settings a binding needs to initialise its channels, kept so that a bus-off
// recovery on the receive thread never reads the dialog's settings.
struct STPcanConfig_t {
    int32_t nCardType = 0;  // 0 PCAN-USB, 1 PC card, 2 PCI card
    int32_t nCh1BitRate = 1000000;
    int32_t nCh2BitRate = 125000;
};

class CTPcanBinding {
  public:
    // "-1": the call's library is not loaded or lacks the name; nothing was called.
    static constexpr pcanabi::Status kNotCalled = 0xFFFFFFFFu;

    CTPcanBinding(SharedStatePtr pState, DiagnosticLogPtr pLog);

    // 0 on success, -1 when a library does not load, else the refusing init status.
    int32_t LoadAndInitialise(const STPcanConfig_t& stConfig);
    void ReleaseLibraries();
    bool IsLoaded() const { return m_pFirstLibrary != nullptr; }
    const STPcanConfig_t& Config() const { return m_stConfig; }

    // The call family, each addressed to the library of the current device. A null
    // record returns kParmVal without calling. A read that delivers a status record
    // (IsStatusRecord) returns the record's error code as its status, so that the record is
    // handled exactly as the library's equal return value: a bus-off either way starts the
    // recovery.
    pcanabi::Status Read(pcanabi::Msg* pMsg);
    pcanabi::Status ReadEx(pcanabi::Msg* pMsg, pcanabi::Timestamp* pTimestamp);
    pcanabi::Status Write(pcanabi::Msg* pMsg);
    pcanabi::Status ResetClient();
    // True when the current device's library exports the extended read (not called).
    bool HasExtendedRead() const;

    // Closes each initialised channel, starting with the one addressed last; returns the
    // last close status, -1 when no close function was called.
    int32_t Close();
    // True when at least one wired channel answered a read.
    bool CheckConnection();

    int32_t Device() const { return m_nDevice.load(std::memory_order_relaxed); }
    void SetDevice(int32_t nDevice) { m_nDevice.store(nDevice, std::memory_order_relaxed); }

    // The start-up read pass's outcome: whether the last read failed, and on which device.
    bool ReadFailed() const { return m_bReadFailure.load(std::memory_order_relaxed) != 0; }
    int32_t ReadFailureDevice() const {
        return m_nReadFailureDevice.load(std::memory_order_relaxed);
    }
    void RecordReadOutcome(bool bFailed);
    // Cleared at each acquisition start.
    void ClearReadFailure() { m_bReadFailure.store(0, std::memory_order_relaxed); }

  private:
    int32_t InitialiseChannels();
    bool LoadChannelLibrary(int32_t nChannel);
    // Channel 0: the first library (CAN_ names); 1: the second (CAN2_ names).
    void SetLibrary(int32_t nChannel, std::unique_ptr<platform::DynamicLibrary> pLibrary);
    int32_t ChannelBitRate() const;
    void LogChannelConfigured(int32_t nBitRate) const;
    template <typename Fn>
    Fn Find(const char* pszFirstName, const char* pszSecondName) const;
    pcanabi::Status AfterRead(pcanabi::Status dwStatus, const pcanabi::Msg& stMsg,
                              const char* pszBusOffLine);
    void RecoverFromBusOff(const char* pszLine);
    void LogClose(bool bSecondChannel, bool bUsb, int32_t nResult) const;

    SharedStatePtr m_pState;
    DiagnosticLogPtr m_pLog;
    STPcanConfig_t m_stConfig;
    std::unique_ptr<platform::DynamicLibrary> m_pFirstLibrary;
    std::unique_ptr<platform::DynamicLibrary> m_pSecondLibrary;
    // The extended read of each library, resolved by SetLibrary.
    pcanabi::ReadExFn m_pfnReadEx[2] = {nullptr, nullptr};
    // Which library and name family the next call goes to (EPcanDevice).
    std::atomic<int32_t> m_nDevice{PCAN_DEVICE_USB};
    std::atomic<int32_t> m_bReadFailure{0};
    std::atomic<int32_t> m_nReadFailureDevice{0};
};

using PcanBindingPtr = std::shared_ptr<CTPcanBinding>;

// A record a read delivered that reports the bus, not a frame from it.
inline bool IsStatusRecord(const pcanabi::Msg& stMsg) {
    return (stMsg.msgType & pcanabi::kMsgTypeStatus) != 0;
}
// A data frame received from the bus: neither a status record nor a remote request.
inline bool IsDataFrame(const pcanabi::Msg& stMsg) {
    return (stMsg.msgType & (pcanabi::kMsgTypeStatus | pcanabi::kMsgTypeRemote)) == 0;
}
