#include "engine/scripting/oska_script_environment.h"

#include <cstdint>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

int panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    log(LOG_ERROR, "oska::ScriptEnvironment::panic", __LINE__, "ERR: (%s)", message ? message : "unknown error");
    return 0;  // Lua aborts after this; every engine call into Lua is protected
}

int traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    luaL_traceback(L, L, message ? message : "(error object is not a string)", 1);
    return 1;
}

// The log functions take their text as data, never as a format.
int luaDbgPush(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        dbg_push(nullptr);
    } else {
        dbg_push("%s", luaL_checkstring(L, 1));
    }
    return 0;
}
int luaDbgVerbose(lua_State* L) {
    dbg_verbose(luaL_checkstring(L, 1));
    return 0;
}
int luaDbgWarn(lua_State* L) {
    dbg_warn(luaL_checkstring(L, 1));
    return 0;
}
int luaDbgError(lua_State* L) {
    dbg_error(luaL_checkstring(L, 1));
    return 0;
}
int luaDbgPop(lua_State* L) {
    const lua_Integer count = luaL_optinteger(L, 1, 1);
    dbg_pop(count > 0 ? static_cast<std::uint32_t>(count) : 0u);
    return 0;
}

}  // namespace

ScriptEnvironment::ScriptEnvironment() : m_state(luaL_newstate()) {
    if (m_state) lua_atpanic(m_state, panic);
}

ScriptEnvironment::~ScriptEnvironment() {
    if (m_state) lua_close(m_state);
}

bool ScriptEnvironment::protectedCall(int nargs, int nresults) {
    lua_State* L = m_state;
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, traceback);
    lua_insert(L, base);
    const int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    if (status != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        log(LOG_ERROR, "oska::ScriptEnvironment::protectedCall", __LINE__, "ERR: (%s)", message ? message : "?");
        lua_pop(L, 1);
        return false;
    }
    return true;
}

bool ScriptEnvironment::initialize() {
    lua_State* L = m_state;
    if (!L) return false;
    static const luaL_Reg libraries[] = {
        {"_G", luaopen_base},          {LUA_LOADLIBNAME, luaopen_package}, {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_STRLIBNAME, luaopen_string}, {LUA_OSLIBNAME, luaopen_os},     {LUA_MATHLIBNAME, luaopen_math},
        {LUA_TABLIBNAME, luaopen_table}, {LUA_DBLIBNAME, luaopen_debug},   {LUA_IOLIBNAME, luaopen_io},
        {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const luaL_Reg& lib : libraries) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    lua_register(L, "dbg_push", luaDbgPush);
    lua_register(L, "dbg_verbose", luaDbgVerbose);
    lua_register(L, "dbg_warn", luaDbgWarn);
    lua_register(L, "dbg_error", luaDbgError);
    lua_register(L, "dbg_pop", luaDbgPop);

    // Scripts reach files only through io.load and io.save.
    lua_newtable(L);
    lua_setglobal(L, "io");

    if (luaL_loadfilex(L, kInitScript, "t") != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        log(LOG_ERROR, "oska::ScriptEnvironment::initialize", __LINE__, "ERR: (%s)", message ? message : "?");
        lua_pop(L, 1);
        return false;
    }
    return protectedCall(0, 0);
}

LuaRef ScriptEnvironment::loadTableFromFile(const std::string& path) {
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    bool ok = false;
    if (lua_getglobal(L, "oska") == LUA_TTABLE) {
        lua_getfield(L, -1, "makeEnvironmentFile");
        lua_remove(L, -2);
        lua_pushlstring(L, path.data(), path.size());
        ok = protectedCall(1, LUA_MULTRET);
    } else {
        log(LOG_ERROR, "oska::ScriptEnvironment::loadTableFromFile", __LINE__,
            "ERR: (the init script defines no table oska)");
        lua_pop(L, 1);
    }
    if (!ok) {
        log(LOG_ERROR, "oska::ScriptEnvironment::loadTableFromFile", 349, "There was a lua error.");
        lua_settop(L, top);
        lua_newtable(L);
        return LuaRef::fromTop(L);
    }
    if (lua_gettop(L) == top) lua_pushnil(L);  // no result: a reference to nil
    lua_settop(L, top + 1);
    return LuaRef::fromTop(L);
}

bool ScriptEnvironment::runString(const std::string& code, const char* chunkName) {
    lua_State* L = m_state;
    if (luaL_loadbufferx(L, code.data(), code.size(), chunkName, "t") != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        log(LOG_ERROR, "oska::ScriptEnvironment::runString", __LINE__, "ERR: (%s)", message ? message : "?");
        lua_pop(L, 1);
        return false;
    }
    return protectedCall(0, 0);
}

void ScriptEnvironment::collectGarbage() {
    if (m_state) lua_gc(m_state, LUA_GCCOLLECT, 0);
}

}  // namespace oska
