// Data checks over assets/: every file the code names by a fixed path exists
// and reads, and every data file of a known kind is well formed (JSON valid,
// images decodable, fonts complete, sounds decodable, scripts loadable,
// references between files resolvable).
//
// To require a new file, add a line to kRequiredAssets below.
#include "data/json_check.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_test_support.h"

#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <stb/stb_truetype.h>

#include <sndfile.h>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using oska::test::Json;
using oska::test::JsonReader;

namespace {

// ---- what must exist ------------------------------------------------------

enum class Kind {
    Json,         // any JSON text
    Settings,     // assets/engine_init.json
    Image,        // PNG/JPEG/GIF decodable by stb_image
    Font,         // bitmap font: <path>.fnt descriptor plus <path>.png page
    TrueType,     // a TrueType file stb_truetype accepts
    Lua,          // a Lua text chunk that compiles
    Material,     // *.material.json
    SpriteSheet,  // *.spritesheet.json
    SoundEffect,  // *.audiosfx.json and the sound it names
    MusicStream,  // *.audiostream.json and the stream it names
    Area,         // *.area.json
    ParticleEffect,  // *.pfx
    Shader,       // GLSL 330 core source
    Prefab,       // *.prefab.json
};

// Pairs a path with the check it must pass: RequiredFilesExistAndRead joins the path to root() and
// runs the function that checkFor returns for the kind.
struct Required {
    const char* path;  // relative to the repository root; fonts without extension
    Kind kind;
};

// Files the program names by a fixed path (or a fixed asset name) and that
// exist by now. Shaders, prefabs, particle effects and the game's areas join
// this list as they are added.
const Required kRequiredAssets[] = {
    // Start-up.
    {"assets/engine_init.json", Kind::Settings},
    {"assets/scripts/oska_init.lua", Kind::Lua},
    {"assets/graphics/ExeIcon/icon.png", Kind::Image},
    // Shaders of the standard shaders, debug lines and masked sprites.
    {"assets/shaders/color.vs", Kind::Shader},
    {"assets/shaders/color.fs", Kind::Shader},
    {"assets/shaders/color_arc.fs", Kind::Shader},
    {"assets/shaders/textured_atlas.vs", Kind::Shader},
    {"assets/shaders/textured_atlas.fs", Kind::Shader},
    {"assets/shaders/warpShader.vs", Kind::Shader},
    {"assets/shaders/warpShader.fs", Kind::Shader},
    {"assets/shaders/unwarpShader.fs", Kind::Shader},
    {"assets/shaders/alpha.fs", Kind::Shader},
    {"assets/shaders/dbg_lines.vs", Kind::Shader},
    {"assets/shaders/sprite/masked.vs", Kind::Shader},
    {"assets/shaders/sprite/masked.fs", Kind::Shader},
    // The HDR presentation chain.
    {"assets/shaders/HDR/generic.vs", Kind::Shader},
    {"assets/shaders/HDR/HDRGR.fs", Kind::Shader},
    {"assets/shaders/HDR/HDRGE.fs", Kind::Shader},
    {"assets/shaders/HDR/HDRManual.fs", Kind::Shader},
    {"assets/shaders/HDR/HDRBright.fs", Kind::Shader},
    {"assets/shaders/HDR/HDRBrightTone.fs", Kind::Shader},
    {"assets/shaders/HDR/Copy/blur_copy.fs", Kind::Shader},
    {"assets/shaders/HDR/Copy/blur_sum.fs", Kind::Shader},
    {"assets/shaders/HDR/Copy/blur_out.fs", Kind::Shader},
    {"assets/shaders/HDR/Copy/blur_color_out.fs", Kind::Shader},
    {"assets/shaders/HDR/Copy/blur_color_warp_out.fs", Kind::Shader},
    {"assets/shaders/HDR/Copy/blur_color_warp_ge_out.fs", Kind::Shader},
    {"assets/shaders/HDR/Copy/blur_color_warp_console_out.fs", Kind::Shader},
    {"assets/shaders/HDR/Copy/blur_color_console_out.fs", Kind::Shader},
    // Fonts: the default text font, its half-size copy (enemy names drawn
    // small) and the editor GUI's TrueType font.
    {"assets/fonts/liberation_mono", Kind::Font},
    {"assets/fonts/liberation_mono_small", Kind::Font},
    {"assets/fonts/LiberationSans-Regular.ttf", Kind::TrueType},
    // Heads-up display and menu images.
    {"assets/graphics/ui/hud/01_health_low.png", Kind::Image},
    {"assets/graphics/ui/hud/01_health_full.png", Kind::Image},
    {"assets/graphics/ui/hud/02_health_low.png", Kind::Image},
    {"assets/graphics/ui/hud/02_health_full.png", Kind::Image},
    {"assets/graphics/ui/hud/shield_low.png", Kind::Image},
    {"assets/graphics/ui/hud/shield_full.png", Kind::Image},
    {"assets/graphics/Drone/ui/health_low.png", Kind::Image},
    {"assets/graphics/Drone/ui/health_full.png", Kind::Image},
    {"assets/graphics/ui/titlescreen/title.png", Kind::Image},
    {"assets/graphics/ui/titlescreen/title_underline.png", Kind::Image},
    {"assets/graphics/ui/load_screen/title_underline.png", Kind::Image},
    {"assets/graphics/ui/pause_screen/title.png", Kind::Image},
    {"assets/graphics/emberlane_logo.png", Kind::Image},
    {"assets/graphics/ui/xbox_360_controller_icons/360_controller.png", Kind::Image},
    {"assets/graphics/ui/audio_logo.png", Kind::Image},
    {"assets/graphics/ui/controller_setup.png", Kind::Image},
    // Sprite sheets: the one preloaded by the program and the players'.
    {"assets/animations/Nebulous_Gas.spritesheet.json", Kind::SpriteSheet},
    {"assets/animations/player_one.spritesheet.json", Kind::SpriteSheet},
    {"assets/animations/player_two.spritesheet.json", Kind::SpriteSheet},
    // The game's table of materials, looked up by index (0-25, 18 is none).
    {"assets/materials/Zivi.material.json", Kind::Material},
    {"assets/materials/girl.material.json", Kind::Material},
    {"assets/materials/drone.material.json", Kind::Material},
    {"assets/materials/eye.material.json", Kind::Material},
    {"assets/materials/bullet.material.json", Kind::Material},
    {"assets/materials/chargedhorns.material.json", Kind::Material},
    {"assets/materials/dronecharged.material.json", Kind::Material},
    {"assets/materials/eyecharged.material.json", Kind::Material},
    {"assets/materials/background_prison.material.json", Kind::Material},
    {"assets/materials/background_city.material.json", Kind::Material},
    {"assets/materials/background_prisonVS.material.json", Kind::Material},
    {"assets/materials/city_building1.material.json", Kind::Material},
    {"assets/materials/city_building2.material.json", Kind::Material},
    {"assets/materials/city_building3.material.json", Kind::Material},
    {"assets/materials/city_building4.material.json", Kind::Material},
    {"assets/materials/city_building5.material.json", Kind::Material},
    {"assets/materials/city_floatingplatform.material.json", Kind::Material},
    {"assets/materials/city_streetlamp.material.json", Kind::Material},
    {"assets/materials/spin_crash.material.json", Kind::Material},
    {"assets/materials/cutter.material.json", Kind::Material},
    {"assets/materials/barbed_wire.material.json", Kind::Material},
    {"assets/materials/vending_machine_on.material.json", Kind::Material},
    {"assets/materials/vending_machine_off.material.json", Kind::Material},
    {"assets/materials/health_pickup.material.json", Kind::Material},
    {"assets/materials/shield.material.json", Kind::Material},
    // Sound effects played by name.
    {"assets/audio/sfx_json/footstep.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/ridizevjump.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/ridizevdoublejump.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/land.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/dash.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/gutzpain.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/ridizevpain.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/batonhit.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/shieldup.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/shielddown.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/shielddeny.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/ridizevsmg.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/ridizevstun.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/noammostungun.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/droneexplosion.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/dronefastlaser.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/suicidebeep.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/victory.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/healthpickup.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/arenasound.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/footstep_stone.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/land_stone.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/footstep_metal.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/land_metal.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/footstep_carpet.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/land_carpet.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/laser.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/warningnoise.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/droneidle.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/menuconfirm.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/menuselection.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/ridizevdie.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/gutzdie.audiosfx.json", Kind::SoundEffect},
    {"assets/audio/sfx_json/checkpoint.audiosfx.json", Kind::SoundEffect},
    // Music loaded by path.
    {"assets/audio/music_json/track1.audiostream.json", Kind::MusicStream},
    {"assets/audio/music_json/titletrack.audiostream.json", Kind::MusicStream},
    // Particle effects spawned by path.
    {"assets/particle_fx/JumpLandVFX.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/JumpTrailVFXCyan.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/JumpTrailVFXRed.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/Zivi_Mele_PFX.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/Zivi_Mele_Sparks_PFX.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/Shield_Active.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/UI_ShieldUse.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/Shield_Absorb.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/Muzzle_FlashVFX_YellowRed.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/Shell_Casing_Rand_PhysVFX_Yellow.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/Ridizev_Stun_Kick_Trail.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/laser/laser_impact_reflection.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/Door_Destruction.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/SparksVFX.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/BasicDroneFireball.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/BasicDroneShrapnel.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/BomberDroneFireball.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/BomberDroneShrapnel.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/ShotgunDroneFireball.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/ShotgunDroneShrapnel.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/BurstDroneFireball.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/BurstDroneShrapnel.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/GatlingDroneFireball.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/GatlingDroneShrapnel.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/BombDroneFireball.pfx", Kind::ParticleEffect},
    {"assets/particle_fx/drone_detonation/BombDroneShrapnel.pfx", Kind::ParticleEffect},
    // The screens' areas.
    {"assets/areas/_engine/SplashScreen.area.json", Kind::Area},
    {"assets/areas/_engine/StartScreen.area.json", Kind::Area},
    {"assets/areas/_engine/Loading.area.json", Kind::Area},
    {"assets/areas/_engine/DeathScreen.area.json", Kind::Area},
    {"assets/areas/_engine/WinScreen.area.json", Kind::Area},
    // The test area of the rendering tests and the first run.
    {"assets/areas/test/RenderTest.area.json", Kind::Area},
    // Prefabs the gameplay code instantiates by path.
    {"assets/prefabs/Players/Player_Basic_Melee_Bullet.prefab.json", Kind::Prefab},
    {"assets/prefabs/Players/Player_Shield.prefab.json", Kind::Prefab},
    {"assets/prefabs/Players/Player_Basic_Bullet_Red_Impact.prefab.json", Kind::Prefab},
    {"assets/prefabs/Players/Player_Stun_Bullet.prefab.json", Kind::Prefab},
    {"assets/prefabs/Particles/Drone_Stun_Sparks.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Bullet_Basic.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Bullet_Burst.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Boss_Drone_Debris.prefab.json", Kind::Prefab},
    // The level's own prefabs: one per drone kind and the level objects.
    {"assets/prefabs/Enemies/Drone_Angled.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Drone_BurstFire.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Drone_Shotgun.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Drone_Gatling.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Drone_Spawner.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Drone_Suicide.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Drone_Bomber.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Drone_ShootJuke.prefab.json", Kind::Prefab},
    {"assets/prefabs/Enemies/Drone_Boss.prefab.json", Kind::Prefab},
    {"assets/prefabs/Level/Checkpoint.prefab.json", Kind::Prefab},
    {"assets/prefabs/Level/WinZone.prefab.json", Kind::Prefab},
    {"assets/prefabs/Level/HealthPickup.prefab.json", Kind::Prefab},
    {"assets/prefabs/Level/HealthStation.prefab.json", Kind::Prefab},
    {"assets/prefabs/Level/Turret.prefab.json", Kind::Prefab},
    {"assets/prefabs/Decals/Impact_Decal.prefab.json", Kind::Prefab},
};

// The main level, loaded by START GAME and PLAY AGAIN.
constexpr const char* kMainLevel = "assets/areas/NewMainLevel.area.json";

// Animations the gameplay code plays by name, with the fewest frames each
// needs (melee hit boxes come on frames 2-4; the stun shot fires on frame 3).
struct RequiredAnimations {
    // Path from the repository root, joined to root() by the test that reads it.
    const char* sheet;
    // Animation name and minimum frame count. Frames count from 0, so a count of 4 for "Stun"
    // guarantees that frame 3 exists, and 5 for "Melee" covers frames 0 to 4. A longer animation
    // passes.
    std::vector<std::pair<const char*, std::size_t>> animations;
};
const RequiredAnimations kRequiredAnimations[] = {
    {"assets/animations/player_one.spritesheet.json",
     {{"Stand", 1}, {"Run", 1}, {"Jump", 1}, {"Fall", 1}, {"Land", 1}, {"Flinch", 1},
      {"Melee", 5}, {"Shield", 1}, {"Caught", 1}}},
    {"assets/animations/player_two.spritesheet.json",
     {{"Stand", 1}, {"Run", 1}, {"GunRun", 1}, {"Jump", 1}, {"Fall", 1}, {"Land", 1},
      {"Flinch", 1}, {"StandShot", 1}, {"Stun", 4}, {"StandshotUp", 1}, {"GunRunUp", 1},
      {"StandShot45", 1}, {"GunRun45", 1}, {"Caught", 1}}},
};

// Asset names the program gives to assets it loads directly; the scanned
// stems (sounds, music, sprite sheets) must not take them.
const char* const kDirectNames[] = {
    "Load_Area", "__START_Area__", "lose", "Engine_WinScreen", "SplashScreen_Area", "MainGame",
    "NebulousGas_Spritesheet", "liberation_mono", "Drone_HealthFull", "Drone_HealthLow",
    "DebugDraw_material", "Sprite_Mask",
};

// Values checkMaterial accepts for "shader", compared as exact text. A material that uses a name
// not listed here fails, so a new shader name has to be added here too.
const char* const kShaderNames[] = {"COLORED",        "COLORED_ARC",     "TEXTURED",
                                    "BLOOM_MAPPED",   "LIGHTING_WARP",   "LIGHTING_UNWARP",
                                    "LIGHTING_ALPHA", "DEBUG_LINES",     "SPRITE_MASK"};
// Values checkMaterial accepts for "blendMode"; a material may also leave the key out.
const char* const kBlendModes[] = {"NONE", "ALPHA_BLENDING", "ADDITIVE_BLENDING",
                                   "MULTIPLY_BLENDING"};
// This table and the next two hold the accepted "spawnShape", "motion" and "effect" values of a
// particle effect. checkParticleEffect compares against them only when the key is present.
const char* const kSpawnShapes[] = {"POINT", "CIRCLE", "RECTANGLE", "ANIMATED_SPIRAL"};
const char* const kMotions[] = {"LINEAR", "CIRCULAR", "VORTEX"};
const char* const kColorEffects[] = {"NOEFFECT", "CHANGE", "MULTICHANGE"};
// Keys allowed under "components" of an entity. checkEntity reports a key outside this list as
// unknown and does not look into its value.
const char* const kComponentNames[] = {"Sprite",    "RigidBody", "Collider", "ParticleEmitter",
                                       "Animation", "CameraTarget", "Light", "Audio",
                                       "Parallax",  "Text",      "Combat"};

// ---- helpers --------------------------------------------------------------

const fs::path& root() {
    // Asset paths are joined to this directory, set at build time, and not to the working
    // directory. Tests that work in a temporary directory can therefore still look up the real
    // assets.
    static const fs::path r = fs::path(OSKA_TEST_SOURCE_DIR);
    return r;
}

// Returns the whole file as raw bytes; binary mode keeps font data and line ends unchanged. A file
// that cannot be opened and an empty file both give an empty string, so a caller that must tell
// them apart passes ok.
std::string readFile(const fs::path& path, bool* ok = nullptr) {
    std::ifstream in(path, std::ios::binary);
    // Records whether the open succeeded, before the read. An empty file still counts as opened.
    if (ok) *ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Path from the repository root with forward slashes on every platform. The registry uses this
// form as the key for materials, so it has to match the text written in the JSON files, such as
// assets/materials/drone.material.json.
std::string rel(const fs::path& p) { return fs::relative(p, root()).generic_string(); }

// The size test comes first because the subtraction after it is unsigned and would wrap for a
// string shorter than the suffix.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every regular file below assets/ whose name ends with one of the endings.
std::vector<fs::path> assetFiles(std::initializer_list<const char*> endings) {
    std::vector<fs::path> out;
    // Walks the whole tree below assets/. The iterator throws if that directory does not exist, so
    // the calling test fails and does not pass on an empty list.
    for (const auto& e : fs::recursive_directory_iterator(root() / "assets")) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        // Compares the end of the full name, so ".json" also picks up compound endings such as
        // ".material.json". The break adds a file once even when several of the endings match.
        for (const char* ending : endings) {
            if (endsWith(name, ending)) {
                out.push_back(e.path());
                break;
            }
        }
    }
    // Directory iteration has no defined order. Sorting keeps failure reports in the same order
    // between runs and makes it predictable which of two clashing files StemNamesDoNotCollide
    // treats as the first owner.
    std::sort(out.begin(), out.end());
    return out;
}

// Removes a compound ending that fs::path::stem would cut only in part: "land.audiosfx.json" has
// 18 characters and the ending 14, so the first 4, "land", remain. The name must really end with
// the given ending, as it does for files found by assetFiles with that ending.
std::string stemOf(const fs::path& p, const std::string& ending) {
    const std::string name = p.filename().string();
    return name.substr(0, name.size() - ending.size());
}

// Compares text, not pointers: s is a std::string, so == looks at the characters. The tables
// differ in length, which is why both ends are passed.
bool inTable(const std::string& s, const char* const* begin, const char* const* end) {
    return std::any_of(begin, end, [&](const char* n) { return s == n; });
}

// Every check returns an empty string when the file is good, else the reason.
using Check = std::string (*)(const fs::path&);

// Follows the same rule as the checks: an empty result means success. Callers return a non-empty
// reason at once and use out only after success.
std::string loadJson(const fs::path& path, Json& out) {
    bool ok = false;
    const std::string text = readFile(path, &ok);
    if (!ok) return "cannot open";
    std::string error;
    if (!JsonReader::parse(text, out, error)) return "invalid JSON: " + error;
    return {};
}

// Tests syntax alone; the parsed value is dropped. It serves the sweep over all JSON files,
// whatever their content.
std::string checkJson(const fs::path& path) {
    Json j;
    return loadJson(path, j);
}

// Decodes the complete image and does not stop at the header, so damaged pixel data is found as
// well. The 4 asks stb_image to convert to four channels; c would receive the channel count stored
// in the file and is not used.
std::string checkImage(const fs::path& path) {
    int w = 0, h = 0, c = 0;
    unsigned char* pixels = stbi_load(path.string().c_str(), &w, &h, &c, 4);
    if (!pixels) return std::string("cannot decode: ") + stbi_failure_reason();
    stbi_image_free(pixels);
    if (w <= 0 || h <= 0) return "empty image";
    return {};
}

// Demands a "gravity" number above zero and a "sprite mask layers" array. The array may be empty,
// but each entry it has must be a non-empty string.
std::string checkSettings(const fs::path& path) {
    Json j;
    if (std::string e = loadJson(path, j); !e.empty()) return e;
    const Json* gravity = j.find("gravity");
    // The null test has to stay first, since find gives a null pointer for a missing key and the
    // later conditions read through it.
    if (!gravity || !gravity->isNumber() || gravity->number <= 0)
        return "\"gravity\" must be a positive number (world y points down)";
    const Json* layers = j.find("sprite mask layers");
    if (!layers || !layers->isArray()) return "\"sprite mask layers\" must be an array";
    for (const Json& l : layers->array)
        if (!l.isString() || l.string.empty()) return "every sprite mask layer must be a non-empty string";
    return {};
}

// Reads a BMFont text descriptor by the engine's rules: tokens split at
// whitespace, key=value split at the first '='.
std::string checkFont(const fs::path& base) {
    // The base path has no extension, and += appends text to the file name. Replacing the
    // extension instead would cut a base name that contains a dot: "a.b" would become "a.fnt" and
    // not "a.b.fnt".
    fs::path fnt = base, png = base;
    fnt += ".fnt";
    png += ".png";
    bool ok = false;
    const std::string text = readFile(fnt, &ok);
    if (!ok) return "descriptor " + rel(fnt) + " missing";
    int w = 0, h = 0, c = 0;
    // Reads the page's width and height, which the scaleW/scaleH and glyph bounds tests below
    // need. checkImage keeps its own sizes to itself and is called next to prove that the pixels
    // decode too.
    if (!stbi_info(png.string().c_str(), &w, &h, &c)) return "page image " + rel(png) + " missing or unreadable";
    if (std::string e = checkImage(png); !e.empty()) return "page image: " + e;

    // Looking up a missing key with [] yields 0. The tests below use this: a missing size,
    // lineHeight or xadvance reads as 0 and fails the "must be positive" test, while a missing x,
    // y or page counts as 0 and passes.
    std::map<std::string, double> info, common;
    std::map<int, std::map<std::string, double>> chars;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The first word of a line is its kind and the rest are key=value tokens. A quoted value
        // with spaces falls apart into several tokens, which only adds entries that no test reads.
        std::istringstream tokens(line);
        std::string kind, token;
        tokens >> kind;
        std::map<std::string, double> values;
        // A char line without an id is stored under 0, outside the range 32 to 126 checked below,
        // so it cannot stand in for a required glyph.
        int id = 0;
        while (tokens >> token) {
            const auto eq = token.find('=');
            // For "xadvance=12" this gives key "xadvance" and value "12". Without '=' find returns
            // npos, substr then takes the whole token as key, and the next line uses the whole
            // token as value too.
            const std::string key = token.substr(0, eq);
            const std::string value = eq == std::string::npos ? token : token.substr(eq + 1);
            double number = 0;
            // Reads the leading number only: "1,1" gives 1, and text such as a face name gives 0
            // because a failed extraction stores zero. No error is raised, since text values are
            // normal in info lines.
            std::istringstream(value) >> number;
            if (kind == "char" && key == "id") id = static_cast<int>(number);
            values[key] = number;
        }
        // Lines of other kinds, such as page, chars and kerning, are parsed and dropped. When a
        // kind, or a char id, appears twice, the later line replaces the earlier one.
        if (kind == "info") info = values;
        if (kind == "common") common = values;
        if (kind == "char") chars[id] = values;
    }
    if (info["size"] <= 0) return "info line without a positive size";
    for (const char* key : {"lineHeight", "base", "scaleW", "scaleH"})
        if (common[key] <= 0) return std::string("common line without a positive ") + key;
    // The font format used here has a single page image, <path>.png, so a descriptor with several
    // pages cannot be satisfied. The page test on each glyph below follows from the same rule.
    if (common["pages"] != 1) return "expected pages=1";
    if (common["scaleW"] != w || common["scaleH"] != h) return "scaleW/scaleH differ from the page image size";
    // Printable ASCII from space (32) to '~' (126), 95 characters in total. Glyphs outside this
    // range may be present but are not examined.
    for (int code = 32; code <= 126; ++code) {
        auto it = chars.find(code);
        if (it == chars.end()) return "no glyph for character " + std::to_string(code);
        // The reference is not const because [] inserts missing keys as 0 while reading.
        auto& g = it->second;
        if (g["xadvance"] <= 0) return "glyph " + std::to_string(code) + " does not advance";
        // Space is exempt as it has nothing to draw; it still needs a positive xadvance so that
        // words stay apart.
        if (code != 32 && (g["width"] <= 0 || g["height"] <= 0))
            return "glyph " + std::to_string(code) + " is empty";
        // The right and bottom edges may touch the page border. On a page 256 wide, x=246 with
        // width=10 ends at 256 and passes, while x=247 ends at 257 and fails.
        if (g["x"] < 0 || g["y"] < 0 || g["x"] + g["width"] > w || g["y"] + g["height"] > h)
            return "glyph " + std::to_string(code) + " lies outside the page";
        if (g["page"] != 0) return "glyph " + std::to_string(code) + " is not on page 0";
    }
    return {};
}

