/*
 * Lets five independent behaviours adjust their entity once per update: texture tiling with
 * collider fitting, pinning to the camera view, colour cycling, GIF pausing and distance-based
 * sound. They share no state with one another; three of them read the camera of the entity's area.
 * Sprite and audio components are looked up again on each call rather than kept, so one that is
 * added or removed later is noticed at the next update. Loading and saving, where present, go
 * through the fields() list of the class, which keeps both directions on the same keys.
 */
#include "game/behaviors/ks_utilities.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_gif_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/scripting/oska_reflection.h"

namespace game {

// ---- AutoTiler ------------------------------------------------------------------------------

namespace {

// How often the texture repeats along each axis whose tile size is not 0.
std::pair<std::optional<float>, std::optional<float>> repeats(const oska::SpriteComponent& sprite, glm::vec2 tile) {
    // A sprite scaled 6 by 2 with tile size (2, 0) gives u = 3 and an empty v. Empty means "leave
    // this axis alone", which also keeps a zero tile size from dividing.
    const glm::vec3& scale = sprite.transform.localScale();
    std::optional<float> u, v;
    if (tile.x != 0.0f) u = scale.x / tile.x;
    if (tile.y != 0.0f) v = scale.y / tile.y;
    return {u, v};
}

}  // namespace

AutoTiler::AutoTiler(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS | oska::EDITOR_HOOK);
    setUpdateFrequency(1);
    // A new tiler shows the texture once over the sprite.
    if (const oska::SpriteComponent* sprite = owner->getComponent<oska::SpriteComponent>()) {
        const glm::vec3& scale = sprite->transform.localScale();
        // Without a sprite the tile size stays at its initial (1, 1).
        m_tileSize = glm::vec2(scale.x, scale.y);
    }
}

AutoTiler::~AutoTiler() {
    // A tiler taken off in the editor leaves the sprite drawn as it is set
    // (an entity that goes loses its components first).
    if (oska::SpriteComponent* sprite = owner()->getComponent<oska::SpriteComponent>()) sprite->clearEditorRepeats();
}

void AutoTiler::onEditorUpdate() {
    oska::SpriteComponent* sprite = owner()->getComponent<oska::SpriteComponent>();
    if (!sprite) return;
    const auto [u, v] = repeats(*sprite, m_tileSize);
    // Goes to the sprite's separate editor repeats, not to uvs, which is what keeps the tiling out
    // of a save.
    sprite->showEditorRepeats(u, v);
}

void AutoTiler::onUpdate(float) {
    oska::SpriteComponent* sprite = owner()->getComponent<oska::SpriteComponent>();
    if (!sprite) return;
    // The editor repeats are dropped first, since in play the tiling lives in uvs.
    sprite->clearEditorRepeats();
    const auto [u, v] = repeats(*sprite, m_tileSize);
    // Computed from x0 and not from the old x1, so repeated updates do not add up: x0 = 0.25 with
    // 3 repeats gives 3.25 every time.
    if (u) sprite->uvs.x1 = sprite->uvs.x0 + *u;
    if (v) sprite->uvs.y1 = sprite->uvs.y0 + *v;

    if (!m_updateCollider) return;
    oska::ColliderComponent* collider = owner()->getComponent<oska::ColliderComponent>();
    // Returns before the size is recorded, so a collider added later is still fitted at its first
    // update.
    if (!collider) return;
    const glm::vec3 w = sprite->transform.worldScale();
    // Refits only when the world width or height has moved by more than 1e-5 since the last fit.
    // The remembered size starts at zero, so a sprite of visible size is fitted at the first
    // update.
    if (std::fabs(m_lastColliderSize.x - w.x) <= 1e-5f && std::fabs(m_lastColliderSize.y - w.y) <= 1e-5f) return;
    collider->type = oska::ColliderType::Polygon;
    collider->setBox(w.x, w.y);
    const glm::vec3 origin = sprite->transform.origin();
    // Happens only together with a refit: a changed origin alone does not move the sprite.
    sprite->transform.setPosition(-origin);
    m_lastColliderSize = w;
}

