#pragma once
// Arenas that lock the players in until their enemies are gone.

#include <cstdint>
#include <glm/vec2.hpp>
#include <tuple>
#include <vector>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/graphics/oska_rect.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class Entity;
class RenderMaterial2;
}  // namespace oska

namespace game {

// A square around the owner (centre: its local position + offset, half size:
// radius). While a drone and both players are inside it, four walls (built
// with makePlatform, never saved with the level) close it and the camera
// blends over 3 s to framing only its arena targets; once that no longer
// holds the walls go and the camera blends back. While the walls stand the
// camera is asked every step to keep them all in view. The walls are the
// arena's own: they go with the behaviour, however it goes (its entity
// deleted by the editor or a script, its area unloaded), and the camera is
// then let go of the arena framing.
class ArenaStarterBehavior final : public oska::Behavior {
public:
    static constexpr const char* kSoundName = "arenasound";
    static constexpr const char* kDefaultMaterial = "assets/materials/bullet.material.json";
    static constexpr float kDefaultRadius = 3.0f;
    static constexpr float kDefaultThickness = 0.5f;
    static constexpr std::uint32_t kPlayersRequired = 2;
    static constexpr std::size_t kWallCount = 4;
    // The wall picture repeats every 8 units.
    static constexpr float kTextureRepeat = 0.125f;
    // The camera blend moves by this much per second (3 s end to end).
    static constexpr float kBlendSpeed = 0.333333f;

    explicit ArenaStarterBehavior(oska::Entity* owner);
    ~ArenaStarterBehavior() override;
    const char* getName() const override { return "ArenaStarterBehavior"; }
    void onUpdate(float dt) override;
    void onDebugDraw() override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // "block material" names a loaded material; the name of another kind of
    // asset is refused and leaves no material; any other value keeps the one
    // held (a name that names no material is said).
    static void readBlockMaterial(ArenaStarterBehavior& arena, const oska::JsonValue& data);
    static auto fields() {
        using A = ArenaStarterBehavior;
        return std::make_tuple(field("offset", &A::m_offset),
                               field("radius", &A::m_radius).orDefault(kDefaultRadius),
                               field("block thickness", &A::m_blockThickness).orDefault(kDefaultThickness),
                               field("block material", &A::m_blockMaterial)
                                   .readWith(&A::readBlockMaterial)
                                   .shown("material")
                                   .editedThrough(&A::setBlockMaterial));
    }

    glm::vec2 centre() const;
    glm::vec2 offset() const { return m_offset; }
    void setOffset(glm::vec2 offset) { m_offset = offset; }
    float radius() const { return m_radius; }
    void setRadius(float radius) { m_radius = radius; }
    float blockThickness() const { return m_blockThickness; }
    void setBlockThickness(float thickness) { m_blockThickness = thickness; }
    const oska::AssetHandle<oska::RenderMaterial2>& blockMaterial() const { return m_blockMaterial; }
    // Gives every wall (and the walls built later) the material.
    void setBlockMaterial(const oska::AssetHandle<oska::RenderMaterial2>& material);
    std::uint32_t enemyCount() const { return m_enemyCount; }
    std::uint32_t playerCount() const { return m_playerCount; }
    bool isLocked() const { return m_locked != 0; }
    float blend() const { return m_blend; }
    // The walls standing now (one deleted by someone else is not among them).
    std::vector<oska::Entity*> walls();
    // Whether the point lies in the square (its edges included).
    bool contains(glm::vec2 point) const;
    // The square with its walls' thickness, world units.
    oska::Rect2f wallBounds() const;

private:
    void countBodies();
    void buildWalls();
    void removeWalls();
    void setUpSound();
    void keepWallsInView() const;

    glm::vec2 m_offset{0.0f, 0.0f};  // "offset"
    float m_radius = 5.0f;           // "radius"
    std::uint32_t m_enemyCount = 0;
    std::uint32_t m_playerCount = 0;
    std::uint32_t m_playersRequired = kPlayersRequired;
    int m_locked = 0;
    std::vector<oska::EntityHandle> m_walls;
    float m_blockThickness = kDefaultThickness;                // "block thickness"
    oska::AssetHandle<oska::RenderMaterial2> m_blockMaterial;  // "block material"
    float m_blend = 0.0f;
};

}  // namespace game
