// What the Vector and the PCAN receive threads have in common: the objects they share with
// the data source, the exit test, the time bases and the no-data rule.
#pragma once

#include <cstdint>
#include <memory>

#include "adapters/frame_batch.h"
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
    // The acquisition's number (STSharedState_t::nRunFlag): once it has ended, this thread
    // changes nothing a later acquisition of the data source reads.
    int32_t nRun = 0;

    bool IsRunning() const { return pState->IsRunning(nRun); }
    // Ends the acquisition and sets stop due, unless it has ended already.
    void EndForFailure() const;
    // The frames read last go to the queue, unless a later acquisition, which has the
    // queue to itself, has begun meanwhile.
    void FlushUnlessLaterRun(CTFrameBatch& batch) const;
    // A zero wait on the exit event.
    bool ExitRequested() const { return pExitEvent && pExitEvent->wait(0); }
    // Ends the acquisition after the exit event: run flag 0 and the thread's line.
    void AcknowledgeExit(const char* pszLine) const;
    // Ends the acquisition because no data came for the time-out.
    void StopForNoData() const;
    // Posts a driver event for the processing thread and wakes it to raise it.
    void PostDriverEvent(uint16_t wCode) const;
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
    explicit CTNoDataWatch(const STReceiverContext_t& stContext);

    void DataSeen();
    // Starts the watch at the first idle turn when no data came yet; true once expired.
    bool Expired();
    // For a thread that sleeps while the bus is quiet, after Expired said no: how long it
    // may wait, in real milliseconds, before the time-out falls due. The end of the wait is
    // noted as its next turn, so the processing thread does not take the wait for a
    // driver call that hangs.
    uint32_t QuietWaitMs();
    // After that wait: the thread turns again now.
    void Resumed();

  private:
    // Only while the acquisition runs: a thread abandoned by the stop sequence must not
    // make a later acquisition's stuck receive thread look alive.
    void NoteTurn(uint32_t dwTickMs);

    STSharedState_t& m_stState;
    const int32_t m_nRun;
    const int32_t m_nTimeOutMs;
    bool m_bStarted = false;
    uint32_t m_dwLastDataTick = 0;
};

// How long a receive thread waits when the bus is quiet: 100 µs after the last data,
// doubling on each quiet turn up to 8 ms. A steady stream of frames is read within a
// fraction of a millisecond, an idle bus costs next to no processor, and every wait stays
// short enough for a prompt stop.
class CTIdleBackoff {
  public:
    static constexpr uint32_t kFirstWaitUs = 100;
    static constexpr uint32_t kLongestWaitUs = 8000;

    void DataSeen() { m_dwWaitUs = kFirstWaitUs; }
    // The wait for this quiet turn; the next one is twice as long, up to the longest.
    uint32_t NextWaitUs() {
        const uint32_t dwWaitUs = m_dwWaitUs;
        m_dwWaitUs = dwWaitUs * 2 < kLongestWaitUs ? dwWaitUs * 2 : kLongestWaitUs;
        return dwWaitUs;
    }
  private:
    uint32_t m_dwWaitUs = kFirstWaitUs;
};
