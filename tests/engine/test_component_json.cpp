#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/graphics/oska_material.h"
#include "support/oska_world_fixture.h"

using namespace oska;
using test::jsonNear;
using test::keysOf;
using test::parseJson;

namespace {

using ComponentJson = test::WorldFixture;

template <typename T>
std::vector<std::string> tableNames() {
    std::vector<std::string> names;
    visitMembers<T>([&](const auto& member) { names.emplace_back(member.name); });
    return names;
}

// The kind's member table in order; a new component writes every member but
// the optional ones (saved only once set).
template <typename T>
void expectKeys(const std::vector<std::string>& expected, const std::set<std::string>& optional = {}) {
    SCOPED_TRACE(componentNameOf<T>());
    EXPECT_EQ(tableNames<T>(), expected);
    T component;
    JsonValue out;
    writeJsonValue(component, out);
    std::set<std::string> written(expected.begin(), expected.end());
    for (const std::string& key : optional) written.erase(key);
    EXPECT_EQ(keysOf(out), written);
    EXPECT_EQ(out.getObject().countEntries(), written.size());
}

// Changes every value a reader can take back: numbers + 2, bools flipped,
// names of enumerations to the next name, other texts extended. Handle names
// and animation names (which depend on a sheet) stay.
void mutate(JsonValue& value, const std::string& key) {
    static const std::vector<std::vector<std::string>> kEnums = {
        {"PRIMARY", "SECONDARY", "INTEREST"}, {"PLAYER", "ENEMY", "NEUTRAL"},
        {"POINT", "CIRCLE", "RECTANGLE", "ANIMATED_SPIRAL"}, {"LINEAR", "CIRCULAR", "VORTEX"},
        {"NOEFFECT", "CHANGE", "MULTICHANGE"}, {"Polygon", "Circle"}};
    switch (value.kind()) {
        case JsonValue::Number:
            value = value.getNumber() + 2.0;
            return;
        case JsonValue::Bool:
            value = !value.getBool();
            return;
        case JsonValue::String: {
            if (key == "current animation" || key == "currentAnimation" || value.getString() == "<null>") return;
            for (const auto& names : kEnums) {
                for (std::size_t i = 0; i < names.size(); ++i) {
                    if (names[i] == value.getString()) {
                        value = names[(i + 1) % names.size()];
                        return;
                    }
                }
            }
            value = value.getString() + "x";
            return;
        }
        case JsonValue::Array:
            for (JsonValue& element : value.getArray()) mutate(element, key);
            return;
        case JsonValue::Object:
            for (auto& member : value.getObject()) mutate(member.value, member.key);
            return;
        default:
            return;
    }
}

// Every member read back from a written object lands where the writer took
// it from: write, change every value, read into a new component, write again.
template <typename T>
void expectRoundTrip(const T& source) {
    SCOPED_TRACE(componentNameOf<T>());
    JsonValue written;
    writeJsonValue(source, written);
    mutate(written, "");
    T target;
    readJsonMembers(target, written);
    JsonValue again;
    writeJsonValue(target, again);
    EXPECT_TRUE(jsonNear(again, written));
}

}  // namespace

