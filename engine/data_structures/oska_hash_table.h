#pragma once
// Open-addressing hash table with linear probing inside a window of 16
// buckets that never wraps around the end of the array.
//
// Every bucket keeps its key and value in place plus one state byte
// (1 empty, 2 used, 0 removed). Iteration walks the used buckets in index
// order, so the order of entries follows the hash values of the keys. The
// capacity is a power of two and only grows (doubling); growth moves keys and
// values, so addresses handed out by find, findValue and findOrInsert stay
// valid only until the next insertion.
//
// A table of fewer than kLoadGrowthCapacity buckets grows whenever a key's
// window has no free bucket. A bigger one would then hold four buckets or
// more per key, since with a million keys some run of 16 used buckets is
// all but certain long before the table is half full: from that size on a
// key whose window is full takes the next free bucket after it, wrapping
// around the end of the array (lookups go on until an empty bucket), and the
// table grows when more than 7/8 of its buckets would be in use or removed.
// When no more than 3/4 of those are used it is rebuilt at the same capacity
// instead, so that a table with steady removals does not grow without end.
// Small tables, every JSON object among them, place and grow exactly as
// before.
//
// Lookups do not walk the buckets themselves: behind the bucket array, in the
// same allocation, lies one control byte per bucket (the top 7 bits of the
// key's hash for a used bucket, else a mark for empty or removed) followed by
// 16 bytes of padding, so a whole window is tested with one 16-byte compare
// and a bucket is touched only when its hash bits match. The control bytes
// only speed lookups up: where a key lands, when the table grows and the order
// of iteration are exactly those of the plain walk over the state bytes. A bucket handed
// out by findInsertSlot may be filled by the caller (key and value
// constructed, state set to used); the table picks that up at its next change
// and, until then, looks the handed-out bucket's window up through the state
// bytes.
//
// The bucket array lives on the system heap, never in the engine's arenas.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oska {

// 64-bit FNV-1a over raw bytes.
inline constexpr std::uint64_t kFnv1aOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001b3ull;

constexpr std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t hash = kFnv1aOffsetBasis) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= kFnv1aPrime;
    }
    return hash;
}

inline std::uint64_t fnv1a(std::string_view text) { return fnv1a(text.data(), text.size()); }

// The table's default hash: FNV-1a over the key's bytes in memory order
// (strings without their terminator, integers, enumerations and pointers as
// their little-endian bytes); a type index hashes by the platform's type hash;
// a pair hashes as the XOR of its two members' hashes. Any other key falls back
// to the standard hash.
template <typename Key, typename Enable = void>
struct DefaultHash {
    std::uint64_t operator()(const Key& key) const { return static_cast<std::uint64_t>(std::hash<Key>{}(key)); }
};

template <typename Key>
struct DefaultHash<Key, std::enable_if_t<std::is_integral_v<Key> || std::is_enum_v<Key> || std::is_pointer_v<Key>>> {
    std::uint64_t operator()(const Key& key) const { return fnv1a(&key, sizeof(Key)); }
};

template <>
struct DefaultHash<std::string> {
    using is_transparent = void;
    std::uint64_t operator()(std::string_view key) const { return fnv1a(key); }
};

template <>
struct DefaultHash<std::type_index> {
    std::uint64_t operator()(const std::type_index& key) const {
        return static_cast<std::uint64_t>(std::hash<std::type_index>{}(key));
    }
};

template <typename A, typename B>
struct DefaultHash<std::pair<A, B>> {
    std::uint64_t operator()(const std::pair<A, B>& key) const {
        return DefaultHash<A>{}(key.first) ^ DefaultHash<B>{}(key.second);
    }
};

// The table's default equality: the standard equality, transparent so string
// tables can be searched with a string view or a literal.
template <typename Key>
using DefaultEqual = std::equal_to<>;

// The memory of a table's buckets and control bytes (system heap; very large
// blocks are mapped from the system directly).
void* allocateHashTableBlock(std::size_t bytes, std::size_t alignment);
void releaseHashTableBlock(void* block, std::size_t bytes, std::size_t alignment);

