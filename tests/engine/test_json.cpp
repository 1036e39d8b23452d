#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "support/oska_test_support.h"

namespace {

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

struct ParseCase {
    const char* text;
    const char* written;  // compact form of the result
    int errors;
};

TEST(JsonParse, LenientGrammarTable) {
    const ParseCase cases[] = {
        {"[1 2 3]", "[  1.000000,  2.000000,  3.000000]", 0},
        {"[1,,2]", "[  1.000000,  null,  2.000000]", 0},
        {"[1,2,]", "[  1.000000,  2.000000]", 0},
        {"{\"a\": 1, \"a\": 2}", "{  \"a\" : 2.000000}", 0},
        {"{\"a\" 1}", "null", 1},
        {"[1, 2", "null", 1},
        {"tomato", "true", 0},
        {"false", "false", 0},
        {"nothing", "null", 0},
        {"xyz", "null", 0},
        {"1.5f", "1.500000", 0},
        {"-", "0.000000", 0},
        {".5", "null", 0},
        {"-2.5e1", "-25.000000", 0},
        {"\"\\u0041\"", "\"u0041\"", 0},
        {"\"a\\tb\\\\c\\/d\\'\"", "\"a\\tb\\\\c/d\\'\"", 0},
        {"\"unterminated", "\"unterminated\"", 0},
        {"", "null", 0},
        {"{}", "{}", 0},
        {"[]", "[]", 0},
        {"{\"k\": [true, null, {\"x\": \"y\"}]}", "{  \"k\" : [    true,    null,    {      \"x\" : \"y\"    }  ]}", 0},
        // A failed element becomes null and the array carries on.
        {"[{\"a\" 1}, 2]", "[  null,  1.000000,  2.000000]", 1},
    };
    for (const auto& c : cases) {
        LogCapture log;
        JsonValue value = parsed(c.text);
        EXPECT_EQ(compact(value), c.written) << c.text;
        EXPECT_EQ(parseErrors(log), c.errors) << c.text;
    }
}

TEST(JsonParse, ErrorLineNamesExpectedAndFoundKinds) {
    LogCapture log;
    JsonValue value;
    EXPECT_FALSE(JsonValue::parse(value, "{\"a\" 1}"));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].text.find("JSON_PARSE_ERROR Line: 1, Expected a ':', got a '#' at character#[6]"),
              std::string::npos)
        << log.entries()[0].text;
    EXPECT_TRUE(value.isNull());
}

TEST(JsonParse, CarriageReturnAndLineFeedCountAsTwoLines) {
    LogCapture log;
    parsed("{\r\n\"a\": 1,\r\n\"b\" 2}");
    ASSERT_EQ(parseErrors(log), 1);
    EXPECT_TRUE(log.contains("JSON_PARSE_ERROR Line: 5,")) << log.entries()[0].text;
}

TEST(JsonParse, UnfinishedInputNeverReadsPastTheEnd) {
    // Each of these ends in the middle of something; none may loop or read
    // beyond the text.
    const char* texts[] = {"[", "{", "{\"a\"", "{\"a\":", "[1,", "\"abc\\", "{\"a\":[", "[[[[", "-", "\"\\"};
    for (const char* text : texts) {
        LogCapture log;
        JsonValue value = parsed(std::string(text));
        EXPECT_LE(parseErrors(log), 4) << text;
    }
    // A text that is not terminated where its view ends.
    const char buffer[] = {'[', '1', ',', '2'};
    JsonValue value;
    LogCapture log;
    JsonValue::parse(value, std::string_view(buffer, sizeof(buffer)));
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(parseErrors(log), 1);
}

TEST(JsonParse, NonAsciiBytesAreSingleTokens) {
    LogCapture log;
    EXPECT_EQ(parsed("\"h\xc3\xa9llo\"").getString(), "h\xc3\xa9llo");
    JsonValue value = parsed("[\xc3\xa9]");
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(parseErrors(log), 1);
}

