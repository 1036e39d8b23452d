// Art for the main level: ground and wall tiles, the one-way plank, the door
// and its button, the floating platform, the win gate, the parallax
// background layers (the sky, its moon, the far skyline, the near gantries
// and the rock under the ground) and the animated billboard (a GIF), each with a
// textured material under materials/level/.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "assetgen.h"

namespace assetgen {

namespace {

Paint vertical(Rgba top, Rgba bottom, float y0, float y1) {
    return [=](float, float y) { return mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f)); };
}

// A square tile of packed concrete with a lit top edge; repeats seamlessly
// side to side (the level's ground strips tile it once per unit).
Image groundTile() {
    Image img(64, 64);
    img.fill(
        0, 0, 64, 64, [](float, float) { return true; }, vertical(rgb(134, 140, 154), rgb(86, 90, 104), 0, 64));
    img.fillRect(0, 0, 64, 6, rgb(140, 200, 210));
    img.fillRect(0, 6, 64, 8, rgb(60, 64, 76));
    Rng rng(401);
    for (int i = 0; i < 24; ++i) {
        const float x = rng.range(2, 62), y = rng.range(12, 62);
        img.fillCircle(x, y, rng.range(0.8f, 2.2f), rgb(36, 38, 46, 0.8f));
    }
    img.fillRect(31, 10, 33, 64, rgb(40, 42, 50, 0.7f));
    return img;
}

// A brick-faced wall tile.
Image wallTile() {
    Image img(64, 64, rgb(46, 40, 48));
    for (int row = 0; row < 4; ++row) {
        const float y = row * 16.0f;
        const float shift = (row % 2) ? 16.0f : 0.0f;
        for (int col = -1; col < 3; ++col) {
            const float x = col * 32.0f + shift;
            img.fillRoundRect(x + 1.5f, y + 1.5f, x + 30.5f, y + 14.5f, 2.0f,
                              vertical(rgb(104, 82, 92), rgb(70, 54, 64), y, y + 16));
        }
    }
    return img;
}

// A wooden plank players can jump up through. It fills the picture from top
// to bottom, so a plank drawn over a ledge's collider shows the whole ledge:
// the top row is the edge players stand on. Tiles side to side.
Image oneWayPlank() {
    Image img(128, 16);
    img.fill(
        0, 0, 128, 16, [](float, float) { return true; }, vertical(rgb(196, 150, 90), rgb(120, 80, 44), 0, 16));
    for (int i = 0; i < 4; ++i) img.fillRect(i * 32.0f + 30, 3, i * 32.0f + 32, 14, rgb(90, 60, 34));
    img.fillRect(0, 0, 128, 3, rgb(236, 200, 140));
    img.fillRect(0, 14, 128, 16, rgb(84, 54, 30));
    return img;
}

// A steel door with warning stripes.
Image door() {
    Image img(64, 256, rgb(60, 64, 74));
    img.fill(
        4, 4, 60, 252, [](float, float) { return true; }, vertical(rgb(110, 116, 130), rgb(70, 74, 86), 0, 256));
    for (int i = 0; i < 8; ++i) {
        const float y = 20.0f + i * 28.0f;
        img.fillPolygon({{4, y}, {20, y}, {60, y + 14}, {60, y + 22}, {4, y + 4}}, rgb(230, 190, 40, 0.85f));
    }
    img.fillCircle(48, 128, 5, rgb(40, 40, 46));
    return img;
}

// A floor button: a red cap on a grey base.
Image button() {
    Image img(64, 32);
    img.fillRoundRect(2, 20, 62, 32, 3.0f, rgb(80, 84, 96));
    img.fillRoundRect(14, 8, 50, 22, 6.0f, vertical(rgb(255, 110, 90), rgb(170, 30, 30), 8, 22));
    img.glow(rgb(255, 80, 60, 0.4f), 3);
    return img;
}

// A hovering metal platform with a glowing strip along its underside, one
// picture per platform: the plate fills the top three quarters and the strip
// the rest, so the whole picture is the platform's collider.
Image hoverPlatform() {
    Image img(256, 16);
    img.fill(
        0, 0, 256, 12, [](float, float) { return true; }, vertical(rgb(170, 180, 196), rgb(80, 86, 100), 0, 12));
    img.fillRect(0, 0, 256, 2, rgb(214, 222, 236));
    img.fillRect(0, 12, 256, 16, rgb(90, 230, 255));
    for (int i = 1; i < 8; ++i) img.fillRect(i * 32.0f - 1, 3, i * 32.0f + 1, 11, rgb(64, 70, 84));
    return img;
}

// The exit gate: an arch filled with a bright portal.
Image winGate() {
    Image img(128, 192);
    img.fillRoundRect(8, 8, 120, 192, 56.0f, rgb(50, 50, 70));
    img.fillRoundRect(22, 22, 106, 192, 42.0f, vertical(rgb(255, 250, 200), rgb(120, 255, 160), 22, 192));
    img.glow(rgb(200, 255, 180, 0.6f), 6);
    return img;
}