// The control bytes of one window of 16 buckets, as bit masks (bit i stands
// for the window's bucket i).
class HashTableWindow {
public:
    static constexpr std::uint8_t kEmpty = 0x80;
    static constexpr std::uint8_t kRemoved = 0xfe;

    explicit HashTableWindow(const std::uint8_t* control) {
#if defined(__SSE2__)
        m_bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(control));
#else
        for (int i = 0; i < 16; ++i) m_bytes[i] = control[i];
#endif
    }
    // Buckets whose control byte equals `tag` (the hash bits of a used bucket).
    std::uint32_t matching(std::uint8_t tag) const {
#if defined(__SSE2__)
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(m_bytes, _mm_set1_epi8(static_cast<char>(tag)))));
#else
        std::uint32_t mask = 0;
        for (int i = 0; i < 16; ++i) mask |= static_cast<std::uint32_t>(m_bytes[i] == tag) << i;
        return mask;
#endif
    }
    std::uint32_t empty() const { return matching(kEmpty); }
    // Empty or removed buckets (the control bytes with the top bit set).
    std::uint32_t free() const {
#if defined(__SSE2__)
        return static_cast<std::uint32_t>(_mm_movemask_epi8(m_bytes));
#else
        std::uint32_t mask = 0;
        for (int i = 0; i < 16; ++i) mask |= static_cast<std::uint32_t>(m_bytes[i] >> 7) << i;
        return mask;
#endif
    }

private:
#if defined(__SSE2__)
    __m128i m_bytes;
#else
    std::uint8_t m_bytes[16];
#endif
};

template <typename Key, typename Value, std::size_t InitialSize = 128, typename Hash = DefaultHash<Key>,
          typename Equal = DefaultEqual<Key>>
class HashTable {
    static_assert(InitialSize > 0 && (InitialSize & (InitialSize - 1)) == 0,
                  "the initial capacity must be a power of two");

public:
    static constexpr std::uint8_t kRemoved = 0;
    static constexpr std::uint8_t kEmpty = 1;
    static constexpr std::uint8_t kUsed = 2;
    static constexpr std::size_t kWindow = 16;
    // From this capacity on the table grows by its load, not by full windows.
    static constexpr std::size_t kLoadGrowthCapacity = std::size_t(1) << 16;

    // One bucket. key and value are live only while state is kUsed.
    struct Bucket {
        union {
            Key key;
        };
        union {
            Value value;
        };
        std::uint8_t state = kEmpty;

        Bucket() {}
        ~Bucket() {}
        Bucket(const Bucket&) = delete;
        Bucket& operator=(const Bucket&) = delete;

        bool isUsed() const { return state == kUsed; }
    };