// Lets stb_truetype open the first font in the file and find one common letter. The font info
// keeps pointing into the bytes it was given, so data must stay alive until the last stbtt call.
std::string checkTrueType(const fs::path& path) {
    bool ok = false;
    const std::string data = readFile(path, &ok);
    if (!ok || data.empty()) return "cannot open";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    stbtt_fontinfo font;
    if (!stbtt_InitFont(&font, bytes, stbtt_GetFontOffsetForIndex(bytes, 0))) return "not a TrueType font";
    // Index 0 is the "missing glyph" of a TrueType font, so it means the character is not mapped.
    if (stbtt_FindGlyphIndex(&font, 'A') == 0) return "font has no glyph for 'A'";
    return {};
}

// Loading compiles the script without running it, so this finds syntax errors but has no side
// effects from the script. Mode "t" refuses precompiled binary chunks.
std::string checkLua(const fs::path& path) {
    lua_State* L = luaL_newstate();
    const int status = luaL_loadfilex(L, path.string().c_str(), "t");
    // The message belongs to the Lua state, so it is copied into a std::string before lua_close
    // frees it. On success the string stays empty, which means "good" to the caller.
    std::string error = status == LUA_OK ? "" : lua_tostring(L, -1);
    lua_close(L);
    return error;
}

// All four keys are optional; they are tested only when present. Shader and blend mode must come
// from the known tables, and a texture must lie in a scanned folder and exist on disk.
std::string checkMaterial(const fs::path& path) {
    Json j;
    if (std::string e = loadJson(path, j); !e.empty()) return e;
    if (!j.isObject()) return "not an object";
    if (const Json* s = j.find("shader"); s && !(s->isString() && inTable(s->string, std::begin(kShaderNames), std::end(kShaderNames))))
        return "unknown \"shader\"";
    if (const Json* b = j.find("blendMode"); b && !(b->isString() && inTable(b->string, std::begin(kBlendModes), std::end(kBlendModes))))
        return "unknown \"blendMode\"";
    for (const char* key : {"diffuse", "bloomMap"}) {
        const Json* t = j.find(key);
        // A missing key and the text "<null>" both mean that no texture is set, so the loop goes
        // on to the next key.
        if (!t || (t->isString() && t->string == "<null>")) continue;
        if (!t->isString()) return std::string("\"") + key + "\" is not a string";
        const std::string& name = t->string;
        // Textures are registered by full path from these folders only.
        const bool scanned = name.rfind("assets/graphics/", 0) == 0 || name.rfind("assets/fonts/", 0) == 0 ||
                             name.rfind("assets/animations/", 0) == 0;
        // Being outside the scanned folders is reported apart from being missing, because such a
        // texture may well exist on disk and still not be registered. Here rfind with position 0
        // is a "starts with" test.
        if (!scanned) return std::string("\"") + key + "\" names a texture outside the scanned folders: " + name;
        if (!fs::is_regular_file(root() / name)) return std::string("\"") + key + "\" names a missing texture: " + name;
    }
    return {};
}

