#pragma once
// A 2D spot or area light whose cone is shadowed by the sprites around it.
// The light's own transform (a child of the entity's) aims the cone with its
// local z rotation and sizes the light with its local scale.

#include <cstdint>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_transform.h"

namespace oska {

class Entity;

// Where the light square lies and how the cone is warped into it; rewritten
// whole by LightComponent::updateGeometry.
struct LightGeometry {
    glm::mat4 light_to_world{0.0f};    // light space to world (inverse of light_view)
    glm::mat4 light_view{0.0f};        // world to light space
    glm::mat4 light_projection{0.0f};  // orthographic projection of the light square
    Rect2f occlusion_rect{};           // world bounds of the light square
    float y_offset = 0.0f;             // light origin inside the warp, signed
    float warp_scale = 0.0f;
    float quad_size = 0.0f;            // edge of the light square in light-space units
};

class LightComponent {
public:
    static constexpr int kComponentIndex = 4;
    static constexpr float kMinConeArc = 0.05f;
    static constexpr float kMaxConeArc = 6.2831855f;

    LightComponent();

    bool not_static = true;         // recompute bounds and geometry at every draw
    bool bounds_dirty = true;
    bool geometry_dirty = true;
    Rect2f world_bounds{};
    LightGeometry geometry;
    float cone_angle = 1.5707964f;  // full opening angle, radians, [0.05, 2 pi]
    float falloff_coeff = 1.0f;     // radial falloff exponent, >= 0
    bool light_on = true;
    float angular_falloff = 1.0f;   // falloff towards the cone's edges, >= 0
    glm::vec2 edge_blur{0.1f, 3.0f};  // shadow edge hardness: x inner [0, 1], y total [0, 10]
    float fraction_occluded = 0.5f;   // weight of the shadowed part, [0, 1]
    float flicker_timer = 0.0f;
    bool flicker_active = false;
    glm::vec2 max_restart_timers{0.0f, 0.0f};  // longest time off (x) and on (y) between toggles
    glm::vec2 min_restart_timers{0.0f, 0.0f};  // shortest time off (x) and on (y)
    Color current_color{};                     // the colour drawn this step
    bool color_interp_active = false;          // fade on and off instead of switching
    float color_interp_mod = 0.1f;             // fade factor per step, [0, 1]
    std::uint64_t occluders_drawn = 0;
    bool draw_extents = false;
    bool single_color = true;                  // false: color follows interpColor
    Transform transform;                       // origin (0, 0, 0), scale (12, 2, 0)
    Color color{};
    ColorInterpolation interpColor;
    float interpTimescale = 1.0f;
    float interpTime = 0.0f;
    bool interpEndRepeat = true;
    bool interpPlaying = true;
    std::uint32_t ignored_sprite_flags = 0x10000;  // sprites sharing a bit with this cast no shadow

    // Parents the light's transform to the entity's.
    void attach(Entity& entity);

    // Clamps the arc to [0.05, 2 pi] (NaN gives 0.05); an arc of pi or more
    // flattens the local scale y to 0.
    void setConeArc(float arc);
    // Lays the light along the segment from a to b.
    void placeBetween(const glm::vec3& a, const glm::vec3& b);
    void setFractionOccluded(float value);
    void setEdgeBlur(const glm::vec2& value);
    void setFalloffCoeff(float value);
    void setAngularFalloff(float value);
    void setLightOn(bool on) { light_on = on; }
    void setOnOffInterpolation(std::optional<bool> active, std::optional<float> speed);

    // The square around the light's world position used for the first
    // visibility test; recomputed when not static or dirty.
    const Rect2f& getWorldBounds();
    // Recomputes the geometry when not static or dirty and returns the light
    // to world matrix. renderAspect is the render width over height,
    // heightRatio the light renderer's render height over map size.
    const glm::mat4& getLightToWorld(float renderAspect, float heightRatio);
    // Rewrites the whole light geometry from the transform and the cone.
    void updateGeometry(float renderAspect, float heightRatio);
};

}  // namespace oska
