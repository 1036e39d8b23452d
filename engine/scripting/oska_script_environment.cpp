/*
 * Owns a Lua state, fills it with the engine's bindings, runs the init script, and later loads
 * script files through the function that script leaves in the global table oska. Lua errors arrive
 * here as C++ exceptions and leave as a log line, a flag or a returned message, with stops by the
 * user or the ending program kept apart from script mistakes. Two lists of script and hook names
 * record which hooks should rest; nothing here consults them before a call, so callers must ask
 * first. initialize has to succeed before loadTableFromFile can find its function.
 */
#include "engine/scripting/oska_script_environment.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "engine/core/oska_stop_signals.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_log.h"
#include "engine/scripting/oska_lua_api.h"

namespace oska {

namespace {

// The log functions take their text as data, never as a format.
int luaDbgPush(lua_State* L) {
    // A missing or nil argument opens a level without text; luaL_checkstring would raise a Lua
    // error for it.
    if (lua_isnoneornil(L, 1)) {
        dbg_push(nullptr);
    } else {
        dbg_push("%s", luaL_checkstring(L, 1));
    }
    return 0;
}
int luaDbgVerbose(lua_State* L) {
    logScriptLine(LOG_VERBOSE, luaL_checkstring(L, 1));
    return 0;
}
int luaDbgWarn(lua_State* L) {
    logScriptLine(LOG_WARNING, luaL_checkstring(L, 1));
    return 0;
}
int luaDbgError(lua_State* L) {
    logScriptLine(LOG_ERROR, luaL_checkstring(L, 1));
    return 0;
}
// Scripts cannot close more levels than are open.
int luaDbgPop(lua_State* L) {
    const lua_Integer count = luaL_optinteger(L, 1, 1);
    // A negative depth is lifted to 0, because std::clamp is undefined when its upper bound lies
    // below its lower one.
    const lua_Integer open = std::max(logDepth(), 0);
    // With 2 levels open, dbg_pop(5) closes 2 and dbg_pop(-1) closes none, so the cast to unsigned
    // never meets a negative count.
    dbg_pop(static_cast<std::uint32_t>(std::clamp<lua_Integer>(count, 0, open)));
    return 0;
}

// A script's load failure passed on by the init script with error(message)
// comes after the init script's own place, which says nothing of the script.
std::string withoutInitScriptPlace(std::string message) {
    // With this prefix, "assets/scripts/oska_init.lua:12: a.lua:5: bad" comes back as "a.lua:5:
    // bad".
    const std::string init = std::string(ScriptEnvironment::kInitScript) + ":";
    if (message.compare(0, init.size(), init) != 0) return message;
    std::size_t end = init.size();
    while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) ++end;
    // The place is cut only when digits and then ": " follow the prefix; otherwise the message
    // comes back whole.
    if (end == init.size() || message.compare(end, 2, ": ") != 0) return message;
    return message.substr(end + 2);
}

// Where in the script a failure is: the hook (or the load) and the line its
// message names ("in onUpdate at line 5"; the chunk as well when the line is
// another file's).
std::string failurePlace(std::string_view doing, std::string_view script, std::string_view message) {
    std::string place(doing);
    // "in onUpdate of" becomes "in onUpdate", so that the line number can follow it.
    if (place.size() > 3 && place.compare(place.size() - 3, 3, " of") == 0) place.resize(place.size() - 3);
    const std::size_t colon = message.find(':');
    if (colon == std::string_view::npos || colon == 0) return place;
    std::size_t end = colon + 1;
    while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) ++end;
    // Only digits closed by a second colon count as a line number; any other text after the first
    // colon leaves the place without one.
    if (end == colon + 1 || end >= message.size() || message[end] != ':') return place;
    const std::string_view chunk = message.substr(0, colon);
    const std::string_view number = message.substr(colon + 1, end - colon - 1);
    // A space before the colon suggests ordinary prose and not a file name, except in Lua's own
    // [string "..."] chunk names. front() has a character to read because a colon at position 0
    // has already returned.
    if (chunk.find(' ') != std::string_view::npos && chunk.front() != '[') return place;
    place += " at line ";
    place += number;
    if (chunk != script) {
        place += " of ";
        place += chunk;
    }
    return place;
}

}  // namespace

ScriptEnvironment::ScriptEnvironment() : m_state(std::make_unique<lua::State>()) {}

ScriptEnvironment::~ScriptEnvironment() = default;

