#pragma once
// Sprite, camera and audio helpers.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "engine/graphics/oska_color.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class Entity;
}

namespace game {

// Makes the sprite repeat its texture once per tile size and, while update
// collider is set, keeps a box collider matching the sprite's world size.
// Saved as "x" and "y" (the tile size) and "update collider" beside the base
// keys.
class AutoTiler final : public oska::Behavior {
public:
    explicit AutoTiler(oska::Entity* owner);
    ~AutoTiler() override;
    const char* getName() const override { return "Auto Tiler"; }
    // In play: writes the repeats into the sprite's texture rectangle and
    // fits the collider.
    void onUpdate(float dt) override;
    // In editor mode the sprite is drawn tiled as in play, but neither its
    // texture rectangle nor the collider changes: a save writes what the
    // designer set.
    void onEditorUpdate() override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // The tile size is shown as one vector and stored as "x" and "y".
    static auto fields() {
        using A = AutoTiler;
        return std::make_tuple(
            shownOnly("tile size", &A::m_tileSize),
            field<A, float>("x", +[](A& a) -> float& { return a.m_tileSize.x; }).hidden(),
            field<A, float>("y", +[](A& a) -> float& { return a.m_tileSize.y; }).hidden(),
            field("update collider", &A::m_updateCollider).orDefault(true));
    }

    glm::vec2 tileSize() const { return m_tileSize; }
    void setTileSize(glm::vec2 size) { m_tileSize = size; }
    bool updatesCollider() const { return m_updateCollider; }
    void setUpdateCollider(bool on) { m_updateCollider = on; }
    glm::vec3 lastColliderSize() const { return m_lastColliderSize; }

private:
    glm::vec2 m_tileSize{1.0f, 1.0f};
    glm::vec3 m_lastColliderSize{0.0f};
    bool m_updateCollider = true;
};

// Keeps the entity at a fixed point of the camera view, in view coordinates.
class AttachToCamera final : public oska::Behavior {
public:
    explicit AttachToCamera(oska::Entity* owner);
    const char* getName() const override { return "Attach To Camera"; }
    void onUpdate(float dt) override;
    void onInspect() override;
    // Shown only: the offset is not stored.
    static auto fields() {
        return std::make_tuple(shownOnly("X offset", &AttachToCamera::m_xOffset),
                               shownOnly("Y offset", &AttachToCamera::m_yOffset));
    }

    glm::vec2 offset() const { return {m_xOffset, m_yOffset}; }
    void setOffset(glm::vec2 offset) {
        m_xOffset = offset.x;
        m_yOffset = offset.y;
    }

private:
    float m_xOffset = 1.0f;
    float m_yOffset = 1.0f;
};

// Cycles the sprite's colour through a gradient: the time runs from 0 to 1
// at timescale per second and wraps.
class SpriteColorInterp final : public oska::Behavior {
public:
    explicit SpriteColorInterp(oska::Entity* owner);
    const char* getName() const override { return "SpriteColorInterp"; }
    void onUpdate(float dt) override;
    void onDebugDraw() override { onUpdate(0.0f); }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // "colors" is read with its keys sorted; without it the gradient is the
    // sprite's colour alone.
    static void readColors(SpriteColorInterp& behaviour, const oska::JsonValue& data);
    static auto fields() {
        using S = SpriteColorInterp;
        return std::make_tuple(field("time", &S::m_time).orDefault(0.0f).shown("current time").shownAt(1),
                               field("timescale", &S::m_timescale).orDefault(1.0f).shownAt(2),
                               field("colors", &S::m_gradient).readWith(&S::readColors).shown("color interp").shownAt(0));
    }

    oska::ColorInterpolation& gradient() { return m_gradient; }
    float currentTime() const { return m_time; }
    void setCurrentTime(float t) { m_time = t; }
    float timescale() const { return m_timescale; }
    void setTimescale(float scale) { m_timescale = scale; }

private:
    oska::ColorInterpolation m_gradient;
    float m_time = 0.0f;
    float m_timescale = 1.0f;
};

// Pauses the streamed GIF behind the sprite while the sprite is off screen.
class GifStreamingControl final : public oska::Behavior {
public:
    explicit GifStreamingControl(oska::Entity* owner);
    const char* getName() const override { return "Gif Stream Control"; }
    void onUpdate(float dt) override;
    void onInspect() override;

    bool isPaused() const { return m_paused; }

private:
    bool m_paused = true;
};

// An ambient sound: once the centre of the camera's view comes closer than
// the outer radius, and the audio component holds no effect yet, the sound
// effect named by the sound name is registered as the entity's "rain"
// effect, looping, and played. Its volume then follows the distance of the
// view's centre: the maximum volume (percent) within the inner radius,
// falling to silence at the outer radius.
class AudioToEntity final : public oska::Behavior {
public:
    static constexpr const char* kEffectName = "rain";
    static constexpr float kDefaultDataValue = 3.0f;

    explicit AudioToEntity(oska::Entity* owner);
    const char* getName() const override { return "AudioToEntity"; }
    void onUpdate(float dt) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using A = AudioToEntity;
        return std::make_tuple(field("inner radius", &A::m_innerRadius).orDefault(kDefaultDataValue),
                               field("outer radius", &A::m_outerRadius).orDefault(kDefaultDataValue),
                               field("max_volume", &A::m_maxVolume).orDefault(kDefaultDataValue).shownAt(0),
                               field("sound name", &A::m_soundName)
                                   .orIfMissing(std::string())
                                   .naming(oska::AssetType::AUDIO)
                                   .as(FieldWidget::Text));
    }

    float maxVolume() const { return m_maxVolume; }
    float innerRadius() const { return m_innerRadius; }
    float outerRadius() const { return m_outerRadius; }
    void setOuterRadius(float radius) { m_outerRadius = radius; }
    const std::string& soundName() const { return m_soundName; }
    void setSoundName(const std::string& name) { m_soundName = name; }
    // Whether the behaviour registered its effect, whether it plays it, and
    // at what volume (percent).
    bool registered() const { return m_registered; }
    bool playing() const { return m_playing; }
    int volume() const { return m_volume; }
    // The volume for a view centre at that distance.
    int volumeAt(float distance) const;

private:
    float m_maxVolume = 100.0f;
    float m_innerRadius = 0.0f;
    float m_outerRadius = 0.0f;
    std::string m_soundName;
    bool m_registered = false;
    bool m_playing = false;
    int m_volume = 0;
};

}  // namespace game
