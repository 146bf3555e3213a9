// What the data source asks of frame processing, on the host's thread, in the order of an
// acquisition start:
//   Reset()                     parameter load, before parsing
//   ConfigureLapTrigger(...)    parameter load, after the Event channel
//   DefineStatisticsChannels()  parameter load, right after the lap trigger
//   BuildDecodePlan(...)        after a successful load
//   CreateWorker(...)           thread start, after the exit event has been created
// The per-acquisition counters (events, dropped frames, statistics, laps) live in the
// worker that CreateWorker makes, so they start from zero with each acquisition and a
// worker abandoned by the stop sequence never shares them with the next one.
#pragma once

#include <memory>
#include <string>

#include "log/diagnostic_log.h"
#include "params/parameter_tables.h"
#include "plugin/host_link.h"
#include "plugin/shared_state.h"
#include "plugin/worker.h"
#include "processing/decode_plan.h"
#include "processing/lap_trigger.h"
#include "processing/receive_queue.h"

class CTProcessingState {
  public:
    // Forgets the lap trigger (disabled, identifier 0) and any plan not yet handed over.
    void Reset();
    // The settings "Lap Trigger" (non-zero: enabled) and "Lap Trigger ID".
    void ConfigureLapTrigger(bool bEnabled, const std::string& strLapTriggerID,
                             CTDiagnosticLog& log);
    void DefineStatisticsChannels(const STHostLink_t& stHostLink, CTDiagnosticLog& log);
    // Plans decoding of `pTables`, which the plan keeps. False when an entry of the
    // tables was out of range (logged; its frames decode nothing).
    bool BuildDecodePlan(std::shared_ptr<CTParameterTables> pTables, CTDiagnosticLog& log);
    // The body of the process-data thread. Uses the plan of BuildDecodePlan when it was
    // built from `pTables`, otherwise plans them now; the plan goes to the worker. The
    // exit event is the one `pShared` holds at this moment.
    std::shared_ptr<IWorker> CreateWorker(SharedStatePtr pShared, ReceiveQueuePtr pQueue,
                                          std::shared_ptr<CTParameterTables> pTables,
                                          HostLinkPtr pHostLink, DiagnosticLogPtr pLog);

    const CTLapTrigger& LapTrigger() const { return m_lapTrigger; }

  private:
    CTLapTrigger m_lapTrigger;
    std::shared_ptr<CTDecodePlan> m_pPlan;
};
