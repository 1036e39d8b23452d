// Lights without a GL context: the component's setters and geometry, the
// per-step colour state, the occluder selection and the recorded passes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/core/oska_random.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_light_renderer_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

// The scene constants the geometry checks are worked from: pi in single precision, so 2 * kPi is
// the full circle the setters cut arcs to, and a 16:9 view.
constexpr float kPi = 3.1415927f;
constexpr float kAspect = 16.0f / 9.0f;

// The countdown sits behind the && so that only passes with the name use it up: nth 0 gives the
// first match, 1 the second, and null comes back when there are fewer. The pointer goes into the
// recorded list, so look a pass up again after another step.
const gfx::RenderPass* findPass(const char* name, int nth = 0) {
    for (const gfx::RenderPass& p : gfx::renderPasses()) {
        if (p.name == name && nth-- == 0) return &p;
    }
    return nullptr;
}

// Each comparison adds 0 or 1, so a name that was not recorded gives 0.
int countPasses(const char* name) {
    int n = 0;
    for (const gfx::RenderPass& p : gfx::renderPasses()) n += p.name == name;
    return n;
}

// Names are compared by their characters, not by pointer, and entries with a null name are passed
// over. Null means the pass has no such uniform.
const ShaderUniformValue* uniform(const gfx::RenderPass& pass, const char* name) {
    for (const PassUniform& u : pass.uniforms) {
        if (u.name && std::strcmp(u.name, name) == 0) return &u.value;
    }
    return nullptr;
}

}  // namespace

TEST(LightComponentSetters, ClampTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One row per arc: the value given, the value kept, and whether the light's length (the y
    // scale) is set to 0.
    struct Arc {
        float in, stored;
        bool flattens;
    };
    // Arcs are kept from 0.05 to a full circle: 0 and NaN both end at 0.05, and 7.0 is cut to
    // 6.2831855. From the rows here, 1.0 leaves the length at 2 while pi and above flatten it to
    // 0.
    for (const Arc& c : {Arc{0.0f, 0.05f, false}, Arc{nan, 0.05f, false}, Arc{1.0f, 1.0f, false},
                         Arc{kPi, kPi, true}, Arc{7.0f, 6.2831855f, true}}) {
        LightComponent light;
        light.setConeArc(c.in);
        EXPECT_FLOAT_EQ(light.cone_angle, c.stored) << c.in;
        EXPECT_EQ(light.transform.localScale(), glm::vec3(12.0f, c.flattens ? 0.0f : 2.0f, 0.0f)) << c.in;
    }
    LightComponent light;
    light.setFractionOccluded(2.0f);
    EXPECT_EQ(light.fraction_occluded, 1.0f);
    light.setFractionOccluded(-1.0f);
    EXPECT_EQ(light.fraction_occluded, 0.0f);
    // The two parts have limits of their own: 1.5 is cut to 1 and 12 to 10.
    light.setEdgeBlur({1.5f, 12.0f});
    EXPECT_EQ(light.edge_blur, glm::vec2(1.0f, 10.0f));
    light.setFalloffCoeff(nan);
    EXPECT_EQ(light.falloff_coeff, 0.0f);
    light.setAngularFalloff(-3.0f);
    EXPECT_EQ(light.angular_falloff, 0.0f);
    // An empty optional leaves that setting as it was: here only the factor is given, and 3 is cut
    // to 1. The next call gives only the flag, and the factor must still be 1.
    light.setOnOffInterpolation(std::nullopt, 3.0f);
    EXPECT_FALSE(light.color_interp_active);
    EXPECT_EQ(light.color_interp_mod, 1.0f);
    light.setOnOffInterpolation(true, std::nullopt);
    EXPECT_TRUE(light.color_interp_active);
    EXPECT_EQ(light.color_interp_mod, 1.0f);

    // The two points lie 3 apart along y, which gives an x scale of 6, twice the distance. The
    // length is flattened, and the turn of a quarter circle points the light from the first point
    // to the second.
    light.placeBetween({1.0f, 1.0f, 0.0f}, {1.0f, 4.0f, 0.0f});
    EXPECT_EQ(light.transform.localScale(), glm::vec3(6.0f, 0.0f, 0.0f));
    EXPECT_NEAR(light.transform.localRotation().z, kPi / 2.0f, 1e-5f);  // towards +y
}

