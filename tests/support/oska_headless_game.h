#pragma once
// The engine as gameplay tests drive it: built and initialised with every
// system and the registrations of the binary's game module (testGameModule)
// but no window or GL context, stepped in fixed steps, fed input events.

#include <memory>
#include <string>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/core/oska_engine.h"
#include "engine/core/oska_game_module.h"

namespace oska {
class Area;
}

namespace oska::test {

class HeadlessGame {
public:
    HeadlessGame();
    explicit HeadlessGame(const GameModule& module);
    ~HeadlessGame();
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;

    Engine& engine() { return *m_engine; }
    // A new empty area, made active.
    Area& createArea(const std::string& name = "test area");
    // The area file at path, loaded and made active.
    Area& loadArea(const std::string& path);
    // The area file at path read again into a new area (not the one loaded
    // before under its path), made active.
    Area& loadFreshArea(const std::string& path);
    Area* area() const;

    // One rendered frame's worth of engine work without rendering: queued
    // events are delivered, then `steps` fixed steps of 16 ms run.
    void step(int steps = 1);
    void pressKey(int key, int mods = 0);
    void releaseKey(int key, int mods = 0);
    // One key tap: pressed for a step, released for a step.
    void tapKey(int key) {
        pressKey(key);
        step();
        releaseKey(key);
        step();
    }
    void send(const Event& event);

private:
    std::unique_ptr<Engine> m_engine;
    AssetHandle<Area> m_area;
    int m_freshLoads = 0;
};

}  // namespace oska::test
