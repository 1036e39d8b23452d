#include "game/editor/oska_editor_handles.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <memory>
#include <utility>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/collision/oska_collision_utils.h"
#include "engine/data_structures/oska_log.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_collider_component.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_given.h"
#include "game/editor/oska_editor_undo.h"

namespace editor {

namespace {

constexpr float kHandleRadius = 0.1f;
constexpr float kPickRadius = 0.1f;
constexpr float kMinRadius = 0.00001f;

// Which of an entity's handles a handle is: a polygon vertex by its index,
// the others by these.
constexpr std::int32_t kMovePart = -1;
constexpr std::int32_t kRadiusPart = -2;
constexpr std::int32_t kReachPart = -3;

HandleList& list() { return getEditor().handleList; }

// One finished handle drag of an entity's value: undo puts `before` back,
// redo `after`. Once the entity is destroyed (and not brought back by an
// undone delete) the action does nothing.
template <typename T>
class HandleEditAction final : public EditorAction {
public:
    using Apply = void (*)(oska::Entity&, const T&);
    HandleEditAction(ActionType type, oska::Entity* target, T from, T to, Apply applyValue)
        : EditorAction(type), entity(target), before(std::move(from)), after(std::move(to)), apply(applyValue) {}
    void undo() override {
        if (oska::Entity* e = entity.get()) apply(*e, before);
    }
    void redo() override {
        if (oska::Entity* e = entity.get()) apply(*e, after);
    }

