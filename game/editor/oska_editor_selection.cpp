/*
 * Turns mouse presses, drags and releases in the edited area into selecting, moving, panning and
 * box selecting, and draws the outlines that go with them. The three mouse handlers share the
 * editor's SelectionState: a press sets its mode and start positions, moves act on that mode, and
 * the release finishes the job and returns to IDLE. Picking runs in stages whose order matters:
 * pickEntities gathers bounds sorted by depth, orderForClicks re-sorts them by size, foregroundOf
 * drops backgrounds and decide chooses an index. The overlay runs the same stages, so the hover
 * outline follows the rules of a press. Selection edits with undo copy the old list, change the
 * live one, then record the copy.
 */
#include "game/editor/oska_editor_selection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <GLFW/glfw3.h>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_text_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_undo.h"
#include "game/behaviors/ks_utilities.h"

namespace editor {

namespace {

bool shiftHeld() { return oska::Input::isOwnKeyDown(GLFW_KEY_LEFT_SHIFT) || oska::Input::isOwnKeyDown(GLFW_KEY_RIGHT_SHIFT); }
bool ctrlHeld() {
    return oska::Input::isOwnKeyDown(GLFW_KEY_LEFT_CONTROL) || oska::Input::isOwnKeyDown(GLFW_KEY_RIGHT_CONTROL);
}
bool altHeld() { return oska::Input::isOwnKeyDown(GLFW_KEY_LEFT_ALT) || oska::Input::isOwnKeyDown(GLFW_KEY_RIGHT_ALT); }

// Touching edges count as overlap, so a query without any size still hits: bounds 0..1 and a query
// at exactly 1..1 overlap.
bool overlaps(const oska::Rect2f& bounds, const oska::Rect2f& query) {
    return !(bounds.x0 > query.x1 || bounds.y0 > query.y1) && bounds.x1 >= query.x0 && bounds.y1 >= query.y0;
}

// Keeps the size of the cursor rect and puts its x0/y0 corner, not its centre, at the given point.
void moveCursorRect(oska::Rect2f& rect, glm::vec2 to) {
    const float w = rect.x1 - rect.x0;
    const float h = rect.y1 - rect.y0;
    rect = {to.x, to.y, to.x + w, to.y + h};
}

// Orders the corners whichever way the drag went: a press at (4, 1) dragged to (2, 3) gives lo (2,
// 1) and size (2, 2), hence {2, 1, 4, 3}.
oska::Rect2f boxOf(glm::vec2 press, glm::vec2 current) {
    const glm::vec2 lo = glm::min(press, current);
    const glm::vec2 size = glm::abs(current - press);
    return {lo.x, lo.y, lo.x + size.x, lo.y + size.y};
}

// A square of 0.2 world units around the position, which gives an entity without any drawn
// component something to outline and click.
oska::Rect2f markerBounds(const glm::vec3& p) { return {p.x - 0.1f, p.y - 0.1f, p.x + 0.1f, p.y + 0.1f}; }

// The candidate a press at the cursor picks, as the press decides it: the
// index into candidates, or -1 when the press keeps the selection.
struct PickDecision {
    int found = -1;   // candidate index of the first selected entity found
    int target = -1;  // candidate the press or hover is about
};

// With nothing selected among the candidates the target is the last one, the preferred. With Ctrl
// it is a neighbour of the selected one: of 3 candidates with index 1 selected, Ctrl gives 0 and
// Ctrl+Shift gives 2. From index 0, Ctrl gives -1, as the cycle does not wrap. A selected
// candidate without Ctrl also gives -1.
PickDecision decide(const std::vector<PickCandidate>& candidates, const SelectionState& state, bool ctrl, bool shift) {
    PickDecision decision;
    // The outer loop runs over the selection, so with several selected entities under the cursor
    // the one earliest in the selection list is found, not the one a click would prefer.
    for (const SelectionItem& item : state.items) {
        if (item.kind() != SelectionItem::Entity) continue;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].entity == item.entity()) {
                decision.found = static_cast<int>(i);
                break;
            }
        }
        if (decision.found >= 0) break;
    }
    const int count = static_cast<int>(candidates.size());
    if (decision.found < 0) {
        decision.target = count - 1;
    } else if (ctrl) {
        const int j = decision.found + (shift ? 1 : -1);
        if (j >= 0 && j < count) decision.target = j;
    }
    return decision;
}

