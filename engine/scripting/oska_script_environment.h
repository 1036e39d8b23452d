#pragma once
// The engine's one Lua state: the standard libraries, the log functions, the
// engine's usertypes and tables, the init script and the tables of script
// files.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // file (its first result, whatever it is); an empty table when that
    // fails, and then *failed is set when given. The failure (Lua's message,
    // without a traceback) goes to *failure when given, for the caller to say
    // where the script was wanted; otherwise it is logged in one line,
    // "There was a lua error. ERR: (%s)".
    LuaRef loadTableFromFile(const std::string& path, bool* failed = nullptr, std::string* failure = nullptr);
    // Runs a chunk of Lua text; false (logged) on error.
    bool runString(const std::string& code, const char* chunkName = "=oska");
    void collectGarbage();

    lua_State* state() const { return m_state ? m_state->raw() : nullptr; }

    // The limits of a script call (see lua::State): the memory the state may
    // hold and how long one call from the engine may run.
    void setMemoryLimit(std::size_t bytes) { m_state->setMemoryLimit(bytes); }
    void setCallTimeLimit(double seconds) { m_state->setCallTimeLimit(seconds); }
    std::size_t memoryUsed() const { return m_state->memoryUsed(); }
    // What is asked while a script call runs long (lua::State::setStopCheck).
    void setStopCheck(lua::State::StopCheck check, void* user) { m_state->setStopCheck(check, user); }

    // Calls the function on the stack below its nargs arguments with a
    // traceback handler; on error logs "ERR: (%s)" and leaves nothing.
    bool protectedCall(int nargs, int nresults);

    // Logs a script's failure in one line, "ERR: (<message>) <doing> the
    // script [<script>] for the entity [<entity>]" (doing: "in onUpdate of",
    // "while loading"), once (SaidOnce): the failure is known by the script,
    // the hook and the line the message names, and by the message's kind
    // (its values left out: a counter in it makes no new failure); another
    // entity meeting it, or another value, is counted, not logged. A new
    // failure of the script — at another line, in another hook, of another
    // kind — is said.
    void reportScriptFailure(const char* function, int line, const char* doing, const std::string& script,
                             const std::string& entity, const std::string& message);
    // Lets the script's failures be logged again (it was read again); how
    // many other entities met them is said first. Its hooks switched off
    // run again.
    void forgetScriptFailures(const std::string& script);

    // A script's hook stopped for running too long is switched off for every
    // entity that runs the script, at once: called again, it would stop the
    // game for the whole time limit once for each of them. It stays off
    // until the script is read again (forgetScriptFailures).
    void switchOffHook(std::string_view script, std::string_view hook);
    bool hookSwitchedOff(std::string_view script, std::string_view hook) const;
    // The script's hooks switched off, joined by ", "; empty for none.
    std::string hooksSwitchedOff(std::string_view script) const;

    // A hook stopped because the program is ending (SIGTERM or SIGINT came)
    // is not called again, at any entity, while it ends: each call would take
    // the stop's grace again, and a hook that never returns, shared by
    // hundreds of entities, would keep the program running long past its
    // time to shut down. Nothing is switched off (the script is not at
    // fault); once no stop signal is recorded any more (the handlers were
    // installed again), the hooks are called again.
    void holdForEnding(std::string_view script, std::string_view hook);
    bool heldForEnding(std::string_view script, std::string_view hook);

private:
    std::unique_ptr<lua::State> m_state;
    struct SwitchedOff {
        std::string script;
        std::vector<std::string> hooks;
    };
    std::vector<SwitchedOff> m_switchedOff;    // few: only scripts that ran too long
    std::vector<SwitchedOff> m_heldForEnding;  // the hooks stopped as the program ends
    static void addHook(std::vector<SwitchedOff>& list, std::string_view script, std::string_view hook);
    static bool holdsHook(const std::vector<SwitchedOff>& list, std::string_view script, std::string_view hook);
};

}  // namespace oska
