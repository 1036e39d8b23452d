// Art for the game's table of materials: drones, bullets, pickups, level
// props and backgrounds, each a small procedural image with a textured
// material of the name the game's material table uses.
#include "assetgen.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

namespace {

constexpr float kPi = 3.14159265358979f;

// The returned paint ignores x and blends by y alone: rows at or above y0 get the top colour, rows
// at or below y1 the bottom one. For 3 to 45, row 24 is exactly halfway. y0 and y1 must differ,
// since their difference is the divisor. The colours are captured by value, so the paint can
// outlive this call.
Paint vertical(Rgba top, Rgba bottom, float y0, float y1) {
    return [=](float, float y) { return mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f)); };
}

// Blends by distance from (cx, cy), measured in units of r, so r must not be zero; beyond r the
// outer colour holds. The centre need not be that of the painted shape: an offset one puts the
// bright spot to one side and makes a flat disc look round.
Paint radial(float cx, float cy, float r, Rgba inner, Rgba outer) {
    return [=](float x, float y) {
        const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r;
        return mix(inner, outer, std::clamp(d, 0.0f, 1.0f));
    };
}

// The accent colour is all that tells the plain drone from the charged one. Shapes are painted
// back to front, so the order of the calls decides what covers what.
Image drone(Rgba accent) {
    Image img(96, 96);
    // Side fins, body disc, panel ring and vents.
    img.fillPolygon({{6, 40}, {22, 34}, {22, 62}, {6, 56}}, rgb(50, 56, 66));
    // Mirror image of the left fin about x = 48 (6 becomes 90, 22 becomes 74). The inner ends of
    // both fins reach under the disc painted next, which hides the joins.
    img.fillPolygon({{90, 40}, {74, 34}, {74, 62}, {90, 56}}, rgb(50, 56, 66));
    // The shading centre (40, 38) lies up and left of the disc's centre. The far lower right rim
    // is about 45 from it, past the radius of 40, so it is plain dark.
    img.fillCircle(48, 48, 32, radial(40, 38, 40, rgb(140, 150, 166), rgb(52, 58, 70)));
    img.fillRing(48, 48, 24, 27, rgb(34, 38, 46));
    for (int i = 0; i < 8; ++i) {
        const float a = i * kPi / 4;
        // Eight dots, 45 degrees apart. At radius 29.5 and 1.6 wide each way they span 27.9 to
        // 31.1, between the panel ring's outer edge at 27 and the disc's edge at 32.
        img.fillCircle(48 + std::cos(a) * 29.5f, 48 + std::sin(a) * 29.5f, 1.6f, accent);
    }
    img.fillCircle(48, 48, 14, rgb(20, 22, 28));
    img.fillRing(48, 48, 12, 14, accent);
    return img;
}

Image eye(Rgba color) {
    Image img(32, 32);
    // Both ends of the halo have the same red, green and blue, so just the opacity changes, from
    // 0.6 to nothing at the rim. The colour's own alpha plays no part here.
    img.fillCircle(16, 16, 15, radial(16, 16, 15, Rgba{color.r, color.g, color.b, 0.6f}, Rgba{color.r, color.g, color.b, 0}));
    img.fillCircle(16, 16, 8, color);
    img.fillCircle(16, 16, 4, rgb(255, 255, 240));
    return img;
}

Image horns(Rgba color) {
    Image img(64, 32);
    // The two horns mirror each other about x = 32. The glow comes after both, in their own colour
    // at half opacity.
    img.fillPolygon({{4, 30}, {10, 4}, {24, 30}}, color);
    img.fillPolygon({{40, 30}, {54, 4}, {60, 30}}, color);
    img.glow(Rgba{color.r, color.g, color.b, 0.5f}, 2);
    return img;
}

Image bullet() {
    Image img(32, 16);
    // Three strokes from wide and faint to narrow and bright. The core starts at 10 rather than 8
    // but ends at 24 like the stroke under it, so the hottest part sits towards the right end.
    img.fillCapsule({6, 8}, {26, 8}, 7, rgb(255, 140, 40, 0.35f));
    img.fillCapsule({8, 8}, {24, 8}, 4, rgb(255, 200, 80));
    img.fillCapsule({10, 8}, {24, 8}, 2, rgb(255, 250, 220));
    return img;
}

Image shieldBubble() {
    Image img(64, 64);
    // Opacity grows from 0.05 in the middle to 0.35 at the rim, so whatever is inside the bubble
    // stays visible.
    img.fillCircle(32, 32, 31, radial(32, 32, 31, rgb(64, 224, 240, 0.05f), rgb(64, 224, 240, 0.35f)));
    img.fillRing(32, 32, 28, 31, rgb(150, 240, 255, 0.9f));
    img.fillCircle(22, 20, 5, rgb(255, 255, 255, 0.4f));
    return img;
}

