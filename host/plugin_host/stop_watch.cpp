// The watch thread behind StopWatch.
#include "plugin_host/stop_watch.h"

namespace host {
namespace {

// How often the watch looks, and how long an end may be due before the record loop is
// taken to be stuck inside a step: far longer than a step interval.
constexpr std::chrono::milliseconds kLookInterval{50};
constexpr std::chrono::milliseconds kGrace{500};

}  // namespace

StopWatch::StopWatch(CTDataSource3& source, const std::atomic<bool>& interrupt,
                     std::optional<std::chrono::duration<double>> duration, Clock::time_point begin)
    : m_source(source), m_interrupt(interrupt), m_duration(duration), m_begin(begin) {
    m_thread = std::thread([this] { watch(); });
}

StopWatch::~StopWatch() {
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool StopWatch::endDue() const {
    return m_interrupt.load(std::memory_order_relaxed) ||
           (m_duration && Clock::now() - m_begin >= *m_duration);
}

void StopWatch::watch() {
    std::optional<Clock::time_point> dueSince;
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, kLookInterval, [this] { return m_finished; })) {
        if (!endDue()) {
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (!dueSince) {
            dueSince = now;
        } else if (now - *dueSince >= kGrace) {
            lock.unlock();
            m_source.Stop();
            return;
        }
    }
}

}  // namespace host
