// Procedural images: the window icon, the test-area textures, the HUD and
// menu images the game draws by fixed path, sprite sheets with their
// *.spritesheet.json, and the materials that use them.
#include "assetgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace assetgen {

namespace {

constexpr float kPi = 3.14159265358979f;

const Rgba kCyan = rgb(64, 224, 240);
const Rgba kRed = rgb(240, 72, 72);
const Rgba kInk = rgb(22, 28, 40);
const Rgba kSteel = rgb(70, 84, 104);
const Rgba kWhite = rgb(255, 255, 255);

// Colour ramp down the image: top at y0 and above, bottom at y1 and below, clamped in between. The
// icon uses 2 and 62, so y = 32 gives an even mix. y0 and y1 are in image pixels, not relative to
// the filled shape, and must differ because their distance is the divisor. The lambda captures by
// value, so the Paint stays usable after this call returns.
Paint vertical(Rgba top, Rgba bottom, float y0, float y1) {
    return [=](float, float y) { return mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f)); };
}

// Takes the texture's asset name with its assets/ prefix, in the form putImage returns, not the
// bare output path.
std::string material(const std::string& diffuse) { return materialJson(diffuse); }

// Writes an image under assets/<path> and returns the texture's asset name.
std::string putImage(Output& out, const std::string& path, const Image& image) {
    // The output path has no assets/ prefix, but the name that goes into materials does. Returning
    // the prefixed form lets a caller pass the result straight to material().
    out.put(path, image.encodePng());
    return "assets/" + path;
}

// ---- icon -----------------------------------------------------------------

Image makeIcon() {
    const int s = 64;
    Image img(s, s);
    // The gradient runs over the same 2 to 62 as the rectangle's top and bottom, so both end
    // colours are reached exactly at its edges.
    img.fillRoundRect(2, 2, 62, 62, 12, vertical(rgb(34, 44, 64), rgb(14, 18, 28), 2, 62));
    img.fillRing(32, 32, 22, 25, rgb(90, 110, 140));
    // Two interlocking chevrons: cyan for one player, red for the other.
    img.fillPolygon({{14, 40}, {26, 16}, {32, 16}, {22, 40}}, kCyan);
    img.fillPolygon({{26, 40}, {36, 22}, {42, 22}, {32, 40}}, kCyan);
    // The red pair is the cyan pair turned half a circle about the centre (32, 32): each point (x,
    // y) becomes (64 - x, 64 - y), as (14, 40) becomes (50, 24). Move a cyan corner and its red
    // partner has to move too. Being filled later, red covers cyan where they overlap.
    img.fillPolygon({{50, 24}, {38, 48}, {32, 48}, {42, 24}}, kRed);
    img.fillPolygon({{38, 24}, {28, 42}, {22, 42}, {32, 24}}, mix(kRed, kWhite, 0.15f));
    return img;
}

// ---- test-area textures ---------------------------------------------------

Image makeWhite() { return Image(8, 8, kWhite); }

// Four flat quadrants (red, green / blue, white), so a renderer can check
// orientation and texture coordinates by sampling one pixel per quadrant.
Image makeQuadrants() {
    Image img(16, 16);
    img.fillRect(0, 0, 8, 8, rgb(255, 0, 0));
    img.fillRect(8, 0, 16, 8, rgb(0, 255, 0));
    img.fillRect(0, 8, 8, 16, rgb(0, 0, 255));
    img.fillRect(8, 8, 16, 16, kWhite);
    return img;
}

// Radius 15 about the centre of a 32-pixel image spans 1 to 31, which leaves a one-pixel margin on
// each side so the round edge does not touch the image border.
Image makeDisc() {
    Image img(32, 32);
    img.fillCircle(16, 16, 15, kWhite);
    return img;
}

