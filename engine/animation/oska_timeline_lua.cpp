/*
 * Exposes timelines to Lua and lets tracks write their values into fields of Lua objects. Script
 * arguments are turned into Variants by timelineValue, and a track reaches Lua as a ScriptTrack
 * that is looked up again on each use. In the other direction, an applier built by
 * makeLuaFieldApplier passes each value to setLuaField, which stores it under a protected call.
 * Functions called by scripts report bad input by throwing lua::Error, whereas a failing store
 * inside an applier is logged and swallowed. registerTimelineBindings ties these together and
 * publishes the globals.
 */
#include "engine/animation/oska_timeline_lua.h"

#include <memory>
#include <string>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/data_structures/oska_log.h"
#include "engine/scripting/oska_lua.h"

namespace oska {

namespace {

// A value a script hands to a timeline: a TimelineValue, or a number,
// boolean, vector, colour or rectangle taken as the value of that kind.
struct TimelineArgument {
    Variant value;
};

// Tests whether the userdata at i holds a T. A null out makes this a pure type test; otherwise the
// object is copied, so the Variant does not depend on the userdata staying alive.
template <typename T>
bool boxedAs(lua_State* L, int i, Variant* out) {
    lua::Box* box = lua::toBoxOf<T>(L, i);
    if (!box) return false;
    if (out) *out = *static_cast<const T*>(lua::resolve(box));
    return true;
}

// Whether the value at i is one a timeline takes; stores it in out when given.
bool timelineValue(lua_State* L, int i, Variant* out) {
    // Switching on the actual type keeps strings out: lua_tonumber would convert "12", but its
    // type is LUA_TSTRING and it is refused. Numbers are stored as float, so 3 arrives as 3.0f.
    switch (lua_type(L, i)) {
        case LUA_TNUMBER:
            if (out) *out = static_cast<float>(lua_tonumber(L, i));
            return true;
        case LUA_TBOOLEAN:
            if (out) *out = lua_toboolean(L, i) != 0;
            return true;
        case LUA_TUSERDATA:
            // The first match wins and ends the chain, so out is written at most once. A boxed
            // Variant is taken over with whatever kind it holds.
            return boxedAs<Variant>(L, i, out) || boxedAs<glm::vec2>(L, i, out) || boxedAs<glm::vec3>(L, i, out) ||
                   boxedAs<glm::vec4>(L, i, out) || boxedAs<Color>(L, i, out) || boxedAs<Rect2f>(L, i, out);
        default:
            return false;
    }
}

}  // namespace

namespace lua {
// Lets bound functions take a TimelineArgument parameter. The specialization has to be declared
// ahead of the bindings below that cause it to be used.
template <>
struct Stack<TimelineArgument> {
    static bool check(lua_State* L, int i) { return timelineValue(L, i, nullptr); }
    // Does not report a mismatch: the result of timelineValue is ignored and the Variant keeps its
    // initial state, so call check first, as callApplier does.
    static TimelineArgument get(lua_State* L, int i) {
        TimelineArgument argument;
        timelineValue(L, i, &argument.value);
        return argument;
    }
    static std::string wanted() { return "a number, true or false, a Vec2, a Vec3, a Vec4, a Color or a Rect2f"; }
};
}  // namespace lua

namespace {

// A script's handle on a track: the timeline it belongs to and the track's
// place in the pools. Tracks move when the pools change, so the handle is
// looked up on every use, and one that no longer names a track of its
// timeline raises a Lua error.
struct ScriptTrack {
    // Weak, so a script holding on to a track does not keep its timeline alive; once the timeline
    // is gone, resolve throws.
    std::weak_ptr<Timeline> timeline;
    TrackHandle handle;

