/*
 * Runs Lua text on a state, returning compile and run-time errors alike as text; evaluation passes
 * its value through the global result.
 */
#include "support/oska_lua_test_support.h"

#include <gtest/gtest.h>

#include "engine/scripting/oska_lua.h"

namespace oska::test {

std::string runLua(lua_State* L, const std::string& code) {
    if (luaL_loadbufferx(L, code.data(), code.size(), "=test", "t") != LUA_OK) {
        // Copied before the pop, after which Lua may free the string.
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }
    try {
        lua::call(L, 0, 0);
    } catch (const lua::Error& e) {
        return e.what();
    }
    return "";
}

std::string evalLua(lua_State* L, const std::string& expression) {
    EXPECT_EQ(runLua(L, "result = tostring(" + expression + ")"), "");
    lua_getglobal(L, "result");
    // A nil result gives null, which std::string cannot take.
    std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return s;
}

}  // namespace oska::test