// Four by four cells of 8 pixels, dark where column plus row is even. With an even number of cells
// per side, column 3 and column 0 of a row differ in colour, so the pattern continues correctly
// when the texture repeats.
Image makeChecker() {
    Image img(32, 32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            img.fillRect(x * 8.0f, y * 8.0f, x * 8.0f + 8, y * 8.0f + 8,
                         ((x + y) % 2) ? rgb(200, 200, 210) : rgb(60, 64, 80));
    return img;
}

// ---- HUD ------------------------------------------------------------------

Image makeBar(int w, int h, Rgba accent, bool full) {
    // The full and the low variant share the frame and the dark trough, and the full one only adds
    // a filling on top. Both images of a pair therefore line up pixel for pixel.
    Image img(w, h);
    // Each inner shape reduces the corner radius by its own inset, which keeps the corners
    // concentric. A height of 32 gives 11.2, 10.2 and 8.2, while 12 gives 4.2, 3.2 and 1.2. The
    // lower limit of 1 takes effect for bars under about 11.4 pixels high.
    const float r = h * 0.35f;
    img.fillRoundRect(0, 0, static_cast<float>(w), static_cast<float>(h), r, rgb(10, 12, 18, 0.85f));
    img.fillRoundRect(1, 1, w - 1.0f, h - 1.0f, r - 1, mix(kSteel, accent, 0.25f));
    img.fillRoundRect(3, 3, w - 3.0f, h - 3.0f, std::max(1.0f, r - 3), rgb(16, 20, 28));
    if (full) {
        img.fillRoundRect(3, 3, w - 3.0f, h - 3.0f, std::max(1.0f, r - 3),
                          vertical(mix(accent, kWhite, 0.45f), mix(accent, kInk, 0.35f), 3, h - 3.0f));
        // Segment notches every eighth of the bar.
        for (int i = 1; i < 8; ++i) {
            // Positions divide the inner width, without the 3-pixel border at each end. At w = 256
            // the inner width is 250, and i = 4 lands on 128, the middle. The loop leaves out 0
            // and 8 because those would fall on the ends of the trough.
            const float x = 3 + (w - 6.0f) * i / 8.0f;
            img.fillRect(x - 0.5f, 3, x + 0.5f, h - 3.0f, rgb(0, 0, 0, 0.35f));
        }
    }
    return img;
}

// The rim is whatever the inner polygon leaves uncovered of the outline, so inner must stay inside
// it. Both states use the same two shapes and differ in the inner colour and the highlight.
Image makeShieldIcon(bool full) {
    Image img(64, 64);
    std::vector<Vec2> outline = {{32, 4}, {56, 12}, {54, 36}, {32, 60}, {10, 36}, {8, 12}};
    std::vector<Vec2> inner = {{32, 10}, {50, 16}, {48, 34}, {32, 53}, {16, 34}, {14, 16}};
    img.fillPolygon(outline, rgb(10, 12, 18, 0.9f));
    img.fillPolygon(inner, full ? mix(kCyan, kWhite, 0.2f) : rgb(40, 48, 60));
    if (full) img.fillPolygon({{32, 14}, {45, 19}, {32, 24}}, rgb(255, 255, 255, 0.55f));
    return img;
}

// ---- wordmarks and logos --------------------------------------------------

// Text centred in the image, spread with extra letter spacing (a fraction of
// the pixel size) and given a soft glow.
Image makeWordmark(const TrueTypeFont& font, const std::string& text, int w, int h, Rgba fill,
                   Rgba glowColor, float tracking) {
    Image img(w, h);
    // The same margin, taken from the height, is kept on all four sides. At h = 64 it is 7.68, so
    // the text starts at a size of 48.64.
    const float margin = h * 0.12f;
    // Measures character by character, just as the loop below draws, so that the centring matches
    // the result. Spacing counts only between letters, hence size() - 1, which is unsigned: the
    // text needs at least one character. Each char is handled as a character of its own, so this
    // suits plain ASCII text.
    auto measure = [&](float px) {
        float sum = 0;
        for (char c : text) sum += font.textWidth(std::string(1, c), px);
        return sum + tracking * px * static_cast<float>(text.size() - 1);
    };
    float px = h - 2 * margin;
    // Shrinks text that is too wide in a single step, relying on the width growing in proportion
    // to px, as the tracking does. A word measuring 1000 at 48.64 in an 816-pixel image has 800.64
    // available and ends up at about 38.9.
    if (measure(px) > w - 2 * margin) px *= (w - 2 * margin) / measure(px);
    float pen = (w - measure(px)) * 0.5f;
    // Centres a band reaching from the baseline up to 0.72 of the ascent. With h = 64 and an
    // ascent of 40 the band is 28.8 high, the baseline falls at 46.4 and 17.6 pixels remain above
    // and below.
    const float baseline = (h + font.ascent(px) * 0.72f) * 0.5f;
    for (char c : text) {
        const std::string one(1, c);
        font.drawText(img, one, pen, baseline, px, fill);
        pen += font.textWidth(one, px) + tracking * px;
    }
    // Applied once all letters are in place, so it works on the whole word. The integer division
    // gives 4 for a height of 64, and the minimum of 1 covers images under 16 pixels high.
    img.glow(glowColor, std::max(1, h / 16));
    return img;
}

// Covers the whole image and shapes the line through alpha alone, so it has no hard ends.
Image makeUnderline(int w, int h, Rgba color) {
    Image img(w, h);
    img.fill(0, 0, static_cast<float>(w), static_cast<float>(h),
             [](float, float) { return true; },
             [=](float x, float) {
                 // t is 0 in the middle and 1 at either end. The cube keeps most of the line
                 // solid: at w = 512, x = 384 gives t = 0.5 and an alpha of 0.875. The result
                 // replaces the alpha of the colour passed in.
                 const float t = std::fabs(x / w * 2.0f - 1.0f);
                 Rgba c = color;
                 c.a = std::clamp(1.0f - t * t * t, 0.0f, 1.0f);
                 return c;
             });
    return img;
}

Image makeStudioLogo(const TrueTypeFont& font) {
    Image img(256, 128);
    // An ember: layered flame shapes (a round base drawn up to a leaning tip)
    // over a glowing core.
    auto flame = [&](float cx, float base, float height, float halfWidth, Rgba color) {
        // The tip leans right by 0.35 of the half width. The circle's centre sits one half width
        // above base, so the circle rests on it.
        const Vec2 tip{cx + halfWidth * 0.35f, base - height};
        const Vec2 c{cx, base - halfWidth};
        // The cone's lower corners lie almost exactly on the circle (0.97 and 0.25 of the half
        // width give a distance of about 1.002), so its sides join the round base without a
        // visible step.
        const std::vector<Vec2> cone = {tip, {cx - halfWidth * 0.97f, c.y - halfWidth * 0.25f},
                                        {cx + halfWidth * 0.97f, c.y - halfWidth * 0.25f}};
        // The box is the union of circle and cone plus one pixel. It starts at the tip, so height
        // must be at least twice halfWidth or the top of the circle would be cut off.
        img.fill(cx - halfWidth - 1, tip.y - 1, cx + halfWidth + 1, base + 1,
                 [=](float x, float y) {
                     const float dx = x - c.x, dy = y - c.y;
                     return dx * dx + dy * dy <= halfWidth * halfWidth || insidePolygon(cone, x, y);
                 },
                 color);
    };
    // Drawn from the largest and darkest to the smallest and brightest, each over the one before.
    // Reversing the order would bury the core.
    flame(128, 84, 70, 26, rgb(200, 60, 20));
    flame(126, 84, 52, 19, rgb(250, 140, 30));
    flame(128, 84, 32, 11, rgb(255, 230, 120));
    img.fillCircle(128, 78, 8, rgb(255, 250, 220));
    const float px = 30;
    const float w = font.textWidth("EMBERLANE", px);
    font.drawText(img, "EMBERLANE", (256 - w) * 0.5f, 118, px, rgb(240, 232, 220));
    img.glow(rgb(255, 120, 40, 0.6f), 3);
    return img;
}

// Everything is placed by fixed pixel positions for a 256 by 96 image, and nothing is measured, so
// a longer name or another size needs new coordinates.
Image makeAudioLogo(const TrueTypeFont& font) {
    Image img(256, 96);
    // A speaker with three sound arcs, then the name of the audio layer.
    img.fillRect(14, 36, 28, 60, kWhite);
    img.fillPolygon({{28, 36}, {46, 20}, {46, 76}, {28, 60}}, kWhite);
    for (int i = 0; i < 3; ++i) {
        // Each band is 4 pixels thick and starts 10 further out than the last: 28 to 32, then 38
        // to 42.
        const float r0 = 28.0f + i * 10.0f, r1 = r0 + 4.0f;
        img.fill(46, 10, 90, 86,
                 [=](float x, float y) {
                     const float dx = x - 46, dy = y - 48;
                     const float d = std::sqrt(dx * dx + dy * dy);
                     // Keeps the part of the ring right of (46, 48), the middle of the speaker's
                     // wide edge, within about 48 degrees above and below the horizontal.
                     return dx > 0 && std::fabs(dy) < dx * 1.1f && d >= r0 && d <= r1;
                 },
                 kCyan);
    }
    font.drawText(img, "oska", 96, 52, 40, kWhite);
    font.drawText(img, "AUDIO", 98, 80, 22, kCyan);
    return img;
}

// The engine's own logo for the first splash phase.
Image makeEngineLogo(const TrueTypeFont& bold, const TrueTypeFont& regular) {
    Image img(512, 256);
    img.fillRing(128, 128, 62, 74, kCyan);
    img.fillPolygon({{104, 92}, {164, 128}, {104, 164}}, kWhite);
    const float w = bold.textWidth("oska", 110);
    bold.drawText(img, "oska", 224, 150, 110, kWhite);
    const float w2 = regular.textWidth("ENGINE", 34);
    // Half the difference of the two widths centres this line under the larger word, which starts
    // at the same x of 224.
    regular.drawText(img, "ENGINE", 224 + (w - w2) * 0.5f, 196, 34, kCyan);
    img.glow(rgb(64, 200, 255, 0.5f), 4);
    return img;
}

// Draws a pad laid out in its own units, with its origin at (ox, oy). S scales a length and P maps
// a point; shapes that take plain coordinates add the offset themselves. A new part must go
// through these, or it will stay behind when the pad is moved or scaled.
void drawPad(Image& img, float ox, float oy, float scale) {
    auto S = [&](float v) { return v * scale; };
    auto P = [&](float x, float y) { return Vec2{ox + S(x), oy + S(y)}; };
    const Rgba body = rgb(52, 58, 70), edge = rgb(24, 26, 32);
    // Body and grips.
    img.fillCapsule(P(60, 60), P(40, 120), S(30), edge);
    img.fillCapsule(P(196, 60), P(216, 120), S(30), edge);
    // All edge shapes are drawn before any body shape. The body repeats them 3 units smaller,
    // leaving an outline, and its parts cover the edge colour where grips and centre meet. Drawing
    // edge and body part by part would leave dark lines across the joins.
    img.fillRoundRect(ox + S(40), oy + S(30), ox + S(216), oy + S(100), S(34), edge);
    img.fillCapsule(P(60, 60), P(42, 118), S(27), body);
    img.fillCapsule(P(196, 60), P(214, 118), S(27), body);
    img.fillRoundRect(ox + S(43), oy + S(33), ox + S(213), oy + S(97), S(31), body);
    // Left stick and cross pad.
    img.fillCircle(ox + S(72), oy + S(58), S(15), edge);
    img.fillCircle(ox + S(72), oy + S(58), S(11), rgb(90, 96, 110));
    img.fillRect(ox + S(96), oy + S(76), ox + S(120), oy + S(84), edge);
    img.fillRect(ox + S(104), oy + S(68), ox + S(112), oy + S(92), edge);
    // Right stick.
    img.fillCircle(ox + S(152), oy + S(82), S(13), edge);
    img.fillCircle(ox + S(152), oy + S(82), S(9), rgb(90, 96, 110));
    // Four face buttons in four plain colours.
    const Rgba faces[4] = {rgb(90, 200, 90), rgb(220, 80, 80), rgb(80, 140, 230), rgb(230, 200, 70)};
    // Same order as faces: bottom, right, left, top. The four points lie 14 units from (186, 56),
    // so with a radius of 7 the buttons do not touch.
    const Vec2 at[4] = {{186, 70}, {200, 56}, {172, 56}, {186, 42}};
    for (int i = 0; i < 4; ++i) img.fillCircle(ox + S(at[i].x), oy + S(at[i].y), S(7), faces[i]);
    // Centre buttons.
    img.fillCapsule(P(114, 50), P(120, 50), S(3), rgb(120, 126, 140));
    img.fillCapsule(P(136, 50), P(142, 50), S(3), rgb(120, 126, 140));
}

Image makeController() {
    Image img(256, 160);
    drawPad(img, 0, 0, 1.0f);
    return img;
}

Image makeControllerMap(const TrueTypeFont& font) {
    Image img(512, 288, rgb(16, 20, 28, 0.92f));
    // The 256-unit-wide layout starts at x = 128, which leaves 128 pixels on each side for labels.
    // The px and py values below already include this offset of (128, 70), so they must be changed
    // along with it.
    drawPad(img, 128, 70, 1.0f);
    struct Label {
        const char* text;
        float tx, ty;   // text baseline start
        float px, py;   // point on the pad
    };
    // Targets are pad positions from drawPad plus the offset. The left stick at (72, 58) becomes
    // (200, 128) for Move, and the bottom face button at (186, 70) becomes (314, 140) for Jump.
    const Label labels[] = {
        {"Move", 16, 60, 200, 128},       {"Aim", 16, 250, 280, 152},
        {"Menu", 200, 30, 250, 120},      {"Jump", 420, 200, 314, 140},
        {"Attack / Shoot", 380, 40, 314, 112}, {"Special", 420, 120, 328, 126},
        {"Dash", 16, 150, 236, 150},
    };
    for (const Label& l : labels) {
        const float w = font.textWidth(l.text, 18);
        // The line starts 4 pixels from the end of the text that faces the pad: past the right end
        // when the label begins left of its target, otherwise before the left end. Jump, at 420
        // with its target at 314, starts its line at 416.
        const float ax = l.tx < l.px ? l.tx + w + 4 : l.tx - 4;
        img.fillCapsule({ax, l.ty - 6}, {l.px, l.py}, 1.0f, rgb(160, 170, 190));
        img.fillCircle(l.px, l.py, 3, kCyan);
        font.drawText(img, l.text, l.tx, l.ty, 18, kWhite);
    }
    return img;
}

// ---- sprite sheets --------------------------------------------------------

// A drifting gas cloud, 8 frames in a 4 x 2 grid of 64 x 64 cells.
void makeGasSheet(Output& out) {
    const int cell = 64, cols = 4, rows = 2, frames = cols * rows;
    Image img(cell * cols, cell * rows);
    // The puffs are drawn from the generator once and shared by all frames. Only their motion
    // depends on the frame, which keeps the cloud recognisable from one cell to the next.
    Rng rng(0x6a5);
    struct Puff {
        float x, y, r, drift;
    };
    std::vector<Puff> puffs;
    // The ranges keep each puff inside its own cell: x from 20 to 44, with a sway of 3 and a
    // radius of 16, stays within 1 to 63. Wider ranges could spill into the neighbouring frame. A
    // braced list evaluates from left to right, so the order of the random draws is fixed;
    // reordering the fields changes the picture.
    for (int i = 0; i < 9; ++i)
        puffs.push_back({rng.range(20, 44), rng.range(22, 42), rng.range(9, 16), rng.range(-1, 1)});
    for (int f = 0; f < frames; ++f) {
        const float t = static_cast<float>(f) / frames;
        // Frames fill the grid row by row: frame 5 goes to column 1, row 1, at pixel (64, 64).
        const float ox = static_cast<float>((f % cols) * cell), oy = static_cast<float>((f / cols) * cell);
        for (std::size_t i = 0; i < puffs.size(); ++i) {
            const Puff& p = puffs[i];
            // One full turn over the sheet, with t stopping at 7/8, so frame 7 leads back into
            // frame 0 without a jump or a repeated frame. The share of i spreads the puffs over
            // the cycle so that they do not move in step. Any further motion needs a whole number
            // of cycles, as the radius has with phase * 2.
            const float phase = 2 * kPi * (t + static_cast<float>(i) / puffs.size());
            const float x = ox + p.x + std::sin(phase) * 3 * p.drift;
            const float y = oy + p.y + std::cos(phase) * 2;
            const float r = p.r * (0.9f + 0.1f * std::sin(phase * 2));
            img.fillCircle(x, y, r, [=](float px, float py) {
                const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y)) / r;
                // Alpha falls from 0.35 at the centre to 0 at the radius, which gives soft edges
                // and lets overlapping puffs build up density.
                return Rgba{0.75f, 0.62f, 0.95f, 0.35f * (1.0f - d * d)};
            });
        }
    }
    out.put("animations/Nebulous_Gas.png", img.encodePng());

    SpriteSheetLayout layout;
    layout.columns = cols;
    layout.rows = rows;
    // The indices are the values of f from the drawing loop, written out by hand: changing cols or
    // rows means changing this list as well.
    layout.animations.push_back({"Drift", {0, 1, 2, 3, 4, 5, 6, 7}, 0.1f});
    out.putText("animations/Nebulous_Gas.spritesheet.json", spriteSheetJson(layout));
    out.putText("materials/particles/nebulous_gas.material.json",
                material("assets/animations/Nebulous_Gas.png"));
}

}  // namespace

