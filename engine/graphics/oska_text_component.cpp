#include "engine/graphics/oska_text_component.h"

#include "engine/ecs/oska_entity.h"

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

}  // namespace oska
