// The state that the host's thread, the receive thread and the processing thread share
// during one data source's acquisitions. Everything here is atomic: any side may clear
// the run flag or set the stop-due state at any moment.
//
// Threads hold this object through a shared_ptr, so a thread abandoned by the stop
// sequence can still read it safely until it ends on its own.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>

#include "platform/event.h"

enum EAcqState : int32_t {
    ACQ_SESSION_DETAILS_DUE = 0,
    ACQ_PARAMETER_LOAD_DUE = 1,
    ACQ_THREADS_DUE_OR_RUNNING = 2,
    ACQ_STOP_DUE = 3,
    ACQ_IDLE = 4,
};

struct STSharedState_t {
    // 0 to 4 (EAcqState).
    std::atomic<int32_t> nAcqState{ACQ_IDLE};
    // The number of the acquisition whose threads may run, 0 while none may. Each thread
    // start takes a new number and its threads keep it, so a thread that the stop sequence
    // abandoned and that comes back later finds its own acquisition over and leaves the
    // next one alone. Each thread reads it on every turn; relaxed order suffices because
    // it carries no data, only "stop".
    std::atomic<int32_t> nRunFlag{0};
    // Set by Arm, cleared at stop.
    std::atomic<int32_t> bArmed{0};
    // 1 while Arm runs its checks: the checks then keep most error lines out of the log.
    std::atomic<int32_t> bArmingCheck{0};
    // Set by Start; lets the PCAN driver-version lines through once during a quiet arm.
    std::atomic<int32_t> bRepeatReport{0};

    // Snapshot of the adapter settings taken by "validate and load adapter", so the threads
    // never read the dialog's settings, which the user-interface thread may be editing.
    std::atomic<int32_t> nCh1Bus{-1};
    std::atomic<int32_t> nCh2Bus{-1};
    std::atomic<int32_t> nTimeOutMs{0};
    // 0 Vector, anything else PCAN.
    std::atomic<int32_t> nCardFamily{0};

    // Written by the receive thread when it starts, read by decoding. Relaxed reads suffice:
    // the receive thread stores the bases before it queues its first frame, and the queue
    // lock orders that frame's take, and so every read of the bases for it, after them.
    std::atomic<uint64_t> ullCounterTimeBase{0};
    std::atomic<uint64_t> ullClockTimeBase{0};

    // Set by decoding after a frame of a channel was decoded, cleared by the Vector
    // receive thread when it queues one; they only decide whether an overrun is logged.
    std::atomic<int32_t> nCh1Decoded{0};
    std::atomic<int32_t> nCh2Decoded{0};

    // The receive thread's last loop turn on the tick clock, and whether it turned since
    // the thread start cleared the flag; the processing thread reads them to notice a
    // receive thread stuck inside a driver call (processing/no_data_rule.h).
    std::atomic<uint32_t> dwReceiveTurnTick{0};
    std::atomic<int32_t> bReceiveTurnSeen{0};
    // Bit n: a receive thread posted event code n for the processing thread to raise
    // (processing/driver_events.h).
    std::atomic<uint32_t> dwPostedDriverEvents{0};

    // Manual-reset; set by Stop from any thread before it waits for the host thread's
    // operation in progress, reset when the stop sequence has run. The long waits of a
    // start (start-up pauses, reading the parameter file) end early when it is set.
    const std::shared_ptr<platform::Event> pStopRequest =
        std::make_shared<platform::Event>(true, false);

    // Manual-reset; created at each thread start. Shared so that a thread that outlives
    // the stop sequence still holds a live object.
    std::shared_ptr<platform::Event> pExitEvent;

    // Host thread: the next acquisition number (never 0), now running.
    int32_t BeginRun() {
        nLastRun = nLastRun == INT32_MAX ? 1 : nLastRun + 1;
        nRunFlag.store(nLastRun);
        return nLastRun;
    }
    bool IsRunning(int32_t nRun) const {
        return nRun != 0 && nRunFlag.load(std::memory_order_relaxed) == nRun;
    }
    // Ends acquisition `nRun`; false when it had already ended, so that the caller leaves
    // the state, which a later acquisition may own by now, as it is.
    bool EndRun(int32_t nRun) {
        return nRun != 0 && nRunFlag.compare_exchange_strong(nRun, 0, std::memory_order_relaxed);
    }

    // Mark failure: idle when armed (the host re-arms), else stop due.
    void MarkFailure() { nAcqState.store(bArmed.load() ? ACQ_IDLE : ACQ_STOP_DUE); }

    bool IsPcanFamily() const { return nCardFamily.load(std::memory_order_relaxed) != 0; }

    // Host time of an adapter time stamp (unsigned wrap-around arithmetic by design).
    uint64_t HostTime(uint64_t ullAdapterTime) const {
        const uint64_t clockBase = ullClockTimeBase.load(std::memory_order_relaxed);
        if (IsPcanFamily()) {
            return ullAdapterTime - ullCounterTimeBase.load(std::memory_order_relaxed) + clockBase;
        }
        return ullAdapterTime + clockBase;
    }

  private:
    // Host thread only.
    int32_t nLastRun = 0;
};

using SharedStatePtr = std::shared_ptr<STSharedState_t>;
