#pragma once
// One frame of a sprite-sheet animation, and the lookup of a named animation
// inside a sheet for components that hold only a forward declaration.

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
const SpriteSheetFrames* findSpriteSheetAnimation(const SpriteSheet& sheet, std::string_view name);

}  // namespace oska
