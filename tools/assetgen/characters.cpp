// The two player characters' sprite sheets: a jointed figure drawn in one
// pose per frame, laid out in a grid atlas with every animation the gameplay
// code plays by name. The figures face right; the renderer mirrors them.
#include "assetgen.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace assetgen {

namespace {

constexpr float kPi = 3.14159265358979f;
// Cells are 64 x 96 pixels, eight to a row, so a sheet is 512 pixels wide. The offsets in
// drawFigure are written for this cell size.
constexpr int kCellW = 64, kCellH = 96, kColumns = 8;

float rad(float degrees) { return degrees * kPi / 180.0f; }

// Joint angles in degrees, measured from straight down; positive swings the
// limb forward (towards +x). Knees bend the shin backwards, elbows bend the
// forearm forwards.
struct Pose {
    float lean = 0;                 // torso tilt, positive forward
    float drop = 0;                 // hip lowered by this many pixels
    float hipFront = 0, kneeFront = 0, hipBack = 0, kneeBack = 0;
    float shoulderFront = 0, elbowFront = 0, shoulderBack = 0, elbowBack = 0;
    float lie = 0;                  // 0 upright .. 1 fallen (whole body rotates back)
    // The front arm draws the gun and the baton, and flash shows only together with gun. The
    // shield is drawn apart, after all the limbs.
    bool gun = false, baton = false, shield = false, flash = false;
    float batonSwing = 0;           // extra baton angle
};

struct Look {
    Rgba body, bodyDark, accent, skin, hair;
    float torsoWidth, limbWidth;
};

// Image y grows downwards, so 0 degrees is down, 90 is towards +x and 180 is up. From (32, 56),
// 180 degrees and length 26 give (32, 30).
Vec2 along(Vec2 from, float degrees, float length) {
    return {from.x + std::sin(rad(degrees)) * length, from.y + std::cos(rad(degrees)) * length};
}

// Rotates a point about a pivot (used for the fallen poses).
Vec2 turn(Vec2 p, Vec2 pivot, float degrees) {
    const float c = std::cos(rad(degrees)), s = std::sin(rad(degrees));
    const float x = p.x - pivot.x, y = p.y - pivot.y;
    // With y pointing down, a positive angle turns clockwise on screen: an offset of (1, 0) turned
    // by 90 degrees becomes (0, 1).
    return {pivot.x + x * c - y * s, pivot.y + x * s + y * c};
}

// Joints are worked out for an upright figure, and T turns each point only as it is drawn. Later
// shapes cover earlier ones, so the order of the calls below decides which limb is in front.
void drawFigure(Image& img, float ox, float oy, const Pose& p, const Look& look) {
    const Vec2 pivot{ox + 40, oy + 92};
    // A negative angle tips the figure backwards. With lie at 1, a point 10 pixels above the pivot
    // moves about 6.4 left and ends 7.7 above it. With lie at 0, T changes nothing.
    const float rot = -40.0f * p.lie;
    auto T = [&](Vec2 v) { return turn(v, pivot, rot); };
    // A straight leg is 17 + 18 = 35 pixels long, so with drop at 0 the foot is at y = 91, inside
    // the 96-pixel cell.
    const Vec2 hip{ox + 32, oy + 56 + p.drop};
    // Subtracting the lean from 180 tilts the torso forward: a lean of 12 moves the neck about 5.4
    // pixels towards +x. Head and shoulder lie on the same line at other distances.
    const Vec2 neck = along(hip, 180.0f - p.lean, 26);
    const Vec2 head = along(hip, 180.0f - p.lean, 35);
    const Vec2 shoulder = along(hip, 180.0f - p.lean, 23);
    const float lw = look.limbWidth;

    // The knee angle is subtracted, so the shin folds backwards. In land(), hip 45 and knee 90
    // send the thigh 45 degrees forward and the shin 45 degrees back.
    auto leg = [&](float hipA, float knee, Rgba c) {
        const Vec2 k = along(hip, hipA, 17);
        const Vec2 f = along(k, hipA - knee, 18);
        img.fillCapsule(T(hip), T(k), lw, c);
        img.fillCapsule(T(k), T(f), lw * 0.9f, c);
        const Vec2 toe = {f.x + 5, f.y};
        img.fillCapsule(T(f), T(toe), lw * 0.8f, mix(c, rgb(10, 10, 14), 0.5f));
    };
    // The elbow angle is added, so the forearm folds forwards, the opposite of the knee. The same
    // sum gives the direction of whatever the hand holds.
    auto arm = [&](float sh, float el, Rgba c, bool front) {
        const Vec2 e = along(shoulder, sh, 12);
        const Vec2 h = along(e, sh + el, 12);
        img.fillCapsule(T(shoulder), T(e), lw * 0.85f, c);
        img.fillCapsule(T(e), T(h), lw * 0.8f, c);
        img.fillCircle(T(h).x, T(h).y, lw * 0.8f, look.skin);
        // The back arm ends here. Without this return the gun or baton would be drawn in both
        // hands.
        if (!front) return;
        const float dir = sh + el;
        if (p.gun) {
            const Vec2 muzzle = along(h, dir, 13);
            img.fillCapsule(T(h), T(muzzle), 2.6f, rgb(40, 42, 50));
            img.fillCapsule(T(along(h, dir, 2)), T(along(h, dir, 6)), 3.2f, rgb(60, 62, 70));
            if (p.flash) {
                // The flash is centred 17 pixels from the hand, 4 past the muzzle at 13. Its
                // radius of 5 makes it touch the barrel.
                const Vec2 f = T(along(h, dir, 17));
                img.fillCircle(f.x, f.y, 5, rgb(255, 220, 90, 0.9f));
                img.fillCircle(f.x, f.y, 2.5f, rgb(255, 255, 230));
            }
        }
        if (p.baton) {
            const Vec2 tip = along(h, dir + p.batonSwing, 16);
            img.fillCapsule(T(h), T(tip), 2.2f, rgb(30, 32, 40));
            img.fillCapsule(T(along(h, dir + p.batonSwing, 8)), T(tip), 2.0f, look.accent);
        }
    };

    // Back limbs first, in a darker shade.
    leg(p.hipBack, p.kneeBack, look.bodyDark);
    arm(p.shoulderBack, p.elbowBack, look.bodyDark, false);
    // Torso with an accent stripe, then the head.
    img.fillCapsule(T(hip), T(neck), look.torsoWidth, look.body);
    img.fillCapsule(T(along(hip, 180.0f - p.lean, 8)), T(along(hip, 180.0f - p.lean, 20)),
                    look.torsoWidth * 0.35f, look.accent);
    const Vec2 h = T(head);
    img.fillCircle(h.x, h.y, 8, look.skin);
    img.fillCircle(h.x - 1.5f, h.y - 2.5f, 7, look.hair);
    // The visor's centre follows the lean and the turn of the body, but the bar is drawn from
    // already turned coordinates and so stays level.
    const Vec2 visor = T(along(head, 90.0f - p.lean, 4));
    img.fillCapsule({visor.x - 1, visor.y}, {visor.x + 3, visor.y}, 1.6f, look.accent);
    // Front limbs.
    leg(p.hipFront, p.kneeFront, look.body);
    arm(p.shoulderFront, p.elbowFront, look.body, true);
    if (p.shield) {
        const Vec2 c = T(along(shoulder, 90, 12));
        // The disc is drawn last with an alpha of 0.25, so the figure shows through it. The ring
        // covers its outer 2.5 pixels.
        img.fillCircle(c.x, c.y, 17, Rgba{look.accent.r, look.accent.g, look.accent.b, 0.25f});
        img.fillRing(c.x, c.y, 14.5f, 17, mix(look.accent, rgb(255, 255, 255), 0.4f));
    }
}

// ---- poses ----------------------------------------------------------------

float cycle(int i, int n) { return 2 * kPi * static_cast<float>(i) / static_cast<float>(n); }

Pose stand(int i) {
    Pose p;
    // Over four frames b is 0, 1, 0, -1, so the hip drops by 1, 2, 1, 0 pixels: a slow breath that
    // loops without a jump.
    const float b = std::sin(cycle(i, 4));
    p.drop = 1 + b;
    p.hipFront = 6; p.kneeFront = 4 + b; p.hipBack = -6; p.kneeBack = 4 + b;
    p.shoulderFront = 10; p.elbowFront = 20 + 3 * b; p.shoulderBack = -8; p.elbowBack = 15;
    return p;
}

Pose run(int i) {
    Pose p;
    // The two legs use the same curves half a cycle apart. Frame 0 has s = 0 and c = 1: the legs
    // pass each other, the hip is at its highest and the front knee bends 65 degrees. In frame 1
    // the hips swing to about +33 and -33.
    const float s = std::sin(cycle(i, 6)), c = std::cos(cycle(i, 6));
    p.lean = 12;
    p.drop = 2 - 2 * std::fabs(c);
    p.hipFront = 38 * s; p.kneeFront = 25 + 40 * std::max(0.0f, c);
    p.hipBack = -38 * s; p.kneeBack = 25 + 40 * std::max(0.0f, -c);
    // Each arm swings against the leg on its own side.
    p.shoulderFront = -40 * s; p.elbowFront = 70;
    p.shoulderBack = 40 * s; p.elbowBack = 70;
    return p;
}

// Works on a copy of the pose and replaces only the front arm, so legs and torso keep moving. The
// elbow goes to 0 so that the gun points exactly along the angle; run()'s elbow of 70 would add to
// it.
Pose aim(Pose p, float angle, bool flash) {
    p.gun = true;
    p.shoulderFront = angle;
    p.elbowFront = 0;
    p.flash = flash;
    return p;
}

Pose jump(int i) {
    Pose p;
    p.hipFront = 45 - 10.0f * i; p.kneeFront = 70; p.hipBack = -5; p.kneeBack = 55;
    p.shoulderFront = 150; p.elbowFront = 10; p.shoulderBack = 130; p.elbowBack = 10;
    p.lean = 5;
    return p;
}

Pose fall(int i) {
    Pose p;
    p.hipFront = 20; p.kneeFront = 25 + 6.0f * i; p.hipBack = -15; p.kneeBack = 35 + 6.0f * i;
    p.shoulderFront = 110 + 10.0f * i; p.elbowFront = 20; p.shoulderBack = 95 + 10.0f * i; p.elbowBack = 20;
    return p;
}

Pose land(int i) {
    Pose p;
    p.drop = i == 0 ? 9 : 4;
    p.lean = 18;
    p.hipFront = 45; p.kneeFront = 90; p.hipBack = 20; p.kneeBack = 80;
    p.shoulderFront = 45; p.elbowFront = 30; p.shoulderBack = 25; p.elbowBack = 30;
    return p;
}

Pose flinch(int i) {
    Pose p;
    p.lean = -15.0f - 5.0f * i;
    p.drop = 2;
    p.hipFront = 15; p.kneeFront = 20; p.hipBack = -15; p.kneeBack = 25;
    p.shoulderFront = 140; p.elbowFront = 40; p.shoulderBack = -30; p.elbowBack = 20;
    return p;
}

// Caught: the figure sinks to its knees and slumps forward.
Pose caught(int i) {
    Pose p;
    // Across the four frames t runs 0, 1/3, 2/3, 1. At the end the hip is 20 pixels lower, and the
    // strongly bent knees keep the feet inside the cell.
    const float t = static_cast<float>(i) / 3.0f;
    p.drop = 20 * t;
    p.lean = 5 + 40 * t;
    p.hipFront = 30 + 50 * t; p.kneeFront = 40 + 100 * t; p.hipBack = -10 + 60 * t; p.kneeBack = 40 + 110 * t;
    p.shoulderFront = 10 + 15 * t; p.elbowFront = 10; p.shoulderBack = 5 + 10 * t; p.elbowBack = 10;
    return p;
}

// Player One's baton swing: wind-up, three striking frames, recovery.
Pose melee(int i) {
    // One entry per frame, so melee() must not be asked for more than six. From -165 to 150 the
    // arm passes over the top of the head, a step of 45 degrees.
    const float arc[6] = {-140, -165, 150, 110, 75, 40};
    Pose p = stand(0);
    p.baton = true;
    p.lean = i >= 2 && i <= 4 ? 16.0f : 4.0f;
    p.hipFront = 30; p.kneeFront = 25; p.hipBack = -25; p.kneeBack = 10;
    p.shoulderFront = arc[i];
    p.elbowFront = i < 2 ? -40.0f : 10.0f;
    // In the striking frames the baton trails the forearm by 45 degrees: frame 2 points it at 150
    // + 10 - 45 = 115, frame 4 at 40.
    p.batonSwing = i >= 2 && i <= 4 ? -45.0f : 0.0f;
    return p;
}

Pose shieldPose(int i) {
    Pose p = stand(i);
    p.shield = true;
    p.shoulderFront = 85; p.elbowFront = 10; p.shoulderBack = 70; p.elbowBack = 20;
    p.lean = 6;
    return p;
}

// Player Two's stun kick: the front leg rises and snaps out.
Pose stun(int i) {
    // Both tables hold five frames. Frame 1 lifts the thigh with the shin folded back, and frame
    // 3, with hip 100 and knee 0, is a straight leg just above the horizontal.
    const float hip[5] = {20, 60, 95, 100, 50};
    const float knee[5] = {80, 90, 20, 0, 60};
    Pose p = stand(0);
    p.lean = -8;
    p.hipFront = hip[i]; p.kneeFront = knee[i];
    p.hipBack = -10; p.kneeBack = 10;
    p.shoulderFront = 60; p.elbowFront = 40; p.shoulderBack = -40; p.elbowBack = 30;
    return p;
}

struct AnimationDef {
    const char* name;
    int frames;
    float frameTime;
    // A plain function pointer taking only the frame index. Poses that need more, such as an
    // aiming angle, are wrapped in the small functions below.
    Pose (*pose)(int i);
};

Pose pStand(int i) { return stand(i); }
Pose pRun(int i) { return run(i); }
// Frames 0 and 3 of the six show the flash, so the gun fires twice in each run cycle. The standing
// shots flash only in the first of their two frames.
Pose pGunRun(int i) { return aim(run(i), 90, i % 3 == 0); }
Pose pGunRunUp(int i) { return aim(run(i), 170, i % 3 == 0); }
Pose pGunRun45(int i) { return aim(run(i), 135, i % 3 == 0); }
Pose pStandShot(int i) { return aim(stand(0), 90, i == 0); }
Pose pStandShotUp(int i) { return aim(stand(0), 170, i == 0); }
Pose pStandShot45(int i) { return aim(stand(0), 135, i == 0); }
Pose pJump(int i) { return jump(i); }
Pose pFall(int i) { return fall(i); }
Pose pLand(int i) { return land(i); }
Pose pFlinch(int i) { return flinch(i); }
Pose pCaught(int i) { return caught(i); }
Pose pMelee(int i) { return melee(i); }
Pose pShield(int i) { return shieldPose(i); }
Pose pStun(int i) { return stun(i); }

void makeCharacter(Output& out, const std::string& sheetName, const std::string& materialName,
                   const Look& look, const std::vector<AnimationDef>& defs) {
    int total = 0;
    for (const auto& d : defs) total += d.frames;
    // Rounds up to whole rows. Player One's 30 frames need 4 rows with 2 cells left blank, Player
    // Two's 51 need 7 rows with 5 blank.
    const int rows = (total + kColumns - 1) / kColumns;
    Image img(kCellW * kColumns, kCellH * rows);
    SpriteSheetLayout layout;
    layout.columns = kColumns;
    layout.rows = rows;
    int cell = 0;
    for (const auto& d : defs) {
        SpriteSheetLayout::Animation anim{d.name, {}, d.frameTime};
        for (int i = 0; i < d.frames; ++i, ++cell) {
            // Each frame is drawn on its own cell so nothing bleeds into a neighbour.
            Image frame(kCellW, kCellH);
            drawFigure(frame, 0, 0, d.pose(i), look);
            // Cells are filled row by row in the order of defs. Cell 13 is column 5, row 1, so it
            // goes to (320, 96).
            img.draw(frame, (cell % kColumns) * kCellW, (cell / kColumns) * kCellH);
            anim.frames.push_back(cell);
        }
        layout.animations.push_back(anim);
    }
    const std::string image = "animations/" + sheetName + ".png";
    // Output paths are relative to the output root, whereas the material names the same picture
    // with "assets/" in front.
    out.put(image, img.encodePng());
    out.putText("animations/" + sheetName + ".spritesheet.json", spriteSheetJson(layout));
    out.putText("materials/" + materialName + ".material.json", materialJson("assets/" + image));
}

}  // namespace

