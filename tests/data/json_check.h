// A small, strict JSON reader (RFC 8259) for the data checks: it accepts
// exactly standard JSON text (no comments, no trailing commas, no single
// quotes, no leading zeros, nothing after the top-level value) and builds a
// plain tree the checks can walk. Independent of the engine's own reader on
// purpose, so the two can be checked against each other.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace oska::test {

// Turns JSON text into a tree of Json nodes in one recursive pass, or reports the first error with
// its line and column. JsonReader::parse() starts a reader, whose value() picks a branch by the
// next character and calls itself for the elements of arrays and the members of objects. Its
// helpers share one read position and one error string, and a false return from any of them ends
// the whole parse. Code that walks the tree checks kind before it reads a field, and uses find()
// to reach a member by key.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    // Says which of the fields below holds the value; the parser leaves the others at their
    // defaults. Null needs no field.
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::vector<std::pair<std::string, Json>> object;  // in file order

    bool isObject() const { return kind == Kind::Object; }
    bool isArray() const { return kind == Kind::Array; }
    bool isString() const { return kind == Kind::String; }
    bool isNumber() const { return kind == Kind::Number; }
    bool isBool() const { return kind == Kind::Bool; }
    bool isNull() const { return kind == Kind::Null; }

    // Declared here, defined below: a (key, Json) pair is a complete type only
    // once Json's own destructor needs nothing from it (clang checks).
    Json() = default;
    ~Json();
    Json(const Json&);
    Json(Json&&) noexcept;
    Json& operator=(const Json&);
    Json& operator=(Json&&) noexcept;

    // The member with that key, or null when absent (or not an object).
    const Json* find(const std::string& key) const;
};

// Being in a header, these definitions need inline, or two source files including it would define
// them twice. A moved-from Json keeps its kind, so it can still say Array with nothing left in it.
inline Json::~Json() = default;
inline Json::Json(const Json&) = default;
inline Json::Json(Json&&) noexcept = default;
inline Json& Json::operator=(const Json&) = default;
inline Json& Json::operator=(Json&&) noexcept = default;

// A linear search in file order. Duplicate keys are all kept in the tree, and the first one wins
// here. The pointer leads into this node's vector, so it holds only while the node lives and its
// members are not changed.
inline const Json* Json::find(const std::string& key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& [k, v] : object)
        if (k == key) return &v;
    return nullptr;
}

class JsonReader {
public:
    // Parses text; on failure returns false and describes the first error.
    static bool parse(const std::string& text, Json& out, std::string& error) {
        // out should be a fresh Json: value() appends to its string, array and object without
        // clearing them. After a failure it holds whatever was built up to the error.
        JsonReader r(text);
        if (!r.value(out, 0)) {
            error = r.m_error;
            return false;
        }
        // Space may follow the top-level value, so "1 " passes, while "1 2" stops at the 2 and is
        // refused.
        r.skipSpace();
        if (r.m_pos != text.size()) {
            error = r.where("unexpected text after the value");
            return false;
        }
        return true;
    }

private:
    explicit JsonReader(const std::string& text) : m_text(text) {}

    std::string where(const std::string& what) const {
        std::size_t line = 1, col = 1;
        for (std::size_t i = 0; i < m_pos && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        return what + " at line " + std::to_string(line) + ", column " + std::to_string(col);
    }

    // Returns false so that callers can write "return fail(...)". Only the first message is kept.
    bool fail(const std::string& what) {
        if (m_error.empty()) m_error = where(what);
        return false;
    }

    void skipSpace() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }

    bool literal(const char* word) {
        std::size_t n = 0;
        while (word[n]) ++n;
        // compare() cuts the range at the end of the text, so a cut-off "tru" differs from "true"
        // and nothing is read past the end.
        if (m_text.compare(m_pos, n, word) != 0) return fail("invalid literal");
        m_pos += n;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Walks the grammar first and converts afterwards, because strtod alone would also take forms
    // JSON forbids, such as "+1", ".5" or hexadecimal.
    bool numberValue(Json& out) {
        const std::size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '-') ++m_pos;
        if (m_pos >= m_text.size()) return fail("incomplete number");
        // A leading zero stands alone: for "01" the number ends after the 0, and the caller then
        // refuses the 1 as unexpected text.
        if (m_text[m_pos] == '0') {
            ++m_pos;
        } else if (isDigit(m_text[m_pos])) {
            while (m_pos < m_text.size() && isDigit(m_text[m_pos])) ++m_pos;
        } else {
            return fail("invalid number");
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (m_pos >= m_text.size() || !isDigit(m_text[m_pos])) return fail("digit expected after '.'");
            while (m_pos < m_text.size() && isDigit(m_text[m_pos])) ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
            if (m_pos >= m_text.size() || !isDigit(m_text[m_pos])) return fail("digit expected in exponent");
            while (m_pos < m_text.size() && isDigit(m_text[m_pos])) ++m_pos;
        }
        out.kind = Json::Kind::Number;
        out.number = std::strtod(m_text.substr(start, m_pos - start).c_str(), nullptr);
        return true;
    }

