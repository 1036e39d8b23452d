// Memory over restarts: the whole game (every system, the game's module, its
// preloaded assets) drawing at 1280 x 720 into an offscreen target, plays the
// main level and starts it again 30 times, the three ways a player does in
// turn (a death and RESTART FROM CHECKPOINT, RESTART LEVEL from the pause,
// EXIT TO MAIN MENU then START GAME; see tests/support/oska_restart_driver.h).
//
// After each restart it prints one row to the standard error (kB unless
// said): the process's resident set (VmRSS); the C heap in use, mapped
// blocks included (mallinfo2), and what the threads' heaps hold from the
// system, free parts included ("held"); the engine's general arena in use
// and its resident pages, and the resident pages of the per-step and
// per-frame arenas; the Lua state; the atlas's stored bytes; the loaded
// assets and the prefabs. The counters give the growth per restart over the
// last 20 restarts (the first ones load what is loaded once):
// rss_kb_per_restart, heap_kb_per_restart, held_kb_per_restart,
// arena_kb_per_restart, lua_kb_per_restart; and the figures after the last.
//
// The resident set grows over the first ten or so restarts (code and driver
// state met for the first time) and then holds; rss_kb_per_restart is about
// 0. When the C library's heaps kept the large blocks a load frees (see
// engine/memory/oska_system_heap.h), it grew about 20 MB over the first
// ten restarts instead of 5 MB, "held" with it.
//
//   ./build/bench/oska_bench --benchmark_filter=Restarts

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/oska_bench_process.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/oska_engine_init.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/ks_assets_tables.h"
#include "game/ks_game_module.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_gl.h"
#include "support/oska_restart_driver.h"

namespace {

using namespace oska;

constexpr int kRestarts = 30;
constexpr int kSlopeFrom = 10;  // growth is measured from this restart on

struct MemoryRow {
    double rssKb = 0;
    double heapKb = 0;
    double arenaKb = 0;
    double luaKb = 0;
    double atlasMb = 0;
    // Resident kilobytes of the engine's block: the general arena, the
    // per-step and per-frame arenas.
    double generalResidentKb = 0;
    double stepResidentKb = 0;
    double frameResidentKb = 0;
    double heapHeldKb = 0;  // the threads' heaps, free parts included
    int loadedAssets = 0;
    int prefabs = 0;
};

// Resident kilobytes of [begin, end), page by page.
double residentKilobytes(const unsigned char* begin, const unsigned char* end) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin) / page * page;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end);
    if (last <= first) return 0;
    std::vector<unsigned char> pages((last - first + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), last - first, pages.data()) != 0) return 0;
    double resident = 0;
    for (unsigned char p : pages) resident += (p & 1) ? 1 : 0;
    return resident * static_cast<double>(page) / 1024.0;
}

MemoryRow measure(Engine& engine) {
    MemoryRow row;
    row.rssKb = oska::bench::statusKilobytes("VmRSS");
    const struct mallinfo2 heap = mallinfo2();
    row.heapKb = static_cast<double>(heap.uordblks + heap.hblkhd) / 1024.0;
    row.arenaKb = static_cast<double>(engine.generalAllocator().used()) / 1024.0;
    if (ScriptEnvironment* scripts = engine.scriptEnvironment())
        row.luaKb = static_cast<double>(scripts->memoryUsed()) / 1024.0;
    row.atlasMb = static_cast<double>(gfx::atlasStoredBytes()) / (1024.0 * 1024.0);
    row.generalResidentKb = residentKilobytes(engine.generalAllocator().begin(), engine.generalAllocator().end());
    row.stepResidentKb = residentKilobytes(engine.stepAllocator().begin(), engine.stepAllocator().end());
    row.frameResidentKb = residentKilobytes(engine.frameAllocator().begin(), engine.frameAllocator().end());
    row.heapHeldKb = static_cast<double>(heap.arena) / 1024.0;
    for (std::uint32_t type = 0; type < kAssetTypeCount; ++type) {
        for (AssetEntry* e = engine.assets().firstOfType(static_cast<AssetType>(type)); e; e = e->next)
            row.loadedAssets += e->count() != 0 ? 1 : 0;
    }
    row.prefabs = static_cast<int>(engine.assets().prefabs().countEntries());
    return row;
}

