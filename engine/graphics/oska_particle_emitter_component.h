#pragma once
// A particle emitter: the complete description of a particle effect and the
// live particles it holds. The particle renderer steps and draws it; alone in
// a .pfx file the same record is an effect template.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_sprite_sheet_frame.h"
#include "engine/graphics/oska_transform.h"

namespace oska {

class Entity;
class RenderMaterial2;
class SpriteSheet;

enum class ParticleEmitterSpawnShape : std::int32_t {
    POINT = 0,
    CIRCLE = 1,
    RECTANGLE = 2,
    ANIMATED_SPIRAL = 3,
};
inline constexpr const char* kParticleEmitterSpawnShapeNames[] = {"POINT", "CIRCLE", "RECTANGLE", "ANIMATED_SPIRAL"};

enum class ParticleEmitterMotion : std::int32_t {
    LINEAR = 0,
    CIRCULAR = 1,
    VORTEX = 2,
};
inline constexpr const char* kParticleEmitterMotionNames[] = {"LINEAR", "CIRCULAR", "VORTEX"};

// One particle; dead while its life is 0 or below.
struct Particle {
    bool colliding = false;
    Color color{};
    glm::vec3 position{0.0f};
    glm::vec2 velocity{0.0f};
    glm::vec2 size{1.0f, 1.0f};
    float life = 0.0f;             // seconds left
    float lifetime = 0.0f;         // the life it was born with
    float rotation = 0.0f;         // radians
    float angularVelocity = 0.0f;  // radians per second
    float uvs[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // u0, v0, u1, v1
    float frameTimer = 0.0f;
    std::uint32_t frameIndex = 0;  // into the emitter's animationFrames
    std::int32_t bouncesLeft = -1; // negative: no limit
};

class ParticleEmitterComponent {
public:
    static constexpr int kComponentIndex = 7;

    // The particle list starts with maxParticles fresh records (a negative
    // count gives none).
    explicit ParticleEmitterComponent(std::int32_t maxParticles = 100,
                                      ParticleEmitterSpawnShape shape = ParticleEmitterSpawnShape::POINT,
                                      float minLifetime = 1.0f, float maxLifetime = 2.0f, float width = 0.0f);

    bool isPlaying = true;          // false freezes spawning and movement
    bool isAnimated = false;
    AssetHandle<SpriteSheet> spriteSheet;
    const SpriteSheetFrames* animationFrames = nullptr;  // resolved by setCurrentAnimation, not owned
    std::string currentAnimation;
    float animationScale = 1.0f;    // frame times are divided by it
    Transform transform;            // the emitter's place, a child of the entity's transform
    AssetHandle<RenderMaterial2> material;
    glm::vec2 direction{0.0f};
    glm::vec2 inherited_velocity{0.0f};
    glm::vec2 random_influence{0.0f};
    glm::vec2 start_size{0.1f, 0.1f};
    glm::vec2 end_size{0.1f, 0.1f};
    std::vector<Particle> particles;
    std::uint32_t max_particles = 100;
    float aliveCount = 0.0f;
    float spawnSpeed = 1.0f;
    float min_lifetime = 1.0f;
    float max_lifetime = 2.0f;
    glm::vec2 angle_off_range{0.0f};        // {min, max} starting rotation
    glm::vec2 angle_off_speed_range{0.0f};  // {min, max} angular velocity
    bool not_spawning = false;
    bool rotate_with_direction = true;
    bool d_rotate_with_dir_init = true;
    bool populate_instantly = false;
    bool set_clr_after_phys = false;
    Color clr_after_phys{};
    float width = 0.0f;
    float height = 0.0f;
    float spiral_theta_initial = 0.0f;
    float spiral_thetascale = 0.0f;
    bool spiral_invert_x = false;
    glm::vec2 acceleration{0.0f};
    ParticleEmitterSpawnShape spawnShape = ParticleEmitterSpawnShape::POINT;
    ParticleEmitterMotion motion = ParticleEmitterMotion::LINEAR;
    ColorEffects effect = ColorEffects::CHANGE;
    Color start_color{};
    Color end_color{};
    ColorInterpolation multi_color;
    bool phys_particles = false;
    std::uint32_t collide_mask = 4;
    bool do_not_cull_phys = true;
    float v_drag = 0.0f;
    float a_drag = 0.0f;
    float pv_drag = 0.0f;
    float pa_drag = 0.0f;
    bool stick_to_surface = true;
    float inv_fric = 0.98f;
    float restitution = 0.98f;
    float ang_velocity_relation = 1.0f;
    float ang_grip = 0.5f;
    float min_v = 0.00001f;
    std::int32_t max_bounces = -1;
    std::uint32_t flags = 0;        // bit 0: particles masked by sprites
    std::vector<std::string> mask_layers{"Default"};
    EntityRef entity_mask;

    // Parents the emitter's transform to the entity's.
    void attach(Entity& entity);
    // With a loaded sheet: the named animation's frames and the name, or no
    // frames and the empty name when the sheet lacks it. Without one nothing
    // changes.
    void setCurrentAnimation(const std::string& name);
    // Replaces the sheet and resolves the current animation in the new one.
    void setSpriteSheet(const AssetHandle<SpriteSheet>& sheet);
    // Empties the particle list and the live count.
    void restart();
    // Looks the current animation up again when the sheet was replaced
    // without setSpriteSheet, so `animationFrames` never refers into a sheet
    // the emitter no longer holds.
    void revalidateAnimation();

private:
    const SpriteSheet* m_framesSheet = nullptr;  // the sheet `animationFrames` was found in
};

}  // namespace oska
