// A library the sanitizer probe loads at run time: its thread-local storage
// is of the general-dynamic kind, so each thread's block of it is allocated
// (with malloc) on the thread's first use.
#include <cstdlib>
#include <cstring>

namespace {

thread_local void* t_slots[6];  // 48 bytes: the block's size

}  // namespace

// The calling thread's block (allocated on its first call).
extern "C" void* probe_tls_block() { return t_slots; }

// Allocates a heap block that only the calling thread's block points to.
extern "C" void probe_tls_hold() {
    void* held = std::malloc(100);
    std::memset(held, 1, 100);
    t_slots[0] = held;
}
