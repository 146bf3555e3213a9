// The 36 functions of the Vector driver interface as the simulated library exports them,
// each a thin wrapper that runs the call through the call registry (counts, blocks,
// injected statuses, log) and forwards it to the VectorLibrary of this file.
#include <array>
#include <string_view>
#include <type_traits>

#include "adapters/vector/vector_driver_abi.h"
#include "common/export.h"
#include "common/library_object.h"
#include "common/traced_call.h"
#include "vector/vector_library.h"
#include "vector/vector_status.h"

namespace cansim {
namespace {

using vectorabi::Status;

consteval int fn(std::string_view name) {
    for (std::size_t i = 0; i < std::size(vectorabi::kFunctionNames); ++i) {
        if (name == vectorabi::kFunctionNames[i]) {
            return static_cast<int>(i);
        }
    }
    throw "not a Vector driver function";
}

constexpr std::array<FunctionInfo, std::size(vectorabi::kFunctionNames)> makeFunctionTable() {
    std::array<FunctionInfo, std::size(vectorabi::kFunctionNames)> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = {vectorabi::kFunctionNames[i], i == static_cast<std::size_t>(fn("ncdReceive1"))};
    }
    return table;
}

constexpr auto kFunctions = makeFunctionTable();

vector::VectorLibrary& driver() {
    runtime();  // constructed first, so destroyed after the library that uses it
    static LibraryObject<vector::VectorLibrary> instance;
    static const int configured = applyEnvironmentConfig(runtime(), instance.get());
    (void)configured;
    return instance.get();
}

}  // namespace

Runtime& runtime() {
    static LibraryObject<Runtime> instance(
        kFunctions, StatusDomain{INT16_MIN, INT16_MAX, vectorabi::kQueueIsEmpty});
    return instance.get();
}

SimLibrary& library() {
    return driver();
}

}  // namespace cansim

using cansim::CallArgs;
using cansim::driver;
using cansim::fn;
using vectorabi::Status;

