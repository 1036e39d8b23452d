/*
 * Turns text into textured quads, one per byte, and draws the text components of the area with it.
 * Constructing the system publishes it in one global pointer, from which requests and components
 * take their default font; initializing it loads that font and registers the system as the printer
 * of Graphics. Each frame the components are turned into requests and handed to Graphics, and both
 * printer entry points, print and printInBox, end in renderText, which does the layout. Text for
 * which neither its own font nor the default one is loaded is skipped silently.
 */
#include "engine/ecs/oska_text_system.h"

#include <algorithm>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_text_component.h"

namespace oska {

namespace {

// Set by the constructor, so the system built last wins; cleared by the destructor only when it
// still points at the system being destroyed.
TextSystem* g_textSystem = nullptr;

AssetHandle<BitmapFont> defaultFontForComponents() {
    return g_textSystem ? g_textSystem->defaultFont() : AssetHandle<BitmapFont>();
}

// Width of the line that starts at text (up to the next newline or the end).
float lineWidth(const BitmapFont& font, const char* text, float size) { return font.textWidth(text, size); }

// The pen's x for a line of width w in the alignment box, widening the box
// when the line is wider; `fallback` without horizontal bits.
float placeLine(std::uint8_t bits, Rect2f& r, float w, float fallback) {
    const float aw = r.x1 - r.x0;
    if (bits & ALIGN_X_LEFT) return r.x0;
    if (bits & ALIGN_X_CENTER) {
        r.x1 = r.x0 + std::max(aw, w);
        return r.x0 + (aw - w) * 0.5f;
    }
    if (bits & ALIGN_X_RIGHT) {
        r.x1 = r.x0 + std::max(aw, w);
        return r.x0 + aw - w;
    }
    return fallback;
}

}  // namespace

TextRenderRequest::TextRenderRequest(const char* t, std::uint64_t n) : text(t), length(n) {
    if (g_textSystem) font = g_textSystem->defaultFont();
}

TextSystem::TextSystem() {
    g_textSystem = this;
    TextComponent::setDefaultFontProvider(&defaultFontForComponents);
}

// Both hooks are removed only if they still refer to this system, so destroying an older system
// leaves a newer one in place. The printer check repeats the one in onDeInitialize for a system
// that is destroyed without it.
TextSystem::~TextSystem() {
    m_defaultFont.release();
    if (g_textSystem == this) {
        g_textSystem = nullptr;
        TextComponent::setDefaultFontProvider(nullptr);
    }
    if (Graphics::textPrinter() == this) Graphics::setTextPrinter(nullptr);
}

TextSystem* TextSystem::instance() { return g_textSystem; }

void TextSystem::onInitialize(Engine& engine) {
    m_defaultFont = engine.assets().loadFont(kDefaultFontName);
    Graphics::setTextPrinter(this);
}

// The global pointer stays set until destruction, so requests made after this still find the
// system but get an empty font handle.
void TextSystem::onDeInitialize(Engine&) {
    m_defaultFont.release();
    if (Graphics::textPrinter() == this) Graphics::setTextPrinter(nullptr);
}

void TextSystem::renderText(TextRenderRequest& request) {
    // Written as a negated comparison so that a NaN alpha is skipped too. An empty request returns
    // here, before the null check on its text.
    if (request.length == 0 || !(request.color.a > 0.0f)) return;
    const AssetHandle<BitmapFont>& handle = request.font.isLoaded() ? request.font : m_defaultFont;
    if (!handle.isLoaded() || !handle->material.isLoaded()) return;
    if (!OSKA_ASSERT(request.text != nullptr, "A nullptr should never be passed into the render text method.")) return;
    const BitmapFont& font = *handle.get();
    const std::uint8_t bits = request.alignment ? request.alignment : std::uint8_t{ALIGN_TOP_LEFT};
    const float size = request.size;

    float x = request.position.x;
    float y = request.position.y;
    if (Rect2f* r = request.rect) {
        const float ah = r->y1 - r->y0;
        // Measuring is not given request.length: it runs to the next newline or the terminator, so
        // text laid out in a box must be terminated.
        x = placeLine(bits, *r, lineWidth(font, request.text, size), request.position.x);
        if (bits & ALIGN_Y_TOP) {
            y = r->y0;
        } else if (bits & (ALIGN_Y_CENTER | ALIGN_Y_BOTTOM)) {
            // With y0 = 0, a box 50 high and text 30 high, centring starts at 10 and bottom
            // alignment at 20. Without vertical bits y stays at the request's position.
            const float h = font.textHeight(request.text, size);
            r->y1 = r->y0 + std::max(ah, h);
            y = (bits & ALIGN_Y_CENTER) ? r->y0 + (ah - h) * 0.5f : r->y0 + ah - h;
        }
    }

    // The list is opened with one quad per byte, so bytes that show nothing still fill their slot,
    // with a quad of no area. Depth comes from position.z, which is why the corners below carry z
    // = 0.
    gfx::QuadList quads = gfx::beginQuadList(request.position.z, font.material, request.length);
    const Color colors[4] = {request.color, request.color, request.color, request.color};
    const glm::vec3 none[4] = {};
    const glm::vec2 noUVs[4] = {};
    for (std::uint64_t i = 0; i < request.length; ++i) {
        // Where char is signed, a byte such as 0xE9 would index the glyphs at -23; the cast makes
        // it 233.
        const auto c = static_cast<unsigned char>(request.text[i]);
        if (c == ' ') {
            quads.setQuad(i, none, noUVs, colors);
            x += font.spaceAdvance * size;
        } else if (c == '\t') {
            quads.setQuad(i, none, noUVs, colors);
            x += font.spaceAdvance * size * 4.0f;
        } else if (c == '\n') {
            quads.setQuad(i, none, noUVs, colors);
            y += font.lineHeight * size;
            // Every line is aligned by its own width, measured from the byte after the newline.
            x = request.rect ? placeLine(bits, *request.rect, lineWidth(font, request.text + i + 1, size),
                                         request.position.x)
                             : request.position.x;
        } else {
            const BitmapFont::Glyph& g = font.glyphs[c];
            const float ox = size * g.offsetX, oy = size * g.offsetY;
            const float sx = size * g.sizeX, sy = size * g.sizeY;
            const glm::vec3 positions[4] = {{x + ox, y + oy, 0.0f},
                                            {x + ox + sx, y + oy, 0.0f},
                                            {x + ox + sx, y + oy + sy, 0.0f},
                                            {x + ox, y + oy + sy, 0.0f}};
            const glm::vec2 uvs[4] = {{g.u, g.v},
                                      {g.u + g.uvWidth, g.v},
                                      {g.u + g.uvWidth, g.v + g.uvHeight},
                                      {g.u, g.v + g.uvHeight}};
            quads.setQuad(i, positions, uvs, colors);
            x += size * g.xAdvance;
        }
    }
    quads.end();
}

// Overwrites the caller's request: the position is replaced by the transformed one, so reusing the
// request would transform it twice. The alignment box is not transformed.
void TextSystem::print(TextRenderRequest& request, const glm::mat4& transform, const char* text,
                       std::uint64_t length) {
    request.position = glm::vec3(transform * glm::vec4(request.position, 1.0f));
    request.text = text;
    request.length = length;
    renderText(request);
}

void TextSystem::printInBox(const glm::vec3& position, float size, const Color& color, const char* text,
                            std::uint64_t length) {
    // The request has no box, so the pen starts at position and each newline returns to
    // position.x.
    TextRenderRequest request(text, length);
    request.position = position;
    request.size = size;
    request.alignment = ALIGN_TOP_LEFT;
    request.color = color;
    renderText(request);
}

void TextSystem::onFrameUpdate(Engine& engine, Area& area, float) {
    Graphics& graphics = engine.graphics();
    auto& pool = area.activeComponents.pool<TextComponent>();
    // Whether or not they can be drawn, the texts' saved values follow where
    // they stand.
    for (auto& element : pool) element.value.followPlace();
    if (!pool.empty() && graphics.beginColored(Graphics::FILL, Color(1, 1, 1, 1))) {
        drawComponents(graphics, area);
        graphics.end();
    }
    glm::vec2 view(0.0f, 0.0f);
    glm::vec2 world(0.0f, 0.0f);
    const auto cursorReadout = engine.gameModule().cursorReadout;
    // The pass is begun last, only once there are values to show, because each successful begin
    // needs its end.
    if (cursorReadout && cursorReadout(view, world) &&
        graphics.beginColored(Graphics::FILL | Graphics::NO_CAMERA, Color(1, 1, 1, 1))) {
        graphics.printInBox(view, glm::vec2(0.85f, 0.85f), 0, "Screen Space(%f, %f)\nWorld Space(%f, %f)",
                            static_cast<double>(view.x), static_cast<double>(view.y), static_cast<double>(world.x),
                            static_cast<double>(world.y));
        graphics.end();
    }
}

void TextSystem::drawComponents(Graphics& graphics, Area& area) {
    for (auto& element : area.activeComponents.pool<TextComponent>()) {
        TextComponent& text = element.value;
        TextRenderRequest request("", 0);
        request.position = text.transform.worldPosition();
        request.font = text.font;
        request.size = text.font_size;
        request.alignment = text.alignment;
        // Points at the component's own box, so any widening done by the layout stays in the
        // component after the frame.
        request.rect = &text.alignment_rect;
        request.color = text.color;
        // The text goes through "%s" so that percent signs in it are printed rather than read as
        // format directives.
        graphics.print(request, "%s", text.text.c_str());
    }
}

void TextSystem::onEditorUpdate(Engine& engine, Area& area) { onFrameUpdate(engine, area, 0.0f); }

}  // namespace oska
