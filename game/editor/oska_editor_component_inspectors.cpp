// The physics and combat sections of the entity inspector, and the transform
// field every component section shares.

#include "game/editor/oska_editor_component_inspectors.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_transform.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_inspect.h"

namespace editor {

namespace {

// Draws editable ImGui fields for rigid bodies, colliders and combat data, plus a transform field
// other sections can share. Each public inspect overload wraps a private drawSection in
// inspectWithUndo, which compares the component before and after drawing to find finished edits.
// Most fields write straight to the component or through its setters. Polygon vertices are the
// exception: they collect in a static map of staged edits, keyed by entity, and reach the collider
// only when commitStagedPolygon passes them to setPolygon.
constexpr float kRadiansToDegrees = 57.295776f;
constexpr std::uint32_t kMinPolygonVertices = 3;
// Floor for each side handed to setBox from the size field, so dragging a side to 0 or below
// yields 1e-5 instead.
constexpr float kMinBoxSide = 1e-5f;
// A radius dragged down to nothing stops here: the collider refuses a radius
// that is not positive.
constexpr float kMinRadius = 1e-5f;
// One text for both places a refusal appears: the red line under the commit button and the error
// log.
constexpr const char* kRefusedPolygon =
    "The collider refused these vertices: a polygon needs 3 to 64 distinct, finite points that enclose an area.";

// Shared by every transform field, as the entity header's transform is.
bool& scaleUniformly() {
    // A function static, so the choice holds across frames and entities but lasts only as long as
    // the program runs.
    static bool on = false;
    return on;
}

// By the identity of the collider's entity: a collider moves inside its pool
// as others come and go, and another one takes its place; an undo brings the
// entity back under its identity. Edits of entities that are gone are let go.
using StagedPolygons = std::unordered_map<oska::EntityHandle, StagedPolygon, oska::EntityHandleHash>;
StagedPolygons& stagedPolygons() {
    static StagedPolygons staged;
    // Pruning happens on every access, so no caller has to announce a destroyed entity. Erasing
    // from an unordered_map leaves references to the other entries valid, which lets a section
    // keep its StagedPolygon pointer across further calls.
    std::erase_if(staged, [](const auto& entry) { return entry.first.getEvenDeleted() == nullptr; });
    return staged;
}

// The pending edit of the entity's collider, dropped when the collider's
// vertices were changed by something else since it started (a drag handle,
// an undo).
StagedPolygon* findStaged(const oska::Entity& entity, const oska::ColliderComponent* collider) {
    auto& staged = stagedPolygons();
    const auto it = staged.find(oska::EntityHandle(&entity));
    if (it == staged.end()) return nullptr;
    // The vertex comparison is exact, so any outside change to the points ends the edit. A missing
    // collider or one that is now a circle ends it too. The lookup can therefore erase, and a
    // pointer from an earlier call may no longer be valid after it.
    if (!collider || collider->type != oska::ColliderType::Polygon ||
        it->second.committed != collider->polygon_vertices) {
        staged.erase(it);
        return nullptr;
    }
    return &it->second;
}

// Starts an edit from the collider's present shape, overwriting any entry already there. The
// collider must not be null. Since committed equals the live vertices, the next findStaged accepts
// the entry.
StagedPolygon& stageFrom(const oska::Entity& entity, const oska::ColliderComponent* collider) {
    StagedPolygon& entry = stagedPolygons()[oska::EntityHandle(&entity)];
    entry.committed = collider->polygon_vertices;
    entry.vertices = collider->polygon_vertices;
    entry.count = collider->vertexCount;
    entry.refusal.clear();
    return entry;
}

// Counts outside the range move to the nearest limit: 1 becomes 3, and anything above
// kMaxPolygonVertices becomes that maximum.
std::uint32_t clampVertexCount(std::uint32_t count) {
    return std::clamp<std::uint32_t>(count, kMinPolygonVertices, oska::ColliderComponent::kMaxPolygonVertices);
}

// Width and height of the box around the vertices after the collider's rotation.
glm::vec2 rotatedSize(const oska::ColliderComponent& collider, const std::vector<glm::vec2>& vertices) {
    // Without this check front() would be undefined on an empty list. With no rotation, the points
    // (-1,0), (1,0) and (0,2) give lo (-1,0) and hi (1,2), so a size of (2,2).
    if (vertices.empty()) return glm::vec2(0.0f);
    glm::vec2 lo = collider.rotation.apply(vertices.front());
    glm::vec2 hi = lo;
    for (const glm::vec2& v : vertices) {
        const glm::vec2 p = collider.rotation.apply(v);
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    return glm::abs(hi - lo);
}

void refusalText(const std::string& refusal) {
    if (refusal.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.35f, 0.35f, 1.0f));
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    ImGui::TextWrapped("%s", refusal.c_str());
    ImGui::PopStyleColor();
}

}  // namespace

// ---- transform ----------------------------------------------------------------------

bool inspectComponentTransform(const char* label, oska::Transform& transform) {
    // A closed node returns before TreePop, which ImGui expects only after a TreeNode that
    // returned true.
    if (!ImGui::TreeNode(label)) return false;
    bool changed = false;
    glm::vec3 position = transform.localPosition();
    if (inspect("position", &position)) {
        transform.setPosition(position);
        changed = true;
    }
    // This switch belongs to the editor and not to the transform, so toggling it does not count as
    // a change.
    inspect("Scale Uniformly", &scaleUniformly());
    const glm::vec3 before = transform.localScale();
    glm::vec3 scale = before;
    if (inspect("scale", &scale)) {
        if (scaleUniformly()) {
            // An unchanged x means another axis was edited, so x follows y; otherwise y follows x.
            // From (2,4), typing y = 6 gives x = 2/4*6 = 3, and typing x = 3 gives y = 4/2*3 = 6.
            // A zero divisor leaves the other axis alone, and z is never scaled along.
            if (scale.x == before.x) {
                if (before.y != 0.0f) scale.x = before.x / before.y * scale.y;
            } else if (before.x != 0.0f) {
                scale.y = before.y / before.x * scale.x;
            }
        }
        transform.setScale(scale);
        changed = true;
    }
    // The stored angles are radians while the field and setRotationDeg use degrees: 1.5708 is
    // shown as about 90.
    glm::vec3 degrees = transform.localRotation() * kRadiansToDegrees;
    if (inspect("rotation", &degrees)) {
        transform.setRotationDeg(degrees);
        changed = true;
    }
    glm::vec3 origin = transform.origin();
    if (inspect("origin", &origin)) {
        transform.setOrigin(origin);
        changed = true;
    }
    ImGui::TreePop();
    return changed;
}

// ---- rigid body ---------------------------------------------------------------------

static bool drawSection(oska::Entity& entity, oska::RigidBodyComponent* body) {
    bool changed = false;
    if (inspect("position", &body->position, 0.01f)) {
        // The entity's transform has to move with the body, since a body's position is where its
        // entity stands. Only x and y come from the body; z is read back first so the entity keeps
        // its depth.
        oska::Entity* owner = body->owner() ? body->owner() : &entity;
        const float z = owner->transform().localPosition().z;
        owner->transform().setPosition(glm::vec3(body->position.x, body->position.y, z));
        changed = true;
    }
    {
        // The body's motion is the game's as it runs, and no file keeps it:
        // shown, never taken from the fields.
        glm::vec2 velocity = body->velocity;
        glm::vec2 acceleration = body->force;
        float angularVelocity = body->angularVelocity;
        float torque = body->torque;
        ImGui::BeginDisabled();
        inspect("velocity", &velocity, 0.01f);
        inspect("acceleration", &acceleration, 0.01f);
        inspect("angularVelocity", &angularVelocity, 0.02f);
        inspect("torque", &torque, 0.02f);
        ImGui::EndDisabled();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("Motion is the game's as it runs: a save does not keep it.");
        ImGui::PopStyleColor();
    }
    // The |= form evaluates its right side every time, so each field is drawn even after an
    // earlier one changed. A short-circuiting || would make later fields vanish for that frame.
    changed |= inspect("static_friction", &body->material.staticFriction, 0.02f);
    changed |= inspect("dynamic_friction", &body->material.dynamicFriction, 0.02f);
    changed |= inspect("restitution", &body->material.restitution, 0.02f);
    changed |= inspectBitfield("collide family", &body->collide_family);
    changed |= inspectBitfield("collide against", &body->collide_against);
    if (ImGui::TreeNode("flags")) {
        inspectFlag("does rotate", &body->flags, oska::RigidBodyComponent::ROTATES);
        inspectFlag("has gravity", &body->flags, oska::RigidBodyComponent::USE_GRAVITY);
        ImGui::TreePop();
    }
    return changed;
}

// ---- collider -----------------------------------------------------------------------

const StagedPolygon* stagedPolygon(oska::Entity& entity) {
    // Looking up may drop a stale edit, so this is not a pure read. An entity without a collider
    // yields null.
    return findStaged(entity, entity.getComponent<oska::ColliderComponent>());
}

bool commitStagedPolygon(oska::Entity& entity) {
    oska::ColliderComponent* collider = entity.getComponent<oska::ColliderComponent>();
    StagedPolygon* staged = findStaged(entity, collider);
    if (!staged) return false;
    // The count and the list may disagree, so the smaller wins: count 3 with 6 vertices commits
    // the first 3, count 6 with 4 vertices commits all 4.
    const std::size_t n = std::min<std::size_t>(staged->count, staged->vertices.size());
    const std::vector<glm::vec2> points(staged->vertices.begin(), staged->vertices.begin() + n);
    if (!collider->setPolygon(points)) {
        staged->refusal = kRefusedPolygon;
        OSKA_ERROR("%s", kRefusedPolygon);
        return false;
    }
    // Erased explicitly because committing points equal to the old ones would leave the comparison
    // in findStaged satisfied and the edit pending.
    stagedPolygons().erase(oska::EntityHandle(&entity));
    return true;
}

void clearStagedPolygons() { stagedPolygons().clear(); }

static bool drawSection(oska::Entity& entity, oska::ColliderComponent* collider) {
    bool changed = false;
    oska::ColliderType type = collider->type;
    if (inspect("type", &type) && type != collider->type) {
        // A pending vertex list describes the old shape, so it goes before the type changes.
        stagedPolygons().erase(oska::EntityHandle(&entity));
        const oska::ColliderType previous = collider->type;
        collider->type = type;
        if (type == oska::ColliderType::Polygon) {
            // The new type is already set when the box is tried, so a refusal has to put the
            // previous one back.
            if (!collider->setBox(collider->circle_radius, collider->circle_radius)) {
                collider->type = previous;
                OSKA_ERROR("A circle of radius %g gives no box; the collider stays a circle.", collider->circle_radius);
            }
        } else {
            collider->setRadius(collider->circle_radius);
        }
        changed = true;
    }
    changed |= inspect("is trigger", &collider->is_trigger);
    float density = collider->density;
    if (inspect("mass", &density, 0.005f)) {
        // The field labelled "mass" shows and edits the density, from which computeMass works; a
        // negative entry such as -0.2 is taken as 0.
        collider->computeMass(std::max(density, 0.0f));
        changed = true;
    }
    inspect("edit collider mode", &getEditor().editColliders);

    if (collider->type == oska::ColliderType::Circle) {
        float radius = collider->circle_radius;
        if (inspect("radius", &radius, 0.005f)) {
            collider->setRadius(std::max(radius, kMinRadius));
            changed = true;
        }
        return changed;
    }

    // Polygon: the count and the vertex list are staged until committed.
    StagedPolygon* staged = findStaged(entity, collider);
    std::uint32_t count = staged ? staged->count : collider->vertexCount;
    // A copy, so list edits below cannot touch the collider's own vertices before a commit.
    std::vector<glm::vec2> vertices = staged ? staged->vertices : collider->polygon_vertices;
    bool edited = false;
    if (inspect("num vertices", &count)) edited = true;
    count = clampVertexCount(count);
    if (game::inspectVec2List("vertices", vertices)) {
        // A list edit sets the count, overriding one typed in the same frame. The reverse does not
        // hold: changing the count neither adds nor removes vertices.
        count = clampVertexCount(static_cast<std::uint32_t>(vertices.size()));
        edited = true;
    }
    if (staged && count != staged->count) edited = true;
    if (edited) {
        // Must run before the edited values are stored, since it fills the whole entry from the
        // collider, including the baseline later lookups compare with.
        if (!staged) staged = &stageFrom(entity, collider);
        staged->count = count;
        staged->vertices = std::move(vertices);
        changed = true;
    }

    if (getEditor().editColliders) {
        const std::vector<glm::vec2>& shown = staged ? staged->vertices : collider->polygon_vertices;
        glm::vec2 size = rotatedSize(*collider, shown);
        if (inspect("size", &size, 0.01f)) {
            // Resizing acts on the collider at once, without a commit, and replaces its points
            // with a box. The staged edit is discarded first, and the pointer cleared so the
            // button below does not use an erased entry.
            stagedPolygons().erase(oska::EntityHandle(&entity));
            staged = nullptr;
            collider->setBox(std::max(size.x, kMinBoxSide), std::max(size.y, kMinBoxSide));
        }
    }

    if (staged) {
        if (ImGui::Button("commit changes?")) commitStagedPolygon(entity);
        // Looked up again because a successful commit erases the entry and leaves staged dangling.
        // After a refusal the entry survives and its reason shows in the same frame.
        if (const StagedPolygon* still = findStaged(entity, collider)) refusalText(still->refusal);
    }
    return changed;
}

// ---- combat -------------------------------------------------------------------------

static bool drawSection(oska::Entity&, oska::CombatComponent* combat) {
    inspect("display name", &combat->ingame_name, 0);
    inspect("type", &combat->type);
    inspect("max health", &combat->max_health, 0.01f);
    inspect("min health", &combat->min_health, 0.01f);
    // The shown health follows the queued target, so both take the new value.
    if (inspect("current_health", &combat->health, 0.01f)) combat->targetHealth = combat->health;
    inspect("armor", &combat->armor, 0.01f);
    inspect("attack amount", &combat->attack_amt, 0.01f);
    inspect("attack speed", &combat->attack_speed, 0.01f);
    inspect("min damage taken", &combat->min_damage_taken, 0.01f);
    // Callers are told of no change, yet edits still become undo steps: inspectWithUndo compares
    // saved members and only passes this result on.
    return false;
}

// ---- sections with undo -------------------------------------------------------------

bool inspect(oska::Entity& entity, oska::RigidBodyComponent* body) {
    // When the section is read-only, inspectWithUndo restores the body and its entity's place
    // after drawing and returns false whatever the section reported.
    return inspectWithUndo(entity, body, [&] { return drawSection(entity, body); });
}
bool inspect(oska::Entity& entity, oska::ColliderComponent* collider) {
    // Staged vertices live outside the collider, so editing them alone leaves its snapshots equal
    // and records no step; the commit is what changes the collider.
    return inspectWithUndo(entity, collider, [&] { return drawSection(entity, collider); });
}
bool inspect(oska::Entity& entity, oska::CombatComponent* combat) {
    return inspectWithUndo(entity, combat, [&] { return drawSection(entity, combat); });
}

}  // namespace editor
