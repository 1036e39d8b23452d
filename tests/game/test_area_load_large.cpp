// A level large enough for its entities to be parsed on the job system: the
// load gives back the entities, names, activity, child order and saved text
// of the level that was saved.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/threading/oska_job.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Every root (in the roots' order) and its subtree, depth first: name,
// activity and depth, as one line each.
void describe(const Entity& e, int depth, std::vector<std::string>& out) {
    out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + e.name() + (e.isActive() ? "" : " (off)") +
                  (e.hasComponent<SpriteComponent>() ? " S" : "") + (e.hasComponent<TextComponent>() ? " T" : ""));
    for (const Entity* child : e.children()) describe(*child, depth + 1, out);
}

// The same lines for an entity object of an area file.
void describe(const JsonValue& e, int depth, bool parentActive, std::vector<std::string>& out) {
    const bool active = parentActive && e.getOr("is active", true);
    const JsonValue* components = e.find("components");
    out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + e.find("name")->getString() +
                  (active ? "" : " (off)") + (components->find("Sprite") ? " S" : "") +
                  (components->find("Text") ? " T" : ""));
    for (const JsonValue& child : e.find("children")->getArray()) describe(child, depth + 1, active, out);
}

std::vector<std::string> describe(const Area& area) {
    std::vector<std::string> out;
    for (const auto& [key, root] : area.roots()) describe(*root, 0, out);
    return out;
}

TEST(AreaLoadLarge, ALevelParsedOnTheJobSystemLoadsAsItWasSaved) {
    test::HeadlessGame game;
    test::TempWorkingDirectory dir;
    Allocator* allocator = &game.engine().generalAllocator();
    Area level(allocator);
    // Names that collide ("Root", "Root (1)", ...), a name that already ends
    // in a number, children that share names in an order of their own,
    // switched-off roots and children, text with brackets and quotes.
    for (int r = 0; r < 600; ++r) {
        Entity* root = level.createEntity(r % 50 == 7 ? "Root (3)" : "Root");
        root->transform().setPosition(glm::vec3(static_cast<float>(r), 1.0f, 0.0f));
        root->addComponent<SpriteComponent>();
        for (int c = 0; c < 4; ++c) {
            Entity* child = root->addChild(c % 2 ? "Part" : "Arm");
            child->transform().setPosition(glm::vec3(0.5f * static_cast<float>(c), 0.0f, 0.0f));
            if (c == 1) child->addComponent<TextComponent>()->text = "[{\"x\" : ],}\\" + std::to_string(r);
            if (c == 2 && r % 3 == 0) child->setActive(false);
        }
        if (r % 97 == 5) root->setActive(false);
    }
    ASSERT_TRUE(level.save("large.area.json"));
    ASSERT_GT(std::filesystem::file_size("large.area.json"), std::size_t{1} << 20);
    const std::string saved = test::readTextFile("large.area.json");

    const std::uint64_t created = jobsCreated();
    const std::uint64_t redone = JsonValue::parallelReadsRedone();
    Area loaded(allocator);
    loaded.load("large.area.json");
    EXPECT_GT(jobsCreated(), created) << "the entities were not parsed on the job system";
    EXPECT_EQ(JsonValue::parallelReadsRedone(), redone);

    // The file lists the roots in the order the load reads them, under the
    // names the load gives them.
    JsonValue document;
    ASSERT_TRUE(JsonValue::parse(document, saved));
    std::vector<std::string> inFile;
    for (const JsonValue& root : document.find("entities")->getArray()) describe(root, 0, true, inFile);
    EXPECT_EQ(describe(loaded), inFile);
    ASSERT_TRUE(loaded.save("again.area.json"));
    EXPECT_TRUE(test::readTextFile("again.area.json") == saved);
    game.engine().jobs().reclaimFinishedJobs();
}

}  // namespace
