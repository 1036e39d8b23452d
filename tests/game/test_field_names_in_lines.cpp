// A field of the wrong kind in an entity's header or in a prefab is named by
// its own field, below the file, with the entity the line is about: before,
// `"name": 42` was said as "(no name)/name" and a prefab's header fields named
// no field at all.

#include <gtest/gtest.h>

#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

struct Row {
    const char* mistake;
    bool prefab;       // written as a prefab and made once; a level otherwise
    const char* json;  // the entity (or the prefab)
    const char* line;  // what follows the file in the one error line
};

const Row kRows[] = {
    {"a level entity's name that is a number", false, R"({"name": 42})",
     "field \"name\" of the entity [(no name)]: the value 42 is not text"},
    {"a level entity's name that is an object", false, R"({"name": {"first": "A"}})",
     "field \"name\" of the entity [(no name)]: the value {\"first\": \"A\"} is not text"},
    {"a level child's name that is a number", false, R"({"name": "Holder", "children": [{"name": 7}]})",
     "field \"name\" of the entity [Holder/(no name)]: the value 7 is not text"},
    {"a level entity's flag that is text", false, R"({"name": "Lamp", "is active": "yes"})",
     "field \"is active\" of the entity [Lamp]: the value \"yes\" is text, not true or false"},
    {"a prefab's name that is a number", true, R"({"name": 42, "flags": 1})",
     "field \"name\": the value 42 is not text"},
    {"a prefab's flags that are text", true, R"({"name": "Shot", "flags": "many"})",
     "field \"flags\" of the entity [Shot]: the value \"many\" is text, not a number"},
    {"a prefab's position that is text", true,
     R"({"name": "Shot", "flags": 1, "transform": {"position": {"x": "far", "y": 0, "z": 0}}})",
     "field \"transform/position/x\" of the entity [Shot]: the value \"far\" is text, not a number"},
    {"a prefab component's field of another kind", true,
     R"({"name": "Shot", "flags": 1, "components": {"Combat": {"max_health": "lots"}}})",
     "field \"Combat/max_health\" of the entity [Shot]: the value \"lots\" is text, not a number"},
    {"a prefab child's component field of another kind", true,
     R"({"name": "Shot", "flags": 1, "children": [{"name": "Tip", "flags": 1,
         "components": {"Combat": {"max_health": true}}}]})",
     "field \"Combat/max_health\" of the entity [Shot/Tip]: the value true is not a number"},
};

std::string allLines(const test::LogCapture& log) {
    std::string out;
    for (const auto& e : log.entries()) out += e.text;
    return out;
}

}  // namespace

TEST(FieldNamesInLines, AFieldOfTheWrongKindIsNamedByItsOwnField) {
    // The files are written where nothing else reads them.
    const test::TempWorkingDirectory dir;
    test::HeadlessGame game;
    Area& area = game.createArea();
    int index = 0;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.mistake);
        test::LogCapture log;
        std::string path;
        if (row.prefab) {
            path = "assets/prefabs/kinds" + std::to_string(index++) + ".prefab.json";
            test::writeTextFile(path, row.json);
            game.engine().assets().instantiatePrefab(area, path);
        } else {
            path = "assets/areas/kinds" + std::to_string(index++) + ".area.json";
            test::writeTextFile(path, std::string(R"({"entities": [)") + row.json + "]}");
            ASSERT_TRUE(area.load(path));
        }
        int lines = 0;
        for (const auto& e : log.entries()) lines += e.level == LOG_ERROR && e.text.find(row.line) != std::string::npos;
        EXPECT_EQ(lines, 1) << "wanted: [" << path << "] " << row.line << "\n" << allLines(log);
        EXPECT_TRUE(log.contains("[" + path + "] " + row.line)) << allLines(log);
        area.clearEntities();
        area.flushDestroyed();
    }
}