    template <bool Const>
    class Iterator {
    public:
        using BucketType = std::conditional_t<Const, const Bucket, Bucket>;
        Iterator(BucketType* at, BucketType* end) : m_at(at), m_end(end) { skip(); }
        BucketType& operator*() const { return *m_at; }
        BucketType* operator->() const { return m_at; }
        Iterator& operator++() {
            ++m_at;
            skip();
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        void skip() {
            while (m_at != m_end && m_at->state != kUsed) ++m_at;
        }
        BucketType* m_at;
        BucketType* m_end;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    HashTable() : m_buckets(allocate(InitialSize)), m_capacity(InitialSize) {}

    // A table without buckets: the first insertion allocates the initial
    // InitialSize of them, so entries land where they would in a new table.
    struct Unallocated {};
    explicit HashTable(Unallocated) noexcept : m_buckets(nullptr), m_capacity(0) {}

    HashTable(const HashTable& other) : m_buckets(nullptr), m_capacity(0) { copyFrom(other); }

    HashTable(HashTable&& other) noexcept : m_buckets(other.m_buckets), m_capacity(other.m_capacity) {
        other.m_buckets = nullptr;
        other.m_capacity = 0;
    }

    HashTable& operator=(const HashTable& other) {
        if (this != &other) {
            HashTable copy(other);
            swap(copy);
        }
        return *this;
    }

    HashTable& operator=(HashTable&& other) noexcept {
        if (this != &other) {
            release();
            m_buckets = other.m_buckets;
            m_capacity = other.m_capacity;
            other.m_buckets = nullptr;
            other.m_capacity = 0;
        }
        return *this;
    }

    ~HashTable() { release(); }

    void swap(HashTable& other) noexcept {
        std::swap(m_buckets, other.m_buckets);
        std::swap(m_capacity, other.m_capacity);
    }

    std::uint64_t capacity() const { return m_capacity; }

    // The used bucket holding the key, or null.
    template <typename K>
    Bucket* find(const K& key) {
        if (m_capacity == 0) return nullptr;
        return findHashed(key, Hash{}(key));
    }
    Bucket* find(const Key& key) { return find<Key>(key); }
    template <typename K>
    const Bucket* find(const K& key) const {
        return const_cast<HashTable*>(this)->find(key);
    }
    const Bucket* find(const Key& key) const { return const_cast<HashTable*>(this)->find<Key>(key); }

    // Address of the key's value, or null.
    template <typename K>
    Value* findValue(const K& key) {
        Bucket* bucket = find(key);
        return bucket ? &bucket->value : nullptr;
    }
    Value* findValue(const Key& key) { return findValue<Key>(key); }
    template <typename K>
    const Value* findValue(const K& key) const {
        return const_cast<HashTable*>(this)->findValue(key);
    }
    const Value* findValue(const Key& key) const { return const_cast<HashTable*>(this)->findValue<Key>(key); }

    bool contains(const Key& key) const { return find(key) != nullptr; }

    // Null when the key is present; otherwise a free bucket (empty or removed)
    // in the key's window, growing the table until one exists. The caller
    // constructs key and value in the bucket and marks it used.
    Bucket* findInsertSlot(const Key& key) {
        bool found = false;
        Bucket* slot = slotFor(key, Hash{}(key), found);
        if (found) return nullptr;
        pending() = indexOf(slot);
        return slot;
    }

    // The key's value; an absent key is inserted with a default value.
    Value& findOrInsert(const Key& key) {
        const std::uint64_t hash = Hash{}(key);
        bool found = false;
        Bucket* slot = slotFor(key, hash, found);
        if (found) return slot->value;
        new (&slot->key) Key(key);
        try {
            new (&slot->value) Value();
        } catch (...) {
            slot->key.~Key();
            throw;
        }
        markUsed(slot, hash);
        return slot->value;
    }

    // Stores the value under the key; an existing key gets the new value.
    void insert(const Key& key, Value value) {
        const std::uint64_t hash = Hash{}(key);
        bool found = false;
        Bucket* slot = slotFor(key, hash, found);
        if (found) {
            slot->value = std::move(value);
            return;
        }
        place(slot, hash, key, std::move(value));
    }

    // Stores the value under an absent key; an existing key keeps its old value.
    void emplace(const Key& key, Value value) {
        const std::uint64_t hash = Hash{}(key);
        bool found = false;
        Bucket* slot = slotFor(key, hash, found);
        if (!found) place(slot, hash, key, std::move(value));
    }

    // Destroys the key's entry and marks its bucket removed. Nothing happens
    // for a key that is not present.
    void remove(const Key& key) {
        if (m_capacity == 0) return;
        syncPending();
        const std::uint64_t hash = Hash{}(key);
        const std::size_t home = homeOf(hash);
        if (growsByLoad(m_capacity)) {
            Bucket* bucket = nullptr;
            probe(key, hash, home, bucket);
            if (bucket) {
                destroy(*bucket);
                bucket->state = kRemoved;
                control()[indexOf(bucket)] = HashTableWindow::kRemoved;
            }
            return;
        }
        // Every bucket of the window is examined, empty ones included.
        std::uint32_t match = HashTableWindow(control() + home).matching(tagOf(hash)) & windowMask(home);
        for (; match != 0; match &= match - 1) {
            const std::size_t i = home + static_cast<std::size_t>(__builtin_ctz(match));
            Bucket& bucket = m_buckets[i];
            if (Equal{}(bucket.key, key)) {
                destroy(bucket);
                bucket.state = kRemoved;
                control()[i] = HashTableWindow::kRemoved;
                return;
            }
        }
    }

    // Destroys every entry; the used buckets become removed.
    void clear() {
        if (m_capacity == 0) return;
        syncPending();
        std::uint8_t* controls = control();
        for (std::size_t i = 0; i < m_capacity; ++i) {
            if (m_buckets[i].state == kUsed) {
                destroy(m_buckets[i]);
                m_buckets[i].state = kRemoved;
                controls[i] = HashTableWindow::kRemoved;
            }
        }
    }

    // Number of used buckets (walks the whole array: the table keeps no count).
    std::size_t countEntries() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < m_capacity; ++i) n += m_buckets[i].state == kUsed;
        return n;
    }
    bool empty() const { return begin() == end(); }

