#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <limits>
#include <string>
#include <utility>
#include <typeinfo>
#include <vector>

#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "support/oska_test_support.h"

namespace {

using oska::JsonParseFault;
using oska::JsonValue;
using oska::test::LogCapture;

JsonValue parsed(const std::string& text) {
    JsonValue value;
    JsonValue::parse(value, text);
    return value;
}

int parseErrors(const LogCapture& log) {
    int n = 0;
    for (const auto& e : log.entries())
        if (e.level == oska::LOG_ERROR && e.text.find("JSON_PARSE_ERROR") != std::string::npos) ++n;
    return n;
}

std::string compact(const JsonValue& value, int indent = 0) {
    std::string out;
    JsonValue::write(value, out, false, 2, indent);
    return out;
}

// ---------------------------------------------------------------------------
// Reading

// Valid JSON text reads to the value written (compact) beside it, with
// nothing logged.
TEST(JsonParse, StandardTextTable) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"[1, 2, 3]", "[  1.000000,  2.000000,  3.000000]"},
        {"{\"a\": 1, \"a\": 2}", "{  \"a\" : 2.000000}"},  // a repeated key takes the later value
        {"true", "true"},
        {"false", "false"},
        {"null", "null"},
        {" \t\r\n 7 \t\r\n ", "7.000000"},
        {"-2.5e1", "-25.000000"},
        {"0", "0.000000"},
        {"-0.5", "-0.500000"},
        {"1E+2", "100.000000"},
        {"25e-1", "2.500000"},
        {"\"a\\tb\\\\c\\/d\\\"e\\b\\f\\n\\r\"", "\"a\\tb\\\\c/d\\\"e\\b\\f\\n\\r\""},
        {"\"\"", "\"\""},
        {"{}", "{}"},
        {"[]", "[]"},
        {"[[], {}, [[]]]", "[  [  ],  {  },  [    [    ]  ]]"},
        {"{\"k\": [true, null, {\"x\": \"y\"}]}", "{  \"k\" : [    true,    null,    {      \"x\" : \"y\"    }  ]}"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        JsonValue value;
        EXPECT_TRUE(JsonValue::parse(value, c.text)) << c.text;
        EXPECT_EQ(compact(value), c.written) << c.text;
        EXPECT_EQ(parseErrors(log), 0) << c.text;
    }
}

