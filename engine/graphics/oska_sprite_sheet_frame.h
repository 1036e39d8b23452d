#pragma once
// One frame of a sprite-sheet animation and the lookup through which
// components find a named animation inside a sheet without knowing the
// sheet's layout. The sprite-sheet module installs the lookup; until then
// every lookup finds nothing.

#include <cstdint>
#include <string_view>
#include <vector>

namespace oska {

class SpriteSheet;

struct SpriteSheetFrame {
    std::uint32_t frame_index = 0;  // index into the sheet's frame rectangles
    float frame_time = 0.0f;        // seconds
};
using SpriteSheetFrames = std::vector<SpriteSheetFrame>;

// The frames of the named animation in the sheet, or null when it has none.
using SpriteSheetAnimationLookup = const SpriteSheetFrames* (*)(const SpriteSheet& sheet, std::string_view name);

// Installs the lookup (null uninstalls it).
void setSpriteSheetAnimationLookup(SpriteSheetAnimationLookup lookup);
// Null when no lookup is installed or the sheet has no such animation.
const SpriteSheetFrames* findSpriteSheetAnimation(const SpriteSheet& sheet, std::string_view name);

}  // namespace oska
