// The body of one acquisition thread (a receive thread or the processing thread).
//
// A worker holds shared ownership of everything it touches (shared state, queue, log, exit
// event, driver library), so that a thread which outlives the stop sequence's waits can be
// abandoned and still ends on its own without touching freed memory.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/thread.h"

class IWorker {
  public:
    virtual ~IWorker() = default;
    // The thread's exit code: the run flag's value when the loop ends.
    virtual uint32_t Run() = 0;
};

// Starts `worker` on a new platform thread; the thread keeps its own reference until Run
// returns. Null when the thread cannot be created.
std::unique_ptr<platform::Thread> StartWorkerThread(std::shared_ptr<IWorker> worker,
                                                    bool startSuspended);
