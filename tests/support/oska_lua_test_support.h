#pragma once
// Running Lua snippets in tests.

#include <string>

struct lua_State;

namespace oska::test {

// Runs the chunk; the Lua error message, or "" when it ran.
std::string runLua(lua_State* L, const std::string& code);
// Runs `result = tostring(<expression>)` and gives the result as Lua prints
// it (a failure to run is reported as a test failure).
std::string evalLua(lua_State* L, const std::string& expression);

}  // namespace oska::test
