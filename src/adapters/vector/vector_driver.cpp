// Resolution of the Vector driver's entry points and the typed calls into them.
#include "adapters/vector/vector_driver.h"

#include <string_view>

using namespace vectorabi;

namespace {

// The table position of a name, found while compiling; a name not in the table does not
// compile.
consteval size_t IndexOf(std::string_view strName) {
    for (size_t i = 0; i < CTVectorDriver::kFunctionCount; ++i) {
        if (std::string_view(kFunctionNames[i]) == strName) {
            return i;
        }
    }
    throw "not a Vector driver function";
}

}  // namespace

std::shared_ptr<const CTVectorDriver> CTVectorDriver::Load(const std::string& strFileName,
                                                           int32_t& nLastMissingNumber) {
    nLastMissingNumber = 0;
    std::unique_ptr<platform::DynamicLibrary> pLibrary =
        platform::DynamicLibrary::load(strFileName);
    if (!pLibrary) {
        return nullptr;
    }
    std::shared_ptr<CTVectorDriver> pDriver(new CTVectorDriver());
    // Every name is tried, so the number reported is that of the last missing one.
    for (size_t i = 0; i < kFunctionCount; ++i) {
        pDriver->m_arrEntries[i] = pLibrary->symbol(kFunctionNames[i]);
        if (pDriver->m_arrEntries[i] == nullptr) {
            nLastMissingNumber = static_cast<int32_t>(i + 1);
        }
    }
    if (nLastMissingNumber != 0) {
        return nullptr;
    }
    pDriver->m_pLibrary = std::move(pLibrary);
    return pDriver;
}

// A loaded driver has all 36 entries, so no call needs a null test.
template <typename Fn>
Fn CTVectorDriver::Entry(size_t nIndex) const {
    return reinterpret_cast<Fn>(m_arrEntries[nIndex]);
}

Status CTVectorDriver::OpenDriver() const {
    return Entry<OpenDriverFn>(IndexOf("ncdOpenDriver"))();
}

Status CTVectorDriver::CloseDriver() const {
    return Entry<CloseDriverFn>(IndexOf("ncdCloseDriver"))();
}

Status CTVectorDriver::GetDriverConfig(int32_t* pnChannelCount, void* pConfig) const {
    return Entry<GetDriverConfigFn>(IndexOf("ncdGetDriverConfig"))(pnChannelCount, pConfig);
}

Status CTVectorDriver::OpenPort(int32_t* pnPortHandle, const char* pszAppName,
                                uint32_t dwAccessMask, uint32_t dwInitMask,
                                uint32_t* pdwPermissionMask, int32_t nRxQueueSize) const {
    return Entry<OpenPortFn>(IndexOf("ncdOpenPort"))(pnPortHandle, pszAppName, dwAccessMask,
                                                     dwInitMask, pdwPermissionMask, nRxQueueSize);
}

Status CTVectorDriver::ClosePort(int32_t nPortHandle) const {
    return Entry<ClosePortFn>(IndexOf("ncdClosePort"))(nPortHandle);
}

Status CTVectorDriver::SetChannelBitrate(int32_t nPortHandle, uint32_t dwAccessMask,
                                         uint32_t dwBitrate) const {
    return Entry<SetChannelBitrateFn>(IndexOf("ncdSetChannelBitrate"))(nPortHandle, dwAccessMask,
                                                                       dwBitrate);
}

Status CTVectorDriver::ResetClock(int32_t nPortHandle) const {
    return Entry<ResetClockFn>(IndexOf("ncdResetClock"))(nPortHandle);
}

Status CTVectorDriver::SetChannelAcceptance(int32_t nPortHandle, uint32_t dwAccessMask,
                                            const Acceptance& stAcceptance) const {
    return Entry<SetChannelAcceptanceFn>(IndexOf("ncdSetChannelAcceptance"))(
        nPortHandle, dwAccessMask, &stAcceptance);
}

Status CTVectorDriver::SetNotification(int32_t nPortHandle, NotificationHandle* pHandle,
                                       int32_t nQueueLevel) const {
    return Entry<SetNotificationFn>(IndexOf("ncdSetNotification"))(nPortHandle, pHandle,
                                                                   nQueueLevel);
}

Status CTVectorDriver::ActivateChannel(int32_t nPortHandle, uint32_t dwAccessMask) const {
    return Entry<ActivateChannelFn>(IndexOf("ncdActivateChannel"))(nPortHandle, dwAccessMask);
}

Status CTVectorDriver::DeactivateChannel(int32_t nPortHandle, uint32_t dwAccessMask) const {
    return Entry<DeactivateChannelFn>(IndexOf("ncdDeactivateChannel"))(nPortHandle, dwAccessMask);
}

Status CTVectorDriver::Receive1(int32_t nPortHandle, Event** ppEvent) const {
    return Entry<Receive1Fn>(IndexOf("ncdReceive1"))(nPortHandle, ppEvent);
}

Status CTVectorDriver::FlushReceiveQueue(int32_t nPortHandle) const {
    return Entry<FlushReceiveQueueFn>(IndexOf("ncdFlushReceiveQueue"))(nPortHandle);
}

Status CTVectorDriver::FlushTransmitQueue(int32_t nPortHandle, uint32_t dwAccessMask) const {
    return Entry<FlushTransmitQueueFn>(IndexOf("ncdFlushTransmitQueue"))(nPortHandle, dwAccessMask);
}

Status CTVectorDriver::Transmit(int32_t nPortHandle, uint32_t dwAccessMask, Event* pEvent) const {
    return Entry<TransmitFn>(IndexOf("ncdTransmit"))(nPortHandle, dwAccessMask, pEvent);
}

std::string CTVectorDriver::ErrorText(Status nStatus) const {
    const char* pszText = Entry<GetErrorStringFn>(IndexOf("ncdGetErrorString"))(nStatus);
    return pszText != nullptr ? std::string(pszText) : std::string();
}
