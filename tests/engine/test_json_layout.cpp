// The JSON reader's and writer's output against what they have always
// produced: numbers read as strtod reads them and written as printf's "%f"
// writes them, and every data file shipped with the game written byte for byte
// as before (key order included).

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_structures/oska_hash_table.h"
#include "engine/data_structures/oska_json.h"
#include "support/oska_test_support.h"

namespace {

using oska::JsonValue;

std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

std::string printfText(double value) {
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    return buffer;
}

double readNumber(const std::string& token) {
    JsonValue value;
    JsonValue::parse(value, token);
    return value.isNumber() ? value.getNumber() : std::nan("");
}

std::string written(double number) {
    std::string out;
    JsonValue::write(JsonValue(number), out, false, 2, 0);
    return out;
}

TEST(JsonNumbers, TokensReadAsStrtodReadsThem) {
    const char* tokens[] = {"0", "-0", "1", "-1", "1E5", "1e+5", "1e-5", "2.5e3", "0.1", "0.30000000000000004",
                            "123456789012345678901234567890", "1e308", "1.7976931348623157e308", "1e309", "1e999",
                            "-1e999", "3e333", "1e-400", "4.9e-324", "2.2250738585072014e-308", "9007199254740993",
                            "0.000001", "-123.456000", "1e0", "1e-0", "-0.000000", "0.0000000000000000000001",
                            // Around the limits of reading a decimal as an exact integer over a power of ten.
                            "9007199254740991", "9007199254740992", "-9007199254740991.0", "900719925474099.25",
                            "1234567890123456", "12345678901234567", "0.00000000000000000000001",
                            "1.2345678901234567890123", "4503599627370497.5", "0.1000000000000000055511151231257827"};
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        EXPECT_EQ(bitsOf(readNumber(token)), bitsOf(std::strtod(token, nullptr)));
    }
    // What strtod would take in part, or C would, but JSON does not.
    const char* refused[] = {"+1", "+-1", "-+1", "++1", "--1", "-",   "+",   "1e",    "1e+",   "1.",
                             "-.5", "00012", "1-2", "1e5e3", "1.5e-3-4", "+0.5", "0000000000000000000001.5", "2.5f",
                             "1.5e", "0x1A", "1e5.5", "-01"};
    for (const char* token : refused) {
        SCOPED_TRACE(token);
        oska::test::LogCapture log;
        JsonValue value;
        EXPECT_FALSE(JsonValue::parse(value, token));
        EXPECT_TRUE(value.isNull());
    }
}

TEST(JsonNumbers, RandomValuesReadBackAsStrtodReadsTheWrittenText) {
    std::mt19937_64 random(20);
    std::uniform_real_distribution<double> exponent(-30.0, 30.0);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        // Full-precision text as well as the six-decimal text the writer gives.
        char full[64];
        std::snprintf(full, sizeof(full), "%.17g", value);
        ASSERT_EQ(bitsOf(readNumber(full)), bitsOf(std::strtod(full, nullptr))) << full;
        const std::string text = printfText(value);
        ASSERT_EQ(bitsOf(readNumber(text)), bitsOf(std::strtod(text.c_str(), nullptr))) << text;
    }
}

TEST(JsonNumbers, WrittenTextIsPrintfsFixedForm) {
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             0.5,
                             0.1,
                             1.0 / 3.0,
                             0.0000005,
                             0.0000015,
                             0.0000025,
                             -0.0000004,
                             2.5e-7,
                             123456.1234565,
                             1e15,
                             1e16 + 1,
                             9007199254740993.0,
                             1e22,
                             1e300,
                             -1e300,
                             1.7976931348623157e308,
                             4.9e-324,
                             2.2250738585072014e-308,
                             static_cast<double>(3.14159f),
                             static_cast<double>(0.1f),
                             static_cast<double>(16777217.0f)};
    for (double value : values) EXPECT_EQ(written(value), printfText(value)) << value;
    EXPECT_EQ(written(std::numeric_limits<double>::infinity()), "1e999");
    EXPECT_EQ(written(-std::numeric_limits<double>::infinity()), "-1e999");
    EXPECT_EQ(written(std::nan("")), "0.000000");

    std::mt19937_64 random(14);
    std::uniform_real_distribution<double> exponent(-12.0, 40.0);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        ASSERT_EQ(written(value), printfText(value));
        const double asFloat = static_cast<double>(static_cast<float>(value));
        if (std::isinf(asFloat)) continue;
        ASSERT_EQ(written(asFloat), printfText(asFloat));
    }
}

