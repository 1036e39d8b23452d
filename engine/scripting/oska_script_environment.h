#pragma once
// The engine's one Lua state: the standard libraries, the log functions, the
// engine's usertypes and tables, the init script and the tables of script
// files.

#include <memory>
#include <string>

#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_lua_ref.h"

namespace oska {

class ScriptEnvironment {
public:
    static constexpr const char* kInitScript = "assets/scripts/oska_init.lua";

    ScriptEnvironment();
    ~ScriptEnvironment();
    ScriptEnvironment(const ScriptEnvironment&) = delete;
    ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;

    // Opens the libraries, publishes the engine's functions, usertypes and
    // tables, and runs the init script (text only). False when the init
    // script failed (logged with Lua's message); the state stays usable.
    bool initialize();
    // The table the init script's oska.makeEnvironmentFile makes of a script
    // file (its first result, whatever it is); an empty table (after "There
    // was a lua error.") when that fails, and then *failed is set when given.
    LuaRef loadTableFromFile(const std::string& path, bool* failed = nullptr);
    // Runs a chunk of Lua text; false (logged) on error.
    bool runString(const std::string& code, const char* chunkName = "=oska");
    void collectGarbage();

    lua_State* state() const { return m_state ? m_state->raw() : nullptr; }

    // The limits of a script call (see lua::State): the memory the state may
    // hold and how long one call from the engine may run.
    void setMemoryLimit(std::size_t bytes) { m_state->setMemoryLimit(bytes); }
    void setCallTimeLimit(double seconds) { m_state->setCallTimeLimit(seconds); }
    std::size_t memoryUsed() const { return m_state->memoryUsed(); }

    // Calls the function on the stack below its nargs arguments with a
    // traceback handler; on error logs "ERR: (%s)" and leaves nothing.
    bool protectedCall(int nargs, int nresults);

private:
    std::unique_ptr<lua::State> m_state;
};

}  // namespace oska