TEST(JsonParse, DeepNestingReadsAsNullWithOneError) {
    LogCapture log;
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    JsonValue value = parsed(deep);
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(parseErrors(log), 1);
    // Moderate nesting is fine.
    const std::string moderate = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(parsed(moderate).isArray());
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
    EXPECT_EQ(compact(JsonValue("it's")), "\"it\\'s\"");
    EXPECT_EQ(compact(JsonValue("a\"b\\c\td\ne\rf\x01")), "\"a\\\"b\\\\c\\td\\ne\\rf\x01\"");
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
    // In 32 buckets "a" lands above "b" (homes 12 and 5); from 64 buckets on
    // it lands below (12 and 37), which is the layout the example shows.
    JsonValue::ObjectType members;
    for (int i = 0; members.capacity() < 64; ++i) members.insert("filler" + std::to_string(i), JsonValue());
    members.clear();
    JsonValue value(std::move(members));
    value["a"] = 1;
    value["b"].append(2);
    ASSERT_LT(value.getObject().indexOf(value.getObject().find("a")),
              value.getObject().indexOf(value.getObject().find("b")));
    EXPECT_EQ(JsonValue::toString(value, true),
              "{\n"
              "  \"a\" : 1.000000,\n"
              "  \"b\" : [\n"
              "    2.000000\n"
              "  ]\n"
              "}");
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

TEST(JsonFieldReaders, ReadJsonFieldOrInt) {
    const JsonValue object = parsed("{\"s\": \"3\", \"p\": 2.9, \"n\": -2.9, \"big\": 1e20, \"b\": true}");
    struct Case {
        const char* key;
        int expected;
        bool result;
    } cases[] = {{"s", 0, true}, {"p", 2, true}, {"n", -2, true}, {"big", 2147483647, true},
                 {"b", 0, true}, {"absent", 42, false}};
    for (const auto& c : cases) {
        int out = -1;
        const int fallback = 42;
        EXPECT_EQ(oska::readJsonFieldOr(&out, c.key, &object, &fallback), c.result) << c.key;
        EXPECT_EQ(out, c.expected) << c.key;
    }
    const JsonValue array = parsed("[1]");
    int out = 0;
    EXPECT_FALSE(oska::readJsonFieldOr(&out, "s", &array, 9));
    EXPECT_EQ(out, 9);
}

TEST(JsonFieldReaders, NarrowAndUnsignedConversions) {
    const JsonValue object = parsed("{\"a\": 300, \"b\": -1, \"c\": 2.9, \"d\": \"5\", \"t\": true, \"one\": 1}");
    unsigned char byte = 0;
    EXPECT_TRUE(oska::readJsonField(&byte, "a", &object));
    EXPECT_EQ(byte, 44);
    oska::readJsonField(&byte, "b", &object);
    EXPECT_EQ(byte, 255);
    oska::readJsonField(&byte, "c", &object);
    EXPECT_EQ(byte, 2);
    std::uint32_t word = 0;
    oska::readJsonField(&word, "b", &object);
    EXPECT_EQ(word, 4294967295u);
    float f = 7.0f;
    EXPECT_TRUE(oska::readJsonField(&f, "d", &object));
    EXPECT_EQ(f, 0.0f);
    bool flag = true;
    EXPECT_TRUE(oska::readJsonField(&flag, "one", &object));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(oska::readJsonField(&flag, "t", &object));
    EXPECT_TRUE(flag);
    f = 3.0f;
    const JsonValue array = parsed("[1]");
    EXPECT_FALSE(oska::readJsonField(&f, "a", &array));
    EXPECT_EQ(f, 3.0f);
    float fallback = 1.5f;
    EXPECT_FALSE(oska::readJsonFieldOr(&f, "absent", &object, 1.5));
    EXPECT_EQ(f, fallback);
    const JsonValue huge = parsed("{\"up\": 1e300, \"down\": -1e300}");
    oska::readJsonField(&f, "up", &huge);
    EXPECT_EQ(f, std::numeric_limits<float>::infinity());
    oska::readJsonField(&f, "down", &huge);
    EXPECT_EQ(f, -std::numeric_limits<float>::infinity());
    std::string text = "keep";
    EXPECT_TRUE(oska::readJsonField(&text, "a", &object));
    EXPECT_EQ(text, "");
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

    // A string cut off by the end of the view keeps what it has.
    JsonValue cut;
    JsonValue::parse(cut, std::string_view(buffer.data() + 10, 4));  // "x\" without its closing quote
    EXPECT_TRUE(cut.isString());
    EXPECT_EQ(cut.getString(), "x\"");
}

}  // namespace

