// The HDR presentation chain on a real context: a known scene colour goes
// through tone mapping and composite into a letterboxed target.

#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_engine_gl_test.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

int channel(std::uint32_t rgba, int i) { return static_cast<int>((rgba >> (24 - 8 * i)) & 0xFF); }

class HDRChain : public test::EngineGlTest {
protected:
    void SetUp() override {
        EngineGlTest::SetUp();
        makeEngine(160, 120);  // a 160 x 90 image with 15-pixel bars above and below
        hdr = engine->addSystem<HDRControlSystem>();
        ASSERT_TRUE(startEngine("hdr"));
        // A plain look: no scanlines, no bloom, no aberration.
        HDRConfiguration& l = hdr->live();
        l.postBloomMethod = COLOR_BLOOM;
        l.scanlineController = glm::vec2(2.2f, 1.0f);
        l.bloomMin = 100.0f;
        l.maxBloomIterations = 0;  // no blur passes unless a test asks
        hdr->chromaticAberrationEnabled() = false;
    }
    // Renders one frame of the scene cleared to c and reads the centre.
    std::uint32_t presentColour(const Color& c) {
        areaHandle->camera.clearColor() = c;
        engine->startFrame();
        engine->render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        return pixel(80, 60);
    }
    void expectColour(std::uint32_t rgba, int r, int g, int b) {
        EXPECT_NEAR(channel(rgba, 0), r, 3) << std::hex << rgba;
        EXPECT_NEAR(channel(rgba, 1), g, 3) << std::hex << rgba;
        EXPECT_NEAR(channel(rgba, 2), b, 3) << std::hex << rgba;
    }

    HDRControlSystem* hdr = nullptr;
};

}  // namespace

TEST_F(HDRChain, EveryShaderLinksWithAllItsUniforms) {
    EXPECT_EQ(HDRControlSystem::instance(), hdr);
    for (std::int32_t i = 0; i < HDRControlSystem::kShaderCount; ++i) {
        ASSERT_TRUE(hdr->shader(i).isLoaded()) << HDRControlSystem::shaderName(i);
        EXPECT_TRUE(hdr->shader(i)->isLinked()) << HDRControlSystem::shaderName(i);
        for (const char* const* u = HDRControlSystem::shaderUniformNames(i); *u; ++u) {
            EXPECT_NE(hdr->uniformLocation(i, *u), -1) << HDRControlSystem::shaderName(i) << " " << *u;
        }
    }
    EXPECT_NE(hdr->colorTexture, 0u);
    EXPECT_NE(hdr->bloomTexture, 0u);
    // Made when the GL passes first blur, never when the CPU sums the bloom.
    EXPECT_EQ(hdr->blurTexture, 0u);
    EXPECT_EQ(hdr->sharpTexture, 0u);
    // Made when a composite first needs it, not at start-up.
    EXPECT_EQ(hdr->outputTexture, 0u);
    EXPECT_EQ(hdr->levelCount, 11u);
}

TEST_F(HDRChain, AUniformNameAShaderLacksIsReportedAndSetsNothing) {
    // A misspelt name, and names that belong to other shaders of the chain.
    const struct {
        std::int32_t shader;
        const char* name;
    } cases[] = {
        {HDRControlSystem::SHADER_MANUAL, "uGama"},
        {HDRControlSystem::SHADER_MANUAL, "uExposure"},
        {HDRControlSystem::SHADER_BLUR_COPY, "uConsoleTime"},
        {HDRControlSystem::SHADER_BLUR_COLOR_CONSOLE_OUT, "uWarpScale"},
    };
    for (const auto& c : cases) {
        test::LogCapture capture;
        EXPECT_EQ(hdr->uniformLocation(c.shader, c.name), -1) << c.name;
        const std::string line = std::string("HDR shader ") + HDRControlSystem::shaderName(c.shader) +
                                 " has no uniform \"" + c.name + "\"";
        EXPECT_TRUE(capture.contains(line)) << line;
        // Said once, not at every frame that asks again.
        capture.clear();
        hdr->uniformLocation(c.shader, c.name);
        EXPECT_FALSE(capture.contains(line)) << line;
    }
}

// Reads a float uniform (up to four components) of one of the chain's shaders.
static glm::vec4 uniformValue(const HDRControlSystem& hdr, std::int32_t shader, const char* name) {
    glm::vec4 v(-99.0f);
    const GLuint program = hdr.shader(shader)->program();
    const GLint at = glGetUniformLocation(program, name);
    if (at >= 0) glGetUniformfv(program, at, &v[0]);
    return v;
}

