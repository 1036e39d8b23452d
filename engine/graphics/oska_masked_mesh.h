#pragma once
// The geometry of masked drawing: quads clipped to a mask sprite. Each vertex
// carries, beside the ordinary vertex, where it lands inside the mask (its
// atlas texture coordinate, its local 0..1 position and the mask's texture
// layer), so the mask shader can cut the quad to the mask's opaque pixels.

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class RenderMaterial2;
class SpriteComponent;
class Texture2D;

struct MaskElement {
    glm::vec2 uv;
    glm::vec2 local;
    std::uint32_t layer;
};
static_assert(sizeof(MaskElement) == 20, "a mask element is 20 bytes");

// The diffuse texture of a material, or null while either is not loaded.
const Texture2D* diffuseOf(const AssetHandle<RenderMaterial2>& material);

// The sprite's texture rectangle (flips applied) inside its diffuse atlas.
Rect2f atlasUVRect(const SpriteComponent& sprite);

struct MaskedMesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<MaskElement> extra;

    void clear();
    // Appends one quad (corners in drawing order, texture coordinates already
    // in the atlas) clipped to `mask`. Appends nothing and returns false when
    // the mask has no texture or its axes are degenerate.
    bool appendQuad(const glm::vec3 positions[4], const glm::vec2 atlasUVs[4], const Color& color, std::uint32_t layer,
                    const SpriteComponent& mask);
};

}  // namespace oska