    // Direct bucket access, mainly for inspection.
    Bucket& bucketAt(std::size_t index) { return m_buckets[index]; }
    const Bucket& bucketAt(std::size_t index) const { return m_buckets[index]; }
    std::size_t indexOf(const Bucket* bucket) const { return static_cast<std::size_t>(bucket - m_buckets); }

    iterator begin() { return iterator(m_buckets, m_buckets + m_capacity); }
    iterator end() { return iterator(m_buckets + m_capacity, m_buckets + m_capacity); }
    const_iterator begin() const { return const_iterator(m_buckets, m_buckets + m_capacity); }
    const_iterator end() const { return const_iterator(m_buckets + m_capacity, m_buckets + m_capacity); }

private:
    static constexpr std::size_t kNoPending = ~std::size_t(0);

    // The allocation: capacity buckets, then capacity control bytes and a
    // window's worth of empty padding, then the index of the bucket last
    // handed out by findInsertSlot (kNoPending when none) and the number of
    // buckets that are not empty (used or removed).
    static std::size_t controlBytes(std::size_t capacity) {
        return (capacity + kWindow + alignof(std::size_t) - 1) & ~(alignof(std::size_t) - 1);
    }
    static std::size_t blockBytes(std::size_t capacity) {
        return capacity * sizeof(Bucket) + controlBytes(capacity) + 2 * sizeof(std::size_t);
    }
    static constexpr std::size_t kAlignment = alignof(Bucket) > alignof(std::size_t) ? alignof(Bucket)
                                                                                     : alignof(std::size_t);
    static std::uint8_t* controlOf(Bucket* buckets, std::size_t capacity) {
        return reinterpret_cast<std::uint8_t*>(buckets + capacity);
    }
    static std::size_t& pendingOf(Bucket* buckets, std::size_t capacity) {
        return *reinterpret_cast<std::size_t*>(controlOf(buckets, capacity) + controlBytes(capacity));
    }
    static std::size_t& occupiedOf(Bucket* buckets, std::size_t capacity) {
        return (&pendingOf(buckets, capacity))[1];
    }
    std::uint8_t* control() const { return controlOf(m_buckets, m_capacity); }
    std::size_t& pending() const { return pendingOf(m_buckets, m_capacity); }
    std::size_t& occupied() const { return occupiedOf(m_buckets, m_capacity); }
    static bool growsByLoad(std::size_t capacity) { return capacity >= kLoadGrowthCapacity; }
    // Most buckets that may be used or removed before the table grows.
    static std::size_t maxOccupied(std::size_t capacity) { return capacity - capacity / 8; }
    // The start of the window after the one at `at`, wrapping to bucket 0.
    std::size_t nextWindow(std::size_t at) const { return at + kWindow >= m_capacity ? 0 : at + kWindow; }

    // A block of empty buckets.
    static Bucket* allocate(std::size_t capacity) {
        void* memory = allocateHashTableBlock(blockBytes(capacity), kAlignment);
        Bucket* buckets = static_cast<Bucket*>(memory);
        for (std::size_t i = 0; i < capacity; ++i) new (&buckets[i]) Bucket();
        std::uint8_t* controls = controlOf(buckets, capacity);
        for (std::size_t i = 0; i < capacity + kWindow; ++i) controls[i] = HashTableWindow::kEmpty;
        new (&pendingOf(buckets, capacity)) std::size_t(kNoPending);
        new (&occupiedOf(buckets, capacity)) std::size_t(0);
        return buckets;
    }
    static void deallocate(Bucket* buckets, std::size_t capacity) {
        releaseHashTableBlock(buckets, blockBytes(capacity), kAlignment);
    }

