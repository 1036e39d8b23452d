/*
 * Counts the drones and players inside a square and drives a camera blend and four walls from the
 * result. onUpdate is the hub: countBodies fills the counts, they decide the wanted state, the
 * blend moves toward it step by step, and a change of state builds or removes the walls at once.
 * The walls are held as handles and reached through walls(), which leaves out those deleted
 * elsewhere. Centre, radius and thickness are read when needed, but walls already standing keep
 * the place and size they were built with.
 */
#include "game/behaviors/ks_arena_starter.h"

#include <algorithm>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_asset_json.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_reflection.h"
#include "game/ks_archetypes.h"
#include "game/ks_collision_families.h"

namespace game {

ArenaStarterBehavior::ArenaStarterBehavior(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS);
    setUpdateFrequency(1);
    // This default stands until data or the editor gives another material; without an engine the
    // handle stays empty.
    if (oska::Engine* engine = oska::getEngine()) m_blockMaterial = engine->assets().getMaterial(kDefaultMaterial);
}

ArenaStarterBehavior::~ArenaStarterBehavior() {
    removeWalls();
    // The camera frames the arena's targets no more. Only for an arena of
    // the area played: a change of area lets the arena framing go by itself.
    oska::Engine* engine = oska::getEngine();
    // An arena whose blend is 0 has no framing to undo, so it leaves alone a blend that another
    // arena may have set.
    if (m_blend > 0.0f && engine && owner() && engine->getArea() == &owner()->area()) {
        if (auto* camera = engine->findSystem<oska::CameraMovementSystem>()) camera->setArenaTargetBlend(0.0f);
    }
}

glm::vec2 ArenaStarterBehavior::centre() const {
    const glm::vec3& p = owner()->transform().localPosition();
    return glm::vec2(p.x, p.y) + m_offset;
}

bool ArenaStarterBehavior::contains(glm::vec2 point) const {
    const glm::vec2 c = centre();
    return c.x - m_radius <= point.x && point.x <= c.x + m_radius && c.y - m_radius <= point.y &&
           point.y <= c.y + m_radius;
}

void ArenaStarterBehavior::countBodies() {
    m_enemyCount = 0;
    m_playerCount = 0;
    for (auto& element : owner()->area().activeComponents.pool<oska::RigidBodyComponent>()) {
        const oska::RigidBodyComponent& body = element.value;
        // The owner's own body never counts. The test uses a body's position, not its shape, so
        // one that merely overlaps the edge is still outside.
        if (body.owner() == owner() || !contains(body.position)) continue;
        // A body in both families counts as an enemy only.
        if (body.collide_family & DRONE_FAMILY)
            ++m_enemyCount;
        else if (body.collide_family & PLAYER_FAMILY)
            ++m_playerCount;
    }
}

void ArenaStarterBehavior::onUpdate(float dt) {
    // A step of 0 leaves counts, blend and walls as they are, and also skips the request to keep
    // the walls in view.
    if (dt == 0.0f) return;
    countBodies();
    // With two players required, three drones and one player leave the arena open; the second
    // player's entry locks it.
    const int wanted = m_enemyCount > 0 && m_playerCount >= m_playersRequired ? 1 : 0;

    const bool rising = wanted && m_blend < 1.0f;
    const bool falling = !wanted && m_blend > 0.0f;
    if (rising || falling) {
        // A step of 0.5 s moves the blend by about 0.167. The limits make it land on exactly 0 or
        // 1, where rising and falling both turn false and the camera is no longer called.
        m_blend = rising ? std::min(m_blend + dt * kBlendSpeed, 1.0f) : std::max(m_blend - dt * kBlendSpeed, 0.0f);
        if (oska::Engine* engine = oska::getEngine()) {
            if (auto* camera = engine->getSystem<oska::CameraMovementSystem>()) camera->setArenaTargetBlend(m_blend);
        }
    }

    // Only a change of state acts, so the walls are built once per lock rather than on every step.
    // They do not wait for the camera blend to finish.
    if (wanted != m_locked) {
        if (m_locked)
            removeWalls();
        else
            buildWalls();
        m_locked = wanted;
    }
    if (m_locked) keepWallsInView();
}

oska::Rect2f ArenaStarterBehavior::wallBounds() const {
    const glm::vec2 c = centre();
    // Each wall is centred on an edge of the square, so half its thickness sticks out: radius 3
    // and thickness 0.5 give 3.25.
    const float r = m_radius + m_blockThickness * 0.5f;
    return oska::Rect2f(c.x - r, c.y - r, c.x + r, c.y + r);
}

void ArenaStarterBehavior::keepWallsInView() const {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    if (auto* camera = engine->getSystem<oska::CameraMovementSystem>()) camera->keepInView(wallBounds());
}