    // Both the handle and the pool flag must match. A track switched to inactive through
    // setTrackActive is therefore not found by a ScriptTrack made while it was active. Use the
    // reference at once and do not store it, since tracks move when the pools change.
    TimelineTrack& resolve() const {
        std::shared_ptr<Timeline> owner = timeline.lock();
        if (owner) {
            for (const TrackHandle& h : owner->trackHandles()) {
                if (h.handle != handle.handle || h.active != handle.active) continue;
                if (TimelineTrack* track = owner->trackFromHandle(h)) return *track;
            }
        }
        throw lua::Error("the TimelineTrack this value refers to no longer exists");
    }
};

// Tracks made by scripts start empty; clip operations take such a track as a
// clip track.
TimelineTrack& clipTrack(const ScriptTrack& ref) {
    // Only an empty track is converted. One that already has items keeps its type, whatever that
    // is, so its content is never reinterpreted here.
    TimelineTrack& track = ref.resolve();
    if (track.numItems() == 0 && track.getType() != TrackType::Clips) track.convertTo(TrackType::Clips);
    return track;
}

// Scripts pass the ease type as an integer from 0 to kEaseTypeCount - 1. The range is checked
// before the cast, so -1 and kEaseTypeCount itself both throw.
EaseType easeType(std::int64_t value) {
    if (value < 0 || value >= static_cast<std::int64_t>(kEaseTypeCount)) {
        throw lua::Error("unknown ease type " + std::to_string(value));
    }
    return static_cast<EaseType>(value);
}

// Turns an empty shared pointer into a script error instead of a null dereference; the Timeline
// methods below go through it.
Timeline& owned(const std::shared_ptr<Timeline>& timeline) {
    if (!timeline) throw lua::Error("a Timeline is required");
    return *timeline;
}

// Pushes exactly one value in every branch, which setLuaField relies on when it addresses the
// object at -2.
void pushVariant(lua_State* L, const Variant& value) {
    switch (value.kind()) {
        case Variant::Float: lua_pushnumber(L, value.get<float>()); break;
        case Variant::Vec2: lua::pushOwned<glm::vec2>(L, value.get<glm::vec2>()); break;
        case Variant::Vec3: lua::pushOwned<glm::vec3>(L, value.get<glm::vec3>()); break;
        case Variant::Vec4: lua::pushOwned<glm::vec4>(L, value.get<glm::vec4>()); break;
        case Variant::ColorKind: lua::pushOwned<Color>(L, value.get<Color>()); break;
        case Variant::Rect2fKind: lua::pushOwned<Rect2f>(L, value.get<Rect2f>()); break;
        default: lua_pushnil(L); break;
    }
}

// Keep this list in step with pushVariant. A kind accepted here but not handled there would be
// pushed as nil, and assigning nil erases the field instead of leaving it unchanged.
bool storableInLua(const Variant& value) {
    switch (value.kind()) {
        case Variant::Float:
        case Variant::Vec2:
        case Variant::Vec3:
        case Variant::Vec4:
        case Variant::ColorKind:
        case Variant::Rect2fKind: return true;
        default: return false;
    }
}

// The function timeline.apply returns: the applier is its upvalue.
int callApplier(lua_State* L) {
    lua::Box* box = lua::toBoxOf<TrackApplier>(L, lua_upvalueindex(1));
    if (!box) throw lua::Error("the applier of this function is missing");
    // Argument 1 is required but not looked at; the value to apply is argument 2.
    if (lua_gettop(L) != 2 || !lua::Stack<TimelineArgument>::check(L, 2)) throw lua::Error(lua::kNoMatchingCall);
    const Variant value = lua::Stack<TimelineArgument>::get(L, 2).value;
    const TrackApplier& applier = *static_cast<TrackApplier*>(lua::resolve(box));
    // The target can be null because the appliers stored by apply ignore it and write to the
    // object they captured.
    if (applier) applier(nullptr, value);
    return 0;
}

int apply(lua_State* L) {
    // Takes an object and a field name. The exact type test is deliberate in effect: lua_isstring
    // would accept numbers as well.
    if (lua_gettop(L) != 2 || lua_type(L, 2) != LUA_TSTRING) throw lua::Error(lua::kNoMatchingCall);
    const std::string key = lua::Stack<std::string>::get(L, 2);
    lua_pushvalue(L, 1);
    TrackApplier applier = makeLuaFieldApplier(LuaRef::fromTop(L), key.c_str());
    lua::pushOwned<TrackApplier>(L, std::move(applier));
    // The closure takes the applier just pushed off the stack as its first upvalue, where
    // callApplier looks for it.
    lua_pushcclosure(L, &lua::trampoline<&callApplier>, 1);
    return 1;
}

int addTrack(lua_State* L) {
    // As a raw binding this checks the stack itself: timeline, track name, object, field name. The
    // object in third place is not type-checked.
    if (lua_gettop(L) != 4 || !lua::Stack<std::shared_ptr<Timeline>>::check(L, 1) || lua_type(L, 2) != LUA_TSTRING ||
        lua_type(L, 4) != LUA_TSTRING) {
        throw lua::Error(lua::kNoMatchingCall);
    }
    std::shared_ptr<Timeline> timeline = lua::Stack<std::shared_ptr<Timeline>>::get(L, 1);
    owned(timeline);
    const std::string name = lua::Stack<std::string>::get(L, 2);
    const std::string key = lua::Stack<std::string>::get(L, 4);
    lua_pushvalue(L, 3);
    const TrackApplier applier = makeLuaFieldApplier(LuaRef::fromTop(L), key.c_str());
    if (!timeline->addTrack(name, applier)) throw lua::Error("the track could not be added to the timeline");
    // addTrack appends, so the last handle is the new track's. The handle is kept instead of the
    // returned pointer, which is valid only until the active pool next changes.
    lua::pushOwned<ScriptTrack>(L, ScriptTrack{timeline, timeline->trackHandles().back()});
    return 1;
}

// Usertypes that scripts only obtain from the API get no constructor.
void removeConstructor(lua_State* L, const char* name) {
    // Call this after the usertype has been registered under the name. Anything but a table is
    // left alone, and the final pop removes the looked-up global in both cases.
    lua_getglobal(L, name);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "new");
    }
    lua_pop(L, 1);
}

}  // namespace

