/*
 * Sets up a text component on its entity and carries its font through loading and saving. readFont
 * and writeFont share the two remembered fields, which let an unresolved font name survive a save.
 */
#include "engine/graphics/oska_text_component.h"

#include "engine/asset_io/oska_asset_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_bitmap_font.h"

namespace oska {

namespace {
TextComponent::DefaultFontProvider g_defaultFontProvider = nullptr;
}

void TextComponent::setDefaultFontProvider(DefaultFontProvider provider) { g_defaultFontProvider = provider; }


void TextComponent::attach(Entity& entity) {
    font = g_defaultFontProvider ? g_defaultFontProvider() : AssetHandle<BitmapFont>();
    alignment = kAlignTopLeft;
    transform.setParent(&entity.transform());
}

void TextComponent::readFont(TextComponent& text, const JsonValue& json) {
    if (!checkJsonKind<AssetHandle<BitmapFont>>(json)) return;
    const std::string& name = json.getString();
    // Cleared before any return below, so a name left from an earlier read cannot be written back.
    text.font_as_written.clear();
    text.font_held_when_read = nullptr;
    if (name.empty() || name == kNoAssetName) return;
    if (AssetHandle<BitmapFont> found = lookupFontByName(name); found.isLoaded()) {
        text.font = found;
        return;
    }
    text.font_as_written = name;
    text.font_held_when_read = text.font.entry();
}

void TextComponent::writeFont(const TextComponent& text, JsonValue& out) {
    // A different entry means another font was assigned since the read, so the kept name no longer
    // applies.
    if (!text.font_as_written.empty() && text.font.entry() == text.font_held_when_read) {
        out.setString(text.font_as_written);
        return;
    }
    writeAssetHandleName(text.font, out);
}

void TextComponent::followPlace() {
    const glm::vec3& world = transform.worldPosition();
    // The size is taken before the rectangle is overwritten: (2, 3)-(5, 4) at world (10, 20)
    // becomes (10, 20)-(13, 21).
    const float w = alignment_rect.x1 - alignment_rect.x0;
    const float h = alignment_rect.y1 - alignment_rect.y0;
    alignment_rect = Rect2f(world.x, world.y, world.x + w, world.y + h);
}

}  // namespace oska
