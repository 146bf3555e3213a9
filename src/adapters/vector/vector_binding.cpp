// The Vector adapter's set-up, checks and closing calls on the host thread.
#include "adapters/vector/vector_binding.h"

#include <cstring>
#include <new>

using namespace vectorabi;

namespace {

// A driver that claims more channels than any Vector configuration holds is not trusted
// with a buffer of that size.
constexpr int32_t kMaxConfigChannels = 256;
// Room for the events that arrive while the receive thread is descheduled: two busy
// 1 Mbit/s buses bring about 18,000 frames/s, so 4096 events cover a stall of about 220 ms
// (with 1024 events e2e_bench's 50 ms stalls lost frames, with 2048 its 100 ms stalls did).
constexpr int32_t kReceiveQueueEvents = 4096;
constexpr int32_t kNotificationQueueLevel = 1;
constexpr uint32_t kConnectionWaitMs = 100;

bool IsSupportedHardware(uint8_t byType) {
    return byType == kHardwareCanCardX || byType == kHardwareCanCardXL ||
           byType == kHardwareCanCaseXL;
}

// OR of the masks of the supported channels with a transceiver among the first `nCount`.
uint32_t SupportedChannelMask(const uint8_t* pConfig, int32_t nCount) {
    uint32_t dwMask = 0;
    for (int32_t i = 0; i < nCount; ++i) {
        const uint8_t* pChannel = pConfig + static_cast<size_t>(i) * kConfigChannelStride;
        uint32_t dwChannelMask = 0;
        std::memcpy(&dwChannelMask, pChannel + kConfigChannelMaskOffset, sizeof dwChannelMask);
        if (IsSupportedHardware(pChannel[kConfigHardwareTypeOffset]) &&
            pChannel[kConfigTransceiverOffset] != 0) {
            dwMask |= dwChannelMask;
        }
    }
    return dwMask;
}

}  // namespace

CTVectorBinding::CTVectorBinding(SharedStatePtr pState, DiagnosticLogPtr pLog)
    : m_pState(std::move(pState)),
      m_pLog(std::move(pLog)),
      m_pPort(std::make_shared<STVectorPortState_t>()) {}

CTVectorBinding::ELoadResult CTVectorBinding::LoadLibrary(int32_t nCardType) {
    if (m_pDriver) {
        m_pPort->Track(kSuccess);
        return VECTOR_LOADED;
    }
    int32_t nLastMissing = 0;
    m_pDriver = CTVectorDriver::Load(nCardType != 0 ? "vcand32.dll" : "vcndrvms.dll", nLastMissing);
    m_bCloseDriverDone = false;
    if (!m_pDriver) {
        m_pPort->Track(kBindingFailure);
        if (nLastMissing == 0) {
            return VECTOR_LIBRARY_MISSING;
        }
        m_pLog->WriteLogF("Driver dll for Vector card not found: %d", nLastMissing);
        return VECTOR_FUNCTION_MISSING;
    }
    m_pPort->Track(kSuccess);
    return VECTOR_LOADED;
}

void CTVectorBinding::Unload() {
    m_pDriver.reset();
}

bool CTVectorBinding::Check(Status nResult, const char* pszPrefix) {
    if (m_pPort->Track(nResult)) {
        return true;
    }
    m_pLog->WriteLog((std::string(pszPrefix) + ErrorText(nResult)).c_str());
    return false;
}

std::string CTVectorBinding::ErrorText(Status nStatus) const {
    return m_pDriver ? m_pDriver->ErrorText(nStatus) : std::string();
}

bool CTVectorBinding::SetUp(int32_t nCh1BitRate, int32_t nCh2BitRate) {
    m_pPort->dwAccessMask.store(0);
    m_pPort->nPortHandle.store(-1);
    if (!m_pDriver) {
        m_pPort->Track(kBindingFailure);
        return false;
    }
    uint32_t dwPermissionMask = 0;
    return ReadDriverConfig() && OpenPort(dwPermissionMask) &&
           SetBitRates(dwPermissionMask, nCh1BitRate, nCh2BitRate) && StartChannels();
}

