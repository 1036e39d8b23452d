// What holding entities costs at every step: a stored reference whose path
// names nothing (a door button whose door was never there) in a level of
// 30,000 entities where something is made at every step, as bullets and
// sparks are; and a reference held to a live entity.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/memory/oska_allocator.h"

namespace {

constexpr std::size_t kMemory = std::size_t{256} << 20;

struct Level {
    std::unique_ptr<unsigned char[]> memory{new unsigned char[kMemory]};
    oska::FreeListAllocator allocator{memory.get(), kMemory};
    oska::Area area{&allocator};

    explicit Level(int entities) {
        for (int i = 0; i < entities; ++i) {
            oska::Entity* root = area.createEntity("Crate " + std::to_string(i % 500));
            if (root && i % 4 == 0) root->addChild("Lid");
        }
    }
};

// One step: an entity made (and one freed, so the level stays its size),
// then the reference used as its holder uses it every step.
void BM_LostReferenceStep(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    oska::EntityRef lost("Shop Sign/Door");
    for (auto _ : state) {
        oska::Entity* made = level.area.createEntity("Bullet");
        benchmark::DoNotOptimize(lost.get(level.area));
        made->deleteSelf();
        level.area.flushDestroyed();
    }
    state.counters["entities"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LostReferenceStep)->Arg(1000)->Arg(30000)->Unit(benchmark::kMicrosecond);

// The same step with a reference to an entity that is there.
void BM_HeldReferenceStep(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    oska::Entity* door = level.area.createEntity("Door");
    oska::EntityRef held("Door");
    if (held.get(level.area) != door) state.SkipWithError("the door was not found");
    for (auto _ : state) {
        oska::Entity* made = level.area.createEntity("Bullet");
        benchmark::DoNotOptimize(held.get(level.area));
        made->deleteSelf();
        level.area.flushDestroyed();
    }
}
BENCHMARK(BM_HeldReferenceStep)->Arg(1000)->Arg(30000)->Unit(benchmark::kMicrosecond);

}  // namespace
