#include "engine/data_structures/oska_hash_table.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace oska {

namespace {

// Blocks from this size on are mapped on their own, in whole 2 MiB pages the
// kernel may back with huge pages: a big table then costs a few page faults
// instead of one per 4 KiB, and its random lookups miss the TLB less.
constexpr std::size_t kLargeBlock = std::size_t(2) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t mappedBytes(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* allocateHashTableBlock(std::size_t bytes, std::size_t alignment) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlock && alignment <= kHugePage) {
        const std::size_t size = mappedBytes(bytes);
        void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > start) munmap(mapped, aligned - start);
        const std::uintptr_t tail = start + size + kHugePage - (aligned + size);
        if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif
    return ::operator new(bytes, std::align_val_t(alignment));
}

void releaseHashTableBlock(void* block, std::size_t bytes, std::size_t alignment) {
    if (!block) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlock && alignment <= kHugePage) {
        munmap(block, mappedBytes(bytes));
        return;
    }
#endif
    ::operator delete(block, std::align_val_t(alignment));
}

}  // namespace oska