// False covers both a stop and a mistake; only the log level tells them apart. Handlers are tried
// in order, so the two stop types must stay above lua::Error: below it, a type derived from
// lua::Error would be logged as a script's error.
bool ScriptEnvironment::protectedCall(int nargs, int nresults) {
    try {
        lua::call(state(), nargs, nresults);
        return true;
    } catch (const lua::ProgramEndingError& e) {
        log(LOG_VERBOSE, "oska::ScriptEnvironment::protectedCall", __LINE__, "%s.", e.what());
        return false;
    } catch (const lua::StopAskedError& e) {
        // Asked for by the user (Shift+Escape): said as the program's stop is.
        log(LOG_VERBOSE, "oska::ScriptEnvironment::protectedCall", __LINE__, "%s.", e.what());
        return false;
    } catch (const lua::Error& e) {
        log(LOG_ERROR, "oska::ScriptEnvironment::protectedCall", __LINE__, "ERR: (%s)", e.what());
        return false;
    }
}

bool ScriptEnvironment::initialize() {
    lua_State* L = state();
    if (!L) return false;
    try {
        m_state->openStandardLibraries();
        // The log functions and types are registered before the init script runs, so that it can
        // already use them.
        lua_register(L, "dbg_push", luaDbgPush);
        lua_register(L, "dbg_verbose", luaDbgVerbose);
        lua_register(L, "dbg_warn", luaDbgWarn);
        lua_register(L, "dbg_error", luaDbgError);
        lua_register(L, "dbg_pop", luaDbgPop);
        lua::protect(L, [](lua_State* S) {
            lua_api::registerEntityAndTransform(S);
            lua_api::registerSpriteComponent(S);
            lua_api::registerMaterialHandle(S);
            lua_api::registerReflectedTypes(S);
            lua_api::registerEaseTypes(S);
            // Scripts reach JSON data through io.load and io.save only; the
            // library itself stays loaded for require.
            lua_api::registerIo(S);
        });
        m_state->runFile(kInitScript);
    } catch (const lua::Error& e) {
        log(LOG_ERROR, "oska::ScriptEnvironment::initialize", __LINE__, "ERR: (%s)", e.what());
        return false;
    }
    return true;
}

// The stack height is taken first, so that whatever the call leaves can be cut back to the one
// value LuaRef::fromTop takes. A stop sets *failed but leaves *failure empty, which is how a
// caller tells it from a mistake.
LuaRef ScriptEnvironment::loadTableFromFile(const std::string& path, bool* failed, std::string* failure) {
    lua_State* L = state();
    const int top = lua_gettop(L);
    std::string error;
    bool stopped = false;
    if (lua_getglobal(L, "oska") == LUA_TTABLE) {
        lua_getfield(L, -1, "makeEnvironmentFile");
        // Takes the table out from under the function, leaving the function directly below its one
        // argument as the call expects.
        lua_remove(L, -2);
        lua_pushlstring(L, path.data(), path.size());
        // The script's own message: a traceback would lead through the init
        // script, which is no part of the script that failed.
        try {
            lua::call(L, 1, LUA_MULTRET, lua::ErrorText::MESSAGE);
        } catch (const lua::ProgramEndingError& e) {
            // The program is ending and stopped the script as it was read: no
            // mistake of the script's, and nothing to say for the entity.
            log(LOG_VERBOSE, "oska::ScriptEnvironment::loadTableFromFile", __LINE__, "%s.", e.what());
            stopped = true;
        } catch (const lua::StopAskedError& e) {
            // The user asked for the stop (Shift+Escape): said as the stop is.
            log(LOG_VERBOSE, "oska::ScriptEnvironment::loadTableFromFile", __LINE__, "%s.", e.what());
            stopped = true;
        } catch (const lua::Error& e) {
            error = withoutInitScriptPlace(e.what());
            if (error.empty()) error = "(no message)";
        }
    } else {
        error = "the init script defines no table oska";
        lua_pop(L, 1);
    }
    if (failed) *failed = !error.empty() || stopped;
    if (failure) *failure = error;
    if (stopped || !error.empty()) {
        // A stop has already been logged in its handler, and a caller that passed failure does its
        // own reporting.
        if (!failure && !stopped) {
            log(LOG_ERROR, "oska::ScriptEnvironment::loadTableFromFile", 349, "There was a lua error. ERR: (%s)",
                error.c_str());
        }
        lua_settop(L, top);
        lua_newtable(L);
        return LuaRef::fromTop(L);
    }
    if (lua_gettop(L) == top) lua_pushnil(L);  // no result: a reference to nil
    // With a top of 3 and three results the stack stands at 6; cutting it to 4 keeps just the
    // first result.
    lua_settop(L, top + 1);
    return LuaRef::fromTop(L);
}

