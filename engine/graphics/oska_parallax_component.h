#pragma once
// Layered backgrounds that scroll at their own speeds as the camera crosses a
// region of the level.

#include <vector>

#include <glm/vec2.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class Entity;
class RenderMaterial2;

// One layer. Its bounds are offsets from the component's region; a width or
// height that is not positive means the region's.
struct ParallaxBG {
    Rect2f bounds{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f texture_coords{0.0f, 0.0f, 1.0f, 1.0f};  // a span above 1 repeats the texture
    glm::vec2 speed{0.0f, 0.0f};
    AssetHandle<RenderMaterial2> texture;            // the layer's material
    Color tint{};
};

class ParallaxComponent {
public:
    static constexpr int kComponentIndex = 2;

    Rect2f bounds{0.0f, 0.0f, 32.0f, 18.0f};  // the region, in the owner's local space
    std::vector<ParallaxBG> layers;           // drawn in order, the first furthest back

    Entity* owner() const { return m_owner; }
    void setOwner(Entity* owner) { m_owner = owner; }

private:
    Entity* m_owner = nullptr;
};

}  // namespace oska
