// Area files: saving and loading a level of 10,000 entities (2,000 roots with
// four children each) with sprites, bodies, colliders, combat, lights, text
// and a behaviour on every root.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "bench/oska_bench_process.h"
#include "bench/oska_bench_scratch.h"
#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_file.h"
#include "engine/asset_io/oska_json_jobs.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_order.h"
#include "engine/threading/oska_job.h"
#include "game/ks_game_module.h"
#include "support/oska_large_level.h"

namespace {

constexpr int kRoots = 2000;
constexpr int kChildrenPerRoot = oska::test::kLargeLevelChildrenPerRoot;

// One engine and one level for the whole program, in a directory of its own.
struct World {
    oska::bench::ScratchDirectory scratch;
    const std::string& dir = scratch.path();
    std::unique_ptr<oska::Engine> engine;
    std::unique_ptr<oska::Area> area;
    std::string path;

    World() {
        oska::setLogLevel(oska::LOG_ERROR + 1);  // start-up chatter off
        engine = std::make_unique<oska::Engine>(0, nullptr);
        engine->setGameModule(game::gameModule());
        engine->init();
        area = std::make_unique<oska::Area>(&engine->generalAllocator());
        path = dir + "/bench.area.json";
        whole = oska::test::populateLargeLevel(*area, kRoots) && area->save(path);
    }
    ~World() {
        area.reset();
        engine.reset();
    }

    // What the start of a fixed step does for the job system: the blocks of
    // the jobs a load ran go back to their pools.
    void stepBoundary() { engine->jobs().reclaimFinishedJobs(); }

    // The file of a level like the main one with that many roots (made
    // once), or null when the level could not be made whole.
    const std::string* levelOfRoots(int roots) {
        std::string& file = m_levels[roots];
        if (file.empty()) {
            oska::Area level(&engine->generalAllocator());
            if (!oska::test::populateLargeLevel(level, roots)) return nullptr;
            file = dir + "/bench-" + std::to_string(roots) + ".area.json";
            if (!level.save(file)) {
                file.clear();
                return nullptr;
            }
        }
        return &file;
    }

    // Whether the level of the area and its file were made whole.
    bool whole = false;

private:
    std::map<int, std::string> m_levels;
};

World& world() {
    static World w;
    return w;
}

constexpr std::size_t kLevelEntities = kRoots * (1 + kChildrenPerRoot);

// The entities of the area that are not waiting to be freed.
std::size_t entityCount(const oska::Area& area) {
    std::size_t count = 0;
    for (const oska::EntityList* list : {&area.activeEntities, &area.inactiveEntities}) {
        for (const oska::Entity* e = list->head(); e; e = e->next()) count += e->isDeleted() ? 0 : 1;
    }
    return count;
}

// False (the benchmark reports an error) when the benchmark's level could
// not be made whole: its figures would be about a smaller level.
bool levelIsWhole(benchmark::State& state, const World& w) {
    if (w.whole) return true;
    state.SkipWithError("the benchmark's level could not be made whole (out of entity memory)");
    return false;
}

// False (the benchmark reports an error) when a load gave fewer entities than
// the level holds: a load that drops entities must not pass as a fast one.
bool loadIsWhole(benchmark::State& state, std::size_t loaded, std::size_t expected) {
    if (loaded == expected) return true;
    const std::string message =
        "the load gave " + std::to_string(loaded) + " of the level's " + std::to_string(expected) + " entities";
    state.SkipWithError(message.c_str());
    return false;
}

void BM_AreaSave10k(benchmark::State& state) {
    World& w = world();
    if (!levelIsWhole(state, w)) return;
    const std::string out = w.dir + "/saved.area.json";
    for (auto _ : state) {
        bool ok = w.area->save(out);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("the save failed");
    }
    state.counters["entities"] = static_cast<double>(kLevelEntities);
    std::error_code ec;  // no file when the save failed
    const auto bytes = std::filesystem::file_size(out, ec);
    if (!ec) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_AreaSave10k)->Unit(benchmark::kMillisecond);

void BM_AreaLoad10k(benchmark::State& state) {
    World& w = world();
    if (!levelIsWhole(state, w)) return;
    std::size_t count = 0;
    for (auto _ : state) {
        w.area->load(w.path);
        // Freeing the replaced level happens at the next step, not in the load.
        state.PauseTiming();
        w.area->flushDestroyed();
        w.stepBoundary();
        count = entityCount(*w.area);
        if (!loadIsWhole(state, count, kLevelEntities)) break;  // the timer stays stopped
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(w.path)));
}
BENCHMARK(BM_AreaLoad10k)->Unit(benchmark::kMillisecond);

// What a delete in the editor and its undo add: the order of the level's
// entities and of their components taken (the delete), then put back (the
// undo, here with nothing to move).
void BM_AreaEntityOrder10k(benchmark::State& state) {
    World& w = world();
    if (!levelIsWhole(state, w)) return;
    for (auto _ : state) {
        const oska::EntityOrder order = oska::EntityOrder::of(*w.area);
        order.restore(*w.area, {});
        benchmark::DoNotOptimize(&order);
    }
    state.counters["entities"] = static_cast<double>(entityCount(*w.area));
}
BENCHMARK(BM_AreaEntityOrder10k)->Unit(benchmark::kMillisecond);

