/*
 * Moves a platform up and down around a base height and gives a landing player the sounds of the
 * surface. For the movement, a read fills the base, offset and speed, commit derives both turning
 * heights from them, and each update steps the current height and writes it to the transform. For
 * the surface, the kind serves only to pick two sound names. Those names are what a landing uses
 * and what a save keeps.
 */
#include "game/behaviors/ks_platforms.h"

#include <glm/vec3.hpp>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_content_shape.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ks_collision_families.h"
#include "game/ks_json_fields.h"

namespace game {

namespace {

constexpr float kTurn = 6.2831853f;

// Replaces only y. The x and z are read afresh, so whatever else moves the entity sideways is
// kept.
void setLocalY(oska::Entity& entity, float y) {
    const glm::vec3 p = entity.transform().localPosition();
    entity.transform().setPosition(glm::vec3(p.x, y, p.z));
}

}  // namespace

// ---- PlatformFloat ------------------------------------------------------------------------

PlatformFloat::PlatformFloat(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS);
    setUpdateFrequency(1);
}

void PlatformFloat::onUpdate(float dt) {
    if (!m_movingToLower) {
        // The bound is tested before the step, so a platform can pass it by one step, and the
        // update that turns it does not move it. With an upper bound of 1.0 and steps of 0.05, it
        // goes from 0.98 to 1.03, stands for one update, then returns to 0.98.
        if (m_currentY >= m_upperY) {
            m_movingToLower = true;
            return;
        }
        m_currentY += dt * m_speed;
    } else {
        if (m_currentY <= m_lowerY) {
            m_movingToLower = false;
            return;
        }
        m_currentY -= dt * m_speed;
    }
    setLocalY(*owner(), m_currentY);
}

// Must run after the base or the offset changes, since the setters leave the turning heights as
// they were. A base of 2 and an offset of 1 give 1 and 3. With an offset of 0 both bounds equal
// the base, so only the direction flips and the platform stands still.
void PlatformFloat::commit() {
    m_currentY = m_baseY;
    m_lowerY = m_baseY - m_yOffset;
    m_upperY = m_baseY + m_yOffset;
    setLocalY(*owner(), m_baseY);
}

void PlatformFloat::commitWaypoints() {
    m_baseY = owner()->transform().localPosition().y;
    commit();
}

void PlatformFloat::onDebugDraw() {
    const float x = owner()->transform().localPosition().x;
    const oska::Color bound(1.2f, 1.0f, 1.0f, 0.9f);
    const oska::Color offset(1.0f, 1.0f, 1.0f, 0.8f);
    // The outer pair shows the turning heights in use, the offset pair what commit would make of
    // the present fields. They differ after an edit that was not yet committed.
    oska::DebugDraw::circle(x, m_upperY, 0.2f, bound, kTurn);
    oska::DebugDraw::circle(x, m_baseY + m_yOffset, 0.2f, offset, kTurn);
    oska::DebugDraw::circle(x, m_baseY, 0.2f, oska::Color(1.0f, 1.2f, 1.0f, 0.9f), kTurn);
    oska::DebugDraw::circle(x, m_baseY - m_yOffset, 0.2f, offset, kTurn);
    oska::DebugDraw::circle(x, m_lowerY, 0.2f, bound, kTurn);
}

// A platform saved without a base y keeps the height it was placed at.
void PlatformFloat::readBaseY(PlatformFloat& platform, const oska::JsonValue& data) {
    platform.m_baseY = numberOr(data, "Current Offset", platform.owner()->transform().localPosition().y);
}

void PlatformFloat::deserialize(oska::JsonValue& data) {
    // Taken before commit below overwrites the entity's height.
    const float standing = owner()->transform().localPosition().y;
    readFields(*this, data);
    // World y grows downwards, so the lower bound is the higher place on screen and a platform
    // that goes up first heads for it.
    m_movingToLower = m_upInitially;
    // The platform stands at the height it floats around: a height the
    // level gives it besides is not read, and said.
    if (standing != m_baseY) {
        // A level without "Current Offset" does not come here, because readBaseY falls back on
        // this same height.
        const oska::JsonValue held(static_cast<double>(m_baseY));
        oska::sayValuesNotRead(oska::JsonValue(static_cast<double>(standing)), &held, "transform/position/y",
                               "the platform stands at the height it floats around (\"Platform Float/Current "
                               "Offset\")");
    }
    commit();
}

void PlatformFloat::serialize(oska::JsonValue& data) {
    // While the level is edited the platform stands at the height it floats
    // around: moved or put under another parent, it floats from where it
    // stands now, as a read of the level puts it.
    if (oska::levelStandsAsEdited()) {
        // The base is swapped for the write only, so that saving leaves it in step with the
        // turning heights derived from it.
        const float kept = m_baseY;
        m_baseY = owner()->transform().localPosition().y;
        writeFields(*this, data);
        m_baseY = kept;
        return;
    }
    // While the game runs the entity is somewhere along its path, so its height would be the wrong
    // base and the stored one is written.
    writeFields(*this, data);
}

// ---- PlatformMaterial ---------------------------------------------------------------------

PlatformMaterial::PlatformMaterial(oska::Entity* owner, std::int32_t material)
    : oska::Behavior(owner), m_kind(material) {
    setFlags(oska::COLLISION_ENTER);
    setKind(material);
}

void PlatformMaterial::setKind(std::int32_t kind) {
    // The kind indexes the name tables, so -1 or 3 would read outside them.
    if (kind < 0 || kind >= kKindCount) return;
    m_kind = kind;
    m_footstepName = kFootstepNames[kind];
    m_landingName = kLandingNames[kind];
}

void PlatformMaterial::onCollisionEnter(const oska::CollisionEvent& event) {
    if (!event.other || (event.other->collide_family & PLAYER_FAMILY) == 0) return;
    const glm::vec2 n = event.contact.normal;
    // Only a normal that points almost straight up counts as the top face: (0.05, -0.99) passes, a
    // side (1, 0) or a slope (0.7, -0.7) does not.
    if (!(n.y < 0.0f && n.x > -0.1f && n.x < 0.1f)) return;
    oska::Entity* player = event.other->owner();
    oska::AudioComponent* audio = player ? player->getComponent<oska::AudioComponent>() : nullptr;
    oska::Engine* engine = oska::getEngine();
    if (!audio || !engine) return;
    // A surface without a sound of its own (its name refused when read)
    // leaves the player's.
    if (!m_footstepName.empty())
        audio->handles.findOrInsert("footstep") = engine->assets().getAudioSfx(m_footstepName, false);
    // Tested apart from the footstep, so a surface can change one sound and leave the other.
    if (!m_landingName.empty())
        audio->handles.findOrInsert("land") = engine->assets().getAudioSfx(m_landingName, false);
}

void PlatformMaterial::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void PlatformMaterial::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
