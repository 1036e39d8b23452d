#include "engine/memory/oska_allocator.h"

#include <cstdlib>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {
constexpr std::uint64_t kHeaderSize = 16;
}

// ---- StackAllocator ----------------------------------------------------------

StackAllocator::StackAllocator(void* region, std::uint64_t size)
    : RegionAllocator(region, size), m_top(m_begin), m_remaining(region ? size : 0) {}

void* StackAllocator::allocate(std::uint64_t size, std::uint64_t alignment) {
    if (alignment < 8) alignment = 8;
    const std::uint64_t gap = alignmentGap(reinterpret_cast<std::uintptr_t>(m_top), alignment);
    if (m_remaining < size + kHeaderSize || m_remaining < gap + size + kHeaderSize) return nullptr;
    auto* header = reinterpret_cast<std::uint64_t*>(m_top + gap);
    header[0] = size + kHeaderSize;
    header[1] = gap;
    m_top += gap + size + kHeaderSize;
    m_remaining -= gap + size + kHeaderSize;
    return reinterpret_cast<unsigned char*>(header) + kHeaderSize;
}

void StackAllocator::deallocate(void* pointer) {
    if (!pointer) return;
    auto* bytes = static_cast<unsigned char*>(pointer);
    if (!OSKA_ASSERT(bytes >= m_begin + kHeaderSize && bytes <= m_top,
                     "StackAllocator::deallocate was given a block it does not hold.")) {
        return;
    }
    auto* header = reinterpret_cast<std::uint64_t*>(bytes - kHeaderSize);
    const std::uint64_t sizeWithHeader = header[0];
    const std::uint64_t gap = header[1];
    unsigned char* start = reinterpret_cast<unsigned char*>(header) - gap;
    const std::uint64_t span = gap + sizeWithHeader;
    // Blocks come back in reverse order; anything else would corrupt the stack.
    if (!OSKA_ASSERT(start >= m_begin && start + span == m_top,
                     "StackAllocator::deallocate must free the most recent block first.")) {
        return;
    }
    m_top = start;
    m_remaining += span;
    std::memset(start, kFreedByte, span);
}

// ---- FreeListAllocator -------------------------------------------------------

FreeListAllocator::FreeListAllocator(void* region, std::uint64_t size) : RegionAllocator(region, size) {
    if (region && size > kHeaderSize) {
        m_head = m_begin;
        setNext(m_head, nullptr);
        setSize(m_head, size - kHeaderSize);
    }
}

void* FreeListAllocator::allocate(std::uint64_t size, std::uint64_t alignment) {
    Block previous = nullptr;
    Block block = m_head;
    while (block && !(sizeOf(block) > size + alignment + kHeaderSize)) {
        previous = block;
        block = nextOf(block);
    }
    if (!block) return nullptr;

    const std::uint64_t gap = alignmentGap(reinterpret_cast<std::uintptr_t>(block), alignment);
    const std::uint64_t oldSize = sizeOf(block);
    const Block oldNext = nextOf(block);

    unsigned char* header = block + gap;
    const Block rest = header + kHeaderSize + size;
    setSize(rest, oldSize - size - kHeaderSize - gap);
    setNext(rest, oldNext);
    if (previous) setNext(previous, rest); else m_head = rest;

    std::memset(block, kGapByte, gap);
    std::memcpy(header, &size, sizeof(size));
    std::memcpy(header + 8, &gap, sizeof(gap));
    m_used += size + gap;
    return header + kHeaderSize;
}

void FreeListAllocator::deallocate(void* pointer) {
    if (!pointer) return;
    if (!OSKA_ASSERT(static_cast<unsigned char*>(pointer) >= m_begin + kHeaderSize && owns(pointer),
                     "FreeListAllocator::deallocate was given a block it does not hold.")) {
        return;
    }
    unsigned char* header = static_cast<unsigned char*>(pointer) - kHeaderSize;
    std::uint64_t size = 0, gap = 0;
    std::memcpy(&size, header, sizeof(size));
    std::memcpy(&gap, header + 8, sizeof(gap));
    std::memset(pointer, kFreedByte, size);
    m_used -= size + gap;

    const Block freed = header - gap;
    std::uint64_t freedSize = size + gap;
    setSize(freed, freedSize);
    const Block freedEnd = freed + kHeaderSize + freedSize;

    Block previous = nullptr;
    Block following = m_head;
    while (following && following < freedEnd) {
        previous = following;
        following = nextOf(following);
    }

    if (following && following == freedEnd) {
        // Merge with the following block only, even if the preceding one touches.
        freedSize += sizeOf(following) + kHeaderSize;
        setSize(freed, freedSize);
        setNext(freed, nextOf(following));
        if (previous) setNext(previous, freed); else m_head = freed;
        return;
    }
    if (previous && previous + kHeaderSize + sizeOf(previous) == freed) {
        setSize(previous, sizeOf(previous) + freedSize + kHeaderSize);
        return;
    }
    setNext(freed, following);
    if (previous) setNext(previous, freed); else m_head = freed;
}

// ---- LinearAllocator ---------------------------------------------------------

const char* linear_allocator_free::what() const noexcept {
    return "LinearAllocator::dealloc was called but that may never happen all data must be free at once "
           "with LinearAllocator::clear.";
}

LinearAllocator::LinearAllocator(void* region, std::uint64_t size) : RegionAllocator(region, size) {}

void* LinearAllocator::allocate(std::uint64_t size, std::uint64_t alignment) {
    if (m_offset >= this->size()) return nullptr;
    unsigned char* current = m_begin + m_offset;
    const std::uint64_t gap = alignmentGap(reinterpret_cast<std::uintptr_t>(current), alignment);
    if (static_cast<std::uint64_t>(m_end - current) < gap + size) return nullptr;
    m_offset += gap + size;
    return current + gap;
}

void LinearAllocator::deallocate(void*) { throw linear_allocator_free(); }

void LinearAllocator::clear() {
    if (m_offset != 0) std::memset(m_begin, kFreedByte, m_offset);
    m_offset = 0;
}

// ---- PoolAllocator -----------------------------------------------------------

PoolAllocator::PoolAllocator() {
    for (std::size_t i = 0; i < kBlockCount; ++i) {
        void* next = (i + 1 < kBlockCount) ? static_cast<void*>(m_blocks[i + 1]) : nullptr;
        std::memcpy(m_blocks[i], &next, sizeof(next));
    }
    m_head = m_blocks[0];
}

void* PoolAllocator::allocate(std::uint64_t, std::uint64_t) {
    if (!m_head) throw std::bad_alloc();
    void* block = m_head;
    std::memcpy(&m_head, block, sizeof(m_head));
    return block;
}

void PoolAllocator::deallocate(void* pointer) {
    if (!pointer) return;
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(pointer) - reinterpret_cast<std::uintptr_t>(&m_blocks);
    if (!OSKA_ASSERT(owns(pointer) && offset % kBlockSize == 0,
                     "PoolAllocator::deallocate was given a block it does not hold.")) {
        return;
    }
    std::memset(pointer, kFreedByte, kBlockSize);
    std::memcpy(pointer, &m_head, sizeof(m_head));
    m_head = pointer;
}

// ---- MallocAllocator ---------------------------------------------------------

void* MallocAllocator::allocate(std::uint64_t size, std::uint64_t) { return std::calloc(1, size); }
void MallocAllocator::deallocate(void* pointer) { std::free(pointer); }

}  // namespace oska