    oska::EntityHandle entity;
    T before;
    T after;
    Apply apply;
};

// The entity a drag's end acts on: the one grabbed, while it lives and is
// selected (one made since in its memory is another entity).
oska::Entity* stillDragged(const oska::EntityHandle& grabbed) {
    oska::Entity* entity = grabbed.get();
    return entity && getEditor().isSelected(entity) ? entity : nullptr;
}

// A grab callback that reads the value when the drag starts and, when the
// drag ends, records the change from it as one action.
template <typename T>
HandleGrab recordDrag(ActionType type, oska::Entity* entity, T (*read)(oska::Entity&),
                      void (*apply)(oska::Entity&, const T&)) {
    return [=]() -> std::function<void()> {
        T before = read(*entity);
        return [=, grabbed = oska::EntityHandle(entity)]() {
            // The entity may have gone while it was dragged: its actions and
            // the selection forget it, and so does this drag.
            oska::Entity* e = stillDragged(grabbed);
            if (!e) return;
            T after = read(*e);
            if (after == before) return;
            pushAction<HandleEditAction<T>>(type, e, before, after, apply);
        };
    };
}

// ---- what the handles edit ------------------------------------------------------------

glm::vec3 readPosition(oska::Entity& entity) { return entity.transform().localPosition(); }
void applyPosition(oska::Entity& entity, const glm::vec3& position) { entity.transform().setPosition(position); }

float readColliderRadius(oska::Entity& entity) {
    const auto* collider = entity.getComponent<oska::ColliderComponent>();
    return collider ? collider->circle_radius : 0.0f;
}
void applyColliderRadius(oska::Entity& entity, const float& radius) {
    if (auto* collider = entity.getComponent<oska::ColliderComponent>()) collider->setRadius(radius);
}

// A polygon collider's shape as a vertex drag changes it: the vertices,
// their edge normals and whether they are kept where they were drawn.
struct PolygonShape {
    std::vector<glm::vec2> vertices;
    std::vector<glm::vec2> normals;
    bool inPlace = false;
    bool operator==(const PolygonShape&) const = default;
};

PolygonShape readColliderShape(oska::Entity& entity) {
    const auto* collider = entity.getComponent<oska::ColliderComponent>();
    if (!collider) return {};
    return PolygonShape{collider->polygon_vertices, collider->polygon_normals, collider->vertices_in_place};
}
void applyColliderShape(oska::Entity& entity, const PolygonShape& shape) {
    auto* collider = entity.getComponent<oska::ColliderComponent>();
    if (!collider) return;
    // The vertices go back exactly where they were (no move onto their
    // centroid) with the normals they had, as an area file gives them back;
    // the hull rebuild checks the shape. While it refuses, the vertices stay
    // as they are (a drag in progress keeps its moved vertex).
    if (collider->setPolygonInPlace(shape.vertices)) {
        if (shape.normals.size() == collider->polygon_normals.size()) collider->polygon_normals = shape.normals;
    } else {
        collider->polygon_vertices = shape.vertices;
        collider->vertexCount = static_cast<std::uint32_t>(shape.vertices.size());
        collider->computeBounds();
    }
    collider->vertices_in_place = shape.inPlace;
}

float readLightReach(oska::Entity& entity) { return lightReach(entity); }
void applyLightReach(oska::Entity& entity, const float& reach) { setLightReach(entity, reach); }

glm::vec2 worldPosition2(oska::Entity& entity) {
    const glm::vec3& p = entity.transform().worldPosition();
    return {p.x, p.y};
}

// A handle on a value the entity's prefab gives: grabbed, it moves nothing
// and says why (the press is still the handle's, not the entity's).
void addRefusedHandle(oska::Entity* entity, const glm::vec2& at, std::int32_t part, std::int32_t count,
                      const char* what) {
    addHandle(
        at, kHandleRadius, [](const glm::vec2&) {},
        [grabbed = oska::EntityHandle(entity), what]() -> std::function<void()> {
            if (oska::Entity* e = grabbed.get()) showStatus(givenValueRefusal(*e, what));
            return {};
        },
        HandleKey{entity, part, oska::EntityHandle(entity), count});
}

template <typename T>
bool refusedFor(const oska::Entity& entity) {
    return givenValuesRefused(entity) && componentGiven(entity, oska::componentNameOf<T>());
}

void addEntityHandle(oska::Entity* entity) {
    addHandle(
        worldPosition2(*entity), kHandleRadius,
        [entity](const glm::vec2& d) { entity->transform().translate(glm::vec3(d.x, d.y, 0.0f)); },
        recordDrag<glm::vec3>(TRANSLATION, entity, readPosition, applyPosition),
        HandleKey{entity, kMovePart, oska::EntityHandle(entity)});
}

void addColliderHandles(oska::Entity* entity, oska::ColliderComponent& collider) {
    const glm::vec2 p = worldPosition2(*entity);
    const bool refused = refusedFor<oska::ColliderComponent>(*entity);
    if (collider.type == oska::ColliderType::Circle) {
        const glm::vec2 h(p.x + collider.circle_radius, p.y);
        if (refused) {
            addRefusedHandle(entity, h, kRadiusPart, 0, "The collider's radius");
            return;
        }
        addHandle(
            h, kHandleRadius,
            // The handle sits where it was added this step; the radius
            // follows the handle moved by the displacement.
            [entity, p, h](const glm::vec2& d) {
                if (auto* c = entity->getComponent<oska::ColliderComponent>())
                    c->setRadius(std::max(glm::length(h + d - p), kMinRadius));
            },
            recordDrag<float>(FIELD_CHANGE, entity, readColliderRadius, applyColliderRadius),
            HandleKey{entity, kRadiusPart, oska::EntityHandle(entity)});
        return;
    }
    // Only vertices the list really holds get a handle.
    const std::size_t count = std::min<std::size_t>(collider.vertexCount, collider.polygon_vertices.size());
    for (std::size_t i = 0; i < count; ++i) {
        const glm::vec2 at = p + collider.rotation.apply(collider.polygon_vertices[i]);
        if (refused) {
            addRefusedHandle(entity, at, static_cast<std::int32_t>(i), static_cast<std::int32_t>(count),
                             "The collider's shape");
            continue;
        }
        addHandle(
            at, kHandleRadius,
            [entity, i](const glm::vec2& d) {
                auto* c = entity->getComponent<oska::ColliderComponent>();
                if (!c || i >= c->polygon_vertices.size()) return;
                // The vertex is stored unrotated: the world displacement is
                // turned back into the collider's own axes.
                c->polygon_vertices[i] += c->rotation.applyInverse(d);
                c->computeBounds();
            },
            [entity]() -> std::function<void()> {
                PolygonShape before = readColliderShape(*entity);
                return [grabbed = oska::EntityHandle(entity), before]() {
                    oska::Entity* e = stillDragged(grabbed);
                    if (!e) return;
                    PolygonShape after = readColliderShape(*e);
                    if (after.vertices == before.vertices) return;
                    // The moved vertex makes a proper polygon again (hull,
                    // normals, mass) where the designer drew it: the other
                    // vertices are not moved onto the new centroid, now or
                    // when the area is read again. The undo step holds the
                    // shape it made.
                    after.inPlace = true;
                    after.normals.clear();
                    applyColliderShape(*e, after);
                    after = readColliderShape(*e);
                    pushAction<HandleEditAction<PolygonShape>>(FIELD_CHANGE, e, before, after, applyColliderShape);
                };
            },
            // Vertex i of a polygon of `count` vertices: of another count,
            // index i may be another vertex.
            HandleKey{entity, static_cast<std::int32_t>(i), oska::EntityHandle(entity), static_cast<std::int32_t>(count)});
    }
}

void addLightHandle(oska::Entity* entity, oska::LightComponent& light) {
    const glm::vec3& origin = light.transform.worldPosition();
    const glm::vec2 p(origin.x, origin.y);
    const glm::vec2 h(p.x + lightReach(*entity), p.y);
    if (refusedFor<oska::LightComponent>(*entity)) {
        addRefusedHandle(entity, h, kReachPart, 0, "The light's reach");
        return;
    }
    addHandle(
        h, kHandleRadius,
        [entity, p, h](const glm::vec2& d) { setLightReach(*entity, std::max(glm::length(h + d - p), kMinRadius)); },
        recordDrag<float>(FIELD_CHANGE, entity, readLightReach, applyLightReach),
        HandleKey{entity, kReachPart, oska::EntityHandle(entity)});
}

// The place of the handle with the key in the list built since, -1 when it
// is gone; a handle without an owner keeps its place while the list has it.
std::int32_t placeOf(const HandleList& handles, const HandleKey& key, std::int32_t place) {
    if (!key.owner) return place >= 0 && static_cast<std::size_t>(place) < handles.handles.size() ? place : -1;
    for (std::size_t i = 0; i < handles.handles.size(); ++i)
        if (handles.handles[i].key == key) return static_cast<std::int32_t>(i);
    return -1;
}

bool held(int left, int right) { return oska::Input::isOwnKeyDown(left) || oska::Input::isOwnKeyDown(right); }

// A plain left press: with the right button or Space the press pans, and
// with Ctrl or Shift it picks or cycles entities (the selection's clicks).
bool leftPress(const oska::MouseEvent& payload) {
    return (payload.held & 1) && !(payload.held & 2) && !oska::Input::isOwnKeyDown(GLFW_KEY_SPACE) &&
           !held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL) && !held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
}

}  // namespace

