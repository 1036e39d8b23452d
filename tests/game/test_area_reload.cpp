// A level restarted again and again comes back whole: loading a large level
// into the same area many times, with the replaced level freed at the next
// step as the game does, gives the same entities every time.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/threading/oska_job.h"
#include "support/oska_headless_game.h"
#include "support/oska_large_level.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// What a load gave: entities, components of each kind and behaviours.
struct Census {
    std::size_t entities = 0;
    std::size_t behaviors = 0;
    std::array<std::size_t, kComponentKinds> components{};
    bool operator==(const Census&) const = default;
};

Census census(const Area& area) {
    Census c;
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities}) {
        for (Entity* e = list->head(); e; e = e->next()) {
            if (e->isDeleted()) continue;
            ++c.entities;
            for (const auto& bucket : e->behaviors()) c.behaviors += bucket.value ? 1 : 0;
            forEachComponentKind([&]<typename T>() { c.components[T::kComponentIndex] += e->hasComponent<T>(); });
        }
    }
    return c;
}

}  // namespace

// The area benchmark's level of 10,000 entities with a behaviour on each of
// its 2,000 roots, without its components: those live in the pools, not in
// the engine's arena, and would only make the file ten times larger (the
// benchmark loads them too and fails on a short count).
TEST(AreaReload, ALargeLevelLoadedFiftyTimesIntoOneAreaComesBackWholeEveryTime) {
    test::HeadlessGame game;
    test::TempWorkingDirectory dir;
    Allocator* allocator = &game.engine().generalAllocator();
    constexpr int kRoots = 2000;
    constexpr std::size_t kEntities = kRoots * (1 + test::kLargeLevelChildrenPerRoot);
    {
        Area level(allocator);
        ASSERT_TRUE(test::populateLargeLevel(level, kRoots, false));
        ASSERT_TRUE(level.save("large.area.json"));
    }

    Area area(allocator);
    test::LogCapture log;
    Census first;
    for (int load = 1; load <= 50; ++load) {
        area.load("large.area.json");
        // What the start of the next fixed step does: the replaced level is
        // freed, the load's jobs go back to their pools.
        area.flushDestroyed();
        game.engine().jobs().reclaimFinishedJobs();
        const Census now = census(area);
        if (load == 1) {
            ASSERT_EQ(now.entities, kEntities);
            ASSERT_EQ(now.behaviors, static_cast<std::size_t>(kRoots));
            first = now;
        }
        ASSERT_TRUE(now == first) << "load " << load << " gave " << now.entities << " entities and "
                                  << now.behaviors << " behaviours";
    }
    EXPECT_FALSE(log.contains("Ran out of entity memory"));
}
