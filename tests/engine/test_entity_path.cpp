/*
 * Checks how slash-separated entity paths are split, joined, compared and moved to a new base, and
 * how references holding such paths are found in a JSON value. The path cases work on plain
 * strings, with no world or entities behind them. The JSON case goes over one value twice, first
 * reading the stored paths and then changing them in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity_path.h"

using namespace oska;

namespace {

TEST(EntityPath, NamesParentAndLastName) {
    const EntityPath path("Door Button/Hinge/Pin");
    std::vector<std::string> names;
    path.forEachName([&](std::string_view name) {
        names.emplace_back(name);
        return true;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Door Button", "Hinge", "Pin"}));
    EXPECT_EQ(path.firstName(), "Door Button");
    EXPECT_EQ(path.belowFirst().text(), "Hinge/Pin");
    EXPECT_EQ(path.lastName(), "Pin");
    EXPECT_EQ(path.parent().text(), "Door Button/Hinge");
    // A single name has nothing above or below it, so both come back empty.
    EXPECT_TRUE(EntityPath("Root").parent().empty());
    EXPECT_TRUE(EntityPath("Root").belowFirst().empty());
    // '\\' is part of a name, never a separator.
    EXPECT_EQ(EntityPath("A\\B/C").firstName(), "A\\B");
    // An empty parent adds no separator: the result is "Root", not "/Root".
    EXPECT_EQ(EntityPath::join("", "Root"), "Root");
    EXPECT_EQ(EntityPath::join("Root/A", "B"), "Root/A/B");
}

TEST(EntityPath, AtOrBelowAndRebasedTakeWholeNamesOnly) {
    const struct {
        const char* path;
        const char* base;
        std::optional<std::string> rebased;  // base standing at "Pair/X"
    } cases[] = {
        {"Gate", "Gate", "Pair/X"},
        {"Gate/Hinge", "Gate", "Pair/X/Hinge"},
        {"Gateway", "Gate", std::nullopt},
        {"Gateway/Hinge", "Gate", std::nullopt},
        {"Gat", "Gate", std::nullopt},
        {"Level/Gate", "Gate", std::nullopt},
        {"Gate", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " below " + c.base);
        // The rebased column serves both checks: no value means not at or below. "Gateway" begins
        // with "Gate" but the next character is no separator, so it fails, and an empty base
        // matches nothing, not even an empty path.
        EXPECT_EQ(EntityPath(c.path).isAtOrBelow(c.base), c.rebased.has_value());
        EXPECT_EQ(EntityPath(c.path).rebased(c.base, "Pair/X"), c.rebased);
    }
}

// A stored reference is an object holding a string "ref_path", wherever it
// stands; what is not a reference is passed by.
TEST(EntityPath, StoredReferencesAreFoundAnywhereInAValue) {
    JsonValue value;
    ASSERT_TRUE(JsonValue::parse(value, R"({
        "door": {"ref_path": "Gate", "ref_serial": 4},
        "list": [{"ref_path": "A/B"}, {"inner": {"ref_path": ""}}],
        "not": {"ref_path": 5, "below": {"ref_path": "C"}},
        "text": "ref_path"
    })"));
    std::vector<std::string> met;
    // The const view picks the read-only visit.
    EntityPath::forEachStored(std::as_const(value),
                              [&](const JsonValue& reference) { met.push_back(EntityPath::storedPath(reference)); });
    // Sorted so the check does not rest on the order of the visit.
    std::sort(met.begin(), met.end());
    EXPECT_EQ(met, (std::vector<std::string>{"", "A/B", "C", "Gate"}));

    // storedPath gives the string inside the value itself, so "Gate" becomes "Gate!" in the
    // document.
    EntityPath::forEachStored(value, [](JsonValue& reference) { EntityPath::storedPath(reference) += "!"; });
    EXPECT_EQ(value["door"]["ref_path"].getString(), "Gate!");
    EXPECT_EQ(value["list"].getArray()[0]["ref_path"].getString(), "A/B!");
}

}  // namespace