// The first load of a level into a new area: no old level waits in it.
void BM_AreaLoad10kIntoNewArea(benchmark::State& state) {
    World& w = world();
    if (!levelIsWhole(state, w)) return;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<oska::Area>(&w.engine->generalAllocator());
        state.ResumeTiming();
        fresh->load(w.path);
        state.PauseTiming();
        const bool whole = loadIsWhole(state, entityCount(*fresh), kLevelEntities);
        fresh.reset();
        w.stepBoundary();
        if (!whole) break;  // the timer stays stopped
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(w.path)));
}
BENCHMARK(BM_AreaLoad10kIntoNewArea)->Unit(benchmark::kMillisecond);

// The part of a load that is not about entities: reading the level's file and
// parsing it into a document, then dropping the document. The load's own
// work on entities is the difference between this and the load above.
void BM_AreaLoad10kReadAndParseOnly(benchmark::State& state) {
    World& w = world();
    if (!levelIsWhole(state, w)) return;
    for (auto _ : state) {
        oska::JsonValue root;
        oska::File file(w.path.c_str(), oska::File::Read);
        const bool ok = oska::JsonValue::parse(root, file.readAll(), w.path);
        if (!ok || !root.isObject()) state.SkipWithError("the level did not parse");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(w.path)));
}
BENCHMARK(BM_AreaLoad10kReadAndParseOnly)->Unit(benchmark::kMillisecond);

// The same file read into a block of its own and parsed with the entities'
// elements read on the engine's job system, as a load does (the JSON rows
// keep the one-thread parse, to compare with the reference libraries).
void BM_AreaLoad10kReadAndParallelParse(benchmark::State& state) {
    World& w = world();
    if (!levelIsWhole(state, w)) return;
    for (auto _ : state) {
        oska::JsonValue root;
        oska::File file(w.path.c_str(), oska::File::Read);
        const oska::FileBytes text = file.readBytes(&w.engine->jobs());
        const bool ok = oska::parseJsonOnJobs(root, text.view(), w.path, &w.engine->jobs());
        if (!ok || !root.isObject()) state.SkipWithError("the level did not parse");
        state.PauseTiming();
        root = oska::JsonValue();
        w.stepBoundary();
        state.ResumeTiming();
    }
    state.counters["workers"] = static_cast<double>(w.engine->jobs().workerCount());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(w.path)));
}
BENCHMARK(BM_AreaLoad10kReadAndParallelParse)->Unit(benchmark::kMillisecond);

// Loads into a fresh area at several sizes: the time per thousand entities
// stays flat when the load is linear in the entity count.
void BM_AreaLoadIntoNewAreaBySize(benchmark::State& state) {
    World& w = world();
    const int roots = static_cast<int>(state.range(0)) / (1 + kChildrenPerRoot);
    const std::string* level = w.levelOfRoots(roots);
    if (!level) {
        state.SkipWithError("the level could not be made whole (out of entity memory)");
        return;
    }
    const std::string& path = *level;
    const std::size_t expected = static_cast<std::size_t>(roots) * (1 + kChildrenPerRoot);
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<oska::Area>(&w.engine->generalAllocator());
        state.ResumeTiming();
        fresh->load(path);
        state.PauseTiming();
        const bool whole = loadIsWhole(state, entityCount(*fresh), expected);
        fresh.reset();
        w.stepBoundary();
        if (!whole) break;  // the timer stays stopped
        state.ResumeTiming();
    }
    state.counters["entities"] = static_cast<double>(roots * (1 + kChildrenPerRoot));
    state.counters["per_1k_entities"] = benchmark::Counter(
        static_cast<double>(roots * (1 + kChildrenPerRoot)) / 1e3,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AreaLoadIntoNewAreaBySize)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// How many entities of the benchmark level's kind an area holds before the
// engine's general arena is full: roots with their children are added, one
// at a time, to an area of a fresh engine. Measured in a process of its own
// (oska_bench_process.h): rows run before it in the same program (the
// restarts row among them) change what the arena holds. Not a timing: the
// count is the figure.
const bool ceilingRegistered = oska::bench::registerProcessMeasure(
    "area_entity_ceiling", [](std::int64_t, oska::bench::Figures& figures, std::string& error) {
        oska::setLogLevel(oska::LOG_ERROR + 1);
        oska::Engine engine(0, nullptr);
        engine.setGameModule(game::gameModule());
        if (!engine.init()) {
            error = "the engine did not start";
            return false;
        }
        const auto start = std::chrono::steady_clock::now();
        int roots = 0;
        {
            oska::Area area(&engine.generalAllocator());
            while (oska::test::populateLargeLevel(area, 1)) ++roots;
        }
        figures["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figures["entities"] = static_cast<double>(roots) * (1 + kChildrenPerRoot);
        engine.shutdown();
        return true;
    });

void BM_AreaEntityCeiling(benchmark::State& state) {
    double entities = 0.0;
    for (auto _ : state) {
        oska::bench::Figures figures;
        std::string error;
        if (!oska::bench::measureInOwnProcess("area_entity_ceiling", 0, figures, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(figures["seconds"]);
        entities = figures["entities"];
    }
    state.SetLabel("in a process of its own");
    state.counters["entities"] = entities;
    state.counters["arena_MB"] = static_cast<double>(oska::kEngineArenaSize) / 1e6;
}
BENCHMARK(BM_AreaEntityCeiling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The level's file, for the JSON benchmarks.
const std::string& benchAreaPath() { return world().path; }
