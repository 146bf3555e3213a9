// The PCAN driver functions of one channel's library: the CAN_ names, or the CAN2_ names
// when built with CANSIM_PCAN_SECOND_CHANNEL=1 (the second channel of a two-channel card).
// Each runs through the call registry and forwards to this library's PcanLibrary.
#include <array>
#include <string_view>
#include <type_traits>

#include "adapters/pcan/pcan_driver_abi.h"
#include "common/export.h"
#include "common/library_object.h"
#include "common/traced_call.h"
#include "pcan/pcan_library.h"

#if CANSIM_PCAN_SECOND_CHANNEL
#define CANSIM_PCAN_FUNCTION(suffix) CAN2_##suffix
#define CANSIM_PCAN_PREFIX "CAN2_"
#else
#define CANSIM_PCAN_FUNCTION(suffix) CAN_##suffix
#define CANSIM_PCAN_PREFIX "CAN_"
#endif

namespace cansim {
namespace {

using pcanabi::Status;

enum Function { kInit, kRead, kReadEx, kWrite, kResetClient, kClose };

constexpr std::array<FunctionInfo, 6> kFunctions = {{
    {CANSIM_PCAN_PREFIX "Init", false},
    {CANSIM_PCAN_PREFIX "Read", true},
    {CANSIM_PCAN_PREFIX "ReadEx", true},
    {CANSIM_PCAN_PREFIX "Write", false},
    {CANSIM_PCAN_PREFIX "ResetClient", false},
    {CANSIM_PCAN_PREFIX "Close", false},
}};

pcan::PcanLibrary& driver() {
    runtime();  // constructed first, so destroyed after the library that uses it
    static LibraryObject<pcan::PcanLibrary> instance(CANSIM_PCAN_SECOND_CHANNEL ? 1 : 0);
    static const int configured = applyEnvironmentConfig(runtime(), instance.get());
    (void)configured;
    return instance.get();
}

template <class Body>
Status traced(Function function, Body&& body) {
    return tracedCall<Status>(function, pcanabi::kResource, body);
}

}  // namespace

Runtime& runtime() {
    static LibraryObject<Runtime> instance(
        kFunctions, StatusDomain{0, INT32_MAX, static_cast<int32_t>(pcanabi::kQRcvEmpty)});
    return instance.get();
}

SimLibrary& library() {
    return driver();
}

}  // namespace cansim

using cansim::CallArgs;

CANSIM_EXPORT pcanabi::Status CDS_DRIVER_CALL CANSIM_PCAN_FUNCTION(Init)(uint16_t btr0btr1,
                                                                         int32_t msgType) {
    return cansim::traced(cansim::kInit, [&](CallArgs& args) {
        args.add(btr0btr1);
        args.add(msgType);
        return cansim::driver().init(btr0btr1, msgType);
    });
}

CANSIM_EXPORT pcanabi::Status CDS_DRIVER_CALL CANSIM_PCAN_FUNCTION(Read)(pcanabi::Msg* pMsg) {
    return cansim::traced(cansim::kRead,
                          [&](CallArgs&) { return cansim::driver().read(pMsg, nullptr); });
}

CANSIM_EXPORT pcanabi::Status CDS_DRIVER_CALL
CANSIM_PCAN_FUNCTION(ReadEx)(pcanabi::Msg* pMsg, pcanabi::Timestamp* pTimestamp) {
    return cansim::traced(cansim::kReadEx, [&](CallArgs&) {
        return pTimestamp == nullptr ? pcanabi::kParmVal : cansim::driver().read(pMsg, pTimestamp);
    });
}

CANSIM_EXPORT pcanabi::Status CDS_DRIVER_CALL CANSIM_PCAN_FUNCTION(Write)(pcanabi::Msg* pMsg) {
    return cansim::traced(cansim::kWrite, [&](CallArgs& args) {
        if (pMsg != nullptr) {
            args.add(pMsg->id);
            args.add(pMsg->msgType);
            args.add(pMsg->len);
        }
        return cansim::driver().write(pMsg);
    });
}

CANSIM_EXPORT pcanabi::Status CDS_DRIVER_CALL CANSIM_PCAN_FUNCTION(ResetClient)() {
    return cansim::traced(cansim::kResetClient, [&](CallArgs& args) {
        int64_t discarded = 0;
        const pcanabi::Status status = cansim::driver().resetClient(discarded);
        args.add(discarded);
        return status;
    });
}

CANSIM_EXPORT pcanabi::Status CDS_DRIVER_CALL CANSIM_PCAN_FUNCTION(Close)() {
    return cansim::traced(cansim::kClose, [](CallArgs&) { return cansim::driver().close(); });
}

// Each export has exactly the type the plug-in calls it through, calling convention
// included (on 32-bit Windows a convention is part of a function's type).
static_assert(std::is_same_v<decltype(&CANSIM_PCAN_FUNCTION(Init)), pcanabi::InitFn>);
static_assert(std::is_same_v<decltype(&CANSIM_PCAN_FUNCTION(Read)), pcanabi::ReadFn>);
static_assert(std::is_same_v<decltype(&CANSIM_PCAN_FUNCTION(ReadEx)), pcanabi::ReadExFn>);
static_assert(std::is_same_v<decltype(&CANSIM_PCAN_FUNCTION(Write)), pcanabi::WriteFn>);
static_assert(std::is_same_v<decltype(&CANSIM_PCAN_FUNCTION(ResetClient)), pcanabi::ResetClientFn>);
static_assert(std::is_same_v<decltype(&CANSIM_PCAN_FUNCTION(Close)), pcanabi::CloseFn>);
