// What scripts that go wrong at every entity cost the game.
//
// BM_RunawayScriptShared/N: N entities run one script whose onUpdate never
// returns, with the engine's own 5 s limit. The first step stops it once and
// switches its onUpdate off for every entity; the steps after it run at the
// speed of N entities whose script runs nothing. Counters: first_step_s (the
// stop), after_ms (the slowest of the 60 steps after it), plain_ms (the
// slowest of 60 steps of N entities whose onUpdate returns at once), lines
// (error lines logged, the stop's one line expected).
//
// BM_MissingScriptNames/S: one entity whose onUpdate attaches a script of a
// new name that names no file at every step, for S steps (7,200 steps are
// two minutes of play). Counters: rss_growth_kb (the resident set from the
// step after the first 600 to the last), lua_growth_kb (the Lua state's
// memory, the same way, each after a full collection), lua_peak_kb (the most
// the Lua state held after any of those steps, garbage not yet collected
// included), lines (error lines logged).
//
//   ./build/bench/oska_bench --benchmark_filter='RunawayScriptShared|MissingScriptNames'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "bench/oska_bench_process.h"
#include "bench/oska_bench_scratch.h"
#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_script_environment.h"

namespace {


std::size_t g_errorLines = 0;
void countErrors(std::uint32_t level, std::uint32_t, void*, const char*) {
    if (level == oska::LOG_ERROR) ++g_errorLines;
}

// An engine and an area in a scratch directory holding the init script and
// the scripts given.
struct ScriptWorld {
    oska::bench::ScratchDirectory scratch;
    std::unique_ptr<oska::Engine> engine;
    std::unique_ptr<oska::Area> area;

    ScriptWorld() {
        std::filesystem::create_directories("assets/scripts");
        std::error_code ec;
        std::filesystem::copy_file(std::string(OSKA_SOURCE_DIR) + "assets/scripts/oska_init.lua",
                                   "assets/scripts/oska_init.lua", ec);
        oska::setLogLevel(oska::LOG_ERROR);
        engine = std::make_unique<oska::Engine>(0, nullptr);
        engine->init();
        area = std::make_unique<oska::Area>(&engine->generalAllocator());
        engine->setArea(area.get());
        g_errorLines = 0;
        oska::addLogListener(&countErrors);
    }
    ~ScriptWorld() {
        oska::removeLogListener(&countErrors);
        engine->setArea(nullptr);
        area->clearEntities();
        area->flushDestroyed();
        area.reset();
        engine.reset();
    }
    // The most the Lua state held after any step (slowestStep), in bytes.
    std::size_t luaPeak = 0;
    // The slowest of `steps` fixed steps, in milliseconds.
    double slowestStep(int steps) {
        double slowest = 0;
        for (int i = 0; i < steps; ++i) {
            const auto start = std::chrono::steady_clock::now();
            engine->fixedUpdate(1.0f / 60.0f);
            slowest = std::max(
                slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            luaPeak = std::max(luaPeak, engine->scriptEnvironment()->memoryUsed());
        }
        return slowest;
    }
};

void BM_RunawayScriptShared(benchmark::State& state) {
    const auto entities = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double plain = 0;
        {
            ScriptWorld world;
            oska::bench::writeScratchFile("assets/scripts/quick.lua", "function onUpdate(owner, inst, dt) end\n");
            for (int i = 0; i < entities; ++i)
                world.area->createEntity("Quick " + std::to_string(i))->addLuaBehavior("assets/scripts/quick.lua");
            world.slowestStep(5);
            plain = world.slowestStep(60);
        }
        ScriptWorld world;
        oska::bench::writeScratchFile("assets/scripts/runaway.lua", "function onUpdate(owner, inst, dt)\n    while true do end\nend\n");
        for (int i = 0; i < entities; ++i)
            world.area->createEntity("Runner " + std::to_string(i))->addLuaBehavior("assets/scripts/runaway.lua");
        const double first = world.slowestStep(1) / 1000.0;
        const double after = world.slowestStep(60);
        state.counters["first_step_s"] = first;
        state.counters["after_ms"] = after;
        state.counters["plain_ms"] = plain;
        state.counters["lines"] = static_cast<double>(g_errorLines);
    }
}
BENCHMARK(BM_RunawayScriptShared)->Arg(12)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();


void BM_MissingScriptNames(benchmark::State& state) {
    const auto steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ScriptWorld world;
        oska::bench::writeScratchFile("assets/scripts/names.lua",
                  "function onUpdate(owner, inst, dt)\n"
                  "    inst.n = (inst.n or 0) + 1\n"
                  "    owner:addLuaBehavior('assets/scripts/missing_' .. inst.n .. '.lua')\n"
                  "end\n");
        world.area->createEntity("Namer")->addLuaBehavior("assets/scripts/names.lua");
        constexpr int kSettle = 600;
        world.slowestStep(kSettle);
        world.engine->scriptEnvironment()->collectGarbage();
        const double rss = oska::bench::statusKilobytes("VmRSS");
        const double lua = static_cast<double>(world.engine->scriptEnvironment()->memoryUsed()) / 1024.0;
        world.luaPeak = 0;
        world.slowestStep(steps - kSettle);
        state.counters["lua_peak_kb"] = static_cast<double>(world.luaPeak) / 1024.0;
        world.engine->scriptEnvironment()->collectGarbage();
        state.counters["rss_growth_kb"] = oska::bench::statusKilobytes("VmRSS") - rss;
        state.counters["lua_growth_kb"] =
            static_cast<double>(world.engine->scriptEnvironment()->memoryUsed()) / 1024.0 - lua;
        state.counters["lines"] = static_cast<double>(g_errorLines);
    }
}
BENCHMARK(BM_MissingScriptNames)->Arg(7200)->Arg(36000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
