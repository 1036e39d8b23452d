// Particle textures with their materials, and the particle-effect files
// (*.pfx) the game spawns by path. Effects are written from a table; each
// names one of the particle materials, so every effect is drawable.
#include "assetgen.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

namespace {

// Draws five small particle textures in memory, gives each a material, and writes a table of
// effects as JSON. makeParticles is the entry point: it encodes each texture as PNG, writes a
// material that points to it, then turns the Effects from effects() into .pfx files through
// pfxJson. An Effect refers to its material by bare name, so that name has to match an entry in
// the texture table. burst and trail prefill an Effect for two common looks, and the table then
// adjusts single fields. The textures are white or grey, as colour is kept in the effects.
Image softDot() {
    Image img(32, 32);
    img.fillCircle(16, 16, 16, [](float x, float y) {
        const float d = std::sqrt((x - 16) * (x - 16) + (y - 16) * (y - 16)) / 16.0f;
        // The clamp matters because of the squaring below: a sample just outside the radius would
        // give a negative value, and its square would be visible again. Halfway to the rim d is
        // 0.5, so the final alpha is 0.25.
        const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
        return Rgba{1, 1, 1, a * a};
    });
    return img;
}

Image spark() {
    Image img(32, 8);
    // The shape test accepts every point, so the whole 32x8 area is shaded and the pointed look
    // comes from alpha alone.
    img.fill(0, 0, 32, 8, [](float, float) { return true; }, [](float x, float y) {
        const float across = 1.0f - std::fabs(y - 4) / 4.0f;
        const float along = 1.0f - std::fabs(x - 16) / 16.0f;
        // Squaring across makes the streak fade faster over its height than along its length: at y
        // = 2 across is 0.5 and contributes 0.25, while at x = 8 along is 0.5 and contributes 0.5.
        return Rgba{1, 1, 1, std::clamp(across * across * along, 0.0f, 1.0f)};
    });
    return img;
}

Image smoke() {
    Image img(32, 32);
    // A fixed seed gives the same puffs on every run. Adding or reordering draws from rng changes
    // every puff after that point.
    Rng rng(0x5a0e);
    for (int i = 0; i < 7; ++i) {
        // Centres between 10 and 22 with radii up to 10 keep each puff within the 32-pixel image:
        // 10 - 10 = 0 and 22 + 10 = 32.
        const float x = rng.range(10, 22), y = rng.range(10, 22), r = rng.range(6, 10);
        img.fillCircle(x, y, r, [=](float px, float py) {
            const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y)) / r;
            // Opacity falls from 0.45 at the centre to 0 at the rim, with 0.3375 halfway out, so
            // no puff has a hard edge.
            return Rgba{1, 1, 1, 0.45f * (1.0f - d * d)};
        });
    }
    return img;
}

Image shard() {
    Image img(16, 16);
    img.fillPolygon({{2, 9}, {7, 2}, {14, 5}, {11, 14}, {5, 13}}, rgb(230, 230, 236));
    // The lighter facet shares one edge with the outline and has its third corner inside it, so it
    // has to be drawn after the base.
    img.fillPolygon({{7, 2}, {14, 5}, {9, 8}}, rgb(255, 255, 255));
    return img;
}

Image shell() {
    Image img(16, 8);
    img.fillRoundRect(1, 1, 15, 7, 2.5f, rgb(255, 255, 255));
    img.fillRect(11, 1, 12, 7, rgb(200, 200, 200));
    return img;
}

struct V2 {
    double x = 0, y = 0;
};
struct Col {
    double r = 1, g = 1, b = 1, a = 1;
};

// One row of the effect table. The defaults describe a point source without direction or
// acceleration whose particles shrink from 0.2 to 0.05 and fade out, so an effect sets only what
// differs.
struct Effect {
    std::string path;        // under assets/particle_fx/, without ".pfx"
    std::string material;    // dot, spark, smoke, shard or shell
    int maxParticles = 20;
    double spawnSpeed = 1, minLife = 0.3, maxLife = 0.6;
    std::string motion = "LINEAR", shape = "POINT";
    double width = 0, height = 0;
    V2 direction, random, acceleration;
    V2 startSize{0.2, 0.2}, endSize{0.05, 0.05};
    Col startColor, endColor{1, 1, 1, 0};
    bool populate = false, rotateWithDirection = true, physics = false;
    V2 spinRange;            // angular velocity range (radians per second)
    double spiralStart = 0, spiralTurns = 0;
    bool spiralInvertX = false;
};