TEST(LightGeometry, TheDefaultLightAndTheRoundLight) {
    Transform entity;  // the entity's transform: scale (1, 1, 1)
    LightComponent light;
    // The light's transform hangs under a plain local one, so the geometry can be worked out with
    // no entity, area or renderer.
    light.transform.setParent(&entity);
    // The height ratio, as the renderer has it for a 1920 by 1080 picture: 1080 / 768 = 1.40625.
    const float k = 1.40625f;
    light.updateGeometry(kAspect, k);
    const LightGeometry& g = light.geometry;
    // With the default scale of 12 by 2, half the length over the radius is 1 / 12. The same 1 /
    // 12 is added to sin(pi / 4) = 0.7071 for the warp scale of 0.7904 below.
    EXPECT_NEAR(g.y_offset, -1.0f / 12.0f, 1e-5f);
    EXPECT_NEAR(g.warp_scale, 1.0f / 12.0f + std::sin(kPi / 4.0f), 1e-5f);
    EXPECT_NEAR(g.warp_scale, 0.7904f, 1e-4f);
    // In numbers: 12 * 16 / 9 * 0.7904 is about 16.86, which puts the origin about 8.43 up in
    // light space, and dividing by k makes the occlusion rectangle about 11.99 wide.
    EXPECT_NEAR(g.quad_size, 12.0f * kAspect * g.warp_scale, 1e-4f);
    // The light origin goes to (0, q/2) in light space, the square's edge.
    const glm::vec4 origin = g.light_view * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(origin.x, 0.0f, 1e-4f);
    EXPECT_NEAR(origin.y, 0.5f * g.quad_size, 1e-4f);
    // The occlusion rectangle bounds the square in the world: q / k on a side.
    EXPECT_NEAR(g.occlusion_rect.x1 - g.occlusion_rect.x0, g.quad_size / k, 1e-3f);

    // A full circle spreads to both sides of its origin, so the offset becomes half the square and
    // the warp scale 1: the origin moves from the square's edge to its middle.
    LightComponent round;
    round.transform.setParent(&entity);
    round.setConeArc(2.0f * kPi);
    round.updateGeometry(kAspect, k);
    EXPECT_NEAR(round.geometry.y_offset, 0.5f, 1e-5f);
    EXPECT_NEAR(round.geometry.warp_scale, 1.0f, 1e-5f);
    const glm::vec4 centre = round.geometry.light_view * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(centre.y, 0.0f, 1e-4f);  // centred in its square

    // A negative length is flattened at the next update.
    LightComponent negative;
    negative.transform.setParent(&entity);
    // Set on the transform itself, so the negative length reaches updateGeometry without passing a
    // setter of the light.
    negative.transform.setScale({12.0f, -2.0f, 0.0f});
    negative.updateGeometry(kAspect, k);
    EXPECT_EQ(negative.transform.localScale().y, 0.0f);

    // An arc of 0 written past the setter (files, scripts) stays finite.
    LightComponent zero;
    zero.transform.setParent(&entity);
    zero.cone_angle = 0.0f;
    zero.updateGeometry(kAspect, k);
    EXPECT_TRUE(std::isfinite(zero.geometry.y_offset));
    EXPECT_TRUE(std::isfinite(zero.geometry.warp_scale));
}

