// What the Vector and the PCAN receive threads have in common: the objects they share with
// the data source, the exit test, the time bases and the no-data rule.
#pragma once

#include <cstdint>
#include <memory>

#include "log/diagnostic_log.h"
#include "platform/event.h"
#include "plugin/shared_state.h"
#include "plugin/worker.h"
#include "processing/receive_queue.h"

// A receive thread's body that ends once the data source no longer holds the thread's
// handle. The data source creates the thread suspended, stores the handle, calls
// SetHandleHeld(true) and resumes it; the stop sequence calls SetHandleHeld(false) when it
// lets go of the handle.
class IReceiveWorker : public IWorker {
  public:
    virtual void SetHandleHeld(bool bHeld) = 0;
};

// Everything a receive thread touches besides its driver binding. Held by shared
// ownership, so a thread abandoned by the stop sequence still finds live objects.
struct STReceiverContext_t {
    SharedStatePtr pState;
    ReceiveQueuePtr pQueue;
    DiagnosticLogPtr pLog;
    // The acquisition's exit event; a later acquisition creates a new one, this one lives
    // on for the thread that holds it.
    std::shared_ptr<platform::Event> pExitEvent;

    bool IsRunning() const { return pState->nRunFlag.load(std::memory_order_relaxed) != 0; }
    // A zero wait on the exit event.
    bool ExitRequested() const { return pExitEvent && pExitEvent->wait(0); }
    // Ends the acquisition after the exit event: run flag 0 and the thread's line.
    void AcknowledgeExit(const char* pszLine) const;
    // Ends the acquisition because no data came for the time-out.
    void StopForNoData() const;
    // The counter and clock time bases that decoding needs, taken at thread start.
    void SetTimeBases() const;
};

// The no-data rule: the time since the last data, on the tick clock, has reached the
// time-out. The tick difference is taken unsigned, so the 49.7-day wrap is harmless.
// Every call also tells `stState` that the receive thread is still turning.
class CTNoDataWatch {
  public:
    // Counts as the thread's first turn, so a driver call that hangs before the loop is
    // noticed too.
    explicit CTNoDataWatch(STSharedState_t& stState);

    void DataSeen();
    // Starts the watch at the first idle turn when no data came yet; true once expired.
    bool Expired();

  private:
    STSharedState_t& m_stState;
    const int32_t m_nTimeOutMs;
    bool m_bStarted = false;
    uint32_t m_dwLastDataTick = 0;
};
