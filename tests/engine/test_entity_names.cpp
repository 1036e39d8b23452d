// Unique entity names: the area's name-count table gives every entity the
// name the scan over the other entities gives (the reference below), through
// creation, renaming, reparenting, switching off, deletion and a level load.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_file.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// ---- the rule as a scan over the other entities ------------------------------

// Whether name is requested followed by zero or more " (N)" groups; suffix is
// the last group's number (saturated at the largest 32-bit number).
bool scanMatches(const std::string& name, const std::string& requested, bool& hasSuffix, std::uint64_t& suffix) {
    if (name.size() < requested.size() || name.compare(0, requested.size(), requested) != 0) return false;
    hasSuffix = false;
    std::size_t i = requested.size();
    while (i < name.size()) {
        if (name.size() - i < 4 || name[i] != ' ' || name[i + 1] != '(') return false;
        std::size_t j = i + 2;
        std::uint64_t value = 0;
        const std::size_t digitsStart = j;
        while (j < name.size() && name[j] >= '0' && name[j] <= '9') {
            value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(name[j] - '0'),
                                            std::numeric_limits<std::uint32_t>::max());
            ++j;
        }
        if (j == digitsStart || j >= name.size() || name[j] != ')') return false;
        hasSuffix = true;
        suffix = value;
        i = j + 1;
    }
    return true;
}

// The name `self` gets when asked for `requested`: a child is numbered among
// its siblings, a root among every other active entity that is not deleted;
// the number is one past the largest one a matching name carries (1 for a
// plain match), and slashes are dropped.
std::string scannedName(const Entity& self, const std::string& requested) {
    std::uint64_t counter = 0;
    auto count = [&](const Entity& other) {
        bool hasSuffix = false;
        std::uint64_t suffix = 0;
        if (!scanMatches(other.name(), requested, hasSuffix, suffix)) return;
        const std::uint64_t next =
            std::min<std::uint64_t>(hasSuffix ? suffix + 1 : 1, std::numeric_limits<std::uint32_t>::max());
        counter = std::max(counter, next);
    };
    if (self.parent()) {
        for (const Entity* sibling : self.parent()->children())
            if (sibling != &self) count(*sibling);
    } else {
        for (const Entity* e = self.area().activeEntities.head(); e; e = e->next())
            if (e != &self && !e->isDeleted()) count(*e);
    }
    std::string name = requested;
    if (counter > 0) name += " (" + std::to_string(counter) + ")";
    name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
    return name;
}

// ---- fixture -------------------------------------------------------------------

struct EntityNames : ::testing::Test {
    EntityNames() : memory(new unsigned char[kSize]), allocator(memory.get(), kSize), area(&allocator) {}
    static constexpr std::size_t kSize = 64 << 20;
    std::unique_ptr<unsigned char[]> memory;
    FreeListAllocator allocator;
    Area area;

    // A small deterministic generator.
    std::uint32_t state = 12345;
    std::uint32_t random(std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    }

    std::vector<Entity*> live() const {
        std::vector<Entity*> out;
        for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities})
            for (Entity* e = list->head(); e; e = e->next())
                if (!e->isDeleted()) out.push_back(e);
        return out;
    }
};

// Names that collide in every way the rule tells apart.
const std::vector<std::string> kRequests = {
    "Drone",
    "Drone",
    "Drone",
    "Drone (1)",
    "Drone (2) (5)",
    "Drone (1) (1)",
    "Drone (x)",
    "Drone ()",
    "Drone(3)",
    "Drone  (3)",
    "Drone (007)",
    "Drone (4294967295)",
    "Drone (99999999999)",
    "",
    " (3)",
    "a/b",
    "ab",
    "Part",
    "Part",
    "Part (3)",
    "Drone (1",
    "Drone 1)",
    "Dr",
    "Drone (12) (3) (9)",
};

