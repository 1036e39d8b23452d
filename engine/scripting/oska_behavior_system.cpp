/*
 * Runs the hooks of the behaviours in an area's activation list and creates behaviours from
 * registered names. Each frame phase walks a copy of the list held in the step arena and checks
 * every entry again before using it, since a hook may destroy behaviours. The end phase then sets
 * run frequencies from the distance to the view centre, and isDueThisFrame tests them against
 * m_tick in the following steps. The tick moves on after that, so the begin, update and end phases
 * of a step normally share one value. Events and editor updates walk the live list and ignore run
 * frequencies.
 */
#include "engine/scripting/oska_behavior_system.h"

#include <algorithm>

#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/scripting/oska_lua_behavior.h"

namespace oska {

namespace {

// One ring of the throttle: up to this squared, zoomed distance a behaviour runs once every
// `frequency` ticks.
struct DistanceStep {
    float limit;
    std::uint8_t frequency;
};
// The limits are squares (9025 is 95 x 95, 25 is 5 x 5) and must stay in descending order, because
// throttle stops at the first one that is exceeded.
constexpr DistanceStep kDistanceTable[] = {
    {9025.0f, 14}, {4900.0f, 8}, {2025.0f, 6}, {1024.0f, 5}, {625.0f, 4}, {324.0f, 3}, {100.0f, 2}, {25.0f, 1},
};

}  // namespace

void BehaviorSystem::onInitialize(Engine&) {
    registerFactory<LuaBehavior>("Lua Behavior");
    log(LOG_VERBOSE, "oska::BehaviorSystem::onInitialize", __LINE__, "Behavior System initialized.");
}

void BehaviorSystem::registerFactory(const char* displayName, BehaviorFactory factory) {
    if (!displayName || !factory) return;
    m_factories.emplace(displayName, factory);
}

// The display name is not checked here, so an alias may be added before its factory; it is
// resolved at lookup.
void BehaviorSystem::addAlias(const char* alias, const char* displayName) {
    if (alias && displayName) m_aliases.emplace(alias, displayName);
}

std::string BehaviorSystem::registeredName(const std::string& name) const {
    if (m_factories.findValue(name)) return name;
    // Only one step is followed: an alias that names another alias gives an empty result.
    if (const std::string* alias = m_aliases.findValue(name); alias && m_factories.findValue(*alias)) return *alias;
    return {};
}

const char* BehaviorSystem::displayNameOf(const Behavior& behavior) const {
    // The lookup is by the exact class, so a class derived from a registered one falls back to
    // getName. The map keeps the pointer it was given, so the text must outlive this system.
    auto it = m_displayNames.find(std::type_index(typeid(behavior)));
    return it != m_displayNames.end() ? it->second : behavior.getName();
}

// Looks up names in the same order as registeredName: the name itself first, then its alias. An
// unknown name is logged and creates nothing.
void BehaviorSystem::createBehavior(const std::string& name, Entity& owner, JsonValue& data, bool fromCopy) {
    const BehaviorFactory* factory = m_factories.findValue(name);
    if (!factory) {
        if (const std::string* alias = m_aliases.findValue(name)) factory = m_factories.findValue(*alias);
    }
    if (!factory) {
        log(LOG_ERROR, "oska::BehaviorSystem::createBehavior", 50,
            "Could not create behavior [%s] as it was not registered.", name.c_str());
        return;
    }
    (*factory)(owner, data, fromCopy);
}

void BehaviorSystem::notifyCollisionEnter(const CollisionEvent& event) {
    event.dispatch(COLLISION_ENTER, &Behavior::onCollisionEnter);
}

void BehaviorSystem::notifyCollisionStay(const CollisionEvent& event) {
    event.dispatch(COLLISION_STAY, &Behavior::onCollisionStay);
}

void BehaviorSystem::notifyCollisionExit(const CollisionEvent& event) {
    event.dispatch(COLLISION_EXIT, &Behavior::onCollisionExit);
}

bool BehaviorSystem::isDueThisFrame(const Behavior& behavior) const {
    const std::uint8_t frequency = behavior.runFrequency();
    // Zero means every tick and must be tested first, as a remainder by zero is undefined. A
    // frequency of 5 runs at ticks 0, 5, 10 and so on.
    return frequency == 0 || m_tick % frequency == 0;
}

BehaviorSystem::Snapshot BehaviorSystem::snapshotBehaviors(Engine& engine, Area& area) {
    Snapshot snapshot;
    snapshot.removals = area.behaviorRemovals;
    if (area.activationList.empty()) return snapshot;
    const std::size_t n = area.activationList.size();
    auto* items = static_cast<Behavior**>(engine.stepAllocator().allocate(sizeof(Behavior*) * n, 8));
    // The count stays 0, so the calling phase runs no hooks, and at the end phase the run
    // frequencies keep their values.
    if (!items) {
        OSKA_ERROR("The step arena cannot hold a snapshot of %zu behaviours.", n);
        return snapshot;
    }
    std::copy(area.activationList.begin(), area.activationList.end(), items);
    snapshot.items = items;
    snapshot.count = n;
    return snapshot;
}

bool BehaviorSystem::stillListed(const Snapshot& snapshot, Area& area, Behavior* behavior) {
    // Nothing left the list since the snapshot: every entry is alive.
    if (area.behaviorRemovals == snapshot.removals) return true;
    // The pointer is only compared, never followed, so it may belong to a destroyed behaviour.
    // This search is linear, and runs only once the removal count has changed.
    return std::find(area.activationList.begin(), area.activationList.end(), behavior) != area.activationList.end();
}

void BehaviorSystem::onFrameBegin(Engine& engine, Area& area) {
    const Snapshot s = snapshotBehaviors(engine, area);
    for (std::size_t i = 0; i < s.count; ++i) {
        Behavior* b = s.items[i];
        // Must come before the due and flag tests, which read through b.
        if (!stillListed(s, area, b)) continue;
        if (isDueThisFrame(*b) && b->hasFlags(FRAME_HOOKS)) b->onFrameBegin();
    }
}

void BehaviorSystem::onFrameUpdate(Engine& engine, Area& area, float dt) {
    const Snapshot s = snapshotBehaviors(engine, area);
    for (std::size_t i = 0; i < s.count; ++i) {
        Behavior* b = s.items[i];
        if (!stillListed(s, area, b)) continue;
        if (isDueThisFrame(*b) && b->hasFlags(FRAME_HOOKS)) {
            // A throttled behaviour gets the time of the steps it sat out, taking them to be as
            // long as this one: frequency 4 with dt 0.016 passes 0.064. The minimum of 1 keeps a
            // frequency of 0 from passing no time at all.
            const std::uint8_t frequency = std::max<std::uint8_t>(b->runFrequency(), 1);
            b->onUpdate(dt * static_cast<float>(frequency));
        }
    }
}

void BehaviorSystem::onFrameEnd(Engine& engine, Area& area) {
    const Snapshot s = snapshotBehaviors(engine, area);
    for (std::size_t i = 0; i < s.count; ++i) {
        Behavior* b = s.items[i];
        if (!stillListed(s, area, b)) continue;
        if (isDueThisFrame(*b) && b->hasFlags(FRAME_HOOKS)) b->onFrameEnd();
        // Checked again because onFrameEnd may have destroyed b. Debug drawing does not wait for
        // the behaviour to be due.
        if (stillListed(s, area, b) && b->hasFlags(DEBUG_DRAW)) b->onDebugDraw();
    }
    throttle(area, s);
    // The tick counts the steps the area has been played: a paused step (the
    // loading screen's too, however long it takes) does not move it, so the
    // throttled behaviours fall due at the same points of play every time.
    if (engine.getMode() != MODE_PAUSED) ++m_tick;
}

void BehaviorSystem::throttle(Area& area, const Snapshot& s) {
    const glm::vec3& camera = area.camera.position();
    // The camera position is subtracted, so the centre moves against it: a camera at (3, 1) gives
    // (5, 3.5).
    viewCentre = glm::vec2(8.0f - camera.x, 4.5f - camera.y);
    const float zoom = area.camera.scale().x;
    for (std::size_t i = 0; i < s.count; ++i) {
        Behavior* b = s.items[i];
        if (!stillListed(s, area, b) || b->hasFlags(NO_THROTTLE)) continue;
        if (!distanceThrottling) {
            // Puts back to every tick those slowed down before throttling was switched off.
            b->setRunFrequency(1);
            continue;
        }
        const glm::vec3& q = b->owner()->transform().worldPosition();
        const float dy = viewCentre.y - q.y;
        const float dx = viewCentre.x - q.x;
        // Kept squared to match the table and spare a root. With dx 30, dy 0 and zoom 1, v is 900:
        // it passes the limits down to 1024 and fails at 625, giving frequency 5. At zoom 2, v is
        // 3600 and the result is 8.
        const float v = (dy * dy + dx * dx) * zoom * zoom;
        std::uint8_t frequency = 14;
        for (const DistanceStep& step : kDistanceTable) {
            // Negated so that a NaN distance stops at once and keeps the slowest frequency, 14.
            if (!(v <= step.limit)) break;
            frequency = step.frequency;
        }
        b->setRunFrequency(frequency);
    }
}

void BehaviorSystem::onEvent(Engine&, Area& area, const Event& event) {
    // Starts the count afresh for the new area, where every behaviour is due at tick 0.
    if (event.type == EVENT_AREA_CHANGED) m_tick = 0;
    // Hooks may add or destroy behaviours: walk by index over the count taken
    // at entry and re-check the size.
    const std::size_t n = area.activationList.size();
    for (std::size_t i = 0; i < n && i < area.activationList.size(); ++i) {
        Behavior* b = area.activationList[i];
        switch (event.type) {
            case EVENT_KEY_PRESS:
                if (b->hasFlags(KEY_DOWN)) b->onKeyDown(event.key);
                break;
            case EVENT_KEY_REPEAT:
                if (b->hasFlags(KEY_HELD)) b->onKeyHeld(event.key);
                break;
            case EVENT_KEY_RELEASE:
                if (b->hasFlags(KEY_UP)) b->onKeyUp(event.key);
                break;
            default:
                // Key events go to the key hooks alone; onEvent gets the other types.
                if (b->hasFlags(EVENT_HOOK)) b->onEvent(event);
                break;
        }
    }
}

void BehaviorSystem::onEditorUpdate(Engine&, Area& area) {
    const std::size_t n = area.activationList.size();
    for (std::size_t i = 0; i < n && i < area.activationList.size(); ++i) {
        Behavior* b = area.activationList[i];
        if (b->hasFlags(EDITOR_HOOK)) b->onEditorUpdate();
        // onEditorUpdate may have changed the list, so b is read again only if its slot still
        // holds it.
        if (i < area.activationList.size() && area.activationList[i] == b && b->hasFlags(DEBUG_DRAW)) b->onDebugDraw();
    }
}

}  // namespace oska
