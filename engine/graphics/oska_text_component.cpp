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

void TextComponent::followPlace() {
    const glm::vec3& world = transform.worldPosition();
    const float w = alignment_rect.x1 - alignment_rect.x0;
    const float h = alignment_rect.y1 - alignment_rect.y0;
    alignment_rect = Rect2f(world.x, world.y, world.x + w, world.y + h);
}

}  // namespace oska
