/*
 * Passes a named animation lookup on to a function installed at run time; until one is installed
 * the answer is null.
 */
#include "engine/graphics/oska_sprite_sheet_frame.h"

namespace oska {

namespace {
SpriteSheetAnimationLookup g_animationLookup = nullptr;
}

void setSpriteSheetAnimationLookup(SpriteSheetAnimationLookup lookup) { g_animationLookup = lookup; }

const SpriteSheetFrames* findSpriteSheetAnimation(const SpriteSheet& sheet, std::string_view name) {
    return g_animationLookup ? g_animationLookup(sheet, name) : nullptr;
}

}  // namespace oska