// Anything that is not exactly one JSON value is refused: the read returns
// false, the value is null, and one line says what is wrong and where (line,
// column, offset).
TEST(JsonParse, MalformedTextsAreRefusedWithTheirPosition) {
    struct Case {
        std::string text;
        int line;
        int column;
        int offset;
        const char* says;
    };
    const Case cases[] = {
        // Words that are not literals, and literals run on or cut short.
        {"hello world", 1, 1, 0, "invalid literal 'hello'"},
        {"{\"a\":tru}", 1, 6, 5, "invalid literal 'tru'"},
        {"tomato", 1, 1, 0, "invalid literal"},
        {"nothing", 1, 1, 0, "invalid literal"},
        {"True", 1, 1, 0, "invalid literal"},
        {"nullx", 1, 1, 0, "invalid literal 'nullx'"},
        {"[true1]", 1, 2, 1, "invalid literal 'true1'"},
        {"[Infinity]", 1, 2, 1, "invalid literal"},
        // Missing or surplus punctuation.
        {"{\"a\":1 \"b\":2}", 1, 8, 7, "expected ',' or '}' after an object member, got '\"'"},
        {"[1 2]", 1, 4, 3, "expected ',' or ']' after an array element, got '2'"},
        {"[1,,2]", 1, 4, 3, "expected a value, got ','"},
        {"[1,2,]", 1, 6, 5, "expected a value, got ']'"},
        {"[,1]", 1, 2, 1, "expected a value, got ','"},
        {"{\"a\":1,}", 1, 8, 7, "expected a member name in double quotes, got '}'"},
        {"{\"a\" 1}", 1, 6, 5, "expected ':' after a member name, got '1'"},
        {"{\"a\"}", 1, 5, 4, "expected ':' after a member name, got '}'"},
        {"{a:1}", 1, 2, 1, "expected a member name in double quotes, got 'a'"},
        {"{'a':1}", 1, 2, 1, "expected a member name in double quotes, got '''"},
        {"{\"a\":[1,2}", 1, 10, 9, "expected ',' or ']' after an array element, got '}'"},
        {"[1, 2", 1, 6, 5, "got the end of the text"},
        {"{\"a\":", 1, 6, 5, "expected a value, got the end of the text"},
        {"[", 1, 2, 1, "expected a value, got the end of the text"},
        // Nothing, or more than one value.
        {"", 1, 1, 0, "expected a value, got the end of the text"},
        {" \n ", 2, 2, 3, "expected a value, got the end of the text"},
        {"{\"a\":1} x", 1, 9, 8, "expected the end of the text after the value, got 'x'"},
        {"[1] [2]", 1, 5, 4, "expected the end of the text after the value, got '['"},
        {std::string("{\"a\":1}\0", 8), 1, 8, 7, "got the byte 0x00"},
        {"[1]\v", 1, 4, 3, "got the byte 0x0B"},
        {"(1)", 1, 1, 0, "expected a value, got '('"},
        {"[\xc3\xa9]", 1, 2, 1, "expected a value, got the byte 0xC3"},
        // Numbers out of JSON's form.
        {"-", 1, 1, 0, "invalid number"},
        {"1.5f", 1, 1, 0, "invalid number"},
        {"01", 1, 1, 0, "invalid number"},
        {"+1", 1, 1, 0, "expected a value, got '+'"},
        {".5", 1, 1, 0, "expected a value, got '.'"},
        {"[1.]", 1, 2, 1, "invalid number"},
        {"1e", 1, 1, 0, "invalid number"},
        {"1e+", 1, 1, 0, "invalid number"},
        {"--1", 1, 1, 0, "invalid number"},
        {"0x10", 1, 1, 0, "invalid number"},
        {"1.2.3", 1, 1, 0, "invalid number"},
        {"-Infinity", 1, 1, 0, "invalid number"},
        // Strings: unterminated, raw control characters, bad escapes, bad UTF-8.
        {"\"abc", 1, 1, 0, "unterminated string"},
        {"[\"abc\\\"]", 1, 2, 1, "unterminated string"},
        {"\"abc\\", 1, 1, 0, "unterminated string"},
        {"\"a\tb\"", 1, 3, 2, "raw control character (the byte 0x09)"},
        {"[\n\"line\nbreak\"]", 2, 6, 7, "raw control character (the byte 0x0A)"},
        {"\"it\\'s\"", 1, 4, 3, "invalid escape (a backslash before ''')"},
        {"\"a\\x41\"", 1, 3, 2, "invalid escape (a backslash before 'x')"},
        {"\"\\u00g0\"", 1, 2, 1, "invalid \\u escape"},
        {"\"\\u12\"", 1, 2, 1, "invalid \\u escape"},
        {"\"\\ud800\"", 1, 2, 1, "unpaired surrogate \\uD800"},
        {"\"\\udc00\\ud800\"", 1, 2, 1, "unpaired surrogate \\uDC00"},
        {"\"x\\ud800\\u0041\"", 1, 3, 2, "unpaired surrogate \\uD800"},
        {"\"\xff\"", 1, 2, 1, "invalid UTF-8 (the byte 0xFF)"},
        {"\"\xc3\"", 1, 2, 1, "invalid UTF-8 (the byte 0xC3)"},
        {"\"\xc0\xaf\"", 1, 2, 1, "invalid UTF-8 (the byte 0xC0)"},          // an overlong '/'
        {"\"\xed\xa0\x80\"", 1, 2, 1, "invalid UTF-8 (the byte 0xED)"},      // a surrogate
        {"\"\xf4\x90\x80\x80\"", 1, 2, 1, "invalid UTF-8 (the byte 0xF4)"},  // beyond U+10FFFF
        {"\"\xe2\x82\"", 1, 2, 1, "invalid UTF-8 (the byte 0xE2)"},
        // Columns count characters; lines end at LF, CR or CR LF.
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", 3, 7, 18, "expected ':'"},
        {"{\r\n  \"a\": 1,\r\n  \"b\" 2\r\n}", 3, 7, 20, "expected ':'"},
        {"{\r  \"a\": 1,\r  \"b\" 2\r}", 3, 7, 18, "expected ':'"},
        {"[\"\xc3\xa9\xe2\x82\xac\", x]", 1, 8, 10, "invalid literal 'x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        LogCapture log;
        JsonValue value(5.0);
        EXPECT_FALSE(JsonValue::parse(value, c.text));
        EXPECT_TRUE(value.isNull());
        ASSERT_EQ(parseErrors(log), 1);
        const std::string line = log.entries()[0].text;  // a copy: the quiet read below must add nothing
        const std::string position =
            "JSON_PARSE_ERROR Line: " + std::to_string(c.line) + ", Column: " + std::to_string(c.column) + ", ";
        EXPECT_NE(line.find(position), std::string::npos) << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_NE(line.find("at character#[" + std::to_string(c.offset) + "]\n"), std::string::npos) << line;

        // Read quietly, the same fault comes back to the caller instead.
        JsonParseFault fault;
        JsonValue quiet(5.0);
        EXPECT_FALSE(JsonValue::parse(quiet, c.text, fault));
        EXPECT_TRUE(quiet.isNull());
        EXPECT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(fault.line, c.line);
        EXPECT_EQ(fault.column, c.column);
        EXPECT_EQ(fault.offset, static_cast<std::size_t>(c.offset));
        EXPECT_NE(fault.what.find(c.says), std::string::npos) << fault.what;
        EXPECT_NE(line.find(", " + fault.what + " at character#"), std::string::npos) << fault.what;
    }
}

// Text read from a file names the file in its error line.
TEST(JsonParse, ErrorLineNamesTheFile) {
    LogCapture log;
    JsonValue value;
    EXPECT_FALSE(JsonValue::parse(value, "{\"a\" 1}", "assets/areas/level.area.json"));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].text.find(
                  "JSON_PARSE_ERROR Line: 1, Column: 6, expected ':' after a member name, got '1' at character#[5] in "
                  "[assets/areas/level.area.json]\n"),
              std::string::npos)
        << log.entries()[0].text;
}

TEST(JsonParse, UnfinishedInputNeverReadsPastTheEnd) {
    // Each of these ends in the middle of something; none may loop or read
    // beyond the text, and each is refused with one line.
    const char* texts[] = {"[",   "{",  "{\"a\"", "{\"a\":", "[1,", "\"abc\\", "{\"a\":[", "[[[[",
                           "-",   "\"\\", "\"\\u12", "\"\\ud800\\u", "tru", "nul", "1e", "1."};
    for (const char* text : texts) {
        LogCapture log;
        JsonValue value;
        EXPECT_FALSE(JsonValue::parse(value, std::string(text))) << text;
        EXPECT_EQ(parseErrors(log), 1) << text;
    }
    // Every proper prefix of a document, each in a block of its own size (so
    // a read past its end is one the address sanitizer sees), is refused.
    const std::string document = "{\"a\": [1, -2.5e3, \"x\\u00e9\\\"\", true, null], \"b\": {\"c\": false}}";
    for (std::size_t length = 0; length < document.size(); ++length) {
        const std::unique_ptr<char[]> cut(new char[length]);
        std::memcpy(cut.get(), document.data(), length);
        LogCapture log;
        JsonValue value;
        EXPECT_FALSE(JsonValue::parse(value, std::string_view(cut.get(), length))) << length;
        EXPECT_TRUE(value.isNull());
        EXPECT_EQ(parseErrors(log), 1) << length;
    }
    JsonValue whole;
    EXPECT_TRUE(JsonValue::parse(whole, document));
}

TEST(JsonParse, DeepNestingIsRefusedWithOneError) {
    LogCapture log;
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    JsonValue value;
    EXPECT_FALSE(JsonValue::parse(value, deep));
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(parseErrors(log), 1);
    EXPECT_TRUE(log.contains("nesting deeper than 512 levels"));
    // Moderate nesting is fine.
    const std::string moderate = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(parsed(moderate).isArray());
}

