// The interrupt flag and its signal handler.
#include "plugin_host/interrupt.h"

#include <signal.h>

namespace host {
namespace {

// Written by the signal handler, read by the acquisition loop. A lock-free atomic is
// safe to store from a handler.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) {
    g_interrupted.store(true, std::memory_order_relaxed);
}

void ignore(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    ignore(SIGPIPE);
}

const std::atomic<bool>& interruptFlag() {
    return g_interrupted;
}

void ignoreFileSizeLimitSignal() {
    ignore(SIGXFSZ);
}

}  // namespace host
