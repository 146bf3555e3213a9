// The Vector driver library with its 36 entry points resolved by name. Immutable once
// loaded: the binding and a running receive thread share it, so the library stays mapped
// while either of them may still call into it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "adapters/vector/vector_driver_abi.h"
#include "platform/dynamic_library.h"

class CTVectorDriver {
  public:
    static constexpr size_t kFunctionCount = 36;

    // Null when the library does not load (nLastMissingNumber 0) or lacks a name
    // (nLastMissingNumber: the 1-based number of the last missing name).
    static std::shared_ptr<const CTVectorDriver> Load(const std::string& strFileName,
                                                      int32_t& nLastMissingNumber);

    vectorabi::Status OpenDriver() const;
    vectorabi::Status CloseDriver() const;
    vectorabi::Status GetDriverConfig(int32_t* pnChannelCount, void* pConfig) const;
    vectorabi::Status OpenPort(int32_t* pnPortHandle, const char* pszAppName, uint32_t dwAccessMask,
                               uint32_t dwInitMask, uint32_t* pdwPermissionMask,
                               int32_t nRxQueueSize) const;
    vectorabi::Status ClosePort(int32_t nPortHandle) const;
    vectorabi::Status SetChannelBitrate(int32_t nPortHandle, uint32_t dwAccessMask,
                                        uint32_t dwBitrate) const;
    vectorabi::Status ResetClock(int32_t nPortHandle) const;
    vectorabi::Status SetChannelAcceptance(int32_t nPortHandle, uint32_t dwAccessMask,
                                           const vectorabi::Acceptance& stAcceptance) const;
    vectorabi::Status SetNotification(int32_t nPortHandle, vectorabi::NotificationHandle* pHandle,
                                      int32_t nQueueLevel) const;
    vectorabi::Status ActivateChannel(int32_t nPortHandle, uint32_t dwAccessMask) const;
    vectorabi::Status DeactivateChannel(int32_t nPortHandle, uint32_t dwAccessMask) const;
    vectorabi::Status Receive1(int32_t nPortHandle, vectorabi::Event** ppEvent) const;
    vectorabi::Status FlushReceiveQueue(int32_t nPortHandle) const;
    vectorabi::Status FlushTransmitQueue(int32_t nPortHandle, uint32_t dwAccessMask) const;
    vectorabi::Status Transmit(int32_t nPortHandle, uint32_t dwAccessMask,
                               vectorabi::Event* pEvent) const;
    // The driver's text for a status; empty when the driver gives none.
    std::string ErrorText(vectorabi::Status nStatus) const;

  private:
    CTVectorDriver() = default;
    template <typename Fn>
    Fn Entry(size_t nIndex) const;

    std::unique_ptr<platform::DynamicLibrary> m_pLibrary;
    std::array<void*, kFunctionCount> m_arrEntries{};
};