namespace {

// A headless game with one area, two materials and helpers that put lights and sprites in it. A
// test builds its scene, calls game.step(), then reads the recorded passes and the renderer's
// counters.
struct LightRecording : ::testing::Test {
    LightRecording() : area(game.createArea()) {
        // A fixed camera, so that the positions written in the tests do not depend on what a new
        // area starts with.
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        Assets& assets = game.engine().assets();
        texture = assets.createTexture("light test texture", false);
        textured = assets.createMaterial("light test material", TEXTURED, ALPHA_BLENDING);
        // Only this material gets a diffuse texture; the occluder selection test relies on the
        // other having none.
        textured->diffuse = texture;
        untextured = assets.createMaterial("light test plain", COLORED, ALPHA_BLENDING);
    }
    ~LightRecording() override {
        // Users go before what they use: first the entities, whose sprites hold the materials,
        // then the materials, one of which holds the texture, and the texture last.
        area.clearEntities();
        textured.release();
        untextured.release();
        texture.release();
    }
    LightRendererSystem& renderer() { return *game.engine().getSystem<LightRendererSystem>(); }
    // Adds a round light of radius scale 4. Being a full circle, its square is centred on the
    // entity, which the output pass check relies on. lightEntity keeps only the entity of the
    // latest call.
    LightComponent* light(glm::vec3 at) {
        Entity* e = area.createEntity("Light");
        lightEntity = e;
        e->transform().setPosition(at);
        LightComponent* l = e->addComponent<LightComponent>();
        l->setConeArc(2.0f * kPi);
        l->transform.setScale({4.0f, 0.0f, 0.0f});
        return l;
    }
    // The position is the sprite's lower corner in x and y, and the scale its extent from there.
    // Its light flags are cleared so that no light skips it unless a test sets them again.
    SpriteComponent* sprite(glm::vec3 at, glm::vec3 scale, const AssetHandle<RenderMaterial2>& material) {
        Entity* e = area.createEntity("Sprite");
        e->transform().setPosition(at);
        e->transform().setScale(scale);
        SpriteComponent* s = e->addComponent<SpriteComponent>();
        s->material = material;
        s->ignored_light_flags = 0;
        return s;
    }

    // Must stay declared before area: members are set up in this order, and area is taken from
    // game. It also outlives the handles below.
    test::HeadlessGame game;
    Area& area;
    Entity* lightEntity = nullptr;
    AssetHandle<Texture2D> texture;
    AssetHandle<RenderMaterial2> textured;
    AssetHandle<RenderMaterial2> untextured;
};

}  // namespace

TEST_F(LightRecording, ThreePassesPerVisibleLight) {
    LightComponent* l = light({8.0f, 4.5f, 0.0f});
    l->edge_blur = {0.2f, 4.0f};
    game.step();
    const std::uint32_t size = LightRendererSystem::mapSizeFor(Camera::renderWidth());
    EXPECT_EQ(renderer().mapSize(), size);
    EXPECT_EQ(renderer().lightsVisited, 1u);
    EXPECT_EQ(renderer().lightsRendered, 1u);
    const gfx::RenderPass* occlusion = findPass(LightRendererSystem::kOcclusionPass);
    const gfx::RenderPass* shadow = findPass(LightRendererSystem::kShadowMapPass);
    const gfx::RenderPass* output = findPass(LightRendererSystem::kOutputPass);
    ASSERT_TRUE(occlusion && shadow && output);
    EXPECT_EQ(occlusion->flags, gfx::PASS_CUSTOM_MATERIAL);
    EXPECT_EQ(shadow->flags, gfx::PASS_CUSTOM_MATERIAL);
    EXPECT_EQ(output->flags, gfx::PASS_CUSTOM_MATERIAL);
    // The pointers go into the same list, so a lower address means recorded earlier: occluders
    // first, then the shadow map, then the lit square.
    EXPECT_LT(occlusion, shadow);
    EXPECT_LT(shadow, output);

    // The shadow map pass: its uniforms and one map-wide quad.
    EXPECT_EQ(uniform(*shadow, "uTexture")->get<std::int32_t>(), 1);
    EXPECT_EQ(uniform(*shadow, "uResolution")->get<glm::vec2>(), glm::vec2(float(size), float(size)));
    // Half of the full circle that light() sets. The inner offset of 0.5 and the scale of 1 are
    // the round light's values from the geometry test above.
    EXPECT_FLOAT_EQ(uniform(*shadow, "uHalfArc")->get<float>(), kPi);
    EXPECT_FLOAT_EQ(uniform(*shadow, "uY_offset_inner")->get<float>(), 0.5f);
    EXPECT_FLOAT_EQ(uniform(*shadow, "uY_offset_outer")->get<float>(), 0.0f);
    EXPECT_FLOAT_EQ(uniform(*shadow, "uScale")->get<float>(), 1.0f);
    ASSERT_EQ(shadow->textures.size(), 1u);
    // The same unit that uTexture names, or the shader would sample another texture.
    EXPECT_EQ(shadow->textures[0].unit, 1);
    // Without this flag a pass with no quad at all would go through the loop unchecked and pass.
    bool quad = false;
    for (const gfx::Command& c : shadow->commands) {
        if (c.kind == gfx::CMD_VIEWPORT) {
            // The shadow map is a single row, as wide as the map size.
            EXPECT_EQ(c.viewport.height, 1);
        }
        if (c.kind != gfx::CMD_QUAD) continue;
        quad = true;
        EXPECT_EQ(c.quad.positions[1][0], float(size));
        EXPECT_EQ(c.quad.positions[1][1], 1.0f);
    }
    EXPECT_TRUE(quad);

    // The output pass: the light's uniforms and its square around the light.
    EXPECT_EQ(uniform(*output, "uEdgeBlur")->get<glm::vec2>(), glm::vec2(0.2f, 4.0f));
    // The scene leaves these three alone, so they show the component's defaults reaching the
    // shader.
    EXPECT_FLOAT_EQ(uniform(*output, "uOccludeFraction")->get<float>(), 0.5f);
    EXPECT_FLOAT_EQ(uniform(*output, "uPower")->get<float>(), 1.0f);
    EXPECT_FLOAT_EQ(uniform(*output, "uAngFalloff")->get<float>(), 1.0f);
    for (const gfx::Command& c : output->commands) {
        if (c.kind != gfx::CMD_QUAD) continue;
        // A quarter of each of the four corners adds up to the square's centre, which must be the
        // light's own position.
        float cx = 0, cy = 0;
        for (auto& p : c.quad.positions) {
            cx += p[0] / 4.0f;
            cy += p[1] / 4.0f;
        }
        EXPECT_NEAR(cx, 8.0f, 1e-3f);
        EXPECT_NEAR(cy, 4.5f, 1e-3f);
        EXPECT_EQ(c.quad.uvs[0][0], 1.0f);
        EXPECT_EQ(c.quad.uvs[2][1], 0.0f);
        EXPECT_EQ(c.quad.colors[0][0], 1.0f);
    }
}

