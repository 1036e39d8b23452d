#pragma once
// The engine's surface in Lua: the usertypes of the entity, the transform,
// the sprite component and the material handle, the reflected value and
// component types, the easing-curve names and the io.load / io.save pair.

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

}  // namespace lua_api
}  // namespace oska
