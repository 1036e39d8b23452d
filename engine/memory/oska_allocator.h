#pragma once
// The engine's allocators. They carve regions they are handed (the engine's
// 100,000,000-byte block) and never own them. Freed and cleared memory is
// overwritten with 0xCD, the alignment gap of a free-list block with 0xFE.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace oska {

constexpr unsigned char kFreedByte = 0xCD;
constexpr unsigned char kGapByte = 0xFE;

// Bytes to add to `address` so that it becomes a multiple of `alignment`
// (a power of two).
inline std::uint64_t alignmentGap(std::uintptr_t address, std::uint64_t alignment) {
    if (alignment == 0) return 0;
    const std::uint64_t rest = address % alignment;
    return rest == 0 ? 0 : alignment - rest;
}

class Allocator {
public:
    virtual void* allocate(std::uint64_t size, std::uint64_t alignment) = 0;
    virtual void deallocate(void* pointer) = 0;

    // Builds a T in place with alignment 8; null when the allocator is full.
    template <typename T, typename... Args>
    T* create(Args&&... args) {
        void* memory = allocate(sizeof(T), 8);
        if (!memory) return nullptr;
        return new (memory) T(std::forward<Args>(args)...);
    }

    // Destroys an object made by create() and gives its memory back.
    template <typename T>
    void destroy(T* object) {
        if (!object) return;
        object->~T();
        deallocate(object);
    }

    // An array of `count` zeroed elements of a type whose initial state is all
    // zero bytes, preceded by its 8-byte count. Null for a count of 0 or when
    // the allocator is full. Give it back with deleteArray().
    template <typename T>
    T* newArray(std::uint64_t count) {
        if (count == 0) return nullptr;
        auto* memory = static_cast<unsigned char*>(allocate(count * sizeof(T) + 8, 4));
        if (!memory) return nullptr;
        std::memcpy(memory, &count, sizeof(count));
        std::memset(memory + 8, 0, count * sizeof(T));
        return reinterpret_cast<T*>(memory + 8);
    }

    template <typename T>
    void deleteArray(T* array) {
        if (!array) return;
        deallocate(reinterpret_cast<unsigned char*>(array) - 8);
    }

    template <typename T>
    static std::uint64_t arrayCount(const T* array) {
        std::uint64_t count = 0;
        if (array) std::memcpy(&count, reinterpret_cast<const unsigned char*>(array) - 8, sizeof(count));
        return count;
    }

protected:
    ~Allocator() = default;
};

// Base of the allocators that manage a region they are handed.
class RegionAllocator : public Allocator {
public:
    RegionAllocator(void* region, std::uint64_t size)
        : m_begin(static_cast<unsigned char*>(region)),
          m_end(static_cast<unsigned char*>(region) + (region ? size : 0)) {}

    unsigned char* begin() const { return m_begin; }
    unsigned char* end() const { return m_end; }
    std::uint64_t size() const { return static_cast<std::uint64_t>(m_end - m_begin); }
    bool owns(const void* p) const {
        auto* b = static_cast<const unsigned char*>(p);
        return b >= m_begin && b < m_end;
    }

protected:
    ~RegionAllocator() = default;
    unsigned char* m_begin;
    unsigned char* m_end;
};

// Hands out blocks from the top of its region; blocks must come back in the
// reverse order of their allocation.
class StackAllocator final : public RegionAllocator {
public:
    StackAllocator(void* region, std::uint64_t size);
    void* allocate(std::uint64_t size, std::uint64_t alignment) override;
    void deallocate(void* pointer) override;

    unsigned char* top() const { return m_top; }
    std::uint64_t remaining() const { return m_remaining; }

private:
    unsigned char* m_top;
    std::uint64_t m_remaining;
};

// First-fit allocator with an address-ordered list of free blocks. A freed
// block joins the free blocks right before and right after it, so no two free
// blocks ever touch.
//
// The list lives in the region itself. Beside it the allocator keeps an index
// (on the C heap) so that neither the first-fit search nor the neighbour
// search of a free walks the list: the region is cut into pages of
// kPageSize bytes, each page remembers the first free block that starts in it
// (at most kPageSize / 16 do, as every free block has a 16-byte header), and a
// max-tree over the pages holds the largest free block starting in each. The
// placement is exactly that of a walk from the head.
class FreeListAllocator final : public RegionAllocator {
public:
    // A free block starts with a 16-byte header {next block, size after the
    // header}; a handed-out block is preceded by {payload size, gap}. Blocks
    // may start at any byte, so headers are read and written bytewise.
    using Block = unsigned char*;
    static constexpr std::uint64_t kPageSize = 256;

