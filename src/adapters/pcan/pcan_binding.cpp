// Loading, initialisation, the call family, bus-off recovery, close and the connection
// check of the PCAN driver libraries.
#include "adapters/pcan/pcan_binding.h"

#include "adapters/pcan/pcan_tables.h"

using namespace pcanabi;

namespace {

struct STCardLibraries_t {
    const char* pszFirst;
    const char* pszSecond;
};

// By card type 1 (PC card) and 2 (PCI card).
constexpr STCardLibraries_t kTwoChannelLibraries[] = {
    {"Pcan_pcc.dll", "Pcan_2pcc.dll"},
    {"Pcan_pci.dll", "Pcan_2pci.dll"},
};

bool IsTwoChannelCard(int32_t nCardType) {
    return nCardType == 1 || nCardType == 2;
}

bool IsTwoChannelDevice(int32_t nDevice) {
    return nDevice == PCAN_DEVICE_FIRST_CHANNEL || nDevice == PCAN_DEVICE_SECOND_CHANNEL;
}

}  // namespace

CTPcanBinding::CTPcanBinding(SharedStatePtr pState, DiagnosticLogPtr pLog)
    : m_pState(std::move(pState)), m_pLog(std::move(pLog)) {}

int32_t CTPcanBinding::LoadAndInitialise(const STPcanConfig_t& stConfig) {
    m_stConfig = stConfig;
    if (stConfig.nCardType == 0) {
        SetLibrary(0, platform::DynamicLibrary::load("PCAN_USB.dll"));
        SetDevice(PCAN_DEVICE_USB);
        if (!m_pFirstLibrary) {
            return -1;
        }
    } else if (IsTwoChannelCard(stConfig.nCardType)) {
        SetDevice(PCAN_DEVICE_FIRST_CHANNEL);
    } else {
        m_pLog->WriteLog("Error: Unknown PCAN card selection");
    }
    return InitialiseChannels();
}

int32_t CTPcanBinding::InitialiseChannels() {
    const int32_t nChannelCount = IsTwoChannelDevice(Device()) ? 2 : 1;
    uint16_t wBitTiming = kPcanDefaultBitTiming;
    for (int32_t i = 0; i < nChannelCount; ++i) {
        if (!LoadChannelLibrary(i)) {
            return -1;
        }
        const int32_t nBitRate = ChannelBitRate();
        LogChannelConfigured(nBitRate);
        wBitTiming = PcanBitTiming(nBitRate, wBitTiming);
        const platform::DynamicLibrary* pLibrary =
            i == 0 ? m_pFirstLibrary.get() : m_pSecondLibrary.get();
        const char* pszInit = Device() == PCAN_DEVICE_SECOND_CHANNEL ? "CAN2_Init" : "CAN_Init";
        const auto pfnInit =
            pLibrary == nullptr ? nullptr : reinterpret_cast<InitFn>(pLibrary->symbol(pszInit));
        // A library without the init function leaves its channel as it is.
        if (pfnInit == nullptr) {
            continue;
        }
        const Status dwStatus = pfnInit(wBitTiming, kMsgTypeStandard);
        if (dwStatus != kOk) {
            // The library did load; only the channel refused, and the status says why.
            m_pLog->WriteLogF("Error: %s refused the channel with status 0x%X", pszInit,
                              static_cast<unsigned>(dwStatus));
            m_pLog->WriteLog(PcanStatusText(dwStatus));
            ReleaseLibraries();
            m_pState->nAcqState.store(ACQ_STOP_DUE);
            return static_cast<int32_t>(dwStatus);
        }
    }
    return 0;
}

// Channel 0 of a two-channel card loads the first library, channel 1 the second one and
// addresses the second channel from then on. Other cards load nothing here.
bool CTPcanBinding::LoadChannelLibrary(int32_t nChannel) {
    if (!IsTwoChannelCard(m_stConfig.nCardType)) {
        return true;
    }
    const STCardLibraries_t& stNames = kTwoChannelLibraries[m_stConfig.nCardType - 1];
    if (nChannel == 0 && Device() != PCAN_DEVICE_USB) {
        SetLibrary(0, platform::DynamicLibrary::load(stNames.pszFirst));
        return m_pFirstLibrary != nullptr;
    }
    if (nChannel == 1) {
        SetLibrary(1, platform::DynamicLibrary::load(stNames.pszSecond));
        SetDevice(PCAN_DEVICE_SECOND_CHANNEL);
        return m_pSecondLibrary != nullptr;
    }
    return true;
}

