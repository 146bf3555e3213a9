#include "socketcan/frame_conversion.h"

#include <linux/can/error.h>

#include <cstring>

#include "common/pcan_record.h"

namespace cansim::socketcan {

using pcan::kMsgTypeExtended;
using pcan::kMsgTypeRemote;

pcanabi::Msg toPcanMsg(const can_frame& frame) {
    pcanabi::Msg msg{};
    const bool extended = (frame.can_id & CAN_EFF_FLAG) != 0;
    msg.id = frame.can_id & (extended ? CAN_EFF_MASK : CAN_SFF_MASK);
    msg.msgType = static_cast<uint8_t>((extended ? kMsgTypeExtended : 0) |
                                       ((frame.can_id & CAN_RTR_FLAG) != 0 ? kMsgTypeRemote : 0));
    msg.len = frame.len > CAN_MAX_DLEN ? CAN_MAX_DLEN : frame.len;
    std::memcpy(msg.data, frame.data, msg.len);
    return msg;
}

std::optional<can_frame> toCanFrame(const pcanabi::Msg& msg) {
    const bool extended = (msg.msgType & kMsgTypeExtended) != 0;
    if (msg.len > CAN_MAX_DLEN || (msg.msgType & ~(kMsgTypeRemote | kMsgTypeExtended)) != 0 ||
        msg.id > (extended ? CAN_EFF_MASK : CAN_SFF_MASK)) {
        return std::nullopt;
    }
    can_frame frame{};
    frame.can_id = msg.id | (extended ? CAN_EFF_FLAG : 0) |
                   ((msg.msgType & kMsgTypeRemote) != 0 ? CAN_RTR_FLAG : 0);
    frame.len = msg.len;
    std::memcpy(frame.data, msg.data, msg.len);
    return frame;
}

std::optional<uint8_t> statusOfErrorFrame(const can_frame& frame) {
    if ((frame.can_id & CAN_ERR_BUSOFF) != 0) {
        return pcanabi::kBusOff;
    }
    if ((frame.can_id & CAN_ERR_CRTL) == 0) {
        return std::nullopt;
    }
    // The gravest state the controller reports, as one frame may report several.
    const uint8_t controller = frame.data[1];
    if ((controller & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE)) != 0) {
        return pcanabi::kBusHeavy;
    }
    if ((controller & (CAN_ERR_CRTL_RX_WARNING | CAN_ERR_CRTL_TX_WARNING)) != 0) {
        return pcanabi::kBusLight;
    }
    if ((controller & (CAN_ERR_CRTL_RX_OVERFLOW | CAN_ERR_CRTL_TX_OVERFLOW)) != 0) {
        return pcanabi::kOverrun;
    }
    return std::nullopt;
}

uint64_t monotonicNs(int64_t realtimeStampNs, int64_t realtimeMinusMonotonicNs) {
    // The difference of two int64 values may not fit in one; 128 bits hold it exactly.
    const __int128 result =
        static_cast<__int128>(realtimeStampNs) - static_cast<__int128>(realtimeMinusMonotonicNs);
    return result < 0 ? 0 : static_cast<uint64_t>(result);
}

}  // namespace cansim::socketcan
