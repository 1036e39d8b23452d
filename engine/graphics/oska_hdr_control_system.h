#pragma once
// The look of the final picture: one live set of HDR settings, blended over
// time between stored presets, and the chain that presents every rendered
// frame through them (tone mapping, bloom, composite, letterboxed copy).
//
// The settings, presets, transitions and clocks make no GL call. The render
// targets and shaders are built at onInitialize when the graphics back end
// runs; present() then needs the OpenGL context current.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/core/oska_system.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_cpu_bloom.h"
#include "engine/graphics/oska_cpu_tone.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_shader.h"

namespace oska {

// Tone mapping of the scene; stored by name.
enum HDRDisplayMethod : std::int32_t {
    ORIGINAL = 0,  // no HDR chain: the camera copies the scene itself
    HDR_GAMMA_REINHARD = 1,
    HDR_GAMMA_EXPOSURE = 2,
    HDR_MANUAL = 3,
};
constexpr int kHDRDisplayMethodCount = 4;
extern const char* const kHDRDisplayMethodNames[kHDRDisplayMethodCount];

// Composite of colour and bloom; stored by name.
enum HDRPostBloomMethod : std::int32_t {
    BLUR = 0,
    COLOR_BLOOM = 1,
    COLOR_BLOOM_WARP = 2,
    COLOR_BLOOM_WARP_GE = 3,
    COLOR_BLOOM_WARP_CONSOLE = 4,
};
constexpr int kHDRPostBloomMethodCount = 5;
extern const char* const kHDRPostBloomMethodNames[kHDRPostBloomMethodCount];

// Indexes of the configuration table.
enum HDRconfigurations : std::int32_t {
    CURRENT = 0,         // the live settings
    CURRENT_BUFFER = 1,  // snapshot of the live settings when a transition starts from them
    BLACK = 2,
    BLACK_CONSOLE = 3,
    WHITE = 4,
    IN_GAME = 5,
    IN_MENU = 6,
    IN_MENU_FAST = 7,
    IN_MENU_CONSOLE = 8,
    CONSOLE = 9,
    // Exponent sets shaping transitions.
    DEFAULT_EXP_SCALE = 10,
    FAST_IN_POW_05_TINT_EXP_SCALE = 11,
    FAST_IN_POW_05_EXP_SCALE = 12,
    FAST_OUT_POW_2_EXP_SCALE = 13,
};
constexpr int kHDRConfigurationCount = 14;
extern const char* const kHDRConfigurationNames[kHDRConfigurationCount];

struct HDRConfiguration {
    float duration = 0.0f;  // seconds a transition into this record takes
    HDRDisplayMethod displayMethod = HDR_MANUAL;
    HDRPostBloomMethod postBloomMethod = COLOR_BLOOM_WARP;
    float inverseGamma = 1.0f;
    float exposure = 1.0f;
    float ambient = 0.0f;
    float manualMin = 0.0f;
    float manualMax = 1.0f;
    Color colorMod{1.0f, 1.0f, 1.0f, 1.0f};  // recolour (rgb) and saturation (a)
    float bloomMin = 1.0f;                   // threshold of the bright pass
    float bloomScale = 11.0f;
    float postBloomInverseGamma = 1.0f;
    float postBloomExposure = 1.0f;
    std::uint32_t maxBloomIterations = 11;  // one past the last blurred level
    std::uint32_t minBloomIterations = 0;   // first blurred level
    float aberrationOffset = -1.2f;
    float scanlineTimescale = 0.05f;
    float consoleTimescale = 1.0f;
    float screenWarpScale = 0.0f;
    float screenEdgeSharpness = 0.0f;
    bool normaliseBloom = true;  // divide bloomScale by the number of blurred levels
    glm::vec2 scanlineController{2.2f, 1.0f};
    float consoleIntensity = 0.1f;
};

// What the settings store for a gamma edited as g: 1 / g, with g of magnitude
// below 0.00001 taken as +-0.00001 (a NaN as +0.00001).
float hdrInverseGamma(float gamma);

// The table the system starts with, indexed by HDRconfigurations.
void defaultHDRConfigurations(HDRConfiguration out[kHDRConfigurationCount]);

// Bloom levels of a W x H chain: floor(log2(max(W, H))) + 1 of them, level i
// measuring max(W >> i, 1) x max(H >> i, 1). Touches no GL state.
std::uint32_t bloomLevelCount(std::int32_t width, std::int32_t height);
std::vector<glm::ivec2> bloomLevelSizes(std::int32_t width, std::int32_t height);

// What one presentation draws with, worked out from the settings without GL.
struct HDRFramePlan {
    bool present = false;  // false: the camera copies the scene itself
    HDRDisplayMethod displayMethod = ORIGINAL;  // the method in effect
    HDRPostBloomMethod postBloomMethod = BLUR;
    std::uint32_t lo = 0;  // levels lo .. hi - 1 are blurred
    std::uint32_t hi = 0;
    std::int32_t layersMax = 0;
    std::int32_t layersMin = 0;
    float bloomScale = 0.0f;
    float edgeSharpness = 0.0f;
    float consoleIntensity = 0.0f;
    float aberrationOffset = 0.0f;  // in texture units
    // The console composite leaves every pixel where it is, unlined and
    // without an edge: its plain form draws it (see compositeShader).
    bool plainConsole = false;
};

class HDRControlSystem final : public System {
public:
    static constexpr std::int32_t kShaderCount = 13;
    // The shaders of the chain, in the order of shaderName().
    enum ShaderIndex : std::int32_t {
        SHADER_BLUR_COPY = 0,
        SHADER_BLUR_COLOR_OUT = 1,
        SHADER_BLUR_COLOR_WARP_OUT = 2,
        SHADER_BLUR_COLOR_WARP_OUT_CONSOLE = 3,
        SHADER_BLUR_COLOR_WARP_GE_OUT = 4,
        SHADER_BLUR_OUT = 5,
        SHADER_GAMMA_REINHARD = 6,
        SHADER_MANUAL = 7,
        SHADER_GAMMA_EXPOSURE = 8,
        SHADER_BLUR_SUM = 9,
        SHADER_BRIGHT_HALF = 10,
        SHADER_BRIGHT_TONE = 11,
        SHADER_BLUR_COLOR_CONSOLE_OUT = 12,  // the console composite without warp, scanlines or edge
    };
    static const char* shaderName(std::int32_t index);
    static constexpr const char* kVertexPath = "assets/shaders/HDR/generic.vs";
    // The uniforms each shader's locations are looked up for (null-terminated).
    static const char* const* shaderUniformNames(std::int32_t index);
    static constexpr std::int32_t kMaxUniforms = 12;