void AutoTiler::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void AutoTiler::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- AttachToCamera -------------------------------------------------------------------------

AttachToCamera::AttachToCamera(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS);
    setUpdateFrequency(1);
}

void AttachToCamera::onUpdate(float) {
    const glm::vec2 p = owner()->area().camera.viewToWorld(m_xOffset, m_yOffset);
    // The z is set to 0 at each update, so a depth given to the entity elsewhere does not last.
    owner()->transform().setPosition(glm::vec3(p, 0.0f));
}

// ---- SpriteColorInterp ----------------------------------------------------------------------

SpriteColorInterp::SpriteColorInterp(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS);
    setUpdateFrequency(1);
}

// Also called by onDebugDraw with dt = 0, which repaints the colour for the current time without
// advancing it.
void SpriteColorInterp::onUpdate(float dt) {
    oska::SpriteComponent* sprite = owner()->getComponent<oska::SpriteComponent>();
    if (!sprite) return;
    float t = m_time + dt * m_timescale;
    // Wraps in both directions, so a negative timescale plays the gradient backwards: 1.25 becomes
    // 0.25 and -0.25 becomes 0.75.
    if (t >= 1.0f || t < 0.0f) t -= std::floor(t);
    // A tiny negative time rounds up to exactly 1.
    if (!(t < 1.0f) || !(t >= 0.0f)) t = 0.0f;
    // Here t is in [0, 1). A NaN fails both comparisons above and so was reset to 0 too.
    m_time = t;
    sprite->color = m_gradient.evaluate(t);
}