TEST_F(ComponentJson, EveryKindWritesExactlyItsKeysInTableOrder) {
    expectKeys<SpriteComponent>({"transform", "material", "texture uvs", "color", "flags", "ignored_light_flags",
                                 "mask_layers", "entity_mask"});
    expectKeys<RigidBodyComponent>({"material", "collide_against", "collide_family", "flags"});
    expectKeys<ColliderComponent>({"type", "is_trigger", "vertices_in_place", "circle_radius", "polygon_vertices",
                                   "density", "polygon_normals"},
                                  {"vertices_in_place"});
    expectKeys<ParticleEmitterComponent>(
        {"isPlaying",         "isAnimated",      "spriteSheet",          "currentAnimation",
         "animationScale",    "transform",       "material",             "direction",
         "inherited_velocity", "random_influence", "start_size",         "end_size",
         "max_particles",     "min_lifetime",    "max_lifetime",         "width",
         "height",            "spiral_theta_initial", "spiral_thetascale", "spiral_invert_x",
         "acceleration",      "spawnShape",      "motion",               "effect",
         "start_color",       "end_color",       "multi_color",          "spawnSpeed",
         "angle_off_range",   "angle_off_speed_range", "phys_particles",  "collide_mask",
         "v_drag",            "a_drag",          "pv_drag",              "pa_drag",
         "inv_fric",          "restitution",     "ang_velocity_relation", "ang_grip",
         "min_v",             "max_bounces",     "not_spawning",         "stick_to_surface",
         "rotate_with_direction", "d_rotate_with_dir_init", "populate_instantly", "do_not_cull_phys",
         "flags",             "mask_layers",     "entity_mask",          "set_clr_after_phys",
         "clr_after_phys"});
    expectKeys<AnimationComponent>({"is_playing", "speed", "repeat", "spritesheet", "current animation"});
    expectKeys<CameraTargetComponent>({"transform", "framingPriority", "weight", "innerAttractorRad",
                                       "outerAttractorRad", "useRect", "regionRect", "isArena", "can_pull_plus_x",
                                       "can_pull_minus_x", "can_pull_plus_y", "can_pull_minus_y"});
    expectKeys<LightComponent>({"cone_angle", "ignored_sprite_flags", "falloff_coeff", "transform", "light_on",
                                "flicker_active", "max_restart_timers", "min_restart_timers", "current_color",
                                "color_interp_active", "color_interp_mod", "color", "angular_falloff", "edge_blur",
                                "interpColor", "single_color", "interpTimescale", "interpEndRepeat", "interpTime",
                                "interpPlaying", "fraction_occluded", "not_static"});
    expectKeys<AudioComponent>({"handles", "is_playing"});
    expectKeys<ParallaxComponent>({"bounds", "layers"});
    expectKeys<TextComponent>({"transform", "text", "font", "font_size", "alignment", "alignment_rect", "color"});
    expectKeys<CombatComponent>({"type", "max_health", "min_health", "attack_amt", "attack_speed", "armor",
                                 "min_damage_taken", "ingame_name"});

    EXPECT_EQ(tableNames<ParallaxBG>(),
              (std::vector<std::string>{"bounds", "texture_coords", "speed", "texture", "tint"}));
    EXPECT_EQ(tableNames<PhysicsMaterial>(),
              (std::vector<std::string>{"static friction", "dynamic friction", "restitution"}));
    EXPECT_EQ(tableNames<ColorInterpolation>(), (std::vector<std::string>{"colors", "uid_track"}));
    EXPECT_EQ(tableNames<ColorInterpolation::Key>(), (std::vector<std::string>{"c", "t", "i"}));
    EXPECT_EQ(tableNames<Camera>(), (std::vector<std::string>{"position", "scale", "clear_color"}));
    EXPECT_EQ(tableNames<Entity>(), (std::vector<std::string>{"name", "prefab_link", "is active", "is serializable",
                                                               "is instance", "transform"}));
}

TEST_F(ComponentJson, WrittenValuesReadBackIntoNewComponents) {
    expectRoundTrip(SpriteComponent{});
    expectRoundTrip(RigidBodyComponent{});
    expectRoundTrip(ColliderComponent{});
    ParticleEmitterComponent emitter;
    emitter.multi_color.addKey(Color(0.1f, 0.2f, 0.3f, 0.4f), 0.5f, true);
    emitter.multi_color.addKey(Color(0.5f, 0.6f, 0.7f, 0.8f), 0.75f, false);
    expectRoundTrip(emitter);
    expectRoundTrip(AnimationComponent{});
    expectRoundTrip(CameraTargetComponent{});
    LightComponent light;
    light.interpColor.addKey(Color(1.0f, 0.5f, 0.25f, 1.0f), 0.3f, false);
    expectRoundTrip(light);
    ParallaxComponent parallax;
    parallax.layers.resize(2);
    parallax.layers[1].speed = glm::vec2(0.25f, 0.5f);
    expectRoundTrip(parallax);
    expectRoundTrip(TextComponent{});
    expectRoundTrip(CombatComponent{});
}

