// Keys written twice in one object: where each is (line and column) is found
// in one pass over the text at the end of the read, in the order of the text.
// Before, each was placed by counting lines from the start of the text (and
// the text's digest taken again for each), so 8,000 objects with a key
// written twice read in 6.2 s against 0.3 s; and an object's repeat was noted
// when the object closed, so an outer object's came after its inner ones'.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data_structures/oska_json.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

struct Noted {
    int line;
    int column;
    std::string key;
};

std::vector<Noted> notedRepeats(const std::string& text) {
    JsonValue value;
    JsonParseFault fault;
    EXPECT_TRUE(JsonValue::parse(value, text, fault)) << fault.what;
    std::vector<Noted> noted;
    for (const auto& r : fault.repeatedKeys) noted.push_back({r.line, r.column, r.key});
    return noted;
}

}  // namespace

// Where each key written twice is, in the order of the text, nested objects
// and keys written with escapes included; a fault record keeps the first 16.
TEST(JsonRepeatedKeys, EachIsPlacedInTheOrderOfTheText) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Noted> expected;
    };
    std::string many = "[";
    for (int i = 0; i < 40; ++i) many += std::string(i ? ",\n" : "") + R"({"is active": true, "is active": false})";
    many += "]";
    std::vector<Noted> first16;
    for (int i = 0; i < 16; ++i) first16.push_back({i + 1, i == 0 ? 22 : 21, "is active"});
    const std::vector<Case> cases = {
        {"an outer object's before its inner one's",
         "{\"a\": 1,\n \"a\": {\"b\": 1,\r\n  \"b\": 2}}",
         {{2, 2, "a"}, {3, 3, "b"}}},
        {"after characters of several bytes", "{\"\xc3\xa9\xc3\xa9\": 1, \"\xc3\xa9\xc3\xa9\": 2}", {{1, 11, "\xc3\xa9\xc3\xa9"}}},
        {"the first 16 of 40 objects", many, first16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Noted> noted = notedRepeats(c.text);
        ASSERT_EQ(noted.size(), c.expected.size());
        for (std::size_t i = 0; i < noted.size(); ++i) {
            EXPECT_EQ(noted[i].line, c.expected[i].line) << i;
            EXPECT_EQ(noted[i].column, c.expected[i].column) << i;
            EXPECT_EQ(noted[i].key, c.expected[i].key) << i;
        }
    }
}

// An object of many members with one written twice at its end: found, and
// the later value read.
TEST(JsonRepeatedKeys, ALargeObjectsRepeatIsFound) {
    std::string text = "{";
    for (int i = 0; i < 5000; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += "\"k17\": -1}";
    const std::vector<Noted> noted = notedRepeats(text);
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].key, "k17");
    JsonValue value;
    ASSERT_TRUE(JsonValue::parse(value, text));
    ASSERT_NE(value.find("k17"), nullptr);
    EXPECT_EQ(value.find("k17")->getNumber(), -1.0);
}