std::string v2(const V2& v) { return "{\"x\": " + jsonNumber(v.x) + ", \"y\": " + jsonNumber(v.y) + "}"; }
std::string col(const Col& c) {
    return "{\"r\": " + jsonNumber(c.r) + ", \"g\": " + jsonNumber(c.g) + ", \"b\": " + jsonNumber(c.b) +
           ", \"a\": " + jsonNumber(c.a) + "}";
}

// Writes every field except path, defaults included, in a fixed order.
std::string pfxJson(const Effect& e) {
    // Only the key is quoted here. The value is inserted as it stands, so text has to go through
    // jsonString first.
    auto line = [](const std::string& key, const std::string& value, bool last = false) {
        return "    " + jsonString(key) + ": " + value + (last ? "\n" : ",\n");
    };
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    std::string j = "{\n";
    j += line("isPlaying", "true");
    // Expands the bare material name to the path the game loads. makeParticles writes the same
    // file without the assets/ prefix, so a change of folder or suffix has to be made in both
    // places.
    j += line("material", jsonString("assets/materials/particles/" + e.material + ".material.json"));
    j += line("direction", v2(e.direction));
    j += line("random_influence", v2(e.random));
    j += line("start_size", v2(e.startSize));
    j += line("end_size", v2(e.endSize));
    j += line("max_particles", std::to_string(e.maxParticles));
    j += line("min_lifetime", jsonNumber(e.minLife));
    j += line("max_lifetime", jsonNumber(e.maxLife));
    j += line("width", jsonNumber(e.width));
    j += line("height", jsonNumber(e.height));
    j += line("spiral_theta_initial", jsonNumber(e.spiralStart));
    j += line("spiral_thetascale", jsonNumber(e.spiralTurns));
    j += line("spiral_invert_x", b(e.spiralInvertX));
    j += line("acceleration", v2(e.acceleration));
    j += line("spawnShape", jsonString(e.shape));
    j += line("motion", jsonString(e.motion));
    j += line("effect", jsonString("CHANGE"));
    j += line("start_color", col(e.startColor));
    j += line("end_color", col(e.endColor));
    j += line("spawnSpeed", jsonNumber(e.spawnSpeed));
    j += line("angle_off_speed_range", v2(e.spinRange));
    j += line("phys_particles", b(e.physics));
    j += line("rotate_with_direction", b(e.rotateWithDirection));
    // JSON allows no comma after the final entry, so a key added below this one has to take over
    // the true argument.
    j += line("populate_instantly", b(e.populate), true);
    return j + "}\n";
}

// Bursts that fly outwards from the spawn point and are all born at once.
Effect burst(const std::string& path, const std::string& material, double speed, Col start, Col end,
             int count, double minLife, double maxLife) {
    // Fields not set here keep the defaults of Effect, such as the shrinking size. Callers get
    // their own copy and may change it freely.
    Effect e;
    e.path = path;
    e.material = material;
    e.motion = "CIRCULAR";
    e.shape = "CIRCLE";
    e.width = 0.0;
    e.height = 0.15;
    e.direction = {speed, speed};
    e.random = {0.6, 0.6};
    e.startColor = start;
    e.endColor = end;
    e.maxParticles = count;
    e.minLife = minLife;
    e.maxLife = maxLife;
    e.populate = true;
    return e;
}

// A trail: particles stay where they were born and fade.
Effect trail(const std::string& path, Col color, double life) {
    Effect e;
    e.path = path;
    e.material = "dot";
    e.maxParticles = 30;
    // Spreads the lifetimes so that particles do not all vanish at the same age: a life of 0.35
    // gives 0.245 to 0.35.
    e.minLife = life * 0.7;
    e.maxLife = life;
    e.startSize = {0.3, 0.3};
    e.endSize = {0.02, 0.02};
    e.startColor = color;
    // Repeats the start colour with alpha 0, so the trail fades without shifting its hue.
    e.endColor = {color.r, color.g, color.b, 0};
    return e;
}

