// Ends an acquisition whose start blocks the host's thread. The record loop tests its
// interrupt and its duration between steps, but a step can take long (a long pause in the
// start-up messages, a huge parameter file); once an end has been due for a moment without
// the loop seeing it, this watch calls Stop from its own thread, which asks the data
// source's operation in progress to end early and then runs the stop sequence.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "plugin/data_source_interface.h"

namespace host {

class StopWatch {
  public:
    using Clock = std::chrono::steady_clock;

    StopWatch(CTDataSource3& source, const std::atomic<bool>& interrupt,
              std::optional<std::chrono::duration<double>> duration, Clock::time_point begin);
    // Ends the watch; call once the record loop itself has seen the end.
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    // True when the interrupt is set or the duration has passed.
    bool endDue() const;

  private:
    void watch();

    CTDataSource3& m_source;
    const std::atomic<bool>& m_interrupt;
    const std::optional<std::chrono::duration<double>> m_duration;
    const Clock::time_point m_begin;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace host