// \uXXXX escapes read as UTF-8 (a pair of surrogates as one character), and
// what they read as is written back as UTF-8, or escaped where JSON wants it.
TEST(JsonParse, UnicodeEscapesDecodeToUtf8AndRoundTrip) {
    struct Case {
        const char* text;
        std::string decoded;
        const char* written;
    };
    const Case cases[] = {
        {"\"\\u00e9\"", "\xc3\xa9", "\"\xc3\xa9\""},
        {"\"caf\\u00E9 cr\\u00e8me\"", "caf\xc3\xa9 cr\xc3\xa8me", "\"caf\xc3\xa9 cr\xc3\xa8me\""},
        {"\"\\u0041\\u007a\"", "Az", "\"Az\""},
        {"\"\\u20ac\"", "\xe2\x82\xac", "\"\xe2\x82\xac\""},
        {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"\"\\uDBFF\\uDFFF\"", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        {"\"\\u0000\"", std::string(1, '\0'), "\"\\u0000\""},
        {"\"\\u001f\\u0008\"", "\x1f\b", "\"\\u001f\\b\""},
        {"\"\\u0027\"", "'", "\"'\""},
        {"\"\\u005c\\u0022\"", "\\\"", "\"\\\\\\\"\""},
        {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        JsonValue value;
        ASSERT_TRUE(JsonValue::parse(value, c.text));
        ASSERT_TRUE(value.isString());
        EXPECT_EQ(value.getString(), c.decoded);
        EXPECT_EQ(compact(value), c.written);
        JsonValue again;
        ASSERT_TRUE(JsonValue::parse(again, compact(value)));
        EXPECT_EQ(again.getString(), c.decoded);
        // As a key too.
        JsonValue object;
        ASSERT_TRUE(JsonValue::parse(object, std::string("{") + c.text + ": 1}"));
        EXPECT_NE(object.find(c.decoded), nullptr);
        EXPECT_EQ(parseErrors(log), 0);
    }
}

// ---------------------------------------------------------------------------
// Writing

TEST(JsonWrite, NumbersAndStrings) {
    EXPECT_EQ(compact(JsonValue(3.0)), "3.000000");
    EXPECT_EQ(compact(JsonValue(0.5)), "0.500000");
    EXPECT_EQ(compact(JsonValue(std::numeric_limits<double>::infinity())), "1e999");
    EXPECT_EQ(compact(JsonValue(-std::numeric_limits<double>::infinity())), "-1e999");
    EXPECT_EQ(compact(JsonValue(std::nan(""))), "0.000000");
    EXPECT_EQ(compact(JsonValue(1e300)).size(), 308u);  // 301 digits, '.', six decimals
    // Only what JSON asks to be escaped is: no apostrophe, and control
    // characters as their short escape or \u00XX.
    EXPECT_EQ(compact(JsonValue("it's")), "\"it's\"");
    EXPECT_EQ(compact(JsonValue("a\"b\\c\td\ne\rf\x01g\bh\fi\x1fj\x7f/")),
              "\"a\\\"b\\\\c\\td\\ne\\rf\\u0001g\\bh\\fi\\u001fj\x7f/\"");
    // Bytes that are not UTF-8 become U+FFFD, so what is written reads back.
    EXPECT_EQ(compact(JsonValue("a\xff\xc3(\xe2\x82")), "\"a\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\"");
    EXPECT_EQ(compact(JsonValue("\xc3\xa9\xf0\x9f\x98\x80")), "\"\xc3\xa9\xf0\x9f\x98\x80\"");
    EXPECT_EQ(compact(JsonValue(true)), "true");
    EXPECT_EQ(compact(JsonValue()), "null");
}

// Whatever number the reader makes of a text, writing it and reading the
// result again gives the same number, and a second write gives the same text.
// Out-of-range literals read as infinities; ordinary numbers keep the
// six-decimal form.
TEST(JsonWrite, NumbersReadBackToTheSameValueAndWriteTheSameTextAgain) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"3e333", "1e999"},  {"-3e333", "-1e999"}, {"1e999", "1e999"},       {"-1e999", "-1e999"},
        {"1.5", "1.500000"}, {"-2", "-2.000000"},  {"0.000001", "0.000001"}, {"-0", "-0.000000"},
    };
    for (const Case& c : cases) {
        const JsonValue first = parsed(c.text);
        ASSERT_TRUE(first.isNumber()) << c.text;
        const std::string once = compact(first);
        EXPECT_EQ(once, c.written) << c.text;
        const JsonValue second = parsed(once);
        ASSERT_TRUE(second.isNumber()) << c.text;
        EXPECT_EQ(second.getNumber(), first.getNumber()) << c.text;
        EXPECT_EQ(std::signbit(second.getNumber()), std::signbit(first.getNumber())) << c.text;
        EXPECT_EQ(compact(second), once) << c.text;
    }
    // Inside a document, as files are saved twice by the editor.
    const std::string document = compact(parsed("{\"scale\": 3e333, \"list\": [-4e400, 2]}"));
    EXPECT_EQ(compact(parsed(document)), document);
    EXPECT_NE(document.find("\"scale\" : 1e999"), std::string::npos) << document;
    EXPECT_NE(document.find("-1e999"), std::string::npos) << document;
    // NaN has no literal: it becomes 0 once and stays so.
    const std::string nan = compact(JsonValue(std::nan("")));
    EXPECT_EQ(compact(parsed(nan)), nan);
}

