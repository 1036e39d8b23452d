#include "engine/scripting/oska_lua_values.h"

namespace oska {

namespace {
constexpr const char* kEntityMetatable = "Entity";
}

void pushEntity(lua_State* L, Entity* entity) {
    if (!entity) {
        lua_pushnil(L);
        return;
    }
    auto** slot = static_cast<Entity**>(lua_newuserdata(L, sizeof(Entity*)));
    *slot = entity;
    luaL_newmetatable(L, kEntityMetatable);
    lua_setmetatable(L, -2);
}

Entity* toEntity(lua_State* L, int index) {
    auto** slot = static_cast<Entity**>(luaL_testudata(L, index, kEntityMetatable));
    return slot ? *slot : nullptr;
}

}  // namespace oska
