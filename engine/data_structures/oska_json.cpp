#include "engine/data_structures/oska_json.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/data_structures/oska_log.h"

namespace oska {

// ---------------------------------------------------------------------------
// Key

void JsonKey::assign(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JsonKey: key too long");
    m_size = static_cast<std::uint32_t>(text.size());
    char* target = m_text.local;
    if (isLong()) target = m_text.remote = new char[text.size() + 1];
    if (!text.empty()) std::memcpy(target, text.data(), text.size());
    target[text.size()] = '\0';
}

JsonKey& JsonKey::operator=(const JsonKey& other) {
    if (this != &other) {
        JsonKey copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JsonKey& JsonKey::operator=(JsonKey&& other) noexcept {
    if (this != &other) {
        if (isLong()) delete[] m_text.remote;
        m_text = other.m_text;
        m_size = other.m_size;
        m_bucket = other.m_bucket;
        other.m_size = 0;
        other.m_text.local[0] = '\0';
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Object

namespace {
std::uint64_t keyHash(std::string_view key) { return fnv1a(key); }

// The length of the UTF-8 sequence that starts at `at` (a byte of 0x80 or
// above), or 0 when it is not a valid one: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
std::size_t utf8SequenceLength(const char* at, const char* end) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    const auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at + i < end && byte(i) >= low && byte(i) <= high;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Whether text is UTF-8 throughout.
bool isUtf8(std::string_view text) {
    const char* at = text.data();
    const char* end = at + text.size();
    // ASCII eight bytes at a time.
    while (end - at >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof(word));
        if (word & 0x8080808080808080ull) break;
        at += 8;
    }
    while (at != end) {
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = utf8SequenceLength(at, end);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Text with every byte that does not belong to a UTF-8 sequence replaced by
// U+FFFD, as the writer writes it.
std::string withReplacements(std::string_view text) {
    std::string out;
    const char* at = text.data();
    const char* end = at + text.size();
    while (at != end) {
        const std::size_t length = static_cast<unsigned char>(*at) < 0x80 ? 1 : utf8SequenceLength(at, end);
        if (length == 0) {
            out.append("\xEF\xBF\xBD", 3);
            ++at;
        } else {
            out.append(at, length);
            at += length;
        }
    }
    return out;
}

// The first free bucket (empty or removed) in the window of the hash, or null.
std::uint32_t* firstFree(std::uint32_t* buckets, std::size_t capacity, std::uint64_t hash) {
    const std::size_t home = static_cast<std::size_t>(hash & (capacity - 1));
    const std::size_t end = home + JsonObject::kWindow < capacity ? home + JsonObject::kWindow : capacity;
    for (std::size_t i = home; i < end; ++i)
        if (buckets[i] < 2) return &buckets[i];
    return nullptr;
}
}  // namespace

// Chunks of member blocks for the objects of one parse. A chunk starts with
// its count of users; each block in it is preceded by a pointer back to the
// chunk. While the arena still carves from a chunk, the count carries a large
// offset (so blocks given back meanwhile never take it to zero); closing the
// chunk swaps the offset for the number of blocks carved, and whoever takes
// the count to zero frees the chunk.
class JsonEntryArena {
public:
    JsonEntryArena() = default;
    JsonEntryArena(const JsonEntryArena&) = delete;
    JsonEntryArena& operator=(const JsonEntryArena&) = delete;
    ~JsonEntryArena() { close(); }

    // Gives an empty object room for exactly that many members.
    void reserve(JsonObject& object, std::size_t members) {
        if (members == 0 || object.m_entries) return;
        const std::size_t bytes = sizeof(Chunk*) + members * sizeof(JsonObject::Entry);
        if (bytes > kLargestBlock) {
            object.reserve(members);
            return;
        }
        if (static_cast<std::size_t>(m_end - m_next) < bytes) open(bytes);
        *reinterpret_cast<Chunk**>(m_next) = m_chunk;
        object.m_entries = reinterpret_cast<JsonObject::Entry*>(m_next + sizeof(Chunk*));
        object.m_entryCapacity = static_cast<std::uint32_t>(members);
        object.m_chunked = true;
        m_next += bytes;
        ++m_carved;
    }

    // Fills an empty object with the members read, in reading order; a
    // repeated key takes the later value.
    void fill(JsonObject& object, const std::string_view* keys, JsonValue* values, std::size_t count) {
        reserve(object, count);
        bool plain = true;
        // One bit per low six bits of the keys' hashes: a key whose bit is
        // not yet set cannot repeat an earlier one, so only the others are
        // looked up.
        std::uint64_t seen = 0;
        bool repeated = false;
        for (std::size_t i = 0; i < count; ++i) {
            plain = plain && values[i].holdsPlain() && keys[i].size() <= JsonKey::kLocal;
            const std::uint64_t hash = keyHash(keys[i]);
            const std::uint64_t bit = std::uint64_t{1} << (hash & 63);
            JsonValue* found = (seen & bit) ? object.findValue(keys[i]) : nullptr;
            seen |= bit;
            if (found) {
                *found = std::move(values[i]);
                repeated = true;
            } else {
                object.append(object.insertSlot(hash), keys[i], std::move(values[i]));
            }
        }
        object.m_plainMembers = plain;
        // A grown object whose buckets hold the members in reading order
        // writes them in that order: read back, the text fills the same
        // buckets again.
        if (!object.m_orderStable && !repeated) {
            std::size_t i = 0;
            bool inOrder = true;
            for (const JsonObject::Entry& entry : std::as_const(object)) {
                if (entry.key.view() != keys[i++]) {
                    inOrder = false;
                    break;
                }
            }
            object.m_orderStable = inOrder;
        }
    }

    // Gives back one block carved from a chunk.
    static void giveBack(JsonObject::Entry* entries) noexcept {
        Chunk* chunk = reinterpret_cast<Chunk**>(entries)[-1];
        if (chunk->users.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(chunk);
    }

private:
    struct Chunk {
        std::atomic<std::int64_t> users;
    };
    static_assert(alignof(JsonObject::Entry) <= alignof(Chunk*));
    static constexpr std::int64_t kOpen = std::int64_t{1} << 62;
    static constexpr std::size_t kFirstChunk = std::size_t{4} << 10;
    static constexpr std::size_t kLargestChunk = std::size_t{1} << 20;
    static constexpr std::size_t kLargestBlock = kLargestChunk / 4;

    void open(std::size_t bytes) {
        close();
        const std::size_t size = std::max(m_nextSize, sizeof(Chunk) + bytes);
        m_nextSize = std::min(m_nextSize * 2, kLargestChunk);
        char* memory = static_cast<char*>(::operator new(size));
        m_chunk = new (memory) Chunk{kOpen};
        m_next = memory + sizeof(Chunk);
        m_end = memory + size;
        m_carved = 0;
    }

    void close() noexcept {
        if (!m_chunk) return;
        const std::int64_t offset = kOpen - m_carved;
        if (m_chunk->users.fetch_sub(offset, std::memory_order_acq_rel) == offset) destroy(m_chunk);
        m_chunk = nullptr;
        m_next = m_end = nullptr;
    }

    static void destroy(Chunk* chunk) noexcept {
        chunk->~Chunk();
        ::operator delete(static_cast<void*>(chunk));
    }

    Chunk* m_chunk = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    std::int64_t m_carved = 0;
    std::size_t m_nextSize = kFirstChunk;
};

void JsonObject::freeEntries() noexcept {
    if (!m_entries) return;
    if (m_chunked)
        JsonEntryArena::giveBack(m_entries);
    else
        ::operator delete(m_entries);
    m_chunked = false;
}

JsonObject::JsonObject(const JsonObject& other) {
    if (other.m_capacity == 0) return;
    reserve(other.m_size);
    if (other.isSmall()) {
        m_buckets.used = other.m_buckets.used;
    } else {
        m_buckets.array = new std::uint32_t[other.m_capacity];
        std::copy(other.m_buckets.array, other.m_buckets.array + other.m_capacity, m_buckets.array);
    }
    m_capacity = other.m_capacity;
    m_orderStable = other.m_orderStable;
    for (std::uint32_t i = 0; i < other.m_size; ++i) {
        new (&m_entries[i]) Entry(other.m_entries[i]);
        ++m_size;
    }
}

JsonObject::JsonObject(JsonObject&& other) noexcept
    : m_entries(other.m_entries),
      m_buckets(other.m_buckets),
      m_size(other.m_size),
      m_entryCapacity(other.m_entryCapacity),
      m_capacity(other.m_capacity),
      m_chunked(other.m_chunked),
      m_plainMembers(other.m_plainMembers),
      m_orderStable(other.m_orderStable) {
    other.m_entries = nullptr;
    other.m_buckets.array = nullptr;
    other.m_size = 0;
    other.m_entryCapacity = 0;
    other.m_capacity = 0;
    other.m_chunked = false;
    other.m_plainMembers = false;
    other.m_orderStable = true;
}

JsonObject& JsonObject::operator=(const JsonObject& other) {
    if (this != &other) {
        JsonObject copy(other);
        swap(copy);
    }
    return *this;
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept {
    if (this != &other) {
        JsonObject taken(std::move(other));
        swap(taken);
    }
    return *this;
}

JsonObject::~JsonObject() { release(); }

void JsonObject::swap(JsonObject& other) noexcept {
    std::swap(m_entries, other.m_entries);
    std::swap(m_buckets, other.m_buckets);
    std::swap(m_size, other.m_size);
    std::swap(m_entryCapacity, other.m_entryCapacity);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_chunked, other.m_chunked);
    std::swap(m_plainMembers, other.m_plainMembers);
    std::swap(m_orderStable, other.m_orderStable);
}

void JsonObject::release() noexcept {
    // Short keys and plain values release nothing: their destructors are
    // skipped rather than run.
    if (!m_plainMembers) {
        // The members, and the member blocks of the objects among them, are
        // asked for all at once before they are visited one by one.
        const char* first = reinterpret_cast<const char*>(m_entries);
        const char* last = reinterpret_cast<const char*>(m_entries + m_size);
        for (const char* line = first; line < last; line += 64) __builtin_prefetch(line);
        for (std::uint32_t i = 0; i < m_size; ++i) {
            const JsonValue& value = m_entries[i].value;
            if (value.isObject() && value.m_store.object.m_entries) {
                const JsonObject& child = value.m_store.object;
                const char* block = reinterpret_cast<const char*>(child.m_entries) - sizeof(void*);
                const char* blockEnd = reinterpret_cast<const char*>(child.m_entries + child.m_size);
                for (const char* line = block; line < blockEnd; line += 64) __builtin_prefetch(line);
            }
        }
        for (std::uint32_t i = 0; i < m_size; ++i) m_entries[i].~Entry();
    }
    m_plainMembers = false;
    freeEntries();
    if (m_capacity != 0 && !isSmall()) delete[] m_buckets.array;
    m_entries = nullptr;
    m_buckets.array = nullptr;
    m_size = 0;
    m_entryCapacity = 0;
    m_capacity = 0;
    m_orderStable = true;
}

void JsonObject::reserve(std::size_t members) {
    if (members <= m_entryCapacity) return;
    Entry* entries = static_cast<Entry*>(::operator new(members * sizeof(Entry)));
    for (std::uint32_t i = 0; i < m_size; ++i) {
        new (&entries[i]) Entry(std::move(m_entries[i]));
        m_entries[i].~Entry();
    }
    freeEntries();
    m_entries = entries;
    m_entryCapacity = static_cast<std::uint32_t>(members);
}

std::uint32_t JsonObject::findIndex(std::string_view key) const {
    for (std::uint32_t i = 0; i < m_size; ++i)
        if (m_entries[i].key.size() == key.size() && m_entries[i].key.view() == key) return i;
    return m_size;
}

const std::uint32_t* JsonObject::findBucket(std::string_view key) const {
    const std::size_t home = static_cast<std::size_t>(keyHash(key) & (m_capacity - 1));
    const std::size_t end = home + kWindow < m_capacity ? home + kWindow : static_cast<std::size_t>(m_capacity);
    for (std::size_t i = home; i < end; ++i) {
        const std::uint32_t state = m_buckets.array[i];
        if (state == kEmpty) return nullptr;
        if (state >= kFirstUsed && m_entries[state - kFirstUsed].key == key) return &m_buckets.array[i];
    }
    return nullptr;
}

const JsonObject::Entry* JsonObject::find(std::string_view key) const {
    if (m_capacity == 0) return nullptr;
    if (isSmall()) {
        const std::uint32_t index = findIndex(key);
        return index < m_size ? &m_entries[index] : nullptr;
    }
    const std::uint32_t* bucket = findBucket(key);
    return bucket ? &m_entries[*bucket - kFirstUsed] : nullptr;
}

JsonValue* JsonObject::findValue(std::string_view key) {
    Entry* entry = find(key);
    return entry ? &entry->value : nullptr;
}

const JsonValue* JsonObject::findValue(std::string_view key) const {
    const Entry* entry = find(key);
    return entry ? &entry->value : nullptr;
}

std::size_t JsonObject::indexOf(const Entry* entry) const { return entry ? entry->key.m_bucket : m_capacity; }

// Moves every used bucket of source, in index order, to the first free bucket
// of its window in a new array of `capacity` buckets; when one finds none, the
// new array itself is moved to one twice its size first (the moves the
// engine's hash table makes, so members land in the same buckets).
template <typename HashOf>
std::uint32_t* JsonObject::migrate(const std::uint32_t* source, std::size_t sourceCapacity, std::size_t& capacity,
                                   const HashOf& hashOf) {
    std::uint32_t* target = new std::uint32_t[capacity]();
    for (std::size_t i = 0; i < sourceCapacity; ++i) {
        const std::uint32_t state = source[i];
        if (state < kFirstUsed) continue;
        const std::uint64_t hash = hashOf(state);
        std::uint32_t* slot = firstFree(target, capacity, hash);
        while (!slot) {
            std::size_t bigger = capacity * 2;
            std::uint32_t* regrown = migrate(target, capacity, bigger, hashOf);
            delete[] target;
            target = regrown;
            capacity = bigger;
            slot = firstFree(target, capacity, hash);
        }
        *slot = state;
    }
    return target;
}

void JsonObject::growBuckets() {
    std::size_t capacity = m_capacity * 2;
    std::uint32_t* fresh = nullptr;
    const auto hashOf = [this](std::uint32_t state) { return keyHash(m_entries[state - kFirstUsed].key); };
    m_orderStable = false;
    if (isSmall()) {
        // The mask's members, in bucket order, as the states of an array.
        std::uint32_t source[kInitialSize] = {};
        for (std::uint32_t i = 0; i < m_size; ++i) source[m_entries[i].key.m_bucket] = i + kFirstUsed;
        fresh = migrate(source, kInitialSize, capacity, hashOf);
    } else {
        fresh = migrate(m_buckets.array, m_capacity, capacity, hashOf);
        delete[] m_buckets.array;
    }
    m_buckets.array = fresh;
    m_capacity = static_cast<std::uint32_t>(capacity);
    for (std::size_t i = 0; i < m_capacity; ++i)
        if (fresh[i] >= kFirstUsed) m_entries[fresh[i] - kFirstUsed].key.m_bucket = static_cast<std::uint32_t>(i);
}

std::size_t JsonObject::insertSlot(std::uint64_t hash) {
    if (m_capacity == 0) {
        m_buckets.used = 0;
        m_capacity = kInitialSize;
    }
    for (;;) {
        if (isSmall()) {
            const std::size_t home = static_cast<std::size_t>(hash & (kInitialSize - 1));
            const std::size_t end = home + kWindow < kInitialSize ? home + kWindow : kInitialSize;
            for (std::size_t i = home; i < end; ++i)
                if (!(m_buckets.used >> i & 1u)) return i;
        } else if (std::uint32_t* slot = firstFree(m_buckets.array, m_capacity, hash)) {
            return static_cast<std::size_t>(slot - m_buckets.array);
        }
        growBuckets();
    }
}

JsonObject::Entry& JsonObject::append(std::size_t bucket, std::string_view key, JsonValue&& value) {
    if (m_size == m_entryCapacity) reserve(m_entryCapacity ? m_entryCapacity * 2 : 4);
    // A key that is not UTF-8 is written, and so read back, as another key,
    // which hashes elsewhere.
    if (m_orderStable && !isUtf8(key)) m_orderStable = false;
    const std::uint32_t bucketIndex = static_cast<std::uint32_t>(bucket);
    if (!isSmall()) {
        m_orderStable = false;
        Entry* entry = new (&m_entries[m_size]) Entry{JsonKey(key), std::move(value)};
        entry->key.m_bucket = bucketIndex;
        m_buckets.array[bucketIndex] = m_size + kFirstUsed;
        ++m_size;
        return *entry;
    }
    // Members stay in bucket order: the new one goes after those below it
    // (at the end when no used bucket lies above it, as when members come in
    // bucket order).
    const std::uint64_t below = m_buckets.used & ((std::uint64_t{1} << bucketIndex) - 1);
    const std::uint32_t at =
        (m_buckets.used >> bucketIndex) == 0 ? m_size : static_cast<std::uint32_t>(__builtin_popcountll(below));
    if (at == m_size) {
        Entry* entry = new (&m_entries[m_size]) Entry{JsonKey(key), std::move(value)};
        entry->key.m_bucket = bucketIndex;
    } else {
        Entry fresh{JsonKey(key), std::move(value)};
        fresh.key.m_bucket = bucketIndex;
        new (&m_entries[m_size]) Entry(std::move(m_entries[m_size - 1]));
        for (std::uint32_t i = m_size - 1; i > at; --i) m_entries[i] = std::move(m_entries[i - 1]);
        m_entries[at] = std::move(fresh);
    }
    m_buckets.used |= std::uint64_t{1} << bucketIndex;
    ++m_size;
    return m_entries[at];
}

JsonValue& JsonObject::findOrInsert(std::string_view key) {
    if (JsonValue* found = findValue(key)) return *found;
    return append(insertSlot(keyHash(key)), key, JsonValue()).value;
}

void JsonObject::insert(std::string_view key, JsonValue value) {
    if (JsonValue* found = findValue(key)) {
        *found = std::move(value);
        return;
    }
    append(insertSlot(keyHash(key)), key, std::move(value));
}

void JsonObject::emplace(std::string_view key, JsonValue value) {
    if (find(key)) return;
    append(insertSlot(keyHash(key)), key, std::move(value));
}

void JsonObject::remove(std::string_view key) {
    if (m_capacity == 0) return;
    if (isSmall()) {
        const std::uint32_t index = findIndex(key);
        if (index == m_size) return;
        m_buckets.used &= ~(std::uint64_t{1} << m_entries[index].key.m_bucket);
        for (std::uint32_t i = index; i + 1 < m_size; ++i) m_entries[i] = std::move(m_entries[i + 1]);
        m_entries[m_size - 1].~Entry();
        --m_size;
        m_orderStable = m_size == 0;
        return;
    }
    std::uint32_t* bucket = const_cast<std::uint32_t*>(findBucket(key));
    if (!bucket) return;
    const std::uint32_t index = *bucket - kFirstUsed;
    *bucket = kRemoved;
    // The last member moves into the freed place.
    const std::uint32_t last = m_size - 1;
    if (index != last) {
        m_entries[index] = std::move(m_entries[last]);
        m_buckets.array[m_entries[index].key.m_bucket] = index + kFirstUsed;
    }
    m_entries[last].~Entry();
    --m_size;
    m_orderStable = m_size == 0;
}

void JsonObject::clear() {
    if (isSmall()) {
        m_buckets.used = 0;
    } else {
        for (std::size_t i = 0; i < m_capacity; ++i)
            if (m_buckets.array[i] >= kFirstUsed) m_buckets.array[i] = kRemoved;
    }
    for (std::uint32_t i = 0; i < m_size; ++i) m_entries[i].~Entry();
    m_size = 0;
    m_orderStable = true;
}

void JsonObject::freshOrder(const std::vector<std::uint32_t>& order, const std::vector<std::uint64_t>& hashes,
                            std::vector<std::uint32_t>& out) const {
    const auto hashOf = [&hashes](std::uint32_t state) { return hashes[state - kFirstUsed]; };
    std::size_t capacity = kInitialSize;
    std::unique_ptr<std::uint32_t[]> buckets(new std::uint32_t[capacity]());
    for (const std::uint32_t index : order) {
        const std::uint64_t hash = hashes[index];
        std::uint32_t* slot = firstFree(buckets.get(), capacity, hash);
        while (!slot) {
            std::size_t bigger = capacity * 2;
            buckets.reset(migrate(buckets.get(), capacity, bigger, hashOf));
            capacity = bigger;
            slot = firstFree(buckets.get(), capacity, hash);
        }
        *slot = index + kFirstUsed;
    }
    out.clear();
    for (std::size_t i = 0; i < capacity; ++i)
        if (buckets[i] >= kFirstUsed) out.push_back(buckets[i] - kFirstUsed);
}

void JsonObject::writtenOrder(std::vector<const Entry*>& out) const {
    out.clear();
    out.reserve(m_size);
    std::vector<std::uint32_t> order;
    order.reserve(m_size);
    for (const Entry& entry : *this) order.push_back(static_cast<std::uint32_t>(&entry - m_entries));
    if (!m_orderStable) {
        // Inserting the members in bucket order gives an order that, at the
        // latest after another round, inserts into the same order again.
        // Keys as they read back: what is not UTF-8 is written as U+FFFD.
        std::vector<std::uint64_t> hashes(m_size);
        for (std::uint32_t i = 0; i < m_size; ++i) {
            const std::string_view key = m_entries[i].key.view();
            hashes[i] = isUtf8(key) ? keyHash(key) : keyHash(withReplacements(key));
        }
        std::vector<std::uint32_t> next;
        for (int round = 0; round < 8; ++round) {
            freshOrder(order, hashes, next);
            if (next == order) break;
            order.swap(next);
        }
    }
    for (const std::uint32_t index : order) out.push_back(&m_entries[index]);
}

// ---------------------------------------------------------------------------
// Value

JsonValue::JsonValue(const ArrayType& array) : m_kind(Array) { new (&m_store.array) ArrayType(array); }
JsonValue::JsonValue(ArrayType&& array) noexcept : m_kind(Array) { new (&m_store.array) ArrayType(std::move(array)); }
JsonValue::JsonValue(const ObjectType& object) : m_kind(Object) { new (&m_store.object) ObjectType(object); }

JsonValue::JsonValue(std::initializer_list<std::pair<std::string, JsonValue>> members) : JsonValue(ObjectType()) {
    for (const auto& member : members) m_store.object.emplace(member.first, member.second);
}

JsonValue::JsonValue(const JsonValue& other) : m_kind(other.m_kind) {
    switch (m_kind) {
        case String: new (&m_store.text) std::string(other.m_store.text); break;
        case Array: new (&m_store.array) ArrayType(other.m_store.array); break;
        case Object: new (&m_store.object) ObjectType(other.m_store.object); break;
        default: m_store.bits = other.m_store.bits; break;
    }
}

void JsonValue::moveFrom(JsonValue& other) noexcept {
    switch (m_kind) {
        case String: new (&m_store.text) std::string(std::move(other.m_store.text)); break;
        case Array: new (&m_store.array) ArrayType(std::move(other.m_store.array)); break;
        case Object: new (&m_store.object) ObjectType(std::move(other.m_store.object)); break;
        default: m_store.bits = other.m_store.bits; break;
    }
}

void JsonValue::destroy() noexcept {
    switch (m_kind) {
        case String: m_store.text.~basic_string(); break;
        case Array: m_store.array.~ArrayType(); break;
        case Object: m_store.object.~ObjectType(); break;
        default: break;
    }
}

void JsonValue::reset(Kind kind) noexcept {
    if (!holdsPlain()) destroy();
    m_kind = static_cast<std::uint8_t>(kind);
    switch (kind) {
        case String: new (&m_store.text) std::string(); break;
        case Array: new (&m_store.array) ArrayType(); break;
        case Object: new (&m_store.object) ObjectType(); break;
        default: m_store.bits = 0; break;
    }
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        JsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this == &other) return *this;
    if (holdsPlain() && other.holdsPlain()) {
        m_kind = other.m_kind;
        m_store.bits = other.m_store.bits;
        return *this;
    }
    // Take the content out first: other may live inside this value.
    JsonValue taken(std::move(other));
    if (!holdsPlain()) destroy();
    m_kind = taken.m_kind;
    moveFrom(taken);
    return *this;
}

JsonValue& JsonValue::operator=(std::initializer_list<std::pair<std::string, JsonValue>> members) {
    JsonValue value(members);
    return *this = std::move(value);
}

JsonValue& JsonValue::setNumber(double number) {
    reset(Number);
    m_store.number = number;
    return *this;
}

JsonValue& JsonValue::setBool(bool value) {
    reset(Bool);
    m_store.flag = value;
    return *this;
}

JsonValue& JsonValue::setString(std::string text) { return *this = JsonValue(std::move(text)); }

JsonValue& JsonValue::assignArray(ArrayType array) { return *this = JsonValue(std::move(array)); }

JsonValue& JsonValue::assignObject(ObjectType object) { return *this = JsonValue(std::move(object)); }

JsonValue& JsonValue::setObject() {
    reset(Object);
    return *this;
}

JsonValue& JsonValue::setArray() {
    reset(Array);
    return *this;
}

JsonValue& JsonValue::setNull() {
    reset(Null);
    return *this;
}

std::string JsonValue::asString() const {
    return isString() ? m_store.text : std::string();
}

JsonValue::ObjectType JsonValue::getOr(std::string_view key, const ObjectType& fallback) const {
    const JsonValue* member = find(key);
    return member && member->isObject() ? member->getObject() : fallback;
}

JsonValue::ArrayType JsonValue::getOr(std::string_view key, const ArrayType& fallback) const {
    const JsonValue* member = find(key);
    return member && member->isArray() ? member->getArray() : fallback;
}

bool JsonValue::getOr(std::string_view key, bool fallback) const {
    const JsonValue* member = find(key);
    return member && member->isBool() ? member->getBool() : fallback;
}

std::string JsonValue::getOr(std::string_view key, const std::string& fallback) const {
    const JsonValue* member = find(key);
    return member && member->isString() ? member->getString() : fallback;
}

std::string JsonValue::getOr(std::string_view key, const char* fallback) const {
    const JsonValue* member = find(key);
    return member && member->isString() ? member->getString() : std::string(fallback ? fallback : "");
}

JsonValue* JsonValue::find(std::string_view key) {
    return isObject() ? m_store.object.findValue(key) : nullptr;
}

const JsonValue* JsonValue::find(std::string_view key) const { return const_cast<JsonValue*>(this)->find(key); }

JsonValue& JsonValue::operator[](std::string_view key) {
    if (!isObject()) setObject();
    ObjectType& object = m_store.object;
    if (JsonValue* member = object.findValue(key)) return *member;
    return object.findOrInsert(std::string(key));
}

JsonValue& JsonValue::operator[](const char* key) { return (*this)[std::string_view(key ? key : "")]; }
JsonValue& JsonValue::operator[](const std::string& key) { return (*this)[std::string_view(key)]; }

JsonValue& JsonValue::at(std::size_t index) {
    if (!isArray()) setArray();
    return m_store.array[index];
}

JsonValue& JsonValue::checkedAt(std::size_t index) {
    if (!isArray() || index >= m_store.array.size())
        throw std::out_of_range("JsonValue::checkedAt: index out of range");
    return m_store.array[index];
}

const JsonValue& JsonValue::checkedAt(std::size_t index) const {
    return const_cast<JsonValue*>(this)->checkedAt(index);
}

std::size_t JsonValue::size() const {
    return isArray() ? m_store.array.size() : 0;
}

JsonValue& JsonValue::append(const JsonValue& value) {
    JsonValue copy(value);  // value may be an element of this array
    if (!isArray()) setArray();
    ArrayType& array = m_store.array;
    array.push_back(std::move(copy));
    return array.back();
}

bool JsonValue::operator==(const JsonValue& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Null: return true;
        case String: return getString() == other.getString();
        case Number: return getNumber() == other.getNumber();
        case Bool: return getBool() == other.getBool();
        case Array: return getArray() == other.getArray();
        case Object: {
            const ObjectType& a = getObject();
            const ObjectType& b = other.getObject();
            if (a.countEntries() != b.countEntries()) return false;
            for (const auto& bucket : a) {
                const JsonValue* match = b.findValue(bucket.key);
                if (!match || !(*match == bucket.value)) return false;
            }
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Reader
//
// The reader takes standard JSON text (RFC 8259) and nothing else: one value,
// with only white space (space, tab, line feed, carriage return) around it;
// the literals true, false and null; numbers in JSON's form; strings of valid
// UTF-8 with no raw control characters and only JSON's escapes, \uXXXX
// (surrogate pairs included) decoded to UTF-8. The first thing that breaks
// these rules stops the read: it is logged once, with its line, column and
// offset (and the file, when the text came from one), and the result is null.

namespace {
// Deeper nesting than this stops the read instead of running the reader's
// recursion off the stack.
constexpr int kMaxDepth = 512;

// How a token starting with each character is read: a literal (true, false,
// null), a number, a string, or a token of that one character (the
// punctuation, and anything that is no token at all).
enum : std::uint8_t { kSingle, kWord, kNumber, kQuote };
constexpr std::array<std::uint8_t, 256> kTokenClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            classes[c] = kWord;
        else if (c == '-' || (c >= '0' && c <= '9'))
            classes[c] = kNumber;
        else if (c == '"')
            classes[c] = kQuote;
    }
    return classes;
}();
}  // namespace

class JsonTokenizer {
public:
    // The text is read where it is; only strings with escapes are decoded
    // into copies of their own.
    JsonTokenizer(std::string_view text, std::string_view source)
        : m_text(text.data()), m_length(text.size()), m_source(source) {}
    // A reader that logs nothing: its first fault only marks it failed.
    struct Quiet {};
    JsonTokenizer(const char* text, std::size_t length, Quiet) : m_text(text), m_length(length), m_quiet(true) {}

    std::size_t length() const { return m_length; }
    const char* textData() const { return m_text; }
    // Where the current token starts (the length at the end of the text).
    std::size_t tokenStart() const { return m_tokenStart; }
    // Reads on from a position where a token starts, or white space before one.
    void restartAt(std::size_t position) {
        m_position = position < m_length ? position : m_length;
        next();
    }
    // Gives the whole read up: failed, with nothing logged.
    void abandon() {
        m_failed = true;
        m_kind = '?';
    }

    // The current token: '"' a string, '#' a number, 't', 'f' and 'n' the
    // three literals, 'w' any other word, '!' the end of the text, '?' a
    // fault already reported, and any other character a token of that
    // character alone.
    char kind() const { return m_kind; }
    bool failed() const { return m_failed; }

    void next() {
        m_plainKnown = false;
        skipSpace();
        m_tokenStart = m_position;
        if (m_position >= m_length) {
            m_kind = '!';
            return;
        }
        const unsigned char c = static_cast<unsigned char>(m_text[m_position]);
        switch (kTokenClasses[c]) {
            case kSingle:
                m_kind = static_cast<char>(c);
                ++m_position;
                return;
            case kWord: readLiteral(); return;
            case kNumber: readNumber(); return;
            default: readString(); return;
        }
    }

    // The current string token's text (decoded).
    std::string_view text() const { return std::string_view(m_token, m_tokenLength); }

    // The current number token converted as the C library's strtod converts
    // it (out-of-range literals saturated to an infinity or zero): plain
    // decimals are valued while scanned, other forms go through
    // std::from_chars, and what it cannot take (a value beyond the range)
    // through strtod.
    double number() const {
        if (m_plainKnown) return m_plainValue;
        const char* first = m_token;
        const char* last = m_token + m_tokenLength;
        double value = 0.0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) return value;
        const std::string digits(first, m_tokenLength);
        return std::strtod(digits.c_str(), nullptr);
    }

    // Reports that the current token is not what the grammar wants here.
    void unexpected(const char* wanted) {
        if (m_failed) return;
        const std::string found = describe(m_tokenStart);
        fail(m_tokenStart, "expected %s, got %s", wanted, found.c_str());
    }

    void tooDeep() { fail(m_tokenStart, "nesting deeper than %i levels", kMaxDepth); }

    // Reports a word that stands where a value should and is none.
    void invalidLiteral() {
        const std::size_t length = std::min<std::size_t>(m_position - m_tokenStart, 32);
        fail(m_tokenStart, "invalid literal '%.*s' (JSON's literals are true, false and null)", static_cast<int>(length),
             m_text + m_tokenStart);
    }

private:
    // Logs the first fault of the read (nothing for a quiet reader) and
    // stops the read.
    __attribute__((format(printf, 3, 4))) void fail(std::size_t at, const char* format, ...) {
        m_kind = '?';
        if (m_failed) return;
        m_failed = true;
        if (m_quiet) return;
        char what[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(what, sizeof(what), format, args);
        va_end(args);
        const auto [line, column] = lineAndColumn(at);
        if (m_source.empty()) {
            logNoLocation(LOG_ERROR, "JSON_PARSE_ERROR Line: %i, Column: %i, %s at character#[%zu]\n", line, column,
                          what, at);
        } else {
            logNoLocation(LOG_ERROR, "JSON_PARSE_ERROR Line: %i, Column: %i, %s at character#[%zu] in [%s]\n", line,
                          column, what, at, m_source.c_str());
        }
    }

    // The line (a line feed, a carriage return, or the two together end a
    // line) and the column (characters, not bytes, from 1) of a position.
    std::pair<int, int> lineAndColumn(std::size_t at) const {
        int line = 1;
        std::size_t lineStart = 0;
        const std::size_t stop = at < m_length ? at : m_length;
        for (std::size_t i = 0; i < stop; ++i) {
            if (m_text[i] == '\n' || (m_text[i] == '\r' && (i + 1 >= m_length || m_text[i + 1] != '\n'))) {
                ++line;
                lineStart = i + 1;
            }
        }
        int column = 1;
        for (std::size_t i = lineStart; i < stop; ++i)
            if ((static_cast<unsigned char>(m_text[i]) & 0xC0) != 0x80) ++column;
        return {line, column};
    }

    // What stands at a position, for an error line.
    std::string describe(std::size_t at) const {
        if (at >= m_length) return "the end of the text";
        const unsigned char c = static_cast<unsigned char>(m_text[at]);
        char text[32];
        if (c > ' ' && c < 0x7F)
            std::snprintf(text, sizeof(text), "'%c'", c);
        else
            std::snprintf(text, sizeof(text), "the byte 0x%02X", c);
        return text;
    }

    // true, false or null, not run on into more letters or digits. Any
    // other word is a token of its own ('w'), which no rule of the grammar
    // takes.
    void readLiteral() {
        static constexpr std::string_view kLiterals[] = {"true", "false", "null"};
        const std::string_view rest(m_text + m_position, m_length - m_position);
        for (std::string_view literal : kLiterals) {
            if (rest.substr(0, literal.size()) != literal) continue;
            const std::size_t after = m_position + literal.size();
            if (after < m_length && isWordTail(static_cast<unsigned char>(m_text[after]))) break;
            m_kind = literal[0];
            m_position = after;
            return;
        }
        m_kind = 'w';
        while (m_position < m_length && isWordTail(static_cast<unsigned char>(m_text[m_position]))) ++m_position;
    }

    // A number in JSON's form: an optional minus, an integer part without
    // leading zeros, an optional fraction and an optional exponent, each
    // with at least one digit, and no letter, digit, point or sign right
    // after it. When it has no exponent, its digits make an integer below
    // 2^53 and at most 22 of them follow the point, its value is kept:
    // that integer divided by a power of ten, both exact doubles, so the one
    // rounding of the division gives the nearest double, as strtod does.
    void readNumber() {
        const char* const first = m_text + m_position;
        const char* const end = m_text + m_length;
        const char* at = first;
        const bool negative = *at == '-';
        if (negative) ++at;
        std::uint64_t digits = 0;
        int count = 0;  // digits read, leading zeros left out
        bool plain = true;
        const auto takeDigits = [&] {
            for (; at != end && isDigit(static_cast<unsigned char>(*at)); ++at) {
                if (digits == 0 && *at == '0') continue;
                if (++count > 16) plain = false;
                digits = digits * 10 + static_cast<unsigned>(*at - '0');
            }
        };
        bool good = at != end && isDigit(static_cast<unsigned char>(*at));
        if (good && *at == '0')
            ++at;
        else
            takeDigits();
        int decimals = 0;
        if (good && at != end && *at == '.') {
            const char* point = ++at;
            takeDigits();
            decimals = static_cast<int>(at - point);
            good = decimals > 0;
        }
        bool exponent = false;
        if (good && at != end && (*at == 'e' || *at == 'E')) {
            exponent = true;
            ++at;
            if (at != end && (*at == '+' || *at == '-')) ++at;
            const char* firstDigit = at;
            while (at != end && isDigit(static_cast<unsigned char>(*at))) ++at;
            good = at != firstDigit;
        }
        if (good && at != end) {
            const unsigned char c = static_cast<unsigned char>(*at);
            good = !isWordTail(c) && c != '.' && c != '+' && c != '-';
        }
        if (!good) {
            fail(m_position, "invalid number");
            return;
        }
        m_kind = '#';
        m_token = first;
        m_tokenLength = static_cast<std::size_t>(at - first);
        m_position = static_cast<std::size_t>(at - m_text);
        if (!exponent && plain && digits < (std::uint64_t{1} << 53) && decimals <= 22) {
            static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
            double value = static_cast<double>(digits);
            if (decimals > 0 && digits != 0) value /= kPowers[decimals];
            m_plainValue = negative ? -value : value;
            m_plainKnown = true;
        }
    }

    // A string up to its closing quote. Its escapes are checked and decoded
    // into a copy of its own; the rest is checked where it lies.
    void readString() {
        const std::size_t quote = m_position;
        const char* const start = m_text + quote + 1;
        const char* const end = m_text + m_length;
        const char* at = start;
        bool escaped = false;
        for (;;) {
            at = findStringStop(at, end);
            if (at == end) {
                fail(quote, "unterminated string");
                return;
            }
            const unsigned char c = static_cast<unsigned char>(*at);
            if (c == '"') break;
            if (c == '\\') {
                // The escape is checked when decoded; here it only must not
                // end the text, and an escaped quote does not end the string.
                escaped = true;
                if (at + 1 == end) {
                    fail(quote, "unterminated string");
                    return;
                }
                at += 2;
                continue;
            }
            if (c < 0x20) {
                fail(static_cast<std::size_t>(at - m_text), "raw control character (the byte 0x%02X) in a string", c);
                return;
            }
            const std::size_t length = utf8SequenceLength(at, end);
            if (length == 0) {
                fail(static_cast<std::size_t>(at - m_text), "invalid UTF-8 (the byte 0x%02X) in a string", c);
                return;
            }
            at += length;
        }
        m_kind = '"';
        m_token = start;
        m_tokenLength = static_cast<std::size_t>(at - start);
        m_position = static_cast<std::size_t>(at - m_text) + 1;  // past the closing quote
        if (escaped) decodeEscapes();
    }

    // Decodes the current string token's escapes into a copy of its own.
    void decodeEscapes() {
        const std::string_view text(m_token, m_tokenLength);
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\') {
                out += text[i];
                continue;
            }
            const std::size_t backslash = static_cast<std::size_t>(m_token - m_text) + i;
            switch (text[++i]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hexDigits(text, i + 1, code)) {
                        fail(backslash, "invalid \\u escape (four hexadecimal digits must follow)");
                        return;
                    }
                    i += 4;
                    if (code >= 0xDC00 && code <= 0xDFFF) {
                        fail(backslash, "unpaired surrogate \\u%04X", code);
                        return;
                    }
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (text.substr(i + 1, 2) != "\\u" || !hexDigits(text, i + 3, low) || low < 0xDC00 ||
                            low > 0xDFFF) {
                            fail(backslash, "unpaired surrogate \\u%04X", code);
                            return;
                        }
                        i += 6;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, code);
                    break;
                }
                default: {
                    const std::string found = describe(backslash + 1);
                    fail(backslash, "invalid escape (a backslash before %s) in a string", found.c_str());
                    return;
                }
            }
        }
        m_decoded.push_back(std::move(out));
        m_token = m_decoded.back().data();
        m_tokenLength = m_decoded.back().size();
    }

    // Four hexadecimal digits of text at `at`.
    static bool hexDigits(std::string_view text, std::size_t at, std::uint32_t& code) {
        if (at + 4 > text.size()) return false;
        code = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const char c = text[i];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
            code = code << 4 | digit;
        }
        return true;
    }

