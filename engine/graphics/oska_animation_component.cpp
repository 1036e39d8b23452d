/*
 * Chooses which frame list of a sprite sheet a component plays, and reads its speed and animation
 * name from JSON. The frame list is a bare pointer into the sheet, so the sheet it was found in is
 * remembered beside it and the two are updated together. Advancing the frames is left to code that
 * uses these fields.
 */
#include "engine/graphics/oska_animation_component.h"

#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_json.h"
#include "engine/graphics/oska_sprite_sheet.h"

namespace oska {

void AnimationComponent::play(const std::string& name, bool repeatAnimation, bool restart) {
    if (spritesheet.isLoaded()) {
        if (name != current_animation) restart = true;
        frames = findSpriteSheetAnimation(*spritesheet.get(), name);
        m_framesSheet = spritesheet.get();
        if (frames) current_animation = name;
    } else {
        // Without a loaded sheet the requested name is not stored; this only drops a frame list
        // found in an earlier sheet.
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
    // Frame 7 of the old list becomes 0 in a list of 4, while frame 2 is kept.
    if (frames && currentFrame >= frames->size()) currentFrame = 0;
}

void AnimationComponent::revalidateFrames() {
    // With no frame list there is nothing to go stale, so a new sheet is not searched here; play
    // or setSpriteSheet does that.
    if (!frames) return;
    const SpriteSheet* sheet = spritesheet.isLoaded() ? spritesheet.get() : nullptr;
    if (sheet == m_framesSheet) return;
    frames = sheet ? findSpriteSheetAnimation(*sheet, current_animation) : nullptr;
    m_framesSheet = sheet;
    if (frames && currentFrame >= frames->size()) currentFrame = 0;
}

std::string AnimationComponent::zeroSpeedNote(const std::string& written) {
    return "the value " + written +
           " is no speed an animation plays at; the frame shown is held (\"is_playing\" false pauses it).";
}

void AnimationComponent::readSpeed(AnimationComponent& animation, const JsonValue& json) {
    if (!checkJsonKind<float>(json)) return;
    animation.speed = json_detail::toFloat(json.getNumber());
    // Negative zero compares equal to 0 and is reported as well.
    if (animation.speed != 0.0f) return;
    const std::string note = zeroSpeedNote(jsonValueAsWritten(json));
    reportContentMistake("oska::AnimationComponent::readSpeed", __LINE__, "%s", note.c_str());
}

void AnimationComponent::readCurrentAnimation(AnimationComponent& animation, const JsonValue& json) {
    if (!checkJsonKind<std::string>(json)) return;
    const std::string& name = json.getString();
    animation.play(name);
    if (animation.spritesheet.isLoaded() && !name.empty() && !animation.frames) {
        reportContentMistake("oska::AnimationComponent::readCurrentAnimation", __LINE__,
                             "the name [%s] names no animation of the sprite sheet [%s]; nothing plays, and a save "
                             "keeps the name.",
                             printableExcerpt(name, 200).c_str(),
                             printableExcerpt(animation.spritesheet.name(), 200).c_str());
    }
    // play keeps the old name when the lookup fails or no sheet is loaded, so the name is stored
    // after it; a later setSpriteSheet then searches for this one.
    animation.current_animation = name;
}

}  // namespace oska
