#include "engine/core/oska_stop_signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <SDL2/SDL_hints.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include "engine/core/oska_activity.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

// Written by the handler, read by the frame loop: a lock-free atomic is safe
// to touch from a signal handler.
std::atomic<int> g_stopSignal{0};
std::atomic<int> g_receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The watchdog. The handler wakes it through the semaphore (sem_post may be
// called from a signal handler); the rest is the main thread's and the
// watchdog's, under the mutex.
sem_t g_wake;
std::atomic<bool> g_watching{false};
std::atomic<bool> g_counting{false};
std::atomic<double> g_watchSeconds{kStopWatchdogSeconds};
std::mutex g_watchMutex;
std::condition_variable g_watchChanged;
bool g_finished = false;            // the shutdown after the signal is over
unsigned g_handlersInstalled = 0;   // a new installation forgets the signal

extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    g_stopSignal.store(signal, std::memory_order_relaxed);
    g_receivedSignal.store(signal, std::memory_order_relaxed);
    if (g_watching.load(std::memory_order_acquire)) sem_post(&g_wake);
    errno = savedErrno;
}

void writeAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, text, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Says what the main thread was doing and ends the program the way the
// signal's default action does. Writes straight to the console: the main
// thread may be stuck holding anything, the log's lock included.
[[noreturn]] void endOnSignal(int signal, double seconds) {
    char activity[kActivityDepth * (kActivityTextSize + 3) + 16];
    describeActivity(activity, sizeof activity);
    char line[sizeof activity + 256];
    const int length = std::snprintf(line, sizeof line,
                                     " e:[oska->stopWatchdog[%d]]: The program did not end within %g s of [%s]; the "
                                     "main thread was busy with: %s. Ending it as [%s] does.\n",
                                     __LINE__, seconds, stopSignalName(signal), activity, stopSignalName(signal));
    if (length > 0) writeAll(STDOUT_FILENO, line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // only when the signal did not end the program
}

void watch() {
    for (;;) {
        while (sem_wait(&g_wake) != 0) {
        }
        while (sem_trywait(&g_wake) == 0) {  // signals that came together make one stop
        }
        std::unique_lock<std::mutex> lock(g_watchMutex);
        const int signal = g_receivedSignal.load(std::memory_order_relaxed);
        if (signal == 0 || g_finished) continue;
        const unsigned installation = g_handlersInstalled;
        const double seconds = g_watchSeconds.load(std::memory_order_relaxed);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
        g_counting.store(true, std::memory_order_relaxed);
        const bool stoodDown = g_watchChanged.wait_until(
            lock, deadline, [&] { return g_finished || g_handlersInstalled != installation; });
        g_counting.store(false, std::memory_order_relaxed);
        if (!stoodDown) endOnSignal(signal, seconds);
    }
}

}  // namespace

bool installStopSignalHandlers() {
    // SDL would otherwise turn these signals into events of its own queue,
    // which nothing here reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    {
        std::lock_guard<std::mutex> lock(g_watchMutex);
        g_receivedSignal.store(0, std::memory_order_relaxed);
        g_finished = false;
        ++g_handlersInstalled;
    }
    g_watchChanged.notify_all();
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

double stopWatchdogSeconds(const char* value) {
    if (!value || !*value) return kStopWatchdogSeconds;
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(value, &end);
    // Only digits, a sign, a point and an exponent: strtod also reads "nan",
    // "inf" and hexadecimal numbers.
    const bool plain = std::strspn(value, "0123456789.+-eE") == std::strlen(value);
    if (plain && end != value && *end == '\0' && errno == 0 && seconds > 0.0 &&
        seconds <= kStopWatchdogMostSeconds)
        return seconds;
    log(LOG_WARNING, "oska::stopWatchdogSeconds", __LINE__,
        "[%s=%s] is not a time in seconds above 0 and at most %g; the stop watchdog keeps its %g s.",
        kStopWatchdogVariable, value, kStopWatchdogMostSeconds, kStopWatchdogSeconds);
    return kStopWatchdogSeconds;
}

bool startStopWatchdog(double seconds) {
    g_watchSeconds.store(seconds, std::memory_order_relaxed);
    if (g_watching.load(std::memory_order_relaxed)) return true;
    if (sem_init(&g_wake, 0, 0) != 0) {
        log(LOG_ERROR, "oska::startStopWatchdog", __LINE__, "Could not start the stop watchdog: %s",
            std::strerror(errno));
        return false;
    }
    try {
        std::thread(watch).detach();
    } catch (const std::system_error& e) {
        log(LOG_ERROR, "oska::startStopWatchdog", __LINE__, "Could not start the stop watchdog: %s", e.what());
        sem_destroy(&g_wake);
        return false;
    }
    g_watching.store(true, std::memory_order_release);
    // A signal that came before the watchdog was there.
    if (g_receivedSignal.load(std::memory_order_relaxed) != 0) sem_post(&g_wake);
    return true;
}

void stopFinished() {
    {
        std::lock_guard<std::mutex> lock(g_watchMutex);
        g_finished = true;
    }
    g_watchChanged.notify_all();
}

bool stopWatchdogCounting() { return g_counting.load(std::memory_order_relaxed); }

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