// The text JSON gives a string, one byte at a time: quote, backslash and
// control characters escaped, UTF-8 sequences copied, every other byte
// replaced by U+FFFD. A sequence is UTF-8 when its lead byte announces its
// length, the rest are continuation bytes, and the code point it spells needs
// that many bytes, is no surrogate and is at most U+10FFFF.
std::string stringText(const std::string& text) {
    const auto sequenceLength = [&](std::size_t at) -> std::size_t {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
        const std::size_t length = byte(0) >= 0xF0 ? 4 : byte(0) >= 0xE0 ? 3 : byte(0) >= 0xC0 ? 2 : 0;
        if (length == 0 || byte(0) >= 0xF8 || at + length > text.size()) return 0;
        std::uint32_t code = byte(0) & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) return 0;
            code = code << 6 | (byte(i) & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
        return length;
    };
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char* named = c == '"'    ? "\\\""
                            : c == '\\' ? "\\\\"
                            : c == '\b' ? "\\b"
                            : c == '\f' ? "\\f"
                            : c == '\n' ? "\\n"
                            : c == '\r' ? "\\r"
                            : c == '\t' ? "\\t"
                                        : nullptr;
        if (named) {
            out += named;
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = sequenceLength(i)) {
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            out += "\xEF\xBF\xBD";
        }
        ++i;
    }
    return out + "\"";
}

// Strings made of plain runs, characters to escape and UTF-8 sequences whole,
// cut short or malformed, placed at every offset of the writer's eight-byte
// steps; some far longer than its buffer, inside arrays nested deeper than
// its block of indentation spaces. Written as values and as keys, after text
// already in the string, they read as the byte-by-byte form gives them.
TEST(JsonWrite, StringsAndIndentationMatchTheByteByByteForm) {
    const std::string pieces[] = {"a", "plain text ", "0123456789abcdef", "\"", "\\", "/", "\x01", "\x1f", "\b\f\n\r\t",
                                  "\x7f", std::string(1, '\0'), "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                  "\xf4\x8f\xbf\xbf", "\x80", "\xbf", "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf",
                                  "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "\xfe", "\xc3",
                                  "\xe2\x82", "\xf0\x9f\x98", "\xf8\x88\x80\x80\x80"};
    std::mt19937 random(17);
    const auto make = [&](std::size_t pieceCount) {
        std::string text;
        for (std::size_t i = 0; i < pieceCount; ++i) text += pieces[random() % std::size(pieces)];
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::size_t pieceCount = round < 10 ? 30000 + random() % 3000 : random() % 60;
        const std::string text = make(pieceCount);
        std::string out = "before ";
        JsonValue::write(JsonValue(text), out, false, 2, 0);
        ASSERT_EQ(out, "before " + stringText(text)) << "round " << round;
        JsonValue object;
        object[text] = JsonValue();
        ASSERT_EQ(compact(object), "{  " + stringText(text) + " : null}") << "round " << round;
    }
    // Nested arrays, a long string at the bottom: forty levels of four spaces.
    const std::string bottom = make(40000);
    JsonValue nested(bottom);
    std::string expected = stringText(bottom);
    for (int level = 39; level >= 0; --level) {
        nested = JsonValue(JsonValue::ArrayType{std::move(nested), JsonValue(true)});
        const std::string inner(static_cast<std::size_t>(level + 1) * 4, ' ');
        const std::string outer(static_cast<std::size_t>(level) * 4, ' ');
        expected = "[\n" + inner + expected + ",\n" + inner + "true\n" + outer + "]";
    }
    std::string out;
    JsonValue::write(nested, out, true, 4, 0);
    EXPECT_EQ(out, expected);
}

TEST(JsonWrite, EmptyContainersKeepIndentationInCompactForm) {
    JsonValue array;
    array.setArray();
    EXPECT_EQ(compact(array, 4), "[    ]");
    EXPECT_EQ(JsonValue::toString(array, true), "[\n\n]");
    JsonValue object;
    object.setObject();
    EXPECT_EQ(compact(object, 2), "{  }");
}

TEST(JsonWrite, PrettyObjectExampleByteForByte) {
    JsonValue value;
    value["a"] = 1;
    value["b"].append(2);
    // In 32 buckets "b" lands below "a" (homes 5 and 12), so it comes first.
    EXPECT_EQ(JsonValue::toString(value, true),
              "{\n"
              "  \"b\" : [\n"
              "    2.000000\n"
              "  ],\n"
              "  \"a\" : 1.000000\n"
              "}");
}

// An object that has grown places its keys by its larger table; written, it
// lists them in the order the object read back from the text holds them, so
// the text is written again unchanged.
TEST(JsonWrite, GrownObjectsWriteTheOrderTheyReadBackIn) {
    // From 64 buckets on "a" lands below "b" (homes 12 and 37).
    JsonValue::ObjectType members;
    for (int i = 0; members.capacity() < 64; ++i) members.insert("filler" + std::to_string(i), JsonValue());
    members.clear();
    JsonValue value(std::move(members));
    value["a"] = 1;
    value["b"].append(2);
    ASSERT_LT(value.getObject().indexOf(value.getObject().find("a")),
              value.getObject().indexOf(value.getObject().find("b")));
    const std::string once = JsonValue::toString(value, true);
    EXPECT_EQ(once, "{\n  \"b\" : [\n    2.000000\n  ],\n  \"a\" : 1.000000\n}");
    JsonValue again;
    ASSERT_TRUE(JsonValue::parse(again, once));
    EXPECT_EQ(JsonValue::toString(again, true), once);
}

TEST(JsonWrite, RoundTripKeepsValuesAndOrder) {
    const char* text =
        "{\"name\": \"x\", \"list\": [1, 2.5, \"s\", false, null, {\"k\": -3}], \"nested\": {\"a\": {\"b\": []}}}";
    JsonValue value = parsed(text);
    const std::string once = JsonValue::toString(value, true);
    JsonValue again = parsed(once);
    EXPECT_TRUE(again == value);
    EXPECT_EQ(JsonValue::toString(again, true), once);
    // A copied object keeps its bucket positions, so it writes the same text.
    JsonValue copy = value;
    EXPECT_EQ(JsonValue::toString(copy, false), JsonValue::toString(value, false));
}