// Placed by the body's position, not the entity's transform, so the bounds follow the physics
// state.
oska::Rect2f colliderBounds(const oska::ColliderComponent& collider, const oska::RigidBodyComponent& body) {
    const glm::vec2 b = body.position;
    switch (collider.type) {
        case oska::ColliderType::Circle: {
            const float r = collider.circle_radius;
            return {b.x - r, b.y - r, b.x + r, b.y + r};
        }
        case oska::ColliderType::Polygon: {
            // The box starts as a point at the body, so it includes the body's position even when
            // the vertices lie to one side: a body at x 5 with vertices at x 1 to 2, unrotated,
            // spans 5 to 7. Without vertices it stays a point.
            oska::Rect2f rect{b.x, b.y, b.x, b.y};
            for (const glm::vec2& v : collider.polygon_vertices) {
                const glm::vec2 p = collider.rotation.apply(v) + b;
                rect.x0 = std::min(rect.x0, p.x);
                rect.y0 = std::min(rect.y0, p.y);
                rect.x1 = std::max(rect.x1, p.x);
                rect.y1 = std::max(rect.y1, p.y);
            }
            return rect;
        }
    }
    ::oska::assertHandler("game/editor/oska_editor_selection", 585, "This collider has an invalid type.");
    // Reached only for a type outside the cases above, and only if the assert handler returns;
    // callers skip this value through isNoBounds.
    return noBounds();
}

// A PRIMARY target has no attractor circles to enclose, so it yields no bounds. For the others the
// larger radius wins, whichever of the two it is.
oska::Rect2f cameraTargetBounds(const oska::CameraTargetComponent& target) {
    if (target.framingPriority == oska::CameraTargetFramingPriority::PRIMARY) return noBounds();
    const glm::vec3 c = target.transform.worldPosition();
    const float r = std::max(target.innerAttractorRad, target.outerAttractorRad);
    return {c.x - r, c.y - r, c.x + r, c.y + r};
}

// The bounds of one entity (not its children) that outlines and picks use;
// emitters only for picks.
void ownBounds(oska::Entity& entity, std::vector<std::pair<float, oska::Rect2f>>& out, bool marker, float colliderZ,
               bool emitters = false) {
    // Each entry pairs a depth with a rect. Picking sorts by the depth; collectSelectionBounds
    // drops it and keeps the rect.
    const glm::vec3 p = entity.transform().worldPosition();
    // addPickCandidates passes false here because it adds the marker itself, under a stricter test
    // than overlap.
    if (marker) out.emplace_back(p.z, markerBounds(p));
    if (auto* sprite = entity.getComponent<oska::SpriteComponent>())
        out.emplace_back(sprite->transform.worldPosition().z, sprite->getWorldBounds());
    // Colliders, and camera targets below, count only while their debug drawing is on, so a click
    // cannot land on a shape the designer does not see. They take their depth from the caller.
    if (Editor::isDebugDrawOn(Editor::COLLIDER_BOXES)) {
        auto* body = entity.getComponent<oska::RigidBodyComponent>();
        auto* collider = entity.getComponent<oska::ColliderComponent>();
        if (body && collider) out.emplace_back(colliderZ, colliderBounds(*collider, *body));
    }
    if (Editor::isDebugDrawOn(Editor::CAMERA_TARGETS))
        if (auto* target = entity.getComponent<oska::CameraTargetComponent>())
            out.emplace_back(colliderZ, cameraTargetBounds(*target));
    // Emitter bounds stay out of the selection outline, which leaves the flag at its default; only
    // picks ask for them.
    if (emitters && Editor::isDebugDrawOn(Editor::PARTICLE_BOUNDS))
        if (auto* emitter = entity.getComponent<oska::ParticleEmitterComponent>())
            out.emplace_back(emitter->transform.worldPosition().z, getParticleEmitterBounds(*emitter));
    if (auto* text = entity.getComponent<oska::TextComponent>())
        out.emplace_back(text->transform.worldPosition().z, text->alignment_rect);
}