// The second channel runs at "CAN 2 Frequency"; a PCAN-USB device runs at the rate of the
// channel that is wired, channel 1 first.
int32_t CTPcanBinding::ChannelBitRate() const {
    if (Device() == PCAN_DEVICE_SECOND_CHANNEL) {
        return m_stConfig.nCh2BitRate;
    }
    if (Device() != PCAN_DEVICE_USB) {
        return m_stConfig.nCh1BitRate;
    }
    const bool bCh1Wired = m_pState->nCh1Bus.load() != -1;
    const bool bCh2Wired = m_pState->nCh2Bus.load() != -1;
    if (bCh1Wired && bCh2Wired) {
        m_pLog->WriteLog("WARNING: Both the channels are selected for PCAN USB device");
    }
    return !bCh1Wired && bCh2Wired ? m_stConfig.nCh2BitRate : m_stConfig.nCh1BitRate;
}

void CTPcanBinding::LogChannelConfigured(int32_t nBitRate) const {
    if (m_pState->bArmingCheck.load() != 0) {
        return;
    }
    switch (Device()) {
        case PCAN_DEVICE_USB:
            m_pLog->WriteLogF("Configured PCAN USB device with baud rate %d", nBitRate);
            break;
        case PCAN_DEVICE_FIRST_CHANNEL:
            m_pLog->WriteLogF("Configured PCAN device with baud rate %d for channel 1", nBitRate);
            break;
        case PCAN_DEVICE_SECOND_CHANNEL:
            m_pLog->WriteLogF("Configured PCAN device with baud rate %d for channel 2", nBitRate);
            break;
        default:
            break;
    }
}

void CTPcanBinding::ReleaseLibraries() {
    SetLibrary(0, nullptr);
    SetLibrary(1, nullptr);
}

// The extended read is resolved when its library is loaded, not at every read; every
// load and release passes through here, so the pointer never outlives its library.
void CTPcanBinding::SetLibrary(int32_t nChannel,
                               std::unique_ptr<platform::DynamicLibrary> pLibrary) {
    const bool bSecond = nChannel == 1;
    ReadExFn pfnReadEx = nullptr;
    if (pLibrary != nullptr) {
        pfnReadEx =
            reinterpret_cast<ReadExFn>(pLibrary->symbol(bSecond ? "CAN2_ReadEx" : "CAN_ReadEx"));
    }
    m_pfnReadEx[bSecond ? 1 : 0] = pfnReadEx;
    (bSecond ? m_pSecondLibrary : m_pFirstLibrary) = std::move(pLibrary);
}