// Random documents: nested objects and arrays; objects of a few to a few
// hundred members inserted in any order, some then removed, so tables grow
// and keys share buckets; strings with escapes, control characters,
// non-ASCII text and bytes that are not UTF-8. Written, read back and
// written again, each gives the same text.
TEST(JsonWrite, GeneratedDocumentsWriteReadWriteUnchanged) {
    std::mt19937 random(11);
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    const std::string texts[] = {"plain", "it's", "quote \" and \\ backslash", "tab\tline\nfeed\r", "\x01\x1f\x7f",
                                 "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "bad \xff\xc3 bytes", "", "/slash/"};
    const auto key = [&] {
        const std::size_t kind = pick(10);
        if (kind == 0) return texts[pick(std::size(texts))];
        return "k" + std::to_string(pick(kind < 5 ? 40 : 400));
    };
    std::function<JsonValue(int)> make = [&](int depth) -> JsonValue {
        const std::size_t kind = depth >= 4 ? pick(4) : pick(7);
        switch (kind) {
            case 0: return JsonValue();
            case 1: return JsonValue(pick(2) == 0);
            case 2: return JsonValue((static_cast<double>(random()) - 2e9) / static_cast<double>(1 + pick(100000)));
            case 3: return JsonValue(texts[pick(std::size(texts))]);
            case 4: {
                JsonValue array;
                array.setArray();
                for (std::size_t i = pick(6); i > 0; --i) array.append(make(depth + 1));
                return array;
            }
            default: {
                JsonValue object;
                object.setObject();
                const std::size_t sizes[] = {pick(9), 20 + pick(40), 100 + pick(200)};
                const std::size_t members = sizes[depth == 0 ? pick(3) : pick(4) / 3];
                for (std::size_t i = 0; i < members; ++i) object[key()] = make(depth + 1);
                if (pick(2) == 0)
                    for (std::size_t i = members / 3; i > 0; --i) object.getObject().remove(key());
                return object;
            }
        }
    };
    for (int round = 0; round < 300; ++round) {
        const JsonValue document = make(0);
        for (const bool pretty : {true, false}) {
            std::string once;
            JsonValue::write(document, once, pretty, 4, 0);
            LogCapture log;
            JsonValue read;
            ASSERT_TRUE(JsonValue::parse(read, once)) << once;
            std::string twice;
            JsonValue::write(read, twice, pretty, 4, 0);
            ASSERT_EQ(twice, once) << "round " << round;
        }
    }
}

// Every JSON file the project ships reads without a fault, and written,
// read back and written again gives the same text.
TEST(JsonWrite, ShippedFilesReadAndWriteReadWriteUnchanged) {
    std::size_t files = 0;
    for (const char* top : {"assets", "tests/data"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            const std::string path = entry.path().generic_string();
            if (!entry.is_regular_file() || !(path.ends_with(".json") || path.ends_with(".pfx"))) continue;
            SCOPED_TRACE(path);
            ++files;
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            LogCapture log;
            JsonValue value;
            EXPECT_TRUE(JsonValue::parse(value, text.str(), path));
            EXPECT_EQ(parseErrors(log), 0);
            for (const int step : {4, 2}) {
                std::string written;
                JsonValue::write(value, written, true, step, 0);
                JsonValue again;
                ASSERT_TRUE(JsonValue::parse(again, written));
                std::string rewritten;
                JsonValue::write(again, rewritten, true, step, 0);
                EXPECT_EQ(rewritten, written);
            }
        }
    }
    EXPECT_GT(files, 100u);
}

// ---------------------------------------------------------------------------
// Value access

TEST(JsonValueAccess, WrongKindThrowsBadCast) {
    JsonValue number(2.0);
    EXPECT_THROW(number.getString(), std::bad_cast);
    EXPECT_THROW(number.getArray(), std::bad_cast);
    EXPECT_THROW(number.getObject(), std::bad_cast);
    EXPECT_THROW(number.getBool(), std::bad_cast);
    EXPECT_THROW(JsonValue("x").getNumber(), std::bad_cast);
    EXPECT_EQ(number.getNumber(), 2.0);
    EXPECT_EQ(number.asString(), "");
    EXPECT_EQ(number.size(), 0u);
    EXPECT_EQ(number.find("a"), nullptr);
}

TEST(JsonValueAccess, IndexingAndAppendConvertTheValue) {
    JsonValue value("text");
    value["k"] = "v";
    EXPECT_TRUE(value.isObject());
    EXPECT_EQ(value.find("k")->getString(), "v");
    EXPECT_TRUE(value["missing"].isNull());
    EXPECT_NE(value.find("missing"), nullptr);

    value.append(1);
    EXPECT_TRUE(value.isArray());
    EXPECT_EQ(value.size(), 1u);
    value.append(value.at(0));  // appending one of its own elements
    EXPECT_EQ(value.size(), 2u);
    EXPECT_EQ(value.at(1).getNumber(), 1.0);
    EXPECT_THROW(value.checkedAt(2), std::out_of_range);

    JsonValue nested;
    nested["inner"]["x"] = 5;
    nested = nested["inner"];  // assigning a value its own member
    EXPECT_EQ(nested.find("x")->getNumber(), 5.0);
}

TEST(JsonValueAccess, ConstructionAndGetOr) {
    JsonValue object{{"a", 1}, {"b", true}, {"a", 2}, {"s", "t"}};
    ASSERT_TRUE(object.isObject());
    EXPECT_EQ(object.find("a")->getNumber(), 1.0);  // the first of repeated keys wins
    EXPECT_TRUE(object.getOr("b", false));
    EXPECT_TRUE(object.getOr("a", true));  // wrong kind: the default
    EXPECT_EQ(object.getOr("s", "d"), "t");
    EXPECT_EQ(object.getOr("zz", "d"), "d");
    EXPECT_EQ(object.getOr("a", JsonValue::ArrayType{JsonValue(7)}).size(), 1u);

    JsonValue list(JsonValue::ArrayType{JsonValue(1), JsonValue("x"), JsonValue(false)});
    ASSERT_TRUE(list.isArray());
    EXPECT_EQ(list.size(), 3u);
    JsonValue fromInt = 3u;
    EXPECT_TRUE(fromInt.isNumber());
    JsonValue flag = true;
    EXPECT_TRUE(flag.isBool());
    flag = -4;
    EXPECT_EQ(flag.getNumber(), -4.0);
}

// ---------------------------------------------------------------------------
// Field readers

// Every kind copied, moved and assigned over every other kind (strings long
// enough to live on the heap, so a shared or lost buffer shows under the
// sanitizers), and a value assigned its own element or member.
TEST(JsonValueAccess, EveryKindCopiesMovesAndAssignsOverEveryOther) {
    const std::string longText(40, 'q');
    const std::vector<JsonValue> kinds = {
        JsonValue(),
        JsonValue(longText),
        JsonValue(JsonValue::ArrayType{JsonValue(1), JsonValue(longText), JsonValue{{"k", longText}}}),
        JsonValue{{"a", 1}, {"b", JsonValue::ArrayType{JsonValue(longText)}}, {"c", false}},
        JsonValue(2.5),
        JsonValue(true),
    };
    for (std::size_t from = 0; from < kinds.size(); ++from) {
        const std::string text = compact(kinds[from]);
        JsonValue copied(kinds[from]);
        EXPECT_EQ(copied, kinds[from]) << text;
        EXPECT_EQ(copied.kind(), static_cast<JsonValue::Kind>(from)) << text;
        JsonValue moved(std::move(copied));
        EXPECT_EQ(compact(moved), text);
        EXPECT_EQ(copied.kind(), moved.kind()) << "a moved-from value keeps its kind";

        for (std::size_t to = 0; to < kinds.size(); ++to) {
            JsonValue target(kinds[to]);
            target = kinds[from];
            EXPECT_EQ(compact(target), text) << "copy over " << compact(kinds[to]);
            JsonValue source(kinds[from]);
            JsonValue other(kinds[to]);
            other = std::move(source);
            EXPECT_EQ(compact(other), text) << "move over " << compact(kinds[to]);
            other = std::move(other);
            EXPECT_EQ(compact(other), text) << "moved over itself";
        }
    }

    JsonValue array = kinds[2];
    array = std::move(array.at(2));  // an element moved over its own array
    EXPECT_EQ(compact(array), compact(kinds[2].checkedAt(2)));
    JsonValue object = kinds[3];
    object = *object.find("b");  // a member copied over its own object
    EXPECT_EQ(compact(object), compact(*kinds[3].find("b")));

    JsonValue number(1.0);
    number.setString(longText).setNumber(3.0);
    EXPECT_EQ(number.getNumber(), 3.0);
    number.setObject()["x"] = longText;
    number.setArray().append(JsonValue(longText));
    EXPECT_EQ(compact(number), compact(JsonValue(JsonValue::ArrayType{JsonValue(longText)})));
    number.setNull();
    EXPECT_TRUE(number.isNull());
}

// A value of another kind is no number: it gives the fallback, as a missing
// key does, and is named in one line (never a 0 standing in for it). So does
// a number beyond the field's range (never cut to it); a fraction is read as
// its whole part, and said.
TEST(JsonFieldReaders, ReadJsonFieldOrInt) {
    const JsonValue object = parsed("{\"s\": \"3\", \"p\": 2.9, \"n\": -2.9, \"big\": 1e20, \"b\": true}");
    struct Case {
        const char* key;
        int expected;
        bool result;
        const char* said;  // the line's text; null for none
    } cases[] = {{"s", 42, false, "The value \"3\" is text, not a number; the field keeps its default."},
                 {"p", 2, true, "The value 2.9 is not a whole number; 2 is read."},
                 {"n", -2, true, "The value -2.9 is not a whole number; -2 is read."},
                 {"big", 42, false,
                  "The value 1e20 is outside what this field holds (whole numbers from -2147483648 to "
                  "2147483647); the field keeps its default."},
                 {"b", 42, false, "The value true is not a number; the field keeps its default."},
                 {"absent", 42, false, nullptr}};
    for (const auto& c : cases) {
        int out = -1;
        const int fallback = 42;
        oska::test::LogCapture lines;
        EXPECT_EQ(oska::readJsonFieldOr(&out, c.key, &object, &fallback), c.result) << c.key;
        EXPECT_EQ(out, c.expected) << c.key;
        EXPECT_EQ(lines.entries().size(), c.said ? 1u : 0u) << c.key;
        if (c.said) {
            EXPECT_TRUE(lines.contains(c.said)) << c.key;
        }
    }
    const JsonValue array = parsed("[1]");
    int out = 0;
    EXPECT_FALSE(oska::readJsonFieldOr(&out, "s", &array, 9));
    EXPECT_EQ(out, 9);
}

// A 64-bit integer field (no content field is one today; the codec is the
// same for any that comes) refuses a number past its range as a 32-bit field
// does, naming it as written: never read as the largest value it holds.
TEST(JsonFieldReaders, SixtyFourBitFieldsRefuseNumbersPastTheirRange) {
    const JsonValue object =
        parsed(R"({"e19": 1e19, "two63": 9223372036854775808, "two64": 18446744073709551616, "minus": -1,
                   "most": 9223372036854774784})");
    struct Case {
        const char* key;
        bool isSigned;
        bool read;
        const char* said;  // a part of the line; null for none
    } cases[] = {
        {"e19", true, false, "The value 1e19 is outside what this field holds (whole numbers from "},
        {"two63", true, false, "The value 9223372036854775808 is outside what this field holds"},
        {"e19", false, true, nullptr},
        {"two64", false, false, "The value 18446744073709551616 is outside what this field holds"},
        {"minus", false, false, "The value -1 is outside what this field holds (whole numbers from 0 to "},
        {"most", true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.isSigned ? " signed" : " unsigned"));
        oska::test::LogCapture lines;
        std::int64_t wide = 7;
        std::uint64_t uwide = 7;
        const bool read = c.isSigned ? oska::readJsonField(&wide, c.key, &object)
                                     : oska::readJsonField(&uwide, c.key, &object);
        EXPECT_EQ(read, c.read);
        if (!c.read) {
            EXPECT_EQ(c.isSigned ? static_cast<std::uint64_t>(wide) : uwide, 7u) << "the field keeps its value";
        } else if (c.isSigned) {
            EXPECT_EQ(wide, 9223372036854774784);
        } else {
            EXPECT_EQ(uwide, 10000000000000000000u);
        }
        EXPECT_EQ(lines.entries().size(), c.said ? 1u : 0u);
        if (c.said) EXPECT_TRUE(lines.contains(c.said)) << lines.entries().front().text;
    }
}

