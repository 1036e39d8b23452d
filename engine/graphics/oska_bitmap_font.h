#pragma once
// Bitmap fonts: a BMFont text descriptor and its page image. Metrics are kept
// in view units per unit of text size.

#include <cstdint>
#include <string>

#include <glm/vec2.hpp>

#include "engine/asset_io/oska_asset_handle.h"

namespace oska {

class Assets;
class RenderMaterial2;

class BitmapFont {
public:
    struct Glyph {
        float u = 0.0f, v = 0.0f;
        float uvWidth = 0.0f, uvHeight = 0.0f;
        float sizeX = 0.0f, sizeY = 0.0f;
        float offsetX = 0.0f, offsetY = 0.0f;
        float xAdvance = 0.0f;
        std::uint16_t page = 0;
    };

    enum ParseResult : int { PARSE_OK = 0, PARSE_NO_DESCRIPTOR = 1, PARSE_NO_IMAGE = 2 };

    // Reads the descriptor and converts the metrics; the page material is the
    // assets' textured material named by the descriptor path. A damaged
    // descriptor (a line that is no font line, a value that is no number, no
    // usable "common" line, fewer characters than its "chars" line lists, a
    // last line cut off) still gives what it could read; `damage` then says
    // where the first damage is ("line 6: ...").
    int parse(Assets& assets, const std::string& descriptorPath, const std::string& imagePath);
    // Width of the first line of the text at the size.
    float textWidth(const char* text, float size) const;
    // Line height × size × the number of lines.
    float textHeight(const char* text, float size) const;

    float lineHeight = 0.0f;
    float base = 0.0f;
    float scaleW = 0.0f;
    float scaleH = 0.0f;
    std::uint16_t pages = 0;
    Glyph glyphs[256];
    AssetHandle<RenderMaterial2> material;
    float spaceAdvance = 0.2f;
    // Empty when the descriptor read whole.
    std::string damage;
};

// The font text is set in unless it names another.
constexpr const char* kDefaultFontName = "liberation_mono";

// Pixels of the render resolution to view units (16 × 9 across the view).
float toViewUnitsX(float pixels);
float toViewUnitsY(float pixels);

namespace ui {
glm::vec2 toViewUnits(glm::vec2 pixels);
float fontSizeToUnits(float size);
float unitsToFontSize(float units);
}  // namespace ui

}  // namespace oska
