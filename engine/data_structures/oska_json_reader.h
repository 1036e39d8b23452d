#pragma once
// The JSON reader's tokenizer and the state of one read, shared by the
// reader and the parallel reader. Internal to the JSON files of this folder.

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_json_detail.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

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

namespace json_detail {
// Deeper nesting than this stops the read instead of running the reader's
// recursion off the stack.
inline constexpr int kMaxDepth = 512;

// How a token starting with each character is read: a literal (true, false,
// null), a number, a string, or a token of that one character (the
// punctuation, and anything that is no token at all).
enum : std::uint8_t { kSingle, kWord, kNumber, kQuote };
inline constexpr std::array<std::uint8_t, 256> kTokenClasses = [] {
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

inline void appendUtf8(std::string& out, std::uint32_t code) {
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

class JsonTokenizer {
public:
    // The text is read where it is; only strings with escapes are decoded
    // into copies of their own.
    JsonTokenizer(std::string_view text, std::string_view source)
        : m_text(text.data()), m_length(text.size()), m_source(source) {}
    // A reader that logs nothing: its first fault only marks it failed.
    struct Quiet {};
    JsonTokenizer(const char* text, std::size_t length, Quiet) : m_text(text), m_length(length), m_quiet(true) {}
    // A reader that logs nothing and describes its first fault in `fault`.
    JsonTokenizer(std::string_view text, JsonParseFault& fault)
        : m_text(text.data()), m_length(text.size()), m_fault(&fault), m_quiet(true) {}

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

    // Inlined where the values are read: it is the reader's innermost step.
    [[gnu::always_inline]] void next() {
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

    // A key written twice in the object just read: the later value is kept,
    // and a reader of a file says so once, where the later key is (or, for
    // a key written with escapes, where the object ends); a reader with a
    // fault record notes it there. A quiet reader only notes it (repeated()):
    // a read in parts is then done again by one reader, which says or notes
    // it. Where they are is found at the end of the read (sayRepeatedKeys),
    // in one pass over the text however many there are.
    void repeatedKey(std::string_view key) {
        m_repeated = true;
        if (m_quiet && !m_fault) return;
        if (!m_fault && m_source.empty()) return;
        std::size_t at = m_tokenStart;
        if (key.data() >= m_text && key.data() < m_text + m_length) at = static_cast<std::size_t>(key.data() - m_text) - 1;
        // The key's text stays where it is (the text, or a decoded copy)
        // while the reader lives.
        m_repeats.push_back({at, key});
    }
    // Says (or notes in the fault record) the keys written twice, in the
    // order of the text.
    void sayRepeatedKeys();
    bool repeated() const { return m_repeated; }

private:
    // Logs the first fault of the read (nothing for a quiet reader, which
    // may describe it in its fault record instead) and stops the read.
    __attribute__((format(printf, 3, 4))) void fail(std::size_t at, const char* format, ...) {
        m_kind = '?';
        if (m_failed) return;
        m_failed = true;
        if (m_quiet && !m_fault) return;
        char what[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(what, sizeof(what), format, args);
        va_end(args);
        const auto [line, column] = lineAndColumn(at);
        if (m_fault) {
            *m_fault = JsonParseFault{line, column, at, what};
            return;
        }
        char shown[512];
        std::snprintf(shown, sizeof(shown), "JSON_PARSE_ERROR Line: %i, Column: %i, %s at character#[%zu]", line,
                      column, what, at);
        // A file's parse error is said once until the file changes.
        std::string whole = shown;
        if (!m_source.empty()) whole += " in [" + m_source + "]";
        sayParseError(m_source, textVersion(std::string_view(m_text, m_length)), whole);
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
    JsonParseFault* m_fault = nullptr;  // where a quiet reader describes its fault
    std::deque<std::string> m_decoded;  // strings with escapes, decoded (they stay where they are)
    const char* m_token = nullptr;      // a string's or number's text
    std::size_t m_tokenLength = 0;
    double m_plainValue = 0.0;  // the current number token's value, when m_plainKnown
    bool m_plainKnown = false;
    char m_kind = '!';
    std::size_t m_position = 0;
    std::size_t m_tokenStart = 0;
    bool m_failed = false;
    bool m_repeated = false;
    bool m_quiet = false;
    struct Repeat {
        std::size_t at;
        std::string_view key;
    };
    std::vector<Repeat> m_repeats;  // keys written twice, to be said
};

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

// The value at the reader's token, read up to the token after it.
JsonValue parseValue(JsonTokenizer& reader, ParseStack& stack, int depth);
// The whole text as one value: after it only the end may follow.
JsonValue parseText(JsonTokenizer& reader, ParseStack& stack);

// Arrays nested deeper than this are read where they are, on one thread.
inline constexpr int kParallelArrayDepth = 8;
// At an array's opening bracket: reads the array on several threads when it
// runs on past its chunk, leaving the reader after its closing bracket. False
// (the reader untouched) when the array is better read where it is.
bool parseArrayInParallel(JsonTokenizer& reader, ParallelRead& read, int depth, JsonValue& out);

}  // namespace json_detail

}  // namespace oska