// Makes sure that playing an animation can neither pick a frame that does not exist nor stay on
// one for no time. An empty "animations" object passes; an animation that is listed must have at
// least one frame.
std::string checkSpriteSheet(const fs::path& path) {
    Json j;
    if (std::string e = loadJson(path, j); !e.empty()) return e;
    const Json* anims = j.find("animations");
    if (!anims || !anims->isObject()) return "\"animations\" must be an object";
    const Json* uvs = j.find("frame_uvs");
    // Without a frame_uvs array the count is 0, so the first frame_index of an animation already
    // fails the range test below.
    const std::size_t frames = uvs && uvs->isArray() ? uvs->array.size() : 0;
    if (uvs) {
        for (const Json& r : uvs->array) {
            for (const char* key : {"x", "y", "width", "height"}) {
                const Json* v = r.find(key);
                // UVs are fractions of the texture, not pixels: 0.25 passes and 64 fails. Both
                // ends of the range are allowed, and each value is tested by itself.
                if (!v || !v->isNumber() || v->number < 0 || v->number > 1)
                    return std::string("frame_uvs entry without a UV \"") + key + "\" in [0, 1]";
            }
        }
    }
    for (const auto& [name, list] : anims->object) {
        if (!list.isArray() || list.array.empty()) return "animation \"" + name + "\" has no frames";
        for (const Json& f : list.array) {
            const Json* index = f.find("frame_index");
            const Json* time = f.find("frame_time");
            // Indices start at 0, so with 8 entries in frame_uvs index 7 passes and 8 fails.
            if (!index || !index->isNumber() || index->number < 0 || index->number >= static_cast<double>(frames))
                return "animation \"" + name + "\" has a frame_index outside frame_uvs";
            if (!time || !time->isNumber() || time->number <= 0)
                return "animation \"" + name + "\" has a frame without a positive frame_time (seconds)";
        }
    }
    return {};
}