// A number past any double reads as an infinity of its sign and is named as
// written, through copies and moves; another value put in its place is
// named as itself.
TEST(JsonFieldReaders, ANumberPastAnyDoubleIsNamedAsWritten) {
    const JsonValue object = parsed(R"({"a": 1e400, "b": -1E+99999, "c": [1e400], "long": )" +
                                    std::string("1") + std::string(40, '0') + "e400}");
    EXPECT_EQ(object.find("a")->getNumber(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(oska::jsonValueAsWritten(*object.find("a")), "1e400");
    EXPECT_EQ(oska::jsonValueAsWritten(*object.find("b")), "-1E+99999");
    EXPECT_EQ(oska::jsonValueAsWritten(*object.find("c")), "[1e400]");
    EXPECT_EQ(oska::jsonValueAsWritten(*object.find("long")), "100000000000000000000...");
    JsonValue copy = *object.find("a");
    JsonValue moved = std::move(copy);
    JsonValue assigned;
    assigned = moved;
    EXPECT_EQ(oska::jsonValueAsWritten(assigned), "1e400");
    assigned.setNumber(std::numeric_limits<double>::infinity());
    EXPECT_EQ(oska::jsonValueAsWritten(assigned), "infinity") << "a number set is not the one read";
    oska::test::LogCapture lines;
    float value = 2.0f;
    EXPECT_FALSE(oska::readJsonField(&value, "b", &object));
    EXPECT_EQ(value, 2.0f);
    EXPECT_TRUE(lines.contains("The value -1E+99999 is not a finite number; the field keeps its default."));
}

// A number a line names is named as written where no float holds it as
// it is (and where it is not 0 but reads as 0), else as a field holds it:
// a float by its own shortest text, an exponent as one writes it.
TEST(JsonFieldReaders, NumbersAreNamedAsWrittenOrAtTheFieldsPrecision) {
    const JsonValue object = parsed(R"({"tiny": 3e-50, "none": 1e-400, "zero": 0.000, "big": 1e39, "plain": 0.785,
                                        "long": )" +
                                    std::string("1") + std::string(302, '0') + R"(, "exp": 1e30})");
    struct Case {
        const char* what;
        JsonValue value;
        const char* named;
    };
    const Case cases[] = {
        {"too small for a float, as written", *object.find("tiny"), "3e-50"},
        {"no 0 as written, read as 0", *object.find("none"), "1e-400"},
        {"0 as written", *object.find("zero"), "0"},
        {"too large for a float, as written", *object.find("big"), "1e39"},
        {"a number a float holds", *object.find("plain"), "0.785"},
        {"303 digits, as written and cut", *object.find("long"), "100000000000000000000..."},
        {"an exponent", *object.find("exp"), "1e30"},
        {"a float held", JsonValue(static_cast<double>(0.785f)), "0.785"},
        {"another float held", JsonValue(static_cast<double>(0.4f)), "0.4"},
        {"a large float held", JsonValue(static_cast<double>(-1e30f)), "-1e30"},
        {"a whole number held", JsonValue(9223372036854775808.0), "9223372036854775808"},
        {"a double no float is", JsonValue(0.1), "0.1"},
        {"a double's exponent", JsonValue(1.5e-7), "1.5e-7"},
        {"a number set in place of one read",
         [] {
             JsonValue v = *parsed(R"({"a": 1e-400})").find("a");
             v.setNumber(0.0);
             return v;
         }(),
         "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(oska::jsonValueAsWritten(c.value), c.named) << c.what;
}

TEST(JsonFieldReaders, NarrowAndUnsignedConversions) {
    const JsonValue object = parsed("{\"a\": 300, \"b\": -1, \"c\": 2.9, \"d\": \"5\", \"t\": true, \"one\": 1}");
    // Beyond the field's range: refused, never wrapped (300 is no byte, -1
    // no unsigned number); a fraction reads as its whole part.
    unsigned char byte = 7;
    EXPECT_FALSE(oska::readJsonField(&byte, "a", &object));
    EXPECT_EQ(byte, 7);
    EXPECT_FALSE(oska::readJsonField(&byte, "b", &object));
    EXPECT_EQ(byte, 7);
    EXPECT_TRUE(oska::readJsonField(&byte, "c", &object));
    EXPECT_EQ(byte, 2);
    std::uint32_t word = 9;
    EXPECT_FALSE(oska::readJsonField(&word, "b", &object));
    EXPECT_EQ(word, 9u);
    EXPECT_TRUE(oska::readJsonField(&word, "one", &object));
    EXPECT_EQ(word, 1u);
    // Values of another kind leave what was there.
    float f = 7.0f;
    EXPECT_FALSE(oska::readJsonField(&f, "d", &object));
    EXPECT_EQ(f, 7.0f);
    bool flag = true;
    EXPECT_FALSE(oska::readJsonField(&flag, "one", &object));
    EXPECT_TRUE(flag);
    flag = false;
    EXPECT_TRUE(oska::readJsonField(&flag, "t", &object));
    EXPECT_TRUE(flag);
    f = 3.0f;
    const JsonValue array = parsed("[1]");
    EXPECT_FALSE(oska::readJsonField(&f, "a", &array));
    EXPECT_EQ(f, 3.0f);
    float fallback = 1.5f;
    EXPECT_FALSE(oska::readJsonFieldOr(&f, "absent", &object, 1.5));
    EXPECT_EQ(f, fallback);
    // A number a float cannot hold is refused, not read as an infinity; so
    // is a double's infinity.
    const JsonValue huge = parsed("{\"up\": 1e300, \"down\": -1e300, \"beyond\": 1e400}");
    EXPECT_FALSE(oska::readJsonField(&f, "up", &huge));
    EXPECT_EQ(f, 1.5f);
    EXPECT_FALSE(oska::readJsonField(&f, "down", &huge));
    EXPECT_EQ(f, 1.5f);
    double d = 2.5;
    EXPECT_TRUE(oska::readJsonField(&d, "up", &huge));
    EXPECT_EQ(d, 1e300);
    EXPECT_FALSE(oska::readJsonField(&d, "beyond", &huge));
    EXPECT_EQ(d, 1e300);
    std::string text = "keep";
    EXPECT_FALSE(oska::readJsonField(&text, "a", &object));
    EXPECT_EQ(text, "keep");
}

}  // namespace

namespace {

// The reader takes the text where it lies: a view into a longer buffer is
// read up to its own end, and escaped strings (keys too) decode as before.
TEST(JsonParse, ReadsAViewUpToItsEndAndDecodesEscapedKeys) {
    const std::string buffer = R"({"a\tb" : "x\"y\\z\n", "plain" : [1, 2]}{"after" : 1})";
    const std::size_t first = buffer.find("}{") + 1;
    JsonValue value;
    ASSERT_TRUE(JsonValue::parse(value, std::string_view(buffer.data(), first)));
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(value.getObject().countEntries(), 2u);
    ASSERT_NE(value.find("a\tb"), nullptr);
    EXPECT_EQ(value.find("a\tb")->getString(), "x\"y\\z\n");
    EXPECT_EQ(value.find("after"), nullptr);

    // A string cut off by the end of the view is unterminated.
    LogCapture log;
    JsonValue cut;
    EXPECT_FALSE(JsonValue::parse(cut, std::string_view(buffer.data() + 10, 4)));  // "x\" without its closing quote
    EXPECT_TRUE(cut.isNull());
    EXPECT_TRUE(log.contains("unterminated string"));
}

}  // namespace

