#include "engine/graphics/oska_bitmap_font.h"

#include <fstream>
#include <sstream>
#include <string>

#include "engine/asset_io/oska_assets.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_material.h"

namespace oska {

namespace {

template <typename T>
T numberFrom(const std::string& text) {
    std::istringstream in(text);
    T value{};
    in >> value;
    return in.fail() ? T{} : value;
}

}  // namespace

float toViewUnitsX(float pixels) { return pixels / static_cast<float>(Camera::renderWidth()) * 16.0f; }
float toViewUnitsY(float pixels) { return pixels / static_cast<float>(Camera::renderHeight()) * 9.0f; }

namespace ui {
glm::vec2 toViewUnits(glm::vec2 pixels) { return {toViewUnitsX(pixels.x), toViewUnitsY(pixels.y)}; }
float fontSizeToUnits(float size) { return toViewUnitsY(Camera::fontUnit() * size); }
float unitsToFontSize(float units) {
    return units * 0.11111111f * static_cast<float>(Camera::renderHeight()) / Camera::fontUnit();
}
}  // namespace ui

int BitmapFont::parse(Assets& assets, const std::string& descriptorPath, const std::string& imagePath) {
    std::ifstream in(descriptorPath);
    if (!in.is_open()) return PARSE_NO_DESCRIPTOR;

    int nominal = 12;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream tokens(line);
        std::string kind;
        if (!(tokens >> kind)) continue;
        if (kind != "info" && kind != "common" && kind != "char") continue;
        unsigned id = 0;
        std::string token;
        while (tokens >> token) {
            const std::size_t eq = token.find('=');
            const std::string key = eq == std::string::npos ? token : token.substr(0, eq);
            const std::string value = eq == std::string::npos ? token : token.substr(eq + 1);
            if (kind == "info") {
                if (key == "size") nominal = numberFrom<int>(value);
            } else if (kind == "common") {
                if (key == "lineHeight") lineHeight = numberFrom<float>(value);
                else if (key == "base") base = numberFrom<float>(value);
                else if (key == "scaleW") scaleW = numberFrom<float>(value);
                else if (key == "scaleH") scaleH = numberFrom<float>(value);
                else if (key == "pages") pages = numberFrom<std::uint16_t>(value);
            } else {
                if (key == "id") {
                    id = numberFrom<std::uint16_t>(value);
                    continue;
                }
                if (id >= 256) break;  // the rest of the line names no glyph
                Glyph& g = glyphs[id];
                // Raw descriptor values are kept in the glyph until conversion.
                if (key == "x") g.u = numberFrom<float>(value);
                else if (key == "y") g.v = numberFrom<float>(value);
                else if (key == "width") g.uvWidth = numberFrom<float>(value);
                else if (key == "height") g.uvHeight = numberFrom<float>(value);
                else if (key == "xoffset") g.offsetX = numberFrom<float>(value);
                else if (key == "yoffset") g.offsetY = numberFrom<float>(value);
                else if (key == "xadvance") g.xAdvance = numberFrom<float>(value);
                else if (key == "page") g.page = numberFrom<std::uint16_t>(value);
            }
        }
    }

    // A nominal size of 0 (or less) would make every metric infinite: the
    // descriptor's default size stands in for it.
    if (nominal <= 0) nominal = 12;
    const float b = Camera::fontUnit() / static_cast<float>(nominal);
    lineHeight = toViewUnitsY(lineHeight) * b;
    for (Glyph& g : glyphs) {
        const float x = g.u, y = g.v, width = g.uvWidth, height = g.uvHeight;
        const float xoffset = g.offsetX, yoffset = g.offsetY, xadvance = g.xAdvance;
        g.u = x / scaleW;
        g.v = y / scaleH;
        const glm::vec2 size = ui::toViewUnits({b * width, b * height});
        g.sizeX = size.x;
        g.sizeY = size.y;
        g.uvWidth = width / scaleW;
        g.uvHeight = height / scaleH;
        const glm::vec2 offset = ui::toViewUnits({b * xoffset, b * yoffset});
        g.offsetX = offset.x;
        g.offsetY = offset.y;
        g.xAdvance = toViewUnitsX(b * xadvance);
    }
    spaceAdvance = 0.05f;
    material = assets.createTextureMaterial(descriptorPath, imagePath);
    return material.isLoaded() ? PARSE_OK : PARSE_NO_IMAGE;
}

float BitmapFont::textWidth(const char* text, float size) const {
    float width = 0.0f;
    for (const char* p = text; p && *p && *p != '\n'; ++p) {
        if (*p == ' ') {
            width += spaceAdvance * size;
        } else {
            width += glyphs[static_cast<unsigned char>(*p)].xAdvance * size;
        }
    }
    return width;
}

float BitmapFont::textHeight(const char* text, float size) const {
    int lines = 1;
    for (const char* p = text; p && *p; ++p) {
        if (*p == '\n') ++lines;
    }
    return lineHeight * size * static_cast<float>(lines);
}

}  // namespace oska
