/*
 * Hands out and takes back memory in several ways: as a stack, by first fit over a free list, as a
 * bump arena, as a pool of equal blocks and through the C heap. The stack and the free list put a
 * 16-byte header in front of a payload, and freeing reads the size and gap back from it. The bump
 * arena and the pool keep no record per allocation. In the free list, the links between blocks are
 * changed first and the page index is brought up to date afterwards, since the next search relies
 * on both agreeing.
 */
#include "engine/memory/oska_allocator.h"

#include <algorithm>
#include <cstdlib>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {
// Two 64-bit words. Free and handed-out blocks of the free list have headers of the same size, so
// a block can change from one to the other in place.
constexpr std::uint64_t kHeaderSize = 16;
}

// ---- StackAllocator ----------------------------------------------------------

StackAllocator::StackAllocator(void* region, std::uint64_t size)
    : RegionAllocator(region, size), m_top(m_begin), m_remaining(region ? size : 0) {}

// The gap aligns the header, and the payload follows 16 bytes later. With the top 4 bytes past a
// multiple of 8, a request for 24 bytes takes a gap of 4 and moves the top by 4 + 24 + 16 = 44. A
// request that does not fit changes nothing.
void* StackAllocator::allocate(std::uint64_t size, std::uint64_t alignment) {
    if (alignment < 8) alignment = 8;
    const std::uint64_t gap = alignmentGap(reinterpret_cast<std::uintptr_t>(m_top), alignment);
    if (m_remaining < size + kHeaderSize || m_remaining < gap + size + kHeaderSize) return nullptr;
    auto* header = reinterpret_cast<std::uint64_t*>(m_top + gap);
    // deallocate() needs both words to find where the block began; the first one counts the
    // header, the second is the gap before it.
    header[0] = size + kHeaderSize;
    header[1] = gap;
    m_top += gap + size + kHeaderSize;
    m_remaining -= gap + size + kHeaderSize;
    return reinterpret_cast<unsigned char*>(header) + kHeaderSize;
}

void StackAllocator::deallocate(void* pointer) {
    if (!pointer) return;
    auto* bytes = static_cast<unsigned char*>(pointer);
    // Tested before the header is read, as a foreign pointer has none. The top itself is allowed
    // because the payload of a zero-byte block starts there.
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
    // The fill covers the gap, the header and the payload, so it has to come after the header was
    // read.
    std::memset(start, kFreedByte, span);
}

// ---- FreeListAllocator -------------------------------------------------------

FreeListAllocator::FreeListAllocator(void* region, std::uint64_t size) : RegionAllocator(region, size) {
    if (region && size > kHeaderSize) {
        m_head = m_begin;
        setNext(m_head, nullptr);
        setSize(m_head, size - kHeaderSize);
        const std::size_t pages = static_cast<std::size_t>((size + kPageSize - 1) / kPageSize);
        // The leaves are the page count rounded up to a power of two: 1,600 bytes make 7 pages and
        // 8 leaves. The spare leaf stays 0, so no search enters it.
        m_leafBase = 1;
        while (m_leafBase < pages) m_leafBase *= 2;
        m_pageFirst.assign(pages, nullptr);
        m_tree.assign(2 * m_leafBase, 0);
        index(m_head);
    }
}

// Walks the page's free blocks through the list, so links and sizes must already be up to date
// when this is called. The added 1 keeps a free block of size 0 apart from a page without one.
void FreeListAllocator::refreshPage(std::size_t page) {
    std::uint64_t largest = 0;
    for (Block b = m_pageFirst[page]; b && pageOf(b) == page; b = nextOf(b)) {
        const std::uint64_t value = sizeOf(b) + 1;
        if (value > largest) largest = value;
    }
    std::size_t node = m_leafBase + page;
    m_tree[node] = largest;
    for (node /= 2; node >= 1; node /= 2) {
        const std::uint64_t value = std::max(m_tree[2 * node], m_tree[2 * node + 1]);
        // A parent that keeps its value leaves the nodes above it unchanged too, so the climb can
        // stop.
        if (m_tree[node] == value) break;
        m_tree[node] = value;
    }
}

