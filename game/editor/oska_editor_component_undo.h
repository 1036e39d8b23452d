#pragma once
// Undo steps of the entity inspector.
//
// The entity's own fields: a finished rename is one step; so is each
// finished edit of "is active", "is serializable" and the transform
// (position, scale, rotation, origin), typed or dragged. Behaviour sections:
// each finished edit of a behaviour's fields (its update frequency too) is
// one step holding the behaviour's saved data before and after; a Lua
// behaviour's fields and fields a behaviour does not save are not recorded.
//
// Adding and removing a component: an add is undone by removing that kind
// again; a removal keeps a full copy of the component and its undo puts the
// copy back as it was (same settings, asset handles and lists, a new pool
// handle).
//
// Edits made in the component sections: one step per finished edit (a drag or
// a text entry is one step when it ends, a click is one step at once), never
// one per frame. A step holds the component's saved members (its JSON object,
// as the area file has it) before and after the edit; undo and redo read them
// back into the entity's component of that kind through the member table, so
// the component's setters keep derived data consistent (a collider's mass and
// normals, an animation's frames). A kind the entity no longer has, or an
// entity that was destroyed (and not brought back by an undone delete),
// makes the step do nothing.

#include <functional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include <imgui.h>
#include <imgui_internal.h>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_component_json.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_given.h"
#include "game/editor/oska_editor_undo.h"

namespace editor {

class ComponentEditAction final : public EditorAction {
public:
    // Reads the members into the entity's component of the action's kind;
    // false when the entity has none.
    using Apply = bool (*)(oska::Entity& entity, const oska::JsonValue& members);

    ComponentEditAction(oska::Entity* target, Apply apply, oska::JsonValue before, oska::JsonValue after);
    void undo() override { put(oldMembers); }
    void redo() override { put(newMembers); }