void SpriteColorInterp::readColors(SpriteColorInterp& behaviour, const oska::JsonValue& data) {
    if (const oska::JsonValue* colors = data.find("colors");
        colors && oska::checkJsonKind(*colors, oska::JsonValue::Object)) {
        // Begins with a fresh gradient so that nothing of the previous one remains beside the keys
        // read.
        behaviour.m_gradient = oska::ColorInterpolation();
        oska::readJsonValue(behaviour.m_gradient, *colors);
        behaviour.m_gradient.sortKeys();
    } else {
        // Also reached when "colors" is there but is not an object. White stands in when there is
        // no sprite to take the colour from.
        const oska::SpriteComponent* sprite = behaviour.owner()->getComponent<oska::SpriteComponent>();
        behaviour.m_gradient = oska::ColorInterpolation(sprite ? sprite->color : oska::Color(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

// The gradient passes through readColors, which fields() names as its reader.
void SpriteColorInterp::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void SpriteColorInterp::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- GifStreamingControl --------------------------------------------------------------------

GifStreamingControl::GifStreamingControl(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS);
    setUpdateFrequency(1);
}

void GifStreamingControl::onUpdate(float) {
    const oska::SpriteComponent* sprite = owner()->getComponent<oska::SpriteComponent>();
    // This and the returns below leave both the source and m_paused as they were, so m_paused
    // keeps its initial true until a GIF source is first found.
    if (!sprite || !sprite->material.isLoaded()) return;
    const oska::Texture2D* texture = sprite->material->diffuse.isLoaded() ? sprite->material->diffuse.get() : nullptr;
    if (!texture || texture->gifSource == oska::Texture2D::kNoGifSource) return;
    oska::Engine* engine = oska::getEngine();
    oska::GifSystem* gifs = engine ? engine->getSystem<oska::GifSystem>() : nullptr;
    oska::GifSource* source = gifs ? gifs->find(texture->gifSource) : nullptr;
    if (!source) return;

    const glm::vec3& position = sprite->transform.worldPosition();
    const glm::vec3& scale = sprite->transform.worldScale();
    const glm::vec2 min = glm::vec2(position) - glm::abs(glm::vec2(scale)) * 0.5f;
    const glm::vec2 max = min + glm::vec2(scale);
    const bool visible = owner()->area().camera.isRectVisible(oska::Rect2f(min, max), position.z);
    // Written at every update, so the GIF resumes at the first one that finds the sprite in view.
    // m_paused is the copy that isPaused and the inspector show.
    source->paused = !visible;
    m_paused = !visible;
}

// ---- AudioToEntity --------------------------------------------------------------------------

AudioToEntity::AudioToEntity(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS);
    setUpdateFrequency(1);
}

void AudioToEntity::onUpdate(float) {
    // The camera is near when the centre of its view is: the camera's own
    // position is the view's offset, not a point of the world.
    oska::Camera& camera = owner()->area().camera;
    const glm::vec2 centre = camera.viewToWorld(oska::CameraMovementSystem::kViewWidth * 0.5f,
                                                oska::CameraMovementSystem::kViewHeight * 0.5f);
    const glm::vec3& position = owner()->transform().worldPosition();
    const float dx = centre.x - position.x;
    const float dy = centre.y - position.y;
    const float d2 = dx * dx + dy * dy;
    oska::AudioComponent* audio = owner()->getComponent<oska::AudioComponent>();
    if (!m_registered) {
        // Compares squares, which spares the root while the view is far away. The comparison is
        // strict, so an outer radius of 0 never starts the sound.
        if (!(d2 < m_outerRadius * m_outerRadius)) return;
        // Any effect already held blocks the registration; the test is repeated at each update
        // until the component is empty.
        if (!audio || !audio->handles.empty()) return;
        // Without a name the effect is registered empty, the asset manager is not asked.
        oska::AssetHandle<oska::AudioStream> sound;
        oska::Engine* engine = oska::getEngine();
        if (engine && !m_soundName.empty()) sound = engine->assets().getAudioSfx(m_soundName, true);
        audio->handles.insert(kEffectName, sound);
        // Set even when no sound was obtained, so the lookup is made once and not at every update.
        m_registered = true;
        m_volume = volumeAt(std::sqrt(d2));
        if (!sound.isLoaded()) return;
        // The volume is set before playing so that the sound starts at the level for the current
        // distance.
        audio->setEffectVolume(kEffectName, m_volume, 0);
        audio->playEffect(kEffectName);
        m_playing = true;
        return;
    }
    // Playing: the volume follows the distance.
    if (!m_playing || !audio) return;
    const int volume = volumeAt(std::sqrt(d2));
    // Volumes are whole percents, so small camera movements often need no call. Beyond the outer
    // radius the volume becomes 0 but the effect is not stopped, and it swells again when the view
    // returns.
    if (volume == m_volume) return;
    m_volume = volume;
    audio->setEffectVolume(kEffectName, volume, 0);
}

// With inner radius 2, outer radius 10 and maximum volume 80, a distance of 4 gives a share of 6 /
// 8 = 0.75 and a volume of 60.
int AudioToEntity::volumeAt(float distance) const {
    float share = 1.0f;
    // When the outer radius is not larger than the inner one there is no slope, and the volume
    // drops straight to 0 past the inner radius; this also avoids dividing by zero.
    if (distance > m_innerRadius)
        share = m_outerRadius > m_innerRadius ? (m_outerRadius - distance) / (m_outerRadius - m_innerRadius) : 0.0f;
    share = std::clamp(share, 0.0f, 1.0f);
    // The limit applies after the multiplication, so a maximum of 150 at half share gives 75, not
    // 50.
    return static_cast<int>(std::lround(std::clamp(m_maxVolume * share, 0.0f, 100.0f)));
}

// The defaults in fields() (3 for both radii and the maximum volume) are separate from the member
// initialisers (0, 0 and 100); changing one set does not change the other.
void AudioToEntity::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void AudioToEntity::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game
