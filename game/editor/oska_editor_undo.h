#pragma once
// Undo and redo: every edit the editor can take back is an action on the undo
// stack; undo moves the newest to the redo stack after reversing it, redo
// moves it back after re-applying it. Recording a new action empties the redo
// stack.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/ecs/oska_entity_order.h"
#include "game/editor/oska_editor_placement.h"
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

// An entity as an undo step holds it: by its identity (an oska::EntityHandle),
// never by its address, which a new entity may take once the entity is
// freed. It reads null while the entity is gone, and the entity again once
// an undone delete (or a redone instantiation) brings it back under the
// same identity: every step recorded on the entity, older or newer than the
// delete, then acts on it.

class EditorAction {
public:
    explicit EditorAction(ActionType type) : kind(type) {}
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual ~EditorAction() = default;

    const ActionType kind;
};

using ActionStack = std::vector<std::unique_ptr<EditorAction>>;

ActionStack& getUndoStack();
ActionStack& getRedoStack();
bool canUndo();
bool canRedo();
void undo();
void redo();
// Destroys the actions of both stacks, the undo stack first, and drops the
// pending edit.
void clearUndoRedo();
// How often the history was emptied by clearUndoRedo (another level opened,
// the editor closed): what was gone before the last time no undo brings back.
std::uint64_t historyClearings();
// Both stacks, taken out (a trial run records into empty ones) and put back
// (what the run recorded is dropped with what it did).
struct History {
    ActionStack undo;
    ActionStack redo;
};
History takeHistory();
void putBackHistory(History history);

// The Inspector edit in progress (a drag, a text entry), recorded as one step
// once it is finished: one at a time, as one GUI item is in use at a time.
// It is finished by its own field when that field is left, and, so that the
// steps keep the order in which the edits were made, by anything that
// records another step, by undo and redo, and by the end of a GUI frame that
// no longer drew it (its field went away while in use); beginning one
// finishes the one before. `target` names what is edited; `item` is the GUI
// item in use.
// What a pending edit edits: an entity (by its identity) and the part of
// it (a component kind, a behaviour class, its own fields, its name), so
// that an edit keeps to its target whatever moves in memory meanwhile.
struct EditTarget {
    oska::EntityHandle entity;
    const void* part = nullptr;
    bool operator==(const EditTarget&) const = default;
};
void beginPendingEdit(EditTarget target, std::uint32_t item, int frame, std::function<void()> finish);
bool isPendingEdit(EditTarget target);
std::uint32_t pendingEditItem();
// The edit's field was drawn in the frame.
void markPendingEditDrawn(int frame);
// Records the pending edit (runs its finish) and forgets it; nothing when
// there is none. A drag handle's drag in progress is ended first, what it
// moved so far recorded (endHandleDrag).
void finishPendingEdit();
// Finishes the pending edit unless the frame drew its field.
void finishUndrawnEdit(int frame);

// A step of this kind was recorded, undone or redone: unless it only
// changed the selection, the level holds an edit not yet saved.
void noteStepTaken(ActionType kind);

// Records an action whose edit the caller has already made.
template <typename T, typename... Args>
T& pushAction(Args&&... args) {
    // An edit still in progress was made before this one.
    finishPendingEdit();
    auto action = std::make_unique<T>(std::forward<Args>(args)...);
    T& result = *action;
    getUndoStack().push_back(std::move(action));
    getRedoStack().clear();
    noteStepTaken(result.kind);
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
    // The selection's entities move; its materials are left out.
    MoveAction(const std::vector<SelectionItem>& selected, glm::vec2 displacement);
    void undo() override { apply(-delta, false); }
    void redo() override { apply(delta, true); }

    std::vector<oska::EntityHandle> entities;
    glm::vec2 delta;
    // Where the moved roots were before and after the move, when known: undo
    // and redo put them there exactly instead of adding the displacement,
    // which float rounding would leave a little off.
    struct Place {
        oska::EntityHandle entity;
        glm::vec3 from;
        glm::vec3 to;
    };
    std::vector<Place> places;

private:
    void apply(glm::vec2 d, bool forward);
};