    oska::EntityHandle entity;
    Apply applyMembers;
    oska::JsonValue oldMembers;
    oska::JsonValue newMembers;

private:
    void put(const oska::JsonValue& members);
};

namespace detail {

// Members a section records itself and the generic step leaves out (the
// sprite's colour has its own step).
template <typename T>
inline const char* memberRecordedApart() {
    return nullptr;
}
template <>
inline const char* memberRecordedApart<oska::SpriteComponent>() {
    return "color";
}

// State a section edits that the saved members leave out.
template <typename T>
inline void writeEditedState(const T&, oska::JsonValue&) {}
template <typename T>
inline void readEditedState(T&, const oska::JsonValue&) {}
// A body's motion is not saved with it, but its section edits it.
template <>
inline void writeEditedState<oska::RigidBodyComponent>(const oska::RigidBodyComponent& body, oska::JsonValue& out) {
    oska::JsonCodec<glm::vec2>::write(body.position, out["position"]);
    oska::JsonCodec<glm::vec2>::write(body.velocity, out["velocity"]);
    oska::JsonCodec<glm::vec2>::write(body.force, out["acceleration"]);
    oska::JsonCodec<float>::write(body.angularVelocity, out["angularVelocity"]);
    oska::JsonCodec<float>::write(body.torque, out["torque"]);
}
template <>
inline void readEditedState<oska::RigidBodyComponent>(oska::RigidBodyComponent& body, const oska::JsonValue& in) {
    if (const oska::JsonValue* v = in.find("position")) oska::JsonCodec<glm::vec2>::read(body.position, *v);
    if (const oska::JsonValue* v = in.find("velocity")) oska::JsonCodec<glm::vec2>::read(body.velocity, *v);
    if (const oska::JsonValue* v = in.find("acceleration")) oska::JsonCodec<glm::vec2>::read(body.force, *v);
    if (const oska::JsonValue* v = in.find("angularVelocity")) oska::JsonCodec<float>::read(body.angularVelocity, *v);
    if (const oska::JsonValue* v = in.find("torque")) oska::JsonCodec<float>::read(body.torque, *v);
}

// A collider's "vertices_in_place" is saved only when set; the section's
// states hold it either way, so that going back to a state puts it back.
template <>
inline void writeEditedState<oska::ColliderComponent>(const oska::ColliderComponent& collider, oska::JsonValue& out) {
    out["vertices_in_place"].setBool(collider.vertices_in_place);
}

// A step's states keep references by their entities' identities, as the
// steps that bring whole entities back do: a reference put back by undo or
// redo names the entity it named, wherever that entity stands by then.
template <typename T>
void snapshotMembers(const T& component, oska::JsonValue& out) {
    const oska::KeptReferences kept;
    oska::writeJsonMembers(component, out);
    writeEditedState(component, out);
    if (const char* apart = memberRecordedApart<T>()) out.getObject().remove(apart);
}

// What follows from a component's members beyond the component itself.
template <typename T>
inline void settleMembers(oska::Entity&, T&) {}
// A body's position is where its entity stands.
template <>
inline void settleMembers<oska::RigidBodyComponent>(oska::Entity& entity, oska::RigidBodyComponent& body) {
    oska::Entity* owner = body.owner() ? body.owner() : &entity;
    const float z = owner->transform().localPosition().z;
    owner->transform().setPosition(glm::vec3(body.position, z));
}

// A light that is not recalculated every frame takes its restored shape.
template <>
inline void settleMembers<oska::LightComponent>(oska::Entity&, oska::LightComponent& light) {
    light.bounds_dirty = true;
    light.geometry_dirty = true;
}

template <typename T>
bool applyMembers(oska::Entity& entity, const oska::JsonValue& members) {
    T* component = entity.getComponent<T>();
    if (!component) return false;
    const oska::KeptReferences kept;
    oska::readJsonMembers(*component, members);
    readEditedState(*component, members);
    settleMembers(entity, *component);
    return true;
}

void recordComponentEdit(oska::Entity* entity, ComponentEditAction::Apply apply, oska::JsonValue before,
                         oska::JsonValue after);

// Records a step from the state `from` to the edited object's state now.
using RecordFrom = std::function<void(const oska::JsonValue& from)>;

// The GUI's item in use as it stood before a section was drawn, to tell the
// section's own items from the others.
struct SectionWatch {
    ImGuiID aliveBefore = 0;
    bool previousAliveBefore = false;
};
SectionWatch watchSection();

// Follows one edit of `target` over the frames it takes. `before` and `after`
// are the target's state around this frame's drawing, `watch` what the GUI
// said before it; `recorder` gives what records the step, asked for only in
// a frame that changed something. A change is the user's when an item of the
// section is in use or was left in this frame, or something was dropped on
// it; anything else (the game running, a rule applied to values set from
// elsewhere) is no edit. A change made in one frame (a click) is a step at
// once; one made while an item stays in use (a drag, a text entry) becomes
// the pending edit, a step once that item is left.
void followEdit(const SectionWatch& watch, EditTarget target, oska::JsonValue before, const oska::JsonValue& after,
                const std::function<RecordFrom()>& recorder);

template <typename T>
RecordFrom componentRecorder(oska::Entity& entity) {
    return [key = oska::EntityHandle(&entity)](const oska::JsonValue& from) {
        oska::Entity* e = key.get();
        T* component = e ? e->getComponent<T>() : nullptr;
        if (!component) return;
        oska::JsonValue now;
        snapshotMembers(*component, now);
        if (!(from == now)) recordComponentEdit(e, &applyMembers<T>, from, std::move(now));
    };
}

}  // namespace detail

namespace detail {
// What a section shows of a component beside its values and the level does
// not save (a light's extents drawn).
template <typename T>
inline void writeShownState(const T&, oska::JsonValue&) {}
template <typename T>
inline void readShownState(T&, const oska::JsonValue&) {}
template <>
inline void writeShownState<oska::LightComponent>(const oska::LightComponent& light, oska::JsonValue& out) {
    out["draw extents"].setBool(light.draw_extents);
}
template <>
inline void readShownState<oska::LightComponent>(oska::LightComponent& light, const oska::JsonValue& in) {
    if (const oska::JsonValue* v = in.find("draw extents"); v && v->isBool()) light.draw_extents = v->getBool();
}

// Everything a section may change of a component, as applyMembers and
// readShownState read it.
template <typename T>
void fullState(const T& component, oska::JsonValue& out) {
    const oska::KeptReferences kept;
    oska::writeJsonMembers(component, out);
    writeEditedState(component, out);
    writeShownState(component, out);
}
// A state put back over a refused edit leaves the entity where it stood
// (`at`): a body's place is its entity's.
template <typename T>
inline void keepPlace(const glm::vec3&, oska::JsonValue&) {}
template <>
inline void keepPlace<oska::RigidBodyComponent>(const glm::vec3& at, oska::JsonValue& state) {
    oska::JsonCodec<glm::vec2>::write(glm::vec2(at.x, at.y), state["position"]);
}
}  // namespace detail

// Draws a component's section and records the edits it made. Drawn
// read-only (values a prefab gives), whatever the section changed is put
// back and the status line says why: nothing is recorded.
template <typename T, typename Draw>
bool inspectWithUndo(oska::Entity& entity, T* component, Draw&& draw) {
    if (const std::string* refused = refusedEditHere()) {
        const std::string words = *refused;
        oska::JsonValue was;
        detail::fullState(*component, was);
        const glm::vec3 place = entity.transform().localPosition();
        draw();
        if (T* now = entity.getComponent<T>()) {
            oska::JsonValue after;
            detail::fullState(*now, after);
            if (!(was == after) || entity.transform().localPosition() != place) {
                detail::keepPlace<T>(place, was);
                detail::applyMembers<T>(entity, was);
                detail::readShownState(*now, was);
                if (entity.transform().localPosition() != place) entity.transform().setPosition(place);
                showStatus(words);
            }
        }
        return false;
    }
    oska::JsonValue before;
    detail::snapshotMembers(*component, before);
    const detail::SectionWatch watch = detail::watchSection();
    const bool result = draw();
    oska::JsonValue after;
    detail::snapshotMembers(*component, after);
    detail::followEdit(watch, EditTarget{oska::EntityHandle(&entity), &typeid(T)}, std::move(before), after,
                       [&entity] { return detail::componentRecorder<T>(entity); });
    return result;
}

// ---- the entity's own fields and its behaviours ----------------------------------------

// A finished rename: undo and redo give the entity the name the step holds,
// exactly while no other entity where it stands has it (Entity::
// setNameIfFree), else numbered as a new entity of that name would be.
class RenameAction final : public EditorAction {
public:
    RenameAction(oska::Entity* target, std::string before, std::string after);
    void undo() override { rename(oldName); }
    void redo() override { rename(newName); }

