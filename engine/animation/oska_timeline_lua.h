#pragma once
// Timelines in Lua: oska.tweenSystem, the usertypes "TweenAnimationSystem",
// "Timeline" and "TimelineTrack", and timeline.apply. Tracks made by scripts
// write their values into a field of a Lua value.

#include <lua.hpp>

#include "engine/animation/oska_timeline_track.h"
#include "engine/animation/oska_variant.h"
#include "engine/scripting/oska_lua_ref.h"

namespace oska {

class TweenAnimationSystem;

// Stores the value into object[key] as the matching Lua value (vec4, vec3,
// vec2, float, Color, Rect2f; metamethods take part); other kinds leave the
// field unchanged. A Lua error in the store is thrown as lua::Error.
void setLuaField(const LuaRef& object, const char* key, const Variant& value);

// An applier that ignores its target and writes the value into object[key].
// Every copy holds its own reference to the object, so the object lives as
// long as any copy. A store that fails is logged once per applier and
// skipped.
TrackApplier makeLuaFieldApplier(const LuaRef& object, const char* key);

// Publishes the API into the state; oska.tweenSystem needs the global table
// oska (a missing one is logged and the field skipped).
void registerTimelineBindings(lua_State* L, TweenAnimationSystem& system);

}  // namespace oska