    static std::uint8_t tagOf(std::uint64_t hash) { return static_cast<std::uint8_t>(hash >> 57); }
    static std::uint8_t controlFor(const Bucket& bucket) {
        if (bucket.state == kUsed) return tagOf(Hash{}(bucket.key));
        return bucket.state == kRemoved ? HashTableWindow::kRemoved : HashTableWindow::kEmpty;
    }

    std::size_t homeOf(std::uint64_t hash) const { return static_cast<std::size_t>(hash & (m_capacity - 1)); }
    // The window's buckets among the 16 starting at home (fewer at the end).
    static std::uint32_t windowMaskOf(std::size_t home, std::size_t capacity) {
        return capacity - home >= kWindow ? 0xffffu : (1u << (capacity - home)) - 1u;
    }
    std::uint32_t windowMask(std::size_t home) const { return windowMaskOf(home, m_capacity); }

    // Brings the control byte of a bucket handed out by findInsertSlot up to
    // date with what the caller did to it.
    void syncPending() {
        if (!m_buckets) return;
        std::size_t& index = pending();
        if (index == kNoPending) return;
        std::uint8_t& byte = control()[index];
        const std::uint8_t now = controlFor(m_buckets[index]);
        if (byte == HashTableWindow::kEmpty && now != HashTableWindow::kEmpty) ++occupied();
        byte = now;
        index = kNoPending;
    }

    template <typename K>
    Bucket* findHashed(const K& key, std::uint64_t hash) {
        const std::size_t home = homeOf(hash);
        if (growsByLoad(m_capacity)) {
            if (pending() != kNoPending) return findByState(key, home);
            Bucket* bucket = nullptr;
            probe(key, hash, home, bucket);
            return bucket;
        }
        if (pending() - home < kWindow) return findByState(key, home);
        for (std::uint32_t match = candidates(home, hash); match != 0; match &= match - 1) {
            Bucket& bucket = m_buckets[home + static_cast<std::size_t>(__builtin_ctz(match))];
            if (Equal{}(bucket.key, key)) return &bucket;
        }
        return nullptr;
    }

    // The buckets of the window at home whose control byte carries the key's
    // hash tag, as bits; an empty bucket ends the search, so only matches
    // before the first empty one count.
    std::uint32_t candidates(std::size_t home, std::uint64_t hash) const {
        const HashTableWindow window(control() + home);
        const std::uint32_t inWindow = windowMask(home);
        std::uint32_t match = window.matching(tagOf(hash)) & inWindow;
        const std::uint32_t empty = window.empty() & inWindow;
        if (empty != 0) match &= (empty & (0u - empty)) - 1u;
        return match;
    }

    // Walks the buckets from the key's home, window by window, wrapping
    // around the end, until an empty one: `found` is the key's bucket or
    // null. Returns the first free bucket on the way (the empty one that
    // ended the walk when none came before it). Only for a table that grows
    // by its load, which always has an empty bucket.
    template <typename K>
    Bucket* probe(const K& key, std::uint64_t hash, std::size_t home, Bucket*& found) {
        const std::uint8_t tag = tagOf(hash);
        Bucket* free = nullptr;
        for (std::size_t at = home;; at = nextWindow(at)) {
            const HashTableWindow window(control() + at);
            const std::uint32_t inWindow = windowMask(at);
            std::uint32_t match = window.matching(tag) & inWindow;
            const std::uint32_t empty = window.empty() & inWindow;
            if (empty != 0) match &= (empty & (0u - empty)) - 1u;
            for (; match != 0; match &= match - 1) {
                Bucket& bucket = m_buckets[at + static_cast<std::size_t>(__builtin_ctz(match))];
                if (Equal{}(bucket.key, key)) {
                    found = &bucket;
                    return nullptr;
                }
            }
            if (!free) {
                const std::uint32_t open = window.free() & inWindow;
                if (open != 0) free = &m_buckets[at + static_cast<std::size_t>(__builtin_ctz(open))];
            }
            if (empty != 0) {
                found = nullptr;
                return free;
            }
        }
    }