    HDRControlSystem();
    ~HDRControlSystem() override;
    HDRControlSystem(const HDRControlSystem&) = delete;
    HDRControlSystem& operator=(const HDRControlSystem&) = delete;

    const char* getName() const override { return "HDRControlSys"; }
    void onInitialize(Engine& engine) override;
    void onFrameBegin(Engine& engine, Area& area) override;
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onEvent(Engine& engine, Area& area, const Event& event) override;
    void onDeInitialize(Engine& engine) override;

    // The system the camera presents through; null while none exists.
    static HDRControlSystem* instance() { return s_instance; }

    // ---- settings and transitions -----------------------------------------
    HDRConfiguration& live() { return configurations[CURRENT]; }
    // The live chromatic aberration offset; the camera movement system raises
    // it for one step while the camera shakes.
    float& liveAberrationOffset() { return configurations[CURRENT].aberrationOffset; }
    HDRConfiguration& configuration(HDRconfigurations index) { return configurations[index]; }
    void transition(std::int32_t from, std::int32_t to, bool start, std::int32_t curve = DEFAULT_EXP_SCALE);
    void restartTransition();
    // Cuts to the target (applyPreset) or back to the source (revertTransition).
    void applyPreset();
    void revertTransition();
    void setMaxBloomIterations(std::uint32_t n);
    void setMinBloomIterations(std::uint32_t n);
    void lowerConsoleFactor(float x);
    bool& bloomLowQuality() { return m_bloomLowQuality; }
    bool& chromaticAberrationEnabled() { return m_chromaticAberration; }
    // Blends live from `from` to `to` at t seconds with the exponent set;
    // true when t has reached the target's duration (live is then a copy of it).
    static bool blendConfigurations(HDRConfiguration& live, const HDRConfiguration& from, const HDRConfiguration& to,
                                    float t, const HDRConfiguration& exponents);
    // The clocks and the transition of one fixed step (what onFrameUpdate does).
    void step(float dt);