Image healthPickup() {
    Image img(48, 48);
    img.fillRoundRect(3, 3, 45, 45, 8, rgb(236, 240, 244));
    img.fillRoundRect(3, 3, 45, 45, 8, vertical(rgb(255, 255, 255), rgb(200, 206, 214), 3, 45));
    // The two bars of the cross are 8 wide and 28 long, both centred on 24, the middle of the 48
    // pixel picture.
    img.fillRect(20, 10, 28, 38, rgb(60, 200, 100));
    img.fillRect(10, 20, 38, 28, rgb(60, 200, 100));
    return img;
}

// Paints either a cell block or a city over the same kind of gradient. For the city, the seed
// fixes the whole layout, so the same arguments give the same picture on each run, which the
// --check comparison depends on.
Image background(Rgba top, Rgba bottom, Rgba silhouette, bool bars, std::uint64_t seed) {
    const int w = 256, h = 144;
    Image img(w, h);
    img.fillRect(0, 0, w, h, Rgba{});
    img.fill(0, 0, w, h, [](float, float) { return true; }, vertical(top, bottom, 0, h));
    Rng rng(seed);
    if (bars) {
        // A cell block: a wall, a row of barred windows, and pipes.
        img.fillRect(0, 96, w, h, mix(silhouette, bottom, 0.3f));
        // Windows start at x = 10, 58, 106, 154, 202 and 250; the last is cut off by the right
        // edge. The five bars start 3 in and step by 6, so the last covers 27 to 29 of the
        // window's 30 pixels.
        for (int x = 10; x < w; x += 48) {
            img.fillRect(static_cast<float>(x), 30, x + 30.0f, 80, mix(top, silhouette, 0.6f));
            for (int b = 0; b < 5; ++b) img.fillRect(x + 3.0f + b * 6, 30, x + 5.0f + b * 6, 80, silhouette);
        }
        img.fillRect(0, 16, w, 20, silhouette);
    } else {
        // A skyline in two layers, with lit windows on the near one.
        for (int layer = 0; layer < 2; ++layer) {
            // The far layer is painted first, in a paler tone and with towers up to 100 high
            // against 70 for the near one, so that it shows above the near roofs.
            const Rgba c = layer == 0 ? mix(top, silhouette, 0.5f) : silhouette;
            // Starting at or left of the edge avoids a gap there and lets the first tower be cut
            // off.
            float x = rng.range(-10, 0);
            while (x < w) {
                // Width is drawn before height. Adding, removing or reordering random draws
                // changes everything drawn after them in this picture.
                const float bw = rng.range(14, 34), bh = rng.range(30, layer == 0 ? 100 : 70);
                img.fillRect(x, h - bh, x + bw, h, c);
                if (layer == 1) {
                    // Windows keep clear of the tower's edges: a tower 30 high has its roof at row
                    // 114 and window rows at 119, 126 and 133. A random number is used up for each
                    // window place, lit or not.
                    for (float wy = h - bh + 5; wy < h - 4; wy += 7)
                        for (float wx = x + 3; wx < x + bw - 3; wx += 6)
                            if (rng.uniform() < 0.3f) img.fillRect(wx, wy, wx + 2, wy + 3, rgb(255, 210, 120, 0.8f));
                }
                x += bw + rng.range(0, 6);
            }
        }
    }
    return img;
}

// The height follows from the floors: 4 floors give a picture 96 high, 8 give 160, while the width
// stays 64. Whoever places these pictures has to allow for the differing proportions.
Image building(int floors, Rgba body, std::uint64_t seed) {
    const int w = 64, h = 32 + floors * 16;
    Image img(w, h);
    Rng rng(seed);
    img.fillRect(4, 8, 60, static_cast<float>(h), body);
    // The roof slab is 2 pixels wider than the body on each side and overlaps its first two rows,
    // so no seam shows.
    img.fillRect(2, 4, 62, 10, mix(body, rgb(0, 0, 0), 0.3f));
    for (int f = 0; f < floors; ++f) {
        for (int c = 0; c < 4; ++c) {
            // Columns start at 10, 22, 34 and 46, the last ending at 53, inside the body's edge at
            // 60. With 4 floors the lowest row ends at 75, leaving a plain strip of 21 rows down
            // to the ground.
            const float x = 10 + c * 12.0f, y = 18 + f * 16.0f;
            const bool lit = rng.uniform() < 0.4f;
            img.fillRect(x, y, x + 7, y + 9, lit ? rgb(255, 214, 130) : rgb(30, 36, 48));
        }
    }
    return img;
}