    // Writes one to four bytes by the size of the code point: the first byte marks the length and
    // each later one carries six bits. U+20AC becomes E2 82 AC.
    static void appendUtf8(std::string& s, std::uint32_t cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(std::uint32_t& out) {
        // Checking all four characters at once lets the loop index without a bounds test.
        if (m_pos + 4 > m_text.size()) return fail("incomplete \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return fail("invalid \\u escape");
        }
        return true;
    }

    // Expects m_pos on the opening quote and leaves it just past the closing one. Decoded text is
    // appended to out.
    bool stringValue(std::string& out) {
        ++m_pos;  // opening quote
        while (true) {
            if (m_pos >= m_text.size()) return fail("unterminated string");
            const char c = m_text[m_pos++];
            if (c == '"') return true;
            // Without the cast, bytes of 0x80 and above would be negative where char is signed,
            // and UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size()) return fail("unterminated escape");
            const char e = m_text[m_pos++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // Code points above U+FFFF are written as two escapes, a high surrogate
                    // followed at once by a low one; either half alone is an error.
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (m_text.compare(m_pos, 2, "\\u") != 0) return fail("lone surrogate");
                        m_pos += 2;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("invalid surrogate pair");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return fail("lone surrogate");
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: return fail("invalid escape");
            }
        }
    }

    bool value(Json& out, int depth) {
        // Bounds the recursion so that deep input ends in an error, not a stack overflow. The top
        // value has depth 0, so 257 nested arrays pass and the 258th fails.
        if (depth > 256) return fail("nesting too deep");
        skipSpace();
        if (m_pos >= m_text.size()) return fail("value expected");
        const char c = m_text[m_pos];
        switch (c) {
            case 'n': out.kind = Json::Kind::Null; return literal("null");
            case 't': out.kind = Json::Kind::Bool; out.boolean = true; return literal("true");
            case 'f': out.kind = Json::Kind::Bool; out.boolean = false; return literal("false");
            case '"': out.kind = Json::Kind::String; return stringValue(out.string);
            case '[': {
                out.kind = Json::Kind::Array;
                ++m_pos;
                skipSpace();
                // The empty array is handled before the loop because the loop demands a value
                // after each comma; that is what refuses "[1,]".
                if (m_pos < m_text.size() && m_text[m_pos] == ']') {
                    ++m_pos;
                    return true;
                }
                while (true) {
                    // The element is built in place. The reference stays valid during the nested
                    // call, which grows only the element's own vectors.
                    out.array.emplace_back();
                    if (!value(out.array.back(), depth + 1)) return false;
                    skipSpace();
                    if (m_pos >= m_text.size()) return fail("unterminated array");
                    if (m_text[m_pos] == ',') { ++m_pos; continue; }
                    if (m_text[m_pos] == ']') { ++m_pos; return true; }
                    return fail("',' or ']' expected");
                }
            }
            case '{': {
                out.kind = Json::Kind::Object;
                ++m_pos;
                skipSpace();
                if (m_pos < m_text.size() && m_text[m_pos] == '}') {
                    ++m_pos;
                    return true;
                }
                while (true) {
                    skipSpace();
                    // Also refuses a trailing comma, since a '}' after ',' is not a key.
                    if (m_pos >= m_text.size() || m_text[m_pos] != '"') return fail("key string expected");
                    std::string key;
                    if (!stringValue(key)) return false;
                    skipSpace();
                    if (m_pos >= m_text.size() || m_text[m_pos] != ':') return fail("':' expected");
                    ++m_pos;
                    out.object.emplace_back(std::move(key), Json{});
                    if (!value(out.object.back().second, depth + 1)) return false;
                    skipSpace();
                    if (m_pos >= m_text.size()) return fail("unterminated object");
                    if (m_text[m_pos] == ',') { ++m_pos; continue; }
                    if (m_text[m_pos] == '}') { ++m_pos; return true; }
                    return fail("',' or '}' expected");
                }
            }
            default:
                if (c == '-' || isDigit(c)) return numberValue(out);
                return fail("value expected");
        }
    }

    // A reference, not a copy: the text must outlive the reader, as it does within parse().
    const std::string& m_text;
    // Index of the next unread byte. It moves only forward and never passes the end of the text.
    std::size_t m_pos = 0;
    std::string m_error;
};

}  // namespace oska::test