bool CTVectorBinding::ReadDriverConfig() {
    int32_t nCount = 0;
    if (!m_pPort->Track(m_pDriver->OpenDriver()) ||
        !m_pPort->Track(m_pDriver->GetDriverConfig(&nCount, nullptr))) {
        return false;
    }
    nCount = nCount < 0 ? 0 : nCount;
    std::unique_ptr<uint8_t[]> pConfig;
    if (nCount <= kMaxConfigChannels) {
        pConfig.reset(new (std::nothrow)
                          uint8_t[static_cast<size_t>(nCount) * kConfigBytesPerChannel]());
    }
    if (!pConfig) {
        m_pLog->WriteLog("Error allocating memory for CAN driver config");
        m_pPort->Track(kBindingFailure);
        return false;
    }
    int32_t nFilled = nCount;
    if (!Check(m_pDriver->GetDriverConfig(&nFilled, pConfig.get()),
               "ERROR: CAN driver configuration, ")) {
        return false;
    }
    // Only the channels the buffer was sized for are read, whatever the second call says.
    const uint32_t dwMask =
        SupportedChannelMask(pConfig.get(), nFilled < nCount ? nFilled : nCount);
    m_pPort->dwAccessMask.store(dwMask);
    if (dwMask == 0) {
        m_pPort->Track(kNoSupportedCard);
        m_pLog->WriteLog("Vector CAN card not found");
        return false;
    }
    return m_pPort->Track(kSuccess);
}

bool CTVectorBinding::OpenPort(uint32_t& dwPermissionMask) {
    char szAppName[33] = {};
    std::strncpy(szAppName, kAppName, sizeof szAppName - 1);
    const uint32_t dwAccessMask = m_pPort->dwAccessMask.load();
    int32_t nPortHandle = -1;
    dwPermissionMask = 0;
    const Status nResult = m_pDriver->OpenPort(&nPortHandle, szAppName, dwAccessMask, dwAccessMask,
                                               &dwPermissionMask, kReceiveQueueEvents);
    m_pPort->nPortHandle.store(nPortHandle);
    if (!Check(nResult, "ERROR: opening CAN port, ")) {
        return false;
    }
    if (nPortHandle == -1) {
        // Success without a port is no success: nothing could be received or sent.
        m_pLog->WriteLog("Error invalid CAN port");
        return false;
    }
    return true;
}

// Channel 1 runs at the first bit rate when the driver grants bit 0 of the permission
// mask, channel 2 at the second when it grants bit 1, each independently of the other.
bool CTVectorBinding::SetBitRates(uint32_t dwPermissionMask, int32_t nCh1BitRate,
                                  int32_t nCh2BitRate) {
    const int32_t nPortHandle = m_pPort->nPortHandle.load();
    const int32_t arrRates[2] = {nCh1BitRate, nCh2BitRate};
    for (uint32_t nBit = 0; nBit < 2; ++nBit) {
        const uint32_t dwChannelMask = 1u << nBit;
        if ((dwPermissionMask & dwChannelMask) != 0 &&
            !Check(m_pDriver->SetChannelBitrate(nPortHandle, dwChannelMask,
                                                static_cast<uint32_t>(arrRates[nBit])),
                   "ERROR: Setting bit rate, ")) {
            return false;
        }
    }
    return true;
}

bool CTVectorBinding::StartChannels() {
    const int32_t nPortHandle = m_pPort->nPortHandle.load();
    const uint32_t dwAccessMask = m_pPort->dwAccessMask.load();
    const Acceptance stOpenFilter{0, 0};
    return Check(m_pDriver->ResetClock(nPortHandle), "ERROR: Resetting Clock, ") &&
           Check(m_pDriver->SetChannelAcceptance(nPortHandle, dwAccessMask, stOpenFilter),
                 "ERROR: Setting CAN channel acceptance, ") &&
           AttachNotification() &&
           Check(m_pDriver->ActivateChannel(nPortHandle, dwAccessMask),
                 "ERROR: Activating channel for Vector card, ");
}

