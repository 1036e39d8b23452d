#pragma once
// The engine's one Lua state: the standard libraries, the log functions, the
// init script and the tables of script files.

#include <string>

#include "engine/scripting/oska_lua_ref.h"

namespace oska {

class ScriptEnvironment {
public:
    static constexpr const char* kInitScript = "assets/scripts/oska_init.lua";

    ScriptEnvironment();
    ~ScriptEnvironment();
    ScriptEnvironment(const ScriptEnvironment&) = delete;
    ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;

    // Opens the libraries, publishes the engine's functions and runs the init
    // script. False when the init script failed (logged); the state is usable.
    bool initialize();
    // The table the init script's oska.makeEnvironmentFile makes of a script
    // file; an empty table (after "There was a lua error.") when that fails.
    LuaRef loadTableFromFile(const std::string& path);
    // Runs a chunk of Lua text; false (logged) on error.
    bool runString(const std::string& code, const char* chunkName = "=oska");
    void collectGarbage();

    lua_State* state() const { return m_state; }

    // Calls the function on the stack below its nargs arguments with a
    // traceback handler; on error logs "ERR: (%s)" and leaves nothing.
    bool protectedCall(int nargs, int nresults);

private:
    lua_State* m_state = nullptr;
};

}  // namespace oska