// A polygon not drawn in place is moved onto its centroid when read; what a
// save writes of it then reads back unmoved, so save -> read -> save gives
// the same text from the first cycle (it moved by rounding at each cycle).
TEST_F(ComponentJson, ANonCentredPolygonSavesTheSameFromItsFirstCycle) {
    // Convex polygons of 3 to 6 corners around a point away from the origin,
    // written with two decimals as an author would.
    std::mt19937 random(76);
    std::uniform_real_distribution<double> centre(-60.0, 60.0), radius(0.5, 9.0);
    for (int polygon = 0; polygon < 300; ++polygon) {
        const int corners = 3 + polygon % 4;
        const double cx = centre(random), cy = centre(random), r = radius(random);
        std::string vertices = "[";
        for (int i = 0; i < corners; ++i) {
            const double angle = 6.283185307179586 * i / corners;
            char point[96];
            std::snprintf(point, sizeof(point), "%s{\"x\": %.2f, \"y\": %.2f}", i ? ", " : "",
                          cx + r * std::cos(angle), cy + r * std::sin(angle));
            vertices += point;
        }
        vertices += "]";
        SCOPED_TRACE(vertices);
        ColliderComponent read;
        readJsonMembers(read, parseJson(R"({"type": "Polygon", "polygon_vertices": )" + vertices + R"(, "density": 2})"));
        JsonValue first;
        writeJsonValue(read, first);
        ColliderComponent again;
        readJsonMembers(again, first);
        JsonValue second;
        writeJsonValue(again, second);
        ASSERT_EQ(JsonValue::toString(second, false), JsonValue::toString(first, false));
    }
}

TEST_F(ComponentJson, HandlesAreWrittenByNameAndLookedUpOnReading) {
    AssetHandle<RenderMaterial2> stone = registerMaterial("stone");
    registerMaterial("moss");
    registerSpriteSheet("hero", R"({"run": [{"frame_index": 0, "frame_time": 0.1}]})");

    SpriteComponent sprite;
    sprite.material = stone;
    JsonValue out;
    writeJsonValue(sprite, out);
    EXPECT_EQ(out["material"].getString(), "stone");

    // A material keeps its handle for anything but a non-empty name.
    for (const char* text : {R"({"material": 5})", R"({"material": ""})", R"({"material": null})"}) {
        readJsonMembers(sprite, parseJson(text));
        EXPECT_EQ(sprite.material.entry(), stone.entry()) << text;
    }
    readJsonMembers(sprite, parseJson(R"({"material": "moss"})"));
    EXPECT_EQ(sprite.material.entry(), assets().findEntry("moss"));
    readJsonMembers(sprite, parseJson(R"({"material": "<null>"})"));
    EXPECT_EQ(sprite.material.entry(), nullptr);
    // A registered material that is not loaded is read from its file.
    test::writeTextFile("brick.material.json", R"({"shader": "TEXTURED", "blendMode": "ADDITIVE_BLENDING"})");
    assets().addAsset(AssetType::MATERIAL, "brick", "brick.material.json");
    readJsonMembers(sprite, parseJson(R"({"material": "brick"})"));
    ASSERT_TRUE(sprite.material.isLoaded());
    EXPECT_EQ(sprite.material->shader, TEXTURED);
    writeJsonValue(sprite, out);
    EXPECT_EQ(out["material"].getString(), "brick");
    sprite.material.release();

    // A sprite sheet is always looked up: any text but a registered name
    // empties it; a value that is not text is named and changes nothing.
    AnimationComponent animation;
    for (const char* text : {R"({"spritesheet": ""})", R"({"spritesheet": "<null>"})",
                             R"({"spritesheet": "nobody"})"}) {
        readJsonMembers(animation, parseJson(R"({"spritesheet": "hero"})"));
        ASSERT_TRUE(animation.spritesheet.isLoaded());
        readJsonMembers(animation, parseJson(text));
        EXPECT_EQ(animation.spritesheet.entry(), nullptr) << text;
    }
    readJsonMembers(animation, parseJson(R"({"spritesheet": "hero"})"));
    readJsonMembers(animation, parseJson(R"({"spritesheet": 5})"));
    EXPECT_EQ(animation.spritesheet.entry(), assets().findEntry("hero"));

    // A handle whose asset is registered but not loaded is written as "<null>".
    AssetEntry* unloaded = assets().addAsset(AssetType::SPRITE_SHEET, "cold", "cold.spritesheet.json");
    animation.spritesheet = AssetHandle<SpriteSheet>(unloaded);
    writeJsonValue(animation, out);
    EXPECT_EQ(out["spritesheet"].getString(), "<null>");
    animation.spritesheet.release();

    // Fonts are read by name; a name that names no font (here a sprite
    // sheet's) keeps the font held.
    TextComponent text;
    writeJsonValue(text, out);
    EXPECT_EQ(out["font"].getString(), "<null>");
    readJsonMembers(text, parseJson(R"({"font": "hero"})"));
    EXPECT_EQ(text.font.entry(), nullptr);
}