    // ---- presentation (OpenGL) ------------------------------------------------
    // The chain: true when the caller is to draw six vertices with what is
    // left bound (the target with the letterbox as viewport and the program
    // that fills it); false when nothing was presented. When the letterbox
    // is the render size and no editor shows the output texture, the
    // composite itself is that last draw, straight into the target;
    // otherwise the composite fills the output texture and the draw copies
    // it. The target is cleared only when the letterbox leaves bars in a
    // target of windowSize.
    bool present(std::uint32_t target, std::uint32_t sceneTexture, const Rect2i& letterbox,
                 glm::ivec2 windowSize = {0, 0});
    // The chain into the output texture alone, for a caller that shows that
    // texture itself (the editor's game view): no target is drawn into.
    // False when nothing was presented.
    bool presentIntoOutput(std::uint32_t sceneTexture);
    // After the caller's draw of a presentation: gives back the texture
    // state the composite's read of the bloom was set up with.
    void endPresent();
    // What present would draw with at the current settings (no GL).
    HDRFramePlan plan() const;
    // The composite shader a presentation with the plan draws with: the
    // plain console composite where the plan allows it and it linked, else
    // the post-bloom method's own.
    std::int32_t compositeShader(const HDRFramePlan& p) const;
    // The first passes of present: the display colour into the colour
    // texture and the bright pass reduced into the bloom levels the plan
    // blurs (see bloomTexture). Leaves the bloom framebuffer bound.
    void toneAndBrightPass(std::uint32_t sceneTexture, const HDRFramePlan& p);
    // True when the plan blurs level 0 alone, at full size (fullBloomTexture).
    static bool blursFullSize(const HDRFramePlan& p);
    // True when the plan's levels are reduced, blurred and summed on the CPU
    // (see blurOnCpu); toneAndBrightPass then leaves the deeper levels to it.
    bool sumsOnCpu(const HDRFramePlan& p) const;
    // True when, on top of that, manual tone mapping and the bright pass run
    // on the CPU too (see CpuTone): toneAndBrightPass then reads the scene
    // back and writes the colour texture, and leaves the bright level to the
    // CPU sum without a GL pass.
    bool tonesOnCpu(const HDRFramePlan& p) const;
    void generateTargets();
    void deleteTargets();
    // The texture the composite fills when it does not go straight into the
    // target (and the editor's game view shows), made at its first use at
    // the current target size; 0 without GL targets.
    std::uint32_t outputTarget();
    void blitToTarget(std::uint32_t target, const Rect2i& letterbox, glm::ivec2 windowSize = {0, 0});
    // The looked-up location of a shader's uniform; -1 when unknown.
    std::int32_t uniformLocation(std::int32_t shader, const char* name) const;
    const AssetHandle<Shader>& shader(std::int32_t index) const { return m_shaders[index]; }
    // The level sizes of the current bloom chain, level 0 first.
    static const std::vector<glm::ivec2>& levelSizes();