// Takes the path as written in the description, from the repository root, and decodes the sound to
// its end. The failure texts quote that path, since the caller reports only the description file.
std::string checkSoundFile(const std::string& pathText) {
    SF_INFO info{};
    SNDFILE* sf = sf_open((root() / pathText).string().c_str(), SFM_READ, &info);
    if (!sf) return "\"path\" does not decode: " + pathText;
    // Decode the whole file, so damage past the header shows too.
    std::vector<float> buffer(4096 * static_cast<std::size_t>(std::max(1, info.channels)));
    // sf_readf_float counts frames, not single samples, so the buffer holds 4096 times the channel
    // count. A stereo sound of 10000 frames comes as 4096, 4096 and 1808, then 0 ends the loop
    // with total at 10000.
    sf_count_t total = 0, got = 0;
    while ((got = sf_readf_float(sf, buffer.data(), 4096)) > 0) total += got;
    // Must be read before sf_close, which frees the handle that holds the error.
    const int error = sf_error(sf);
    sf_close(sf);
    // Catches both a decoder error and a file that stops early without one: the frames read must
    // equal the number libsndfile announced on opening.
    if (error != SF_ERR_NO_ERROR || total != info.frames) return "sound does not decode to its end: " + pathText;
    // Mono and stereo are the only layouts accepted.
    if (info.frames <= 0 || info.channels < 1 || info.channels > 2) return "sound is empty or has odd channels: " + pathText;
    return {};
}

