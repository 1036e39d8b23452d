#pragma once
// Undo and redo: every edit the editor can take back is an action on the undo
// stack; undo moves the newest to the redo stack after reversing it, redo
// moves it back after re-applying it. Recording a new action empties the redo
// stack.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/data_structures/oska_json.h"
#include "game/editor/oska_editor_selection.h"

namespace oska {
class Area;
class Entity;
}  // namespace oska

namespace editor {

enum ActionType : std::int32_t {
    COMPONENT_REMOVE = 0,
    TRANSLATION = 1,
    FIELD_CHANGE = 2,
    SELECTION_CHANGED = 3,
    GENERIC_UNDO_REDO = 4,
};
extern const char* const kActionTypeNames[5];

class EditorAction {
public:
    explicit EditorAction(ActionType type) : kind(type) {}
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual ~EditorAction() = default;
    // The entity is being destroyed: the action drops every pointer to it.
    virtual void forgetEntity(oska::Entity*) {}

    const ActionType kind;
};

using ActionStack = std::vector<std::unique_ptr<EditorAction>>;

ActionStack& getUndoStack();
ActionStack& getRedoStack();
bool canUndo();
bool canRedo();
void undo();
void redo();
// Destroys the actions of both stacks, the undo stack first.
void clearUndoRedo();
// Every action on both stacks forgets the entity.
void forgetEntityInActions(oska::Entity* entity);

// Records an action whose edit the caller has already made.
template <typename T, typename... Args>
T& pushAction(Args&&... args) {
    auto action = std::make_unique<T>(std::forward<Args>(args)...);
    T& result = *action;
    getUndoStack().push_back(std::move(action));
    getRedoStack().clear();
    return result;
}

// Records an action, then performs it with redo.
template <typename T, typename... Args>
T& doAction(Args&&... args) {
    T& action = pushAction<T>(std::forward<Args>(args)...);
    action.redo();
    return action;
}

class MoveAction final : public EditorAction {
public:
    MoveAction(std::vector<SelectionItem> selected, glm::vec2 displacement);
    void undo() override { apply(-delta, false); }
    void redo() override { apply(delta, true); }
    void forgetEntity(oska::Entity* entity) override;

    std::vector<SelectionItem> items;
    glm::vec2 delta;
    // Where the moved roots were before and after the move, when known: undo
    // and redo put them there exactly instead of adding the displacement,
    // which float rounding would leave a little off.
    struct Place {
        oska::Entity* entity;
        glm::vec3 from;
        glm::vec3 to;
    };
    std::vector<Place> places;

private:
    void apply(glm::vec2 d, bool forward);
};

// Where a deleted entity hung, so that undo puts it back under the same
// parent: the parent's path, "" for a root entity.
struct EntityPlace {
    std::string parentPath;
};

class DeleteEntityAction final : public EditorAction {
public:
    DeleteEntityAction(oska::JsonValue written, oska::Area* owner, oska::Entity* target);
    void undo() override;
    void redo() override;
    void forgetEntity(oska::Entity* e) override;

    oska::JsonValue data;
    oska::Area* area;
    oska::Entity* entity;
    EntityPlace place;
};

class DeleteEntitiesAction final : public EditorAction {
public:
    DeleteEntitiesAction(oska::JsonValue written, oska::Area* owner, std::vector<oska::Entity*> targets);
    void undo() override;
    void redo() override;
    void forgetEntity(oska::Entity* e) override;

    oska::JsonValue data;
    oska::Area* area;
    std::vector<oska::Entity*> entities;
    std::vector<EntityPlace> places;
};

class SelectionChangeAction final : public EditorAction {
public:
    SelectionChangeAction(std::vector<SelectionItem>* current, std::vector<SelectionItem> previous);
    void undo() override { swap(); }
    void redo() override { swap(); }
    void forgetEntity(oska::Entity* e) override;

    std::vector<SelectionItem>* selection;
    std::vector<SelectionItem> saved;

private:
    void swap();
};

// Records the drag that just ended when it moved far enough.
void pushMoveAction();
void deleteEntity(oska::Entity* entity);
void deleteEntities(const std::vector<oska::Entity*>& entities);
void writeEntitiesToJson(const std::vector<oska::Entity*>& entities, oska::JsonValue& out);
// Re-creates an entity from its written object in the area, at the place it
// had; an entity written inactive comes back inactive.
oska::Entity* recreateEntity(oska::Area& area, const oska::JsonValue& data, const EntityPlace& place);

// Copy and paste of entities as JSON text. Copy gives a pretty JSON array
// ("[]" when no entity is given). Paste reads an array of entity objects into
// a new entity "Pasted Entity" of the area (one element) or into its children
// "Pasted Entity's child" (several); anything else pastes nothing and gives
// null.
std::string copyEntitiesToText(const std::vector<oska::Entity*>& entities);
oska::Entity* pasteEntitiesFromText(oska::Area* area, const char* text);

}  // namespace editor
