#pragma once
// Base of every behaviour: the owner, its action lists, the hook flags and
// the update frequency. Hooks run only when their flag is set.

#include <cstdint>
#include <functional>

#include "engine/ai/oska_action_list.h"
#include "engine/input/oska_event.h"

namespace oska {

class Entity;
class EntityRef;
class JsonValue;
struct CollisionEvent;

enum BehaviorFlags : std::uint16_t {
    FRAME_HOOKS = 0x0001,
    KEY_DOWN = 0x0002,
    KEY_HELD = 0x0004,
    KEY_UP = 0x0008,
    COLLISION_ENTER = 0x0010,
    COLLISION_STAY = 0x0020,
    COLLISION_EXIT = 0x0040,
    HEALTH_CHANGED = 0x0080,
    // Every event that is not a key event, through onEvent.
    EVENT_HOOK = 0x0100,
    DEBUG_DRAW = 0x0200,
    NO_THROTTLE = 0x0400,
    LOADING_COPY = 0x0800,
    // onEditorUpdate, once per step while the systems run in editor mode.
    EDITOR_HOOK = 0x1000,
};

class Behavior {
public:
    explicit Behavior(Entity* owner) : m_owner(owner) {}

    virtual void onKeyDown(const KeyEvent&) {}
    virtual void onKeyHeld(const KeyEvent&) {}
    virtual void onKeyUp(const KeyEvent&) {}
    virtual void onFrameBegin() {}
    virtual void onUpdate(float) {}
    virtual void onFrameEnd() {}
    virtual void onCollisionEnter(const CollisionEvent&) {}
    virtual void onCollisionStay(const CollisionEvent&) {}
    virtual void onCollisionExit(const CollisionEvent&) {}
    virtual void onHealthChanged(float, float, float) {}
    virtual void onDebugDraw() {}
    // Shows in editor mode what the behaviour derives in play, without
    // changing anything that is saved.
    virtual void onEditorUpdate() {}
    virtual void onEvent(const Event&) {}
    virtual const char* getName() const = 0;
    // A behaviour with no data of its own says each key of its data read
    // from content but "m_UpdateFrequency": none is read.
    virtual void deserialize(JsonValue& data);
    virtual void serialize(JsonValue&) {}
    virtual void onInspect() {}
    // Calls visit with every entity reference the behaviour stores (a
    // prefab instance makes those naming the prefab's own entities name its
    // own).
    virtual void forEachEntityRef(const std::function<void(EntityRef&)>&) {}
    virtual ~Behavior() = default;

    Entity* owner() const { return m_owner; }
    std::uint16_t flags() const { return m_flags; }
    void setFlags(std::uint16_t mask) { m_flags = static_cast<std::uint16_t>(m_flags | mask); }
    void clearFlags(std::uint16_t mask) { m_flags = static_cast<std::uint16_t>(m_flags & ~mask); }
    bool hasFlags(std::uint16_t mask) const { return (m_flags & mask) == mask; }
    // The update frequency the behaviour was given (by its data, its code or
    // the designer): saved with it. Setting it also sets the frequency it runs at.
    void setUpdateFrequency(std::uint8_t n) { m_updateFrequency = m_runFrequency = n; }
    std::uint8_t getUpdateFrequency() const { return m_updateFrequency; }
    // The frequency it runs at: the given one until the behaviour system's
    // distance throttling derives one each step. Never saved.
    void setRunFrequency(std::uint8_t n) { m_runFrequency = n; }
    std::uint8_t runFrequency() const { return m_runFrequency; }

    // Reads "m_UpdateFrequency" and the class's own data; fromCopy marks data
    // copied from a prefab or another entity while it is read.
    void load(JsonValue* data, bool fromCopy);
    void readBaseFields(JsonValue* data);
    // Writes "m_UpdateFrequency" and the class's own data.
    void save(JsonValue* out);

private:
    Entity* m_owner;

public:
    // The behaviour's named action lists and blackboard; a behaviour that
    // uses them calls actions.update from its onUpdate.
    AIActionManager actions;

private:
    std::uint16_t m_flags = 0;
    std::uint8_t m_updateFrequency = 1;
    std::uint8_t m_runFrequency = 1;
};

}  // namespace oska