// Shared by sound effects and music; the music flag adds the "bpm" and "loopbar" tests. The
// description is checked first, and the sound is decoded last, because that is the slow part and
// needs a valid "path".
std::string checkSoundDescription(const fs::path& path, const std::string& ending, bool music) {
    Json j;
    if (std::string e = loadJson(path, j); !e.empty()) return e;
    const Json* name = j.find("name");
    const Json* file = j.find("path");
    if (!name || !name->isString() || !file || !file->isString()) return "\"name\" and \"path\" must be strings";
    // The registry lists sounds by file stem while the description carries its own name. Requiring
    // both to be equal keeps the two the same: laser.audiosfx.json must say "laser".
    if (name->string != stemOf(path, ending)) return "\"name\" must equal the file stem";
    if (music) {
        const Json* bpm = j.find("bpm");
        if (!bpm || !bpm->isNumber() || bpm->number <= 0) return "\"bpm\" must be a positive number";
        const Json* loop = j.find("loopbar");
        // The size test stands before the two element accesses so that a shorter array fails
        // instead of being read past its end.
        if (!loop || !loop->isArray() || loop->array.size() != 2 || !loop->array[0].isNumber() || !loop->array[1].isNumber())
            return "\"loopbar\" must hold two numbers";
    }
    return checkSoundFile(file->string);
}

// This function and the next one fix the ending and the music flag, so that they fit the
// one-argument Check type used by checkFor and expectAllGood.
std::string checkSoundEffect(const fs::path& p) { return checkSoundDescription(p, ".audiosfx.json", false); }
std::string checkMusicStream(const fs::path& p) { return checkSoundDescription(p, ".audiostream.json", true); }

// Asset names that resolve: materials by full path, sheets and sounds by stem.
struct Registry {
    // Materials are stored like "assets/materials/drone.material.json", sheets like "player_one"
    // and sounds like "laser". Each lookup must use the matching form and set.
    std::set<std::string> materials, sheets, sounds;
};

// Scans the asset tree on the first call and keeps the result for the rest of the process, so
// checking many entities does not walk the directories again. Files added afterwards are not seen.
const Registry& registry() {
    static const Registry r = [] {
        Registry reg;
        for (const auto& p : assetFiles({".material.json"})) reg.materials.insert(rel(p));
        for (const auto& p : assetFiles({".spritesheet.json"})) reg.sheets.insert(stemOf(p, ".spritesheet.json"));
        for (const auto& p : assetFiles({".audiosfx.json"})) reg.sounds.insert(stemOf(p, ".audiosfx.json"));
        return reg;
    }();
    return r;
}

// Behaviour data fields that name a sound effect, by behaviour.
const std::pair<const char*, const char*> kSoundFields[] = {
    {"PlatformMaterial", "footstepName"},
    {"PlatformMaterial", "landingName"},
    {"AudioToEntity", "sound name"},
};

// Collects every problem of one file, each with where it is: the path inside
// the JSON (e.g. /entities/2/components/Sprite/material) and the entity names
// down to it.
struct Findings {
    // Unlike the simpler checks, which return at the first fault, area and prefab checks gather
    // their problems here so that one run shows them together.
    std::vector<std::string> problems;
    // An empty entity name is shown as "?". The prefab reference walk uses this, as it follows raw
    // JSON and does not know which entity it is in.
    void add(const std::string& jsonPath, const std::string& entity, const std::string& what) {
        problems.push_back(jsonPath + " (entity " + (entity.empty() ? "?" : entity) + "): " + what);
    }
    // Joins the problems with a line break and indent, without one after the last. With no
    // problems the result is empty, so it can be returned directly as the result of a check.
    std::string text() const {
        std::string out;
        for (const std::string& p : problems) out += (out.empty() ? "" : "\n  ") + p;
        return out;
    }
};

// Every "prefab_path" value at any depth (prefab links of instances, bullet
// data, impact decals...) must name an existing prefab file.
void checkPrefabReferences(const Json& j, const std::string& jsonPath, Findings& out) {
    // Walks objects and arrays and extends the path by a key or an index at each step, as in
    // /children/0/behavior_data. Other values end the recursion.
    if (j.isObject()) {
        for (const auto& [key, value] : j.object) {
            const std::string at = jsonPath + "/" + key;
            // An empty prefab_path counts as "no prefab" and passes. A path with the wrong ending
            // gets that one finding, without a second one about the missing file.
            if (key == "prefab_path" && value.isString() && !value.string.empty()) {
                if (!endsWith(value.string, ".prefab.json"))
                    out.add(at, "", "\"" + value.string + "\" is not a *.prefab.json path");
                else if (!fs::is_regular_file(root() / value.string))
                    out.add(at, "", "prefab \"" + value.string + "\" does not exist");
            }
            checkPrefabReferences(value, at, out);
        }
    } else if (j.isArray()) {
        for (std::size_t i = 0; i < j.array.size(); ++i)
            checkPrefabReferences(j.array[i], jsonPath + "/" + std::to_string(i), out);
    }
}

// One entity object of an area ("behaviors") or a prefab ("behavior_data"),
// with its children.
void checkEntity(const Json& e, const std::string& jsonPath, const std::string& names, const char* behaviourKey,
                 Findings& out) {
    // Reported under the parent's names, since something that is not an object has no name of its
    // own. The lookups below need an object, so this entry is left here.
    if (!e.isObject()) {
        out.add(jsonPath, names, "entity is not an object");
        return;
    }
    const Json* name = e.find("name");
    // Names from the root down to this entity, joined by '/'. A child "C" of "P" becomes "P/C",
    // and an entity without a text name appears as "?".
    const std::string at = names.empty() ? (name && name->isString() ? name->string : "?")
                                         : names + "/" + (name && name->isString() ? name->string : "?");
    // '/' separates the names in this path, so a name that contains it could not be told apart
    // from a parent and child.
    if (name && name->isString() && name->string.find('/') != std::string::npos)
        out.add(jsonPath + "/name", at, "entity names cannot contain '/'");
    // Reports a name only if it is a non-empty string, is not "<null>" and is absent from the
    // known set. A missing key, a null pointer or a value of another type passes silently, so
    // callers can hand over the result of find unchecked.
    auto handle = [&](const Json* h, const std::set<std::string>& known, const std::string& where, const char* what) {
        if (!h || !h->isString() || h->string == "<null>" || h->string.empty() || known.count(h->string)) return;
        out.add(where, at, std::string(what) + " \"" + h->string + "\" does not exist");
    };
    if (const Json* comps = e.find("components"); comps && comps->isObject()) {
        for (const auto& [kind, value] : comps->object) {
            const std::string cat = jsonPath + "/components/" + kind;
            // Unknown components are reported and skipped, because nothing is known about the keys
            // inside them.
            if (!inTable(kind, std::begin(kComponentNames), std::end(kComponentNames))) {
                out.add(cat, at, "unknown component \"" + kind + "\"");
                continue;
            }
            // ParticleEmitter appears in this test and again below, because it can name both a
            // material and a sprite sheet.
            if (kind == "Sprite" || kind == "ParticleEmitter")
                handle(value.find("material"), registry().materials, cat + "/material", "material");
            if (kind == "Animation")
                handle(value.find("spritesheet"), registry().sheets, cat + "/spritesheet", "sprite sheet");
            // The two components spell the key differently: "spritesheet" in Animation,
            // "spriteSheet" in ParticleEmitter. They cannot share one lookup.
            if (kind == "ParticleEmitter")
                handle(value.find("spriteSheet"), registry().sheets, cat + "/spriteSheet", "sprite sheet");
            if (kind == "Audio") {
                if (const Json* handles = value.find("handles"); handles && handles->isObject()) {
                    for (const auto& [key, sound] : handles->object) {
                        // A handle may be the sound name itself or an object with a "name". The
                        // reported path follows the form found: /handles/hit for the first,
                        // /handles/hit/name for the second.
                        const Json* n = sound.isString() ? &sound : sound.find("name");
                        handle(n, registry().sounds, cat + "/handles/" + key + (sound.isString() ? "" : "/name"),
                               "sound");
                    }
                }
            }
        }
    }
    // Areas keep behaviours under "behaviors" and prefabs under "behavior_data". The caller picks
    // the key, and it is passed on unchanged to the children.
    if (const Json* behaviours = e.find(behaviourKey); behaviours && behaviours->isObject()) {
        for (const auto& [behaviour, data] : behaviours->object) {
            // Goes through the whole table without stopping at a match, since one behaviour can
            // have several sound fields: PlatformMaterial has two rows.
            for (const auto& [owner, field] : kSoundFields) {
                if (behaviour != owner) continue;
                handle(data.find(field), registry().sounds,
                       jsonPath + "/" + behaviourKey + "/" + behaviour + "/" + field, "sound");
            }
        }
    }
    // Children get this entity's name path and an index in the JSON path, so a deep problem can
    // still be located, for example /children/0/components/Sprite.
    if (const Json* children = e.find("children"); children && children->isArray())
        for (std::size_t i = 0; i < children->array.size(); ++i)
            checkEntity(children->array[i], jsonPath + "/children/" + std::to_string(i), at, behaviourKey, out);
}

