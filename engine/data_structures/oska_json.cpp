// The JSON value: keys, objects and values. The reader and the writer are
// in oska_json_reader.cpp, oska_json_parallel_reader.cpp and
// oska_json_writer.cpp.

#include "engine/data_structures/oska_json.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_json_detail.h"
#include "engine/data_structures/oska_json_numbers.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

// ---------------------------------------------------------------------------
// Key

void JsonKey::assign(std::string_view text) {
    // Checked before anything is stored, because m_size has 32 bits and a longer length would be
    // cut short by the cast. On the throw the key is as it was.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JsonKey: key too long");
    m_size = static_cast<std::uint32_t>(text.size());
    char* target = m_text.local;
    // One byte more than the text, for the terminating NUL written below. The key owns this block,
    // and move assignment gives it back with delete[].
    if (isLong()) target = m_text.remote = new char[text.size() + 1];
    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(target, text.data(), text.size());
    target[text.size()] = '\0';
}

// The copy is built before this key gives up its own text, so a failed allocation leaves the key
// unchanged.
JsonKey& JsonKey::operator=(const JsonKey& other) {
    if (this != &other) {
        JsonKey copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Takes over the other key's text, whether it lies in the key or in a block, without allocating.
// The bucket number travels with it: JsonObject shifts its members by move assignment and relies
// on each key still knowing its bucket afterwards.
JsonKey& JsonKey::operator=(JsonKey&& other) noexcept {
    if (this != &other) {
        // Has to come before m_text is overwritten, as the pointer to the old block is kept in it.
        if (isLong()) delete[] m_text.remote;
        m_text = other.m_text;
        m_size = other.m_size;
        m_bucket = other.m_bucket;
        // Leaves the other key short and empty, so that it no longer counts as owner of the block
        // that was taken.
        other.m_size = 0;
        other.m_text.local[0] = '\0';
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Object

namespace {
using json_detail::keyHash;
using json_detail::utf8SequenceLength;

// Whether text is UTF-8 throughout.
bool isUtf8(std::string_view text) {
    const char* at = text.data();
    const char* end = at + text.size();
    // ASCII eight bytes at a time.
    while (end - at >= 8) {
        std::uint64_t word = 0;
        // Copied rather than read through a cast pointer, since the text need not be aligned to
        // eight bytes.
        std::memcpy(&word, at, sizeof(word));
        // The mask picks the top bit of each of the eight bytes; one set bit means something
        // outside ASCII. That is no verdict yet, so the loop ends and the bytewise one below goes
        // on from the same place.
        if (word & 0x8080808080808080ull) break;
        at += 8;
    }
    while (at != end) {
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = utf8SequenceLength(at, end);
        // A length of 0 stands for bytes that start no well-formed sequence; it also could not
        // move the loop forward.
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
            // One replacement for each stray byte, and a step of just one byte, so a good sequence
            // right after it is still found. "a", FF, "b" becomes "a", EF BF BD, "b": three bytes
            // in, five out.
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
    // The mask works as a remainder because capacity is a power of two: hash 130 with 128 buckets
    // has its home at bucket 2.
    const std::size_t home = static_cast<std::size_t>(hash & (capacity - 1));
    // The window is cut off at the last bucket and does not wrap round to the first. findBucket
    // uses the same bounds; the two must agree, or a member could be stored where the search does
    // not look.
    const std::size_t end = home + JsonObject::kWindow < capacity ? home + JsonObject::kWindow : capacity;
    for (std::size_t i = home; i < end; ++i)
        if (buckets[i] < 2) return &buckets[i];
    return nullptr;
}
}  // namespace

// Gives back the storage alone. The members in it must already be destroyed or moved out, and the
// caller has to set m_entries afterwards, since it still holds the old address here.
void JsonObject::freeEntries() noexcept {
    if (!m_entries) return;
    // Blocks of the arena and blocks of operator new go back by different ways; m_chunked tells
    // which one this is.
    if (m_chunked)
        JsonEntryArena::giveBack(m_entries);
    else
        ::operator delete(m_entries);
    // Whatever block is stored next by reserve comes from operator new.
    m_chunked = false;
}

// Copies the buckets as they are and the members at the same indexes, so each state still points
// at its own member and nothing is hashed again.
JsonObject::JsonObject(const JsonObject& other) {
    if (other.m_capacity == 0) return;
    // Room for exactly the members there are; the first append to a full copy makes it grow.
    reserve(other.m_size);
    if (other.isSmall()) {
        m_buckets.used = other.m_buckets.used;
    } else {
        m_buckets.array = new std::uint32_t[other.m_capacity];
        std::copy(other.m_buckets.array, other.m_buckets.array + other.m_capacity, m_buckets.array);
    }
    m_capacity = other.m_capacity;
    m_orderStable = other.m_orderStable;
    // m_size counts up with each finished member, so it covers no raw storage at any moment.
    for (std::uint32_t i = 0; i < other.m_size; ++i) {
        new (&m_entries[i]) Entry(other.m_entries[i]);
        ++m_size;
    }
}

// Takes over the blocks without touching a member, so addresses of members stay good and now
// belong to this object. The other object is left with capacity 0 and no storage, which is the
// state insertSlot starts from, so it can be filled again.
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
        // The copying, which may throw, is done before this object changes; the old content goes
        // away with the temporary after the swap.
        JsonObject copy(other);
        swap(copy);
    }
    return *this;
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept {
    if (this != &other) {
        // The other object may sit inside one of this object's own members. Its content is taken
        // out first, and the old members, with the other object among them, are destroyed when
        // taken goes out of scope.
        JsonObject taken(std::move(other));
        swap(taken);
    }
    return *this;
}

JsonObject::~JsonObject() { release(); }

// Exchanges each field, the flags included: m_chunked must stay with its block, or the block would
// be given back the wrong way. A new field has to be added here and in the move constructor.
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

// Destroys the members, gives back both blocks and returns to the state of an object with capacity
// 0, so the object can be used again and a second release finds nothing to do.
void JsonObject::release() noexcept {
    // Short keys and plain values release nothing: their destructors are
    // skipped rather than run.
    if (!m_plainMembers) {
        // The members, and the member blocks of the objects among them, are
        // asked for all at once before they are visited one by one.
        const char* first = reinterpret_cast<const char*>(m_entries);
        const char* last = reinterpret_cast<const char*>(m_entries + m_size);
        // Steps of 64 bytes, one request for each cache line. A prefetch is only a hint and
        // changes no result.
        for (const char* line = first; line < last; line += 64) __builtin_prefetch(line);
        for (std::uint32_t i = 0; i < m_size; ++i) {
            const JsonValue& value = m_entries[i].value;
            if (value.isObject() && value.m_store.object.m_entries) {
                const JsonObject& child = value.m_store.object;
                // The request starts one pointer ahead of the child's first member, so what lies
                // just before the members is fetched as well.
                const char* block = reinterpret_cast<const char*>(child.m_entries) - sizeof(void*);
                const char* blockEnd = reinterpret_cast<const char*>(child.m_entries + child.m_size);
                for (const char* line = block; line < blockEnd; line += 64) __builtin_prefetch(line);
            }
        }
        for (std::uint32_t i = 0; i < m_size; ++i) m_entries[i].~Entry();
    }
    m_plainMembers = false;
    // Runs while m_entries and m_chunked still describe the block; both are needed to give it
    // back.
    freeEntries();
    // A small object has its used buckets as bits in m_buckets.used and no array to delete.
    if (m_capacity != 0 && !isSmall()) delete[] m_buckets.array;
    m_entries = nullptr;
    m_buckets.array = nullptr;
    m_size = 0;
    m_entryCapacity = 0;
    m_capacity = 0;
    m_orderStable = true;
}

// Makes room for at least this many members and does not shrink. Moving the members invalidates
// pointers and references to them, but the buckets need no change because they hold indexes, not
// addresses.
void JsonObject::reserve(std::size_t members) {
    if (members <= m_entryCapacity) return;
    // Raw storage: members are built in it one at a time, and what lies past m_size is
    // unconstructed.
    Entry* entries = static_cast<Entry*>(::operator new(members * sizeof(Entry)));
    for (std::uint32_t i = 0; i < m_size; ++i) {
        new (&entries[i]) Entry(std::move(m_entries[i]));
        // A member that was moved from is still an object and has to be destroyed before its
        // storage goes.
        m_entries[i].~Entry();
    }
    freeEntries();
    m_entries = entries;
    m_entryCapacity = static_cast<std::uint32_t>(members);
}

// Compares the members one after another without hashing, which serves the small form. The result
// for a missing key is m_size, one past the last member.
std::uint32_t JsonObject::findIndex(std::string_view key) const {
    for (std::uint32_t i = 0; i < m_size; ++i)
        if (m_entries[i].key.size() == key.size() && m_entries[i].key.view() == key) return i;
    return m_size;
}

// Looks through the same window that insertSlot fills. It reads m_buckets.array, so it must not be
// called on a small object or one with capacity 0.
const std::uint32_t* JsonObject::findBucket(std::string_view key) const {
    const std::size_t home = static_cast<std::size_t>(keyHash(key) & (m_capacity - 1));
    const std::size_t end = home + kWindow < m_capacity ? home + kWindow : static_cast<std::size_t>(m_capacity);
    for (std::size_t i = home; i < end; ++i) {
        const std::uint32_t state = m_buckets.array[i];
        // A member takes the first free bucket of its window, so the key cannot lie beyond one
        // that is empty. A removed bucket does not end the search, because a member may have been
        // placed past it while it was in use.
        if (state == kEmpty) return nullptr;
        if (state >= kFirstUsed && m_entries[state - kFirstUsed].key == key) return &m_buckets.array[i];
    }
    return nullptr;
}

const JsonObject::Entry* JsonObject::find(std::string_view key) const {
    // With capacity 0 there is neither a mask nor an array to look at.
    if (m_capacity == 0) return nullptr;
    if (isSmall()) {
        const std::uint32_t index = findIndex(key);
        return index < m_size ? &m_entries[index] : nullptr;
    }
    const std::uint32_t* bucket = findBucket(key);
    // A state is the member's index plus kFirstUsed; the values below that mark empty and removed
    // buckets.
    return bucket ? &m_entries[*bucket - kFirstUsed] : nullptr;
}

// The pointer is good until the next insertion or removal, as either may move the members.
JsonValue* JsonObject::findValue(std::string_view key) {
    Entry* entry = find(key);
    return entry ? &entry->value : nullptr;
}

const JsonValue* JsonObject::findValue(std::string_view key) const {
    const Entry* entry = find(key);
    return entry ? &entry->value : nullptr;
}

// A bucket number, not the member's index. Null gives m_capacity, one past the last bucket.
std::size_t JsonObject::indexOf(const Entry* entry) const { return entry ? entry->key.m_bucket : m_capacity; }

// Moves every used bucket of source, in index order, to the first free bucket
// of its window in a new array of `capacity` buckets; when one finds none, the
// new array itself is moved to one twice its size first (the moves the
// engine's hash table makes, so members land in the same buckets).
template <typename HashOf>
std::uint32_t* JsonObject::migrate(const std::uint32_t* source, std::size_t sourceCapacity, std::size_t& capacity,
                                   const HashOf& hashOf) {
    // The parentheses zero the array, which makes every bucket empty. The caller owns the result
    // and must release it with delete[]; source is left as it was.
    std::uint32_t* target = new std::uint32_t[capacity]();
    for (std::size_t i = 0; i < sourceCapacity; ++i) {
        const std::uint32_t state = source[i];
        // Removed buckets are dropped here, so growing also clears away what removals left behind.
        if (state < kFirstUsed) continue;
        const std::uint64_t hash = hashOf(state);
        std::uint32_t* slot = firstFree(target, capacity, hash);
        while (!slot) {
            // The call below may double again when a window in the larger array is full too. It
            // reports the size it ended with through bigger, so capacity is taken from there and
            // not worked out as twice the old one. From 128, one full window gives 256, and a
            // second one during that move gives 512.
            std::size_t bigger = capacity * 2;
            std::uint32_t* regrown = migrate(target, capacity, bigger, hashOf);
            delete[] target;
            target = regrown;
            capacity = bigger;
            // Asked again for the same member: its home may differ under the wider mask, and the
            // members already moved have new places.
            slot = firstFree(target, capacity, hash);
        }
        *slot = state;
    }
    return target;
}

// Replaces the buckets by at least twice as many. The members stay where they are in m_entries;
// only the bucket numbers in their keys change.
void JsonObject::growBuckets() {
    std::size_t capacity = m_capacity * 2;
    std::uint32_t* fresh = nullptr;
    const auto hashOf = [this](std::uint32_t state) { return keyHash(m_entries[state - kFirstUsed].key); };
    // From here on the members are no longer kept in bucket order, so writtenOrder has to work the
    // order out.
    m_orderStable = false;
    if (isSmall()) {
        // The mask's members, in bucket order, as the states of an array.
        std::uint32_t source[kInitialSize] = {};
        // The mask says which buckets are used but not by whom; the keys' own bucket numbers
        // supply that.
        for (std::uint32_t i = 0; i < m_size; ++i) source[m_entries[i].key.m_bucket] = i + kFirstUsed;
        fresh = migrate(source, kInitialSize, capacity, hashOf);
    } else {
        fresh = migrate(m_buckets.array, m_capacity, capacity, hashOf);
        // The old array is deleted after the new one is complete, since migrate reads from it.
        delete[] m_buckets.array;
    }
    m_buckets.array = fresh;
    // Read back from migrate, which may have gone past the doubled size.
    m_capacity = static_cast<std::uint32_t>(capacity);
    // remove, clear-up by mask and indexOf go by the number in the key, so it must match the new
    // array.
    for (std::size_t i = 0; i < m_capacity; ++i)
        if (fresh[i] >= kFirstUsed) m_entries[fresh[i] - kFirstUsed].key.m_bucket = static_cast<std::uint32_t>(i);
}

// Finds the bucket for a key that is not in the object yet; callers look the key up first. The
// bucket is not marked as used here, append does that, and the number holds only until the buckets
// grow.
std::size_t JsonObject::insertSlot(std::uint64_t hash) {
    // The first insertion makes the object small: a mask of used buckets and no bucket array.
    if (m_capacity == 0) {
        m_buckets.used = 0;
        m_capacity = kInitialSize;
    }
    for (;;) {
        if (isSmall()) {
            const std::size_t home = static_cast<std::size_t>(hash & (kInitialSize - 1));
            const std::size_t end = home + kWindow < kInitialSize ? home + kWindow : kInitialSize;
            // The mask has no mark for removed buckets: remove clears the bit, and the bucket is
            // free again.
            for (std::size_t i = home; i < end; ++i)
                if (!(m_buckets.used >> i & 1u)) return i;
        } else if (std::uint32_t* slot = firstFree(m_buckets.array, m_capacity, hash)) {
            return static_cast<std::size_t>(slot - m_buckets.array);
        }
        // The home bucket depends on the capacity, so the window is looked up afresh after
        // growing.
        growBuckets();
    }
}

// Stores the member and marks its bucket. The bucket must come from insertSlot for the same key
// with no change to the object in between. The returned reference is good until members move
// again.
JsonObject::Entry& JsonObject::append(std::size_t bucket, std::string_view key, JsonValue&& value) {
    // Doubling from 4 (4, 8, 16) keeps the number of moves low when members come one by one.
    if (m_size == m_entryCapacity) reserve(m_entryCapacity ? m_entryCapacity * 2 : 4);
    // A key that is not UTF-8 is written, and so read back, as another key,
    // which hashes elsewhere.
    if (m_orderStable && !isUtf8(key)) m_orderStable = false;
    const std::uint32_t bucketIndex = static_cast<std::uint32_t>(bucket);
    if (!isSmall()) {
        m_orderStable = false;
        // Built before the bucket and m_size change, so a key that fails to allocate leaves the
        // object as it was.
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
        // Made complete before any member shifts: the key's allocation may fail, and by then the
        // gap would already be open.
        Entry fresh{JsonKey(key), std::move(value)};
        fresh.key.m_bucket = bucketIndex;
        // The place past the last member is raw storage, so it is constructed, while the others
        // are live and are assigned. They go from the back so that none is overwritten before it
        // has moved. With 4 members and at = 1: 3 to 4, 2 to 3, 1 to 2, then the new one to 1.
        new (&m_entries[m_size]) Entry(std::move(m_entries[m_size - 1]));
        for (std::uint32_t i = m_size - 1; i > at; --i) m_entries[i] = std::move(m_entries[i - 1]);
        m_entries[at] = std::move(fresh);
    }
    m_buckets.used |= std::uint64_t{1} << bucketIndex;
    ++m_size;
    return m_entries[at];
}

// A missing key is added with a default JsonValue, for the caller to fill in.
JsonValue& JsonObject::findOrInsert(std::string_view key) {
    if (JsonValue* found = findValue(key)) return *found;
    return append(insertSlot(keyHash(key)), key, JsonValue()).value;
}

// A key already present keeps its place and its bucket; only its value is replaced.
void JsonObject::insert(std::string_view key, JsonValue value) {
    if (JsonValue* found = findValue(key)) {
        *found = std::move(value);
        return;
    }
    append(insertSlot(keyHash(key)), key, std::move(value));
}

// Unlike insert, this leaves a member that is already there as it is, so the first of two equal
// keys wins.
void JsonObject::emplace(std::string_view key, JsonValue value) {
    if (find(key)) return;
    append(insertSlot(keyHash(key)), key, std::move(value));
}

// Takes a member out if it is there. A small object closes the gap to keep bucket order; a larger
// one fills it with its last member, which costs one move but changes the order in m_entries.
void JsonObject::remove(std::string_view key) {
    if (m_capacity == 0) return;
    if (isSmall()) {
        const std::uint32_t index = findIndex(key);
        if (index == m_size) return;
        // Must be done before the shift, which overwrites the key that holds the bucket number.
        m_buckets.used &= ~(std::uint64_t{1} << m_entries[index].key.m_bucket);
        // The keys carry their bucket numbers along, so the mask needs no further change. Removing
        // index 1 of 4 moves 2 to 1 and 3 to 2, and the emptied last place is destroyed below.
        for (std::uint32_t i = index; i + 1 < m_size; ++i) m_entries[i] = std::move(m_entries[i + 1]);
        m_entries[m_size - 1].~Entry();
        --m_size;
        // The removed member may have pushed others past their home bucket, and inserting the rest
        // into a new object would then place them elsewhere. Only an object left empty has no such
        // trace.
        m_orderStable = m_size == 0;
        return;
    }
    std::uint32_t* bucket = const_cast<std::uint32_t*>(findBucket(key));
    if (!bucket) return;
    // Read before the bucket is marked as removed, which overwrites the index.
    const std::uint32_t index = *bucket - kFirstUsed;
    *bucket = kRemoved;
    // The last member moves into the freed place.
    const std::uint32_t last = m_size - 1;
    if (index != last) {
        m_entries[index] = std::move(m_entries[last]);
        // The moved member's bucket still names its old index. The bucket number came over with
        // the key, so it is found without hashing.
        m_buckets.array[m_entries[index].key.m_bucket] = index + kFirstUsed;
    }
    m_entries[last].~Entry();
    --m_size;
    m_orderStable = m_size == 0;
}

// Drops the members but keeps both blocks and the capacity, so filling the object again need not
// allocate as long as it fits.
void JsonObject::clear() {
    if (isSmall()) {
        m_buckets.used = 0;
    } else {
        // Used buckets become removed ones, which firstFree hands out just like empty ones.
        for (std::size_t i = 0; i < m_capacity; ++i)
            if (m_buckets.array[i] >= kFirstUsed) m_buckets.array[i] = kRemoved;
    }
    for (std::uint32_t i = 0; i < m_size; ++i) m_entries[i].~Entry();
    m_size = 0;
    m_orderStable = true;
}

// Plays through the insertion of the members, in the given order, into a new object, and gives
// their indexes in the bucket order that results. It works on hashes and a bucket array of its own
// and leaves the members alone. hashes is indexed by member, not by position in order.
void JsonObject::freshOrder(const std::vector<std::uint32_t>& order, const std::vector<std::uint64_t>& hashes,
                            std::vector<std::uint32_t>& out) const {
    const auto hashOf = [&hashes](std::uint32_t state) { return hashes[state - kFirstUsed]; };
    std::size_t capacity = kInitialSize;
    std::unique_ptr<std::uint32_t[]> buckets(new std::uint32_t[capacity]());
    for (const std::uint32_t index : order) {
        const std::uint64_t hash = hashes[index];
        std::uint32_t* slot = firstFree(buckets.get(), capacity, hash);
        while (!slot) {
            // The same growth as in growBuckets. It has to stay the same, or the order foretold
            // here would differ from the one a real object takes.
            std::size_t bigger = capacity * 2;
            // migrate has finished reading the old array before reset deletes it.
            buckets.reset(migrate(buckets.get(), capacity, bigger, hashOf));
            capacity = bigger;
            slot = firstFree(buckets.get(), capacity, hash);
        }
        *slot = index + kFirstUsed;
    }
    out.clear();
    // Reading the buckets from first to last gives the order; empty and removed ones are skipped.
    for (std::size_t i = 0; i < capacity; ++i)
        if (buckets[i] >= kFirstUsed) out.push_back(buckets[i] - kFirstUsed);
}

// Lists the members in an order that comes out the same when the written text is read and written
// again. The pointers lead into m_entries and are good until the object changes.
void JsonObject::writtenOrder(std::vector<const Entry*>& out) const {
    out.clear();
    out.reserve(m_size);
    std::vector<std::uint32_t> order;
    order.reserve(m_size);
    // Kept as indexes, because freshOrder works on those and two orders can be compared directly.
    for (const Entry& entry : *this) order.push_back(static_cast<std::uint32_t>(&entry - m_entries));
    if (!m_orderStable) {
        // Inserting the members in bucket order gives an order that, at the
        // latest after another round, inserts into the same order again.
        // Keys as they read back: what is not UTF-8 is written as U+FFFD.
        std::vector<std::uint64_t> hashes(m_size);
        for (std::uint32_t i = 0; i < m_size; ++i) {
            const std::string_view key = m_entries[i].key.view();
            // Hashed as it will be read back: the replacement characters change the hash and so
            // the bucket.
            hashes[i] = isUtf8(key) ? keyHash(key) : keyHash(withReplacements(key));
        }
        std::vector<std::uint32_t> next;
        // Ends as soon as a round changes nothing. The limit bounds the work; if it is reached,
        // the order of the last round is used.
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
// The store is raw memory until one of its types is built in it, hence placement new here and in
// the functions below.
JsonValue::JsonValue(ArrayType&& array) noexcept : m_kind(Array) { new (&m_store.array) ArrayType(std::move(array)); }
JsonValue::JsonValue(const ObjectType& object) : m_kind(Object) { new (&m_store.object) ObjectType(object); }

// The delegated constructor has already completed an empty object, so if a member fails to copy,
// the destructor still runs. Of two members with the same key the first is kept, as emplace does
// not replace.
JsonValue::JsonValue(std::initializer_list<std::pair<std::string, JsonValue>> members) : JsonValue(ObjectType()) {
    for (const auto& member : members) m_store.object.emplace(member.first, member.second);
}

// Strings, arrays and objects are copied in full with all they hold; the remaining kinds own
// nothing and go through copyPlain.
JsonValue::JsonValue(const JsonValue& other) : m_kind(other.m_kind) {
    switch (m_kind) {
        case String: new (&m_store.text) std::string(other.m_store.text); break;
        case Array: new (&m_store.array) ArrayType(other.m_store.array); break;
        case Object: new (&m_store.object) ObjectType(other.m_store.object); break;
        default: copyPlain(other); break;
    }
}

// Expects m_kind to be set to the other value's kind already, and a store that holds nothing in
// need of destruction. The other value keeps its kind with emptied content, which it still has to
// destroy itself.
void JsonValue::moveFrom(JsonValue& other) noexcept {
    switch (m_kind) {
        case String: new (&m_store.text) std::string(std::move(other.m_store.text)); break;
        case Array: new (&m_store.array) ArrayType(std::move(other.m_store.array)); break;
        case Object: new (&m_store.object) ObjectType(std::move(other.m_store.object)); break;
        default: copyPlain(other); break;
    }
}

// Leaves m_kind naming content that no longer exists, so the caller must build something in the
// store before the value is used again.
void JsonValue::destroy() noexcept {
    switch (m_kind) {
        case String: m_store.text.~basic_string(); break;
        case Array: m_store.array.~ArrayType(); break;
        case Object: m_store.object.~ObjectType(); break;
        default: break;
    }
}

// Turns the value into an empty one of the given kind, dropping what it held even when the kind is
// the same.
void JsonValue::reset(Kind kind) noexcept {
    // Goes by the old m_kind, so it must run before the new kind is stored.
    if (!holdsPlain()) destroy();
    m_kind = static_cast<std::uint8_t>(kind);
    // Without this, the kept text of an earlier number would be taken for that of the next one.
    m_written = 0;
    switch (kind) {
        case String: new (&m_store.text) std::string(); break;
        case Array: new (&m_store.array) ArrayType(); break;
        case Object: new (&m_store.object) ObjectType(); break;
        default: m_store.bits = 0; break;
    }
}

// Copying first leaves this value unchanged if the copy fails, and lets the other value be a part
// of this one.
JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        JsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this == &other) return *this;
    // Neither side owns memory, so nothing has to be destroyed and the content is copied over
    // directly.
    if (holdsPlain() && other.holdsPlain()) {
        m_kind = other.m_kind;
        copyPlain(other);
        return *this;
    }
    // Take the content out first: other may live inside this value.
    JsonValue taken(std::move(other));
    // Runs after the content was taken out: if the other value lived in this one's array or
    // object, it is gone after this line.
    if (!holdsPlain()) destroy();
    m_kind = taken.m_kind;
    m_written = 0;
    moveFrom(taken);
    return *this;
}

JsonValue& JsonValue::operator=(std::initializer_list<std::pair<std::string, JsonValue>> members) {
    JsonValue value(members);
    return *this = std::move(value);
}

// Keeps the text a number was read from, so that messages can quote what was written and not what
// the double made of it. Call it after the number is set, as setNumber clears the text.
void JsonValue::keepNumberAsWritten(std::string_view text) noexcept {
    if (!isNumber() || !json_detail::keepsItsText(m_store.number) || text.empty()) return;
    if (m_store.number == 0.0) {
        // "0", "-0.0", "0e5": a 0 as written says nothing more.
        bool nonzero = false;
        for (const char c : text) {
            // Digits of the exponent do not count. "0e5" is a plain 0 and keeps no text, while
            // "1e-400", which a double holds as 0, has a nonzero digit before the e and is kept.
            if (c == 'e' || c == 'E') break;
            if (c >= '1' && c <= '9') {
                nonzero = true;
                break;
            }
        }
        if (!nonzero) return;
    }
    if (text.size() > kWrittenNumber) {
        // A longer text is cut so that it and the three dots fill the buffer exactly. There is no
        // terminating NUL; m_written holds the length, so kWrittenNumber must fit in 8 bits and be
        // at least 3.
        std::memcpy(m_store.written.text, text.data(), kWrittenNumber - 3);
        std::memcpy(m_store.written.text + kWrittenNumber - 3, "...", 3);
        m_written = static_cast<std::uint8_t>(kWrittenNumber);
        return;
    }
    std::memcpy(m_store.written.text, text.data(), text.size());
    m_written = static_cast<std::uint8_t>(text.size());
}

// reset also forgets the text of an earlier number, so a number set by the program has none.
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

// The text is taken by value and made into a new value first, so it does not depend on what this
// value held.
JsonValue& JsonValue::setString(std::string text) { return *this = JsonValue(std::move(text)); }

JsonValue& JsonValue::assignArray(ArrayType array) { return *this = JsonValue(std::move(array)); }

JsonValue& JsonValue::assignObject(ObjectType object) { return *this = JsonValue(std::move(object)); }

// Empties the value even if it is an object already.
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

// Any other kind gives an empty string; numbers are not turned into text.
std::string JsonValue::asString() const {
    return isString() ? m_store.text : std::string();
}

// The fallback stands in when this value is no object, when the key is missing and when the member
// is of another kind. The result is a copy either way. The overloads below follow the same rule.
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

// Without this overload a string literal as fallback would choose the bool one, as a pointer
// converts to bool before it converts to std::string.
std::string JsonValue::getOr(std::string_view key, const char* fallback) const {
    const JsonValue* member = find(key);
    return member && member->isString() ? member->getString() : std::string(fallback ? fallback : "");
}

// A value that is no object has no members, so lookups can be chained on the result without asking
// for the kind first.
JsonValue* JsonValue::find(std::string_view key) {
    return isObject() ? m_store.object.findValue(key) : nullptr;
}

// The non-const version changes nothing, so the cast only saves writing the lookup twice.
const JsonValue* JsonValue::find(std::string_view key) const { return const_cast<JsonValue*>(this)->find(key); }

JsonValue& JsonValue::operator[](std::string_view key) {
    // Any other kind is dropped for an empty object, so v["a"]["b"] = 1 builds both levels from a
    // null value.
    if (!isObject()) setObject();
    ObjectType& object = m_store.object;
    if (JsonValue* member = object.findValue(key)) return *member;
    return object.findOrInsert(std::string(key));
}

// A null pointer is taken as the empty key.
JsonValue& JsonValue::operator[](const char* key) { return (*this)[std::string_view(key ? key : "")]; }
JsonValue& JsonValue::operator[](const std::string& key) { return (*this)[std::string_view(key)]; }

JsonValue& JsonValue::at(std::size_t index) {
    if (!isArray()) setArray();
    return m_store.array[index];
}

JsonValue& JsonValue::checkedAt(std::size_t index) {
    // A value that is no array is refused like a bad index and, unlike in at, is not turned into
    // one.
    if (!isArray() || index >= m_store.array.size())
        throw std::out_of_range("JsonValue::checkedAt: index out of range");
    return m_store.array[index];
}

const JsonValue& JsonValue::checkedAt(std::size_t index) const {
    return const_cast<JsonValue*>(this)->checkedAt(index);
}

// Counts array elements only; an object gives 0 here, whatever its number of members.
std::size_t JsonValue::size() const {
    return isArray() ? m_store.array.size() : 0;
}

JsonValue& JsonValue::append(const JsonValue& value) {
    JsonValue copy(value);  // value may be an element of this array
    // The value may also be this very one: with v holding 5, v.append(v) has copied the 5 before
    // it is dropped here, and v becomes [5].
    if (!isArray()) setArray();
    ArrayType& array = m_store.array;
    array.push_back(std::move(copy));
    // Good until the array grows again.
    return array.back();
}

bool JsonValue::operator==(const JsonValue& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Null: return true;
        case String: return getString() == other.getString();
        // Compares the doubles and not their kept text: 1.0 equals 1e0, and NaN does not equal
        // itself.
        case Number: return getNumber() == other.getNumber();
        case Bool: return getBool() == other.getBool();
        case Array: return getArray() == other.getArray();
        case Object: {
            const ObjectType& a = getObject();
            const ObjectType& b = other.getObject();
            // Keys are unique within an object, so with equal counts it is enough to find each
            // member of one in the other. Order does not matter.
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
// Values as lines about content name them

const char* jsonKindName(JsonValue::Kind kind) {
    // The names carry their article because they are set straight into sentences such as "the
    // value 5 is not an array".
    switch (kind) {
        case JsonValue::Number: return "a number";
        case JsonValue::Bool: return "true or false";
        case JsonValue::String: return "text";
        case JsonValue::Array: return "an array";
        case JsonValue::Object: return "an object";
        // Leaves the switch for the return below, which also answers for a value outside the
        // enumeration.
        case JsonValue::Null: break;
    }
    return "null";
}

namespace {

// The shortest text that reads back as the number, its exponent as one
// writes it ("1e30", "1e-7", not "1e+30" or "1e-07").
template <typename F>
std::string shortestNumber(F number) {
    // These have no JSON spelling and are named in words; the digits and exponent handled below do
    // not apply to them.
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "infinity" : "minus infinity";
    char text[64];
    // Without a format or precision, to_chars gives the shortest text that reads back as the same
    // F. So the type matters: 0.1f gives "0.1", but the same number as a double gives
    // "0.10000000149011612". 64 bytes hold the longest such text.
    const auto end = std::to_chars(text, text + sizeof text, number).ptr;
    std::string out(text, end);
    const std::size_t e = out.find('e');
    if (e != std::string::npos) {
        // First character after the e. For "1e+30" the plus is erased, giving "1e30"; for "1e-07"
        // the minus is stepped over and the loop takes out the 0, giving "1e-7". The loop stops
        // before the last digit, so an exponent is not left without one.
        std::size_t digits = e + 1;
        if (digits < out.size() && out[digits] == '+') {
            out.erase(digits, 1);
        } else if (digits < out.size() && out[digits] == '-') {
            ++digits;
        }
        while (digits + 1 < out.size() && out[digits] == '0') out.erase(digits, 1);
    }
    return out;
}

// A number a line names as a field holds it: one that is exactly a float
// (what a float field gives) by the float's own shortest text when that is
// the shorter ("0.785", not "0.7850000262260437"; "-1e30", not
// "-1.0000000150474662e30"); any other, and a whole number the double
// writes digit by digit (2^63 is a float too), by the double's.
std::string heldNumber(double number) {
    std::string text = shortestNumber(number);
    // True for a whole number written out in full. 2^63 stays "9223372036854775808", although the
    // float's text with an exponent would be shorter.
    const bool digits = text.find_first_of(".e") == std::string::npos;
    if (std::isfinite(number) && !digits &&
        std::fabs(number) <= static_cast<double>(std::numeric_limits<float>::max())) {
        // The range was tested first, because converting a double beyond the range of float is
        // undefined.
        const auto single = static_cast<float>(number);
        // Only a number that survives the trip to float and back unchanged may borrow the float's
        // text; a double such as 0.1 does not and keeps its own.
        if (static_cast<double>(single) == number) {
            std::string asFloat = shortestNumber(single);
            if (asFloat.size() < text.size()) text = std::move(asFloat);
        }
    }
    return text;
}

// The longest text a quoted value takes before it is cut.
constexpr std::size_t kQuotedLimit = 60;

// Adds the value in JSON-like form, calling itself for elements and members. It stops soon after
// the text passes kQuotedLimit, which bounds the work for a large value; the exact cut is made by
// jsonValueAsWritten.
void appendWritten(const JsonValue& value, std::string& out) {
    if (out.size() > kQuotedLimit) return;
    switch (value.kind()) {
        case JsonValue::Null: out += "null"; return;
        case JsonValue::Bool: out += value.getBool() ? "true" : "false"; return;
        case JsonValue::Number: {
            // The kept text comes first, so that a line quotes "1e-400" and not the 0 it was read
            // as.
            const std::string_view written = numberTextAsWritten(value);
            out += written.empty() ? heldNumber(value.getNumber()) : std::string(written);
            return;
        }
        // Text as the log shows it: a NUL byte or a line feed in it neither
        // cuts nor breaks the line.
        case JsonValue::String: out += '"' + printableLogText(value.getString()) + '"'; return;
        case JsonValue::Array: {
            out += '[';
            bool first = true;
            for (const JsonValue& element : value.getArray()) {
                if (!first) out += ", ";
                first = false;
                appendWritten(element, out);
                // The closing bracket is left out on purpose here: the text is past the limit and
                // its end will be cut off.
                if (out.size() > kQuotedLimit) return;
            }
            out += ']';
            return;
        }
        case JsonValue::Object: {
            out += '{';
            bool first = true;
            for (const auto& member : value.getObject()) {
                if (!first) out += ", ";
                first = false;
                out += '"' + printableLogText(member.key.str()) + "\": ";
                appendWritten(member.value, out);
                if (out.size() > kQuotedLimit) return;
            }
            out += '}';
            return;
        }
    }
}

}  // namespace

bool checkJsonKind(const JsonValue& json, JsonValue::Kind wanted) {
    // The accepted case says nothing; a mismatch is reported before false is returned, so callers
    // need not report it again.
    if (json.kind() == wanted) return true;
    reportJsonKindMistake(jsonKindName(wanted), wanted == JsonValue::String, json);
    return false;
}

void reportJsonKindMistake(const char* wanted, bool textWanted, const JsonValue& written) {
    const std::string value = jsonValueAsWritten(written);
    const std::string keeps = fieldKeeps();
    // Text in place of something else gets its own wording, because the quotes are the mistake:
    // the value "5" is text, not a number. In the other cases naming the wanted kind is enough.
    if (written.isString() && !textWanted) {
        reportContentMistake("oska::readJsonValue", __LINE__, "the value %s is text, not %s; %s.", value.c_str(),
                             wanted, keeps.c_str());
    } else {
        reportContentMistake("oska::readJsonValue", __LINE__, "the value %s is not %s; %s.", value.c_str(), wanted,
                             keeps.c_str());
    }
}

// Tells whether a number can go into a float or double field, and reports why not. The value must
// be a number already; checkJsonKind tests that.
bool checkJsonNumberFits(const JsonValue& value, bool toFloat) {
    const double number = value.getNumber();
    // Comes first, since the comparisons further down would not catch NaN.
    if (!std::isfinite(number)) {
        reportContentMistake("oska::readJsonValue", __LINE__, "the value %s is not a finite number; %s.",
                             jsonValueAsWritten(value).c_str(), fieldKeeps().c_str());
        return false;
    }
    if (toFloat && !json_detail::fitsFloat(number)) {
        reportContentMistake("oska::readJsonValue", __LINE__, "the value %s is too large for this field; %s.",
                             jsonValueAsWritten(value).c_str(), fieldKeeps().c_str());
        return false;
    }
    // Too small: a number written as no 0 that the field would hold as 0,
    // or below the least number it holds at its full precision (a float's
    // or a double's least normal number). Only text read says so: a value
    // the program gives (a copy kept in memory) is taken as it is.
    if (!numberTextAsWritten(value).empty()) {
        // For a float field 1e-40 lies below the least normal float, about 1.18e-38, and is
        // refused if its text was kept; for a double field the same number is fine.
        const bool tooSmall = toFloat ? std::fabs(json_detail::toFloat(number)) < std::numeric_limits<float>::min()
                                      : std::fabs(number) < std::numeric_limits<double>::min();
        if (tooSmall) {
            // Adding 0 turns a negative zero into a plain one, so "-1e-400" is said to be held as
            // 0 and not as -0.
            const std::string held =
                toFloat ? shortestNumber(json_detail::toFloat(number) + 0.0f) : shortestNumber(number + 0.0);
            reportContentMistake("oska::readJsonValue", __LINE__,
                                 "the value %s is too small for this field, which would hold it as %s; %s.",
                                 jsonValueAsWritten(value).c_str(), held.c_str(), fieldKeeps().c_str());
            return false;
        }
    }
    return true;
}

void reportSizeNotHeld(const char* size, const JsonValue& written, const char* corner, float cornerValue,
                       float held) {
    // Reports without refusing. Between 2^24 and 2^25 floats are 2 apart: with a corner at
    // 16777216, a size of 1 puts the other corner at 16777217, which rounds back to 16777216, and
    // the size held is 0.
    reportContentMistake("oska::readJsonValue", __LINE__,
                         "the %s %s cannot be held where %s is %s: a rectangle keeps its two corners, and floats "
                         "that far from 0 lie further apart; %s is read.",
                         size, jsonValueAsWritten(written).c_str(), corner, shortestNumber(cornerValue).c_str(),
                         shortestNumber(held).c_str());
}

bool checkJsonIntegerFits(const JsonValue& value, double lowest, double highest) {
    const double number = value.getNumber();
    // Cuts toward 0, so the limits are tested on what would be stored: -0.5 becomes 0 and passes a
    // lowest of 0.
    const double whole = std::trunc(number);
    // A 64-bit bound is no double: its double is the power of two just past
    // it, which is itself out of range.
    const bool past = highest > 9007199254740992.0 ? whole >= highest : whole > highest;
    // NaN fails every comparison and would slip past the two range tests, so it is asked for by
    // name.
    if (!std::isfinite(number) || whole < lowest || past) {
        reportContentMistake("oska::readJsonValue", __LINE__,
                             "the value %s is outside what this field holds (whole numbers from %s to %s); %s.",
                             jsonValueAsWritten(value).c_str(), shortestNumber(lowest).c_str(),
                             shortestNumber(highest).c_str(), fieldKeeps().c_str());
        return false;
    }
    // A fraction is read as its whole part, and said; so is a number
    // written as no 0 that reads as 0 ("1e-400").
    if (whole != number || (number == 0.0 && !numberTextAsWritten(value).empty())) {
        // A report but no refusal: 2.7 is read as 2 and the result is still true. The inner choice
        // turns a whole part of -0 into 0 for the message.
        reportContentMistake("oska::readJsonValue", __LINE__, "the value %s is not a whole number; %s is read.",
                             jsonValueAsWritten(value).c_str(), shortestNumber(whole == 0.0 ? 0.0 : whole).c_str());
    }
    return true;
}

namespace {
// The edits (a character put in, left out, changed, or two side by side
// swapped) that make one name of the other, counting no further than `most`
// (most + 1 when more are needed).
std::size_t editsBetween(std::string_view a, std::string_view b, std::size_t most) {
    // Each edit changes the length by one at most, so a greater difference in length settles it
    // without the table. The larger size comes first in the subtraction because the sizes are
    // unsigned.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > most) return most + 1;
    // Three rows of the usual edit distance table: row is the one above now, and before is the one
    // above that, which a swap needs.
    std::vector<std::size_t> before(b.size() + 1), row(b.size() + 1), now(b.size() + 1);
    // Against an empty start of a, the first j letters of b take j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        now[0] = i;
        std::size_t best = now[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The parameter is an unsigned char because tolower must not be given a negative
            // value, which a plain char can be for bytes above 127.
            const auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            // In order: leave out a letter of a, put in one of b, or go on diagonally, which costs
            // nothing if the letters match and one if they are changed.
            now[j] = std::min({row[j] + 1, now[j - 1] + 1, row[j - 1] + (same ? 0 : 1)});
            // Two letters in swapped order cost one edit on top of the state before both of them.
            // "nmae" is thus one edit from "name", where two changes would count as 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                now[j] = std::min(now[j], before[j - 2] + 1);
            best = std::min(best, now[j]);
        }
        // No later row can fall back to most or below: a step from this row does not lower the
        // count, and a swap adds one to the row before it, whose least value is at most one
        // smaller than this row's.
        if (best > most) return most + 1;
        // The two swaps turn the rows round without copying: row becomes before, now becomes row,
        // and the oldest is overwritten next.
        before.swap(row);
        row.swap(now);
    }
    return row[b.size()];
}
}  // namespace

std::string_view nearestName(std::string_view key, const std::string_view* names, std::size_t count) {
    // Within two edits (one for names of up to four letters), letter case
    // aside; the first of the nearest.
    const std::size_t most = key.size() <= 4 ? 1 : 2;
    std::string_view nearest;
    std::size_t nearestEdits = most + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t edits = editsBetween(key, names[i], most);
        // Strictly less, so the earlier of two equally near names stays; starting from most + 1
        // leaves nearest empty when none is within the limit. The result is a view of the caller's
        // names.
        if (edits < nearestEdits) {
            nearestEdits = edits;
            nearest = names[i];
        }
    }
    return nearest;
}

void reportUnknownJsonKey(std::string_view key, const char* what, const std::string_view* names, std::size_t count) {
    const std::string_view nearest = nearestName(key, names, count);
    // No line below uses it by name. It has to be a named object so that it lasts through the
    // reports, which are about this key.
    const AssetSourceField field(key);
    if (nearest.empty()) {
        reportContentMistake("oska::readJsonValue", __LINE__,
                             "there is no %s of this name here; it is not read, and a save leaves it out.", what);
    } else {
        // A string_view need not end in a NUL, so its length is passed along with the pointer.
        reportContentMistake("oska::readJsonValue", __LINE__,
                             "there is no %s of this name here (did you mean \"%.*s\"?); it is not read, and a save "
                             "leaves it out.",
                             what, static_cast<int>(nearest.size()), nearest.data());
    }
}

std::string_view numberTextAsWritten(const JsonValue& number) {
    // Kept only for the numbers that need it (keepNumberAsWritten); one
    // changed since by the program is no longer the one written.
    if (!number.isNumber() || !json_detail::keepsItsText(number.getNumber())) return {};
    return JsonEntryArena::keptNumberText(number);
}

namespace {
// The values held by the object a read is going onto (ReadOntoHeldValues).
thread_local const JsonValue* t_heldValues = nullptr;
}  // namespace

// Holds a pointer and not a copy, so the held value must outlive this object. The destructor puts
// the outer one back, which lets reads nest, provided they end in the reverse order on the same
// thread.
ReadOntoHeldValues::ReadOntoHeldValues(const JsonValue& held) : m_outer(t_heldValues) { t_heldValues = &held; }
ReadOntoHeldValues::~ReadOntoHeldValues() { t_heldValues = m_outer; }

// The closing words of a mistake message: what the field is left with. During a read onto held
// values it follows the field's path through them to the present value.
std::string fieldKeeps() {
    if (t_heldValues) {
        // The field being read, by its path from the object read.
        const std::string path = assetSourceField();
        const JsonValue* at = t_heldValues;
        std::size_t start = 0;
        while (at && start <= path.size()) {
            // The last part has no slash after it; find then gives npos and min turns that into
            // the end of the path. "size/1" gives "size", then "1", after which start is 7, past
            // the length of 6, and the loop ends.
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string_view key(path.data() + start, end - start);
            if (at->isArray()) {
                std::size_t index = 0;
                const auto [next, error] = std::from_chars(key.data(), key.data() + key.size(), index);
                // The whole part has to be a number within the array: "1x" stops early at the x
                // and counts as not found.
                at = error == std::errc() && next == key.data() + key.size() && index < at->size()
                         ? &at->getArray()[index]
                         : nullptr;
            } else {
                // Gives null for a missing key and for a value that has no members, and the loop
                // ends there.
                at = at->find(key);
            }
            start = end + 1;
        }
        // Only a single value is quoted. An object, an array or a path that leads nowhere falls
        // through to the general wording.
        if (at && !at->isObject() && !at->isArray())
            return "the field keeps the value it held, " + jsonValueAsWritten(*at);
    }
    return "the field keeps its default";
}

std::string numberAsWritten(double number) { return shortestNumber(number); }
// Kept apart from the double version because widening to double first would bring out digits the
// float does not mean.
std::string numberAsWritten(float number) { return shortestNumber(number); }

// The text for messages, at most 63 bytes: up to 60 are shown whole, and a longer one is cut to 60
// with three dots after it. It is not meant to be parsed again.
std::string jsonValueAsWritten(const JsonValue& value) {
    std::string out;
    appendWritten(value, out);
    if (out.size() > kQuotedLimit) {
        out.resize(kQuotedLimit);
        out += "...";
    }
    return out;
}

}  // namespace oska
