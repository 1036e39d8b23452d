#pragma once
// The editor's selection: an ordered list of entities of the edited area and
// render materials, the mouse handling that picks, drags and box-selects in
// the game view, and the selection edits that are recorded for undo.

#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/graphics/oska_rect.h"
#include "engine/input/oska_event.h"

namespace oska {
class Area;
class Entity;
class EntityList;
class ParticleEmitterComponent;
class RenderMaterial2;
}  // namespace oska

namespace editor {

// One selected thing: an entity or a render material. Reading it as the kind
// it does not hold throws std::bad_cast.
class SelectionItem {
public:
    enum Kind : std::int32_t { None = 0, Entity = 1, Material = 2 };
    using MaterialHandle = oska::AssetHandle<oska::RenderMaterial2>;

    SelectionItem() = default;
    explicit SelectionItem(oska::Entity* entity) : m_kind(Entity), m_entity(entity) {}
    explicit SelectionItem(MaterialHandle material) : m_kind(Material), m_material(std::move(material)) {}

    Kind kind() const { return m_kind; }
    // The entity, held by its identity: null once it is gone (destroyed; one
    // deleted and waiting to be freed is still there), and the entity again
    // once an undo brings it back.
    oska::Entity* entity() const {
        if (m_kind != Entity) throw std::bad_cast();
        return m_entity.getEvenDeleted();
    }
    const MaterialHandle& material() const {
        if (m_kind != Material) throw std::bad_cast();
        return m_material;
    }
    bool holds(const oska::Entity* entity) const {
        return m_kind == Entity && entity && m_entity.getEvenDeleted() == entity;
    }

private:
    Kind m_kind = None;
    oska::EntityHandle m_entity;
    MaterialHandle m_material;
};

enum SelectionMode : std::int32_t { IDLE = 0, MOVE = 1, BOX = 2, PAN = 3 };

struct SelectionState {
    std::vector<SelectionItem> items;
    glm::vec2 pressPosition{0.0f};
    glm::vec2 currentPosition{0.0f};
    glm::vec2 lastViewPosition{0.0f};
    SelectionMode mode = IDLE;
    // Where the selected roots were when the current drag began, each held
    // by its identity.
    std::vector<std::pair<oska::EntityHandle, glm::vec3>> pressPlaces;
    oska::Rect2f cursorRect{0.0f, 0.0f, 0.05f, 0.05f};
    // Where the current press happened, in view units, and the background it
    // landed on when nothing else was under the cursor (selected by a click
    // that does not drag), held by its identity (none for none).
    glm::vec2 pressViewPosition{0.0f};
    oska::EntityHandle clickedBackground;
    std::vector<oska::Rect2f> hoverRects;
};

struct PickCandidate {
    float z;
    oska::Rect2f bounds;
    oska::Entity* entity;
};

// The bounds of a thing without extent; outlines skip it.
oska::Rect2f noBounds();
bool isNoBounds(const oska::Rect2f& rect);

// Candidates of the area's active entities under the query rectangle, sorted
// by ascending z. Without Alt held a child is found on behalf of its
// top-level parent; with Alt every entity selects itself.
std::vector<PickCandidate> pickEntities(oska::Area* area, const oska::Rect2f& query);
// Appends the candidates of source's own bounds that select target.
void addPickCandidates(oska::Entity* target, oska::Entity& source, const oska::Rect2f& query,
                       std::vector<PickCandidate>& out);

// The area a particle emitter spawns into, by spawn shape.
oska::Rect2f getParticleEmitterBounds(const oska::ParticleEmitterComponent& emitter);
// Draws the attractor circles (a red circle for primary targets) and framing
// rectangles of the list's camera targets.
void drawCameraTargets(const oska::EntityList& list);

// How far, in view units, the cursor may move between press and release for
// the two to stay a click.
constexpr float kClickSlop = 0.05f;

// Mouse handling in the game view (after the drag handles declined the event).
// A click picks the smallest entity under the cursor (at equal size the
// topmost; Ctrl cycles through all of them by that order). Backgrounds, the
// entities that ride on the camera or fill the whole view, never take a press
// from anything in front of them: a press on a background starts a box
// selection, which never catches backgrounds, and a click on one without a
// drag selects it.
bool selectionMouseDown(const oska::MouseEvent& payload, bool guiHasMouse);
bool selectionMouseMove(const oska::MouseEvent& payload, bool guiHasMouse);
bool selectionMouseUp(const oska::MouseEvent& payload, bool guiHasMouse);

// Selection edits recorded for undo.
void deselectAllWithUndo();
void selectAllRootsWithUndo();
oska::Entity* newChildWithUndo(oska::Entity* parent);
void selectWithUndo(oska::Entity* entity);
// The selection becomes that entity alone.
void selectOnlyWithUndo(oska::Entity* entity);
void toggleSelectedWithUndo(oska::Entity* entity);
void boxSelectWithUndo(const std::vector<PickCandidate>& candidates, bool additive);

// Once per update: the hover rectangle, the box and the selection outline;
// selected entities flagged deleted are deselected.
void updateSelectionOverlay(oska::Area* area, SelectionState& state);

}  // namespace editor
