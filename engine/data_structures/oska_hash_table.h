#pragma once
// Open-addressing hash table with linear probing inside a window of 16
// buckets that never wraps around the end of the array.
//
// Every bucket keeps its key and value in place plus one state byte
// (1 empty, 2 used, 0 removed). The table keeps no element count; iteration
// walks the used buckets in index order, so the order of entries follows the
// hash values of the keys. The capacity is a power of two and only grows
// (doubling); growth moves keys and values, so addresses handed out by find,
// findValue and findOrInsert stay valid only until the next insertion.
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
        bool isFree() const { return state < kUsed; }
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

    HashTable() : m_buckets(new Bucket[InitialSize]), m_capacity(InitialSize) {}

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
        const std::size_t home = homeOf(key);
        const std::size_t end = windowEnd(home);
        for (std::size_t i = home; i < end; ++i) {
            Bucket& bucket = m_buckets[i];
            if (bucket.state == kEmpty) return nullptr;
            if (bucket.state == kUsed && Equal{}(bucket.key, key)) return &bucket;
        }
        return nullptr;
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
        if (find(key)) return nullptr;
        if (m_capacity == 0) reset(InitialSize);
        for (;;) {
            if (Bucket* slot = firstFree(m_buckets, m_capacity, Hash{}(key))) return slot;
            grow();
        }
    }

    // The key's value; an absent key is inserted with a default value.
    Value& findOrInsert(const Key& key) {
        if (Bucket* bucket = find(key)) return bucket->value;
        Bucket* slot = findInsertSlot(key);
        new (&slot->key) Key(key);
        try {
            new (&slot->value) Value();
        } catch (...) {
            slot->key.~Key();
            throw;
        }
        slot->state = kUsed;
        return slot->value;
    }

    // Stores the value under the key; an existing key gets the new value.
    void insert(const Key& key, Value value) {
        if (Bucket* bucket = find(key)) {
            bucket->value = std::move(value);
            return;
        }
        place(findInsertSlot(key), key, std::move(value));
    }

    // Stores the value under an absent key; an existing key keeps its old value.
    void emplace(const Key& key, Value value) {
        if (Bucket* slot = findInsertSlot(key)) place(slot, key, std::move(value));
    }

    // Destroys the key's entry and marks its bucket removed. Nothing happens
    // for a key that is not present.
    void remove(const Key& key) {
        if (m_capacity == 0) return;
        const std::size_t home = homeOf(key);
        const std::size_t end = windowEnd(home);
        for (std::size_t i = home; i < end; ++i) {
            Bucket& bucket = m_buckets[i];
            if (bucket.state == kUsed && Equal{}(bucket.key, key)) {
                destroy(bucket);
                bucket.state = kRemoved;
                return;
            }
        }
    }

    // Destroys every entry; the used buckets become removed.
    void clear() {
        for (std::size_t i = 0; i < m_capacity; ++i) {
            if (m_buckets[i].state == kUsed) {
                destroy(m_buckets[i]);
                m_buckets[i].state = kRemoved;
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
    std::size_t homeIndex(const Key& key) const { return m_capacity ? homeOf(key) : 0; }

    iterator begin() { return iterator(m_buckets, m_buckets + m_capacity); }
    iterator end() { return iterator(m_buckets + m_capacity, m_buckets + m_capacity); }
    const_iterator begin() const { return const_iterator(m_buckets, m_buckets + m_capacity); }
    const_iterator end() const { return const_iterator(m_buckets + m_capacity, m_buckets + m_capacity); }

private:
    template <typename K>
    std::size_t homeOf(const K& key) const {
        return static_cast<std::size_t>(Hash{}(key) & (m_capacity - 1));
    }
    std::size_t windowEnd(std::size_t home) const {
        return home + kWindow < m_capacity ? home + kWindow : static_cast<std::size_t>(m_capacity);
    }

    static Bucket* firstFree(Bucket* buckets, std::size_t capacity, std::uint64_t hash) {
        const std::size_t home = static_cast<std::size_t>(hash & (capacity - 1));
        const std::size_t end = home + kWindow < capacity ? home + kWindow : capacity;
        for (std::size_t i = home; i < end; ++i)
            if (buckets[i].state < kUsed) return &buckets[i];
        return nullptr;
    }

    static void destroy(Bucket& bucket) {
        bucket.key.~Key();
        bucket.value.~Value();
    }

    static void place(Bucket* slot, const Key& key, Value&& value) {
        new (&slot->key) Key(key);
        try {
            new (&slot->value) Value(std::move(value));
        } catch (...) {
            slot->key.~Key();
            throw;
        }
        slot->state = kUsed;
    }

    // Moves every used bucket of source, in index order, into a new array of
    // `capacity` buckets; when an entry finds no free bucket in its window the
    // new array itself grows first, so nothing is ever lost. Returns the new
    // array and updates capacity. The source buckets' contents are destroyed.
    static Bucket* migrate(Bucket* source, std::size_t sourceCapacity, std::size_t& capacity) {
        Bucket* target = new Bucket[capacity];
        for (std::size_t i = 0; i < sourceCapacity; ++i) {
            Bucket& from = source[i];
            if (from.state != kUsed) continue;
            const std::uint64_t hash = Hash{}(from.key);
            Bucket* slot = firstFree(target, capacity, hash);
            while (!slot) {
                std::size_t bigger = capacity * 2;
                Bucket* regrown = migrate(target, capacity, bigger);
                delete[] target;
                target = regrown;
                capacity = bigger;
                slot = firstFree(target, capacity, hash);
            }
            new (&slot->key) Key(std::move(from.key));
            new (&slot->value) Value(std::move(from.value));
            slot->state = kUsed;
            destroy(from);
            from.state = kRemoved;
        }
        return target;
    }

    void grow() {
        std::size_t capacity = m_capacity * 2;
        Bucket* fresh = migrate(m_buckets, m_capacity, capacity);
        delete[] m_buckets;
        m_buckets = fresh;
        m_capacity = capacity;
    }

    void reset(std::size_t capacity) {
        release();
        m_buckets = new Bucket[capacity];
        m_capacity = capacity;
    }

    void copyFrom(const HashTable& other) {
        if (other.m_capacity == 0) return;
        Bucket* buckets = new Bucket[other.m_capacity];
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
            delete[] buckets;
            throw;
        }
        m_buckets = buckets;
        m_capacity = other.m_capacity;
    }

    void release() {
        if (!m_buckets) return;
        for (std::size_t i = 0; i < m_capacity; ++i)
            if (m_buckets[i].state == kUsed) destroy(m_buckets[i]);
        delete[] m_buckets;
        m_buckets = nullptr;
        m_capacity = 0;
    }

    Bucket* m_buckets;
    std::uint64_t m_capacity;
};

}  // namespace oska