TEST_F(LightRecording, CulledFadedAndDegenerateLightsRecordNothing) {
    LightComponent* l = light({8.0f, 4.5f, 0.0f});
    // 0.003 is under 1 / 255, about 0.0039, so the light could not change an 8-bit picture. It
    // still counts as visited, only not as rendered.
    l->color = Color(1, 1, 1, 0.003f);  // below 1/255
    game.step();
    EXPECT_EQ(countPasses(LightRendererSystem::kOutputPass), 0);
    EXPECT_EQ(renderer().lightsVisited, 1u);

    // Each case puts back what the one before it changed, so that a single reason is at work at a
    // time.
    l->color = Color(1, 1, 1, 1);
    l->transform.setScale({0.0f, 0.0f, 0.0f});  // no size: degenerate
    game.step();
    EXPECT_EQ(renderer().lightsRendered, 0u);

    l->transform.setScale({4.0f, 0.0f, 0.0f});
    area.camera.setPosition({100.0f, 100.0f, 0.0f});  // out of view
    game.step();
    EXPECT_EQ(renderer().lightsRendered, 0u);

    // A mirrored entity mirrors its light, which stays visible.
    area.camera.setPosition({0.0f, 0.0f, 0.0f});
    lightEntity->transform().setScale({-1.0f, 1.0f, 1.0f});
    game.step();
    EXPECT_EQ(renderer().lightsRendered, 1u);
    // The negative scale must not leave the bounds with their left and right sides swapped.
    EXPECT_LT(l->world_bounds.x0, l->world_bounds.x1);
}