// Walks the whole subtree, so the outline of a selected parent encloses its descendants at every
// level. Each entity adds its marker, which means the list is never empty.
void collectSelectionBounds(oska::Entity& entity, std::vector<oska::Rect2f>& out) {
    std::vector<std::pair<float, oska::Rect2f>> own;
    ownBounds(entity, own, true, entity.transform().worldPosition().z);
    for (const auto& entry : own) out.push_back(entry.second);
    for (oska::Entity* child : entity.children())
        if (child) collectSelectionBounds(*child, out);
}

// Equal edges count as contained, so a sprite exactly as large as the view is already a
// background.
bool contains(const oska::Rect2f& outer, const oska::Rect2f& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

float areaOf(const oska::Rect2f& rect) { return (rect.x1 - rect.x0) * (rect.y1 - rect.y0); }

// The part of the world the camera shows.
oska::Rect2f cameraViewRect(const oska::Camera& camera) {
    // Converts two opposite corners of the 16 by 9 view and sorts them per axis, so the result has
    // x0 <= x1 and y0 <= y1 even if the conversion flips an axis.
    const glm::vec2 a = camera.viewToWorld(0.0f, 0.0f);
    const glm::vec2 b = camera.viewToWorld(16.0f, 9.0f);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// A candidate that stands behind everything: its entity rides on the camera,
// or the bounds it was found by fill the whole view.
bool isBackground(const PickCandidate& candidate, const oska::Rect2f& view) {
    // Judged per candidate, not per entity: one whose sprite fills the view can still be
    // foreground through its small marker. The component is looked up on the entity credited with
    // the hit, so a child's sprite is a background when its root rides on the camera. The entity
    // must not be null.
    return candidate.entity->get<game::AttachToCamera>() != nullptr || contains(candidate.bounds, view);
}

// The candidates in the order a click prefers them, the preferred last: the
// smallest under the cursor, and at equal size the topmost.
void orderForClicks(std::vector<PickCandidate>& candidates) {
    // The sort must be stable and the input already in depth order from pickEntities, or ties
    // would lose their topmost-last order. Areas 4 (z 2), 1 (z 0) and 1 (z 1) stay in that order,
    // and the click takes the one at z 1.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PickCandidate& a, const PickCandidate& b) { return areaOf(a.bounds) > areaOf(b.bounds); });
}

// The candidates in click order without backgrounds, unless backgrounds are
// all there is (then empty).
std::vector<PickCandidate> foregroundOf(const std::vector<PickCandidate>& candidates, const oska::Rect2f& view) {
    // Keeps the order of the input, so back() is still the preferred candidate afterwards.
    std::vector<PickCandidate> out;
    for (const PickCandidate& c : candidates)
        if (!isBackground(c, view)) out.push_back(c);
    return out;
}

// Takes the list as it stood before the edit, so callers must copy the items first and change them
// afterwards. The action also gets the address of the live list.
void recordSelectionChange(std::vector<SelectionItem> previous) {
    pushAction<SelectionChangeAction>(&getEditor().selection.items, std::move(previous));
}

}  // namespace

// A marker value, not an empty area: FLT_MIN is the smallest positive normal float, so the rect is
// a point practically at the origin. Filter it with isNoBounds before an overlap test or a union,
// or it counts as something standing there.
oska::Rect2f noBounds() { return {FLT_MIN, FLT_MIN, FLT_MIN, FLT_MIN}; }

// Each shape is at least 0.1 in size or half-size, so an emitter with zero width or height can
// still be clicked.
oska::Rect2f getParticleEmitterBounds(const oska::ParticleEmitterComponent& emitter) {
    const glm::vec3 c = emitter.transform.worldPosition();
    switch (emitter.spawnShape) {
        case oska::ParticleEmitterSpawnShape::POINT: return {c.x, c.y, c.x + 0.1f, c.y + 0.1f};
        case oska::ParticleEmitterSpawnShape::CIRCLE: {
            // The circle takes its radius from height; width plays no part in this shape.
            const float r = std::max(emitter.height, 0.1f);
            return {c.x - r, c.y - r, c.x + r, c.y + r};
        }
        case oska::ParticleEmitterSpawnShape::RECTANGLE: {
            const float hw = std::max(emitter.width * 0.5f, 0.1f);
            const float hh = std::max(emitter.height * 0.5f, 0.1f);
            return {c.x - hw, c.y - hh, c.x + hw, c.y + hh};
        }
        case oska::ParticleEmitterSpawnShape::ANIMATED_SPIRAL: {
            const float twoPi = 6.28318530718f;
            // The radius is width * exp(height * theta), which only grows or only shrinks along
            // the spiral, so the larger of its two ends bounds it all. Width 1, height 0.1, scale
            // 1 and start 0 give 1.87 at the outer end and 1 at the inner, so r is 1.87. A
            // negative height makes the inner end the larger; fabs covers a negative width.
            const float outer = std::fabs(emitter.width * std::exp(emitter.height * (emitter.spiral_thetascale * twoPi +
                                                                                      emitter.spiral_theta_initial)));
            const float inner = std::fabs(emitter.width * std::exp(emitter.height * emitter.spiral_theta_initial));
            const float r = std::max({outer, inner, 0.1f});
            return {c.x - r, c.y - r, c.x + r, c.y + r};
        }
    }
    return noBounds();
}

void drawCameraTargets(const oska::EntityList& list) {
    for (oska::Entity* e = list.head(); e; e = e->next()) {
        auto* target = e->getComponent<oska::CameraTargetComponent>();
        if (!target) continue;
        const glm::vec3 c = target->transform.worldPosition();
        const float turn = 6.28318530718f;
        // Attractor radii are drawn for targets other than PRIMARY; a PRIMARY one gets a circle of
        // fixed size that only shows where it is.
        if (target->framingPriority != oska::CameraTargetFramingPriority::PRIMARY) {
            oska::DebugDraw::circle(c.x, c.y, target->innerAttractorRad, oska::Color(0.0f, 1.0f, 1.0f, 1.0f), turn);
            oska::DebugDraw::circle(c.x, c.y, target->outerAttractorRad, oska::Color(0.0f, 0.0f, 1.0f, 1.0f), turn);
        } else {
            oska::DebugDraw::circle(c.x, c.y, 0.5f, oska::Color(1.0f, 0.0f, 0.0f, 1.0f), turn);
        }
        if (target->useRect) {
            const oska::Rect2f& r = target->regionRect;
            // The region is stored relative to the target and its corners may be in either order:
            // with c.x 3, offsets 2 and -1 give 5 and 2, drawn as 2 to 5.
            const float ax = c.x + r.x0, bx = c.x + r.x1, ay = c.y + r.y0, by = c.y + r.y1;
            oska::DebugDraw::rect({std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)},
                                  oska::Color(1.2f, 0.0f, 1.2f, 1.0f));
        }
    }
}
bool isNoBounds(const oska::Rect2f& rect) { return rect == noBounds(); }

