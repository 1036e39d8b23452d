/*
 * Keeps an emitter's animation frames in step with its sprite sheet. The frames are a pointer into
 * the sheet, so each lookup also records the sheet it used, and revalidateAnimation compares that
 * record with the sheet now held.
 */
#include "engine/graphics/oska_particle_emitter_component.h"

#include "engine/ecs/oska_entity.h"

namespace oska {

ParticleEmitterComponent::ParticleEmitterComponent(std::int32_t maxParticles, ParticleEmitterSpawnShape shape,
                                                   float minLifetime, float maxLifetime, float emitterWidth)
    : particles(maxParticles > 0 ? static_cast<std::size_t>(maxParticles) : 0u),
      max_particles(maxParticles > 0 ? static_cast<std::uint32_t>(maxParticles) : 0u),
      min_lifetime(minLifetime),
      max_lifetime(maxLifetime),
      width(emitterWidth),
      spawnShape(shape) {}

void ParticleEmitterComponent::attach(Entity& entity) { transform.setParent(&entity.transform()); }

void ParticleEmitterComponent::setCurrentAnimation(const std::string& name) {
    if (!spriteSheet.isLoaded()) return;
    animationFrames = findSpriteSheetAnimation(*spriteSheet.get(), name);
    m_framesSheet = spriteSheet.get();
    if (animationFrames) {
        currentAnimation = name;
    } else {
        currentAnimation.clear();
    }
}

void ParticleEmitterComponent::setSpriteSheet(const AssetHandle<SpriteSheet>& sheet) {
    spriteSheet = sheet;
    // Unlike setCurrentAnimation, this keeps the name when the sheet lacks it, so a later sheet
    // that has the animation brings it back.
    animationFrames =
        spriteSheet.isLoaded() ? findSpriteSheetAnimation(*spriteSheet.get(), currentAnimation) : nullptr;
    m_framesSheet = spriteSheet.isLoaded() ? spriteSheet.get() : nullptr;
}

void ParticleEmitterComponent::revalidateAnimation() {
    if (!animationFrames) return;
    const SpriteSheet* sheet = spriteSheet.isLoaded() ? spriteSheet.get() : nullptr;
    if (sheet == m_framesSheet) return;
    animationFrames = sheet ? findSpriteSheetAnimation(*sheet, currentAnimation) : nullptr;
    m_framesSheet = sheet;
}

void ParticleEmitterComponent::restart() {
    particles.clear();
    // The renderer resizes the list to this count: left at 50, it would put 50 records back at the
    // next step.
    aliveCount = 0.0f;
}

}  // namespace oska
