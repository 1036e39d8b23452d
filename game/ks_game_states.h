#pragma once
// The game states that program entry queues, and the game's hooks into the
// engine's start-up and shutdown.

#include <string>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/core/oska_engine.h"
#include "engine/core/oska_game_state.h"

namespace oska {
class Area;
}

namespace game {

// A state whose enter, start, stop and exit do nothing.
class PlainState : public oska::GameState {
public:
    void enter(oska::Engine&) override {}
    void start(oska::Engine&) override {}
    void stop(oska::Engine&) override {}
    void exit(oska::Engine&) override {}
};

// Turns the window's close button (event 16) into the quit confirmation and
// passes every event on.
class WindowCloseState final : public PlainState {
public:
    bool onEvent(const oska::Event& event) override;
};

// Builds the area at its path and makes it the engine's active area. (The
// loading screen and the hand-over to the main game come with the game's
// states.)
class LoadingState final : public PlainState {
public:
    explicit LoadingState(std::string areaPath) : m_areaPath(std::move(areaPath)) {}
    void enter(oska::Engine& engine) override;
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event&) override { return true; }
    const std::string& areaPath() const { return m_areaPath; }

private:
    std::string m_areaPath;
    oska::AssetHandle<oska::Area> m_area;
};

// The splash screen that leads to the title.
class SplashState final : public PlainState {
public:
    bool onEvent(const oska::Event&) override { return true; }
};

// The quit confirmation dialog.
class ConfirmQuitState final : public PlainState {
public:
    bool onEvent(const oska::Event&) override { return true; }
};

// Pushes the quit confirmation on top of the game's states (below an open
// editor).
void pushConfirmQuit(oska::Engine& engine);

// Registers the assets every level shares (at start) and releases the game's
// cached assets (before the engine shuts down).
void preloadAssets(oska::Assets& assets);
void releasePreloadedAssets();

}  // namespace game