// The name is looked up anew on every call: a recovery may have reloaded the library.
template <typename Fn>
Fn CTPcanBinding::Find(const char* pszFirstName, const char* pszSecondName) const {
    const bool bSecond = Device() == PCAN_DEVICE_SECOND_CHANNEL;
    const platform::DynamicLibrary* pLibrary =
        bSecond ? m_pSecondLibrary.get() : m_pFirstLibrary.get();
    if (pLibrary == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Fn>(pLibrary->symbol(bSecond ? pszSecondName : pszFirstName));
}

Status CTPcanBinding::Read(Msg* pMsg) {
    if (pMsg == nullptr) {
        return kParmVal;
    }
    const auto pfnRead = Find<ReadFn>("CAN_Read", "CAN2_Read");
    return pfnRead == nullptr ? kNotCalled
                              : AfterRead(pfnRead(pMsg), *pMsg, "ERROR: PCAN Read status, BUSOFF");
}

Status CTPcanBinding::ReadEx(Msg* pMsg, Timestamp* pTimestamp) {
    if (pMsg == nullptr || pTimestamp == nullptr) {
        return kParmVal;
    }
    const ReadExFn pfnReadEx = m_pfnReadEx[Device() == PCAN_DEVICE_SECOND_CHANNEL ? 1 : 0];
    return pfnReadEx == nullptr
               ? kNotCalled
               : AfterRead(pfnReadEx(pMsg, pTimestamp), *pMsg, "ERROR: PCAN ReadEx status, BUSOFF");
}

Status CTPcanBinding::Write(Msg* pMsg) {
    if (pMsg == nullptr) {
        return kParmVal;
    }
    const auto pfnWrite = Find<WriteFn>("CAN_Write", "CAN2_Write");
    return pfnWrite == nullptr ? kNotCalled : pfnWrite(pMsg);
}

Status CTPcanBinding::ResetClient() {
    const auto pfnReset = Find<ResetClientFn>("CAN_ResetClient", "CAN2_ResetClient");
    return pfnReset == nullptr ? kNotCalled : pfnReset();
}

bool CTPcanBinding::HasExtendedRead() const {
    return m_pfnReadEx[Device() == PCAN_DEVICE_SECOND_CHANNEL ? 1 : 0] != nullptr;
}

// The library reports bus errors both ways: as the read's status, and as a status record
// that the read returns with OK. The record's error code is that status; a record without
// one (code 0) reports nothing and stays an OK read of no frame.
Status CTPcanBinding::AfterRead(Status dwStatus, const Msg& stMsg, const char* pszBusOffLine) {
    if (dwStatus == kOk && IsStatusRecord(stMsg)) {
        dwStatus = stMsg.data[kStatusCodeByte];
    }
    if (dwStatus == kBusOff) {
        RecoverFromBusOff(pszBusOffLine);
    }
    return dwStatus;
}

// A channel that went bus-off is brought back by reloading and re-initialising every
// channel; the read that saw it still reports bus-off to its caller. The initialisation
// leaves a two-channel card addressing its second channel, so the channel that was being
// read is addressed again: otherwise a card with only its first channel wired would read
// the unwired one from then on and lose every frame of the wired one.
void CTPcanBinding::RecoverFromBusOff(const char* pszLine) {
    const int32_t nAddressedDevice = Device();
    m_pLog->WriteLog(pszLine);
    ReleaseLibraries();
    if (LoadAndInitialise(m_stConfig) != 0) {
        ReleaseLibraries();
    }
    SetDevice(nAddressedDevice);
}

int32_t CTPcanBinding::Close() {
    int32_t nResult = -1;
    const int32_t nCloseCount = IsTwoChannelDevice(Device()) ? 2 : 1;
    for (int32_t i = 0; i < nCloseCount; ++i) {
        const int32_t nDevice = Device();
        const bool bSecond = nDevice == PCAN_DEVICE_SECOND_CHANNEL;
        const auto pfnClose = Find<CloseFn>("CAN_Close", "CAN2_Close");
        SetDevice(bSecond ? PCAN_DEVICE_FIRST_CHANNEL : PCAN_DEVICE_SECOND_CHANNEL);
        if (pfnClose != nullptr) {
            nResult = static_cast<int32_t>(pfnClose());
        }
        LogClose(bSecond, nDevice == PCAN_DEVICE_USB, nResult);
    }
    return nResult;
}

void CTPcanBinding::LogClose(bool bSecondChannel, bool bUsb, int32_t nResult) const {
    const bool bFailed = nResult != 0;
    if (bSecondChannel) {
        m_pLog->WriteLog(bFailed ? "ERROR: while closing the PCAN driver for channel 2"
                                 : "Closing the PCAN driver for channel 2");
    } else if (bUsb) {
        m_pLog->WriteLog(bFailed ? "ERROR: while closing the PCAN driver"
                                 : "Closing the PCAN driver");
    } else {
        m_pLog->WriteLog(bFailed ? "ERROR: while closing the PCAN driver for channel 1"
                                 : "Closing the PCAN driver for channel 1");
    }
}

bool CTPcanBinding::CheckConnection() {
    const int32_t nSavedDevice = Device();
    const bool bCh1Wired = m_pState->nCh1Bus.load() != -1;
    const bool bCh2Wired = m_pState->nCh2Bus.load() != -1;
    const bool bUsb = nSavedDevice == PCAN_DEVICE_USB;
    const int32_t nReads = !bUsb && bCh1Wired && bCh2Wired ? 2 : 1;
    bool bAnswered = false;
    for (int32_t i = 0; i < nReads; ++i) {
        if (!bUsb && i == 0 && bCh1Wired) {
            SetDevice(PCAN_DEVICE_FIRST_CHANNEL);
        } else if (!bUsb && i == 1 && bCh2Wired) {
            SetDevice(PCAN_DEVICE_SECOND_CHANNEL);
        }
        Msg stMsg{};
        const Status dwStatus = Read(&stMsg);
        if (dwStatus == kOk || m_pState->bArmingCheck.load() != 0) {
            bAnswered = true;
        } else {
            m_pLog->WriteLog(PcanStatusText(dwStatus));
        }
    }
    SetDevice(nSavedDevice);
    return bAnswered;
}

void CTPcanBinding::RecordReadOutcome(bool bFailed) {
    m_bReadFailure.store(bFailed ? 1 : 0, std::memory_order_relaxed);
    if (bFailed) {
        m_nReadFailureDevice.store(Device(), std::memory_order_relaxed);
    }
}
