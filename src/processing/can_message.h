// The queued frame record that travels from a receive thread to the processing thread.
#pragma once

#include <cstdint>

struct STCanMsg_t {
    uint32_t id;         // CAN identifier as the adapter delivered it
    uint8_t msgType;     // PCAN message type; 0 from Vector
    uint8_t srcLength;   // PCAN length byte; 0 from Vector
    uint8_t data[8];     // first element = first byte on the bus
    uint8_t flags;       // Vector message flags; 0 from PCAN
    uint8_t length;      // bytes that decoding assembles
    uint8_t channel;     // channel slot: the bus index wired to the receiving channel
    uint16_t pending;    // on the taken copy: frames left behind it (saturating at 65535)
    uint64_t timeStamp;  // adapter receive time, ns, on the adapter's time base
};