    // ---- fields ---------------------------------------------------------------
    std::int32_t targetSize[2] = {0, 0};
    HDRConfiguration configurations[kHDRConfigurationCount];
    bool overrideDisplay = false;
    HDRDisplayMethod overrideDisplayMethod = HDR_MANUAL;
    bool transitionActive = false;
    std::int32_t transitionFrom = CURRENT;
    std::int32_t transitionTo = CURRENT;
    std::int32_t transitionCurve = DEFAULT_EXP_SCALE;
    float transitionTime = 0.0f;
    bool timeRunning = true;
    float consoleLimit = 0.1f;
    float consoleFactor = 1.0f;
    float scanlineTime = 0.0f;
    float consoleTime = 0.0f;
    std::uint32_t levelCount = 0;
    bool restartOnAreaChange = true;
    // False: the composite always fills the output texture, which is then
    // copied into the target (as it is anyway while the editor is open).
    bool directComposite = true;
    // True: the bloom's blurs and their sum are worked out on the CPU (see
    // CpuBloom) rather than in GL passes. Set at onInitialize when shading
    // pixels costs this process CPU time (see measureRasterCost), where that
    // costs a fraction of the passes; the picture is the same either way.
    bool blurOnCpu = false;
    // True: where the tone mapping runs on the CPU, it reads the scene of the
    // frame before, which is held in a texture of its own while the camera
    // draws the next frame into another; the renderer then draws this
    // frame's scene while the CPU tones the last one, and never waits for it
    // to be read back. The picture shows one frame late: the first frame and
    // the first after a resize read their own scene (and show twice). Set by
    // the program's main loop; tests that read every frame keep it off.
    bool readSceneLate = false;

    std::uint32_t bloomFramebuffer = 0;
    std::uint32_t blurFramebuffer = 0;
    std::uint32_t colorTexture = 0;
    // The bloom and blur chains hold levels 1 and up: level k is mip k - 1.
    // Level 0 is only ever blurred at full size when it is the one level
    // blurred; it then lives in the full-size pair, made at that first use.
    std::uint32_t bloomTexture = 0;
    std::uint32_t blurTexture = 0;
    std::uint32_t fullBloomTexture = 0;
    std::uint32_t fullBlurTexture = 0;
    std::uint32_t outputTexture = 0;
    std::uint32_t sharpTexture = 0;  // level 0's horizontal blur, at level 1's size
    // The deeper levels added up at the level after the sum level, made at
    // its first use at that level's size (see present).
    std::uint32_t gatherTexture = 0;
    std::int32_t gatherSize[2] = {0, 0};

private:
    void startTransition();
    void releaseShaders();
    // One of the chain's shaders in use (none when it did not load), and a
    // full-target quad drawn with it when it linked.
    void useShader(std::int32_t shader) const;
    void drawShader(std::int32_t shader) const;
    // The plain copy (made at its first use) in use, reading texture unit 0.
    void useCopyProgram();
    // Binds the target, clears it when the letterbox leaves bars in a target
    // of windowSize, and sets the letterbox as the viewport.
    void clearTargetBars(std::uint32_t target, const Rect2i& letterbox, glm::ivec2 windowSize);
    // The blur chain, the sharp texture and the blur framebuffer, made when
    // the GL passes first blur.
    void makeBlurTargets();
    // The sum level worked out on the CPU from level 1 of the bloom chain
    // (read back first when `readLevelOne`, else left by toneOnCpu), written
    // back into its mip.
    void sumOnCpu(std::uint32_t sumLevel, std::uint32_t blurEnd, bool sharp, const float wide[6], const float narrow[4],
                  bool readLevelOne);
    // What the bloom's sum works with: levels up to blurEnd - 1 added into
    // sumLevel, level 0's narrower blur with them when `sharp`, and the
    // texel weights of both blurs.
    struct CpuSumPlan {
        std::uint32_t sumLevel = 0;
        std::uint32_t blurEnd = 0;
        bool sharp = false;
        float wide[6] = {};
        float narrow[6] = {};
    };
    static CpuSumPlan cpuSumPlan(const HDRFramePlan& p);
    // The chains the blurs read and write: levels 1 and up (level k at mip
    // k - 1), or level 0 alone at full size in the full-size pair.
    struct BlurChains {
        std::uint32_t bloom = 0;
        std::uint32_t blur = 0;
        bool fullSize = false;
        std::int32_t mip(std::uint32_t k) const { return fullSize ? 0 : static_cast<std::int32_t>(k) - 1; }
    };
    BlurChains blurChains(const HDRFramePlan& p) const;
    // The steps of present: the targets remade at a new render size, the
    // blurs and their sum in GL passes, and the composite set up.
    void fitTargets();
    void blurInGl(const HDRFramePlan& p, const CpuSumPlan& sum);
    void blurHorizontally(const BlurChains& chains, const CpuSumPlan& sum);
    void blurVertically(const BlurChains& chains, const CpuSumPlan& sum);
    void sumPass(const BlurChains& chains, const CpuSumPlan& sum, std::uint32_t level, bool withSharp,
                 std::uint32_t deeper, std::int32_t base, std::uint32_t count);
    void unbindSumInputs(std::uint32_t deeper);
    void gatherDeeperLevels(const BlurChains& chains, const CpuSumPlan& sum);
    void sumIntoSumLevel(const BlurChains& chains, const CpuSumPlan& sum, bool gathered);
    // origin: where the composite's viewport starts in its target.
    void setUpComposite(const HDRFramePlan& p, const CpuSumPlan& sum, glm::ivec2 origin);
    // What present and presentIntoOutput share: the plan, the tone pass and
    // the bloom's sum; false when nothing is to be presented.
    bool prepareComposite(std::uint32_t sceneTexture, HDRFramePlan& p, CpuSumPlan& sum);
    // The composite drawn into the output texture.
    void compositeIntoOutput(const HDRFramePlan& p, const CpuSumPlan& sum);
    void setCompositeUniforms(const HDRFramePlan& p, std::int32_t layersMin, std::int32_t layersMax,
                              glm::ivec2 origin);
    ManualToneSettings manualToneSettings(const HDRFramePlan& p) const;
    // The scene attached to the read framebuffer (0: none) and read from.
    void attachReadScene(std::uint32_t sceneTexture);
    // The tone pass and the bright pass on the CPU (see tonesOnCpu).
    void toneOnCpu(std::uint32_t sceneTexture, const HDRFramePlan& p);
    // The same for the held scene of the frame before (see readSceneLate):
    // read back whole, then toned, reduced and summed on the job system's
    // threads while the renderer draws this frame's scene.
    void toneHeldScene(std::uint32_t heldScene, const HDRFramePlan& p, const ManualToneSettings& s);
    // The scene the CPU tone pass reads when it reads the frame before (see
    // readSceneLate): hands the held texture to the camera for its next
    // frame and holds this frame's scene in its place. Returns the held
    // scene, or this frame's when none of its size was held.
    std::uint32_t exchangeScene(std::uint32_t sceneTexture);
    // The CPU's copies of levels 1 .. blurEnd - 1, level 1 first.
    std::vector<std::uint16_t*> cpuLevelInputs(std::uint32_t blurEnd);