// A value of another kind than the member is written as leaves the member as
// it was (a line names it); names outside a table change nothing either.
TEST_F(ComponentJson, ValuesOfTheWrongKind) {
    AnimationComponent animation;
    animation.speed = 3.0f;
    animation.is_playing = true;
    readJsonMembers(animation, parseJson(R"({"speed": "x", "is_playing": 1})"));
    EXPECT_EQ(animation.speed, 3.0f);
    EXPECT_TRUE(animation.is_playing);

    ColliderComponent collider(ColliderType::Polygon);
    readJsonMembers(collider, parseJson(R"({"type": "circle"})"));
    EXPECT_EQ(collider.type, ColliderType::Polygon);
    readJsonMembers(collider, parseJson(R"({"type": "Circle"})"));
    EXPECT_EQ(collider.type, ColliderType::Circle);
    collider.type = static_cast<ColliderType>(2);
    JsonValue out;
    writeJsonValue(collider, out);
    ASSERT_NE(out.find("type"), nullptr);
    EXPECT_TRUE(out.find("type")->isNull());

    CombatComponent combat(CombatEntityType::PLAYER);
    readJsonMembers(combat, parseJson(R"({"type": "BOSS"})"));
    EXPECT_EQ(combat.type, CombatEntityType::PLAYER);
    readJsonMembers(combat, parseJson(R"({"type": "NEUTRAL"})"));
    EXPECT_EQ(combat.type, CombatEntityType::NEUTRAL);
    combat.type = static_cast<CombatEntityType>(7);
    writeJsonValue(combat, out);
    EXPECT_TRUE(out.find("type")->isNull());

    // Integers: a number outside the field's range (-1 in an unsigned field,
    // 300 in an 8-bit one, 1e12 in a 32-bit one, not a number) is refused and
    // the field keeps what it held, never wrapped or cut to the range; a
    // fraction is read as its whole part. Each is said.
    SpriteComponent sprite;
    const std::uint32_t flags = sprite.flags;
    readJsonMembers(sprite, parseJson(R"({"flags": -1, "ignored_light_flags": 2.9})"));
    EXPECT_EQ(sprite.flags, flags);
    EXPECT_EQ(sprite.ignored_light_flags, 2u);
    TextComponent text;
    text.alignment = 2;
    readJsonMembers(text, parseJson(R"({"alignment": 300})"));
    EXPECT_EQ(text.alignment, 2);
    ParticleEmitterComponent emitter;
    emitter.max_bounces = 3;
    readJsonMembers(emitter, parseJson(R"({"max_bounces": 1e12})"));
    EXPECT_EQ(emitter.max_bounces, 3);
    JsonValue nan;
    nan["max_bounces"] = std::numeric_limits<double>::quiet_NaN();
    readJsonMembers(emitter, nan);
    EXPECT_EQ(emitter.max_bounces, 3);

    // Nested records keep what the object leaves out.
    sprite.uvs = Rect2f(1.0f, 2.0f, 4.0f, 6.0f);
    sprite.color = Color(0.1f, 0.2f, 0.3f, 0.4f);
    readJsonMembers(sprite, parseJson(R"({"texture uvs": {"width": 10}, "color": {"a": 0.5}})"));
    EXPECT_FLOAT_EQ(sprite.uvs.x(), 1.0f);
    EXPECT_FLOAT_EQ(sprite.uvs.y(), 2.0f);
    EXPECT_FLOAT_EQ(sprite.uvs.width(), 10.0f);
    EXPECT_FLOAT_EQ(sprite.uvs.height(), 4.0f);
    EXPECT_EQ(sprite.color, Color(0.1f, 0.2f, 0.3f, 0.5f));
    readJsonMembers(sprite, parseJson(R"({"color": 3})"));
    EXPECT_EQ(sprite.color, Color(0.1f, 0.2f, 0.3f, 0.5f));

    // Arrays take the JSON length; surviving elements keep absent members.
    collider.polygon_normals = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    readJsonMembers(collider, parseJson(R"({"polygon_normals": [{"x": 9}, {"y": 8}, {}]})"));
    ASSERT_EQ(collider.polygon_normals.size(), 3u);
    EXPECT_EQ(collider.polygon_normals[0], glm::vec2(9, 1));
    EXPECT_EQ(collider.polygon_normals[1], glm::vec2(2, 8));
    EXPECT_EQ(collider.polygon_normals[2], glm::vec2(3, 3));
    readJsonMembers(collider, parseJson(R"({"polygon_normals": 4})"));
    EXPECT_EQ(collider.polygon_normals.size(), 3u);

    ParallaxComponent parallax;
    parallax.layers.resize(2);
    parallax.layers[0].speed = glm::vec2(7, 7);
    readJsonMembers(parallax, parseJson(R"({"layers": [{"tint": {"r": 0}}, {}, {"speed": {"x": 1}}]})"));
    ASSERT_EQ(parallax.layers.size(), 3u);
    EXPECT_EQ(parallax.layers[0].speed, glm::vec2(7, 7));
    EXPECT_EQ(parallax.layers[0].tint, Color(0, 1, 1, 1));
    EXPECT_EQ(parallax.layers[2].speed, glm::vec2(1, 0));

    // A component value that is not an object changes nothing.
    readJsonMembers(parallax, parseJson("12"));
    EXPECT_EQ(parallax.layers.size(), 3u);
}

