#pragma once
// The engine's surface in Lua: the usertypes of the entity, the transform,
// the sprite component and the material handle, the reflected value and
// component types, the easing-curve names and the io.load / io.save pair.

#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/animation/oska_easing.h"

namespace oska {

namespace lua_api {

// "Entity" (then "Transform", created before the entity's members are added).
void registerEntityAndTransform(lua_State* L);
// "SpriteComponent": transform, uvs, color, flags; setFlipX, setFlipY.
void registerSpriteComponent(lua_State* L);
// "RenderMaterialHandle", no members.
void registerMaterialHandle(lua_State* L);
// The fifteen reflected types, in their fixed order.
void registerReflectedTypes(lua_State* L);
// The global table EaseType: name -> 0 .. 18.
void registerEaseTypes(lua_State* L);
// Replaces the global io by a table holding only load and save.
void registerIo(lua_State* L);

// While set, io.load adds each key it is asked for here: a Lua behaviour
// reading its data from content learns which keys of the data its scripts
// read, so that the others are said.
inline thread_local std::vector<std::string>* t_ioKeysRead = nullptr;

}  // namespace lua_api
}  // namespace oska
