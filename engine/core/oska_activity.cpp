#include "engine/core/oska_activity.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace oska {

namespace {

// One open scope: a lasting name, or (name null) a copied text. Every field
// is a lock-free atomic, so a reader on another thread, or in a signal
// handler, never races the main thread; relaxed stores of bytes cost what
// plain ones do.
struct Slot {
    std::atomic<const char*> name{nullptr};
    std::atomic<char> text[kActivityTextSize]{};
};
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<char>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

Slot g_slots[kActivityDepth];
// Scopes open now; the slots below it are written before it is raised.
std::atomic<int> g_depth{0};

struct Writer {
    char* out;
    std::size_t size;
    std::size_t used = 0;

    void put(char c) {
        if (used + 1 < size) out[used++] = c;
    }
    void put(const char* text) {
        for (; *text; ++text) put(*text);
    }
};

}  // namespace

ActivityScope::ActivityScope(const char* name) {
    const int depth = g_depth.load(std::memory_order_relaxed);
    if (depth >= 0 && depth < kActivityDepth) g_slots[depth].name.store(name ? name : "", std::memory_order_relaxed);
    g_depth.store(depth + 1, std::memory_order_release);
}

ActivityScope::ActivityScope(Format, const char* format, ...) {
    const int depth = g_depth.load(std::memory_order_relaxed);
    if (depth >= 0 && depth < kActivityDepth) {
        char text[kActivityTextSize] = {};
        if (format) {
            va_list args;
            va_start(args, format);
            std::vsnprintf(text, sizeof text, format, args);
            va_end(args);
        }
        Slot& slot = g_slots[depth];
        for (std::size_t i = 0; i < kActivityTextSize; ++i) {
            slot.text[i].store(text[i], std::memory_order_relaxed);
            if (!text[i]) break;
        }
        slot.name.store(nullptr, std::memory_order_relaxed);
    }
    g_depth.store(depth + 1, std::memory_order_release);
}

ActivityScope::~ActivityScope() {
    g_depth.store(g_depth.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

void describeActivity(char* out, std::size_t size) {
    if (!out || size == 0) return;
    Writer writer{out, size};
    const int open = g_depth.load(std::memory_order_acquire);
    const int described = open < kActivityDepth ? open : kActivityDepth;
    for (int i = 0; i < described; ++i) {
        if (i > 0) writer.put(" > ");
        const Slot& slot = g_slots[i];
        if (const char* name = slot.name.load(std::memory_order_relaxed)) {
            writer.put(name);
            continue;
        }
        for (std::size_t c = 0; c < kActivityTextSize; ++c) {
            const char ch = slot.text[c].load(std::memory_order_relaxed);
            if (!ch) break;
            writer.put(ch);
        }
    }
    if (open > described) writer.put(" > ...");
    if (open <= 0) writer.put("nothing recorded");
    out[writer.used] = '\0';
}

}  // namespace oska