// Numbers whose millionths lie on a half or next to one, where six decimals
// can round either way: exact halves (odd multiples of 1/128, which printf
// rounds to the even neighbour), the doubles nearest to halves and their
// neighbours, at every size up to and past 2^52 millionths (about 4.5e9).
TEST(JsonNumbers, NumbersOnAndBesideHalfMillionthsAreWrittenAsPrintfWritesThem) {
    std::vector<double> values;
    for (const double whole : {0.0, 1.0, 2.0, 7.0, 999.0, 123456.0, 8388607.0, 4503599626.0, 4503599627.0, 1e10})
        for (int odd = 1; odd < 256; odd += 2) values.push_back(whole + odd / 128.0);
    // The last doubles below 2^52 millionths and the first ones above.
    double edge = 4503599627370496.0 / 1e6;
    for (int i = 0; i < 40; ++i) edge = std::nextafter(edge, 0.0);
    for (int i = 0; i < 80; ++i, edge = std::nextafter(edge, 1e300)) values.push_back(edge);
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> scale(0.0, 16.5);  // powers of ten of millionths
    for (int i = 0; i < 20000; ++i) {
        const double millionths = std::floor(std::pow(10.0, scale(random)));
        const double halfway = (millionths + 0.5) / 1e6;
        for (const double value : {halfway, std::nextafter(halfway, 0.0), std::nextafter(halfway, 1e300)})
            values.push_back(value);
    }
    for (const double value : values) {
        ASSERT_EQ(written(value), printfText(value)) << std::hexfloat << value;
        ASSERT_EQ(written(-value), printfText(-value)) << std::hexfloat << -value;
    }
}

// Every JSON file shipped with the game and its tests, read and written again
// at both indent steps the engine uses, hashed. The table was taken from the
// reader and writer before their layout and number handling were reworked.
std::map<std::string, std::string> writtenHashes() {
    std::map<std::string, std::string> hashes;
    for (const char* top : {"assets", "tests/data"}) {
        if (!std::filesystem::exists(top)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            const std::string path = entry.path().generic_string();
            if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
            if (path.rfind("tests/data/json/", 0) == 0) continue;
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            JsonValue value;
            JsonValue::parse(value, text.str());
            std::string out;
            JsonValue::write(value, out, true, 4, 0);
            out += '|';
            JsonValue::write(value, out, false, 2, 0);
            char hash[32];
            std::snprintf(hash, sizeof(hash), "%016" PRIx64, oska::fnv1a(out));
            hashes[path] = hash;
        }
    }
    return hashes;
}

TEST(JsonLayout, ShippedFilesAreWrittenByteForByteAsBefore) {
    const std::map<std::string, std::string> now = writtenHashes();
    if (const char* dump = std::getenv("OSKA_DUMP_JSON_HASHES")) {
        std::ofstream out(dump);
        for (const auto& [path, hash] : now) out << path << ' ' << hash << '\n';
    }
    std::ifstream in("tests/data/json/written_hashes.txt");
    ASSERT_TRUE(in.is_open());
    std::map<std::string, std::string> before;
    std::string path, hash;
    while (in >> path >> hash) before[path] = hash;
    ASSERT_GT(before.size(), 50u);
    for (const auto& [file, expected] : before) {
        auto found = now.find(file);
        if (found == now.end()) continue;  // a file removed since
        EXPECT_EQ(found->second, expected) << file;
    }
}

}  // namespace

