/*
 * Answers a named animation lookup through the sheet's own table.
 */
#include "engine/graphics/oska_sprite_sheet.h"

namespace oska {

const SpriteSheetFrames* findSpriteSheetAnimation(const SpriteSheet& sheet, std::string_view name) {
    return sheet.find(name);
}

}  // namespace oska
