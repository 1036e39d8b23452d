#pragma once
// Pieces of the JSON value that its reader and writer share: the key hash,
// UTF-8 sequences, and the arena that gives the objects of one read their
// member blocks. Internal to the JSON files of this folder.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

#include "engine/data_structures/oska_json.h"

namespace oska {

namespace json_detail {

inline std::uint64_t keyHash(std::string_view key) { return fnv1a(key); }

// The length of the UTF-8 sequence that starts at `at` (a byte of 0x80 or
// above), or 0 when it is not a valid one: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
inline std::size_t utf8SequenceLength(const char* at, const char* end) {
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

// Whether a number read from text keeps the text it was read from (see
// numberTextAsWritten): one no float holds as it is, or 0.
inline bool keepsItsText(double number) {
    const double size = std::fabs(number);
    return !(size >= 1.1754943508222875e-38 && size < 340282356779733661637539395458142568448.0);  // 2^128 - 2^103
}

}  // namespace json_detail

// Chunks of member blocks for the objects of one parse. A chunk starts with
// its count of users; each block in it is preceded by a pointer back to the
// chunk. While the arena still carves from a chunk, the count carries a large
// offset (so blocks given back meanwhile never take it to zero); closing the
// chunk swaps the offset for the number of blocks carved, and whoever takes
// the count to zero frees the chunk.
class JsonEntryArena {
public:
    JsonEntryArena() = default;
    // The text a number keeps of what it was read from (JsonValue's
    // keepNumberAsWritten), whatever number it is; empty when none.
    static std::string_view keptNumberText(const JsonValue& value) {
        if (value.m_written == 0 || !value.isNumber()) return {};
        return std::string_view(value.m_store.written.text, value.m_written);
    }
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
    // repeated key takes the later value. True when a key was repeated.
    bool fill(JsonObject& object, const std::string_view* keys, JsonValue* values, std::size_t count) {
        reserve(object, count);
        bool plain = true;
        // One bit per low six bits of the keys' hashes: a key whose bit is
        // not yet set cannot repeat an earlier one, so only the others are
        // looked up.
        std::uint64_t seen = 0;
        bool repeated = false;
        for (std::size_t i = 0; i < count; ++i) {
            plain = plain && values[i].holdsPlain() && keys[i].size() <= JsonKey::kLocal;
            const std::uint64_t hash = json_detail::keyHash(keys[i]);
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
        return repeated;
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

}  // namespace oska
