/*
 * Builds the vertex data for quads cut by a mask sprite. appendQuad finds the mask's texture
 * through diffuseOf and its atlas rectangle through atlasUVRect, then writes four vertices, six
 * indices and four mask records together, so that vertices and extra stay equally long and one
 * index addresses both.
 */
#include "engine/graphics/oska_masked_mesh.h"

#include <glm/mat2x2.hpp>

#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"

namespace oska {

const Texture2D* diffuseOf(const AssetHandle<RenderMaterial2>& material) {
    if (!material.isLoaded() || !material->diffuse.isLoaded()) return nullptr;
    return material->diffuse.get();
}

Rect2f atlasUVRect(const SpriteComponent& sprite) {
    Rect2f r = sprite.getUVRect();
    if (const Texture2D* texture = diffuseOf(sprite.material)) {
        const glm::vec2 in[2] = {{r.x0, r.y0}, {r.x1, r.y1}};
        glm::vec2 out[2];
        texture->mapUVs(in, out, 2);
        r = Rect2f(out[0].x, out[0].y, out[1].x, out[1].y);
    }
    return r;
}

void MaskedMesh::clear() {
    vertices.clear();
    indices.clear();
    extra.clear();
}

bool MaskedMesh::appendQuad(const glm::vec3 positions[4], const glm::vec2 atlasUVs[4], const Color& color,
                            std::uint32_t layer, const SpriteComponent& mask) {
    const Texture2D* maskTexture = diffuseOf(mask.material);
    if (!maskTexture) return false;
    const SpriteComponent::WorldAxes axes = mask.getWorldAxes();
    glm::mat2 inverse;
    // Both refusals come before the first push, so a false return leaves the three arrays as they
    // were.
    if (!invert2x2(axes.axes, inverse)) return false;
    const Rect2f r = atlasUVRect(mask);
    const auto k = static_cast<std::uint32_t>(vertices.size());
    for (int c = 0; c < 4; ++c) {
        Vertex v;
        v.position = glm::vec4(positions[c], 1.0f);
        v.uv = atlasUVs[c];
        v.color = glm::vec4(color.r, color.g, color.b, color.a);
        v.fourth = glm::vec4(0.0f);
        v.third = glm::vec4(0.0f);
        v.layer = layer;
        vertices.push_back(v);
    }
    // Two triangles counted from the quad's own first vertex: with 4 vertices already stored, k is
    // 4 and the indices are 4, 5, 6 and 4, 6, 7.
    for (std::uint32_t index : {k, k + 1, k + 2, k, k + 2, k + 3}) indices.push_back(index);
    for (int c = 0; c < 4; ++c) {
        const SpriteLocalPoint p = worldToUV(glm::vec2(positions[c]), inverse, axes.origin, r);
        extra.push_back(MaskElement{p.uv, p.local, maskTexture->id});
    }
    return true;
}

}  // namespace oska