Image floatingPlatform() {
    Image img(128, 32);
    img.fillRoundRect(2, 4, 126, 18, 4, vertical(rgb(120, 130, 150), rgb(60, 66, 80), 4, 18));
    img.fillRect(2, 6, 126, 8, rgb(64, 224, 240));
    // The underside begins at row 18, where the slab ends, and narrows downwards. The lamp on its
    // lower edge reaches row 31, just inside the picture.
    img.fillPolygon({{20, 18}, {108, 18}, {90, 28}, {38, 28}}, rgb(40, 44, 54));
    img.fillCircle(64, 28, 3, rgb(64, 224, 240));
    return img;
}

Image streetlamp() {
    Image img(32, 128);
    img.fillRect(14, 20, 18, 124, rgb(50, 54, 64));
    img.fillRect(10, 120, 22, 128, rgb(40, 44, 52));
    img.fillCapsule({16, 20}, {26, 14}, 2, rgb(50, 54, 64));
    // The lamp hangs off the end of the arm, right of the post; with radius 6 at x = 26 it just
    // reaches the right edge at 32.
    img.fillCircle(26, 16, 6, rgb(255, 230, 160));
    img.glow(rgb(255, 220, 140, 0.5f), 3);
    return img;
}

Image spinCrash() {
    Image img(64, 64);
    std::vector<Vec2> star;
    for (int i = 0; i < 16; ++i) {
        // Points alternate between radius 30 and 12 in steps of 22.5 degrees, which makes eight
        // spikes: the first tip is at (62, 32), the next notch near (43, 37). The bright disc of
        // radius 10 fits inside the notches.
        const float a = i * kPi / 8, r = i % 2 ? 12.0f : 30.0f;
        star.push_back({32 + std::cos(a) * r, 32 + std::sin(a) * r});
    }
    img.fillPolygon(star, rgb(255, 200, 90));
    img.fillCircle(32, 32, 10, rgb(255, 250, 220));
    return img;
}

Image cutter() {
    Image img(64, 64);
    std::vector<Vec2> teeth;
    for (int i = 0; i < 24; ++i) {
        // Each of the 24 steps of 15 degrees adds a tip at radius 30 and then a notch at 25, half
        // a step further on. The points must be added in this order round the circle, or the
        // outline would cross itself.
        const float a = i * kPi / 12;
        teeth.push_back({32 + std::cos(a) * 30, 32 + std::sin(a) * 30});
        teeth.push_back({32 + std::cos(a + kPi / 24) * 25, 32 + std::sin(a + kPi / 24) * 25});
    }
    img.fillPolygon(teeth, rgb(190, 196, 206));
    img.fillRing(32, 32, 14, 18, rgb(120, 126, 136));
    img.fillCircle(32, 32, 6, rgb(60, 64, 72));
    return img;
}

Image barbedWire() {
    Image img(128, 32);
    // Rings 24 across stand only 16 apart, so they overlap and read as a coil; the first and last
    // run past the picture's ends.
    for (int i = 0; i < 8; ++i) img.fillRing(8 + i * 16.0f, 16, 10, 12, rgb(150, 156, 166));
    img.fillRect(0, 15, 128, 17, rgb(120, 126, 136));
    for (int i = 0; i < 16; ++i) {
        const float x = 4 + i * 8.0f;
        // Each barb is two short strokes crossing on row 16, the middle of the straight wire, one
        // barb every 8 pixels.
        img.fillCapsule({x - 3, 13}, {x + 3, 19}, 0.8f, rgb(200, 204, 212));
        img.fillCapsule({x + 3, 13}, {x - 3, 19}, 0.8f, rgb(200, 204, 212));
    }
    return img;
}

// Both states share the same body, panel and slot at the same places, so exchanging one picture
// for the other changes the lighting without moving anything.
Image vendingMachine(bool on) {
    Image img(48, 96);
    img.fillRoundRect(2, 2, 46, 94, 4, rgb(170, 40, 48));
    img.fillRect(6, 8, 32, 70, on ? rgb(200, 236, 255) : rgb(40, 48, 58));
    if (on) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                img.fillRoundRect(9 + c * 8.0f, 12 + r * 14.0f, 14 + c * 8.0f, 22 + r * 14.0f, 1.5f,
                                  r % 2 ? rgb(255, 160, 60) : rgb(80, 200, 120));
    }
    img.fillRect(36, 14, 42, 40, rgb(30, 30, 36));
    img.fillRect(37, 16, 41, 20, on ? rgb(90, 255, 120) : rgb(40, 60, 40));
    img.fillRect(6, 76, 42, 88, rgb(24, 24, 28));
    return img;
}