void printRow(const char* label, const MemoryRow& r) {
    std::fprintf(stderr,
                 "%-13s rss %7.0f  heap %7.0f (held %6.0f)  arena %6.0f (resident %6.0f, step %5.0f, frame %5.0f)  "
                 "lua %5.0f  atlas %5.1f MB  assets %4d  prefabs %3d\n",
                 label, r.rssKb, r.heapKb, r.heapHeldKb, r.arenaKb, r.generalResidentKb, r.stepResidentKb,
                 r.frameResidentKb, r.luaKb, r.atlasMb, r.loadedAssets, r.prefabs);
}

class RestartingGame {
public:
    RestartingGame() {
        std::error_code ec;
        m_previousDir = std::filesystem::current_path(ec);
        std::filesystem::current_path(OSKA_SOURCE_DIR, ec);
        if (!test::acquireHeadlessGl()) {
            m_error = "no OpenGL 3.3+ context could be created";
            return;
        }
        setLogLevel(LOG_ERROR + 1);
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
        m_engine = std::make_unique<Engine>(0, nullptr);
        m_engine->setGameModule(game::gameModule());
        m_engine->enableGraphicsWithoutWindow();
        if (!m_engine->init()) {
            m_error = "the engine did not start";
            return;
        }
        if (!m_target.create(1280, 720)) {
            m_error = "the offscreen framebuffer is incomplete";
            return;
        }
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{1280, 720};
        m_engine->eventQueue().dispatch(size);
        game::preloadAssets();
    }
    ~RestartingGame() {
        if (m_engine) {
            game::releasePreloadedAssets();
            game::releaseLevelSounds();
            m_engine->shutdown();
            m_engine.reset();
        }
        m_target.destroy();
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        setLogLevel(LOG_VERBOSE);
        std::error_code ec;
        std::filesystem::current_path(m_previousDir, ec);
    }
    const std::string& error() const { return m_error; }
    Engine& engine() { return *m_engine; }

    // One rendered frame: the queued events, `steps` fixed steps, the frame
    // drawn and finished.
    void frame(int steps) {
        m_engine->drainEvents();
        m_engine->startFrame();
        for (int i = 0; i < steps; ++i) m_engine->fixedUpdate(kFixedStepSeconds);
        m_engine->render(m_target.framebuffer());
        glFinish();
    }

private:
    std::filesystem::path m_previousDir;
    std::string m_error;
    std::unique_ptr<Engine> m_engine;
    test::OffscreenTarget m_target;
};

void BM_Restarts_MainLevel(benchmark::State& state) {
    for (auto _ : state) {
        RestartingGame game;
        if (!game.error().empty()) {
            state.SkipWithError(game.error().c_str());
            return;
        }
        test::RestartDriver driver(game.engine(), [&](int steps) { game.frame(steps); });
        if (!driver.startMainLevel()) {
            state.SkipWithError(driver.failure().c_str());
            return;
        }
        std::vector<MemoryRow> rows{measure(game.engine())};
        printRow("started", rows.back());
        for (int i = 1; i <= kRestarts; ++i) {
            const auto way = test::RestartDriver::kWays[(i - 1) % 3];
            if (!driver.restart(way)) {
                state.SkipWithError(driver.failure().c_str());
                return;
            }
            rows.push_back(measure(game.engine()));
            char label[32];
            std::snprintf(label, sizeof(label), "%2d %s", i, test::RestartDriver::wayName(way));
            printRow(label, rows.back());
        }
        const MemoryRow& from = rows[kSlopeFrom];
        const MemoryRow& to = rows.back();
        const double n = kRestarts - kSlopeFrom;
        state.counters["rss_kb_per_restart"] = (to.rssKb - from.rssKb) / n;
        state.counters["heap_kb_per_restart"] = (to.heapKb - from.heapKb) / n;
        state.counters["held_kb_per_restart"] = (to.heapHeldKb - from.heapHeldKb) / n;
        state.counters["arena_kb_per_restart"] = (to.arenaKb - from.arenaKb) / n;
        state.counters["lua_kb_per_restart"] = (to.luaKb - from.luaKb) / n;
        state.counters["rss_mb"] = to.rssKb / 1024.0;
        state.counters["rss_growth_mb"] = (to.rssKb - rows.front().rssKb) / 1024.0;
        state.counters["atlas_mb"] = to.atlasMb;
        state.counters["loaded_assets"] = to.loadedAssets;
    }
}
BENCHMARK(BM_Restarts_MainLevel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