// Tests the bounds of source but credits each hit to target, which is how a click on a child
// selects its root. One call can add several candidates for the same target, one per matching
// rect.
void addPickCandidates(oska::Entity* target, oska::Entity& source, const oska::Rect2f& query,
                       std::vector<PickCandidate>& out) {
    const glm::vec3 p = source.transform().worldPosition();
    // The marker counts only when the position itself lies inside the query; touching the edge of
    // its square is not enough.
    if (p.x >= query.x0 && p.x <= query.x1 && p.y >= query.y0 && p.y <= query.y1)
        out.push_back({p.z, markerBounds(p), target});
    std::vector<std::pair<float, oska::Rect2f>> bounds;
    // Collider and camera target hits sort at the depth of the credited entity, while sprites,
    // texts and emitters bring their own.
    const float targetZ = target ? target->transform().worldPosition().z : p.z;
    ownBounds(source, bounds, false, targetZ, true);
    for (const auto& [z, rect] : bounds) {
        if (isNoBounds(rect) || !overlaps(rect, query)) continue;
        out.push_back({z, rect, target});
    }
}

// Without Alt only roots are candidates, and hits on their direct children go to the root. With
// Alt each entity in the active list stands for itself, so children can be picked alone. The
// result is sorted by depth, the topmost last.
std::vector<PickCandidate> pickEntities(oska::Area* area, const oska::Rect2f& query) {
    std::vector<PickCandidate> candidates;
    if (!area) return candidates;
    const bool alt = altHeld();
    for (oska::Entity* e = area->activeEntities.head(); e; e = e->next()) {
        if (e->isDeleted()) continue;
        if (e->parent() && !alt) continue;
        addPickCandidates(e, *e, query, candidates);
        if (!alt)
            for (oska::Entity* child : e->children())
                if (child) addPickCandidates(e, *child, query, candidates);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PickCandidate& a, const PickCandidate& b) { return a.z < b.z; });
    return candidates;
}