    FreeListAllocator(void* region, std::uint64_t size);
    void* allocate(std::uint64_t size, std::uint64_t alignment) override;
    void deallocate(void* pointer) override;

    std::uint64_t used() const { return m_used; }
    Block head() const { return m_head; }
    static Block nextOf(Block block) {
        Block next;
        std::memcpy(&next, block, sizeof(next));
        return next;
    }
    static std::uint64_t sizeOf(Block block) {
        std::uint64_t size;
        std::memcpy(&size, block + 8, sizeof(size));
        return size;
    }

private:
    static void setNext(Block block, Block next) { std::memcpy(block, &next, sizeof(next)); }
    static void setSize(Block block, std::uint64_t size) { std::memcpy(block + 8, &size, sizeof(size)); }

    std::size_t pageOf(const unsigned char* address) const {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(address - m_begin) / kPageSize);
    }
    // The last free block that starts below address, or null.
    Block freeBlockBefore(const unsigned char* address) const;
    // The index after the list changed: a block left the list (its successor
    // in the list now being `successor`), joined it, or changed size.
    void unindex(Block block, Block successor);
    void index(Block block);
    void refreshPage(std::size_t page);

    Block m_head = nullptr;
    std::uint64_t m_used = 0;
    // First free block starting in each page (null: none).
    std::vector<Block> m_pageFirst;
    // Max-tree over the pages, leaves from m_leafBase on: 1 + the size of the
    // largest free block starting in the page, 0 for a page without one.
    std::vector<std::uint64_t> m_tree;
    std::size_t m_leafBase = 0;
};

// Thrown when a single block is given back to a linear arena.
class linear_allocator_free : public std::exception {
public:
    const char* what() const noexcept override;
};

// Bump allocator cleared in one stroke.
class LinearAllocator final : public RegionAllocator {
public:
    LinearAllocator(void* region, std::uint64_t size);
    void* allocate(std::uint64_t size, std::uint64_t alignment) override;
    [[noreturn]] void deallocate(void* pointer) override;
    void clear();

    std::uint64_t offset() const { return m_offset; }
    void setOffset(std::uint64_t offset) { m_offset = offset; }

private:
    std::uint64_t m_offset = 0;
};

// Restores a linear arena's offset when the scope ends (no refill).
class LinearAllocatorMarker {
public:
    explicit LinearAllocatorMarker(LinearAllocator& allocator)
        : m_allocator(&allocator), m_offset(allocator.offset()) {}
    ~LinearAllocatorMarker() { m_allocator->setOffset(m_offset); }
    LinearAllocatorMarker(const LinearAllocatorMarker&) = delete;
    LinearAllocatorMarker& operator=(const LinearAllocatorMarker&) = delete;

private:
    LinearAllocator* m_allocator;
    std::uint64_t m_offset;
};

// 512 blocks of 64 bytes kept inside the object (the job workers' pool).
class PoolAllocator final : public Allocator {
public:
    static constexpr std::size_t kBlockCount = 512;
    static constexpr std::size_t kBlockSize = 64;

    PoolAllocator();
    void* allocate(std::uint64_t size, std::uint64_t alignment) override;
    void deallocate(void* pointer) override;
    // Addresses are compared as integers: pointer arithmetic or ordering
    // between the blocks and a foreign address is not defined.
    bool owns(const void* p) const {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(&m_blocks);
        return address >= begin && address - begin < sizeof(m_blocks);
    }

private:
    alignas(64) unsigned char m_blocks[kBlockCount][kBlockSize];
    void* m_head;
};

// Forwards everything to another allocator.
class ProxyAllocator final : public Allocator {
public:
    explicit ProxyAllocator(Allocator& target) : m_target(&target) {}
    void* allocate(std::uint64_t size, std::uint64_t alignment) override {
        return m_target->allocate(size, alignment);
    }
    void deallocate(void* pointer) override { m_target->deallocate(pointer); }
    Allocator& target() const { return *m_target; }

private:
    Allocator* m_target;
};

// The C library's heap (zero-filled); alignment is ignored.
class MallocAllocator final : public Allocator {
public:
    void* allocate(std::uint64_t size, std::uint64_t alignment) override;
    void deallocate(void* pointer) override;
};

}  // namespace oska
