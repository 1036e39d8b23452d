// What holding entities costs as a level changes: freeing 30,000 sprites
// that one entity masks, beside the same sprites unmasked; and a step of
// 1,000 angled bullets in flight (each looks for both players at every
// step) in a level of 10,000 other entities. Run the same rows on an older
// build to compare them side by side.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "bench/oska_bench_scratch.h"
#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/memory/oska_allocator.h"
#include "game/ai/ks_angled_drone.h"
#include "game/ks_game_module.h"
#include "game/ks_looked_up_names.h"

namespace {

constexpr std::size_t kMemory = std::size_t{512} << 20;

// Frees 30,000 sprites (every iteration makes them anew, untimed): with
// range(0) 1 each one's mask names one entity, with 0 none.
void BM_FreeSprites(benchmark::State& state) {
    const bool masked = state.range(0) != 0;
    constexpr int kSprites = 30000;
    std::unique_ptr<unsigned char[]> memory(new unsigned char[kMemory]);
    oska::FreeListAllocator allocator(memory.get(), kMemory);
    oska::Area area(&allocator);
    oska::Entity* mask = area.createEntity("Mask");
    mask->addComponent<oska::SpriteComponent>();
    std::vector<oska::Entity*> sprites;
    sprites.reserve(kSprites);
    for (auto _ : state) {
        state.PauseTiming();
        sprites.clear();
        for (int i = 0; i < kSprites; ++i) {
            oska::Entity* e = area.createEntity("Sprite");
            if (!e) break;
            oska::SpriteComponent* sprite = e->addComponent<oska::SpriteComponent>();
            if (masked && sprite) sprite->entity_mask.set(mask);
            sprites.push_back(e);
        }
        state.ResumeTiming();
        for (oska::Entity* e : sprites) e->deleteSelf();
        area.flushDestroyed();
    }
    state.counters["sprites"] = static_cast<double>(sprites.size());
}
BENCHMARK(BM_FreeSprites)->ArgName("masked")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// One step of 1,000 angled bullets that never come near enough to turn,
// among 10,000 other entities and the two players.
void BM_AngledBulletsStep(benchmark::State& state) {
    const oska::bench::ScratchDirectory scratch;
    oska::setLogLevel(oska::LOG_ERROR + 1);
    auto engine = std::make_unique<oska::Engine>(0, nullptr);
    engine->setGameModule(game::gameModule());
    engine->init();
    {
        oska::Area area(&engine->generalAllocator());
        for (int i = 0; i < 10000; ++i) area.createEntity("Crate")->setSerializable(false);
        area.createEntity(game::kPlayerOneName)->transform().setPosition(glm::vec3(-500.0f, 0.0f, 0.0f));
        area.createEntity(game::kPlayerTwoName)->transform().setPosition(glm::vec3(500.0f, 0.0f, 0.0f));
        std::vector<game::AngledBullet*> bullets;
        for (int i = 0; i < static_cast<int>(state.range(0)); ++i) {
            oska::Entity* e = area.createEntity("Bullet");
            e->setSerializable(false);
            e->transform().setPosition(glm::vec3(static_cast<float>(i % 100), 1000.0f, 0.0f));
            if (auto* b = e->add<game::AngledBullet>(30.0f, 1.0f, glm::vec2(1.0f, 0.0f), 5.0f, 1.0f))
                bullets.push_back(b);
        }
        for (auto _ : state)
            for (game::AngledBullet* b : bullets) b->onUpdate(1.0f / 60.0f);
        state.counters["bullets"] = static_cast<double>(bullets.size());
        area.clearEntities();
        area.flushDestroyed();
    }
    engine.reset();
}
BENCHMARK(BM_AngledBulletsStep)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