    oska::EntityHandle entity;
    std::string oldName;
    std::string newName;

private:
    void rename(const std::string& name);
};

// "is serializable" as the Inspector switches it: a root that joins the
// saved roots under a name one of them holds is numbered, as a new entity of
// that name would be, so the saved roots' names stay unique (a path names
// one of them).
void switchSerializable(oska::Entity& entity, bool on);

// An edit of the entity's activity, serialisation flag or transform: both
// states hold all three ("is active", "is serializable", "transform") and
// the name, which a root joining the saved roots may have numbered.
class EntityEditAction final : public EditorAction {
public:
    EntityEditAction(oska::Entity* target, oska::JsonValue before, oska::JsonValue after);
    void undo() override { put(oldFields); }
    void redo() override { put(newFields); }

    oska::EntityHandle entity;
    oska::JsonValue oldFields;
    oska::JsonValue newFields;

private:
    void put(const oska::JsonValue& fields);
};

// An edit in a behaviour's section: the behaviour's saved data (what an area
// file stores of it, the update frequency too) before and after; undo and
// redo read it back into the entity's behaviour of that type, and do nothing
// once the entity has none.
class BehaviorEditAction final : public EditorAction {
public:
    BehaviorEditAction(oska::Entity* target, std::type_index behaviorType, oska::JsonValue before,
                       oska::JsonValue after);
    void undo() override { put(oldData); }
    void redo() override { put(newData); }