namespace {

// Objects place their keys as the engine's hash table of 32 buckets does:
// the same operations on both give the same keys in the same buckets, so
// written objects keep their member order.
TEST(JsonLayout, ObjectsPlaceKeysInTheHashTablesBuckets) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        oska::HashTable<std::string, int, 32> table;
        JsonValue::ObjectType object;
        // Few distinct keys in some rounds (removals and reuse), many in others
        // (windows fill and the tables grow, again and again).
        const int keys = round % 2 ? 24 : 3000;
        for (int step = 0; step < 4000; ++step) {
            const std::string key = "k" + std::to_string(random() % keys);
            const unsigned op = random() % 10;
            if (op < 6) {
                table.insert(key, step);
                object.insert(key, JsonValue(step));
            } else if (op < 8) {
                table.emplace(key, step);
                object.emplace(key, JsonValue(step));
            } else if (op < 9) {
                table.remove(key);
                object.remove(key);
            } else if (step % 500 == 0) {
                table.clear();
                object.clear();
            } else {
                table.findOrInsert(key);
                object.findOrInsert(key);
            }
        }
        ASSERT_EQ(object.capacity(), table.capacity());
        ASSERT_EQ(object.countEntries(), table.countEntries());
        auto a = table.begin();
        for (const auto& member : object) {
            ASSERT_NE(a, table.end());
            ASSERT_EQ(member.key, a->key);
            ASSERT_EQ(object.indexOf(object.find(member.key)), table.indexOf(&*a));
            const int expected = a->value;
            if (member.value.isNumber()) {
                ASSERT_EQ(member.value.getNumber(), expected);
            }
            ++a;
        }
        ASSERT_EQ(a, table.end());
    }
}

TEST(JsonLayout, ObjectCopiesMovesAndParsedMembers) {
    JsonValue value;
    ASSERT_TRUE(JsonValue::parse(value, R"({"a" : 1, "b" : {"c" : [1, 2, {"d" : "e"}]}, "a" : 3, "f" : true})"));
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(value.getObject().countEntries(), 3u);
    EXPECT_EQ(value["a"].getNumber(), 3.0);  // a repeated key replaces the earlier value
    JsonValue copy = value;
    EXPECT_TRUE(copy == value);
    copy["b"]["c"].checkedAt(2)["d"] = "changed";
    EXPECT_FALSE(copy == value);
    EXPECT_EQ(value["b"]["c"].checkedAt(2)["d"].getString(), "e");
    JsonValue moved = std::move(copy);
    EXPECT_EQ(moved["b"]["c"].checkedAt(2)["d"].getString(), "changed");
    // Self-assignment from a member.
    moved = moved["b"];
    EXPECT_TRUE(moved.find("c") != nullptr);
    // An empty object writes as before and has no members.
    JsonValue empty;
    empty.setObject();
    EXPECT_TRUE(empty.getObject().empty());
    EXPECT_EQ(empty.getObject().begin(), empty.getObject().end());
    EXPECT_EQ(JsonValue::toString(empty, true), "{\n\n}");
}

// Keys of every length around the one kept inside the key: text, the NUL
// after it, copies, moves, comparisons and the strings made from them.
TEST(JsonLayout, KeysShortAndLongKeepTheirText) {
    for (const std::size_t length : {0u, 1u, 14u, 15u, 16u, 17u, 40u, 300u}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        SCOPED_TRACE(length);
        const oska::JsonKey key(text);
        EXPECT_EQ(key.size(), length);
        EXPECT_EQ(key.view(), text);
        EXPECT_EQ(std::strlen(key.c_str()), length);
        EXPECT_TRUE(key == text);
        EXPECT_TRUE(key == text.c_str());
        EXPECT_FALSE(key == text + "!");
        EXPECT_EQ(std::string(key), text);
        EXPECT_EQ("<" + key + ">", "<" + text + ">");

        oska::JsonKey copy(key);
        EXPECT_TRUE(copy == key);
        oska::JsonKey moved(std::move(copy));
        EXPECT_TRUE(moved == key);
        EXPECT_TRUE(copy.empty());
        EXPECT_STREQ(copy.c_str(), "");
        oska::JsonKey target(std::string(20, 'z'));
        target = moved;
        EXPECT_TRUE(target == key);
        target = std::move(moved);
        EXPECT_TRUE(target == key);
        target = target;
        EXPECT_TRUE(target == key);

        // As an object's key, parsed and made one by one.
        JsonValue parsed;
        ASSERT_TRUE(JsonValue::parse(parsed, "{\"" + text + "\" : 1, \"other\" : 2}"));
        ASSERT_NE(parsed.find(text), nullptr);
        JsonValue made;
        made[text] = 1;
        made["other"] = 2;
        EXPECT_EQ(JsonValue::toString(parsed, true), JsonValue::toString(made, true));
    }
}

