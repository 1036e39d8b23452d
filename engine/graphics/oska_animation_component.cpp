#include "engine/graphics/oska_animation_component.h"

namespace oska {

void AnimationComponent::play(const std::string& name, bool repeatAnimation, bool restart) {
    if (spritesheet.isLoaded()) {
        if (name != current_animation) restart = true;
        frames = findSpriteSheetAnimation(*spritesheet.get(), name);
        m_framesSheet = spritesheet.get();
        if (frames) current_animation = name;
    } else {
        revalidateFrames();
    }
    repeat = repeatAnimation;
    if (restart && frames && !frames->empty()) {
        frameTimer = frames->front().frame_time;
        currentFrame = speed > 0.0f ? 0u : static_cast<std::uint32_t>(frames->size() - 1);
    }
    finished = false;
}

void AnimationComponent::setSpriteSheet(const AssetHandle<SpriteSheet>& sheet) {
    spritesheet = sheet;
    frames = spritesheet.isLoaded() ? findSpriteSheetAnimation(*spritesheet.get(), current_animation) : nullptr;
    m_framesSheet = spritesheet.isLoaded() ? spritesheet.get() : nullptr;
    if (frames && currentFrame >= frames->size()) currentFrame = 0;
}

void AnimationComponent::revalidateFrames() {
    if (!frames) return;
    const SpriteSheet* sheet = spritesheet.isLoaded() ? spritesheet.get() : nullptr;
    if (sheet == m_framesSheet) return;
    frames = sheet ? findSpriteSheetAnimation(*sheet, current_animation) : nullptr;
    m_framesSheet = sheet;
    if (frames && currentFrame >= frames->size()) currentFrame = 0;
}

}  // namespace oska