    void skipSpace() {
        const char* at = m_text + m_position;
        const char* end = m_text + m_length;
        if (at == end || !isSpace(static_cast<unsigned char>(*at))) return;
        // The most common run: one space before a printable character.
        if (*at == ' ' && at + 1 != end && static_cast<unsigned char>(at[1]) > ' ') {
            ++m_position;
            return;
        }
        for (++at;;) {
            at = skipBlanks(at, end);
            if (at == end || !isSpace(static_cast<unsigned char>(*at))) break;
            ++at;
        }
        m_position = static_cast<std::size_t>(at - m_text);
    }

    // The first quote, backslash, control character or byte of 0x80 or above
    // in [at, end), or end; sixteen bytes at a time while that many are left.
    static const char* findStringStop(const char* at, const char* end) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i lastControl = _mm_set1_epi8(0x1F);
        while (end - at >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, lastControl), block);
            const __m128i stops =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)), control);
            // The movemask of the block itself gives the bytes of 0x80 and above.
            const unsigned mask =
                static_cast<unsigned>(_mm_movemask_epi8(stops)) | static_cast<unsigned>(_mm_movemask_epi8(block));
            if (mask != 0) return at + __builtin_ctz(mask);
            at += 16;
        }
#endif
        for (; at != end; ++at) {
            const unsigned char c = static_cast<unsigned char>(*at);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        }
        return at;
    }
    // The first character in [at, end) that is not a space, or end.
    static const char* skipBlanks(const char* at, const char* end) {
#if defined(__SSE2__)
        const __m128i space = _mm_set1_epi8(' ');
        // Most runs are a single space, so sixteen bytes are tried first;
        // longer runs (indentation) go on sixty-four bytes a step, so one
        // step covers most of them and the loop's exit is predictable.
        if (end - at >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, space))) ^ 0xFFFFu;
            if (mask != 0) return at + __builtin_ctz(mask);
            at += 16;
        }
        while (end - at >= 64) {
            const auto blanks = [&](int offset) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
                return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, space))));
            };
            const std::uint64_t mask =
                ~(blanks(0) | blanks(16) << 16 | blanks(32) << 32 | blanks(48) << 48);
            if (mask != 0) return at + __builtin_ctzll(mask);
            at += 64;
        }
        while (end - at >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, space))) ^ 0xFFFFu;
            if (mask != 0) return at + __builtin_ctz(mask);
            at += 16;
        }