bool selectionMouseDown(const oska::MouseEvent& payload, bool guiHasMouse) {
    Editor& editor = getEditor();
    oska::Area* area = editor.editedArea;
    if (!area || guiHasMouse) return false;
    SelectionState& state = editor.selection;
    const bool shift = shiftHeld();
    const bool ctrl = ctrlHeld();
    const float px = static_cast<float>(payload.x);
    const float py = static_cast<float>(payload.y);
    const glm::vec2 world = area->camera.screenToWorld(px, py);
    // Set before the mode is chosen, because the box starts from the world position, drags measure
    // from the view position, and the pick below uses the cursor rect.
    state.pressPosition = state.currentPosition = world;
    state.lastViewPosition = area->camera.screenToView(px, py);
    moveCursorRect(state.cursorRect, world);

    // Checked before picking, so holding Space while pressing pans and leaves the selection alone.
    if (oska::Input::isOwnKeyDown(GLFW_KEY_SPACE) || (payload.held & 2)) {
        state.mode = PAN;
        return true;
    }
    if (payload.held & 1) {
        state.clickedBackground.reset();
        std::vector<PickCandidate> candidates = pickEntities(area, state.cursorRect);
        orderForClicks(candidates);
        // Ctrl cycles through everything under the cursor; otherwise a
        // background neither takes the click nor keeps it: a press on it
        // starts a box, and a click without a drag selects it on release.
        if (!ctrl) {
            std::vector<PickCandidate> foreground = foregroundOf(candidates, cameraViewRect(area->camera));
            // Only the preferred background is remembered. It is held by handle because the entity
            // may be deleted before the release.
            if (foreground.empty() && !candidates.empty())
                state.clickedBackground = oska::EntityHandle(candidates.back().entity);
            candidates = std::move(foreground);
        }
        // Nothing in front was hit. The start is also kept in view units, which lets the release
        // tell a click from a drag.
        if (candidates.empty()) {
            state.mode = BOX;
            state.pressViewPosition = state.lastViewPosition;
            return true;
        }
        const PickDecision decision = decide(candidates, state, ctrl, shift);
        oska::Entity* last = candidates.back().entity;
        if (decision.found >= 0 && ctrl) {
            // At either end of the cycle there is no target, and the selection stays as it is.
            if (decision.target >= 0) {
                editor.deselect(candidates[static_cast<std::size_t>(decision.found)].entity);
                editor.select(candidates[static_cast<std::size_t>(decision.target)].entity);
            }
        } else if (decision.found >= 0) {
            // A plain press on something already selected changes nothing, so the drag that may
            // follow moves the whole selection and not just the entity under the cursor.
            if (shift) editor.toggleSelected(last);
        } else if (shift) {
            editor.toggleSelected(last);
        } else {
            editor.clearSelection();
            editor.select(last);
        }
        state.mode = MOVE;
        // Taken after the selection has changed, so an entity picked by this very press is
        // included. Children are skipped, as in selectionMouseMove, because they move with their
        // parents.
        state.pressPlaces.clear();
        for (const SelectionItem& item : state.items) {
            if (item.kind() != SelectionItem::Entity) continue;
            const oska::Entity* entity = item.entity();
            if (!entity || entity->parent()) continue;
            state.pressPlaces.emplace_back(oska::EntityHandle(entity), entity->transform().localPosition());
        }
    }
    return true;
}