void setLuaField(const LuaRef& object, const char* key, const Variant& value) {
    if (!object.valid() || !storableInLua(value)) return;
    lua_State* L = object.state();
    const std::string field = key ? key : "";
    // lua_setfield can run a __newindex metamethod and raise an error, so the push and the store
    // happen inside the protected call.
    lua::protect(L, [&](lua_State* S) {
        object.push();
        pushVariant(S, value);
        lua_setfield(S, -2, field.c_str());
        lua_pop(S, 1);
    });
}

TrackApplier makeLuaFieldApplier(const LuaRef& object, const char* key) {
    // The lambda is mutable because it remembers that it has reported. The flag is copied with the
    // closure, so copies made before a failure each log their own first one.
    return [object, field = std::string(key ? key : ""), reported = false](void*, const Variant& value) mutable {
        try {
            setLuaField(object, field.c_str(), value);
        } catch (const std::exception& e) {
            if (!reported) {
                reported = true;
                OSKA_ERROR("A timeline track could not set the Lua field \"%s\": %s", field.c_str(), e.what());
            }
        }
    };
}

void registerTimelineBindings(lua_State* L, TweenAnimationSystem& system) {
    log(LOG_VERBOSE, "oska::TweenAnimationSystem::onInitialize", 297,
        "Setting Up the Lua Bindings for Timeline Based Animations.");

    lua_getglobal(L, "oska");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        OSKA_WARN("The global table oska does not exist: it is created to hold oska.tweenSystem.");
        lua_newtable(L);
        // lua_setglobal pops its value, so a second copy of the table stays on the stack to
        // receive tweenSystem below.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "oska");
    }
    lua::pushReference(L, &system);
    lua_setfield(L, -2, "tweenSystem");
    lua_pop(L, 1);

    lua::Usertype<TweenAnimationSystem>(L, "TweenAnimationSystem")
        .method("makeTimeline", [](TweenAnimationSystem& s) { return s.makeTimeline(); });
    removeConstructor(L, "TweenAnimationSystem");
    lua::Usertype<Timeline> timeline(L, "Timeline");
    lua::Usertype<ScriptTrack> track(L, "TimelineTrack");
    removeConstructor(L, "TimelineTrack");

    using TimelinePtr = std::shared_ptr<Timeline>;
    timeline.method("isPlaying", [](const TimelinePtr& t) { return owned(t).isPlaying(); })
        .method("isPaused", [](const TimelinePtr& t) { return owned(t).isPaused(); })
        .method("play", [](const TimelinePtr& t) { owned(t).play(); })
        .method("pause", [](const TimelinePtr& t) { owned(t).pause(); })
        .method("currentTime", [](const TimelinePtr& t) { return owned(t).currentTime(); })
        .method("seek", [](const TimelinePtr& t, float time) { owned(t).seek(time); })
        .method("step", [](const TimelinePtr& t, float dt) { owned(t).step(dt); })
        .method("seekAndPause", [](const TimelinePtr& t, float time) { owned(t).seekAndPause(time); })
        .method("restart", [](const TimelinePtr& t) { owned(t).restart(); })
        .method("speed", [](const TimelinePtr& t) { return owned(t).speed(); })
        .method("setSpeed", [](const TimelinePtr& t, float speed) { owned(t).setSpeed(speed); })
        .method("clear", [](const TimelinePtr& t) { owned(t).clear(); })
        .method("numTracks", [](const TimelinePtr& t) { return owned(t).numTracks(); })
        .raw<&addTrack>("addTrack")
        .method("setTrackActive",
                [](const TimelinePtr& t, std::uint64_t index, bool active) {
                    Timeline& tl = owned(t);
                    // Raises the error in the script, where setTrackActive itself would only
                    // report it and change nothing. Indices start at 0: with two tracks, 0 and 1
                    // pass and 2 throws.
                    if (index >= tl.numTracks()) throw lua::Error("Invalid index passed into Timeline::setTrackActive");
                    tl.setTrackActive(index, active);
                })
        .method("removeTrack", [](const TimelinePtr& t, std::uint64_t index) { owned(t).removeTrack(index); });

    track
        .method("addClip",
                [](const ScriptTrack& r, std::int64_t ease, TimelineArgument start, TimelineArgument end, float startTime,
                   float duration) {
                    // A new track has no items yet, so the first addClip also makes it a clip
                    // track by way of clipTrack.
                    return clipTrack(r).addClip(easeType(ease), std::move(start.value), std::move(end.value),
                                                startTime, duration);
                })
        .method("addAfter",
                [](const ScriptTrack& r, std::uint64_t index, std::int64_t ease, TimelineArgument start,
                   TimelineArgument end, float duration) {
                    // The new clip is placed relative to the clip at index, so a duration is
                    // passed but no start time.
                    return clipTrack(r).addAfter(index, easeType(ease), std::move(start.value), std::move(end.value),
                                             duration);
                })
        .method("addBefore",
                [](const ScriptTrack& r, std::uint64_t index, std::int64_t ease, TimelineArgument start,
                   TimelineArgument end, float duration) {
                    return clipTrack(r).addBefore(index, easeType(ease), std::move(start.value), std::move(end.value),
                                             duration);
                })
        .method("removeClip", [](const ScriptTrack& r, std::uint64_t index) { clipTrack(r).removeClip(index); });

    // Builds the global table timeline with its single function apply, replacing any earlier
    // global of that name.
    lua_newtable(L);
    lua_pushcfunction(L, &lua::trampoline<&apply>);
    lua_setfield(L, -2, "apply");
    lua_setglobal(L, "timeline");
}

}  // namespace oska