// Each path becomes a file name, so paths must be unique, and a slash in one puts the file in a
// subfolder.
std::vector<Effect> effects() {
    std::vector<Effect> list;
    const Col cyan{0.25, 0.9, 1.0, 1}, red{1.0, 0.3, 0.3, 1};

    Effect land = burst("JumpLandVFX", "smoke", 1.8, {0.8, 0.78, 0.74, 0.7}, {0.8, 0.78, 0.74, 0}, 12, 0.3, 0.6);
    land.direction = {2.2, 0.6};
    land.startSize = {0.3, 0.3};
    // Growing to three times the start size while alpha drops to 0 makes the dust spread out,
    // where the default sizes would shrink it.
    land.endSize = {0.9, 0.9};
    list.push_back(land);
    list.push_back(trail("JumpTrailVFXCyan", cyan, 0.35));
    list.push_back(trail("JumpTrailVFXRed", red, 0.35));
    list.push_back(trail("Ridizev_Stun_Kick_Trail", {0.9, 0.4, 1.0, 1}, 0.25));

    Effect swing;
    swing.path = "Zivi_Mele_PFX";
    swing.material = "dot";
    // This is the one effect that sets the spiral fields; the rest leave them at zero and false.
    swing.shape = "ANIMATED_SPIRAL";
    swing.width = 1.3;
    swing.height = 1.0;
    swing.spiralStart = -1.2;
    swing.spiralTurns = 0.4;
    swing.spiralInvertX = true;
    swing.maxParticles = 24;
    swing.minLife = 0.12;
    swing.maxLife = 0.2;
    swing.startSize = {0.35, 0.35};
    swing.endSize = {0.05, 0.05};
    swing.startColor = cyan;
    swing.endColor = {0.25, 0.9, 1.0, 0};
    swing.populate = true;
    list.push_back(swing);

    Effect sparks = burst("Zivi_Mele_Sparks_PFX", "spark", 6, {1, 0.95, 0.7, 1}, {1, 0.6, 0.2, 0}, 16, 0.15, 0.3);
    sparks.startSize = {0.35, 0.06};
    sparks.endSize = {0.1, 0.03};
    list.push_back(sparks);

    list.push_back(burst("Shield_Active", "dot", 3, cyan, {0.25, 0.9, 1.0, 0}, 30, 0.2, 0.4));
    Effect ui = burst("UI_ShieldUse", "dot", 2, cyan, {0.25, 0.9, 1.0, 0}, 20, 0.3, 0.5);
    ui.startSize = {0.4, 0.4};
    ui.endSize = {0.0, 0.0};
    list.push_back(ui);
    Effect absorb = burst("Shield_Absorb", "spark", 5, {0.7, 1, 1, 1}, {0.25, 0.9, 1.0, 0}, 12, 0.1, 0.25);
    absorb.startSize = {0.3, 0.05};
    list.push_back(absorb);

    Effect muzzle;
    muzzle.path = "Muzzle_FlashVFX_YellowRed";
    muzzle.material = "dot";
    muzzle.direction = {4, 0};
    muzzle.random = {0.5, 0.5};
    muzzle.maxParticles = 10;
    muzzle.minLife = 0.05;
    muzzle.maxLife = 0.1;
    muzzle.startSize = {0.5, 0.5};
    muzzle.endSize = {0.1, 0.1};
    muzzle.startColor = {1, 0.95, 0.4, 1};
    muzzle.endColor = {1, 0.2, 0.1, 0};
    muzzle.populate = true;
    list.push_back(muzzle);

    Effect shells;
    shells.path = "Shell_Casing_Rand_PhysVFX_Yellow";
    shells.material = "shell";
    shells.direction = {-2, -4};
    shells.random = {0.5, 0.5};
    // Acceleration has the opposite sign to the launch direction in y, so a casing slows down and
    // is then pulled back.
    shells.acceleration = {0, 25};
    shells.physics = true;
    shells.maxParticles = 6;
    shells.minLife = 1.0;
    shells.maxLife = 1.5;
    shells.startSize = {0.12, 0.06};
    // Same as the start size, so a casing only fades and does not shrink.
    shells.endSize = {0.12, 0.06};
    shells.startColor = {1, 0.85, 0.3, 1};
    shells.endColor = {1, 0.85, 0.3, 0};
    shells.rotateWithDirection = false;
    shells.spinRange = {-12, 12};
    list.push_back(shells);

    list.push_back(burst("laser/laser_impact_reflection", "spark", 5, {1, 0.5, 0.5, 1}, {1, 0.1, 0.1, 0}, 16, 0.1, 0.25));
    Effect door = burst("Door_Destruction", "smoke", 1.0, {0.6, 0.58, 0.55, 0.8}, {0.6, 0.58, 0.55, 0}, 10, 0.4, 0.8);
    door.startSize = {0.4, 0.4};
    door.endSize = {1.0, 1.0};
    list.push_back(door);
    Effect gatling = burst("SparksVFX", "spark", 6, {1, 0.8, 0.4, 1}, {1, 0.3, 0.1, 0}, 24, 0.2, 0.5);
    gatling.acceleration = {0, 15};
    list.push_back(gatling);

    // Drone detonations: a fireball and a spray of shrapnel per drone kind.
    const struct {
        const char* kind;
        // Multiplies fireball speed and size, and shrapnel speed. For Bomber, 1.6 gives a fireball
        // speed of 3.2, sizes from 0.96 to 2.56 and a shrapnel speed of 11.2, while the shrapnel
        // pieces keep their size.
        double scale;
        Col fire;
    } drones[] = {
        {"Basic", 1.0, {1, 0.7, 0.2, 1}},   {"Bomber", 1.6, {1, 0.5, 0.1, 1}},
        {"Shotgun", 1.2, {1, 0.6, 0.3, 1}}, {"Burst", 1.1, {1, 0.8, 0.3, 1}},
        {"Gatling", 1.3, {1, 0.55, 0.2, 1}}, {"Bomb", 1.8, {1, 0.45, 0.1, 1}},
    };
    for (const auto& d : drones) {
        Effect fire = burst(std::string("drone_detonation/") + d.kind + "DroneFireball", "dot", 2 * d.scale, d.fire,
                            {0.4, 0.1, 0.05, 0}, 24, 0.3, 0.6);
        fire.startSize = {0.6 * d.scale, 0.6 * d.scale};
        fire.endSize = {1.6 * d.scale, 1.6 * d.scale};
        list.push_back(fire);
        Effect shrapnel = burst(std::string("drone_detonation/") + d.kind + "DroneShrapnel", "shard", 7 * d.scale,
                                {0.75, 0.75, 0.8, 1}, {0.3, 0.3, 0.35, 0}, 16, 0.3, 0.7);
        shrapnel.acceleration = {0, 20};
        shrapnel.startSize = {0.15, 0.15};
        shrapnel.endSize = {0.1, 0.1};
        shrapnel.rotateWithDirection = false;
        shrapnel.spinRange = {-15, 15};
        list.push_back(shrapnel);
    }
    return list;
}

}  // namespace

void makeParticles(Output& out) {
    const struct {
        const char* name;
        Image picture;
        // Additive blending brightens whatever lies behind, which suits the glowing dot and spark;
        // smoke and solid pieces need alpha blending to cover the background.
        const char* blend;
    } textures[] = {
        {"dot", softDot(), "ADDITIVE_BLENDING"},
        {"spark", spark(), "ADDITIVE_BLENDING"},
        {"smoke", smoke(), "ALPHA_BLENDING"},
        {"shard", shard(), "ALPHA_BLENDING"},
        {"shell", shell(), "ALPHA_BLENDING"},
    };
    for (const auto& t : textures) {
        // Relative to the output root. The material needs the path with assets/ in front, which is
        // added where it is written.
        const std::string image = std::string("graphics/particles/") + t.name + ".png";
        out.put(image, t.picture.encodePng());
        out.putText(std::string("materials/particles/") + t.name + ".material.json",
                    materialJson("assets/" + image, t.blend));
    }
    for (const Effect& e : effects()) out.putText("particle_fx/" + e.path + ".pfx", pfxJson(e));
}

}  // namespace assetgen
