// A Lua behaviour's onUpdate that fails at every call, beside the same work
// that does not fail: the failure is said once (the first call), so what each
// later call costs is the error itself, its message without a traceback and
// the look-up that finds it said. Arg 0 runs, arg 1 fails.
//
//   ./build/bench/oska_bench --benchmark_filter=LuaUpdate

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "bench/oska_bench_scratch.h"
#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_script_environment.h"

namespace {

constexpr const char* kScript = R"(
function onInit(owner, inst)
    inst.time = 0
    if owner:name() == "Working" then inst.target = { speed = 2 } end
end
function onUpdate(owner, inst, dt)
    local target = inst.target
    inst.time = inst.time + dt * target.speed
end
)";


// One engine with the two entities for the whole program, in a directory of
// its own.
struct World {
    oska::bench::ScratchDirectory scratch;
    std::unique_ptr<oska::Engine> engine;
    std::unique_ptr<oska::Area> area;
    oska::LuaBehavior* behaviors[2] = {};

    World() {
        std::filesystem::create_directories("assets/scripts");
        std::error_code ec;
        std::filesystem::copy_file(std::string(OSKA_SOURCE_DIR) + "assets/scripts/oska_init.lua",
                                   "assets/scripts/oska_init.lua", ec);
        oska::bench::writeScratchFile("assets/scripts/follow.lua", kScript);
        oska::setLogLevel(oska::LOG_ERROR);  // start-up chatter off; the failure's line stays
        engine = std::make_unique<oska::Engine>(0, nullptr);
        engine->init();
        area = std::make_unique<oska::Area>(&engine->generalAllocator());
        const char* names[2] = {"Working", "Failing"};
        for (int i = 0; i < 2; ++i) {
            if (oska::Entity* entity = area->createEntity(names[i])) {
                behaviors[i] = entity->addLuaBehavior("assets/scripts/follow.lua");
            }
        }
    }
    ~World() {
        area->clearEntities();
        area.reset();
        engine.reset();
    }
};

World& world() {
    static World w;
    return w;
}

void BM_LuaUpdate(benchmark::State& state) {
    oska::LuaBehavior* behavior = world().behaviors[state.range(0)];
    if (!behavior) {
        state.SkipWithError("the scripted entity could not be made");
        return;
    }
    for (auto _ : state) behavior->onUpdate(0.016f);
}
BENCHMARK(BM_LuaUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