    // The plain walk over the state bytes, for a window holding a bucket
    // whose control byte may not be up to date yet (in a table that grows by
    // its load: while any bucket is handed out).
    template <typename K>
    Bucket* findByState(const K& key, std::size_t home) {
        if (growsByLoad(m_capacity)) {
            for (std::size_t i = home;; i = i + 1 == m_capacity ? 0 : i + 1) {
                Bucket& bucket = m_buckets[i];
                if (bucket.state == kEmpty) return nullptr;
                if (bucket.state == kUsed && Equal{}(bucket.key, key)) return &bucket;
            }
        }
        const std::size_t end = home + kWindow < m_capacity ? home + kWindow : static_cast<std::size_t>(m_capacity);
        for (std::size_t i = home; i < end; ++i) {
            Bucket& bucket = m_buckets[i];
            if (bucket.state == kEmpty) return nullptr;
            if (bucket.state == kUsed && Equal{}(bucket.key, key)) return &bucket;
        }
        return nullptr;
    }

    // The key's bucket (found set) or else the first free bucket of its
    // window, growing the table until the window has one.
    Bucket* slotFor(const Key& key, std::uint64_t hash, bool& found) {
        if (m_capacity == 0) reset(InitialSize);
        syncPending();
        std::size_t home = homeOf(hash);
        if (growsByLoad(m_capacity)) {
            Bucket* bucket = nullptr;
            Bucket* slot = probe(key, hash, home, bucket);
            found = bucket != nullptr;
            if (found) return bucket;
            if (control()[indexOf(slot)] == HashTableWindow::kEmpty && occupied() + 1 > maxOccupied(m_capacity)) {
                grow();
                slot = probe(key, hash, homeOf(hash), bucket);
            }
            return slot;
        }
        for (std::uint32_t match = candidates(home, hash); match != 0; match &= match - 1) {
            Bucket& bucket = m_buckets[home + static_cast<std::size_t>(__builtin_ctz(match))];
            if (Equal{}(bucket.key, key)) {
                found = true;
                return &bucket;
            }
        }
        found = false;
        std::uint32_t free = HashTableWindow(control() + home).free() & windowMask(home);
        while (free == 0) {
            grow();
            if (growsByLoad(m_capacity)) return slotFor(key, hash, found);
            home = homeOf(hash);
            free = HashTableWindow(control() + home).free() & windowMask(home);
        }
        return &m_buckets[home + static_cast<std::size_t>(__builtin_ctz(free))];
    }

    void markUsed(Bucket* slot, std::uint64_t hash) {
        slot->state = kUsed;
        std::uint8_t& byte = control()[indexOf(slot)];
        occupied() += byte == HashTableWindow::kEmpty;
        byte = tagOf(hash);
    }

    static void destroy(Bucket& bucket) {
        bucket.key.~Key();
        bucket.value.~Value();
    }

    void place(Bucket* slot, std::uint64_t hash, const Key& key, Value&& value) {
        new (&slot->key) Key(key);
        try {
            new (&slot->value) Value(std::move(value));
        } catch (...) {
            slot->key.~Key();
            throw;
        }
        markUsed(slot, hash);
    }

