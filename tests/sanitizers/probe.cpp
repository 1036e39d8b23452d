// Runs into the sanitizer finding its argument names ("none": no finding),
// for the check that every kind of finding leaves a report behind.
// "dynamic_tls MODULE" has no finding either: it sets up what once made the
// leak check at exit die (see environment.sh).
#include <dlfcn.h>

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

int overflow(int by) {
    volatile int big = INT_MAX;
    return big + by;  // signed overflow for any positive `by`
}

// Scrubs the stack below the caller, so that no copy of a pointer there
// keeps a block reachable.
__attribute__((noinline)) void scrubStack() {
    volatile char area[4096];
    for (auto& byte : area) byte = 0;
}

// What the threads placing the module's blocks report; they then wait until
// the process ends.
std::mutex g_mutex;
auto* g_changed = new std::condition_variable;  // never destroyed: waited on at exit
int g_threads = 0;
bool g_placed = false;

constexpr std::size_t kTlsBlockSize = 48;  // t_slots in probe_tls_module.cpp

// On a thread of its own, which is still waiting when the process ends:
// blocks of the module's block size are allocated until the next would start
// 16 bytes into a page (where the runtime looks for a header in front of a
// block), the module's block for the thread is allocated there by its first
// use, and a heap block is held only through it.
void placeTlsBlock(void* (*block)(), void (*hold)()) {
    char* previous = static_cast<char*>(std::malloc(kTlsBlockSize));
    std::ptrdiff_t step = 0;
    for (int i = 0; i < 4096; ++i) {
        char* next = static_cast<char*>(std::malloc(kTlsBlockSize));
        const std::ptrdiff_t nextStep = next - previous;
        std::free(previous);
        previous = next;
        const bool steady = nextStep == step && step > 0;
        step = nextStep;
        if (steady && (reinterpret_cast<std::uintptr_t>(next + step) & 4095) == 16) break;
    }
    std::free(previous);
    const bool placed = (reinterpret_cast<std::uintptr_t>(block()) & 4095) == 16;
    hold();
    scrubStack();
    std::unique_lock<std::mutex> lock(g_mutex);
    g_threads += 1;
    g_placed = g_placed || placed;
    g_changed->notify_all();
    for (;;) g_changed->wait(lock);
}

int dynamicTls(const char* module) {
    void* library = module ? dlopen(module, RTLD_NOW) : nullptr;
    if (!library) {
        std::fprintf(stderr, "cannot load the module: %s\n", module ? dlerror() : "none given");
        return 3;
    }
    auto block = reinterpret_cast<void* (*)()>(dlsym(library, "probe_tls_block"));
    auto hold = reinterpret_cast<void (*)()>(dlsym(library, "probe_tls_hold"));
    if (!block || !hold) return 3;
    std::unique_lock<std::mutex> lock(g_mutex);
    for (int tries = 1; tries <= 16 && !g_placed; ++tries) {
        std::thread(placeTlsBlock, block, hold).detach();
        g_changed->wait(lock, [tries] { return g_threads == tries; });
    }
    std::printf("a thread-local block 16 bytes into a page: %s after %d threads\n", g_placed ? "placed" : "not placed",
                g_threads);
    return g_placed ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "none") == 0) return 0;
    if (std::strcmp(what, "signed_overflow") == 0) return overflow(argc) == 0;
    if (std::strcmp(what, "signed_overflow_on_a_thread") == 0) {
        int result = 0;
        std::thread worker([&] { result = overflow(argc); });
        worker.join();
        return result == 0;
    }
    if (std::strcmp(what, "use_after_free") == 0) {
        char* volatile block = static_cast<char*>(std::malloc(8));
        std::free(block);
        return block[0];
    }
    if (std::strcmp(what, "leak") == 0) {
        void* volatile block = std::malloc(64);
        std::memset(block, 1, 64);
        block = nullptr;
        return 0;
    }
    if (std::strcmp(what, "dynamic_tls") == 0) return dynamicTls(argc > 2 ? argv[2] : nullptr);
    return 2;  // unknown kind
}
