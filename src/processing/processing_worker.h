// The process-data thread's body: drains the receive queue into the decoder until the run
// flag is cleared or the exit event is signalled.
#pragma once

#include <memory>

#include "platform/event.h"
#include "plugin/worker.h"
#include "processing/frame_decoder.h"

class CTProcessingWorker : public IWorker {
  public:
    // `pExitEvent` is the acquisition's exit event, held for the thread's whole life, and
    // `nRun` its number (STSharedState_t::nRunFlag).
    CTProcessingWorker(const STProcessingLinks_t& stLinks,
                       std::shared_ptr<const CTDecodePlan> pPlan, const CTLapTrigger& lapTrigger,
                       std::shared_ptr<platform::Event> pExitEvent, int32_t nRun);

    uint32_t Run() override;

    // For tests: what the thread has counted so far (read after it ended).
    const CTFrameDecoder& Decoder() const { return m_decoder; }

  private:
    // The loop; returns the exit code.
    uint32_t DrainQueue();

    // Shared ownership of everything the loop touches (see plugin/worker.h); the decoder
    // holds the tables through its plan.
    const STProcessingLinks_t m_stLinks;
    const std::shared_ptr<platform::Event> m_pExitEvent;
    const int32_t m_nRun;
    CTFrameDecoder m_decoder;
};