    oska::EntityHandle entity;
    std::type_index type;
    oska::JsonValue oldData;
    oska::JsonValue newData;

private:
    void put(const oska::JsonValue& data);
};

// Renames the entity and records it: a name free where the entity stands is
// taken as it is, one taken there is numbered (setName). Nothing when the
// entity keeps its name, and nothing but a word in the status line for a
// name holding '/' (paths are made of names). True when renamed.
bool renameWithUndo(oska::Entity& entity, const std::string& name);
// Switches the entity (and its descendants) on or off and records it as one
// step (EntityEditAction); nothing when it is so already. True when changed.
bool setActiveWithUndo(oska::Entity& entity, bool active);
// Draws the entity's activity, serialisation flag and transform, and records
// the edits made in them.
bool inspectEntityFieldsWithUndo(oska::Entity& entity, const std::function<bool()>& draw);
// Draws a behaviour's own fields and records the edits made in them, as far
// as the behaviour saves them: a Lua behaviour's fields, and fields the
// behaviour does not save, are not recorded.
void inspectBehaviorWithUndo(oska::Entity& entity, oska::Behavior& behavior, const std::function<void()>& draw);

// ---- adding and removing components ----------------------------------------------------
namespace detail {
// A kept copy must not stay tied to the entity's transform node: the entity
// may go before the action does.
template <typename T>
void detachKeptCopy(T& component) {
    if constexpr (requires { component.transform.setParent(nullptr); }) component.transform.setParent(nullptr);
}
}  // namespace detail

// Records that a default component of kind T was added. The kind is
// COMPONENT_REMOVE for both directions.
template <typename T>
class AddComponentAction final : public EditorAction {
public:
    explicit AddComponentAction(oska::Entity* target) : EditorAction(COMPONENT_REMOVE), entity(target) {}
    // Nothing happens when the component is already gone.
    void undo() override {
        if (oska::Entity* e = entity.get()) e->removeComponent<T>();
    }
    // Gives back the present component when there is one.
    void redo() override {
        if (oska::Entity* e = entity.get()) e->addComponent<T>();
    }

    oska::EntityHandle entity;
};

// Records a removal with a copy of the component as it was.
template <typename T>
class RemoveComponentAction final : public EditorAction {
public:
    RemoveComponentAction(oska::Entity* target, const T& component)
        : EditorAction(COMPONENT_REMOVE), entity(target), saved(component) {
        detail::detachKeptCopy(saved);
    }
    // A component of the kind added again meanwhile wins: nothing happens.
    void undo() override {
        oska::Entity* e = entity.get();
        if (e && !e->hasComponent<T>()) e->addComponentCopy<T>(saved);
    }
    void redo() override {
        if (oska::Entity* e = entity.get()) e->removeComponent<T>();
    }

    oska::EntityHandle entity;
    T saved;
};

// Adds a default component of kind T and records it; nothing when the entity
// has one already. Returns the entity's component of kind T (null without an
// entity or when the pool is full).
template <typename T>
T* addComponentWithUndo(oska::Entity* entity) {
    if (!entity) return nullptr;
    if (T* present = entity->getComponent<T>()) return present;
    pushAction<AddComponentAction<T>>(entity);
    return entity->addComponent<T>();
}

// Removes the component of kind T and records a copy of it; nothing when the
// entity has none. True when a component was removed.
template <typename T>
bool removeComponentWithUndo(oska::Entity* entity) {
    if (!entity) return false;
    T* present = entity->getComponent<T>();
    if (!present) return false;
    pushAction<RemoveComponentAction<T>>(entity, *present);
    entity->removeComponent<T>();
    return true;
}

}  // namespace editor
