#pragma once
// Text drawn with a bitmap font at the entity's transform.

#include <cstdint>
#include <string>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_transform.h"

namespace oska {

class BitmapFont;
class Entity;
class JsonValue;

class TextComponent {
public:
    static constexpr int kComponentIndex = 1;
    // Alignment bits: x left 1, centre 2, right 4; y top 8, centre 16, bottom 32.
    static constexpr std::uint8_t kAlignTopLeft = 9;

    // Supplies the font attached text components take: the text system's
    // default font. Until a provider is installed, attached components get an
    // empty font.
    using DefaultFontProvider = AssetHandle<BitmapFont> (*)();
    static void setDefaultFontProvider(DefaultFontProvider provider);

    Transform transform;                        // its world position is where the text starts
    std::string text;
    AssetHandle<BitmapFont> font;
    float font_size = 1.0f;
    std::uint8_t alignment = 0;
    Rect2f alignment_rect{0.0f, 0.0f, 1.0f, 1.0f};
    Color color{};

    // Takes the default font, aligns top-left and parents the transform to
    // the entity's, whatever the component held before.
    void attach(Entity& entity);
    // The saved values that follow where the text stands, brought up to
    // date (the text system does so as it draws): the rectangle the text is
    // aligned in starts at the text's world position and keeps its size.
    // Such values are the instance's own, never a prefab's: a prefab save
    // finds them by placing the component at two places.
    void followPlace();

    // "font" in content: read by its name (see lookupFontByName). A name that
    // names no font is said and kept: the text draws in the font it held,
    // and a save writes the name back as written while the text still holds
    // that font (a font given to it since is saved by its own name).
    static void readFont(TextComponent& text, const JsonValue& json);
    static void writeFont(const TextComponent& text, JsonValue& out);

    // The name read that named no font, and the font the text held then.
    std::string font_as_written;
    const AssetEntry* font_held_when_read = nullptr;
};

}  // namespace oska