// A parsed object whose members are all numbers under short keys needs no
// destruction of its members; once any access could change a member, it is
// released member by member again, so content stored through that access is
// freed (the sanitizers' leak check sees it otherwise).
TEST(JsonLayout, PlainParsedObjectsReleaseWhatEditsStoreInThem) {
    const std::string longText(64, 'x');
    const std::function<void(JsonValue&)> edits[] = {
        [&](JsonValue& o) { o["x"] = longText; },
        [&](JsonValue& o) { *o.find("x") = JsonValue::ArrayType{JsonValue(longText)}; },
        [&](JsonValue& o) { o.getObject().find("x")->value = longText; },
        [&](JsonValue& o) { *o.getObject().findValue("y") = JsonValue{{"k", longText}}; },
        [&](JsonValue& o) { o.getObject().findOrInsert("z") = longText; },
        [&](JsonValue& o) { o.getObject().insert("x", JsonValue(longText)); },
        [&](JsonValue& o) { o.getObject().emplace(longText, JsonValue(1)); },
        [&](JsonValue& o) { o.getObject().begin()->value = longText; },
        [&](JsonValue& o) {
            for (auto& member : o.getObject()) member.value = longText;
        },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        JsonValue doc;
        ASSERT_TRUE(JsonValue::parse(doc, R"({"leaf" : {"x" : 1.5, "y" : -2, "n" : null, "b" : true}})"));
        JsonValue& leaf = doc["leaf"];
        edits[i](leaf);
        JsonValue moved = std::move(leaf);  // the object moves with what it knows of its members
        EXPECT_NE(JsonValue::toString(moved, false).find(i == 6 ? longText : "xxxx"), std::string::npos) << i;
    }
}

}  // namespace