// ---- level objects and projectiles of the game's own prefabs ----

Image enemyBullet() {
    Image img(32, 32);
    // Same concentric layout as eye(), with the halo fading to nothing at the rim. Being round,
    // the shot looks the same whichever way it flies.
    img.fillCircle(16, 16, 15, radial(16, 16, 15, rgb(255, 60, 200, 0.55f), rgb(255, 60, 200, 0)));
    img.fillCircle(16, 16, 8, rgb(255, 90, 210));
    img.fillCircle(16, 16, 4, rgb(255, 230, 250));
    return img;
}

// A shock front: thin along its flight (x), wide across it (y), so that it
// widens as the shot grows.
Image stunBullet() {
    Image img(16, 64);
    img.fillCapsule({8, 6}, {8, 58}, 7, rgb(90, 200, 255, 0.35f));
    img.fillCapsule({8, 10}, {8, 54}, 4, rgb(120, 230, 255));
    // Six slanted ticks run from row 12 to row 51, within the bright core.
    for (int i = 0; i < 6; ++i) img.fillCapsule({5, 12 + i * 7.0f}, {11, 16 + i * 7.0f}, 0.8f, rgb(255, 255, 255));
    return img;
}

Image droneDebris() {
    Image img(32, 32);
    img.fillPolygon({{4, 10}, {20, 3}, {29, 14}, {22, 28}, {7, 24}}, rgb(92, 100, 116));
    img.fillPolygon({{8, 12}, {19, 7}, {24, 14}, {12, 18}}, rgb(140, 150, 166));
    img.fillCapsule({12, 22}, {22, 20}, 1.2f, rgb(255, 150, 40));
    return img;
}

Image checkpoint() {
    Image img(48, 96);
    const Rgba glow = rgb(64, 224, 240);
    img.fillRoundRect(8, 84, 40, 94, 3, rgb(50, 56, 66));
    img.fillRect(20, 20, 28, 86, rgb(80, 88, 104));
    img.fillCircle(24, 16, 12, radial(24, 16, 12, rgb(255, 255, 255), glow));
    img.fillRing(24, 16, 12, 14, rgb(40, 44, 54));
    // Bands at rows 32, 45, 58 and 71 stick out 2 pixels on each side of the post. They share one
    // colour with the lamp's rim and the final halo.
    for (int i = 0; i < 4; ++i) img.fillRect(18, 32 + i * 13.0f, 30, 36 + i * 13.0f, glow);
    img.glow(Rgba{glow.r, glow.g, glow.b, 0.45f}, 3);
    return img;
}

Image winZone() {
    Image img(64, 128);
    // The fill is clear at the top and a little over half opaque at the bottom, so the zone seems
    // to rise from the ground and fade out.
    img.fillRoundRect(0, 0, 64, 128, 0.5f, vertical(rgb(255, 230, 120, 0.0f), rgb(255, 230, 120, 0.55f), 0, 128));
    img.fillRect(2, 0, 8, 128, rgb(255, 220, 90));
    img.fillRect(56, 0, 62, 128, rgb(255, 220, 90));
    for (int i = 0; i < 6; ++i) img.fillRect(14, 16 + i * 18.0f, 50, 19 + i * 18.0f, rgb(255, 250, 200, 0.7f));
    return img;
}

Image stationPrompt() {
    Image img(48, 48);
    img.fillCircle(24, 24, 22, rgb(30, 34, 44, 0.9f));
    img.fillRing(24, 24, 19, 22, rgb(80, 255, 160));
    img.fillRect(21, 12, 27, 36, rgb(80, 255, 160));
    img.fillRect(12, 21, 36, 27, rgb(80, 255, 160));
    return img;
}

Image turret() {
    Image img(64, 64);
    img.fillRoundRect(6, 40, 58, 62, 4, rgb(60, 66, 80));
    img.fillCircle(32, 40, 18, radial(26, 34, 20, rgb(150, 160, 176), rgb(60, 66, 80)));
    // The barrel points right, towards positive x, which anything that turns or mirrors this
    // picture has to take into account. It is painted over the dome, and the red hub then covers
    // its inner end.
    img.fillRect(30, 34, 62, 46, rgb(44, 48, 58));
    img.fillRect(54, 36, 62, 44, rgb(255, 80, 60));
    img.fillCircle(32, 40, 6, rgb(255, 80, 60));
    return img;
}