bool selectionMouseMove(const oska::MouseEvent& payload, bool guiHasMouse) {
    Editor& editor = getEditor();
    oska::Area* area = editor.editedArea;
    // Moves over the gui leave lastViewPosition untouched, so the next move handled here covers
    // the whole distance since the last one handled.
    if (!area || guiHasMouse) return false;
    SelectionState& state = editor.selection;
    const float px = static_cast<float>(payload.x);
    const float py = static_cast<float>(payload.y);
    const glm::vec2 view = area->camera.screenToView(px, py);
    const glm::vec2 world = area->camera.screenToWorld(px, py);
    const glm::vec3 scale = area->camera.scale();
    // Divides the view distance by the camera scale to get world units: 0.8 view units at scale 2
    // move an entity by 0.4. Computed before lastViewPosition is overwritten below, or the step
    // would be zero.
    const glm::vec3 d((view.x - state.lastViewPosition.x) / scale.x, (view.y - state.lastViewPosition.y) / scale.y, 0.0f);
    moveCursorRect(state.cursorRect, world);
    state.lastViewPosition = view;
    state.currentPosition = world;
    if (state.mode == MOVE) {
        for (const SelectionItem& item : state.items) {
            if (item.kind() != SelectionItem::Entity) continue;
            oska::Entity* entity = item.entity();
            // Translating a child as well as its selected parent would move it twice, so only
            // roots are moved.
            if (entity && !entity->parent()) entity->transform().translate(d);
        }
    } else if (state.mode == PAN) {
        // Adding the step to the camera position shifts the scene along with the cursor.
        moveView(*area, area->camera.position() + d);
    }
    return true;
}

bool selectionMouseUp(const oska::MouseEvent&, bool guiHasMouse) {
    Editor& editor = getEditor();
    SelectionState& state = editor.selection;
    if (!guiHasMouse && editor.editedArea) {
        if (state.mode == MOVE) {
            pushMoveAction();
        } else if (state.mode == BOX) {
            // Measured in view units, so the click tolerance feels the same at any zoom. Both axes
            // must stay below it.
            const glm::vec2 moved = state.lastViewPosition - state.pressViewPosition;
            // Gone since the press (deleted by a key meanwhile), it is not
            // selected.
            oska::Entity* background = state.clickedBackground.get();
            if (background && std::fabs(moved.x) < kClickSlop && std::fabs(moved.y) < kClickSlop) {
                // A click on a background alone selects it, as a click does.
                if (shiftHeld()) {
                    editor.toggleSelected(background);
                } else {
                    editor.clearSelection();
                    editor.select(background);
                }
            } else {
                // A box catches what stands in front, never the backgrounds.
                const std::vector<PickCandidate> candidates =
                    foregroundOf(pickEntities(editor.editedArea, boxOf(state.pressPosition, state.currentPosition)),
                                 cameraViewRect(editor.editedArea->camera));
                // An empty box over an empty selection records nothing, which keeps a stray click
                // out of the undo history. With something selected, an empty box clears it as an
                // undoable step.
                if (!state.items.empty() || !candidates.empty()) boxSelectWithUndo(candidates, shiftHeld());
            }
        }
    }
    // Runs on each release, also over the gui or without an area, so no drag outlives its button.
    // It has to come last, since the branches above still read the mode and the remembered
    // background.
    state.clickedBackground.reset();
    state.mode = IDLE;
    state.pressPlaces.clear();
    return false;
}

// ---- edits with undo ----------------------------------------------------------------

void deselectAllWithUndo() {
    Editor& editor = getEditor();
    std::vector<SelectionItem> previous = editor.selection.items;
    editor.clearSelection();
    recordSelectionChange(std::move(previous));
}

void selectAllRootsWithUndo() {
    Editor& editor = getEditor();
    // Existing selections are kept, and roots from the active list are added to them.
    std::vector<SelectionItem> previous = editor.selection.items;
    if (oska::Engine* engine = oska::getEngine(); engine && engine->getArea()) {
        for (oska::Entity* e = engine->getArea()->activeEntities.head(); e; e = e->next())
            if (!e->parent() && !e->isDeleted()) editor.select(e);
    }
    recordSelectionChange(std::move(previous));
}

oska::Entity* newChildWithUndo(oska::Entity* parent) {
    // Without a parent, or when the child cannot be created, nothing is recorded and the selection
    // stays.
    if (!parent) return nullptr;
    oska::Entity* child = parent->addChild("New Child");
    if (!child) return nullptr;
    // Below a switched-off parent it is switched off, as a read gives it.
    if (!parent->isActive()) child->setActive(false);
    // One step: undo takes the child away, redo brings it back selected.
    recordMade(child);
    getEditor().select(child);
    return child;
}