namespace {

// The line and column an error is reported at, or {0, 0} when none is.
std::pair<int, int> errorPosition(const LogCapture& log) {
    for (const auto& e : log.entries()) {
        int line = 0, column = 0;
        const std::size_t at = e.text.find("JSON_PARSE_ERROR Line: ");
        if (at != std::string::npos && std::sscanf(e.text.c_str() + at, "JSON_PARSE_ERROR Line: %d, Column: %d", &line,
                                                   &column) == 2)
            return {line, column};
    }
    return {0, 0};
}

// Strings are scanned many characters at a time: a quote, backslash, control
// character or non-ASCII byte anywhere in a string of any length (before,
// across and after a sixteen-character block boundary) decodes as before, or
// is refused at its own place.
TEST(JsonParse, SpecialCharactersAnywhereInLongStrings) {
    struct Special {
        const char* raw;
        const char* decoded;  // null: refused, at the special's first byte
    };
    const Special specials[] = {
        {"\\\"", "\""},
        {"\\\\", "\\"},
        {"\\n", "\n"},
        {"\\\"\\\"", "\"\""},
        {"\\u00e9", "\xc3\xa9"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xf0\x9f\x98\x80\xe2\x82\xac", "\xf0\x9f\x98\x80\xe2\x82\xac"},
        {"\n", nullptr},
        {"\t", nullptr},
        {"\x7f", "\x7f"},
        {"\xff", nullptr},
        {"\xe2\x82z", nullptr},
        {"\\q", nullptr},
    };
    for (const Special& special : specials) {
        for (std::size_t before = 0; before < 40; ++before) {
            for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{33}}) {
                const std::string raw = std::string(before, 'a') + special.raw + std::string(after, 'b');
                SCOPED_TRACE(testing::PrintToString(raw));
                LogCapture log;
                JsonValue list;
                const bool read = JsonValue::parse(list, "[\"" + raw + "\", \"" + raw + "\"]");
                if (!special.decoded) {
                    EXPECT_FALSE(read);
                    EXPECT_EQ(errorPosition(log), std::make_pair(1, static_cast<int>(before) + 3));
                    continue;
                }
                const std::string decoded = std::string(before, 'a') + special.decoded + std::string(after, 'b');
                ASSERT_TRUE(read);
                ASSERT_EQ(list.size(), 2u);
                EXPECT_EQ(list.checkedAt(0).getString(), decoded);
                EXPECT_EQ(list.checkedAt(1).getString(), decoded);
            }
        }
    }
    // A string the text's end cuts off, at every length, is unterminated.
    for (std::size_t length = 0; length < 40; ++length) {
        const std::string body(length, 'c');
        for (const std::string& text : {"\"" + body, "\"" + body + "\\", "\"" + body + "\\\""}) {
            LogCapture log;
            JsonValue value;
            EXPECT_FALSE(JsonValue::parse(value, text)) << text;
            EXPECT_TRUE(log.contains("unterminated string")) << text;
        }
    }
}

