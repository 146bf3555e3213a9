// The process-data thread loop (see processing_worker.h).
#include "processing/processing_worker.h"

#include "platform/clock.h"
#include "processing/driver_events.h"
#include "processing/no_data_rule.h"

CTProcessingWorker::CTProcessingWorker(const STProcessingLinks_t& stLinks,
                                       std::shared_ptr<const CTDecodePlan> pPlan,
                                       const CTLapTrigger& lapTrigger,
                                       std::shared_ptr<platform::Event> pExitEvent, int32_t nRun)
    : m_stLinks(stLinks),
      m_pExitEvent(std::move(pExitEvent)),
      m_nRun(nRun),
      m_decoder(stLinks, std::move(pPlan), lapTrigger) {}

uint32_t CTProcessingWorker::Run() {
    const uint32_t dwExitCode = DrainQueue();
    // The next acquisition's start then finds the queue's ring free.
    m_decoder.ReleaseBatch(*m_stLinks.pQueue);
    m_decoder.EventStats().LogFrameLosses();
    return dwExitCode;
}

uint32_t CTProcessingWorker::DrainQueue() {
    STSharedState_t& shared = *m_stLinks.pShared;
    CTReceiveQueue& queue = *m_stLinks.pQueue;
    for (;;) {
        // Any thread may clear the flag, and a later acquisition may own it by now.
        if (!shared.IsRunning(m_nRun)) {
            return 0;
        }
        if (m_pExitEvent != nullptr && m_pExitEvent->wait(0)) {
            shared.EndRun(m_nRun);
            m_stLinks.pLog->WriteLog("Exit event occur, stop processing data thread");
            return 0;
        }
        RaisePostedDriverEvents(shared, m_decoder.EventStats());
        if (m_decoder.DecodeBatch(queue) == 0) {
            platform::Clock& clock = platform::clock();
            const uint32_t dwNowMs = clock.tickCountMs();
            if (ReceiveThreadStalled(shared, dwNowMs)) {
                StopForNoData(shared, m_nRun, *m_stLinks.pLog);
                return 0;
            }
            // Sleeps, with no timer, until a frame is appended, another thread wakes the
            // queue (exit event, run flag cleared, driver event posted) or the watch on
            // the receive thread falls due.
            queue.WaitForFrames(clock.realWaitMs(MsUntilStallCheck(shared, dwNowMs)));
        }
    }
}