TEST_F(ComponentJson, SettersRunInTableOrder) {
    // Shape kind, radius, then density: the mass follows all three.
    ColliderComponent collider(ColliderType::Polygon);
    readJsonMembers(collider, parseJson(R"({"type": "Circle", "circle_radius": 2, "density": 3})"));
    EXPECT_EQ(collider.type, ColliderType::Circle);
    EXPECT_FLOAT_EQ(collider.circle_radius, 2.0f);
    EXPECT_NEAR(collider.mass, 3.14159265f * 4.0f * 3.0f, 1e-4f);

    // A polygon builds its hull; normals given in the object replace the computed ones.
    ColliderComponent box(ColliderType::Polygon);
    readJsonMembers(box, parseJson(R"({"polygon_vertices": [{"x": 0, "y": 0}, {"x": 2, "y": 0},
        {"x": 2, "y": 2}, {"x": 0, "y": 2}], "density": 1})"));
    EXPECT_EQ(box.vertexCount, 4u);
    EXPECT_NEAR(box.mass, 4.0f, 1e-4f);
    readJsonMembers(box, parseJson(R"({"polygon_normals": [{"x": 1, "y": 0}]})"));
    EXPECT_EQ(box.polygon_normals.size(), 1u);

    // The animation plays the named animation of the sheet read just before, restarted.
    registerSpriteSheet("hero", R"({"run": [{"frame_index": 0, "frame_time": 0.1}, {"frame_index": 1, "frame_time": 0.1}]})");
    registerSpriteSheet("boss", R"({"idle": [{"frame_index": 3, "frame_time": 0.5}, {"frame_index": 4, "frame_time": 0.5}]})");
    AnimationComponent animation;
    readJsonMembers(animation, parseJson(R"({"spritesheet": "hero", "current animation": "run"})"));
    ASSERT_NE(animation.frames, nullptr);
    animation.currentFrame = 1;
    animation.frameTimer = 0.01f;
    readJsonMembers(animation, parseJson(R"({"repeat": false, "spritesheet": "boss", "current animation": "idle"})"));
    EXPECT_EQ(animation.current_animation, "idle");
    ASSERT_NE(animation.frames, nullptr);
    EXPECT_EQ(animation.frames->front().frame_index, 3u);
    EXPECT_EQ(animation.currentFrame, 0u);
    EXPECT_FLOAT_EQ(animation.frameTimer, 0.5f);
    EXPECT_FALSE(animation.repeat);

    // An object without keys calls no setter: the animation is not restarted.
    animation.currentFrame = 1;
    readJsonMembers(animation, parseJson("{}"));
    EXPECT_EQ(animation.currentFrame, 1u);

    // A sheet that is replaced never leaves a frame list into the old one.
    readJsonMembers(animation, parseJson(R"({"spritesheet": "nobody"})"));
    EXPECT_EQ(animation.frames, nullptr);

    // An emitter's animation missing from its sheet leaves no animation.
    ParticleEmitterComponent emitter;
    readJsonMembers(emitter, parseJson(R"({"spriteSheet": "hero", "currentAnimation": "run"})"));
    EXPECT_EQ(emitter.currentAnimation, "run");
    EXPECT_NE(emitter.animationFrames, nullptr);
    readJsonMembers(emitter, parseJson(R"({"spriteSheet": "hero", "currentAnimation": "fly"})"));
    EXPECT_EQ(emitter.currentAnimation, "");
    EXPECT_EQ(emitter.animationFrames, nullptr);
}

