/*
 * Turns a player's touch into progress: a checkpoint stores where to respawn, and a win trigger
 * ends the level. Both listen for collision enter and ignore bodies outside the player family. A
 * checkpoint does all its work within that one contact and then marks itself spent. The win
 * trigger only starts its sound and white-out there, then trades the collision hook for the frame
 * hooks, so that its countdown runs in onUpdate until the level can be replaced by the win screen.
 */
#include "game/behaviors/ks_checkpoint.h"

#include <cstdint>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_reflection.h"
#include "game/ks_collision_families.h"
#include "game/ks_game_states.h"

namespace game {

namespace {

constexpr float kTurn = 6.2831853f;

bool touchedByPlayer(const oska::CollisionEvent& event) {
    // One shared family bit is enough, and an event without another body counts as no touch.
    return event.other && (event.other->collide_family & PLAYER_FAMILY) != 0;
}

// The sprite alpha and particle count of a checkpoint's look, when it has both.
void setLook(oska::Entity& entity, float alpha, std::uint32_t particles) {
    oska::ParticleEmitterComponent* emitter = entity.getComponent<oska::ParticleEmitterComponent>();
    oska::SpriteComponent* sprite = entity.getComponent<oska::SpriteComponent>();
    if (!emitter || !sprite) return;
    sprite->color.a = alpha;
    emitter->max_particles = particles;
}

}  // namespace

// ---- Checkpoint ---------------------------------------------------------------------------

Checkpoint::Checkpoint(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::COLLISION_ENTER);
    // The sound is optional: an entity without an audio component still works as a checkpoint,
    // just silently.
    if (oska::AudioComponent* audio = owner->getComponent<oska::AudioComponent>())
        audio->addEffect("checkpoint_activate");
}

glm::vec2 Checkpoint::spawnPoint() const {
    const glm::vec3& p = owner()->transform().localPosition();
    return glm::vec2(p.x, p.y) + m_spawnOffset;
}

void Checkpoint::onCollisionEnter(const oska::CollisionEvent& event) {
    if (!m_active || !touchedByPlayer(event)) return;
    // Taken before the translate below, because the spawn point follows the entity's own position.
    // At (10, 4) with offset (0, 1) it stores (10, 5); after a move of 5 the same call would
    // return (10, 0).
    const glm::vec2 s = spawnPoint();
    if (oska::Engine* engine = oska::getEngine()) {
        engine->globalFloat("PlayerSpawnX") = s.x;
        engine->globalFloat("PlayerSpawnY") = s.y;
    }
    oska::log(oska::LOG_VERBOSE, "game::Checkpoint::onCollisionEnter", __LINE__, "Spawn Location Set To: {%f, %f}",
              static_cast<double>(s.x), static_cast<double>(s.y));
    if (oska::AudioComponent* audio = owner()->getComponent<oska::AudioComponent>())
        audio->playEffect("checkpoint_activate");
    setLook(*owner(), 1.6f, 200);
    owner()->transform().translate(glm::vec3(0.0f, -m_riseAmount, 0.0f));
    // Later contacts are ignored, so walking back over a used checkpoint does not overwrite a
    // spawn point set by a newer one.
    m_active = false;
}

void Checkpoint::setActiveLook(bool active) {
    // The entity is not moved here. A checkpoint made active again stays where its last touch left
    // it, and the next touch shifts it by the rise amount once more.
    m_active = active;
    if (active)
        setLook(*owner(), 1.0f, 100);
    else
        setLook(*owner(), 1.4f, 200);
}

void Checkpoint::onDebugDraw() {
    const glm::vec2 s = spawnPoint();
    oska::DebugDraw::circle(s.x, s.y, 0.2f, oska::Color(1.1f, 0.0f, 1.1f, 1.0f), kTurn);
}

void Checkpoint::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void Checkpoint::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- WinOnTouch ---------------------------------------------------------------------------

WinOnTouch::WinOnTouch(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::COLLISION_ENTER);
    oska::AudioComponent* audio = owner->addComponent<oska::AudioComponent>();
    oska::Engine* engine = oska::getEngine();
    // Stored under the name that the touch later passes to playEffect.
    if (audio && engine) audio->handles.findOrInsert("victory") = engine->assets().getAudioSfx("victory", false);
}

void WinOnTouch::onCollisionEnter(const oska::CollisionEvent& event) {
    if (!touchedByPlayer(event)) return;
    if (oska::AudioComponent* audio = owner()->getComponent<oska::AudioComponent>()) audio->playEffect("victory");
    // Swapping the hooks makes the touch count once and starts the countdown; until then onUpdate
    // is not asked for and the delay stays whole.
    clearFlags(oska::COLLISION_ENTER);
    setFlags(oska::FRAME_HOOKS);
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    // The level keeps the white-out, so that a menu opened over it is seen.
    const std::int32_t index = MainGameState::currentIndex();
    // A negative index means no main game state is on the stack, and the cast rejects a state of
    // another type. Either way the HDR system is asked directly.
    if (auto* level = index >= 0 ? dynamic_cast<MainGameState*>(engine->getState(index)) : nullptr) {
        level->beginWinWhiteOut(*engine);
    } else if (oska::HDRControlSystem* hdr = engine->findSystem<oska::HDRControlSystem>()) {
        hdr->transition(oska::CURRENT, oska::WHITE, true, oska::DEFAULT_EXP_SCALE);
    }
}

void WinOnTouch::onUpdate(float dt) {
    if (m_finished) return;
    m_delay -= dt;
    if (m_delay > 0.0f) return;
    oska::Engine* engine = oska::getEngine();
    // Looked up again rather than remembered from the touch, since the state stack may have
    // changed during the delay.
    const std::int32_t index = MainGameState::currentIndex();
    oska::GameState* level = engine && index >= 0 ? engine->getState(index) : nullptr;
    if (!level) {
        // Marked finished so the warning is given once and not on every later step.
        m_finished = true;
        OSKA_WARN("no main game state to replace with the win screen");
        return;
    }
    // Over edits the editor has not saved it asks first: until the level is
    // left, every step of play tries again (and a question waiting takes
    // none).
    if (engine->getMode() != oska::MODE_PLAYING) return;
    m_finished = leaveScreen(*engine, *level, WayOut::WON, [](oska::Engine& e, std::int32_t at) {
        // The level is popped first, so the win screen takes over the very index it held.
        e.popState(at);
        e.pushStateAt<WinState>(at);
    });
}

}  // namespace game