// The driver signals the event's native handle (an eventfd on POSIX) when its receive
// queue holds an event; the receive thread idles on it.
bool CTVectorBinding::AttachNotification() {
    m_pNotification = platform::NotificationEvent::create();
    if (!m_pNotification) {
        return Check(kBindingFailure, "ERROR: Creating the synchronisation event, ");
    }
    NotificationHandle hNotification = m_pNotification->nativeHandle();
    return Check(m_pDriver->SetNotification(m_pPort->nPortHandle.load(), &hNotification,
                                            kNotificationQueueLevel),
                 "ERROR: Creating the synchronisation event, ");
}

void CTVectorBinding::CleanUpFailedSetUp() {
    m_pState->nAcqState.store(ACQ_STOP_DUE);
    const int32_t nPortHandle = m_pPort->nPortHandle.load();
    if (m_pDriver) {
        if (nPortHandle != -1) {
            m_pPort->Track(m_pDriver->ClosePort(nPortHandle));
        }
        m_pPort->Track(m_pDriver->CloseDriver());
    }
    m_bCloseDriverDone = true;
    m_pPort->nPortHandle.store(-1);
}

bool CTVectorBinding::CheckConnection() {
    const int32_t nPortHandle = m_pPort->nPortHandle.load();
    if (nPortHandle == -1 || !m_pDriver) {
        m_pLog->WriteLog("ERROR: Invalid port handle");
        return false;
    }
    if (!m_pNotification) {
        m_pLog->WriteLog("ERROR: Invalid event handle");
        return false;
    }
    m_pNotification->wait(kConnectionWaitMs);
    Event* pEvent = nullptr;
    const Status nResult = m_pDriver->Receive1(nPortHandle, &pEvent);
    m_pPort->Track(nResult);
    if (nResult != kSuccess || pEvent == nullptr || pEvent->tag == kTagReceiveMessage) {
        return true;
    }
    if (m_pState->bArmingCheck.load() == 0) {
        m_pLog->WriteLog(("ERROR: Unable to read data, " + ErrorText(nResult)).c_str());
    }
    return false;
}

void CTVectorBinding::ClosePort() {
    const int32_t nPortHandle = m_pPort->nPortHandle.load();
    if (nPortHandle == -1) {
        return;
    }
    if (m_pDriver) {
        const Status nResult = m_pDriver->ClosePort(nPortHandle);
        if (m_pPort->Track(nResult)) {
            m_pLog->WriteLog("Closing the vector port");
        } else {
            m_pLog->WriteLog(
                ("ERROR: while closing the vector port, " + ErrorText(nResult)).c_str());
        }
    }
    m_pPort->nPortHandle.store(-1);
}

void CTVectorBinding::CloseDriver() {
    if (!m_pDriver || m_bCloseDriverDone) {
        return;
    }
    const Status nResult = m_pDriver->CloseDriver();
    if (m_pPort->Track(nResult)) {
        m_pLog->WriteLog("Closing the vector driver");
    } else {
        m_pLog->WriteLog(("ERROR: while closing the vector driver, " + ErrorText(nResult)).c_str());
    }
}

Status CTVectorBinding::FlushReceiveQueue() {
    if (!m_pDriver) {
        return kBindingFailure;
    }
    const Status nResult = m_pDriver->FlushReceiveQueue(m_pPort->nPortHandle.load());
    m_pPort->Track(nResult);
    return nResult;
}

Status CTVectorBinding::FlushTransmitQueue() {
    if (!m_pDriver) {
        return kBindingFailure;
    }
    const Status nResult =
        m_pDriver->FlushTransmitQueue(m_pPort->nPortHandle.load(), m_pPort->dwAccessMask.load());
    m_pPort->Track(nResult);
    return nResult;
}

Status CTVectorBinding::Transmit(Event& stEvent) {
    if (!m_pDriver) {
        return kBindingFailure;
    }
    const Status nResult =
        m_pDriver->Transmit(m_pPort->nPortHandle.load(), m_pPort->dwAccessMask.load(), &stEvent);
    m_pPort->Track(nResult);
    return nResult;
}
