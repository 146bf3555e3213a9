// Texts of the simulated Vector driver's statuses.
#include "vector/vector_status.h"

namespace cansim::vector {

const char* statusText(Status status) {
    switch (status) {
        case vectorabi::kSuccess:
            return "no error";
        case vectorabi::kQueueIsEmpty:
            return "receive queue is empty";
        case vectorabi::kTransmitQueueFull:
            return "transmit queue is full";
        case kWrongParameter:
            return "wrong parameter";
        case kInvalidAccess:
            return "channel access not granted";
        case kNotImplemented:
            return "not implemented by the simulated driver";
        case kInvalidPort:
            return "invalid port handle";
        case kNoResources:
            return "no resources left";
        case kDriverNotOpen:
            return "driver is not open";
        default:
            return "unknown status";
    }
}

}  // namespace cansim::vector
