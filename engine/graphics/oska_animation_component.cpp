#include "engine/graphics/oska_animation_component.h"

namespace oska {

void AnimationComponent::play(const std::string& name, bool repeatAnimation, bool restart) {
    if (spritesheet.isLoaded()) {
        if (name != current_animation) restart = true;
        frames = findSpriteSheetAnimation(*spritesheet.get(), name);
        if (frames) current_animation = name;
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
    if (frames && currentFrame >= frames->size()) currentFrame = 0;
}

}  // namespace oska