// White space is skipped many characters at a time: runs of spaces of any
// length around line feeds, carriage returns and tabs give the same lines and
// columns.
TEST(JsonParse, LongRunsOfWhiteSpaceCountLines) {
    for (std::size_t spaces = 0; spaces < 40; ++spaces) {
        const std::string run(spaces, ' ');
        const int width = static_cast<int>(spaces);
        struct Case {
            std::string gap;
            int line;
            int column;  // of what follows the gap, on the gap's last line
        };
        const Case cases[] = {
            {run, 1, 0},
            {run + "\n" + run, 2, width + 1},
            {"\n" + run + "\t" + run + "\n", 3, 1},
            {run + "\r\n" + run + "\r\n" + run, 3, width + 1},
            {run + "\r" + run + "\r" + run, 3, width + 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << spaces << " spaces, gap " << testing::PrintToString(c.gap));
            LogCapture log;
            JsonValue value;
            EXPECT_FALSE(JsonValue::parse(value, "{" + c.gap + "\"a\"" + c.gap + "1}"));
            // The column of the '1': on the first line after "{", the gap,
            // "\"a\"" and the gap again; otherwise after the gap's last line end.
            const int column = c.line == 1 ? 2 * width + 5 : c.column;
            EXPECT_EQ(errorPosition(log), std::make_pair(c.line * 2 - 1, column));
            const JsonValue list = parsed("[" + c.gap + "1," + c.gap + "true" + c.gap + "]" + c.gap);
            EXPECT_EQ(compact(list), "[  1.000000,  true]");
        }
    }
}

}  // namespace