TEST_F(ComponentJson, SoundTablesMergeAndWriteNameAndLoop) {
    registerSound("jump");
    registerSound("hit");
    test::LogCapture quiet;  // the sounds themselves are not decoded here

    AudioComponent audio;
    audio.handles.insert("keep", assets().getAudioSfx("hit", false));
    readJsonMembers(audio, parseJson(R"({"handles": {"a": {"name": "jump", "isLooping": true}}})"));
    readJsonMembers(audio, parseJson(R"({"handles": {"b": "jump", "c": {"name": 4}, "d": {"name": "nobody"}},
        "is_playing": true})"));
    EXPECT_TRUE(audio.is_playing);
    ASSERT_NE(audio.findEffect("keep"), nullptr);
    EXPECT_EQ(audio.findEffect("keep")->entry(), assets().findEntry("hit"));
    EXPECT_EQ(audio.findEffect("a")->entry(), assets().findEntry("jump"));
    EXPECT_TRUE((*audio.findEffect("a"))->looping);  // first looked up as looping
    EXPECT_EQ(audio.findEffect("b")->entry(), assets().findEntry("jump"));
    ASSERT_NE(audio.findEffect("c"), nullptr);
    EXPECT_EQ(audio.findEffect("c")->entry(), nullptr);
    EXPECT_EQ(audio.findEffect("d")->entry(), nullptr);

    JsonValue out;
    writeJsonValue(audio, out);
    const JsonValue& handles = out["handles"];
    EXPECT_EQ(keysOf(handles), (std::set<std::string>{"keep", "a", "b", "c", "d"}));
    EXPECT_TRUE(jsonNear(*handles.find("a"), parseJson(R"({"name": "jump", "isLooping": true})")));
    EXPECT_TRUE(jsonNear(*handles.find("keep"), parseJson(R"({"name": "hit", "isLooping": false})")));
    EXPECT_TRUE(jsonNear(*handles.find("c"), parseJson(R"({"name": "<null>", "isLooping": false})")));

    // Not an object: the table stays.
    readJsonMembers(audio, parseJson(R"({"handles": ["jump"]})"));
    EXPECT_EQ(audio.handles.countEntries(), 5u);
}