namespace {

// A document with nested objects of a few members, objects inside arrays, an
// object with too many members to share a block with others, and strings long
// enough to live outside the value.
std::string sampleDocument(int seed) {
    std::string text = "{\"name\" : \"document " + std::to_string(seed) + " with a long enough name\", \"items\" : [";
    for (int i = 0; i < 40; ++i) {
        if (i) text += ", ";
        text += "{\"id\" : " + std::to_string(seed * 100 + i) + ", \"pos\" : {\"x\" : " + std::to_string(i) +
                ".5, \"y\" : -" + std::to_string(i) + "}, \"tags\" : [\"t\", {\"deep\" : true}]}";
    }
    text += "], \"wide\" : {";
    for (int i = 0; i < 4000; ++i) {
        if (i) text += ", ";
        text += "\"member number " + std::to_string(i) + "\" : {\"v\" : " + std::to_string(i) + "}";
    }
    text += "}, \"small\" : {\"a\" : 1, \"b\" : {\"c\" : \"d\"}}}";
    return text;
}

std::string pretty(const JsonValue& value) {
    std::string out;
    JsonValue::write(value, out, true, 4, 0);
    return out;
}

// Values copied or moved out of parsed documents outlive the documents, in
// whatever order the documents and the values are destroyed, and on whatever
// thread.
TEST(JsonLayout, ValuesTakenFromParsedDocumentsOutliveThem) {
    struct Keep {
        const char* what;
        std::function<JsonValue(JsonValue&)> take;
    };
    const Keep keeps[] = {
        {"copy of an element", [](JsonValue& doc) { return doc["items"].checkedAt(7); }},
        {"moved element", [](JsonValue& doc) { return std::move(doc["items"].checkedAt(7)); }},
        {"moved wide object", [](JsonValue& doc) { return std::move(doc["wide"]); }},
        {"moved whole document", [](JsonValue& doc) { return std::move(doc); }},
        {"moved array", [](JsonValue& doc) { return std::move(doc["items"]); }},
        {"object of one wide member", [](JsonValue& doc) { return std::move(doc["wide"]["member number 3999"]); }},
    };
    for (const Keep& keep : keeps) {
        SCOPED_TRACE(keep.what);
        std::vector<JsonValue> kept;
        std::vector<std::string> expected;
        {
            std::vector<JsonValue> docs(6);
            for (int i = 0; i < 6; ++i) {
                ASSERT_TRUE(JsonValue::parse(docs[i], sampleDocument(i)));
                JsonValue before = docs[i];
                expected.push_back(pretty(keep.take(before)));
                kept.push_back(keep.take(docs[i]));
            }
            // Documents go in an order unlike the one they were read in.
            for (int i : {3, 0, 5, 1, 4, 2}) docs[i] = JsonValue();
        }
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(pretty(kept[i]) == expected[i]) << i;
        // Half the kept values go on another thread.
        std::vector<JsonValue> away;
        for (std::size_t i = 0; i < kept.size(); i += 2) away.push_back(std::move(kept[i]));
        std::thread other([&away] { away.clear(); });
        for (std::size_t i = 1; i < kept.size(); i += 2) EXPECT_TRUE(pretty(kept[i]) == expected[i]) << i;
        kept.clear();
        other.join();
    }
}

// Edits to a parsed document give the text the same edits give on a copy of
// it (whose members were all made one by one): members added past the room
// the reader gave, removed, cleared, replaced by their own members, swapped,
// and objects moved about inside growing and shrinking arrays.
TEST(JsonLayout, EditedParsedDocumentsWriteAsEditedCopies) {
    struct Edit {
        const char* what;
        std::function<void(JsonValue&)> apply;
    };
    const Edit edits[] = {
        {"members added",
         [](JsonValue& doc) {
             for (int i = 0; i < 50; ++i) doc["small"]["added " + std::to_string(i)] = i;
             doc["items"].checkedAt(3)["pos"]["z"] = "new";
         }},
        {"members removed",
         [](JsonValue& doc) {
             doc["small"].getObject().remove("a");
             doc["wide"].getObject().remove("member number 17");
             doc["items"].checkedAt(0)["pos"].getObject().remove("x");
         }},
        {"objects cleared and filled again",
         [](JsonValue& doc) {
             doc["small"].getObject().clear();
             doc["small"]["again"] = true;
             doc["items"].checkedAt(1).getObject().clear();
         }},
        {"value replaced by its own member",
         [](JsonValue& doc) {
             doc["small"] = doc["small"]["b"];
             doc["items"].checkedAt(2) = std::move(doc["items"].checkedAt(2)["pos"]);
         }},
        {"objects swapped",
         [](JsonValue& doc) { doc["small"].getObject().swap(doc["items"].checkedAt(4)["pos"].getObject()); }},
        {"array grown and shrunk",
         [](JsonValue& doc) {
             JsonValue::ArrayType& items = doc["items"].getArray();
             for (int i = 0; i < 100; ++i) items.push_back(items[static_cast<std::size_t>(i % 7)]);
             items.erase(items.begin(), items.begin() + 5);
             items.insert(items.begin(), doc["small"]);
         }},
        {"wide object grown",
         [](JsonValue& doc) {
             for (int i = 0; i < 3000; ++i) doc["wide"]["more " + std::to_string(i)] = i;
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        JsonValue parsed;
        ASSERT_TRUE(JsonValue::parse(parsed, sampleDocument(1)));
        JsonValue copy = parsed;
        edit.apply(parsed);
        edit.apply(copy);
        const std::string text = pretty(parsed);
        EXPECT_TRUE(text == pretty(copy));  // (a mismatch of texts this long is not printed)
        // The edited text reads back to the same values.
        JsonValue reread;
        ASSERT_TRUE(JsonValue::parse(reread, text));
        EXPECT_TRUE(reread == parsed);
    }
}

}  // namespace