TEST_F(EntityNames, TableGivesTheScannedNamesThroughEveryChange) {
    for (int step = 0; step < 4000; ++step) {
        const std::vector<Entity*> entities = live();
        const std::string& requested = kRequests[random(static_cast<std::uint32_t>(kRequests.size()))];
        const std::uint32_t action = entities.size() < 1000 ? random(8) : 2 + random(6);
        Entity* target = entities.empty() ? nullptr : entities[random(static_cast<std::uint32_t>(entities.size()))];
        if (action < 2 || !target) {
            // A new root: named in its constructor, so checked against the
            // scan after it joined the list (it excludes itself either way).
            Entity* fresh = area.createEntity(requested);
            ASSERT_NE(fresh, nullptr);
            fresh->setName(requested);  // renaming to the same request keeps the name
            const std::string expected = scannedName(*fresh, requested);
            EXPECT_EQ(fresh->name(), expected) << "step " << step;
        } else if (action == 2) {
            const std::string expected = scannedName(*target, requested);
            target->setName(requested);
            EXPECT_EQ(target->name(), expected) << "step " << step << " rename to [" << requested << "]";
        } else if (action == 3) {
            Entity* child = target->addChild(requested);
            if (child) {
                const std::string expected = scannedName(*child, requested);
                child->setName(requested);
                EXPECT_EQ(child->name(), expected) << "step " << step;
            }
        } else if (action == 4) {
            target->orphan();
        } else if (action == 5) {
            target->setActive(!target->isActive());
        } else if (action == 6 && random(4) == 0) {
            target->deleteSelf();
            if (random(2) == 0) area.flushDestroyed();
        } else if (action == 7 && !target->parent()) {
            Entity* other = entities[random(static_cast<std::uint32_t>(entities.size()))];
            if (other != target && other->parent() == nullptr) other->addChild(target);
        }
    }
}

// A level of 1,000 entities with many repeated names loads with the names a
// replay of the same creations gets under the scan.
TEST_F(EntityNames, LevelLoadGivesTheScannedNames) {
    test::TempWorkingDirectory dir;
    JsonValue level;
    level.setObject();
    JsonValue::ArrayType& entities = level["entities"].assignArray({}).getArray();
    const std::vector<std::string> roots = {"Drone", "Drone", "Drone (1)", "Drone (3)", "Part", "Drone (1) (1)", ""};
    for (int r = 0; r < 250; ++r) {
        JsonValue root;
        root["name"] = roots[static_cast<std::size_t>(r) % roots.size()];
        JsonValue::ArrayType children;
        for (int c = 0; c < 3; ++c) {
            JsonValue child;
            child["name"] = c == 2 ? std::string("Part (1)") : std::string("Part");
            children.push_back(child);
        }
        root["children"] = children;
        entities.push_back(root);
    }
    const std::string path = dir.path() + "/names.area.json";
    ASSERT_TRUE(writeFileAtomically(path.c_str(), JsonValue::toString(level, true)));

    // The replay: each root and child is made as the load makes it (unnamed
    // first, then named), checked against the scan at every step.
    {
        Area replay(&allocator);
        for (const JsonValue& element : entities) {
            Entity* root = replay.createEntity(std::string());
            ASSERT_EQ(root->name(), scannedName(*root, std::string()));
            const std::string requested = element.find("name")->getString();
            const std::string expected = scannedName(*root, requested);
            root->setName(requested);
            ASSERT_EQ(root->name(), expected);
            for (const JsonValue& childJson : element.find("children")->getArray()) {
                Entity* child = root->addChild(std::string());
                const std::string childRequest = childJson.find("name")->getString();
                const std::string childExpected = scannedName(*child, childRequest);
                child->setName(childRequest);
                ASSERT_EQ(child->name(), childExpected);
            }
        }
        std::vector<std::string> replayed;
        for (const Entity* e = replay.activeEntities.head(); e; e = e->next()) replayed.push_back(e->name());

        area.load(path);
        std::vector<std::string> loaded;
        for (const Entity* e = area.activeEntities.head(); e; e = e->next()) loaded.push_back(e->name());
        EXPECT_EQ(loaded.size(), 1000u);
        EXPECT_EQ(loaded, replayed);
        replay.flushDestroyed();
    }
}

}  // namespace
