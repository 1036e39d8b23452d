#pragma once
// Adding and removing a component in the entity inspector, as undoable steps.
// An add is undone by removing that kind again; a removal keeps a full copy of
// the component and its undo puts the copy back as it was (same settings,
// asset handles and lists, a new pool handle).

#include <type_traits>

#include "engine/ecs/oska_entity.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_undo.h"

namespace editor {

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
        if (entity) entity->removeComponent<T>();
    }
    // Gives back the present component when there is one.
    void redo() override {
        if (entity) entity->addComponent<T>();
    }
    void forgetEntity(oska::Entity* e) override {
        if (e == entity) entity = nullptr;
    }

    oska::Entity* entity;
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
        if (entity && !entity->hasComponent<T>()) entity->addComponentCopy<T>(saved);
    }
    void redo() override {
        if (entity) entity->removeComponent<T>();
    }
    void forgetEntity(oska::Entity* e) override {
        if (e == entity) entity = nullptr;
    }

    oska::Entity* entity;
    T saved;
};

// Adds a default component of kind T and records it; nothing when the entity
// has one already. Returns the entity's component of kind T (null without an
// entity or when the pool is full).
template <typename T>
T* addComponentWithUndo(oska::Entity* entity) {
    if (!entity) return nullptr;
    if (T* present = entity->getComponent<T>()) return present;
    watchEntity(entity);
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
    watchEntity(entity);
    pushAction<RemoveComponentAction<T>>(entity, *present);
    entity->removeComponent<T>();
    return true;
}

}  // namespace editor