void FreeListAllocator::index(Block block) {
    const std::size_t page = pageOf(block);
    if (!m_pageFirst[page] || block < m_pageFirst[page]) m_pageFirst[page] = block;
    refreshPage(page);
}

// To be called once the list no longer leads to the block, because the refresh follows the links.
// As the list is in address order, only the direct successor can become the page's first block.
void FreeListAllocator::unindex(Block block, Block successor) {
    const std::size_t page = pageOf(block);
    if (m_pageFirst[page] == block) m_pageFirst[page] = (successor && pageOf(successor) == page) ? successor : nullptr;
    refreshPage(page);
}

FreeListAllocator::Block FreeListAllocator::freeBlockBefore(const unsigned char* address) const {
    if (!m_head || address <= m_begin) return nullptr;
    std::size_t node = 1;  // past the end: the whole region lies below
    if (address < m_end) {
        const std::size_t page = pageOf(address);
        Block last = nullptr;
        // A free block that starts exactly at the address does not count; deallocate() relies on
        // this to reach the following block through the link of the one found.
        for (Block b = m_pageFirst[page]; b && b < address && pageOf(b) == page; b = nextOf(b)) last = b;
        if (last) return last;
        // The nearest page below that holds a free block: up the tree while
        // the node is a left child or its left sibling is empty, then down
        // its rightmost non-empty branch.
        node = m_leafBase + page;
        for (;;) {
            if (node <= 1) return nullptr;
            if ((node & 1) != 0 && m_tree[node - 1] != 0) {
                node -= 1;
                break;
            }
            node /= 2;
        }
    } else if (m_tree[1] == 0) {
        return nullptr;
    }
    while (node < m_leafBase) node = m_tree[2 * node + 1] != 0 ? 2 * node + 1 : 2 * node;
    // A non-zero leaf guarantees a first block here; the nearest one below the address is the last
    // of that page.
    Block last = m_pageFirst[node - m_leafBase];
    for (Block b = nextOf(last); b && pageOf(b) == node - m_leafBase; b = nextOf(b)) last = b;
    return last;
}