// Checks the entities first and then the prefab references of the whole document. The second pass
// starts at the root, so it also covers data outside "entities".
std::string checkArea(const fs::path& path) {
    Json j;
    if (std::string e = loadJson(path, j); !e.empty()) return e;
    if (!j.isObject()) return "not an object";
    const Json* entities = j.find("entities");
    // An area without entities is valid, whether the key is absent, null or an empty array.
    // Another type would be skipped by the loop below, so it is refused here.
    if (entities && !entities->isArray() && !entities->isNull()) return "\"entities\" must be an array or null";
    Findings findings;
    if (entities && entities->isArray())
        for (std::size_t i = 0; i < entities->array.size(); ++i)
            checkEntity(entities->array[i], "/entities/" + std::to_string(i), "", "behaviors", findings);
    checkPrefabReferences(j, "", findings);
    return findings.text();
}

// A prefab file is one entity object whose behaviours are under
// "behavior_data".
std::string checkPrefab(const fs::path& path) {
    Json j;
    if (std::string e = loadJson(path, j); !e.empty()) return e;
    if (!j.isObject()) return "not an object";
    // checkEntity looks only under "behavior_data" for a prefab, so behaviours stored under the
    // area's key would go unchecked. The wrong key is therefore an error of its own.
    if (j.find("behaviors")) return "behaviours of a prefab go under \"behavior_data\", not \"behaviors\"";
    Findings findings;
    // The prefab's root object is the entity, so its JSON path starts empty and problems read like
    // /components/Sprite/material.
    checkEntity(j, "", "", "behavior_data", findings);
    checkPrefabReferences(j, "", findings);
    return findings.text();
}

// An effect is stepped and drawn only with a loaded material, so every effect
// must name an existing material file.
std::string checkParticleEffect(const fs::path& path) {
    Json j;
    if (std::string e = loadJson(path, j); !e.empty()) return e;
    if (!j.isObject()) return "not an object";
    const Json* material = j.find("material");
    // Stricter than the material test for entities: a missing key fails here too. The file is
    // looked up on disk by its path from the repository root.
    if (!material || !material->isString() || !fs::is_regular_file(root() / material->string))
        return "\"material\" must name an existing material file";
    // Ties each key to its table of allowed words. Both ends are stored as pointers because the
    // tables have different lengths and could not share one array type.
    const struct {
        const char* key;
        const char* const* begin;
        const char* const* end;
    } enums[] = {{"spawnShape", std::begin(kSpawnShapes), std::end(kSpawnShapes)},
                 {"motion", std::begin(kMotions), std::end(kMotions)},
                 {"effect", std::begin(kColorEffects), std::end(kColorEffects)}};
    // A missing key passes; a present one must be a string from its table.
    for (const auto& e : enums) {
        const Json* v = j.find(e.key);
        if (v && !(v->isString() && inTable(v->string, e.begin, e.end)))
            return std::string("unknown \"") + e.key + "\"";
    }
    return {};
}

// Looks at the text only and does not compile the shader, so it needs no graphics context. The
// version line must begin at the very first byte: a blank line or comment above it fails.
std::string checkShader(const fs::path& path) {
    bool ok = false;
    const std::string text = readFile(path, &ok);
    if (!ok) return "cannot open";
    if (text.rfind("#version 330 core", 0) != 0) return "must start with \"#version 330 core\"";
    if (text.find("main") == std::string::npos) return "has no main function";
    return {};
}

// Maps a kind from the table to its check. The switch has no default case, so a compiler with the
// usual switch warning can point out a new kind that has no case; the return after it serves
// values outside the enumeration.
Check checkFor(Kind kind) {
    switch (kind) {
        case Kind::Json: return checkJson;
        case Kind::Settings: return checkSettings;
        case Kind::Image: return checkImage;
        case Kind::Font: return checkFont;
        case Kind::TrueType: return checkTrueType;
        case Kind::Lua: return checkLua;
        case Kind::Material: return checkMaterial;
        case Kind::SpriteSheet: return checkSpriteSheet;
        case Kind::SoundEffect: return checkSoundEffect;
        case Kind::MusicStream: return checkMusicStream;
        case Kind::Area: return checkArea;
        case Kind::ParticleEffect: return checkParticleEffect;
        case Kind::Shader: return checkShader;
        case Kind::Prefab: return checkPrefab;
    }
    return checkJson;
}

// Runs a check over files and reports each bad one with its reason.
void expectAllGood(const std::vector<fs::path>& files, Check check) {
    // Uses EXPECT, so one bad file does not hide the others. An empty list passes without a word,
    // which is why the font and prefab tests first require that files were found.
    for (const fs::path& p : files) {
        const std::string error = check(p);
        EXPECT_TRUE(error.empty()) << rel(p) << ": " << error;
    }
}

}  // namespace

// The other JSON checks are worth no more than the parser under them. This table pins its limits:
// common near-JSON, such as trailing commas, comments or a leading '+', must be refused and valid
// corner cases accepted.
TEST(AssetData, JsonCheckerIsStrict) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {R"({"a": [1, -2.5e3, true, false, null, "x\u00e9\n"]})", true},
        {"  [ ]  ", true},
        {"0", true},
        {R"("\ud83d\ude00")", true},
        {R"({"a": 1,})", false},   // trailing comma
        {"[1, 2,]", false},
        {"{'a': 1}", false},       // single quotes
        {"// c\n{}", false},       // comment
        {"01", false},             // leading zero
        {"1.", false},
        {".5", false},
        {"+1", false},
        {"{} {}", false},          // two values
        {"\"tab\there\"", false},  // raw control character
        {R"("\x41")", false},      // unknown escape
        {R"("\ud83d")", false},    // lone surrogate
        {"NaN", false},
        {"", false},
        {R"({"a" 1})", false},
    };
    for (const auto& c : cases) {
        Json j;
        std::string error;
        EXPECT_EQ(JsonReader::parse(c.text, j, error), c.valid) << c.text << " " << error;
    }
}

