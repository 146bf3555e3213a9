// The PCAN driver functions of one channel's library on SocketCAN: the CAN_ names, or the
// CAN2_ names when built with CDS_SOCKETCAN_SECOND_CHANNEL=1.
#include "adapters/pcan/pcan_driver_abi.h"
#include "common/export.h"
#include "common/own_library_name.h"
#include "socketcan/socketcan_channel.h"
#include "socketcan/socketcan_config.h"

#if CDS_SOCKETCAN_SECOND_CHANNEL
#define CDS_SOCKETCAN_FUNCTION(suffix) CAN2_##suffix
#else
#define CDS_SOCKETCAN_FUNCTION(suffix) CAN_##suffix
#endif

namespace cansim::socketcan {
namespace {

// Built on first use, so the configuration is read when the plug-in first calls, and
// again after the plug-in unloads and reloads the library.
SocketCanChannel& channel() {
    static SocketCanChannel instance = [] {
        const std::string library = ownLibraryName("socketcan");
        InterfaceChoice choice = interfaceFromEnvironment(library, CDS_SOCKETCAN_SECOND_CHANNEL);
        return SocketCanChannel(makeKernelCanSystem(), library, std::move(choice.interfaceName),
                                std::move(choice.error));
    }();
    return instance;
}

}  // namespace
}  // namespace cansim::socketcan

using cansim::socketcan::channel;

CANSIM_EXPORT pcanabi::Status CDS_SOCKETCAN_FUNCTION(Init)(uint16_t btr0btr1, int32_t msgType) {
    return channel().init(btr0btr1, msgType);
}

CANSIM_EXPORT pcanabi::Status CDS_SOCKETCAN_FUNCTION(Read)(pcanabi::Msg* pMsg) {
    return channel().read(pMsg, nullptr);
}

CANSIM_EXPORT pcanabi::Status CDS_SOCKETCAN_FUNCTION(ReadEx)(pcanabi::Msg* pMsg,
                                                             pcanabi::Timestamp* pTimestamp) {
    return pTimestamp == nullptr ? pcanabi::kParmVal : channel().read(pMsg, pTimestamp);
}

CANSIM_EXPORT pcanabi::Status CDS_SOCKETCAN_FUNCTION(Write)(pcanabi::Msg* pMsg) {
    return channel().write(pMsg);
}

CANSIM_EXPORT pcanabi::Status CDS_SOCKETCAN_FUNCTION(ResetClient)() {
    return channel().resetClient();
}

CANSIM_EXPORT pcanabi::Status CDS_SOCKETCAN_FUNCTION(Close)() {
    return channel().close();
}