#endif
        while (at != end && *at == ' ') ++at;
        return at;
    }

    // JSON's white space.
    static bool isSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool isDigit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
    // What may not follow a literal or a number directly.
    static bool isWordTail(unsigned char c) {
        return isDigit(c) || static_cast<unsigned char>((c | 0x20) - 'a') < 26 || c == '_';
    }

    const char* m_text;
    std::size_t m_length;
    std::string m_source;  // the file the text came from; empty when unknown
    std::deque<std::string> m_decoded;  // strings with escapes, decoded (they stay where they are)
    const char* m_token = nullptr;      // a string's or number's text
    std::size_t m_tokenLength = 0;
    double m_plainValue = 0.0;  // the current number token's value, when m_plainKnown
    bool m_plainKnown = false;
    char m_kind = '!';
    std::size_t m_position = 0;
    std::size_t m_tokenStart = 0;
    bool m_failed = false;
    bool m_quiet = false;
};

namespace {

// Elements and members read so far by the arrays and objects being read,
// innermost last; each array or object is made at its end with exactly the
// room its elements need.
struct ParallelRead;

struct ParseStack {
    std::vector<JsonValue> values;
    std::vector<std::string_view> keys;  // the members' keys (text of the tokenizer's copy)
    JsonEntryArena arena;                // the objects' member blocks
    ParallelRead* parallel = nullptr;    // set when large arrays may be read on several threads
};

// Takes the stack back to the depth it had when the array or object began.
class StackMark {
public:
    explicit StackMark(ParseStack& stack) : m_stack(stack), m_values(stack.values.size()), m_keys(stack.keys.size()) {}
    ~StackMark() {
        m_stack.values.resize(m_values);
        m_stack.keys.resize(m_keys);
    }
    std::size_t values() const { return m_values; }
    std::size_t keys() const { return m_keys; }

private:
    ParseStack& m_stack;
    std::size_t m_values;
    std::size_t m_keys;
};

// ---------------------------------------------------------------------------
// Reading large arrays on several threads.
//
// The text is first cut into equal chunks, and each chunk is scanned on its
// own for the characters that shape the document: quotes (a quote after an
// odd run of backslashes is escaped), brackets and commas outside strings.
// One pass counts each chunk's quotes, which tells whether the next chunk
// starts inside a string; a second pass records, for every depth relative to
// the chunk's start, the first comma and the first closing bracket at that
// depth. The reader itself then reads the document as usual; at an array
// that runs on past its own chunk, the tables give the array's end and a
// comma between its elements in each later chunk, and the elements between
// those commas are read on other threads, each by a reader of its own.
//
// Those tables only propose where elements start. A range's reader stops at
// the first element that starts at or past the next range's start and must
// meet it exactly there, and the last range must end at the array's closing
// bracket, so every range is read from a place the one reader would have
// read it from, with the same result. Anything else (a mismatch, any error,
// a document deeper than the tables follow) makes the read start over on one
// thread, which then reports what it finds as it always does.

constexpr std::size_t kParallelMinimum = std::size_t{1} << 20;  // smaller texts are read on one thread
constexpr std::size_t kScanChunkMinimum = std::size_t{64} << 10;
constexpr int kScanDepth = 32;  // relative depths a chunk's tables follow either way
constexpr int kParallelArrayDepth = 8;  // deeper arrays are read where they are
constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();

struct ScanChunk {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool oddQuotes = false;       // the chunk holds an odd number of unescaped quotes
    bool startsInString = false;  // known once every chunk's quotes are counted
    bool tooDeep = false;         // the depth left the tables' range
    int depthChange = 0;
    int startDepth = 0;  // depth at the chunk's start, counted from the text's start
    std::size_t firstComma[2 * kScanDepth + 1];
    std::size_t firstClose[2 * kScanDepth + 1];  // first bracket that closes back to the depth
};

// Calls visit(position, character) for every quote, backslash, bracket and
// comma in [begin, end), in order, with the characters escaped by a
// backslash left out.
template <typename Visit>
void forEachStructural(const char* text, std::size_t begin, std::size_t end, Visit&& visit) {
    // Whether the first character is escaped: an odd run of backslashes
    // before it.
    std::size_t run = 0;
    while (begin > run && text[begin - run - 1] == '\\') ++run;
    std::size_t escaped = (run & 1) ? begin : kNowhere;
    auto step = [&](std::size_t at, char c) {
        if (at == escaped) return;
        if (c == '\\') {
            escaped = at + 1;
            return;
        }
        visit(at, c);
    };
    std::size_t at = begin;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i lowerBit = _mm_set1_epi8(0x20);  // '[' | 0x20 is '{', ']' | 0x20 is '}'
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    while (end - at >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i folded = _mm_or_si128(block, lowerBit);
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, comma),
                                      _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close))));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        while (mask != 0) {
            const std::size_t i = at + static_cast<std::size_t>(__builtin_ctz(mask));
            step(i, text[i]);
            mask &= mask - 1;
        }
        at += 16;
    }
