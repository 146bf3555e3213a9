// The long-lived objects of the data source that the processing thread shares, held by
// shared_ptr so that a thread abandoned by the stop sequence still ends safely.
#pragma once

#include "log/diagnostic_log.h"
#include "plugin/host_link.h"
#include "plugin/shared_state.h"
#include "processing/receive_queue.h"

struct STProcessingLinks_t {
    SharedStatePtr pShared;
    ReceiveQueuePtr pQueue;
    HostLinkPtr pHostLink;
    DiagnosticLogPtr pLog;
};
