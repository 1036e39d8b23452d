#pragma once
// A test with an engine (its systems and behaviour factories, the tests'
// init script) in a scratch working folder, an area to load levels into, and
// its Lua state at hand. The area is emptied and Lua collects after each
// test, before the engine goes.

#include <gtest/gtest.h>

#include <memory>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_test_support.h"

namespace oska::test {

class ScriptEngineTest : public ::testing::Test {
protected:
    ScriptEngineTest() {
        writeInitScript();
        engine.init();
        area = std::make_unique<Area>(&engine.generalAllocator());
    }
    ~ScriptEngineTest() override {
        engine.setArea(nullptr);
        area->clearEntities();
        area->flushDestroyed();
        env().collectGarbage();
    }
    ScriptEnvironment& env() { return *engine.scriptEnvironment(); }
    lua_State* L() { return env().state(); }
    lua_Integer globalInteger(const char* name) {
        lua_getglobal(L(), name);
        const lua_Integer value = lua_tointeger(L(), -1);
        lua_pop(L(), 1);
        return value;
    }

    TempWorkingDirectory dir;
    Engine engine{0, nullptr};
    std::unique_ptr<Area> area;
};

}  // namespace oska::test