float lightReach(const oska::Entity& entity) {
    const auto* light = const_cast<oska::Entity&>(entity).getComponent<oska::LightComponent>();
    return light ? light->transform.localScale().x : 0.0f;
}

void setLightReach(oska::Entity& entity, float reach) {
    auto* light = entity.getComponent<oska::LightComponent>();
    if (!light) return;
    glm::vec3 scale = light->transform.localScale();
    scale.x = std::max(reach, kMinRadius);
    light->transform.setScale(scale);
    light->bounds_dirty = true;
    light->geometry_dirty = true;
}

void addHandle(const glm::vec2& position, float radius, HandleDrag onDrag, HandleGrab onGrab, HandleKey key) {
    if (!onDrag) {
        OSKA_ERROR("A drag handle needs a drag callback; the handle was not added.");
        return;
    }
    list().handles.push_back(Handle{position, radius, std::move(onDrag), std::move(onGrab), key});
}

void clearHandles() { list().handles.clear(); }

bool dragHandles(const oska::MouseEvent& payload, bool guiHasMouse) {
    HandleList& handles = list();
    oska::Area* area = getEditor().editedArea;
    if (!guiHasMouse && area && leftPress(payload)) {
        const float px = static_cast<float>(payload.x);
        const float py = static_cast<float>(payload.y);
        handles.lastViewPosition = area->camera.screenToView(px, py);
        const oska::Circle cursor{area->camera.screenToWorld(px, py), kPickRadius};
        handles.picked = -1;
        for (std::size_t i = 0; i < handles.handles.size(); ++i) {
            const Handle& handle = handles.handles[i];
            if (oska::Circle{handle.position, handle.radius}.intersects(cursor)) {
                handles.picked = static_cast<std::int32_t>(i);
                handles.pickedKey = handle.key;
                handles.dragMoved = false;
                handles.finishDrag = handle.onGrab ? handle.onGrab() : std::function<void()>{};
                break;
            }
        }
    }
    return handles.picked != -1;
}

