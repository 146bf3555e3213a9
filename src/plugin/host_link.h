// The host interface lent to the data source and the session handle passed first to every
// host call. The host's thread sets them; the processing thread calls through them, so
// both are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "plugin/host_interfaces.h"

struct STHostLink_t {
    std::atomic<CTDataSourceHost*> pHost{nullptr};
    std::atomic<uint32_t> hSession{0};

    CTDataSourceHost* Host() const { return pHost.load(std::memory_order_acquire); }
    uint32_t Session() const { return hSession.load(std::memory_order_acquire); }
};

using HostLinkPtr = std::shared_ptr<STHostLink_t>;
