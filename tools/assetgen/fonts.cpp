// Bitmap fonts baked from TrueType files, in the AngelCode BMFont text format
// with one page image, and the TrueType file the editor's GUI uses.
#include "assetgen.h"

#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace assetgen {

namespace {

struct BakeSettings {
    std::string name;         // asset name: writes fonts/<name>.fnt and fonts/<name>.png
    std::string face;         // written into the info line (no spaces)
    std::filesystem::path ttf;
    int pixelHeight;          // nominal size (ascent - descent in pixels)
    int pageWidth, pageHeight;
    int padding;              // transparent pixels kept around every glyph
    int firstChar, lastChar;
    // When not 0: the line height, base and advances are those of the font
    // baked at this nominal size, scaled to pixelHeight (so that text
    // measures the same with either font), written with their fractions.
    int metricsPixelHeight = 0;
};

// A number of the descriptor: whole numbers without a fraction.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

void bake(Output& out, const BakeSettings& s) {
    TrueTypeFont font(s.ttf);
    if (!font.ok()) throw std::runtime_error("cannot read font " + s.ttf.string());
    const auto* info = static_cast<const stbtt_fontinfo*>(font.info());
    const float scale = stbtt_ScaleForPixelHeight(info, static_cast<float>(s.pixelHeight));
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(info, &ascent, &descent, &lineGap);
    // Line height, base and advances: rounded at the metrics' size, then
    // scaled to this one.
    const int metricsHeight = s.metricsPixelHeight ? s.metricsPixelHeight : s.pixelHeight;
    const float metricsScale = stbtt_ScaleForPixelHeight(info, static_cast<float>(metricsHeight));
    const double toThisSize = static_cast<double>(s.pixelHeight) / metricsHeight;
    const double base = std::lround(ascent * metricsScale) * toThisSize;
    const double lineHeight = std::lround((ascent - descent + lineGap) * metricsScale) * toThisSize;

    struct Glyph {
        int code, x0, y0, w, h;
        double advance;
    };
    std::vector<Glyph> glyphs;
    std::vector<stbrp_rect> rects;
    for (int c = s.firstChar; c <= s.lastChar; ++c) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0, adv = 0, lsb = 0;
        stbtt_GetCodepointBitmapBox(info, c, scale, scale, &x0, &y0, &x1, &y1);
        stbtt_GetCodepointHMetrics(info, c, &adv, &lsb);
        Glyph g{c, x0, y0, x1 - x0, y1 - y0, std::lround(adv * metricsScale) * toThisSize};
        if (g.w <= 0 || g.h <= 0) g.w = g.h = 0;
        glyphs.push_back(g);
        stbrp_rect r{};
        r.id = static_cast<int>(glyphs.size() - 1);
        r.w = g.w > 0 ? g.w + 2 * s.padding : 0;
        r.h = g.h > 0 ? g.h + 2 * s.padding : 0;
        rects.push_back(r);
    }

    std::vector<stbrp_node> nodes(static_cast<std::size_t>(s.pageWidth));
    stbrp_context ctx;
    stbrp_init_target(&ctx, s.pageWidth, s.pageHeight, nodes.data(), static_cast<int>(nodes.size()));
    if (!stbrp_pack_rects(&ctx, rects.data(), static_cast<int>(rects.size())))
        throw std::runtime_error("font page too small for " + s.name);

    Image page(s.pageWidth, s.pageHeight);
    std::string fnt;
    char line[512];
    std::snprintf(line, sizeof line,
                  "info face=\"%s\" size=%d bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 "
                  "smooth=1 aa=1 padding=0,0,0,0 spacing=%d,%d\n",
                  s.face.c_str(), s.pixelHeight, s.padding * 2, s.padding * 2);
    fnt += line;
    std::snprintf(line, sizeof line, "common lineHeight=%s base=%s scaleW=%d scaleH=%d pages=1 packed=0\n",
                  number(lineHeight).c_str(), number(base).c_str(), s.pageWidth, s.pageHeight);
    fnt += line;
    std::snprintf(line, sizeof line, "page id=0 file=\"%s.png\"\n", s.name.c_str());
    fnt += line;
    std::snprintf(line, sizeof line, "chars count=%zu\n", glyphs.size());
    fnt += line;

    for (const stbrp_rect& r : rects) {
        const Glyph& g = glyphs[static_cast<std::size_t>(r.id)];
        int gx = 0, gy = 0;
        if (g.w > 0) {
            gx = r.x + s.padding;
            gy = r.y + s.padding;
            std::vector<unsigned char> bitmap(static_cast<std::size_t>(g.w) * g.h);
            stbtt_MakeCodepointBitmap(info, bitmap.data(), g.w, g.h, g.w, scale, scale, g.code);
            for (int y = 0; y < g.h; ++y) {
                for (int x = 0; x < g.w; ++x) {
                    const float a = static_cast<float>(bitmap[static_cast<std::size_t>(y) * g.w + x]) / 255.0f;
                    page.at(gx + x, gy + y) = Rgba{1, 1, 1, a};
                }
            }
        }
        std::snprintf(line, sizeof line,
                      "char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%s xadvance=%s "
                      "page=0 chnl=15\n",
                      g.code, gx, gy, g.w, g.h, g.x0, number(base + g.y0).c_str(), number(g.advance).c_str());
        fnt += line;
    }
    fnt += "kernings count=0\n";

    out.putText("fonts/" + s.name + ".fnt", fnt);
    out.put("fonts/" + s.name + ".png", page.encodePng());
}

}  // namespace

void makeFonts(Output& out, const Sources& src) {
    // The default font of all game text.
    bake(out, BakeSettings{"liberation_mono", "LiberationMono", src.liberationDir / "LiberationMono-Regular.ttf",
                           48, 512, 256, 2, 32, 126});
    // The same at half the size, for text drawn small (enemy names when the
    // camera zooms out): glyphs shrunk from the big page lose strokes, these
    // are drawn at their size. It measures text exactly as the default font
    // does.
    bake(out, BakeSettings{"liberation_mono_small", "LiberationMono",
                           src.liberationDir / "LiberationMono-Regular.ttf", 24, 256, 128, 2, 32, 126, 48});
    // The editor GUI's TrueType font, shipped unmodified with its licence.
    out.copyFrom("fonts/LiberationSans-Regular.ttf", src.liberationDir / "LiberationSans-Regular.ttf");
}

}  // namespace assetgen