void ArenaStarterBehavior::buildWalls() {
    const glm::vec2 c = centre();
    const float r = m_radius;
    const float t = m_blockThickness;
    // The order matters: the two upright walls come first and the two level ones last, which the i
    // >= 2 test below relies on. With centre (0, 0), radius 3 and thickness 0.5, the first wall
    // sits at (-3, 0) and measures 0.5 by 6.
    const glm::vec2 positions[kWallCount] = {{c.x - r, c.y}, {c.x + r, c.y}, {c.x, c.y - r}, {c.x, c.y + r}};
    const glm::vec2 sizes[kWallCount] = {{t, 2.0f * r}, {t, 2.0f * r}, {2.0f * r, t}, {2.0f * r, t}};
    oska::Area& area = owner()->area();
    for (std::size_t i = 0; i < kWallCount; ++i) {
        oska::Entity* wall = makePlatform(area, positions[i], sizes[i]);
        // A wall that could not be made is passed over; the arena still locks with the others.
        if (!wall) continue;
        wall->setSerializable(false);
        wall->transform().setRotationDegf(180.0f);
        if (oska::SpriteComponent* sprite = wall->addComponent<oska::SpriteComponent>()) {
            sprite->material = m_blockMaterial;
            sprite->transform.setScale(glm::vec3(sizes[i], 1.0f));
            const glm::vec3 p = sprite->transform.localPosition();
            // Only the depth changes; x and y are carried over.
            sprite->transform.setPosition(glm::vec3(p.x, p.y, -40.0f));
            if (i >= 2) {
                sprite->transform.setOrigin(glm::vec3(t, -t, 0.0f));
                // The texture range grows with the wall's length, so the picture repeats instead
                // of stretching: a wall 6 units long spans 6 * 0.125 = 0.75 of it.
                sprite->uvs.x1 = sprite->uvs.x0 + sizes[i].x * kTextureRepeat;
            } else {
                sprite->transform.setOrigin(glm::vec3(-t, t, 0.0f));
                // Upright walls have their length in y, so the same scaling goes to the v range.
                sprite->uvs.y1 = sprite->uvs.y0 + sizes[i].y * kTextureRepeat;
            }
        }
        m_walls.emplace_back(wall);
        // Looked up after each wall: new components may move the pools.
        if (oska::AudioComponent* audio = owner()->getComponent<oska::AudioComponent>()) audio->playEffect(kSoundName);
    }
}

std::vector<oska::Entity*> ArenaStarterBehavior::walls() {
    std::vector<oska::Entity*> standing;
    for (const oska::EntityHandle& held : m_walls) {
        // A wall deleted by someone else (the editor, a script) is gone, or
        // on its way; one an undo brought back is there again.
        if (oska::Entity* wall = held.get()) standing.push_back(wall);
    }
    return standing;
}

void ArenaStarterBehavior::removeWalls() {
    // walls() returns a list of its own, so the deletions do not run over m_walls itself. Clearing
    // the handles afterwards lets the next lock start from an empty list.
    for (oska::Entity* wall : walls()) wall->deleteSelf();
    m_walls.clear();
}

void ArenaStarterBehavior::setBlockMaterial(const oska::AssetHandle<oska::RenderMaterial2>& material) {
    m_blockMaterial = material;
    for (oska::Entity* wall : walls()) {
        if (oska::SpriteComponent* sprite = wall->addComponent<oska::SpriteComponent>()) sprite->material = material;
    }
}

void ArenaStarterBehavior::onDebugDraw() {
    const glm::vec2 c = centre();
    // Outlines the square that contains() tests, without the wall thickness that wallBounds()
    // adds.
    oska::DebugDraw::rect(oska::Rect2f(c - glm::vec2(m_radius), c + glm::vec2(m_radius)),
                          oska::Color(3.0f, 0.0f, 0.0f, 1.0f));
}

// Registers the sound under the name buildWalls plays. It runs from deserialize, so an arena set
// up in code alone does not get it from here.
void ArenaStarterBehavior::setUpSound() {
    oska::Engine* engine = oska::getEngine();
    oska::AudioComponent* audio = owner()->addComponent<oska::AudioComponent>();
    if (!engine || !audio) return;
    audio->handles.insert(kSoundName, engine->assets().getAudioSfx(kSoundName, false));
    audio->setEffectVolume(kSoundName, 10, 0);
}

void ArenaStarterBehavior::readBlockMaterial(ArenaStarterBehavior& arena, const oska::JsonValue& data) {
    const oska::JsonValue* material = data.find("block material");
    if (!material || !oska::checkJsonKind<oska::AssetHandle<oska::RenderMaterial2>>(*material)) return;
    if (material->getString().empty()) return;
    if (oska::Engine* engine = oska::getEngine()) {
        // A name of another kind empties the field: no wall shows it.
        if (!engine->assets().acceptsName(material->getString(), oska::AssetType::MATERIAL)) {
            arena.m_blockMaterial = {};
            return;
        }
        oska::AssetHandle<oska::RenderMaterial2> found = engine->assets().getMaterial(material->getString());
        // A loaded material is taken. One that has an entry but is not loaded is passed over
        // silently, and one without an entry is reported; both leave the held material in place.
        if (found.isLoaded()) {
            arena.m_blockMaterial = found;
        } else if (!found.entry()) {
            engine->assets().sayNamesNothing(material->getString(), oska::AssetType::MATERIAL,
                                             "the walls keep the material they have");
        }
    }
}

void ArenaStarterBehavior::deserialize(oska::JsonValue& data) {
    readFields(*this, data);
    setUpSound();
}

void ArenaStarterBehavior::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