#endif
    for (; at < end; ++at) {
        const char c = text[at];
        if (c == '"' || c == '\\' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}') step(at, c);
    }
}

void countQuotes(const char* text, ScanChunk& chunk) {
    bool odd = false;
    forEachStructural(text, chunk.begin, chunk.end, [&](std::size_t, char c) {
        if (c == '"') odd = !odd;
    });
    chunk.oddQuotes = odd;
}

// Follows the depth from `begin` (outside a string, at relative depth 0) and
// calls onClose(position, depth) for every closing bracket and onComma for
// every comma outside strings; either returns true to stop. Returns the depth
// reached.
template <typename OnClose, typename OnComma>
int followDepth(const char* text, std::size_t begin, std::size_t end, bool inString, OnClose&& onClose,
                OnComma&& onComma) {
    int depth = 0;
    bool stopped = false;
    forEachStructural(text, begin, end, [&](std::size_t at, char c) {
        if (stopped) return;
        if (c == '"') {
            inString = !inString;
            return;
        }
        if (inString) return;
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            stopped = onClose(at, --depth);
        } else {
            stopped = onComma(at, depth);
        }
    });
    return depth;
}

void tableDepths(const char* text, ScanChunk& chunk) {
    std::fill(std::begin(chunk.firstComma), std::end(chunk.firstComma), kNowhere);
    std::fill(std::begin(chunk.firstClose), std::end(chunk.firstClose), kNowhere);
    auto record = [&](std::size_t (&table)[2 * kScanDepth + 1], std::size_t at, int depth) {
        if (depth < -kScanDepth || depth > kScanDepth) {
            chunk.tooDeep = true;
            return false;
        }
        std::size_t& slot = table[depth + kScanDepth];
        if (slot == kNowhere) slot = at;
        return false;
    };
    chunk.depthChange = followDepth(
        text, chunk.begin, chunk.end, chunk.startsInString,
        [&](std::size_t at, int depth) { return record(chunk.firstClose, at, depth); },
        [&](std::size_t at, int depth) { return record(chunk.firstComma, at, depth); });
}