    const Engine* m_engine = nullptr;  // asked whether the editor is open
    JobSystem* m_jobs = nullptr;       // runs the CPU sum's tasks
    CpuBloom m_cpuBloom;
    CpuTone m_cpuTone;
    std::uint32_t m_readFramebuffer = 0;  // the scene, attached while read back
    std::vector<std::uint16_t> m_cpuLevels;  // the levels read back, RGB half floats
    // The scene of the frame before and its size (see readSceneLate).
    std::uint32_t m_heldScene = 0;
    glm::ivec2 m_heldSize{0, 0};
    std::vector<std::uint16_t> m_heldPixels;  // the held scene read back, RGB half floats
    std::vector<std::uint16_t> m_heldColour;  // its display colour, RGBA half floats
    bool m_sumReady = false;                  // the CPU sum was worked out with the tone pass
    // Whether the last presentation held its scene, and whether this one has.
    bool m_heldLast = false;
    bool m_heldNow = false;
    // The composite's sampler for the sum level (no mips), made at its first
    // use; the unit and texture it is set up on until endPresent.
    std::uint32_t m_sumSampler = 0;
    std::int32_t m_sumSamplerUnit = -1;
    std::uint32_t m_sumBaseTexture = 0;
    bool m_bloomLowQuality = false;
    bool m_chromaticAberration = true;
    AssetHandle<Shader> m_shaders[kShaderCount];
    std::int32_t m_locations[kShaderCount][kMaxUniforms];
    Shader m_copy;  // the final copy, made at its first use
    std::int32_t m_copyTextureLocation = -1;

    static inline HDRControlSystem* s_instance = nullptr;
};

}  // namespace oska
