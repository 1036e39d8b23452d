/*
 * Gives drones a remembered player, a one-time change of their reaction range, their sound set-up
 * and their death. No state is kept here: the player sits on the action manager's blackboard, the
 * range and its flag belong to the caller, and the rest lives in the owner's components. The
 * "explosion" that explodeDrone plays is mapped by setupDroneSounds, so the set-up has to come
 * first.
 */
#include "game/ai/utility/ks_drone_common.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>

#include "engine/ai/oska_action_list.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/physics/oska_combat_component.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/ks_assets_tables.h"

namespace game {

namespace {

constexpr int kSoundVariationPercent = 10;
constexpr float kEffectDuration = 0.5f;
constexpr float kShakeDuration = 1.0f;
constexpr float kShakeMagnitude = 0.1f;
constexpr int kShakeFalloff = 6;

}  // namespace

void keepDetectedPlayer(oska::AIActionManager& actions, oska::Entity* player) {
    actions.setData<oska::EntityHandle>(AIKeyDetectedPlayer, oska::EntityHandle(player));
}

oska::Entity* detectedPlayer(oska::AIActionManager& actions, oska::Area& area) {
    const oska::EntityHandle* held = actions.getData<oska::EntityHandle>(AIKeyDetectedPlayer);
    oska::Entity* player = held ? held->get() : nullptr;
    // A player who is now in another area counts as none, though the handle stays on the
    // blackboard.
    return player && &player->area() == &area ? player : nullptr;
}

void applyFirstAlert(oska::Entity& owner, float alertRange, float& attackRange, bool& firstAlert) {
    if (!firstAlert) return;
    const glm::vec3& at = owner.transform().localPosition();
    // The nearer player comes first in the result, so details[0] is enough. With alertRange 3 and
    // attackRange 8, a player at distance 5 gives state 2 (25 lies between 9 and 64) and changes
    // nothing; at distance 2 the state is 1 and attackRange drops to 3.
    const DetectPlayerResult result = detectClosestPlayer(owner.area(), glm::vec2(at.x, at.y), alertRange, attackRange);
    if (result.details[0].state != 1) return;
    // A player came inside the alert range: from now on the drone only
    // reacts within it.
    attackRange = alertRange;
    // Both are the caller's own variables, so later calls return at once.
    firstAlert = false;
}

void setupDroneSounds(oska::Entity& owner, bool withBeep) {
    oska::AudioComponent* audio = owner.addComponent<oska::AudioComponent>();
    if (!audio) return;
    auto map = [&](const char* effect, const char* sound) { mapEffectSound(*audio, effect, sound); };
    map("laser", "dronefastlaser");
    map("explosion", "droneexplosion");
    if (withBeep) map("beep", "suicidebeep");
    audio->setEffectVariation("explosion", kSoundVariationPercent);
    audio->setEffectVariation("laser", kSoundVariationPercent);
}

bool isDroneDead(oska::Entity& owner) {
    const oska::CombatComponent* combat = owner.getComponent<oska::CombatComponent>();
    // An owner without a combat component never counts as dead.
    return combat && combat->isDead();
}

void explodeDrone(oska::Entity& owner, const char* fireballFile, const char* shrapnelFile) {
    const glm::vec3 position = owner.transform().localPosition();
    // Without the particle renderer or the camera system (an engine set up
    // without them) the drone still dies, only without effects or shake.
    oska::Engine* engine = oska::getEngine();
    if (oska::ParticleRendererSystem* particles =
            engine ? engine->findSystem<oska::ParticleRendererSystem>() : nullptr) {
        // A std::string, because two plain character pointers cannot be joined with +. A null file
        // name skips that effect.
        const std::string folder = DroneDetonationFolder;
        if (fireballFile) particles->spawnEffect(folder + fireballFile, position, kEffectDuration, 0.0f, true);
        if (shrapnelFile) particles->spawnEffect(folder + shrapnelFile, position, kEffectDuration, 0.0f, true);
    }
    if (oska::CameraMovementSystem* camera = engine ? engine->findSystem<oska::CameraMovementSystem>() : nullptr)
        camera->addShake(kShakeDuration, kShakeMagnitude, kShakeFalloff);
    if (oska::AudioComponent* audio = owner.getComponent<oska::AudioComponent>()) audio->playEffect("explosion");
    // Last, since the steps above still use the owner's components.
    owner.deleteSelf();
}

}  // namespace game
