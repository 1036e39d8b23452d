#include "engine/core/oska_stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <SDL2/SDL_hints.h>
#include <signal.h>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

// Written by the handler, read by the frame loop: a lock-free atomic is safe
// to touch from a signal handler.
std::atomic<int> g_stopSignal{0};
std::atomic<int> g_receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int signal) {
    g_stopSignal.store(signal, std::memory_order_relaxed);
    g_receivedSignal.store(signal, std::memory_order_relaxed);
}

}  // namespace

bool installStopSignalHandlers() {
    // SDL would otherwise turn these signals into events of its own queue,
    // which nothing here reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    g_receivedSignal.store(0, std::memory_order_relaxed);
    bool ok = true;
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        if (sigaction(signal, &action, nullptr) != 0) {
            log(LOG_ERROR, "oska::installStopSignalHandlers", __LINE__, "Could not install the handler of [%s]: %s",
                stopSignalName(signal), std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

int takeStopSignal() { return g_stopSignal.exchange(0, std::memory_order_relaxed); }

int receivedStopSignal() { return g_receivedSignal.load(std::memory_order_relaxed); }

const char* stopSignalName(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        default: return "signal";
    }
}

}  // namespace oska