Image impactDecal() {
    Image img(32, 32);
    img.fillCircle(16, 16, 15, radial(16, 16, 15, rgb(20, 16, 14, 0.85f), rgb(20, 16, 14, 0.0f)));
    for (int i = 0; i < 7; ++i) {
        // Seven cracks about 51 degrees apart, the first turned by 0.4 radians, or 23 degrees. At
        // length 13 they stay inside the scorch of radius 15, and the dark spot painted last hides
        // where they meet.
        const float a = i * 2 * kPi / 7 + 0.4f;
        img.fillCapsule({16, 16}, {16 + std::cos(a) * 13, 16 + std::sin(a) * 13}, 0.9f, rgb(10, 8, 8, 0.8f));
    }
    img.fillCircle(16, 16, 5, rgb(8, 6, 6, 0.95f));
    return img;
}

// level.cpp has a different struct of the same name; the unnamed namespaces keep the two apart, so
// neither may move to a shared header as it is.
struct Entry {
    const char* material;   // file stem under assets/materials/
    const char* image;      // under assets/graphics/
    Image picture;
};

}  // namespace

// Builds all the pictures in memory first, then writes each one with its material. Every random
// picture has its own seed, so changing one recipe leaves the others as they were.
void makeObjects(Output& out) {
    const Rgba cyan = rgb(64, 224, 240), orange = rgb(255, 150, 40), red = rgb(255, 60, 60);
    const Entry entries[] = {
        {"drone", "objects/drone.png", drone(cyan)},
        {"eye", "objects/eye.png", eye(red)},
        {"eyecharged", "objects/eye_charged.png", eye(orange)},
        {"dronecharged", "objects/drone_charged.png", drone(orange)},
        {"chargedhorns", "objects/charged_horns.png", horns(orange)},
        {"bullet", "objects/bullet.png", bullet()},
        {"shield", "objects/shield.png", shieldBubble()},
        {"health_pickup", "objects/health_pickup.png", healthPickup()},
        {"background_prison", "backgrounds/prison.png",
         background(rgb(30, 34, 44), rgb(12, 14, 20), rgb(8, 9, 12), true, 11)},
        {"background_prisonVS", "backgrounds/prison_vs.png",
         background(rgb(60, 20, 24), rgb(16, 8, 10), rgb(10, 4, 6), true, 12)},
        {"background_city", "backgrounds/city.png",
         background(rgb(70, 60, 120), rgb(240, 140, 110), rgb(24, 20, 40), false, 13)},
        {"city_building1", "city/building1.png", building(4, rgb(60, 66, 90), 21)},
        {"city_building2", "city/building2.png", building(6, rgb(80, 70, 96), 22)},
        {"city_building3", "city/building3.png", building(3, rgb(52, 76, 92), 23)},
        {"city_building4", "city/building4.png", building(8, rgb(70, 70, 80), 24)},
        {"city_building5", "city/building5.png", building(5, rgb(90, 60, 70), 25)},
        {"city_floatingplatform", "city/floating_platform.png", floatingPlatform()},
        {"city_streetlamp", "city/streetlamp.png", streetlamp()},
        {"spin_crash", "objects/spin_crash.png", spinCrash()},
        {"cutter", "objects/cutter.png", cutter()},
        {"barbed_wire", "objects/barbed_wire.png", barbedWire()},
        {"vending_machine_on", "objects/vending_machine_on.png", vendingMachine(true)},
        {"vending_machine_off", "objects/vending_machine_off.png", vendingMachine(false)},
        // The game's own prefabs.
        {"enemy_bullet", "objects/enemy_bullet.png", enemyBullet()},
        {"stun_bullet", "objects/stun_bullet.png", stunBullet()},
        {"drone_debris", "objects/drone_debris.png", droneDebris()},
        {"checkpoint", "objects/checkpoint.png", checkpoint()},
        {"win_zone", "objects/win_zone.png", winZone()},
        {"station_prompt", "objects/station_prompt.png", stationPrompt()},
        {"turret", "objects/turret.png", turret()},
        {"impact_decal", "objects/impact_decal.png", impactDecal()},
    };
    for (const Entry& e : entries) {
        // The material's name and the image's name are independent: "eyecharged" gives
        // materials/eyecharged.material.json, which points at
        // assets/graphics/objects/eye_charged.png. The path given to Output has no assets/ prefix,
        // while the one inside the material always has it, even when --out names another folder.
        const std::string path = std::string("graphics/") + e.image;
        out.put(path, e.picture.encodePng());
        out.putText(std::string("materials/") + e.material + ".material.json", materialJson("assets/" + path));
    }
}

}  // namespace assetgen