TEST_F(LightRecording, OccluderSelection) {
    LightComponent* l = light({8.0f, 4.5f, 0.0f});
    // A first step only to have the occlusion rectangle worked out; the sprites are then placed by
    // its right edge. The light does not move, so the rectangle still holds in the second step.
    game.step();
    const Rect2f r = l->geometry.occlusion_rect;
    sprite({9.0f, 4.0f, 0.0f}, {0.5f, 1.0f, 1.0f}, textured);              // inside
    sprite({r.x1, 4.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, textured);               // touches the right edge
    sprite({r.x1 + 0.01f, 4.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, textured);       // just outside
    sprite({9.0f, 4.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, untextured);            // no diffuse texture
    SpriteComponent* masked = sprite({9.0f, 4.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, textured);
    masked->ignored_light_flags = 0x10000;                                  // ignored by default lights
    game.step();
    // The inside one and the one whose left side lies exactly on the edge: touching counts, 0.01
    // further does not.
    EXPECT_EQ(l->occluders_drawn, 2u);
    EXPECT_EQ(renderer().occludersDrawnTotal, 2u);
    const gfx::RenderPass* occlusion = findPass(LightRendererSystem::kOcclusionPass);
    ASSERT_NE(occlusion, nullptr);
    EXPECT_EQ(occlusion->projection, l->geometry.light_projection);
    EXPECT_EQ(occlusion->view, l->geometry.light_view);
    int lists = 0;
    for (const gfx::Command& c : occlusion->commands) {
        if (c.kind != gfx::CMD_QUAD_LIST) continue;
        ++lists;
        // The sprites stand at z 0 but are drawn at -10, in the vertices as well as in the
        // command's sort depth.
        EXPECT_EQ(c.head.z, -10.0f);
        // Two sprites of four vertices each. The command holds only a place in the shared staging
        // vertices, where the sprite made first comes first: from (9, 4) to (9 + 0.5, 4 + 1).
        EXPECT_EQ(c.quadList.vertexCount, 8u);
        const Vertex* v = gfx::stagingVertices() + c.quadList.firstStaging;
        EXPECT_FLOAT_EQ(v[0].position.x, 9.0f);
        EXPECT_FLOAT_EQ(v[0].position.y, 4.0f);
        EXPECT_FLOAT_EQ(v[0].position.z, -10.0f);
        EXPECT_FLOAT_EQ(v[2].position.x, 9.5f);
        EXPECT_FLOAT_EQ(v[2].position.y, 5.0f);
    }
    // Both sprites share a material and go out as one list; the count also shows that the loop's
    // checks ran.
    EXPECT_EQ(lists, 1);

    // A light that ignores no sprites is shadowed by the masked one too.
    l->ignored_sprite_flags = 0;
    game.step();
    EXPECT_EQ(l->occluders_drawn, 3u);
}

TEST_F(LightRecording, OnlyTheFirst2730SpritesAreExamined) {
    LightComponent* l = light({8.0f, 4.5f, 0.0f});
    // Fills the whole allowance with sprites the light cannot reach. The one added after them
    // stands where the selection test's inside sprite was drawn, yet is not reached: the limit is
    // on sprites looked at, not on sprites accepted.
    for (std::uint32_t i = 0; i < LightRendererSystem::kMaxOccluders; ++i) {
        sprite({0.5f, 0.5f, 0.0f}, {0.1f, 0.1f, 1.0f}, textured);  // far from the light
    }
    sprite({9.0f, 4.0f, 0.0f}, {0.5f, 1.0f, 1.0f}, textured);
    game.step();
    EXPECT_EQ(l->occluders_drawn, 0u);
}

TEST_F(LightRecording, ColourStateTable) {
    // updateLight is called directly on lights outside the area, so each row sets its own time
    // step.
    LightRendererSystem& r = renderer();
    // Gradient: wrapping, stopping at 1 and at 0, standing still at dt 0.
    LightComponent g;
    g.single_color = false;
    g.interpColor.addKey(Color(0, 0, 0, 1), 0.0f, false);
    g.interpColor.addKey(Color(1, 1, 1, 1), 1.0f, false);
    // 0.9 + 0.5 * 0.4 = 1.1, which wraps to 0.1; the gradient from black to white then gives 0.1.
    g.interpTime = 0.9f;
    g.interpTimescale = 0.5f;
    r.updateLight(g, 0.4f);
    EXPECT_NEAR(g.interpTime, 0.1f, 1e-5f);
    EXPECT_NEAR(g.color.r, 0.1f, 1e-5f);
    r.updateLight(g, 0.0f);
    EXPECT_NEAR(g.interpTime, 0.1f, 1e-5f);
    // Without repeat the time stops at the end: 0.1 + 0.5 * 4 = 2.1 is held at 1 and playing ends.
    // Backwards, 1 - 4 = -3 is held at 0 in the same way.
    g.interpEndRepeat = false;
    r.updateLight(g, 4.0f);
    EXPECT_EQ(g.interpTime, 1.0f);
    EXPECT_FALSE(g.interpPlaying);
    g.interpPlaying = true;
    g.interpTimescale = -1.0f;
    r.updateLight(g, 4.0f);
    EXPECT_EQ(g.interpTime, 0.0f);
    EXPECT_FALSE(g.interpPlaying);
    g.interpPlaying = true;
    g.interpEndRepeat = true;
    // A time that is not a number starts over at 0, so it cannot stay in the light for good.
    g.interpTime = std::numeric_limits<float>::quiet_NaN();
    r.updateLight(g, 0.016f);
    EXPECT_EQ(g.interpTime, 0.0f);

    // Flicker with all restart times 0 toggles at every step.
    seedRandom(7);
    LightComponent f;
    f.flicker_active = true;
    for (int i = 0; i < 4; ++i) {
        r.updateLight(f, 0.016f);
        // The light starts on, so the first step turns it off and the odd ones turn it on again.
        // While off it shows transparent black, not its own colour.
        EXPECT_EQ(f.light_on, i % 2 == 1) << i;
        EXPECT_EQ(f.current_color, f.light_on ? f.color : Color(0, 0, 0, 0));
    }
    // The first numbers of the pair bound the wait after switching off, 1.0 to 1.5; the second
    // ones, 2.0 to 3.0, must not be used here.
    f.min_restart_timers = {1.0f, 2.0f};
    f.max_restart_timers = {1.5f, 3.0f};
    f.light_on = true;
    f.flicker_timer = 0.0f;
    r.updateLight(f, 0.016f);
    EXPECT_FALSE(f.light_on);
    EXPECT_GE(f.flicker_timer, 1.0f);
    EXPECT_LT(f.flicker_timer, 1.5f);
    r.updateLight(f, 0.0f);  // dt 0: the timer stands still
    EXPECT_FALSE(f.light_on);

    // On/off fading by the factor each step; off stops once under 0.0001.
    LightComponent fade;
    fade.setOnOffInterpolation(true, 0.5f);
    fade.current_color = Color(0, 0, 0, 0);
    fade.color = Color(1, 0.5f, 0, 0.8f);
    EXPECT_TRUE(r.updateLight(fade, 0.016f));
    // Red, green and blue go half of the way to the target, while the alpha takes the target's 0.8
    // at once.
    EXPECT_EQ(fade.current_color, Color(0.5f, 0.25f, 0, 0.8f));
    fade.setLightOn(false);
    EXPECT_TRUE(r.updateLight(fade, 0.016f));
    // Fading out halves the colour again but leaves the alpha at 0.8; it drops to 0 only when the
    // fade is over and updateLight returns false.
    EXPECT_EQ(fade.current_color, Color(0.25f, 0.125f, 0, 0.8f));
    // From 0.25 it takes about a dozen halvings to get under 0.0001. The limit of 100 makes a fade
    // that never ends fail instead of hang.
    int steps = 0;
    while (r.updateLight(fade, 0.016f) && steps < 100) ++steps;
    EXPECT_LT(steps, 100);
    EXPECT_EQ(fade.current_color.a, 0.0f);
}

// In editor mode a light is drawn as the designer set it and nothing the
// renderer derives is written back into it: a save made there keeps the
// designer's values, whatever the flicker, fade or gradient would do.
TEST_F(LightRecording, EditorModeDrawsLightsWithoutChangingThem) {
    LightComponent* plain = light({8.0f, 4.5f, 0.0f});
    plain->color = Color(1.0f, 0.0f, 0.0f, 1.0f);
    // Unlike the light's colour, so that a write from the renderer would show in the saved text.
    plain->current_color = Color(0.1f, 0.2f, 0.3f, 1.0f);
    plain->flicker_active = true;
    plain->flicker_timer = -1.0f;  // due: a step would switch it off
    LightComponent* faded = light({7.0f, 4.0f, 0.0f});
    faded->setOnOffInterpolation(true, 0.5f);
    faded->color = Color(0.0f, 1.0f, 0.0f, 1.0f);
    faded->current_color = Color(0.0f, 0.0f, 0.0f, 0.0f);
    LightComponent* gradient = light({9.0f, 5.0f, 0.0f});
    gradient->single_color = false;
    gradient->interpColor.addKey(Color(0, 0, 1, 1), 0.0f, false);
    // Both keys are blue, so the drawn colour is blue at whatever time it is read, and the grey
    // set below must not appear.
    gradient->interpColor.addKey(Color(0, 0, 1, 1), 1.0f, false);
    gradient->color = Color(0.5f, 0.5f, 0.5f, 1.0f);
    gradient->interpTime = 0.25f;

    // The light as JSON text, so one comparison covers every value that is written to a file.
    auto saved = [](const LightComponent& l) {
        JsonValue out;
        writeJsonValue(l, out);
        return JsonValue::toString(out, false);
    };
    const std::string before[3] = {saved(*plain), saved(*faded), saved(*gradient)};
    game.engine().setPendingMode(MODE_EDITOR);
    for (int i = 0; i < 5; ++i) game.step();
    // The mode was only requested above; this makes sure that the steps really ran in the editor,
    // or the comparisons would prove nothing.
    ASSERT_EQ(game.engine().getMode(), MODE_EDITOR);
    EXPECT_EQ(saved(*plain), before[0]);
    EXPECT_EQ(saved(*faded), before[1]);
    EXPECT_EQ(saved(*gradient), before[2]);
    EXPECT_TRUE(plain->light_on);
    EXPECT_EQ(plain->flicker_timer, -1.0f);

    // Each light is drawn in the colour it shows: its colour, or its
    // gradient's at its time, at once (no fade in the editor).
    EXPECT_EQ(renderer().lightsRendered, 3u);
    std::vector<Color> drawn;
    for (const gfx::RenderPass& p : gfx::renderPasses()) {
        if (p.name != LightRendererSystem::kOutputPass) continue;
        for (const gfx::Command& c : p.commands) {
            if (c.kind == gfx::CMD_QUAD) drawn.emplace_back(c.quad.colors[0][0], c.quad.colors[0][1], c.quad.colors[0][2], c.quad.colors[0][3]);
        }
    }
    ASSERT_EQ(drawn.size(), 3u);
    // In the order the lights were made. The second is full green although its current colour is
    // still transparent black.
    EXPECT_EQ(drawn[0], Color(1, 0, 0, 1));
    EXPECT_EQ(drawn[1], Color(0, 1, 0, 1));
    EXPECT_EQ(drawn[2], Color(0, 0, 1, 1));

    // Play runs the light's own per-step state again.
    game.engine().setPendingMode(MODE_PLAYING);
    game.step();
    EXPECT_FALSE(plain->light_on);
    // One step's half of the way from black to green. Had the five editor steps moved the fade
    // along, the green would be above 0.5.
    EXPECT_EQ(faded->current_color, Color(0.0f, 0.5f, 0.0f, 1.0f));
}

TEST_F(LightRecording, MapSizeFollowsTheRenderWidth) {
    // The resolution is shared by all cameras, not held by the fixture, so it is put back at the
    // end for the tests that follow.
    const std::int32_t type = Camera::resolutionType();
    Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
    game.step();
    // 0.4 of the render width: 1920 gives 768 and 1280 gives 512. The height ratio is the render
    // height over that size, 1080 / 768 and 720 / 512, so it is the same for both.
    EXPECT_EQ(renderer().mapSize(), 768u);
    EXPECT_FLOAT_EQ(renderer().heightRatio(), 1.40625f);
    Camera::setResolutionType(Camera::RESOLUTION_1280_720);
    game.step();
    EXPECT_EQ(renderer().mapSize(), 512u);
    EXPECT_FLOAT_EQ(renderer().heightRatio(), 1.40625f);
    // The far corner of the one-row map, (512, 1), lands on a corner of clip space, so the
    // map-wide quad of the shadow pass reaches the edge of its target.
    EXPECT_EQ(renderer().shadowMapProjection() * glm::vec4(512.0f, 1.0f, 0.0f, 1.0f), glm::vec4(1, -1, 0, 1));
    Camera::setResolutionType(type);
}
