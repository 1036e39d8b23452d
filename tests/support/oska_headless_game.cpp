/*
 * Owns an engine with one active area and feeds it queued input. Key calls only append events;
 * step() delivers them and then advances the simulation. An area is detached from the engine
 * before its handle is replaced or released, so the engine is not left with a pointer to it.
 */
#include "support/oska_headless_game.h"

#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/input/oska_input.h"
#include "engine/oska_engine_init.h"
#include "support/oska_test_module.h"

namespace oska::test {

HeadlessGame::HeadlessGame() : HeadlessGame(testGameModule()) {}

HeadlessGame::HeadlessGame(const GameModule& module) : m_engine(std::make_unique<Engine>(0, nullptr)) {
    Input::reset();
    m_engine->setGameModule(module);
    m_engine->init();
}

HeadlessGame::~HeadlessGame() {
    m_engine->setArea(nullptr);
    if (Area* a = area()) a->clearEntities();
    m_area.release();
    m_engine->shutdown();
    m_engine.reset();
    Input::reset();
}

Area* HeadlessGame::area() const { return m_area.isLoaded() ? m_area.get() : nullptr; }

Area& HeadlessGame::createArea(const std::string& name) {
    m_engine->setArea(nullptr);
    m_area = m_engine->assets().createArea(name);
    m_engine->setArea(m_area.get());
    return *m_area.get();
}

Area& HeadlessGame::loadArea(const std::string& path) {
    m_engine->setArea(nullptr);
    m_area = m_engine->assets().loadArea(path, path);
    m_engine->setArea(m_area.get());
    return *m_area.get();
}

Area& HeadlessGame::loadFreshArea(const std::string& path) {
    m_engine->setArea(nullptr);
    // The counter gives each call a new asset name, "a (read again 1)" and then "a (read again 2)"
    // for path "a", apart from the plain path loadArea() uses.
    m_area = m_engine->assets().loadArea(path + " (read again " + std::to_string(++m_freshLoads) + ")", path);
    m_engine->setArea(m_area.get());
    return *m_area.get();
}

void HeadlessGame::step(int steps) {
    // Drained once, ahead of the loop: with 3 steps a key press is delivered before the first and
    // not again.
    m_engine->drainEvents();
    m_engine->startFrame();
    for (int i = 0; i < steps; ++i) m_engine->fixedUpdate(kFixedStepSeconds);
}

void HeadlessGame::send(const Event& event) { m_engine->eventQueue().append(event); }

void HeadlessGame::pressKey(int key, int mods) {
    Event e(EVENT_KEY_PRESS);
    e.key = KeyEvent{mods, key};
    send(e);
}

void HeadlessGame::releaseKey(int key, int mods) {
    Event e(EVENT_KEY_RELEASE);
    e.key = KeyEvent{mods, key};
    send(e);
}

}  // namespace oska::test
