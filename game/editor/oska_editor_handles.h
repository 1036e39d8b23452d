#pragma once
// Drag handles: small circles in the game view that the user grabs with the
// mouse. While one is dragged its owner's callback receives every cursor
// displacement (world units) and edits the owner's data. The list is emptied
// at the start of every fixed step and the owners add their handles again
// while the editor updates. A grabbed handle is known by its key (its owner
// and which of the owner's handles it is), not by its place in the list: the
// list built again after the press may hold other handles (a polygon rebuilt
// with fewer vertices, a selection changed by a shortcut), and the drag goes
// on with that handle or ends where it is gone. A part known by its index
// among the owner's (a polygon's vertex) is that part only while the owner
// has as many: once the count changes the grab ends. A drag also ends when
// a step is recorded, undone or redone meanwhile (Ctrl+Z with the button
// still down): what it moved so far is recorded first, as its own step.
// Mouse presses, moves and releases reach the handle list before the
// selection.

#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <vector>

#include "engine/input/oska_event.h"

#include "engine/ecs/oska_entity_handle.h"

namespace oska {
class Entity;
}

namespace editor {

class Editor;

// Receives the displacement since the previous cursor event.
using HandleDrag = std::function<void(const glm::vec2& displacement)>;
// Called when the handle is grabbed; returns what to call once a drag that
// moved ends (it records the whole drag as one undo step). Either may be empty.
using HandleGrab = std::function<std::function<void()>()>;

// Which handle of its owner a handle is. A handle without an owner is found
// again by its place in the list.
struct HandleKey {
    const void* owner = nullptr;
    std::int32_t part = 0;
    // The owning entity, by its identity (none when the owner is no
    // entity): an entity made in the memory of a freed owner is another
    // owner.
    oska::EntityHandle entity;
    // For a part known by its index: how many such parts the owner had when
    // the handle was added (a polygon's vertex count); 0 otherwise.
    std::int32_t count = 0;
    bool operator==(const HandleKey&) const = default;
};

struct Handle {
    glm::vec2 position{0.0f};
    float radius = 0.0f;
    HandleDrag onDrag;
    HandleGrab onGrab;
    HandleKey key;
};

struct HandleList {
    std::vector<Handle> handles;
    // The cursor in view units at the last press or handled move.
    glm::vec2 lastViewPosition{0.0f};
    // The handle being dragged, -1 for none: its place in the list as last
    // found, and its key.
    std::int32_t picked = -1;
    HandleKey pickedKey;
    // What ends the current drag, and whether it moved anything yet.
    std::function<void()> finishDrag;
    bool dragMoved = false;
};

// Appends a handle; one without a drag callback is refused (logged).
void addHandle(const glm::vec2& position, float radius, HandleDrag onDrag, HandleGrab onGrab = {},
               HandleKey key = {});
// Empties the list; a grabbed handle stays grabbed (its owner adds it again).
void clearHandles();

// Mouse handling, each true when the handle list took the event.
bool dragHandles(const oska::MouseEvent& payload, bool guiHasMouse);
bool moveHandle(const oska::MouseEvent& payload, bool guiHasMouse);
// Ends a drag (recording it when it moved); always false so the selection
// sees the release too.
bool releaseHandle(const oska::MouseEvent& payload, bool guiHasMouse);
// Ends the drag in progress, if any, where it is: what it moved so far is
// recorded as its step. Later moves before the release move nothing.
void endHandleDrag();

// The editor's own handles for one update, per selected entity: a light
// gets a handle at the end of its reach; in edit-collider mode a collider
// gets a radius handle (circle) or one handle per vertex (polygon); last, the
// entity gets a handle at its position that moves it. Each finished drag is
// one undo step.
void addEditorHandles(Editor& editor);
// Draws every handle of the list and the hover highlight of the selection.
void drawHandlesAndHover(Editor& editor);

// What a light handle edits: the light's reach is the x scale of its own
// transform.
float lightReach(const oska::Entity& entity);
void setLightReach(oska::Entity& entity, float reach);

}  // namespace editor
