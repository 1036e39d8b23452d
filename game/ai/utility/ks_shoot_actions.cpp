/*
 * Fires bullets from shooter records: each action checks its record and owner, works out the spawn
 * point and passes the record's settings to the bullet spawner. The actions keep no cooldown and
 * do not finish themselves, so every update that reaches them tries to fire. Direction is not
 * loaded with a record, so whoever holds the record must set it before the action runs. Loading
 * and saving go through the records' field lists, in two passes for the homing record.
 */
#include "game/ai/utility/ks_shoot_actions.h"

#include "engine/asset_io/oska_component_json.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/graphics/oska_color.h"
#include "engine/scripting/oska_reflection.h"
#include "game/ks_bullet_spawning.h"

namespace game {

namespace {

constexpr float kTwoPi = 6.28318530718f;

// Where a shooter's bullets start: its local position plus the offset.
glm::vec2 spawnPosition(const ShootData& data) {
    const glm::vec3& local = data.owner->transform().localPosition();
    // The offset is added as it stands and does not turn or scale with the owner: a shooter at (2,
    // 1) with offset (0, 0.5) fires from (2, 1.5).
    return glm::vec2(local.x, local.y) + data.spawn_offset;
}

}  // namespace

// ---- ShootData --------------------------------------------------------------------------

void ShootData::read(const char* key, const oska::JsonValue& parent) { readRecord(*this, key, parent); }

void ShootData::write(const char* key, oska::JsonValue& parent) const { writeRecord(*this, key, parent); }

void ShootData::drawSpawnPoint() const {
    if (!owner) return;
    const glm::vec3& world = owner->transform().worldPosition();
    oska::DebugDraw::circle(world.x + spawn_offset.x, world.y + spawn_offset.y, 0.2f,
                            oska::Color(0.7f, 0.5f, 0.0f, 0.5f), kTwoPi);
}

// ---- ShootHomingData --------------------------------------------------------------------

void ShootHomingData::read(const char* key, const oska::JsonValue& parent) {
    // Both passes use the same key, so the plain and the homing settings share one record.
    ShootData::read(key, parent);
    readRecord(*this, key, parent);
}

// The homing settings come first in a new object.
void ShootHomingData::write(const char* key, oska::JsonValue& parent) const {
    writeRecord(*this, key, parent);
    ShootData::write(key, parent);
}

// ---- actions ----------------------------------------------------------------------------

void ShootBasic::update(oska::AIActionList&, float) {
    if (!data || !data->owner) return;
    oska::Entity* owner = data->owner;
    // The sound is optional: an owner without an audio component still fires.
    if (oska::AudioComponent* audio = owner->getComponent<oska::AudioComponent>()) audio->playEffect("laser");
    spawnBullet(owner->area(), data->bullet_prefab.prefab_path, spawnPosition(*data), data->direction, data->life_time,
                data->speed, owner);
}

void ShootHoming::update(oska::AIActionList&, float) {
    if (!data || !data->owner) return;
    // Resolved afresh on every pass, so a target deleted between two passes gives null here
    // instead of a stale pointer.
    oska::Entity* target = data->target.get();
    if (!target) return;
    // The shooter is held in view only when the spawn call reports success.
    if (spawnBulletWithVelocity(data->owner->area(), data->bullet_prefab.prefab_path, spawnPosition(*data),
                                data->direction, target, data->life_time, data->speed, data->max_force,
                                data->arrive_radius))
        holdShooterInView(data->owner);
}

}  // namespace game