// Which entities of a subtree are switched off. Switching an entity on
// switches on its whole subtree, so a step that switches an entity off or
// on (or hangs it under a switched-off parent) keeps these to put back.
std::vector<oska::EntityHandle> switchedOffIn(const oska::Entity& entity);
// Switches the entity and its descendants as they were when `off` was
// taken: those in it off, the others on (off below a switched-off parent).
void putActivity(oska::Entity& entity, const std::vector<oska::EntityHandle>& off);

// Where a deleted entity hung, so that undo puts it back under the same
// parent (held by its identity, whatever it was renamed or moved to since)
// at the same place among its siblings: the index among the parent's
// children that stay (not counting those on their way out), or for a root
// its place among the roots.
struct EntityPlace {
    oska::EntityHandle parent;  // none for a root
    std::size_t index = 0;
    std::uint64_t rootKey = 0;
};

// Where the entities of an area stood before a step deleted some of them,
// taken just before the delete: the undo that brings them back (under
// their own identities) puts them, their descendants and their components
// where they stood (the order the systems draw in), the other entities as
// they stood too.
class DeletedPlaces {
public:
    // Just before the entities (and their descendants) are deleted.
    void take(oska::Area& area, std::span<const oska::EntityHandle> deleted);
    // Once they are back: each stands where it stood, and entities made
    // meanwhile keep their places among the others.
    void restore(oska::Area& area) const;

private:
    oska::EntityOrder m_order;
    std::vector<oska::EntityHandle> m_deleted;  // the subtrees deleted
};

// Undo reads the deleted entity back from the copy kept of it, with the
// identities of the entity and its descendants (KeptIdentities), so that
// the steps recorded on them, the selection and every reference act on the
// entities brought back.
class DeleteEntityAction final : public EditorAction {
public:
    DeleteEntityAction(oska::JsonValue written, oska::Area* owner, oska::Entity* target);
    void undo() override;
    void redo() override;

    oska::JsonValue data;
    oska::Area* area;
    oska::EntityHandle entity;
    EntityPlace place;
    DeletedPlaces deletedPlaces;
};

class DeleteEntitiesAction final : public EditorAction {
public:
    DeleteEntitiesAction(oska::JsonValue written, oska::Area* owner, const std::vector<oska::Entity*>& targets);
    void undo() override;
    void redo() override;

    oska::JsonValue data;
    oska::Area* area;
    std::vector<oska::EntityHandle> entities;  // one per element of the data
    std::vector<EntityPlace> places;
    DeletedPlaces deletedPlaces;
};

// An entity the editor made (New Entity, Add Child, a paste, a prefab
// placed): undo deletes it, keeping a copy of it with the identities of it
// and its descendants, and redo brings that copy back where it stood (under
// its parent at its index, a root at its place among the roots), selected,
// so that the steps recorded on it act on it again.
class MadeEntityAction final : public EditorAction {
public:
    MadeEntityAction(oska::Area* owner, oska::Entity* made);
    void undo() override;
    void redo() override;

    oska::Area* area;
    oska::EntityHandle entity;
    // The entity as it was when undone, read back on redo, and where it
    // and the other entities stood then.
    oska::JsonValue data;
    EntityPlace place;
    DeletedPlaces places;
};

// Records the entity just made as one step (MadeEntityAction); the entity is
// returned, null for none (then nothing is recorded).
oska::Entity* recordMade(oska::Entity* made);

// A re-parenting in the Scene window's list: the entity went under another
// parent, or became a root, where it stands in the world. Undo puts it back
// under its old parent at its old index among the children that stay (a
// root at its old place among the roots), with its old local values, name
// and activity; redo does the re-parenting again. A step whose entity, or
// whose parent, is gone does nothing.
class ReparentAction final : public EditorAction {
public:
    struct Place {
        bool root = true;
        oska::EntityHandle parent;       // when not a root
        std::size_t index = 0;  // among the parent's children that stay
        std::uint64_t rootKey = 0;
        LocalValues values;
        std::string name;
        std::vector<oska::EntityHandle> off;  // switched off in its subtree
    };
    ReparentAction(oska::Entity* target, Place from, Place to);
    void undo() override { put(before); }
    void redo() override { put(after); }

