// The JSON writer: a value as compact or indented text.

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

#include "engine/data_structures/oska_json_detail.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

using json_detail::utf8SequenceLength;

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
