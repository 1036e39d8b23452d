// A script whose every line is a mistake, met in turn at every step: one
// entity's onUpdate assigns a radius too small to its collider at each of N
// lines (N places, more than the memory of mistakes keeps). Each place is
// said once; after the level's first second the log takes a few lines a
// second, one of them saying how many were not shown. Before, each place
// was forgotten just before it was met again and said again at every step
// (1,100 lines gave 451,000 lines, 67 MB, in 6 s of play).
//
// Argument: the failing lines. The steps run as fast as they can for two
// seconds of the wall clock (at most 600 steps). Figures: the steps run, the
// time of a step (ms_per_step, the first step left out), the error lines
// written in all (lines) and after the level's first second
// (lines_after_first_second), the lines held back (held_back), and what the
// memory holds (places, memory_kb).
//
//   ./build/bench/oska_bench --benchmark_filter=MistakesFlood

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bench/oska_bench_scratch.h"
#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_log.h"

namespace {

using namespace oska;

std::atomic<std::int64_t> g_errorLines{0};
std::atomic<bool> g_afterFirstSecond{false};
std::atomic<std::int64_t> g_linesAfterFirstSecond{0};

void countErrors(std::uint32_t level, std::uint32_t, void*, const char*) {
    if (level != LOG_ERROR) return;
    ++g_errorLines;
    if (g_afterFirstSecond) ++g_linesAfterFirstSecond;
}

std::string failingScript(std::int64_t lines) {
    std::string script = "function onUpdate(owner, inst, dt)\n    local c = owner:getCollider()\n";
    for (std::int64_t i = 0; i < lines; ++i) script += "    c.circle_radius = 1e-50\n";
    script += "end\n";
    return script;
}

void BM_MistakesFlood(benchmark::State& state) {
    const std::int64_t places = state.range(0);
    state.SetLabel("failing lines met in turn at every step");
    for (auto _ : state) {
        bench::ScratchDirectory scratch;
        std::error_code ec;
        std::filesystem::create_directories("assets/scripts");
        std::filesystem::copy_file(std::string(OSKA_SOURCE_DIR) + "assets/scripts/oska_init.lua",
                                   "assets/scripts/oska_init.lua", ec);
        bench::writeScratchFile("assets/scripts/failing.lua", failingScript(places));
        bench::writeScratchFile("assets/areas/level.area.json", R"({"entities": [{"name": "Ball",
            "components": {"Collider": {"type": "Circle", "circle_radius": 0.5}},
            "behaviors": {"Lua Behavior": {"__scriptList__": ["assets/scripts/failing.lua"]}}}]})");
        setLogLevel(LOG_ERROR);
        auto engine = std::make_unique<Engine>(0, nullptr);
        if (!engine->init()) {
            state.SkipWithError("the engine did not start");
            return;
        }
        auto area = std::make_unique<Area>(&engine->generalAllocator());
        if (!area->load("assets/areas/level.area.json")) {
            state.SkipWithError("the level did not load");
            return;
        }
        // The log's lines are counted, not printed.
        setLogLevel(LOG_ERROR + 1);
        g_errorLines = 0;
        g_linesAfterFirstSecond = 0;
        g_afterFirstSecond = false;
        addLogListener(countErrors);
        const auto start = std::chrono::steady_clock::now();
        engine->setArea(area.get());
        std::int64_t steps = 0;
        double stepSeconds = 0.0;
        for (;;) {
            const auto before = std::chrono::steady_clock::now();
            engine->fixedUpdate(1.0f / 60.0f);
            const auto after = std::chrono::steady_clock::now();
            if (steps > 0) stepSeconds += std::chrono::duration<double>(after - before).count();
            ++steps;
            const double elapsed = std::chrono::duration<double>(after - start).count();
            // A little past the first second, so the line of the next is not
            // taken for one of it.
            if (elapsed > 1.05) g_afterFirstSecond = true;
            if (elapsed > 2.0 || steps >= 600) break;
        }
        state.counters["steps"] = static_cast<double>(steps);
        state.counters["ms_per_step"] = steps > 1 ? stepSeconds * 1e3 / static_cast<double>(steps - 1) : 0.0;
        state.counters["lines"] = static_cast<double>(g_errorLines.load());
        state.counters["lines_after_first_second"] = static_cast<double>(g_linesAfterFirstSecond.load());
        state.counters["held_back"] = static_cast<double>(engine->mistakes().linesHeldBack());
        state.counters["places"] = static_cast<double>(engine->mistakes().placesRemembered());
        state.counters["memory_kb"] = static_cast<double>(engine->mistakes().bytesRemembered()) / 1024.0;
        removeLogListener(countErrors);
        engine->setArea(nullptr);
        area->clearEntities();
        area.reset();
        engine.reset();
    }
}
BENCHMARK(BM_MistakesFlood)->Arg(1100)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