// The scan of one text, shared by the reader and the ranges' readers.
struct ParallelRead {
    JsonTaskRunner* runner = nullptr;
    std::vector<ScanChunk> chunks;

    const ScanChunk* chunkAt(std::size_t position) const {
        auto it = std::upper_bound(chunks.begin(), chunks.end(), position,
                                   [](std::size_t p, const ScanChunk& c) { return p < c.begin; });
        return it == chunks.begin() ? nullptr : &*(it - 1);
    }
};

template <typename F>
void runTasks(JsonTaskRunner& runner, std::size_t count, F& work) {
    runner.run([](void* context, std::size_t index) { (*static_cast<F*>(context))(index); }, &work, count);
}

bool scanText(ParallelRead& read, const char* text, std::size_t length) {
    const std::size_t ways = read.runner->ways();
    std::size_t count = std::min<std::size_t>(ways * 4, length / kScanChunkMinimum);
    if (count < 2) return false;
    read.chunks.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        read.chunks[i].begin = length * i / count;
        read.chunks[i].end = length * (i + 1) / count;
    }
    auto quotes = [&](std::size_t i) { countQuotes(text, read.chunks[i]); };
    runTasks(*read.runner, count, quotes);
    for (std::size_t i = 1; i < count; ++i)
        read.chunks[i].startsInString = read.chunks[i - 1].startsInString != read.chunks[i - 1].oddQuotes;
    auto depths = [&](std::size_t i) { tableDepths(text, read.chunks[i]); };
    runTasks(*read.runner, count, depths);
    for (std::size_t i = 1; i < count; ++i)
        read.chunks[i].startDepth = read.chunks[i - 1].startDepth + read.chunks[i - 1].depthChange;
    return true;
}

