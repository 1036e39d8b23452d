#pragma once
// A textured quad drawn at the entity's transform: the unit square (0, 0) to
// (1, 1) of the sprite's own transform, which is a child of the entity's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat2x2.hpp>
#include <glm/vec2.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_transform.h"

namespace oska {

class Entity;
class RenderMaterial2;

class SpriteComponent {
public:
    static constexpr int kComponentIndex = 10;

    enum Flags : std::uint32_t {
        FLIP_X = 0x1,
        FLIP_Y = 0x2,
        MASKED = 0x4,
        CULLED = 0x8,  // written by the renderer: not visible in its last update
    };

    // The world axes of the quad: the images of its unit x and y edges and of
    // its (0, 0) corner.
    struct WorldAxes {
        glm::mat2 axes{1.0f};  // column 0: x axis, column 1: y axis
        glm::vec2 origin{0.0f};
    };

    Transform transform;
    AssetHandle<RenderMaterial2> material;
    Rect2f uvs{0.0f, 0.0f, 1.0f, 1.0f};        // texture rectangle (key "texture uvs")
    Color color{};
    std::uint32_t flags = 0;
    std::uint32_t ignored_light_flags = 1;      // light categories that do not affect the sprite
    std::vector<std::string> mask_layers{"Default"};
    EntityRef entity_mask;                      // when set, a masked sprite is clipped to this entity's sprite

    // Parents the sprite's transform to the entity's.
    void attach(Entity& entity);

    void setFlipX(bool on) { setFlag(on, FLIP_X); }
    void setFlipY(bool on) { setFlag(on, FLIP_Y); }
    void setFlag(bool on, std::uint32_t bits) { flags = on ? (flags | bits) : (flags & ~bits); }
    bool hasFlag(std::uint32_t bits) const { return (flags & bits) == bits; }
    // The flags as saved: what the sprite was given, without what the
    // renderer derives each update.
    std::uint32_t savedFlags() const { return flags & ~static_cast<std::uint32_t>(CULLED); }
    // The texture rectangle drawn. In editor mode an animated sprite shows
    // its animation's current frame, and a tiled one repeats its texture as
    // it does in play: both kept apart from `uvs`, which is saved.
    Rect2f shownUVs() const;
    void showEditorFrame(const Rect2f& frame) {
        m_editorFrame = frame;
        m_showsEditorFrame = true;
    }
    void clearEditorFrame() { m_showsEditorFrame = false; }
    // In editor mode the rectangle drawn spans this many repeats of the
    // texture from its start (u max = u min + u repeats), on each axis given.
    void showEditorRepeats(std::optional<float> u, std::optional<float> v) {
        m_editorRepeatU = u;
        m_editorRepeatV = v;
    }
    void clearEditorRepeats() { m_editorRepeatU = m_editorRepeatV = std::nullopt; }
    // Whether the rectangle drawn is not the one saved.
    bool showsDerivedUVs() const { return m_showsEditorFrame || m_editorRepeatU || m_editorRepeatV; }

    // The smallest axis-aligned rectangle holding the quad's four corners in
    // the world (x, y only).
    Rect2f getWorldBounds() const;
    WorldAxes getWorldAxes() const;
    // The texture rectangle shown, with the flips applied (flip X swaps u0 and u1,
    // flip Y swaps v0 and v1), in the texture's own coordinates.
    Rect2f getUVRect() const;

private:
    Rect2f m_editorFrame{0.0f, 0.0f, 1.0f, 1.0f};
    bool m_showsEditorFrame = false;
    std::optional<float> m_editorRepeatU;
    std::optional<float> m_editorRepeatV;
};

// Inverts a 2 x 2 matrix; false (out untouched) when the determinant is 0 or
// not a number.
bool invert2x2(const glm::mat2& m, glm::mat2& out);
// True when some string of a equals some string of b; false for an empty a.
bool hasCommonTag(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Where a world point falls in a sprite: its position in the unit square
// (through the inverse axes) and the matching texture coordinate of uvRect.
struct SpriteLocalPoint {
    glm::vec2 local;
    glm::vec2 uv;
};
SpriteLocalPoint worldToUV(const glm::vec2& point, const glm::mat2& inverseAxes, const glm::vec2& origin,
                           const Rect2f& uvRect);

}  // namespace oska
