#pragma once
// How engine objects reach Lua: an entity is a userdata of the usertype
// "Entity" that finds its entity again on every use (an entity destroyed
// since raises a Lua error); events are passed as references the scripts
// hand on.

#include <lua.hpp>

namespace oska {

class Entity;

// Pushes the entity (nil for null).
void pushEntity(lua_State* L, Entity* entity);
// The entity at the index, or null when the value is not an entity or the
// entity no longer exists.
Entity* toEntity(lua_State* L, int index);

}  // namespace oska