namespace {

// The line an error is reported on, or 0 when none is.
int errorLine(const LogCapture& log) {
    for (const auto& e : log.entries()) {
        const std::size_t at = e.text.find("JSON_PARSE_ERROR Line: ");
        if (at != std::string::npos) return std::atoi(e.text.c_str() + at + 23);
    }
    return 0;
}

// Strings are scanned many characters at a time: a quote, backslash, line
// feed or carriage return anywhere in a string of any length (before, across
// and after a sixteen-character block boundary) decodes as before and counts
// the same lines.
TEST(JsonParse, SpecialCharactersAnywhereInLongStrings) {
    struct Special {
        const char* raw;
        const char* decoded;
        int lines;
    };
    const Special specials[] = {
        {"\\\"", "\"", 0}, {"\\\\", "\\", 0}, {"\n", "\n", 1},         {"\r\n", "\r\n", 2},
        {"\\n", "\n", 0},  {"\\\n", "\n", 1}, {"\\\"\\\"", "\"\"", 0}, {"\\q", "q", 0},
    };
    for (const Special& special : specials) {
        for (std::size_t before = 0; before < 40; ++before) {
            for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{33}}) {
                const std::string raw = std::string(before, 'a') + special.raw + std::string(after, 'b');
                const std::string decoded = std::string(before, 'a') + special.decoded + std::string(after, 'b');
                SCOPED_TRACE(raw);
                // The key's line count shows in the error the missing ':' gives.
                LogCapture log;
                JsonValue value = parsed("{\"" + raw + "\" 1}");
                EXPECT_EQ(errorLine(log), 1 + special.lines);
                // As a value the string keeps its decoded text.
                const JsonValue list = parsed("[\"" + raw + "\", \"" + raw + "\"]");
                ASSERT_TRUE(list.isArray());
                ASSERT_EQ(list.size(), 2u);
                EXPECT_EQ(list.checkedAt(0).getString(), decoded);
                EXPECT_EQ(list.checkedAt(1).getString(), decoded);
            }
        }
    }
    // A string the text's end cuts off, at every length, keeps what it has.
    for (std::size_t length = 0; length < 40; ++length) {
        const std::string body(length, 'c');
        EXPECT_EQ(parsed("\"" + body).getString(), body);
        EXPECT_EQ(parsed("\"" + body + "\\").getString(), body + "\\");
    }
}

// White space is skipped many characters at a time: runs of spaces of any
// length around line feeds, carriage returns and tabs count the same lines.
TEST(JsonParse, LongRunsOfWhiteSpaceCountLines) {
    for (std::size_t spaces = 0; spaces < 40; ++spaces) {
        const std::string run(spaces, ' ');
        struct Case {
            std::string gap;
            int line;
        };
        const Case cases[] = {
            {run, 1},
            {run + "\n" + run, 2},
            {"\n" + run + "\t" + run + "\n", 3},
            {run + "\r\n" + run + "\r\n" + run, 5},
            {run + "\v\f" + run, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << spaces << " spaces, gap " << testing::PrintToString(c.gap));
            LogCapture log;
            const JsonValue value = parsed("{" + c.gap + "\"a\"" + c.gap + "1}");
            EXPECT_EQ(errorLine(log), c.line + (c.line - 1));
            const JsonValue list = parsed("[" + c.gap + "1," + c.gap + "true" + c.gap + "]" + c.gap);
            EXPECT_EQ(compact(list), "[  1.000000,  true]");
        }
    }
}

}  // namespace
