#include "engine/graphics/oska_bitmap_font.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "engine/asset_io/oska_assets.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_json.h"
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

// Whether the text is a number and nothing else.
bool wholeNumber(const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end;
}

// The keys a character's line gives, as bits.
enum CharKey : unsigned {
    kId = 1u << 0,
    kX = 1u << 1,
    kY = 1u << 2,
    kWidth = 1u << 3,
    kHeight = 1u << 4,
    kXOffset = 1u << 5,
    kYOffset = 1u << 6,
    kXAdvance = 1u << 7,
    kAllCharKeys = (1u << 8) - 1,
};

// The line as a damage line quotes it: cut after 40 characters, and what is
// no printable text escaped, so that the log stays text.
std::string quotedExcerpt(const std::string& line) {
    constexpr std::size_t kShown = 40;
    return "\"" + printableExcerpt(line, kShown) + "\"";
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
    std::ifstream file(descriptorPath, std::ios::binary);
    if (!file.is_open()) return PARSE_NO_DESCRIPTOR;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Its damage said before is said again only when the file changed.
    if (SaidOnce* memory = SaidOnce::current()) memory->reading(descriptorPath, textVersion(text));
    std::istringstream in(text);

    // Only the first damage is kept: what follows it is often its echo.
    damage.clear();
    int lineNumber = 0;
    int damageLine = 0;
    const auto damaged = [&](int at, const std::string& what) {
        if (!damage.empty()) return;
        damage = "line " + std::to_string(at) + ": " + what;
        damageLine = at;
    };

    int nominal = 12;
    int commonLine = 0;
    long charsListed = -1;
    long charLines = 0;
    int glyphLines[256] = {};  // the line that gave each glyph, 0 for none
    unsigned lastCharKeys = kAllCharKeys;  // the keys of the last line, when it is a character's
    bool lastEndsLine = true;
    std::string line;
    while (std::getline(in, line)) {
        ++lineNumber;
        lastEndsLine = !in.eof();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lastCharKeys = kAllCharKeys;
        std::istringstream tokens(line);
        std::string kind;
        if (!(tokens >> kind)) continue;
        if (kind == "page" || kind == "kernings" || kind == "kerning") continue;
        if (kind != "info" && kind != "common" && kind != "char" && kind != "chars") {
            damaged(lineNumber, quotedExcerpt(line) + " is not a font line");
            continue;
        }
        if (kind == "common") commonLine = lineNumber;
        if (kind == "char") {
            ++charLines;
            lastCharKeys = 0;
        }
        unsigned id = 0;
        std::string token;
        while (tokens >> token) {
            const std::size_t eq = token.find('=');
            const std::string key = eq == std::string::npos ? token : token.substr(0, eq);
            const std::string value = eq == std::string::npos ? token : token.substr(eq + 1);
            // Every key read below holds a number.
            const auto number = [&] {
                if (!wholeNumber(value)) damaged(lineNumber, quotedExcerpt(token) + " is not a number");
            };
            if (kind == "info") {
                if (key == "size") {
                    number();
                    nominal = numberFrom<int>(value);
                }
            } else if (kind == "chars") {
                if (key == "count") {
                    number();
                    charsListed = numberFrom<long>(value);
                }
            } else if (kind == "common") {
                const std::pair<const char*, float*> kCommon[] = {
                    {"lineHeight", &lineHeight}, {"base", &base}, {"scaleW", &scaleW}, {"scaleH", &scaleH}};
                for (const auto& [name, to] : kCommon) {
                    if (key != name) continue;
                    number();
                    *to = numberFrom<float>(value);
                }
                if (key == "pages") {
                    number();
                    pages = numberFrom<std::uint16_t>(value);
                }
            } else {
                if (key == "id") {
                    number();
                    lastCharKeys |= kId;
                    id = numberFrom<std::uint16_t>(value);
                    if (id < 256) glyphLines[id] = lineNumber;
                    continue;
                }
                if (id >= 256) break;  // the rest of the line names no glyph
                Glyph& g = glyphs[id];
                // Raw descriptor values are kept in the glyph until conversion.
                const struct {
                    const char* name;
                    unsigned bit;
                    float* to;
                } kGlyph[] = {{"x", kX, &g.u},
                              {"y", kY, &g.v},
                              {"width", kWidth, &g.uvWidth},
                              {"height", kHeight, &g.uvHeight},
                              {"xoffset", kXOffset, &g.offsetX},
                              {"yoffset", kYOffset, &g.offsetY},
                              {"xadvance", kXAdvance, &g.xAdvance}};
                for (const auto& field : kGlyph) {
                    if (key != field.name) continue;
                    number();
                    lastCharKeys |= field.bit;
                    *field.to = numberFrom<float>(value);
                }
                if (key == "page") {
                    number();
                    g.page = numberFrom<std::uint16_t>(value);
                }
            }
        }
    }
    // A file cut short says so, also where its cut last line gave a value
    // that is no number ("x=1" cut to "x").
    const bool fewerChars = charsListed > charLines;
    const bool lastLineCut = !lastEndsLine && lastCharKeys != kAllCharKeys;
    if ((fewerChars || lastLineCut) && !lastEndsLine && damageLine == lineNumber) damage.clear();
    if (fewerChars) {
        damaged(lineNumber, "the file is cut short: " + std::to_string(charsListed) + " characters are listed, " +
                                std::to_string(charLines) + " given");
    } else if (lastLineCut) {
        damaged(lineNumber, "the file is cut short in a character's line");
    }
    // A file that lists no character at all (cut after its first lines, say)
    // would draw every text as nothing.
    if (charLines == 0) damaged(lineNumber, "the file gives no characters (no \"char\" line)");
    if (commonLine == 0) {
        damaged(lineNumber, "no \"common\" line gives lineHeight, scaleW and scaleH");
    } else if (!(lineHeight > 0.0f) || !(scaleW > 0.0f) || !(scaleH > 0.0f)) {
        damaged(commonLine, "lineHeight, scaleW and scaleH must each be above 0");
    }

    // A character's rectangle must lie inside its page: the first line that
    // gives one outside is named.
    if (scaleW > 0.0f && scaleH > 0.0f) {
        int outside = -1;
        for (int c = 0; c < 256; ++c) {
            const Glyph& g = glyphs[c];
            if (glyphLines[c] == 0 || (outside >= 0 && glyphLines[c] >= glyphLines[outside])) continue;
            const bool inside = g.u >= 0.0f && g.v >= 0.0f && g.uvWidth >= 0.0f && g.uvHeight >= 0.0f &&
                                g.u + g.uvWidth <= scaleW && g.v + g.uvHeight <= scaleH;
            if (!inside) outside = c;
        }
        if (outside >= 0) {
            const Glyph& g = glyphs[outside];
            damaged(glyphLines[outside],
                    "the character " + std::to_string(outside) + "'s rectangle (x=" + numberAsWritten(g.u) +
                        ", y=" + numberAsWritten(g.v) + ", width=" + numberAsWritten(g.uvWidth) +
                        ", height=" + numberAsWritten(g.uvHeight) + ") is not inside its " +
                        numberAsWritten(scaleW) + " by " + numberAsWritten(scaleH) + " page");
        }
    }

    // A nominal size of 0 (or less) would make every metric infinite: the
    // descriptor's default size stands in for it. A page size that is not
    // above 0 (a damaged descriptor's) gives no texture coordinates.
    if (nominal <= 0) nominal = 12;
    const float b = Camera::fontUnit() / static_cast<float>(nominal);
    const float pageW = scaleW > 0.0f ? scaleW : std::numeric_limits<float>::infinity();
    const float pageH = scaleH > 0.0f ? scaleH : std::numeric_limits<float>::infinity();
    lineHeight = toViewUnitsY(lineHeight) * b;
    for (Glyph& g : glyphs) {
        const float x = g.u, y = g.v, width = g.uvWidth, height = g.uvHeight;
        const float xoffset = g.offsetX, yoffset = g.offsetY, xadvance = g.xAdvance;
        g.u = x / pageW;
        g.v = y / pageH;
        const glm::vec2 size = ui::toViewUnits({b * width, b * height});
        g.sizeX = size.x;
        g.sizeY = size.y;
        g.uvWidth = width / pageW;
        g.uvHeight = height / pageH;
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
