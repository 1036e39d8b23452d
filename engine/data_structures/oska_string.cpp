/*
 * Provides text helpers that mostly stand alone: printf-style formatting into an allocator or a
 * string, splitting, a similarity score, a file size query and byte-order-fixed integer output.
 * The formatting functions measure the result first, or try a stack buffer, before they take
 * memory of the exact size. Null text is accepted throughout and gives an empty, false or zero
 * result, or -1 for a file size; only a null format passed to format asserts.
 */
#include "engine/data_structures/oska_string.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

char* format(Allocator& allocator, std::uint64_t& outLength, const char* fmt, ...) {
    // Cleared first, so every early return leaves a length of 0 beside the null pointer.
    outLength = 0;
    if (!OSKA_ASSERT(fmt != nullptr, "A null format is not allowed.")) return nullptr;
    va_list args;
    va_start(args, fmt);
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    // An empty expansion counts as no text: nothing is allocated and the caller gets null, so test
    // the pointer before use.
    if (n <= 0) {
        va_end(args);
        return nullptr;
    }
    // One extra byte holds the terminator: "abc" takes 4 bytes and reports a length of 3.
    auto* text = static_cast<char*>(allocator.allocate(static_cast<std::uint64_t>(n) + 1, 1));
    if (!text) {
        va_end(args);
        return nullptr;
    }
    std::vsnprintf(text, static_cast<std::size_t>(n) + 1, fmt, args);
    va_end(args);
    text[n] = '\0';
    outLength = static_cast<std::uint64_t>(n);
    return text;
}

void split(const char* text, const char* delimiters, int count, std::vector<std::string>& out) {
    if (!text) return;
    std::string piece;
    for (const char* p = text; *p; ++p) {
        bool isDelimiter = false;
        // Null delimiters match nothing, so the whole text becomes one piece.
        for (int d = 0; d < count && delimiters; ++d) {
            if (*p == delimiters[d]) {
                isDelimiter = true;
                break;
            }
        }
        if (isDelimiter) {
            // Skipping empty pieces makes "a,,b" split at ',' into "a" and "b".
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
        } else {
            piece += *p;
        }
    }
    if (!piece.empty()) out.push_back(piece);
}

namespace {
// tolower is undefined for negative values other than EOF, which a signed char above 0x7f would
// give.
int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }
}  // namespace

// Walks both texts together, scoring equal characters and jumping ahead when they differ. For
// "cat" and "bat" the unit is 1/3: 'c' and 'b' differ, the search jumps to 'a' in both, and "at"
// scores 2/3.
float fuzzyMatch(const char* first, const char* second) {
    if (!first || !second || !*first) return 0.0f;
    const std::size_t n = std::strlen(first);
    const std::size_t m = std::strlen(second);
    // Dividing by the longer length makes surplus characters cost: "ab" against "abcd" scores 0.5.
    const float unit = 1.0f / static_cast<float>(n > m ? n : m);
    float score = 0.0f;
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (first[i] == second[j]) {
            score += unit;
            ++i;
            ++j;
            continue;
        }
        if (lower(first[i]) == lower(second[j])) {
            score += 0.9f * unit;
            ++i;
            ++j;
            continue;
        }
        // Jump to the nearest pair that matches ignoring case: smallest total
        // distance, then smallest position in the first text.
        bool found = false;
        std::size_t bestI = 0, bestJ = 0, bestSum = 0;
        for (std::size_t a = i; a < n; ++a) {
            // a - i is the least sum this row can reach, so once it passes the best sum no later
            // row can win.
            if (found && a - i > bestSum) break;
            for (std::size_t b = j; b < m; ++b) {
                const std::size_t sum = (a - i) + (b - j);
                // Refusing equal sums keeps the earlier position in the first text on a tie.
                if (found && sum >= bestSum) break;
                if (lower(first[a]) == lower(second[b])) {
                    found = true;
                    bestI = a;
                    bestJ = b;
                    bestSum = sum;
                    break;
                }
            }
        }
        if (!found) break;
        // Only moves the positions; the next turn of the loop scores the pair.
        i = bestI;
        j = bestJ;
    }
    if (score < 0.01f) return 0.0f;
    // Adding up rounded units may miss 1 by a little, so near-full scores are snapped to exactly
    // 1.
    if (score > 0.99f) return 1.0f;
    return score;
}

bool contains(const char* text, char character) {
    if (!text) return false;
    for (const char* p = text; *p; ++p) {
        // Searching for '\0' gives false, because the loop ends before comparing it.
        if (*p == character) return true;
    }
    return false;
}

std::string toString(bool value) { return value ? "true" : "false"; }
std::string toString(float value) { return toString("%f", static_cast<double>(value)); }
std::string toString(double value) { return toString("%f", value); }
std::string toString(const char* fmt, float value) { return toString(fmt, static_cast<double>(value)); }
std::string toString(const char* fmt, double value) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof(buffer), fmt ? fmt : "%f", value);
    if (n < 0) return {};
    // Most values fit, but "%f" of 1e300 needs 308 characters and takes the allocating path.
    if (static_cast<std::size_t>(n) < sizeof(buffer)) return buffer;
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt ? fmt : "%f", value);
    return out;
}

bool toBool(const char* text) { return text && std::strcmp(text, "true") == 0; }

std::int32_t fileSize(const char* path) {
    struct stat info {};
    if (!path || ::stat(path, &info) != 0) return -1;
    // Sizes from 2 GiB up come out negative: 3221225472 gives -1073741824. Casting back to
    // uint32_t restores the low 32 bits.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(info.st_size)));
}

namespace {
// Shifting takes bytes by value, so the output is the same on any host: a 16-bit 0x1234 is written
// as 34 12.
template <typename T>
void writeBytes(std::ostream& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}
}  // namespace

// The argument's type decides how many bytes are written, so cast to the width the file format
// needs.
void writeLittleEndian(std::ostream& out, std::uint16_t value) { writeBytes(out, value); }
void writeLittleEndian(std::ostream& out, std::uint32_t value) { writeBytes(out, value); }
void writeLittleEndian(std::ostream& out, std::uint64_t value) { writeBytes(out, value); }

}  // namespace oska