void makeGraphics(Output& out, const Sources& src) {
    TrueTypeFont bold(src.liberationDir / "LiberationSans-Bold.ttf");
    TrueTypeFont regular(src.liberationDir / "LiberationSans-Regular.ttf");
    // Checked before the first image is written, so an unreadable font stops this function with no
    // graphics output from it.
    if (!bold.ok() || !regular.ok()) throw std::runtime_error("cannot read the Liberation Sans fonts");

    putImage(out, "graphics/ExeIcon/icon.png", makeIcon());

    // Test-area textures and their materials.
    out.putText("materials/test/white.material.json",
                material(putImage(out, "graphics/test/white.png", makeWhite())));
    // putImage runs first, as the argument: it writes the PNG, and the name it returns goes into
    // the material, so the two cannot disagree about the path.
    out.putText("materials/test/quadrants.material.json",
                material(putImage(out, "graphics/test/quadrants.png", makeQuadrants())));
    out.putText("materials/test/disc.material.json",
                material(putImage(out, "graphics/test/disc.png", makeDisc())));
    out.putText("materials/test/checker.material.json",
                material(putImage(out, "graphics/test/checker.png", makeChecker())));

    // Heads-up display.
    putImage(out, "graphics/ui/hud/01_health_low.png", makeBar(256, 32, kCyan, false));
    putImage(out, "graphics/ui/hud/01_health_full.png", makeBar(256, 32, kCyan, true));
    putImage(out, "graphics/ui/hud/02_health_low.png", makeBar(256, 32, kRed, false));
    putImage(out, "graphics/ui/hud/02_health_full.png", makeBar(256, 32, kRed, true));
    putImage(out, "graphics/ui/hud/shield_low.png", makeShieldIcon(false));
    putImage(out, "graphics/ui/hud/shield_full.png", makeShieldIcon(true));
    // The same drawing at 128 by 12: the trough is only 6 pixels high and the notches are 15.25
    // pixels apart.
    putImage(out, "graphics/Drone/ui/health_low.png", makeBar(128, 12, rgb(250, 170, 60), false));
    putImage(out, "graphics/Drone/ui/health_full.png", makeBar(128, 12, rgb(250, 170, 60), true));

    // Menu screens.
    putImage(out, "graphics/ui/titlescreen/title.png",
             makeWordmark(bold, "PROJECT KESTREL", 816, 64, kWhite, rgb(64, 200, 255, 0.7f), 0.45f));
    putImage(out, "graphics/ui/titlescreen/title_underline.png", makeUnderline(512, 8, kCyan));
    putImage(out, "graphics/ui/load_screen/title_underline.png", makeUnderline(256, 6, kWhite));
    putImage(out, "graphics/ui/pause_screen/title.png",
             makeWordmark(bold, "PAUSED", 384, 64, kWhite, rgb(255, 255, 255, 0.35f), 0.3f));
    putImage(out, "graphics/emberlane_logo.png", makeStudioLogo(bold));
    putImage(out, "graphics/ui/xbox_360_controller_icons/360_controller.png", makeController());
    putImage(out, "graphics/ui/audio_logo.png", makeAudioLogo(bold));
    putImage(out, "graphics/ui/controller_setup.png", makeControllerMap(regular));

    // Screens built from area files: the engine logo of the splash, the death
    // message and the win title, each with a material the areas' sprites use.
    out.putText("materials/ui/splash_logo.material.json",
                material(putImage(out, "graphics/ui/splash/oska_logo.png", makeEngineLogo(bold, regular))));
    out.putText("materials/ui/death_title.material.json",
                material(putImage(out, "graphics/ui/death_screen/title.png",
                                  makeWordmark(bold, "CAUGHT", 512, 64, rgb(255, 236, 236),
                                               rgb(255, 40, 40, 0.7f), 0.35f))));
    out.putText("materials/ui/win_title.material.json",
                material(putImage(out, "graphics/ui/win_screen/title.png",
                                  makeWordmark(bold, "ESCAPED", 512, 64, kWhite,
                                               rgb(255, 210, 90, 0.7f), 0.35f))));

    // Unlike the images above, this one writes its own sheet description and material.
    makeGasSheet(out);
}

}  // namespace assetgen