TEST(AssetData, RequiredFilesExistAndRead) {
    for (const Required& r : kRequiredAssets) {
        const fs::path path = root() / r.path;
        // A font's path has no extension and names a pair of files, so there is no single file to
        // test for. checkFont reports a missing descriptor or page itself.
        if (r.kind != Kind::Font) {
            EXPECT_TRUE(fs::is_regular_file(path)) << r.path << " is missing";
            // Moves on after a missing file, so its check does not add a second, less clear
            // message and the rest of the table is still tested.
            if (!fs::is_regular_file(path)) continue;
        }
        const std::string error = checkFor(r.kind)(path);
        EXPECT_TRUE(error.empty()) << r.path << ": " << error;
    }
}

TEST(AssetData, EveryJsonFileParses) {
    expectAllGood(assetFiles({".json", ".pfx"}), checkJson);
}

TEST(AssetData, EveryImageDecodes) {
    expectAllGood(assetFiles({".png", ".jpg", ".gif"}), checkImage);
}

TEST(AssetData, EveryBitmapFontIsComplete) {
    std::vector<fs::path> bases;
    // stem() drops just the ".fnt", which gives back the base path without extension that
    // checkFont expects, in the same folder.
    for (const auto& p : assetFiles({".fnt"})) bases.push_back(p.parent_path() / p.stem());
    EXPECT_FALSE(bases.empty());
    expectAllGood(bases, checkFont);
}

TEST(AssetData, EveryShaderIsGlsl330) {
    expectAllGood(assetFiles({".vs", ".fs"}), checkShader);
}

TEST(AssetData, EveryLuaScriptCompiles) {
    expectAllGood(assetFiles({".lua"}), checkLua);
}

TEST(AssetData, MaterialsNameKnownShadersAndExistingTextures) {
    expectAllGood(assetFiles({".material.json"}), checkMaterial);
}

TEST(AssetData, SpriteSheetsIndexTheirFrames) {
    expectAllGood(assetFiles({".spritesheet.json"}), checkSpriteSheet);
}

TEST(AssetData, SoundDescriptionsMatchTheirFiles) {
    expectAllGood(assetFiles({".audiosfx.json"}), checkSoundEffect);
    expectAllGood(assetFiles({".audiostream.json"}), checkMusicStream);
}

TEST(AssetData, ParticleEffectsNameExistingMaterials) {
    expectAllGood(assetFiles({".pfx"}), checkParticleEffect);
}

// Every area and prefab: the materials, sprite sheets and sounds it names
// exist, and so does every prefab it references at any depth.
TEST(AssetData, AreasReferToExistingAssets) {
    expectAllGood(assetFiles({".area.json"}), checkArea);
}

TEST(AssetData, PrefabsReferToExistingAssets) {
    const std::vector<fs::path> prefabs = assetFiles({".prefab.json"});
    // Guards against a scan that finds nothing, for which expectAllGood would report success.
    EXPECT_FALSE(prefabs.empty());
    expectAllGood(prefabs, checkPrefab);
}

// The checks report each problem with where it is.
TEST(AssetData, ReferenceChecksSayWhereAndWhat) {
    // The test files are written and read by relative path in this directory, while the materials,
    // sounds and prefabs they name are still looked up below root().
    oska::test::TempWorkingDirectory dir;
    const struct {
        const char* text;
        bool prefab;
        const char* expected;
    } cases[] = {
        {R"({"name": "P", "components": {"Sprite": {"material": "assets/materials/nope.material.json"}}})", true,
         "/components/Sprite/material (entity P): material \"assets/materials/nope.material.json\" does not exist"},
        {R"({"name": "P", "children": [{"name": "C", "behavior_data": {"Turret": {"m_BulletData":
             {"bullet_prefab": {"prefab_path": "assets/prefabs/Missing.prefab.json"}}}}}]})", true,
         "/children/0/behavior_data/Turret/m_BulletData/bullet_prefab/prefab_path (entity ?): prefab "
         "\"assets/prefabs/Missing.prefab.json\" does not exist"},
        {R"({"name": "P", "components": {"Audio": {"handles": {"hit": {"name": "no_such_sound"}}}}})", true,
         "/components/Audio/handles/hit/name (entity P): sound \"no_such_sound\" does not exist"},
        {R"({"entities": [{"name": "Floor", "behaviors": {"PlatformMaterial": {"footstepName": "squelch"}}}]})",
         false, "/entities/0/behaviors/PlatformMaterial/footstepName (entity Floor): sound \"squelch\" does not exist"},
        {R"({"entities": [{"name": "D", "prefab_link": {"prefab_path": "assets/prefabs/Gone.prefab.json"},
             "is instance": true}]})", false,
         "/entities/0/prefab_link/prefab_path (entity ?): prefab \"assets/prefabs/Gone.prefab.json\" does not exist"},
        {R"({"name": "P", "components": {"Animation": {"spritesheet": "no_sheet"}}})", true,
         "/components/Animation/spritesheet (entity P): sprite sheet \"no_sheet\" does not exist"},
    };
    for (const auto& c : cases) {
        oska::test::writeTextFile("case.json", c.text);
        const std::string error = c.prefab ? checkPrefab("case.json") : checkArea("case.json");
        // Searches for the expected text within the result, so further findings for the same case
        // would not break the test. In the prefab_path cases the entity shows as "?" because that
        // walk does not track names.
        EXPECT_NE(error.find(c.expected), std::string::npos) << "got: " << error << "\nexpected: " << c.expected;
    }
    // Known names pass.
    oska::test::writeTextFile("good.json", R"({"name": "P", "components": {
        "Sprite": {"material": "assets/materials/drone.material.json"},
        "Audio": {"handles": {"laser": {"name": "dronefastlaser"}}}}})");
    // Counterpart to the cases above: names of shipped assets must give no finding at all. It
    // relies on the drone material and the dronefastlaser sound being present.
    EXPECT_EQ(checkPrefab("good.json"), "");
}

// The main level exists, reads and refers to existing assets only.
TEST(AssetData, MainLevelExistsAndRefersToExistingAssets) {
    // Stops here when the level is missing, so the message says so plainly and not as a failed
    // read from checkArea.
    ASSERT_TRUE(fs::is_regular_file(root() / kMainLevel)) << kMainLevel << " is missing";
    EXPECT_EQ(checkArea(root() / kMainLevel), "") << kMainLevel;
}

TEST(AssetData, PlayerSheetsHoldTheAnimationsGameplayPlays) {
    for (const RequiredAnimations& r : kRequiredAnimations) {
        Json sheet;
        // ASSERT ends the whole test, so the code after this loop can count on both player sheets
        // having loaded with an "animations" object.
        ASSERT_EQ(loadJson(root() / r.sheet, sheet), "") << r.sheet;
        const Json* anims = sheet.find("animations");
        ASSERT_TRUE(anims && anims->isObject()) << r.sheet;
        for (const auto& [name, minFrames] : r.animations) {
            const Json* frames = anims->find(name);
            // The null and type tests come before the size, so a missing animation is reported
            // like one that is too short and does not crash the test.
            EXPECT_TRUE(frames && frames->isArray() && frames->array.size() >= minFrames)
                << r.sheet << ": animation \"" << name << "\" missing or shorter than " << minFrames << " frames";
        }
    }
    // The stun shot fires on frame 3, which must come within its 0.9 s cooldown.
    Json two;
    ASSERT_EQ(loadJson(root() / "assets/animations/player_two.spritesheet.json", two), "");
    // The find for "animations" is not tested again, because the loop above has already asserted
    // it for this sheet.
    const Json* stun = two.find("animations")->find("Stun");
    ASSERT_TRUE(stun && stun->array.size() >= 4);
    double untilFrame3 = 0;
    // Frame 3 starts when frames 0, 1 and 2 have run, so their times are added. With 0.2 s each it
    // starts at 0.6 s and passes; with 0.35 s each it would start at 1.05 s and fail. The size
    // assertion above makes these indices valid.
    for (int i = 0; i < 3; ++i) untilFrame3 += stun->array[static_cast<std::size_t>(i)].find("frame_time")->number;
    EXPECT_LT(untilFrame3, 0.9);
}