namespace {

template <class Body>
Status traced(int function, Body&& body) {
    return cansim::tracedCall<Status>(function, cansim::vector::kNoResources, body);
}

}  // namespace

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdOpenDriver() {
    return traced(fn("ncdOpenDriver"), [](CallArgs&) { return driver().openDriver(); });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdCloseDriver() {
    return traced(fn("ncdCloseDriver"), [](CallArgs&) { return driver().closeDriver(); });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdGetDriverConfig(int32_t* pChannelCount, void* pConfig) {
    return traced(fn("ncdGetDriverConfig"), [&](CallArgs& args) {
        args.add(pChannelCount != nullptr ? *pChannelCount : 0);
        args.add(pConfig != nullptr);
        const Status status = driver().getDriverConfig(pChannelCount, pConfig);
        args.add(pChannelCount != nullptr ? *pChannelCount : 0);
        return status;
    });
}

CANSIM_EXPORT const char* CDS_DRIVER_CALL ncdGetErrorString(Status status) {
    const char* text = cansim::vector::statusText(status);
    traced(fn("ncdGetErrorString"), [&](CallArgs& args) {
        args.add(status);
        return Status{0};
    });
    return text;
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdOpenPort(int32_t* pPortHandle, const char* pszAppName,
                                                 uint32_t accessMask, uint32_t initMask,
                                                 uint32_t* pPermissionMask, int32_t rxQueueSize) {
    return traced(fn("ncdOpenPort"), [&](CallArgs& args) {
        const Status status = driver().openPort(pPortHandle, pszAppName, accessMask, initMask,
                                                pPermissionMask, rxQueueSize);
        args.add(pPortHandle != nullptr ? *pPortHandle : -1);
        args.add(accessMask);
        args.add(initMask);
        args.add(status == 0 ? *pPermissionMask : 0);
        args.add(rxQueueSize);
        return status;
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdClosePort(int32_t portHandle) {
    return traced(fn("ncdClosePort"), [&](CallArgs& args) {
        args.add(portHandle);
        return driver().closePort(portHandle);
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdSetChannelBitrate(int32_t portHandle, uint32_t accessMask,
                                                          uint32_t bitrate) {
    return traced(fn("ncdSetChannelBitrate"), [&](CallArgs& args) {
        args.add(portHandle);
        args.add(accessMask);
        args.add(bitrate);
        return driver().setBitrate(portHandle, accessMask, bitrate);
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdResetClock(int32_t portHandle) {
    return traced(fn("ncdResetClock"), [&](CallArgs& args) {
        args.add(portHandle);
        return driver().resetClock(portHandle);
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdSetChannelAcceptance(
    int32_t portHandle, uint32_t accessMask, const vectorabi::Acceptance* pAcceptance) {
    return traced(fn("ncdSetChannelAcceptance"), [&](CallArgs& args) {
        args.add(portHandle);
        args.add(accessMask);
        if (pAcceptance != nullptr) {
            args.add(pAcceptance->code);
            args.add(pAcceptance->mask);
        }
        return driver().setAcceptance(portHandle, accessMask, pAcceptance);
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdSetNotification(int32_t portHandle,
                                                        vectorabi::NotificationHandle* pHandle,
                                                        int32_t queueLevel) {
    return traced(fn("ncdSetNotification"), [&](CallArgs& args) {
        args.add(portHandle);
        args.add(pHandle != nullptr ? *pHandle : -1);
        args.add(queueLevel);
        return driver().setNotification(portHandle, pHandle, queueLevel);
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdActivateChannel(int32_t portHandle, uint32_t accessMask) {
    return traced(fn("ncdActivateChannel"), [&](CallArgs& args) {
        args.add(portHandle);
        args.add(accessMask);
        return driver().activate(portHandle, accessMask);
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdDeactivateChannel(int32_t portHandle, uint32_t accessMask) {
    return traced(fn("ncdDeactivateChannel"), [&](CallArgs& args) {
        args.add(portHandle);
        args.add(accessMask);
        return driver().deactivate(portHandle, accessMask);
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdReceive1(int32_t portHandle, vectorabi::Event** ppEvent) {
    return traced(fn("ncdReceive1"), [&](CallArgs& args) {
        args.add(portHandle);
        return driver().receive(portHandle, ppEvent);
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdFlushReceiveQueue(int32_t portHandle) {
    return traced(fn("ncdFlushReceiveQueue"), [&](CallArgs& args) {
        int64_t discarded = 0;
        const Status status = driver().flushReceive(portHandle, discarded);
        args.add(portHandle);
        args.add(discarded);
        return status;
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdFlushTransmitQueue(int32_t portHandle,
                                                           uint32_t accessMask) {
    return traced(fn("ncdFlushTransmitQueue"), [&](CallArgs& args) {
        args.add(portHandle);
        args.add(accessMask);
        return driver().flushTransmit(portHandle, accessMask);
    });
}

CANSIM_EXPORT Status CDS_DRIVER_CALL ncdTransmit(int32_t portHandle, uint32_t accessMask,
                                                 vectorabi::Event* pEvent) {
    return traced(fn("ncdTransmit"), [&](CallArgs& args) {
        args.add(portHandle);
        args.add(accessMask);
        if (pEvent != nullptr) {
            args.add(pEvent->tagData.msg.id);
            args.add(pEvent->tagData.msg.dlc);
            args.add(pEvent->channelIndex);
            args.add(pEvent->tag);
        }
        return driver().transmit(portHandle, accessMask, pEvent);
    });
}

// The names the plug-in resolves but never calls: present so that binding succeeds,
// refusing any call so that an unexpected use shows.
#define CANSIM_UNUSED_FUNCTION(name)                                                         \
    CANSIM_EXPORT Status CDS_DRIVER_CALL name() {                                            \
        return traced(fn(#name), [](CallArgs&) { return cansim::vector::kNotImplemented; }); \
    }

CANSIM_UNUSED_FUNCTION(ncdReceive)
CANSIM_UNUSED_FUNCTION(ncdGetChannelMask)
CANSIM_UNUSED_FUNCTION(ncdSetChannelMode)
CANSIM_UNUSED_FUNCTION(ncdGetApplConfig)
CANSIM_UNUSED_FUNCTION(ncdGetEventString)
CANSIM_UNUSED_FUNCTION(ncdSetApplConfig)
CANSIM_UNUSED_FUNCTION(ncdSetChannelParamsC200)
CANSIM_UNUSED_FUNCTION(ncdGetReceiveQueueLevel)
CANSIM_UNUSED_FUNCTION(ncdSetTimerRate)
CANSIM_UNUSED_FUNCTION(ncdGetChannelIndex)
CANSIM_UNUSED_FUNCTION(ncdSetChannelOutput)
CANSIM_UNUSED_FUNCTION(ncdSetChannelTransceiver)
CANSIM_UNUSED_FUNCTION(ncdSetChannelParams)
CANSIM_UNUSED_FUNCTION(ncdRequestChipState)
CANSIM_UNUSED_FUNCTION(ncdGetState)
CANSIM_UNUSED_FUNCTION(ncdGetChannelVersion)
CANSIM_UNUSED_FUNCTION(ncdSetReceiveMode)
CANSIM_UNUSED_FUNCTION(ncdAddAcceptanceRange)
CANSIM_UNUSED_FUNCTION(ncdRemoveAcceptanceRange)
CANSIM_UNUSED_FUNCTION(ncdResetAcceptance)

// Each export has exactly the type the plug-in calls it through, calling convention
// included (on 32-bit Windows a convention is part of a function's type).
static_assert(std::is_same_v<decltype(&ncdOpenDriver), vectorabi::OpenDriverFn>);
static_assert(std::is_same_v<decltype(&ncdCloseDriver), vectorabi::CloseDriverFn>);
static_assert(std::is_same_v<decltype(&ncdGetDriverConfig), vectorabi::GetDriverConfigFn>);
static_assert(std::is_same_v<decltype(&ncdGetErrorString), vectorabi::GetErrorStringFn>);
static_assert(std::is_same_v<decltype(&ncdOpenPort), vectorabi::OpenPortFn>);
static_assert(std::is_same_v<decltype(&ncdClosePort), vectorabi::ClosePortFn>);
static_assert(std::is_same_v<decltype(&ncdSetChannelBitrate), vectorabi::SetChannelBitrateFn>);
static_assert(std::is_same_v<decltype(&ncdResetClock), vectorabi::ResetClockFn>);
static_assert(
    std::is_same_v<decltype(&ncdSetChannelAcceptance), vectorabi::SetChannelAcceptanceFn>);
static_assert(std::is_same_v<decltype(&ncdSetNotification), vectorabi::SetNotificationFn>);
static_assert(std::is_same_v<decltype(&ncdActivateChannel), vectorabi::ActivateChannelFn>);
static_assert(std::is_same_v<decltype(&ncdDeactivateChannel), vectorabi::DeactivateChannelFn>);
static_assert(std::is_same_v<decltype(&ncdReceive1), vectorabi::Receive1Fn>);
static_assert(std::is_same_v<decltype(&ncdFlushReceiveQueue), vectorabi::FlushReceiveQueueFn>);
static_assert(std::is_same_v<decltype(&ncdFlushTransmitQueue), vectorabi::FlushTransmitQueueFn>);
static_assert(std::is_same_v<decltype(&ncdTransmit), vectorabi::TransmitFn>);
static_assert(std::is_same_v<decltype(&ncdReceive), vectorabi::UnusedFn>);