// A far skyline: a dusk gradient with a band of dark towers.
Image skyline() {
    Image img(512, 256);
    img.fill(
        0, 0, 512, 256, [](float, float) { return true; }, vertical(rgb(40, 34, 80), rgb(250, 150, 100), 0, 256));
    Rng rng(402);
    float x = 0;
    while (x < 512) {
        const float w = rng.range(18, 46), h = rng.range(60, 160);
        img.fillRect(x, 256 - h, std::min(512.0f, x + w), 256, rgb(28, 24, 44));
        for (float wy = 256 - h + 8; wy < 248; wy += 12)
            for (float wx = x + 4; wx + 4 < x + w && wx + 4 < 512; wx += 9)
                if (rng.uniform() < 0.3f) img.fillRect(wx, wy, wx + 3, wy + 5, rgb(250, 210, 120, 0.8f));
        x += w + rng.range(0, 6);
    }
    return img;
}

// The sky above the far skyline: night at the top, brightening downwards to
// the colour of the skyline's top row (its last row meets that row), with
// faint stars where it is dark. Repeats side to side.
Image sky() {
    constexpr int kW = 256, kH = 512;
    Image img(kW, kH);
    const Rgba night = rgb(10, 9, 26), dusk = rgb(40, 34, 80);
    img.fill(
        0, 0, kW, kH, [](float, float) { return true; },
        [&](float, float y) {
            // Dark for the upper half, then easing into the skyline's colour.
            const float t = std::clamp((y - kH * 0.35f) / (kH * 0.65f), 0.0f, 1.0f);
            return mix(night, dusk, t * t);
        });
    Rng rng(404);
    for (int i = 0; i < 90; ++i) {
        const float x = rng.range(2, kW - 2), y = rng.range(2, kH * 0.55f);
        img.fillCircle(x, y, rng.range(0.5f, 1.1f), rgb(230, 226, 255, rng.range(0.35f, 0.8f)));
    }
    return img;
}

// A pale moon with a soft halo, on nothing.
Image moon() {
    constexpr int kSize = 128;
    constexpr float kC = kSize / 2.0f, kR = 36.0f;
    Image img(kSize, kSize);
    img.fillCircle(kC, kC, kC - 2, [&](float x, float y) {
        const float d = std::hypot(x - kC, y - kC);
        const float a = std::clamp(1.0f - (d - kR) / (kC - 2 - kR), 0.0f, 1.0f);
        return rgb(210, 214, 255, 0.22f * a * a);
    });
    img.fillCircle(kC, kC, kR, vertical(rgb(246, 242, 226), rgb(214, 210, 200), kC - kR, kC + kR));
    Rng rng(406);
    for (int i = 0; i < 7; ++i) {
        const float angle = rng.range(0, 6.2832f), r = rng.range(0, kR * 0.7f);
        img.fillCircle(kC + r * std::cos(angle), kC + r * std::sin(angle), rng.range(3, 8),
                       rgb(188, 184, 176, 0.6f));
    }
    return img;
}

// Rock under the ground, seen only when the camera is far out: darkening
// with depth. Drawn once, stretched over the whole layer (a repeated texture
// costs one quad per repeat).
Image underground() {
    Image img(64, 256);
    img.fill(
        0, 0, 64, 256, [](float, float) { return true; }, vertical(rgb(46, 48, 60), rgb(14, 14, 22), 0, 256));
    return img;
}

// Near silhouettes: pipes and gantries, transparent above. The main level
// draws this picture only from row 68 down (no lamp reaches higher) and lets
// its opaque foot, rows 200 to 255, hide the skyline: keep both so.
Image gantries() {
    Image img(512, 256);
    Rng rng(403);
    img.fillRect(0, 200, 512, 256, rgb(20, 22, 30));
    for (float x = 10; x < 500; x += rng.range(60, 110)) {
        const float h = rng.range(80, 180);
        img.fillRect(x, 256 - h, x + 10, 256, rgb(24, 26, 36));
        img.fillRect(x - 30, 256 - h, x + 40, 256 - h + 8, rgb(24, 26, 36));
        img.fillCircle(x + 5, 256 - h - 4, 4, rgb(255, 90, 70, 0.9f));
    }
    img.fillRect(0, 160, 512, 166, rgb(26, 28, 40));
    return img;
}