// Entities the game states find by name in the screens' areas.
TEST(AssetData, ScreenAreasHoldTheEntitiesFoundByName) {
    const struct {
        const char* area;
        std::vector<const char*> names;
    } cases[] = {
        {"assets/areas/_engine/StartScreen.area.json", {"Ridizev", "Zivi", "Background"}},
        {"assets/areas/_engine/WinScreen.area.json", {"Title"}},
        {"assets/areas/_engine/SplashScreen.area.json", {"Logo"}},
    };
    for (const auto& c : cases) {
        Json area;
        ASSERT_EQ(loadJson(root() / c.area, area), "") << c.area;
        // Holds the names of root entities only. An entity of the right name that sits below a
        // parent does not satisfy the test.
        std::set<std::string> names;
        if (const Json* entities = area.find("entities"); entities && entities->isArray())
            for (const Json& e : entities->array)
                if (const Json* n = e.find("name"); n && n->isString()) names.insert(n->string);
        for (const char* name : c.names)
            EXPECT_TRUE(names.count(name)) << c.area << " has no root entity \"" << name << "\"";
    }
}

// Sounds, music and sprite sheets are registered by file stem in one name
// space with the names the program gives directly loaded assets.
TEST(AssetData, StemNamesDoNotCollide) {
    // Maps each name to the asset that took it first. The fixed names go in before the scan, so a
    // scanned file that reuses one is the side that gets reported.
    std::map<std::string, std::string> owner;
    for (const char* n : kDirectNames) owner[n] = "a directly loaded asset";
    const std::pair<const char*, const char*> kinds[] = {
        {".audiosfx.json", "sound effect"},
        {".audiostream.json", "music stream"},
        {".spritesheet.json", "sprite sheet"},
    };
    for (const auto& [ending, what] : kinds) {
        for (const fs::path& p : assetFiles({ending})) {
            const std::string stem = stemOf(p, ending);
            // emplace does not overwrite an existing entry, so on a clash the iterator still gives
            // the first owner for the message. Two files with the same stem in different folders
            // clash as well, since the folder is not part of the name.
            auto [it, inserted] = owner.emplace(stem, rel(p));
            EXPECT_TRUE(inserted) << what << " " << rel(p) << " takes the name \"" << stem
                                  << "\" already used by " << it->second;
        }
    }
}

// The init script must give the engine oska.makeEnvironmentFile, which turns a
// script file into the table of its hooks.
TEST(AssetData, InitScriptTurnsScriptFilesIntoTables) {
    // The process id keeps test processes that run at the same time from writing into each other's
    // directory.
    const fs::path dir = fs::temp_directory_path() / ("oska_init_check_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto write = [&](const char* name, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Lua opens the file.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    // One script for each way a file can behave: setting globals, returning its own table, and
    // failing to compile.
    const std::string hooks = write("hooks.lua", "counter = 7\nfunction onUpdate(self, dt) return dt * 2 end\n");
    const std::string returns = write("returns.lua", "return { onInit = function() return 'init' end }\n");
    const std::string broken = write("broken.lua", "function (\n");

    lua_State* L = luaL_newstate();
    // Opens the standard libraries before the init script runs, as a fresh state has no library
    // functions.
    luaL_openlibs(L);
    const std::string init = (root() / "assets/scripts/oska_init.lua").string();
    ASSERT_EQ(luaL_loadfilex(L, init.c_str(), "t"), LUA_OK) << lua_tostring(L, -1);
    // Runs the chunk compiled above. On failure either call leaves its message on top of the
    // stack, where the assertion text reads it.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);

    // Calls oska.makeEnvironmentFile with a path and returns the status. In both outcomes exactly
    // one value is left on the stack, the result or the error message, and the caller has to pop
    // it. The checks inside are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    auto call = [&](const std::string& path) {
        lua_getglobal(L, "oska");
        EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
        lua_getfield(L, -1, "makeEnvironmentFile");
        EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
        // Drops the oska table from under the function, so that the stack holds just the function
        // and its argument for the call.
        lua_remove(L, -2);
        lua_pushstring(L, path.c_str());
        return lua_pcall(L, 1, 1, 0);
    };

    // Globals of a script land in its own table; the shared globals stay clean.
    ASSERT_EQ(call(hooks), LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(lua_type(L, -1), LUA_TTABLE);
    lua_getfield(L, -1, "counter");
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_pop(L, 1);
    lua_getfield(L, -1, "onUpdate");
    // Passes nil as self, which this hook ignores, and 0.5 as dt; the hook doubles it, so 1.0 is
    // expected below.
    lua_pushnil(L);
    lua_pushnumber(L, 0.5);
    ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_DOUBLE_EQ(lua_tonumber(L, -1), 1.0);
    // Removes the hook's result and the script's table, so the next part starts with an empty
    // stack.
    lua_pop(L, 2);
    lua_getglobal(L, "counter");
    // The script set counter in its own table, so the shared global of that name must still be
    // unset.
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    // A script may return its table itself.
    ASSERT_EQ(call(returns), LUA_OK) << lua_tostring(L, -1);
    lua_getfield(L, -1, "onInit");
    EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
    // Removes the function and the table it came from.
    lua_pop(L, 2);

    // Failures are raised as Lua errors for the engine to catch and log.
    EXPECT_NE(call(broken), LUA_OK);
    // Removes the error message left by the failed call.
    lua_pop(L, 1);
    EXPECT_NE(call((dir / "missing.lua").string()), LUA_OK);
    lua_pop(L, 1);

    lua_close(L);
    fs::remove_all(dir);
}

// The shipped init script in the engine's own script environment: it starts,
// and script files become tables of their hooks.
TEST(AssetData, EngineRunsTheShippedInitScript) {
    // Read before the temporary directory is created, then written there under the same relative
    // path, so the engine's environment starts from an unchanged copy of the shipped script.
    const std::string init = readFile(root() / "assets/scripts/oska_init.lua");
    oska::test::TempWorkingDirectory dir;
    oska::test::writeTextFile("assets/scripts/oska_init.lua", init);
    oska::test::writeTextFile("assets/scripts/door.lua", "speed = 3\nfunction onInit(self) end\n");
    oska::ScriptEnvironment env;
    ASSERT_TRUE(env.initialize());
    lua_State* L = env.state();
    // Declared after env and therefore destroyed before it, so the reference is gone before the
    // script environment goes away.
    oska::LuaRef door = env.loadTableFromFile("assets/scripts/door.lua");
    ASSERT_EQ(door.type(), LUA_TTABLE);
    door.push();
    lua_getfield(L, -1, "speed");
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    // The table has moved down to -2, because the value of "speed" is still on top of it.
    lua_getfield(L, -2, "onInit");
    EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
    // Balances the stack: the table, the speed value and the function.
    lua_pop(L, 3);
}
