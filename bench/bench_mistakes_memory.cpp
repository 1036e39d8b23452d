// Memory while a script attaches a new missing script at every step (a child
// made and the one before deleted, each asking for
// "assets/scripts/missing_<n>.lua"): each name is a new mistake, said, and
// what the engine keeps for it — the registered name, the failed load, the
// remembered mistake, its file's version — must not grow with the steps.
// Each row runs in a process of its own; the argument is the steps, 60 to a
// second of play (7,200 steps are two minutes).
//
// Figures: the resident set after a tenth of the steps and at the end
// (rss_start_mb, rss_end_mb) and its growth in between per 1,000 steps
// (rss_kb_per_1000_steps); the Lua state's use at the end (lua_kb); the
// script names registered (scripts); what the memory of mistakes holds
// (places, sources, memory_kb). The log's lines are not printed.
//
//   ./build/bench/oska_bench --benchmark_filter=MistakesMemory

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "bench/oska_bench_process.h"
#include "bench/oska_bench_scratch.h"
#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_log.h"
#include "engine/scripting/oska_script_environment.h"

namespace {

using namespace oska;

constexpr const char* kSpawner = R"(
function onUpdate(owner, inst, dt)
    inst.n = (inst.n or 0) + 1
    if inst.last then inst.last:deleteSelf() end
    inst.last = owner:addChild("Carrier")
    inst.last:addLuaBehavior("assets/scripts/missing_" .. inst.n .. ".lua")
end
)";


const bool missingScriptsRegistered = bench::registerProcessMeasure(
    "missing_scripts_memory", [](std::int64_t steps, bench::Figures& figures, std::string& error) {
        bench::ScratchDirectory scratch;
        std::error_code ec;
        std::filesystem::create_directories("assets/scripts");
        std::filesystem::copy_file(std::string(OSKA_SOURCE_DIR) + "assets/scripts/oska_init.lua",
                                   "assets/scripts/oska_init.lua", ec);
        oska::bench::writeScratchFile("assets/scripts/spawner.lua", kSpawner);
        oska::bench::writeScratchFile("assets/areas/level.area.json", R"({"entities": [{"name": "Spawner", "behaviors":
            {"Lua Behavior": {"__scriptList__": ["assets/scripts/spawner.lua"]}}}]})");
        setLogLevel(LOG_ERROR + 1);
        auto engine = std::make_unique<Engine>(0, nullptr);
        if (!engine->init()) {
            error = "the engine did not start";
            return false;
        }
        auto area = std::make_unique<Area>(&engine->generalAllocator());
        if (!area->load("assets/areas/level.area.json")) {
            error = "the level did not load";
            return false;
        }
        engine->setArea(area.get());
        const std::int64_t warm = steps / 10;
        for (std::int64_t step = 0; step < warm; ++step) engine->fixedUpdate(1.0f / 60.0f);
        const double start = oska::bench::statusKilobytes("VmRSS") / 1024.0;
        for (std::int64_t step = warm; step < steps; ++step) engine->fixedUpdate(1.0f / 60.0f);
        const double end = oska::bench::statusKilobytes("VmRSS") / 1024.0;
        figures["rss_start_mb"] = start;
        figures["rss_end_mb"] = end;
        figures["rss_kb_per_1000_steps"] = (end - start) * 1024.0 * 1000.0 / static_cast<double>(steps - warm);
        figures["lua_kb"] = static_cast<double>(engine->scriptEnvironment()->memoryUsed()) / 1024.0;
        double scripts = 0;
        for (AssetEntry* e = engine->assets().firstOfType(AssetType::LUA_SCRIPT); e; e = e->next) ++scripts;
        figures["scripts"] = scripts;
        figures["places"] = static_cast<double>(engine->mistakes().placesRemembered());
        figures["sources"] = static_cast<double>(engine->mistakes().sourcesRemembered());
        figures["memory_kb"] = static_cast<double>(engine->mistakes().bytesRemembered()) / 1024.0;
        engine->setArea(nullptr);
        area->clearEntities();
        area.reset();
        engine.reset();
        return true;
    });

void BM_MistakesMemory_NewMissingScriptEveryStep(benchmark::State& state) {
    state.SetLabel("steps of play, in a process of its own");
    bench::Figures sums;
    for (auto _ : state) {
        bench::Figures figures;
        std::string error;
        if (!bench::measureInOwnProcess("missing_scripts_memory", state.range(0), figures, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (const auto& [name, value] : figures) sums[name] += value;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    for (const auto& [name, value] : sums) state.counters[name] = value / n;
}
BENCHMARK(BM_MistakesMemory_NewMissingScriptEveryStep)
    ->Arg(7200)
    ->Arg(36000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