    oska::EntityHandle entity;
    Place before;
    Place after;

private:
    void put(const Place& place);
};

class SelectionChangeAction final : public EditorAction {
public:
    SelectionChangeAction(std::vector<SelectionItem>* current, const std::vector<SelectionItem>& previous);
    void undo() override { swap(); }
    void redo() override { swap(); }

    // A selection as the step keeps it: its entities by key (an entity
    // destroyed meanwhile is left out when the selection is put back).
    struct KeptItem {
        SelectionItem::Kind kind = SelectionItem::None;
        oska::EntityHandle entity;
        SelectionItem::MaterialHandle material;
    };
    std::vector<SelectionItem>* selection;
    std::vector<KeptItem> saved;

private:
    void swap();
};

// Makes the entity a child of `parent` (after its children), or a root when
// `parent` is null, where it stands in the world (valuesKeepingWorld), as
// one undo step. Its name is numbered at its new place when it is taken
// there (by a sibling; for a root, by another root), as a new entity of
// that name would be. Under a switched-off parent it is switched off, as a
// save and a read would give it. Nothing happens, and false is returned, for
// no entity, a parent that is the entity itself or one of its descendants,
// the parent it has already (a root made a root), an entity or parent on
// its way out or of another area, or a parent whose placement scales it to
// nothing (said in the status line).
bool reparentWithUndo(oska::Entity* entity, oska::Entity* parent);

// Records the drag that just ended when it moved far enough.
void pushMoveAction();
void deleteEntity(oska::Entity* entity);
void deleteEntities(const std::vector<oska::Entity*>& entities);
void writeEntitiesToJson(const std::vector<oska::Entity*>& entities, oska::JsonValue& out);
// Re-creates an entity from the copy kept of it (written under
// KeptIdentities), under its identities, in the area: under the parent it
// had at its index among the children, or a root at its place among the
// roots; an entity written inactive comes back inactive. An entity whose
// name another took meanwhile where it stands is numbered there, as a new
// entity of that name would be.
oska::Entity* recreateEntity(oska::Area& area, const oska::JsonValue& data, const EntityPlace& place);
// The copy of entities undo keeps (KeptIdentities): an array of their objects.
void keepEntities(const std::vector<oska::Entity*>& entities, oska::JsonValue& out);
// A kept copy is read as plain entities: a read of an object marked as a
// prefab instance rebuilds it from its prefab, taking only names and
// transforms from the copy. The marks are cleared in the copy (the object
// and its children) before the read and put back on the entities read from
// it after, each instance with a link that leads to a prefab in that
// prefab's set of instances again.
void clearInstanceMarks(oska::JsonValue& object);
void restoreInstanceMarks(oska::Entity& entity, const oska::JsonValue& object);

// The entities given, in their order, without repeats and without those
// whose ancestor is given too (it goes with that ancestor).
std::vector<oska::Entity*> outermostEntities(const std::vector<oska::Entity*>& entities);

// Copy and paste of entities as JSON text (oska_editor_paste.cpp). Copy
// gives a pretty JSON array of the outermost entities given, each written
// as it stands in the world ("[]" when no entity is given). Paste reads an
// array of entity objects into a new entity of the area (one element, named
// as written) or into the children of a new "Pasted Entity" (several, their
// places relative to their centre), each numbered where its name is taken;
// anything else pastes nothing and gives null. A reference among the copied
// entities names the copy of its entity; one to an entity outside them names
// what it named when copied, or what its path names in the area; a path that
// names nothing there is kept and said in one warning.
std::string copyEntitiesToText(const std::vector<oska::Entity*>& entities);
oska::Entity* pasteEntitiesFromText(oska::Area* area, const char* text);

}  // namespace editor
