// Files the engine is handed may be anything: a folder named like a level, a
// device, a damaged or hostile document, a level too big for entity memory.
// Each is refused or reported with the file's name, and nothing aborts.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/ecs/oska_entity.h"
#include "engine/memory/oska_allocator.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

struct UntrustedFiles : test::WorldFixture {
    std::size_t entityCount(const Area& area) const {
        std::size_t n = 0;
        for (const Entity* e = area.activeEntities.head(); e; e = e->next()) ++n;
        for (const Entity* e = area.inactiveEntities.head(); e; e = e->next()) ++n;
        return n;
    }
};

// Every level-2 line that mentions needle.
std::size_t errorLinesWith(const test::LogCapture& log, const std::string& needle) {
    std::size_t n = 0;
    for (const auto& e : log.entries()) {
        if (e.level == LOG_ERROR && e.text.find(needle) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace

// A folder (or a device) given where a file is expected, as `-l some/folder`
// does, is refused with one error line and nothing is read; before, reading
// a folder measured an absurd size and threw std::bad_alloc out of the read.
TEST_F(UntrustedFiles, NonRegularFilesAreRefusedByEveryReader) {
    std::filesystem::create_directories("assets/areas/folder.area.json");
    const std::string paths[] = {"assets/areas/folder.area.json", "/dev/null"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        {
            test::LogCapture log;
            File file(path.c_str(), File::Read);
            EXPECT_FALSE(file.isOpen());
            EXPECT_EQ(file.readAll(), "");
            EXPECT_EQ(errorLinesWith(log, "Cannot read [" + path + "]: it is not a regular file"), 1u);
        }
        {
            Area area(&engine.generalAllocator());
            area.createEntity("Stays");
            area.setPath("before.area.json");
            test::LogCapture log;
            EXPECT_NO_THROW(area.load(path));
            EXPECT_EQ(area.path(), "before.area.json");
            EXPECT_NE(area.findEntity("Stays"), nullptr);
            EXPECT_TRUE(area.destructionQueue.empty());
            EXPECT_EQ(errorLinesWith(log, "not a regular file"), 1u);
        }
        {
            test::LogCapture log;
            JsonValue json;
            EXPECT_NO_THROW(json = assets().loadJson(path));
            EXPECT_TRUE(json.isNull());
            EXPECT_EQ(errorLinesWith(log, "not a regular file"), 1u);
        }
        {
            // Through the asset manager, as a start-up level is loaded.
            test::LogCapture log;
            AssetHandle<Area> handle;
            EXPECT_NO_THROW(handle = assets().loadArea("start " + path, path));
            ASSERT_TRUE(handle.isLoaded());
            EXPECT_EQ(handle->activeEntities.head(), nullptr);
        }
    }
}

// A parse error says which file it came from, for every reader of JSON files
// (the area's reader says it in its own one line, with the line and column).
TEST_F(UntrustedFiles, JsonErrorsNameTheirFile) {
    // The missing colon of "name" makes the whole file no JSON: the area
    // reads nothing from it, not even its well-formed entities.
    test::writeTextFile("assets/areas/broken.area.json", "{\"entities\": [{\"name\" \"A\"}, {\"name\": \"B\"}]}");
    test::writeTextFile("broken.material.json", "{\"shader\" 1}");
    test::writeTextFile("broken.spritesheet.json", "{\"animations\": {\"run\" []}}");
    test::writeTextFile("broken.audiosfx.json", "{\"name\": \"x\", \"path\" 2}");
    struct Reader {
        const char* path;
        std::function<void(const std::string&)> read;
    };
    Area area(&engine.generalAllocator());
    const Reader readers[] = {
        {"assets/areas/broken.area.json", [&](const std::string& p) { area.load(p); }},
        {"broken.material.json", [&](const std::string& p) { assets().loadJson(p); }},
        {"broken.spritesheet.json", [&](const std::string& p) { assets().loadSpriteSheet("sheet", p); }},
        {"broken.audiosfx.json", [&](const std::string& p) { assets().loadAudioSfx(p, false); }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.path);
        test::LogCapture log;
        r.read(r.path);
        std::size_t naming = 0;
        for (const auto& e : log.entries()) {
            if (e.level == LOG_ERROR && e.text.find(std::string("[") + r.path + "]") != std::string::npos) ++naming;
            if (e.text.find("JSON_PARSE_ERROR") == std::string::npos) continue;
            EXPECT_NE(e.text.find(std::string("in [") + r.path + "]"), std::string::npos) << e.text;
        }
        EXPECT_GE(naming, 1u);
    }
    EXPECT_EQ(area.findEntity("B"), nullptr);
    EXPECT_EQ(area.activeEntities.head(), nullptr);

    // Text that comes from no file keeps the plain line.
    test::LogCapture log;
    JsonValue value;
    JsonValue::parse(value, "{\"a\" 1}");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].text.find("at character#[5]\n"), std::string::npos) << log.entries()[0].text;
    EXPECT_EQ(log.entries()[0].text.find(" in ["), std::string::npos) << log.entries()[0].text;
}

// A level larger than entity memory loads what fits and reports, once, how
// many entity objects of the file were left out.
TEST_F(UntrustedFiles, ALoadThatRunsOutOfEntityMemoryCountsWhatItDropped) {
    // Room for a few dozen entities.
    std::vector<unsigned char> region(40 * (sizeof(Entity) + 64));
    FreeListAllocator small(region.data(), region.size());
    Area area(&small);

    // A root with 100 children of one grandchild each, then a root with two
    // children: 204 entity objects, far more than fit.
    std::string text = "{\"entities\": [{\"name\": \"Crowd\", \"children\": [";
    for (int i = 0; i < 100; ++i) {
        if (i) text += ",";
        text += "{\"name\": \"C" + std::to_string(i) + "\", \"children\": [{\"name\": \"G\"}]}";
    }
    text += "]}, {\"name\": \"After\", \"children\": [{\"name\": \"X\"}, {\"name\": \"Y\"}]}]}";
    test::writeTextFile("crowd.area.json", text);

    test::LogCapture log;
    area.load("crowd.area.json");
    const std::size_t made = entityCount(area);
    ASSERT_GT(made, 0u);
    ASSERT_LT(made, 204u);
    const std::string expected =
        "Ran out of entity memory while loading [crowd.area.json]: " + std::to_string(204 - made) +
        " entities were dropped";
    EXPECT_EQ(errorLinesWith(log, "Ran out of entity memory"), 1u);
    EXPECT_EQ(errorLinesWith(log, expected), 1u) << (log.entries().empty() ? "" : log.entries().back().text);
    // The area knows it is not whole, and says so once to whoever shows it.
    EXPECT_EQ(area.droppedOnLoad(), 204 - made);
    EXPECT_EQ(area.takeUnreportedDroppedEntities(), 204 - made);
    EXPECT_EQ(area.takeUnreportedDroppedEntities(), 0u);

    // Reading one entity object by itself reports the same way.
    area.clearEntities();
    Entity* root = area.createEntity("Root");
    ASSERT_NE(root, nullptr);
    JsonValue object;
    JsonValue::parse(object, text);
    log.clear();
    Entity::read(*root, object["entities"].at(0));
    EXPECT_EQ(errorLinesWith(log, "Ran out of entity memory while reading [Crowd]"), 1u);
    area.clearEntities();

    // A level that fits is whole again.
    test::writeTextFile("few.area.json", "{\"entities\": [{\"name\": \"One\"}]}");
    ASSERT_TRUE(area.load("few.area.json"));
    EXPECT_EQ(area.droppedOnLoad(), 0u);
    EXPECT_EQ(area.takeUnreportedDroppedEntities(), 0u);
    area.clearEntities();
}

TEST(EntityObjects, CountIncludesEveryNestedChild) {
    struct Case {
        const char* text;
        std::uint64_t count;
    };
    const Case cases[] = {
        {"{}", 1},
        {"{\"children\": []}", 1},
        {"{\"children\": [{}, {\"children\": [{}, {}]}]}", 5},
        {"{\"children\": 3}", 1},
        {"[1, 2]", 1},
    };
    for (const Case& c : cases) {
        JsonValue value;
        JsonValue::parse(value, c.text);
        EXPECT_EQ(Entity::countEntityObjects(value), c.count) << c.text;
    }
}

// An entity read from its object starts at the full health its object gives,
// the same as an entity made from a prefab.
TEST_F(UntrustedFiles, ReadCombatStartsAtTheMaximumItRead) {
    Area area(&engine.generalAllocator());
    JsonValue object;
    ASSERT_TRUE(JsonValue::parse(object,
        "{\"name\": \"Tough\", \"components\": {\"Combat\": {\"max_health\": 150, \"type\": \"PLAYER\"}}}"));
    Entity* e = area.createEntity("e");
    Entity::read(*e, object);
    const CombatComponent* combat = e->getComponent<CombatComponent>();
    ASSERT_NE(combat, nullptr);
    EXPECT_FLOAT_EQ(combat->max_health, 150.0f);
    EXPECT_FLOAT_EQ(combat->health, 150.0f);
    EXPECT_FLOAT_EQ(combat->targetHealth, 150.0f);
    area.clearEntities();
}