void* FreeListAllocator::allocate(std::uint64_t size, std::uint64_t alignment) {
    // Nothing larger than the region fits; this also keeps the sum below from
    // wrapping around.
    if (!m_head || size > this->size() || alignment > this->size()) return nullptr;
    // The gap is smaller than the alignment, so asking for strictly more than this sum leaves the
    // remainder room for its own header and at least one byte.
    const std::uint64_t needed = size + alignment + kHeaderSize;  // a block must be strictly larger
    // The tree stores sizes plus 1, hence the comparison with needed + 1.
    if (m_tree[1] <= needed + 1) return nullptr;
    // The first page (lowest addresses) holding a block that fits, then the
    // first such block in it: the block a walk from the head would stop at.
    std::size_t node = 1;
    while (node < m_leafBase) node = m_tree[2 * node] > needed + 1 ? 2 * node : 2 * node + 1;
    Block block = m_pageFirst[node - m_leafBase];
    while (!(sizeOf(block) > needed)) block = nextOf(block);
    const Block previous = freeBlockBefore(block);

    const std::uint64_t gap = alignmentGap(reinterpret_cast<std::uintptr_t>(block), alignment);
    // Size and link are read before anything is written, because the new header may lie over the
    // old one.
    const std::uint64_t oldSize = sizeOf(block);
    const Block oldNext = nextOf(block);

    unsigned char* header = block + gap;
    const Block rest = header + kHeaderSize + size;
    // A free block of 1,008 bytes that gives 100 without a gap leaves 1,008 - 100 - 16 = 892. The
    // remainder takes over the old block's place in the list.
    setSize(rest, oldSize - size - kHeaderSize - gap);
    setNext(rest, oldNext);
    if (previous) setNext(previous, rest); else m_head = rest;
    unindex(block, rest);
    index(rest);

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

    // The gap goes back together with the payload: 100 bytes with a gap of 4 become a free block
    // of size 104.
    const Block freed = header - gap;
    std::uint64_t freedSize = size + gap;
    setSize(freed, freedSize);
    const Block freedEnd = freed + kHeaderSize + freedSize;

    // The first free block at or after the end of the freed one, and the one
    // before it in the list.
    const Block previous = freeBlockBefore(freedEnd);
    const Block following = previous ? nextOf(previous) : m_head;

    // The freed block joins every free neighbour it touches. Two free blocks
    // left side by side would never join later, and as neither is larger than
    // what it once held, a request of that size could never use them again:
    // reloading a level would leave the arena cut into ever smaller pieces.
    const bool joinsFollowing = following && following == freedEnd;
    // Sizes leave out a block's own header, so a join gains those 16 bytes: 40 free before, 104
    // freed and 60 free after make 40 + 16 + 104 + 16 + 60 = 236.
    if (previous && previous + kHeaderSize + sizeOf(previous) == freed) {
        std::uint64_t joined = sizeOf(previous) + kHeaderSize + freedSize;
        if (joinsFollowing) {
            const Block after = nextOf(following);
            joined += kHeaderSize + sizeOf(following);
            // The link skips the following block before unindex() rescans the page, or the rescan
            // would still count it.
            setNext(previous, after);
            unindex(following, after);
        }
        setSize(previous, joined);
        refreshPage(pageOf(previous));
        return;
    }
    if (joinsFollowing) {
        freedSize += sizeOf(following) + kHeaderSize;
        setSize(freed, freedSize);
        setNext(freed, nextOf(following));
        if (previous) setNext(previous, freed); else m_head = freed;
        // The following block's header is still intact inside the joined block, so its link can be
        // read once more.
        unindex(following, nextOf(following));
        index(freed);
        return;
    }
    setNext(freed, following);
    if (previous) setNext(previous, freed); else m_head = freed;
    index(freed);
}

// ---- LinearAllocator ---------------------------------------------------------

const char* linear_allocator_free::what() const noexcept {
    return "LinearAllocator::dealloc was called but that may never happen all data must be free at once "
           "with LinearAllocator::clear.";
}

LinearAllocator::LinearAllocator(void* region, std::uint64_t size) : RegionAllocator(region, size) {}

// The gap counts as used: in an aligned region at offset 10, 20 bytes with alignment 8 take a gap
// of 6, start at 16 and leave the offset at 36.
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
    // The free list runs through the first bytes of the blocks themselves: block 0 points to block
    // 1, and block 511 holds null, which marks the pool as exhausted.
    for (std::size_t i = 0; i < kBlockCount; ++i) {
        void* next = (i + 1 < kBlockCount) ? static_cast<void*>(m_blocks[i + 1]) : nullptr;
        std::memcpy(m_blocks[i], &next, sizeof(next));
    }
    m_head = m_blocks[0];
}

// An empty pool throws, where the region allocators return null. The arguments are not looked at:
// a block has 64 bytes and starts on a 64-byte boundary.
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
    // The remainder refuses pointers into the middle of a block: offset 130 gives 130 % 64 = 2.
    if (!OSKA_ASSERT(owns(pointer) && offset % kBlockSize == 0,
                     "PoolAllocator::deallocate was given a block it does not hold.")) {
        return;
    }
    std::memset(pointer, kFreedByte, kBlockSize);
    // Written after the fill, which would otherwise wipe the link. The block freed last is handed
    // out first.
    std::memcpy(pointer, &m_head, sizeof(m_head));
    m_head = pointer;
}

// ---- MallocAllocator ---------------------------------------------------------

void* MallocAllocator::allocate(std::uint64_t size, std::uint64_t) { return std::calloc(1, size); }
void MallocAllocator::deallocate(void* pointer) { std::free(pointer); }

}  // namespace oska
