// One data call of a data source (samples, an event, a lap, a record) on its way from the
// data source's thread to the store's writer thread: the arguments by value, the bytes
// the call pointed at copied inside it when they are few, into the batch beside it when
// not.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

enum class StoreCallKind : uint8_t { Samples, Event, Lap, Record };

struct StoreCall {
    // Bytes up to this size travel inside the call: a sample call's copy is then one store.
    static constexpr uint32_t kInlineBytes = 8;

    uint64_t timeNs = 0;
    uint32_t id = 0;      // channel, event index, lap number or record identifier
    uint32_t detail = 0;  // sample count, event code, lap kind or record sequence
    uint32_t size = 0;    // bytes the call pointed at
    StoreCallKind kind = StoreCallKind::Samples;
    // False: the call passed no bytes, or none that may be read (a size that does not
    // match its channel); the store then keeps it as unreadable.
    bool hasData = false;
    // The bytes themselves when they fit, otherwise where they start in the batch.
    uint64_t payload = 0;
};
static_assert(StoreCall::kInlineBytes <= sizeof(StoreCall::payload));

// Calls in the order they were made, with their bytes.
struct StoreCallBatch {
    std::vector<StoreCall> calls;
    std::vector<uint8_t> bytes;

    // The bytes of `call`, one of this batch's calls, or null when it passed none.
    const uint8_t* data(const StoreCall& call) const {
        if (!call.hasData) {
            return nullptr;
        }
        if (call.size <= StoreCall::kInlineBytes) {
            return reinterpret_cast<const uint8_t*>(&call.payload);
        }
        return bytes.data() + call.payload;
    }
    void clear() {
        calls.clear();
        bytes.clear();
    }
};

}  // namespace host