bool moveHandle(const oska::MouseEvent& payload, bool guiHasMouse) {
    HandleList& handles = list();
    // The list was built again since the press: the grabbed handle is the
    // one of its key, wherever it is now.
    handles.picked = handles.picked == -1 ? -1 : placeOf(handles, handles.pickedKey, handles.picked);
    // The owner stopped adding the handle (or adds it as another part now):
    // the drag ends here.
    if (handles.picked == -1) endHandleDrag();
    oska::Area* area = getEditor().editedArea;
    if (!guiHasMouse && area && handles.picked != -1) {
        const glm::vec2 v = area->camera.screenToView(static_cast<float>(payload.x), static_cast<float>(payload.y));
        const glm::vec3 scale = area->camera.scale();
        const glm::vec2 d((v.x - handles.lastViewPosition.x) / scale.x, (v.y - handles.lastViewPosition.y) / scale.y);
        handles.lastViewPosition = v;
        const Handle& handle = handles.handles[static_cast<std::size_t>(handles.picked)];
        if (handle.onDrag && (d.x != 0.0f || d.y != 0.0f)) {
            handle.onDrag(d);
            handles.dragMoved = true;
        }
    }
    return handles.picked != -1;
}

bool releaseHandle(const oska::MouseEvent&, bool) {
    endHandleDrag();
    return false;
}

void endHandleDrag() {
    HandleList& handles = list();
    if (handles.picked == -1 && !handles.finishDrag) return;
    // Let go first: recording the drag's step ends drags in progress.
    std::function<void()> finish = std::move(handles.finishDrag);
    const bool moved = handles.dragMoved;
    handles.finishDrag = nullptr;
    handles.dragMoved = false;
    handles.picked = -1;
    handles.pickedKey = HandleKey{};
    if (finish && moved) finish();
}

void addEditorHandles(Editor& editor) {
    if (!editor.editedArea) return;
    for (const SelectionItem& item : editor.selection.items) {
        if (item.kind() != SelectionItem::Entity) continue;
        oska::Entity* entity = item.entity();
        if (!entity || entity->isDeleted()) continue;
        // The shape handles come first: where they overlap the entity's own
        // handle (a small collider), the press picks them.
        if (auto* light = entity->getComponent<oska::LightComponent>()) addLightHandle(entity, *light);
        if (editor.editColliders)
            if (auto* collider = entity->getComponent<oska::ColliderComponent>()) addColliderHandles(entity, *collider);
        addEntityHandle(entity);
    }
}

void drawHandlesAndHover(Editor& editor) {
    for (const oska::Rect2f& rect : editor.selection.hoverRects)
        oska::DebugDraw::rect(rect, oska::Color(0.0f, 0.0f, 1.3f, 0.4f));
    for (const Handle& handle : editor.handleList.handles)
        oska::DebugDraw::circle(handle.position.x, handle.position.y, handle.radius,
                                oska::Color(0.0f, 1.3f, 1.0f, 0.6f), glm::two_pi<float>());
}

}  // namespace editor