    // The bucket an entry being moved into `target` (of `capacity` buckets)
    // goes to. In an array that grows by its load: the first free bucket
    // from the entry's home on, wrapping around the end. Otherwise the first
    // free one of its window; while the window has none the array itself
    // grows first, moving what was placed so far (target and capacity change
    // then), so that no entry is ever lost. An array that grows by full
    // windows and reaches kLoadGrowthCapacity buckets that way goes on by
    // the other rule. Called by migrate for each entry, in the source's
    // index order, so that entries land exactly as inserting them would.
    static std::size_t freeBucketFor(Bucket*& target, std::size_t& capacity, std::uint64_t hash) {
        for (;;) {
            std::size_t at = static_cast<std::size_t>(hash & (capacity - 1));
            std::uint32_t free = HashTableWindow(controlOf(target, capacity) + at).free() & windowMaskOf(at, capacity);
            while (free == 0 && growsByLoad(capacity)) {
                at = at + kWindow >= capacity ? 0 : at + kWindow;
                free = HashTableWindow(controlOf(target, capacity) + at).free() & windowMaskOf(at, capacity);
            }
            if (free != 0) return at + static_cast<std::size_t>(__builtin_ctz(free));
            std::size_t bigger = capacity * 2;
            Bucket* regrown = migrate(target, capacity, bigger);
            deallocate(target, capacity);
            target = regrown;
            capacity = bigger;
        }
    }
    // Moves every used bucket of source into a new array (see freeBucketFor); source contents are destroyed.
    static Bucket* migrate(Bucket* source, std::size_t sourceCapacity, std::size_t& capacity) {
        Bucket* target = allocate(capacity);
        for (std::size_t i = 0; i < sourceCapacity; ++i) {
            Bucket& from = source[i];
            if (from.state != kUsed) continue;
            const std::uint64_t hash = Hash{}(from.key);
            const std::size_t at = freeBucketFor(target, capacity, hash);
            Bucket& slot = target[at];
            new (&slot.key) Key(std::move(from.key));
            new (&slot.value) Value(std::move(from.value));
            slot.state = kUsed;
            controlOf(target, capacity)[at] = tagOf(hash);
            ++occupiedOf(target, capacity);
            destroy(from);
            from.state = kRemoved;
        }
        return target;
    }

    // Doubles the capacity; a table growing by its load that uses no more
    // than 3/4 of the buckets it may fill is rebuilt at its capacity instead
    // (its removed buckets become empty).
    void grow() {
        std::size_t capacity = m_capacity * 2;
        if (growsByLoad(m_capacity) && countEntries() <= maxOccupied(m_capacity) / 4 * 3) capacity = m_capacity;
        Bucket* fresh = migrate(m_buckets, m_capacity, capacity);
        deallocate(m_buckets, m_capacity);
        m_buckets = fresh;
        m_capacity = capacity;
    }

    void reset(std::size_t capacity) {
        release();
        m_buckets = allocate(capacity);
        m_capacity = capacity;
    }

    void copyFrom(const HashTable& other) {
        if (other.m_capacity == 0) return;
        Bucket* buckets = allocate(other.m_capacity);
        std::size_t i = 0;
        try {
            for (; i < other.m_capacity; ++i) {
                const Bucket& from = other.m_buckets[i];
                if (from.state == kUsed) {
                    new (&buckets[i].key) Key(from.key);
                    try {
                        new (&buckets[i].value) Value(from.value);
                    } catch (...) {
                        buckets[i].key.~Key();
                        throw;
                    }
                }
                buckets[i].state = from.state;
            }
        } catch (...) {
            for (std::size_t j = 0; j < i; ++j)
                if (buckets[j].state == kUsed) destroy(buckets[j]);
            deallocate(buckets, other.m_capacity);
            throw;
        }
        std::uint8_t* controls = controlOf(buckets, other.m_capacity);
        const std::uint8_t* from = other.control();
        for (std::size_t j = 0; j < other.m_capacity; ++j) controls[j] = from[j];
        std::size_t& occupied = occupiedOf(buckets, other.m_capacity);
        occupied = other.occupied();
        const std::size_t handedOut = other.pending();
        if (handedOut != kNoPending) {
            const std::uint8_t now = controlFor(buckets[handedOut]);
            if (controls[handedOut] == HashTableWindow::kEmpty && now != HashTableWindow::kEmpty) ++occupied;
            controls[handedOut] = now;
        }
        m_buckets = buckets;
        m_capacity = other.m_capacity;
    }

    void release() {
        if (!m_buckets) return;
        for (std::size_t i = 0; i < m_capacity; ++i)
            if (m_buckets[i].state == kUsed) destroy(m_buckets[i]);
        deallocate(m_buckets, m_capacity);
        m_buckets = nullptr;
        m_capacity = 0;
    }

    Bucket* m_buckets;
    std::uint64_t m_capacity;
};

}  // namespace oska