void ScriptEnvironment::reportScriptFailure(const char* function, int line, const char* doing,
                                            const std::string& script, const std::string& entity,
                                            const std::string& message) {
    // One line, whatever the message holds; a message that goes on and on is
    // cut.
    constexpr std::size_t kLongest = 400;
    // A message of 450 bytes is shown as its first 400 followed by "...".
    std::string shown = message.size() > kLongest ? message.substr(0, kLongest) + "..." : message;
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    const std::string text = "ERR: (" + shown + ") " + doing + " the script [" + script + "] for the entity [" +
                             entity + "]; the same failure is not logged again (other entities that meet it are "
                             "counted).";
    SaidOnce* memory = SaidOnce::current();
    // Without a current SaidOnce nothing remembers earlier failures, so the line is logged on each
    // call.
    if (!memory) {
        logContentLine(LOG_ERROR, function, line, text);
        return;
    }
    // The mistake is built from the shortened text, so differences beyond the cut do not reach
    // SaidOnce.
    memory->say(function, line, SaidOnce::Mistake{script, failurePlace(doing, script, shown), shown}, entity, text);
}

// Only the switched-off list is cleared for the script; hooks held for the program's ending stay
// held even when the script is read again.
void ScriptEnvironment::forgetScriptFailures(const std::string& script) {
    if (SaidOnce* memory = SaidOnce::current()) memory->forget(script);
    m_switchedOff.erase(std::remove_if(m_switchedOff.begin(), m_switchedOff.end(),
                                       [&](const SwitchedOff& s) { return s.script == script; }),
                        m_switchedOff.end());
}

// Keeps one entry per script and each hook once within it, so adding the same pair again changes
// nothing.
void ScriptEnvironment::addHook(std::vector<SwitchedOff>& list, std::string_view script, std::string_view hook) {
    auto found = std::find_if(list.begin(), list.end(), [&](const SwitchedOff& s) { return s.script == script; });
    // insert may move the whole vector, so found takes the iterator it returns; the old one would
    // dangle.
    if (found == list.end()) found = list.insert(list.end(), SwitchedOff{std::string(script), {}});
    if (std::find(found->hooks.begin(), found->hooks.end(), hook) == found->hooks.end()) found->hooks.emplace_back(hook);
}

bool ScriptEnvironment::holdsHook(const std::vector<SwitchedOff>& list, std::string_view script,
                                  std::string_view hook) {
    for (const SwitchedOff& s : list) {
        // The first entry for the script settles the answer, which relies on addHook never making
        // a second one.
        if (s.script == script) return std::find(s.hooks.begin(), s.hooks.end(), hook) != s.hooks.end();
    }
    return false;
}

void ScriptEnvironment::switchOffHook(std::string_view script, std::string_view hook) {
    addHook(m_switchedOff, script, hook);
}

bool ScriptEnvironment::hookSwitchedOff(std::string_view script, std::string_view hook) const {
    return holdsHook(m_switchedOff, script, hook);
}

void ScriptEnvironment::holdForEnding(std::string_view script, std::string_view hook) {
    addHook(m_heldForEnding, script, hook);
}

// Not const, because the question itself drops the list once no stop signal is recorded. The empty
// test comes first, so that in normal running the signal is not even looked up.
bool ScriptEnvironment::heldForEnding(std::string_view script, std::string_view hook) {
    if (m_heldForEnding.empty()) return false;
    if (!receivedStopSignal()) {
        // Clears the holds of every script at once, as they all rest on the same signal.
        m_heldForEnding.clear();
        return false;
    }
    return holdsHook(m_heldForEnding, script, hook);
}

std::string ScriptEnvironment::hooksSwitchedOff(std::string_view script) const {
    std::string out;
    for (const SwitchedOff& s : m_switchedOff) {
        if (s.script != script) continue;
        for (const std::string& hook : s.hooks) out += (out.empty() ? "" : ", ") + hook;
    }
    return out;
}

bool ScriptEnvironment::runString(const std::string& code, const char* chunkName) {
    lua_State* L = state();
    // Mode "t" accepts source text only and refuses precompiled chunks. On success the compiled
    // chunk is left on the stack as the function that protectedCall runs.
    if (luaL_loadbufferx(L, code.data(), code.size(), chunkName, "t") != LUA_OK) {
        // The text belongs to the value on the stack, so it is logged before the pop. lua_tostring
        // gives null when the error value is neither a string nor a number.
        const char* message = lua_tostring(L, -1);
        log(LOG_ERROR, "oska::ScriptEnvironment::runString", __LINE__, "ERR: (%s)", message ? message : "?");
        lua_pop(L, 1);
        return false;
    }
    return protectedCall(0, 0);
}

void ScriptEnvironment::collectGarbage() {
    if (m_state) m_state->collectGarbage();
}

}  // namespace oska
