#pragma once
// Moving platforms and platform materials.

#include <cstdint>
#include <string>
#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class Entity;
}

namespace game {

// Moves its entity up and down between base y - y offset and base y + y
// offset at a constant speed, turning at each end. The platform moves
// through its transform only.
class PlatformFloat final : public oska::Behavior {
public:
    static constexpr float kDefaultYOffset = 1.0f;
    static constexpr float kDefaultSpeed = 0.5f;

    explicit PlatformFloat(oska::Entity* owner);
    const char* getName() const override { return "Platform Float"; }
    void onUpdate(float dt) override;
    void onDebugDraw() override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // "Current Offset" defaults to the owner's local y. The inspector's own
    // step adds the "Commit Waypoints" button.
    static void readBaseY(PlatformFloat& platform, const oska::JsonValue& data);
    static auto fields() {
        using P = PlatformFloat;
        return std::make_tuple(field("Current Offset", &P::m_baseY).readWith(&P::readBaseY).hidden(),
                               field("Speed", &P::m_speed).orDefault(kDefaultSpeed).shownAt(1),
                               field("Y Offset", &P::m_yOffset).orDefault(kDefaultYOffset).shownAt(0),
                               field("upInitially", &P::m_upInitially).orDefault(true).shown("Go Up Initially"));
    }

    // Moves the turning points around the base y and the entity to it.
    void commit();
    // Takes the entity's current local y as the base y, then commits.
    void commitWaypoints();

    float yOffset() const { return m_yOffset; }
    void setYOffset(float offset) { m_yOffset = offset; }
    float speed() const { return m_speed; }
    void setSpeed(float speed) { m_speed = speed; }
    float baseY() const { return m_baseY; }
    void setBaseY(float y) { m_baseY = y; }
    bool upInitially() const { return m_upInitially; }
    void setUpInitially(bool up) { m_upInitially = up; }
    float currentY() const { return m_currentY; }
    float upperY() const { return m_upperY; }
    float lowerY() const { return m_lowerY; }
    bool movingToLower() const { return m_movingToLower; }

private:
    float m_yOffset = kDefaultYOffset;  // "Y Offset"
    float m_currentY = 0.0f;
    float m_upperY = 1.0f;
    float m_lowerY = -1.0f;
    float m_speed = kDefaultSpeed;  // "Speed"
    float m_baseY = 0.0f;           // "Current Offset"
    bool m_movingToLower = false;
    bool m_upInitially = true;  // "upInitially"
};

// The surface of a platform: a player landing on its top face gets the
// surface's "footstep" and "land" sounds until another surface changes them.
// A surface whose sound name is empty keeps the player's sound.
class PlatformMaterial final : public oska::Behavior {
public:
    enum Kind : std::int32_t { STONE = 0, METAL = 1, CARPET = 2 };
    static constexpr int kKindCount = 3;
    static constexpr const char* kKindNames[kKindCount] = {"STONE", "METAL", "CARPET"};
    static constexpr const char* kFootstepNames[kKindCount] = {"footstep_stone", "footstep_metal", "footstep_carpet"};
    static constexpr const char* kLandingNames[kKindCount] = {"land_stone", "land_metal", "land_carpet"};

    explicit PlatformMaterial(oska::Entity* owner, std::int32_t material = STONE);
    const char* getName() const override { return "PlatformMaterial"; }
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // Stored only: the inspector's own step chooses the kind.
    static auto fields() {
        using P = PlatformMaterial;
        return std::make_tuple(field("footstepName", &P::m_footstepName)
                                   .orIfMissing(std::string(kFootstepNames[STONE]))
                                   .naming(oska::AssetType::AUDIO)
                                   .hidden(),
                               field("landingName", &P::m_landingName)
                                   .orIfMissing(std::string(kLandingNames[STONE]))
                                   .naming(oska::AssetType::AUDIO)
                                   .hidden());
    }

    // Sets the kind and both sound names; a value outside the table changes
    // nothing.
    void setKind(std::int32_t kind);
    std::int32_t kind() const { return m_kind; }
    const std::string& footstepName() const { return m_footstepName; }
    const std::string& landingName() const { return m_landingName; }
    void setFootstepName(const std::string& name) { m_footstepName = name; }
    void setLandingName(const std::string& name) { m_landingName = name; }

private:
    std::string m_footstepName;  // "footstepName"
    std::string m_landingName;   // "landingName"
    std::int32_t m_kind = STONE;
};

}  // namespace game