// The street billboard: an animated neon sign in a frame of chasing bulbs,
// with a light sweeping across it. One frame of the loop.
Image billboardFrame(const TrueTypeFont& bold, const TrueTypeFont& regular, int frame, int frames) {
    constexpr int kW = 192, kH = 96;
    const float phase = static_cast<float>(frame) / static_cast<float>(frames);
    Image img(kW, kH);
    img.fill(
        0, 0, kW, kH, [](float, float) { return true; }, vertical(rgb(34, 26, 58), rgb(12, 10, 26), 0, kH));
    // The frame and its bulbs: every third bulb lit, the pattern running round.
    img.fillRect(0, 0, kW, 8, rgb(58, 58, 76));
    img.fillRect(0, kH - 8, kW, kH, rgb(58, 58, 76));
    img.fillRect(0, 0, 8, kH, rgb(58, 58, 76));
    img.fillRect(kW - 8, 0, kW, kH, rgb(58, 58, 76));
    int bulb = 0;
    const auto light = [&](float x, float y) {
        const bool lit = (bulb++ + frame) % 3 == 0;
        img.fillCircle(x, y, 2.4f, lit ? rgb(255, 220, 130) : rgb(96, 74, 52));
    };
    for (float x = 8; x <= kW - 8; x += 12) light(x, 4);
    for (float y = 16; y <= kH - 16; y += 12) light(kW - 4, y);
    for (float x = kW - 8; x >= 8; x -= 12) light(x, kH - 4);
    for (float y = kH - 16; y >= 16; y -= 12) light(4, y);

    // The sign: neon letters on their own layer so that only they glow. The
    // glow breathes over the loop and the tube flickers off once.
    const bool flicker = frame == frames / 2 + 1;
    const float breath = 0.5f + 0.5f * std::cos(phase * 6.2831853f);
    Image neon(kW, kH);
    const std::string title = "KESTREL";
    const float px = 34.0f;
    bold.drawText(neon, title, (kW - bold.textWidth(title, px)) * 0.5f, 52, px,
                  flicker ? rgb(120, 40, 90) : rgb(255, 96, 196));
    const std::string line = "OPEN ALL NIGHT";
    regular.drawText(neon, line, (kW - regular.textWidth(line, 14)) * 0.5f, 76, 14, rgb(110, 240, 255));
    if (!flicker) neon.glow(rgb(255, 70, 180, 0.35f + 0.4f * breath), 4);
    img.draw(neon, 0, 0);

    // A soft band of light sweeping from left to right.
    const float sweep = -40.0f + (kW + 80.0f) * phase;
    img.fill(
        8, 8, kW - 8, kH - 8, [&](float x, float y) { return std::fabs(x - y * 0.4f - sweep) < 10.0f; },
        [&](float x, float y) { return rgb(255, 255, 255, 0.18f * (1.0f - std::fabs(x - y * 0.4f - sweep) / 10.0f)); });
    return img;
}

struct Entry {
    const char* material;
    const char* image;
    Image picture;
    // An image without a pixel to see through is drawn without blending:
    // the same picture, without reading back what lies under it.
    bool opaque = false;
};

bool everyPixelOpaque(const Image& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (std::lround(std::clamp(img.at(x, y).a, 0.0f, 1.0f) * 255.0f) != 255) return false;
    return true;
}

}  // namespace

void makeLevelArt(Output& out, const Sources& src) {
    const Entry entries[] = {
        {"ground", "ground.png", groundTile()},   {"wall", "wall.png", wallTile()},
        {"oneway", "oneway.png", oneWayPlank()},  {"door", "door.png", door()},
        {"button", "button.png", button()},       {"platform", "platform.png", hoverPlatform()},
        {"wingate", "wingate.png", winGate()},    {"skyline", "skyline.png", skyline(), true},
        {"gantries", "gantries.png", gantries()},  {"sky", "sky.png", sky(), true},
        {"moon", "moon.png", moon()},             {"underground", "underground.png", underground(), true},
    };
    for (const Entry& e : entries) {
        const std::string path = std::string("graphics/level/") + e.image;
        out.put(path, e.picture.encodePng());
        if (e.opaque && !everyPixelOpaque(e.picture))
            throw std::runtime_error(std::string("the image of an opaque material has a pixel to see through: ") +
                                     e.image);
        out.putText(std::string("materials/level/") + e.material + ".material.json",
                    materialJson("assets/" + path, e.opaque ? "NONE" : "ALPHA_BLENDING"));
    }

    TrueTypeFont bold(src.liberationDir / "LiberationSans-Bold.ttf");
    TrueTypeFont regular(src.liberationDir / "LiberationSans-Regular.ttf");
    if (!bold.ok() || !regular.ok()) throw std::runtime_error("cannot read the Liberation Sans fonts");
    constexpr int kFrames = 12;
    std::vector<Image> frames;
    for (int f = 0; f < kFrames; ++f) frames.push_back(billboardFrame(bold, regular, f, kFrames));
    out.put("graphics/level/billboard.gif", encodeGif(frames, 120));
    out.putText("materials/level/billboard.material.json", materialJson("assets/graphics/level/billboard.gif"));
}

}  // namespace assetgen