void selectWithUndo(oska::Entity* entity) {
    Editor& editor = getEditor();
    std::vector<SelectionItem> previous = editor.selection.items;
    editor.select(entity);
    recordSelectionChange(std::move(previous));
}

void selectOnlyWithUndo(oska::Entity* entity) {
    Editor& editor = getEditor();
    std::vector<SelectionItem> previous = editor.selection.items;
    editor.clearSelection();
    editor.select(entity);
    recordSelectionChange(std::move(previous));
}

void toggleSelectedWithUndo(oska::Entity* entity) {
    Editor& editor = getEditor();
    std::vector<SelectionItem> previous = editor.selection.items;
    editor.toggleSelected(entity);
    recordSelectionChange(std::move(previous));
}

void boxSelectWithUndo(const std::vector<PickCandidate>& candidates, bool additive) {
    Editor& editor = getEditor();
    std::vector<SelectionItem> previous = editor.selection.items;
    // Shift adds to the selection only if the box caught something; an empty box clears the
    // selection even with Shift held.
    if (!additive || candidates.empty()) editor.clearSelection();
    for (const PickCandidate& candidate : candidates) editor.select(candidate.entity);
    recordSelectionChange(std::move(previous));
}

// ---- overlay -----------------------------------------------------------------------------

void updateSelectionOverlay(oska::Area* area, SelectionState& state) {
    // Cleared before the area check, so no hover outline is left behind once there is no area.
    state.hoverRects.clear();
    if (!area) return;
    Editor& editor = getEditor();
    std::vector<PickCandidate> candidates = pickEntities(area, state.cursorRect);
    orderForClicks(candidates);
    if (!ctrlHeld()) {
        std::vector<PickCandidate> foreground = foregroundOf(candidates, cameraViewRect(area->camera));
        // Unlike a press, hovering falls back to the backgrounds when nothing stands in front, so
        // the outline shows what a click without a drag would select.
        if (!foreground.empty()) candidates = std::move(foreground);
    }
    if (!candidates.empty()) {
        const PickDecision decision = decide(candidates, state, ctrlHeld(), shiftHeld());
        // A selected entity under the cursor gives no target without Ctrl, so it gets no hover
        // outline beside its selection outline.
        if (decision.target >= 0) state.hoverRects.push_back(candidates[static_cast<std::size_t>(decision.target)].bounds);
    }
    if (state.mode == BOX)
        oska::DebugDraw::rect(boxOf(state.pressPosition, state.currentPosition), oska::Color(0.0f, 1.3f, 1.2f, 0.6f));

    // Walks from the back so that removing an entry does not shift those still to be visited. The
    // test comes before the decrement, so three items visit 2, 1, 0 and an empty list never wraps
    // the unsigned index. Deleted entities must go before the outlines below are gathered.
    for (std::size_t i = state.items.size(); i-- > 0;) {
        const SelectionItem& item = state.items[i];
        if (item.kind() == SelectionItem::Entity && (!item.entity() || item.entity()->isDeleted()))
            editor.removeSelectedAt(i);
    }

    for (const SelectionItem& item : state.items) {
        if (item.kind() != SelectionItem::Entity || !item.entity()) continue;
        std::vector<oska::Rect2f> bounds;
        collectSelectionBounds(*item.entity(), bounds);
        // The first real rect starts the union; starting from the zeroed total would stretch the
        // outline to the origin. {1, 1, 2, 2} and {3, 0, 4, 1} give {1, 0, 4, 2}.
        bool any = false;
        oska::Rect2f total{};
        for (const oska::Rect2f& rect : bounds) {
            if (isNoBounds(rect)) continue;
            if (!any) {
                total = rect;
                any = true;
            } else {
                total = {std::min(total.x0, rect.x0), std::min(total.y0, rect.y0), std::max(total.x1, rect.x1),
                         std::max(total.y1, rect.y1)};
            }
        }
        if (any) oska::DebugDraw::rect(total, oska::Color(0.2f, 1.3f, 1.2f, 0.6f));
    }
}

}  // namespace editor