TEST_F(HDRChain, EverySettingReachesTheUniformOfItsName) {
    // Every value distinct, so that one landing in a neighbour's uniform shows.
    hdr->blurOnCpu = false;
    HDRConfiguration& l = hdr->live();
    l.inverseGamma = 0.71f;
    l.exposure = 1.37f;
    l.ambient = 0.23f;
    l.manualMin = 0.11f;
    l.manualMax = 0.9f;  // below 1: the bright pass grades the scene again
    l.bloomMin = 5.5f;
    l.colorMod = Color(0.61f, 0.62f, 0.63f, 0.64f);
    l.bloomScale = 2.9f;
    l.normaliseBloom = false;
    l.postBloomInverseGamma = 0.83f;
    l.postBloomExposure = 1.91f;
    l.scanlineController = glm::vec2(2.4f, 0.47f);
    l.screenWarpScale = 0.031f;
    l.screenEdgeSharpness = 0.0043f;
    l.consoleIntensity = 0.057f;
    l.minBloomIterations = 1;
    l.maxBloomIterations = 3;
    const glm::vec4 colorMod(0.61f, 0.62f, 0.63f, 0.64f);
    const struct Expect {
        const char* name;
        glm::vec4 value;
        int components;
    } tone[] = {{"uGamma", glm::vec4(0.71f), 1},   {"uExposure", glm::vec4(1.37f), 1}, {"uAmbient", glm::vec4(0.23f), 1},
                {"uMin", glm::vec4(0.11f), 1},     {"uMax", glm::vec4(0.9f), 1},       {"uBloomMin", glm::vec4(5.5f), 1},
                {"uColorMod", colorMod, 4}};
    // The clocks and the console's intensity as the last present left them.
    auto composite = [this] {
        const float scanline = hdr->scanlineTime, console = hdr->consoleTime;
        const float intensity = hdr->plan().consoleIntensity;
        return std::vector<Expect>{{"uBloomScale", glm::vec4(2.9f), 1},
                                   {"uGamma", glm::vec4(0.83f), 1},
                                   {"uExposure", glm::vec4(1.91f), 1},
                                   {"uScanlineController", glm::vec4(2.4f, 0.47f, 0, 0), 2},
                                   {"uTime", glm::vec4(scanline), 1},
                                   {"uScanlineTime", glm::vec4(scanline), 1},
                                   {"uWarpScale", glm::vec4(0.031f), 1},
                                   {"uEdgeSharpness", glm::vec4(0.0043f), 1},
                                   {"uConsoleIntensity", glm::vec4(intensity), 1},
                                   {"uConsoleTime", glm::vec4(console), 1}};
    };
    auto check = [this](std::int32_t shader, const Expect* begin, const Expect* end) {
        const GLuint program = hdr->shader(shader)->program();
        for (const Expect* e = begin; e != end; ++e) {
            if (glGetUniformLocation(program, e->name) < 0) continue;  // not one of this shader's
            const glm::vec4 v = uniformValue(*hdr, shader, e->name);
            for (int i = 0; i < e->components; ++i) {
                EXPECT_FLOAT_EQ(v[i], e->value[i]) << HDRControlSystem::shaderName(shader) << " " << e->name;
            }
        }
    };
    const struct {
        HDRDisplayMethod display;
        HDRPostBloomMethod post;
        std::int32_t toneShader, compositeShader;
    } cases[] = {
        {HDR_GAMMA_REINHARD, BLUR, HDRControlSystem::SHADER_GAMMA_REINHARD, HDRControlSystem::SHADER_BLUR_OUT},
        {HDR_GAMMA_EXPOSURE, COLOR_BLOOM, HDRControlSystem::SHADER_GAMMA_EXPOSURE,
         HDRControlSystem::SHADER_BLUR_COLOR_OUT},
        {HDR_MANUAL, COLOR_BLOOM_WARP, HDRControlSystem::SHADER_MANUAL, HDRControlSystem::SHADER_BLUR_COLOR_WARP_OUT},
        {HDR_MANUAL, COLOR_BLOOM_WARP_GE, HDRControlSystem::SHADER_MANUAL,
         HDRControlSystem::SHADER_BLUR_COLOR_WARP_GE_OUT},
        {HDR_MANUAL, COLOR_BLOOM_WARP_CONSOLE, HDRControlSystem::SHADER_MANUAL,
         HDRControlSystem::SHADER_BLUR_COLOR_WARP_OUT_CONSOLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kHDRPostBloomMethodNames[c.post]);
        l.displayMethod = c.display;
        l.postBloomMethod = c.post;
        presentColour(Color(0.5f, 0.5f, 0.5f));
        ASSERT_EQ(hdr->compositeShader(hdr->plan()), c.compositeShader);
        check(c.toneShader, std::begin(tone), std::end(tone));
        check(HDRControlSystem::SHADER_BRIGHT_HALF, std::begin(tone), std::end(tone));
        const std::vector<Expect> out = composite();
        check(c.compositeShader, out.data(), out.data() + out.size());
    }
    // The plain console composite: no warp, no scanlines, no edge.
    l.screenWarpScale = 0.0f;
    l.scanlineController = glm::vec2(2.4f, 1.0f);
    l.screenEdgeSharpness = 0.0f;
    presentColour(Color(0.5f, 0.5f, 0.5f));
    ASSERT_EQ(hdr->compositeShader(hdr->plan()), HDRControlSystem::SHADER_BLUR_COLOR_CONSOLE_OUT);
    std::vector<Expect> out = composite();
    out[3].value = glm::vec4(2.4f, 1.0f, 0.0f, 0.0f);
    check(HDRControlSystem::SHADER_BLUR_COLOR_CONSOLE_OUT, out.data(), out.data() + out.size());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(HDRChain, TheOutputTextureIsMadeOnlyWhenTheCompositeGoesThroughIt) {
    // A letterbox the size of the render: the composite goes straight into
    // the target and no output texture is made.
    Event size(EVENT_WINDOW_SIZE);
    size.size = SizeEvent{1280, 720};
    engine->eventQueue().dispatch(size);
    makeTarget(1280, 720);
    hdr->live().manualMax = 2.0f;
    areaHandle->camera.clearColor() = Color(1.0f, 0.5f, 0.0f);
    engine->startFrame();
    engine->render(m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    expectColour(pixel(640, 360), 128, 64, 0);
    EXPECT_EQ(hdr->outputTexture, 0u);

    // Through the output texture: made at the render size, and the same picture.
    hdr->directComposite = false;
    engine->startFrame();
    engine->render(m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    expectColour(pixel(640, 360), 128, 64, 0);
    ASSERT_NE(hdr->outputTexture, 0u);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, hdr->outputTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // Asked for again (as the editor's game view does), it is the same texture.
    const std::uint32_t made = hdr->outputTexture;
    EXPECT_EQ(hdr->outputTarget(), made);
}

TEST_F(HDRChain, ToneMappingAsTheMethodsCompute) {
    // Manual: [0, 4] becomes [0, 1].
    hdr->live().manualMin = 0.0f;
    hdr->live().manualMax = 4.0f;
    expectColour(presentColour(Color(2.0f, 1.0f, 0.5f)), 128, 64, 32);
    // Letterbox bars are black.
    const std::uint32_t bar = pixel(80, 5);
    expectColour(bar, 0, 0, 0);

    // Reinhard, gamma 1: c / (1 + c).
    hdr->live().displayMethod = HDR_GAMMA_REINHARD;
    expectColour(presentColour(Color(1.0f, 3.0f, 0.0f)), 128, 191, 0);
    // Exposure 2, inverse gamma 0.5: sqrt(1 - exp(-2c)).
    hdr->live().displayMethod = HDR_GAMMA_EXPOSURE;
    hdr->live().exposure = 2.0f;
    hdr->live().inverseGamma = 0.5f;
    expectColour(presentColour(Color(0.5f, 0.0f, 0.0f)), 203, 0, 0);
    // The override picks the method in effect; recolour and ambient grade first.
    hdr->overrideDisplay = true;
    hdr->overrideDisplayMethod = HDR_MANUAL;
    hdr->live().manualMax = 2.0f;
    hdr->live().colorMod = Color(0.5f, 1.0f, 1.0f, 1.0f);
    hdr->live().ambient = 0.5f;
    expectColour(presentColour(Color(2.0f, 0.0f, 1.0f)), 191, 64, 191);
}

TEST_F(HDRChain, BloomSpreadsTheBrightPass) {
    hdr->live().manualMax = 4.0f;
    hdr->live().bloomMin = 1.0f;
    hdr->live().bloomScale = 1.0f;
    hdr->live().normaliseBloom = false;
    hdr->live().minBloomIterations = 0;
    hdr->live().maxBloomIterations = 1;
    // 3 above the threshold of 1: display 0.75 plus a blurred bright pass of 2.
    const std::uint32_t c = presentColour(Color(3.0f, 0.5f, 0.0f));
    expectColour(c, 255, 32, 0);
    hdr->live().postBloomMethod = BLUR;  // the bloom alone
    expectColour(presentColour(Color(0.5f, 3.0f, 0.0f)), 0, 255, 0);
}

TEST_F(HDRChain, OriginalPresentsThroughThePlainCopy) {
    hdr->live().displayMethod = ORIGINAL;
    expectColour(presentColour(Color(0.25f, 0.5f, 0.75f)), 64, 128, 191);
    expectColour(pixel(80, 5), 51, 51, 51);
    // A post-bloom method outside the table also falls back.
    hdr->live().displayMethod = HDR_MANUAL;
    hdr->live().postBloomMethod = static_cast<HDRPostBloomMethod>(9);
    presentColour(Color(0.25f, 0.5f, 0.75f));
    expectColour(pixel(80, 5), 51, 51, 51);
}

TEST_F(HDRChain, AResolutionChangeRebuildsTheTargets) {
    presentColour(Color(0, 0, 0));
    const std::uint32_t oldOutput = hdr->outputTexture;
    Camera::setResolutionType(Camera::RESOLUTION_3840_2160);
    hdr->live().manualMax = 2.0f;
    expectColour(presentColour(Color(1.0f, 0.5f, 0.0f)), 128, 64, 0);
    EXPECT_EQ(hdr->targetSize[0], 3840);
    EXPECT_EQ(hdr->targetSize[1], 2160);
    EXPECT_EQ(hdr->levelCount, 12u);
    EXPECT_EQ(HDRControlSystem::levelSizes().size(), 12u);
    EXPECT_EQ(HDRControlSystem::levelSizes()[11], glm::ivec2(1, 1));
    EXPECT_NE(hdr->outputTexture, 0u);
    (void)oldOutput;
}

TEST_F(HDRChain, WhileTheGameViewShowsTheFrameOnlyTheOutputTextureIsDrawn) {
    hdr->live().manualMax = 2.0f;
    Camera& camera = areaHandle->camera;
    camera.clearColor() = Color(1.0f, 0.5f, 0.0f);
    auto fillTarget = [this] {
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, m_width, m_height);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    auto outputCentre = [this] {
        std::vector<float> texels(static_cast<std::size_t>(hdr->targetSize[0]) * hdr->targetSize[1] * 3);
        glBindTexture(GL_TEXTURE_2D, hdr->outputTexture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, texels.data());
        const std::size_t at = (static_cast<std::size_t>(hdr->targetSize[1] / 2) * hdr->targetSize[0] +
                                static_cast<std::size_t>(hdr->targetSize[0] / 2)) * 3;
        return glm::vec3(texels[at], texels[at + 1], texels[at + 2]);
    };

    // As the editor shows its game view: the frame goes into the output
    // texture, and the window is only cleared for the editor's windows.
    engine->setGameViewShown(0, 0, 160, 90);
    engine->startFrame();
    camera.setWindowSize(160, 90);
    fillTarget();
    engine->render(m_framebuffer);
    ASSERT_NE(hdr->outputTexture, 0u);
    const glm::vec3 shown = outputCentre();
    EXPECT_NEAR(shown.r, 0.5f, 0.01f);
    EXPECT_NEAR(shown.g, 0.25f, 0.01f);
    EXPECT_NEAR(shown.b, 0.0f, 0.01f);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    for (const auto& [x, y] : {std::pair{80, 60}, std::pair{80, 5}, std::pair{2, 117}}) {
        expectColour(pixel(x, y), 0, 0, 0);
    }

    // The offscreen present on its own draws into no framebuffer of the
    // caller's, whether the chain runs or the plain scene is the frame.
    for (const HDRDisplayMethod method : {HDR_MANUAL, ORIGINAL}) {
        hdr->live().displayMethod = method;
        camera.clearColor() = Color(0.0f, 1.0f, 0.0f);
        camera.bindFrameBuffer();
        camera.clear();
        fillTarget();
        camera.presentFrameOffscreen();
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        for (const auto& [x, y] : {std::pair{80, 60}, std::pair{80, 5}}) {
            expectColour(pixel(x, y), 255, 0, 255);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