void makeCharacters(Output& out) {
    // Player One: broad, cyan accents, baton and shield.
    const Look one{rgb(56, 66, 84), rgb(34, 40, 52), rgb(64, 224, 240), rgb(226, 184, 150),
                   rgb(40, 32, 30), 7.5f, 4.2f};
    // The frame counts must fit the poses: melee and stun index fixed tables with the frame
    // number, and stand, run and caught divide their motion by 4, 6 and 3.
    makeCharacter(out, "player_one", "Zivi", one,
                  {{"Stand", 4, 0.15f, pStand},   {"Run", 6, 0.08f, pRun},
                   {"Jump", 2, 0.1f, pJump},      {"Fall", 2, 0.12f, pFall},
                   {"Land", 2, 0.06f, pLand},     {"Flinch", 2, 0.1f, pFlinch},
                   {"Melee", 6, 0.05f, pMelee},   {"Shield", 2, 0.12f, pShield},
                   {"Caught", 4, 0.15f, pCaught}});
    // Player Two: slim, red accents, gun and stun kick.
    const Look two{rgb(72, 60, 70), rgb(44, 36, 44), rgb(240, 72, 72), rgb(238, 200, 170),
                   rgb(150, 40, 40), 5.5f, 3.4f};
    makeCharacter(out, "player_two", "girl", two,
                  {{"Stand", 4, 0.15f, pStand},        {"Run", 6, 0.08f, pRun},
                   {"GunRun", 6, 0.08f, pGunRun},      {"Jump", 2, 0.1f, pJump},
                   {"Fall", 2, 0.12f, pFall},          {"Land", 2, 0.06f, pLand},
                   {"Flinch", 2, 0.1f, pFlinch},       {"StandShot", 2, 0.06f, pStandShot},
                   {"Stun", 5, 0.06f, pStun},          {"StandshotUp", 2, 0.06f, pStandShotUp},
                   {"GunRunUp", 6, 0.08f, pGunRunUp},  {"StandShot45", 2, 0.06f, pStandShot45},
                   {"GunRun45", 6, 0.08f, pGunRun45},  {"Caught", 4, 0.15f, pCaught}});
}

}  // namespace assetgen
