// Restarting the main level the three ways a player does (a death and the
// death screen's restart, RESTART LEVEL from the pause, the title's START
// GAME after EXIT TO MAIN MENU) leaves the engine holding what it held after
// the first restart of that kind: the general arena, the Lua state, the
// loaded assets, the prefab table, the GIF sources and the audio layer's
// memory come back to the same values, so nothing a level makes is kept
// beyond it. (The process's own figures, resident memory included, are the
// benchmark's: bench/bench_restarts.cpp.)

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/graphics/oska_gif_system.h"
#include "engine/graphics/oska_ui.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_restart_driver.h"

namespace {

using oska::test::RestartDriver;

// The general arena's bytes in use include the alignment gaps in front of
// its blocks, which vary by a few bytes with where blocks land; anything a
// level could keep (an entity, a component, a behaviour, a state) is larger.
constexpr std::int64_t kAlignmentSlack = 64;

struct EngineCounters {
    std::uint64_t generalArenaBytes = 0;
    std::uint64_t luaBytes = 0;
    int loadedAssets = 0;
    std::uint64_t prefabs = 0;
    std::uint64_t gifSources = 0;
    std::int64_t audioBytes = 0;

    // Equal, the general arena's bytes within the slack.
    bool sameAs(const EngineCounters& o) const {
        const std::int64_t arena =
            static_cast<std::int64_t>(generalArenaBytes) - static_cast<std::int64_t>(o.generalArenaBytes);
        return arena <= kAlignmentSlack && arena >= -kAlignmentSlack && luaBytes == o.luaBytes &&
               loadedAssets == o.loadedAssets && prefabs == o.prefabs && gifSources == o.gifSources &&
               audioBytes == o.audioBytes;
    }
};

std::ostream& operator<<(std::ostream& out, const EngineCounters& c) {
    return out << "{general arena " << c.generalArenaBytes << " B, lua " << c.luaBytes << " B, loaded assets "
               << c.loadedAssets << ", prefabs " << c.prefabs << ", GIF sources " << c.gifSources << ", audio "
               << c.audioBytes << " B}";
}

class RestartMemoryTest : public ::testing::Test {
protected:
    RestartMemoryTest() {
        game::resetGameSettings();
        oska::ui::resetHover();
        game::PlayerMovement::resetSharedValues();
    }
    ~RestartMemoryTest() override {
        game::resetGameSettings();
        game::PlayerMovement::resetSharedValues();
    }

    oska::Engine& engine() { return game.engine(); }

    EngineCounters counters() {
        EngineCounters c;
        c.generalArenaBytes = engine().generalAllocator().used();
        if (oska::ScriptEnvironment* scripts = engine().scriptEnvironment()) {
            // What is still reachable, not what the collector has yet to visit.
            scripts->collectGarbage();
            c.luaBytes = scripts->memoryUsed();
        }
        for (std::uint32_t type = 0; type < oska::kAssetTypeCount; ++type) {
            for (oska::AssetEntry* e = engine().assets().firstOfType(static_cast<oska::AssetType>(type)); e;
                 e = e->next)
                c.loadedAssets += e->count() != 0 ? 1 : 0;
        }
        c.prefabs = engine().assets().prefabs().countEntries();
        if (auto* gifs = engine().findSystem<oska::GifSystem>()) c.gifSources = gifs->sourceCount();
        // Voices are left out: they follow the fight going on at that moment.
        if (auto* audio = engine().findSystem<oska::AudioSystem>()) c.audioBytes = audio->statistics().memory.current;
        return c;
    }

    oska::test::HeadlessGame game;
};

}  // namespace

TEST_F(RestartMemoryTest, EachWayOfRestartingLeavesTheEngineCountersAsTheFirstRestartDid) {
    RestartDriver driver(engine(), [&](int steps) { game.step(steps); });
    ASSERT_TRUE(driver.startMainLevel()) << driver.failure();
    for (RestartDriver::Way way : RestartDriver::kWays) {
        SCOPED_TRACE(RestartDriver::wayName(way));
        // The first restart of a kind may load what later ones share (the
        // death screen's or the title's assets come and go with them).
        ASSERT_TRUE(driver.restart(way)) << driver.failure();
        const EngineCounters first = counters();
        for (int again = 0; again < 2; ++again) ASSERT_TRUE(driver.restart(way)) << driver.failure();
        const EngineCounters later = counters();
        EXPECT_TRUE(later.sameAs(first)) << "after the first restart " << first << "\nafter two more " << later;
    }
}
