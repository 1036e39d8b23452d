#pragma once
// How engine objects reach Lua: an entity is a reference-like userdata of the
// metatable "Entity"; events are passed as light userdata the scripts hand on.

#include <lua.hpp>

namespace oska {

class Entity;

// Pushes the entity (nil for null).
void pushEntity(lua_State* L, Entity* entity);
// The entity at the index, or null when the value is not an entity.
Entity* toEntity(lua_State* L, int index);

}  // namespace oska