JsonValue parseValue(JsonTokenizer& reader, ParseStack& stack, int depth);

// The first position at or after `at` that is not white space.
std::size_t skipSpaceFrom(const char* text, std::size_t at, std::size_t length) {
    while (at < length && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    return at;
}

// Reads the elements of one range: from starts[index] up to the element that
// starts at starts[index + 1], or for the last range up to the closing
// bracket at `close`. False when the range does not end exactly there or
// anything in it is amiss.
bool readRange(const char* text, std::size_t length, const std::vector<std::size_t>& starts, std::size_t index,
               std::size_t close, int depth, std::vector<JsonValue>& out) {
    JsonTokenizer reader(text, length, JsonTokenizer::Quiet{});
    reader.restartAt(starts[index]);
    ParseStack stack;
    const bool last = index + 1 == starts.size();
    const std::size_t stop = last ? close : starts[index + 1];
    for (;;) {
        JsonValue element = parseValue(reader, stack, depth + 1);
        if (reader.failed()) return false;
        out.push_back(std::move(element));
        if (reader.kind() == ']') return last && reader.tokenStart() == close;
        if (reader.kind() != ',') return false;
        reader.next();
        if (reader.failed()) return false;
        if (reader.tokenStart() >= stop) return !last && reader.tokenStart() == stop;
    }
}

bool readRangeSafely(const char* text, std::size_t length, const std::vector<std::size_t>& starts, std::size_t index,
                     std::size_t close, int depth, std::vector<JsonValue>& out) {
    try {
        return readRange(text, length, starts, index, close, depth, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// At an array's opening bracket: reads the array on several threads when it
// runs on past its chunk, leaving the reader after its closing bracket. False
// (the reader untouched) when the array is better read where it is.
bool parseArrayInParallel(JsonTokenizer& reader, ParallelRead& read, int depth, JsonValue& out) {
    const char* text = reader.textData();
    const std::size_t length = reader.length();
    const std::size_t open = reader.tokenStart();
    const ScanChunk* home = read.chunkAt(open);
    if (!home || home == &read.chunks.back()) return false;
    // Within its own chunk the array is followed from the bracket on.
    bool closedHere = false;
    const int homeChange = followDepth(
        text, open + 1, home->end, false,
        [&](std::size_t, int d) { return closedHere = d < 0; }, [](std::size_t, int) { return false; });
    if (closedHere) return false;
    // Depths counted from the text's start: the elements' and the array's own.
    const ScanChunk* next = home + 1;
    const int inner = next->startDepth - homeChange;
    std::vector<std::size_t> starts{open + 1};
    std::size_t close = kNowhere;
    for (const ScanChunk* chunk = next; chunk != read.chunks.data() + read.chunks.size(); ++chunk) {
        const int comma = inner - chunk->startDepth;
        const int closing = comma - 1;
        if (chunk->tooDeep || closing < -kScanDepth || comma > kScanDepth) return false;
        const std::size_t closeAt = chunk->firstClose[closing + kScanDepth];
        const std::size_t commaAt = chunk->firstComma[comma + kScanDepth];
        if (commaAt != kNowhere && commaAt < closeAt) {
            const std::size_t start = skipSpaceFrom(text, commaAt + 1, length);
            if (start > starts.back() && start < length) starts.push_back(start);
        }
        if (closeAt != kNowhere) {
            close = closeAt;
            break;
        }
    }
    if (close == kNowhere || starts.size() < 2) return false;
    // A start the scan proposed past the end is checked like any other: the
    // range before it meets the bracket first and fails.
    std::vector<std::vector<JsonValue>> parts(starts.size());
    std::vector<char> good(starts.size(), 0);
    auto work = [&](std::size_t i) { good[i] = readRangeSafely(text, length, starts, i, close, depth, parts[i]); };
    runTasks(*read.runner, starts.size(), work);
    if (std::find(good.begin(), good.end(), 0) != good.end()) {
        reader.abandon();
        return true;
    }
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    JsonValue::ArrayType array;
    array.reserve(total);
    for (auto& part : parts)
        for (JsonValue& element : part) array.push_back(std::move(element));
    out = JsonValue(std::move(array));
    reader.restartAt(close + 1);
    return true;
}

JsonValue parseValue(JsonTokenizer& reader, ParseStack& stack, int depth) {
    switch (reader.kind()) {
        case '"': {
            JsonValue value(std::string(reader.text()));
            reader.next();
            return value;
        }
        case '#': {
            JsonValue value(reader.number());
            reader.next();
            return value;
        }
        case 't':
            reader.next();
            return JsonValue(true);
        case 'f':
            reader.next();
            return JsonValue(false);
        case 'n':
            reader.next();
            return JsonValue();
        case '[': {
            if (depth >= kMaxDepth) {
                reader.tooDeep();
                return JsonValue();
            }
            if (stack.parallel && depth < kParallelArrayDepth) {
                JsonValue array;
                if (parseArrayInParallel(reader, *stack.parallel, depth, array)) return array;
            }
            reader.next();
            const StackMark mark(stack);
            if (reader.kind() != ']') {
                for (;;) {
                    JsonValue element = parseValue(reader, stack, depth + 1);
                    if (reader.failed()) return JsonValue();
                    stack.values.push_back(std::move(element));
                    if (reader.kind() == ']') break;
                    if (reader.kind() != ',') {
                        reader.unexpected("',' or ']' after an array element");
                        return JsonValue();
                    }
                    reader.next();
                }
            }
            reader.next();
            JsonValue::ArrayType array;
            array.reserve(stack.values.size() - mark.values());
            for (std::size_t i = mark.values(); i < stack.values.size(); ++i) array.push_back(std::move(stack.values[i]));
            return JsonValue(std::move(array));
        }
        case '{': {
            if (depth >= kMaxDepth) {
                reader.tooDeep();
                return JsonValue();
            }
            reader.next();
            const StackMark mark(stack);
            if (reader.kind() != '}') {
                for (;;) {
                    if (reader.kind() != '"') {
                        reader.unexpected("a member name in double quotes");
                        return JsonValue();
                    }
                    const std::string_view key = reader.text();
                    reader.next();
                    if (reader.kind() != ':') {
                        reader.unexpected("':' after a member name");
                        return JsonValue();
                    }
                    reader.next();
                    JsonValue member = parseValue(reader, stack, depth + 1);
                    if (reader.failed()) return JsonValue();
                    stack.keys.push_back(key);
                    stack.values.push_back(std::move(member));
                    if (reader.kind() == '}') break;
                    if (reader.kind() != ',') {
                        reader.unexpected("',' or '}' after an object member");
                        return JsonValue();
                    }
                    reader.next();
                }
            }
            reader.next();
            // Members go in in reading order; a repeated key takes the later value.
            JsonValue::ObjectType object;
            stack.arena.fill(object, stack.keys.data() + mark.keys(), stack.values.data() + mark.values(),
                             stack.keys.size() - mark.keys());
            return JsonValue(std::move(object));
        }
        case 'w':
            reader.invalidLiteral();
            return JsonValue();
        default:
            reader.unexpected("a value");
            return JsonValue();
    }
}

// The whole text as one value: after it only the end may follow.
JsonValue parseText(JsonTokenizer& reader, ParseStack& stack) {
    reader.next();
    JsonValue value = parseValue(reader, stack, 0);
    if (!reader.failed() && reader.kind() != '!') reader.unexpected("the end of the text after the value");
    if (reader.failed()) return JsonValue();
    return value;
}

}  // namespace

bool JsonValue::parse(JsonValue& out, std::string_view text) { return parse(out, text, {}); }

bool JsonValue::parse(JsonValue& out, std::string_view text, std::string_view source) {
    JsonTokenizer reader(text, source);
    ParseStack stack;
    out = parseText(reader, stack);
    return !reader.failed();
}

namespace {
std::atomic<std::uint64_t> g_parallelReadsRedone{0};
}  // namespace

std::uint64_t JsonValue::parallelReadsRedone() { return g_parallelReadsRedone.load(std::memory_order_relaxed); }

bool JsonValue::parse(JsonValue& out, std::string_view text, std::string_view source, JsonTaskRunner* runner) {
    if (!runner || runner->ways() < 2 || text.size() < kParallelMinimum) return parse(out, text, source);
    ParallelRead read;
    read.runner = runner;
    if (!scanText(read, text.data(), text.size())) return parse(out, text, source);
    JsonValue value;
    bool failed = true;
    try {
        JsonTokenizer reader(text.data(), text.size(), JsonTokenizer::Quiet{});
        ParseStack stack;
        stack.parallel = &read;
        value = parseText(reader, stack);
        failed = reader.failed();
    } catch (const std::bad_alloc&) {
    }
    // Whatever went wrong is found again, and reported, by the one reader.
    if (failed) {
        g_parallelReadsRedone.fetch_add(1, std::memory_order_relaxed);
        return parse(out, text, source);
    }
    out = std::move(value);
    return true;
}

// ---------------------------------------------------------------------------
// ---------------------------------------------------------------------------
// Writer

namespace {

// The text being written: a block of its own, filled through a pointer and
// appended to the caller's string whenever it runs full and at the end. Every
// piece of the writer asks for room for what it may write at most, then
// writes without further checks. The block stays in the cache; the string is
// given room for the whole text first (see estimatedSize), so the text is
// copied once and no page of it is touched twice.
class TextBuffer {
public:
    // The most a single request for room may ask.
    static constexpr std::size_t kLargestRoom = 512;

    TextBuffer(std::string& out, std::size_t expected)
        : m_out(out),
          m_size(std::clamp(expected + kLargestRoom, 2 * kLargestRoom, kLargestBlock)),
          m_begin(new char[m_size]),
          m_at(m_begin),
          m_end(m_begin + m_size) {}
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { delete[] m_begin; }

    // Where at least `bytes` (at most kLargestRoom) more can be written.
    char* room(std::size_t bytes) {
        if (static_cast<std::size_t>(m_end - m_at) < bytes) flush();
        return m_at;
    }
    // What has been written ends at `at` (within the last room).
    void wrote(char* at) { m_at = at; }
    void put(char c) {
        *room(1) = c;
        ++m_at;
    }
    // Any amount of text.
    void put(const char* text, std::size_t size) {
        if (size > kLargestRoom) {
            flush();
            m_out.append(text, size);
            return;
        }
        std::memcpy(room(size), text, size);
        m_at += size;
    }
    // Appends what the block holds to the string.
    void flush() {
        m_out.append(m_begin, static_cast<std::size_t>(m_at - m_begin));
        m_at = m_begin;
    }

private:
    static constexpr std::size_t kLargestBlock = std::size_t{1} << 16;

    std::string& m_out;
    std::size_t m_size;
    char* m_begin;
    char* m_at;
    char* m_end;
};

// Spaces for indentation, copied a block at a time.
constexpr char kSpaces[] = "                                                                "
                           "                                                                ";
constexpr std::size_t kSpaceBlock = sizeof(kSpaces) - 1;
static_assert(kSpaceBlock == 128);

void writeIndent(TextBuffer& out, int count) {
    std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
    if (left <= 64) {
        // A copy of a fixed size compiles to a few stores; only `left` count.
        char* at = out.room(64);
        std::memcpy(at, kSpaces, 64);
        out.wrote(at + left);
        return;
    }
    while (left > 0) {
        const std::size_t n = left < kSpaceBlock ? left : kSpaceBlock;
        out.put(kSpaces, n);
        left -= n;
    }
}

// The bytes a string is not simply copied through for: those escaped, and
// those that start (or should start) a UTF-8 sequence.
constexpr std::array<bool, 256> kWrittenWithCare = [] {
    std::array<bool, 256> care{};
    for (int c = 0; c < 256; ++c) care[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return care;
}();

// Whether any of eight bytes is one kWrittenWithCare marks (it may also
// answer yes for a plain byte that follows a marked one, never no for a
// marked one).
bool anyWrittenWithCare(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    const std::uint64_t zeroOrLow =
        ((word - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes)) & ~quote & ~backslash & ~word;
    return ((zeroOrLow | word) & kHigh) != 0;
}

// Writes the escape of a byte JSON wants escaped (a quote, a backslash, a
// control character) at `at`; returns the end of what it wrote.
char* writeEscape(char* at, unsigned char c) {
    at[0] = '\\';
    switch (c) {
        case '"': at[1] = '"'; return at + 2;
        case '\\': at[1] = '\\'; return at + 2;
        case '\b': at[1] = 'b'; return at + 2;
        case '\f': at[1] = 'f'; return at + 2;
        case '\n': at[1] = 'n'; return at + 2;
        case '\r': at[1] = 'r'; return at + 2;
        case '\t': at[1] = 't'; return at + 2;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            std::memcpy(at + 1, "u00", 3);
            at[4] = kHex[c >> 4];
            at[5] = kHex[c & 15];
            return at + 6;
        }
    }
}

// Plain text is copied eight bytes at a time; the bytes JSON wants escaped
// are written as their escapes. Bytes that are not valid UTF-8 are written as
// U+FFFD, the replacement character, so the text is always one the reader
// takes back.
void writeString(TextBuffer& out, std::string_view text) {
    // A stretch of at most kStretch source bytes (plus the end of an eight-byte
    // word or a UTF-8 sequence) is written after one check for room: each
    // source byte becomes at most six.
    constexpr std::size_t kStretch = 64;
    constexpr std::size_t kStretchRoom = (kStretch + 8) * 6 + 2;
    static_assert(kStretchRoom <= TextBuffer::kLargestRoom);
    const char* from = text.data();
    const char* const end = from + text.size();
    char* at = out.room(kStretchRoom);
    *at++ = '"';
    while (from != end) {
        out.wrote(at);
        at = out.room(kStretchRoom);
        const char* const stop = end - from > static_cast<std::ptrdiff_t>(kStretch) ? from + kStretch : end;
        while (from < stop) {
            if (end - from >= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, from, sizeof(word));
                if (!anyWrittenWithCare(word)) {
                    std::memcpy(at, &word, sizeof(word));
                    at += 8;
                    from += 8;
                    continue;
                }
            }
            const unsigned char c = static_cast<unsigned char>(*from);
            if (!kWrittenWithCare[c]) {
                *at++ = static_cast<char>(c);
                ++from;
            } else if (c < 0x80) {
                at = writeEscape(at, c);
                ++from;
            } else if (const std::size_t length = utf8SequenceLength(from, end); length != 0) {
                std::memcpy(at, from, length);
                at += length;
                from += length;
            } else {
                std::memcpy(at, "\xEF\xBF\xBD", 3);
                at += 3;
                ++from;
            }
        }
    }
    *at++ = '"';
    out.wrote(at);
}

// Two decimal digits for every number below 100.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The "%f" text of a number whose millionths are below 2^52 (about 4.5e9),
// at `at`; null (nothing written) for larger numbers. The text is the nearest
// whole number of millionths: the product by a million is rounded once, and
// when that lands on a half, the product's exact rounding error (from a fused
// multiply-add) says which way the exact value lies; an exact half (numbers
// with 1/128 as their last binary digit, such as 0.0078125) goes to the even
// neighbour, as printf rounds.
char* writeMillionths(char* at, double number) {
    const double magnitude = std::fabs(number);
    const double product = magnitude * 1e6;
    if (!(product < 4503599627370496.0)) return nullptr;  // 2^52: halves stop being exact
    double whole = std::floor(product);
    const double fraction = product - whole;
    if (fraction > 0.5) {
        whole += 1.0;
    } else if (fraction == 0.5) {
        const double error = std::fma(magnitude, 1e6, -product);
        if (error > 0.0 || (error == 0.0 && (static_cast<std::uint64_t>(whole) & 1) != 0)) whole += 1.0;
    }
    const auto millionths = static_cast<std::uint64_t>(whole);
    if (std::signbit(number)) *at++ = '-';  // "%f" keeps the sign of minus zero and of tiny negatives
    at = std::to_chars(at, at + 24, millionths / 1000000).ptr;
    auto decimals = static_cast<unsigned>(millionths % 1000000);
    *at = '.';
    std::memcpy(at + 1, &kDigitPairs[2 * (decimals / 10000)], 2);
    decimals %= 10000;
    std::memcpy(at + 3, &kDigitPairs[2 * (decimals / 100)], 2);
    std::memcpy(at + 5, &kDigitPairs[2 * (decimals % 100)], 2);
    return at + 7;
}

// Finite numbers are written in the C library's "%f" form (six decimals),
// which files on disk rely on. "%f" has no form for the rest, so:
// - an infinity is written as the literal 1e999 (-1e999 for minus infinity).
//   The reader's conversion saturates every literal beyond the largest double
//   to an infinity of its sign, so the text reads back to the same infinity
//   and writes the same literal again (a literal like 3e333 in a file ends up
//   written as 1e999 and stays so).
// - NaN has no literal the reader turns back into NaN; it is written as the
//   number 0 in the ordinary form, which reads back as 0 and from then on is
//   written the same way every time.
void writeNumber(TextBuffer& out, double number) {
    if (std::isinf(number)) {
        out.put(number > 0 ? "1e999" : "-1e999", number > 0 ? 5 : 6);
        return;
    }
    if (std::isnan(number)) number = 0.0;
    // The usual case: numbers of moderate size.
    constexpr std::size_t kShort = 48;
    char* at = out.room(kShort);
    if (char* end = writeMillionths(at, number)) {
        out.wrote(end);
        return;
    }
    // Whole numbers below 1e15 are their digits and six zeros.
    if (number == std::trunc(number) && std::fabs(number) < 1e15) {
        if (std::signbit(number)) *at++ = '-';
        at = std::to_chars(at, at + 24, static_cast<std::int64_t>(std::fabs(number))).ptr;
        std::memcpy(at, ".000000", 7);
        out.wrote(at + 7);
        return;
    }
    // std::to_chars in fixed form with a precision gives printf's "%f" text;
    // the largest doubles take 309 digits and the decimals.
    constexpr std::size_t kLongest = 400;
    static_assert(kLongest <= TextBuffer::kLargestRoom);
    at = out.room(kLongest);
    const auto [end, error] = std::to_chars(at, at + kLongest, number, std::chars_format::fixed, 6);
    if (error == std::errc()) {
        out.wrote(end);
        return;
    }
    const int length = std::snprintf(nullptr, 0, "%f", number);
    if (length <= 0) return;
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(large.data(), large.size(), "%f", number);
    out.put(large.data(), static_cast<std::size_t>(length));
}

// The number of decimal digits of a whole number.
std::size_t decimalDigits(std::uint64_t number) {
    std::size_t digits = 1;
    for (; number >= 10000; number /= 10000) digits += 4;
    return digits + (number >= 10) + (number >= 100) + (number >= 1000);
}

// The length of a number's written text; at least that for the few numbers
// beyond 1e15.
std::size_t numberSize(double number) {
    if (std::isinf(number)) return number > 0 ? 5 : 6;
    if (std::isnan(number)) return 8;
    const double magnitude = std::fabs(number);
    const std::size_t sign = std::signbit(number) ? 1 : 0;
    // Rounding to six decimals adds less than a half to the whole part.
    if (magnitude < 1e15) return sign + decimalDigits(static_cast<std::uint64_t>(magnitude + 0.5)) + 7;
    return sign + 16 + 7;
}

// About how long the written text of a value is: exact but for strings and
// keys, which count as their bytes and quotes (escapes and replacement
// characters make them longer), and numbers of 1e15 and more.
std::size_t estimatedSize(const JsonValue& value, bool pretty, int step, int indent) {
    const auto spaces = [](int count) { return count > 0 ? static_cast<std::size_t>(count) : 0; };
    const std::size_t lineFeed = pretty ? 1 : 0;
    switch (value.kind()) {
        case JsonValue::Null: return 4;
        case JsonValue::Bool: return value.getBool() ? 4 : 5;
        case JsonValue::Number: return numberSize(value.getNumber());
        case JsonValue::String: return value.getString().size() + 2;
        case JsonValue::Array: {
            const JsonValue::ArrayType& array = value.getArray();
            // Brackets, line feeds and the closing indentation; a comma and a
            // line feed between elements, each on its own indentation.
            std::size_t size = 2 + 2 * lineFeed + spaces(indent);
            if (!array.empty()) size += (array.size() - 1) * (1 + lineFeed);
            for (const JsonValue& element : array)
                size += spaces(indent + step) + estimatedSize(element, pretty, step, indent + step);
            return size;
        }
        case JsonValue::Object: {
            const JsonObject& object = value.getObject();
            std::size_t size = 2 + 2 * lineFeed + spaces(indent);
            if (!object.empty()) size += (object.countEntries() - 1) * (1 + lineFeed);
            for (const JsonObject::Entry& entry : object)
                size += spaces(indent + step) + entry.key.size() + 2 + 3 +
                        estimatedSize(entry.value, pretty, step, indent + step);
            return size;
        }
    }
    return 0;
}

// Writes values into a TextBuffer with one layout: `step` spaces more per
// level, a line feed after every opening bracket and member when pretty.
class Writer {
public:
    Writer(TextBuffer& out, bool pretty, int step) : m_out(out), m_pretty(pretty), m_step(step) {}

    void value(const JsonValue& value, int indent) {
        switch (value.kind()) {
            case JsonValue::Null: m_out.put("null", 4); return;
            case JsonValue::Bool:
                if (value.getBool())
                    m_out.put("true", 4);
                else
                    m_out.put("false", 5);
                return;
            case JsonValue::Number: writeNumber(m_out, value.getNumber()); return;
            case JsonValue::String: writeString(m_out, value.getString()); return;
            case JsonValue::Array: array(value.getArray(), indent); return;
            case JsonValue::Object: object(value.getObject(), indent); return;
        }
    }

private:
    void open(char bracket) {
        char* at = m_out.room(2);
        *at++ = bracket;
        if (m_pretty) *at++ = '\n';
        m_out.wrote(at);
    }
    void separate() {
        char* at = m_out.room(2);
        *at++ = ',';
        if (m_pretty) *at++ = '\n';
        m_out.wrote(at);
    }
    void close(char bracket, int indent) {
        if (m_pretty) m_out.put('\n');
        writeIndent(m_out, indent);
        m_out.put(bracket);
    }

    void array(const JsonValue::ArrayType& array, int indent) {
        open('[');
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (i != 0) separate();
            writeIndent(m_out, indent + m_step);
            value(array[i], indent + m_step);
        }
        close(']', indent);
    }

    void member(const JsonObject::Entry& entry, bool first, int indent) {
        if (!first) separate();
        writeIndent(m_out, indent + m_step);
        writeString(m_out, entry.key.view());
        m_out.put(" : ", 3);
        value(entry.value, indent + m_step);
    }

    void object(const JsonObject& object, int indent) {
        open('{');
        bool first = true;
        if (object.bucketOrderIsWritten()) {
            for (const JsonObject::Entry& entry : object) {
                member(entry, first, indent);
                first = false;
            }
        } else {
            std::vector<const JsonObject::Entry*> order;
            object.writtenOrder(order);
            for (const JsonObject::Entry* entry : order) {
                member(*entry, first, indent);
                first = false;
            }
        }
        close('}', indent);
    }

    TextBuffer& m_out;
    bool m_pretty;
    int m_step;
};

}  // namespace

void JsonValue::write(const JsonValue& value, std::string& out, bool pretty, int step, int indent) {
    // Room for the whole text in the string first (a little more, for
    // escapes), so it is not moved while it grows.
    const std::size_t expected = estimatedSize(value, pretty, step, indent);
    const std::size_t wanted = expected + expected / 64;
    if (out.capacity() - out.size() < wanted) out.reserve(out.size() + wanted);
    TextBuffer text(out, expected);
    Writer(text, pretty, step).value(value, indent);
    text.flush();
}

std::string JsonValue::toString(const JsonValue& value, bool pretty) {
    std::string out;
    write(value, out, pretty, 2, 0);
    return out;
}

}  // namespace oska
