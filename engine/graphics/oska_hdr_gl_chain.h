#pragma once
// The HDR chain's GL side: its render targets, its thirteen shaders, and the
// passes that present a frame through them.
//
//   tone pass     the scene, tone mapped (HDR_GAMMA_REINHARD,
//                 HDR_GAMMA_EXPOSURE or HDR_MANUAL), into the colour texture
//   bright pass   what lies above bloomMin, at half size into bloom level 1,
//                 reduced into the deeper levels by mipmapping
//   blur          each blurred level blurred horizontally into the blur
//                 chain, then vertically back, the deeper levels added into
//                 the sum level on the way (see HDRSumPlan)
//   composite     colour and sum level together with the post-bloom
//                 method's look (scanlines, warp, console), into the
//                 caller's target or the output texture
//
// Every uniform is set through its name (see UniformNames): the names each
// shader's locations are looked up for are listed once, beside the shader's
// files, and a name a shader lacks is reported rather than sent elsewhere.
//
// The chain decides nothing about what to draw: the plans do (see
// HDRFramePlan). Where the CPU works out the tone mapping or the bloom's sum
// (see HDRCpuPath), the passes it took over are skipped. Every call needs
// the OpenGL context current.

#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/graphics/oska_hdr_frame_plan.h"
#include "engine/graphics/oska_hdr_presets.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_uniform_names.h"

namespace oska {

class Assets;

// The GL names of the chain's targets (0: not made), and the render size
// they were made at.
struct HDRTargets {
    std::int32_t targetSize[2] = {0, 0};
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
    // its first use at that level's size.
    std::uint32_t gatherTexture = 0;
    std::int32_t gatherSize[2] = {0, 0};
};

class HDRGlChain {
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
    // The fragment shader file of a shader ("" for an index outside the table).
    static const char* shaderPath(std::int32_t index);
    static constexpr const char* kVertexPath = "assets/shaders/HDR/generic.vs";
    // The uniforms each shader's locations are looked up for (null-terminated).
    static const char* const* shaderUniformNames(std::int32_t index);
    static constexpr std::int32_t kMaxUniforms = 12;
    // The shader of a display method's tone pass and of a post-bloom
    // method's composite; -1 for a method outside the tables.
    static std::int32_t toneShaderOf(HDRDisplayMethod method);
    static std::int32_t compositeShaderOf(HDRPostBloomMethod method);

    explicit HDRGlChain(HDRTargets& targets) : m_t(targets) {}
    HDRGlChain(const HDRGlChain&) = delete;
    HDRGlChain& operator=(const HDRGlChain&) = delete;

    // ---- shaders ----------------------------------------------------------------
    // Loads every shader and looks its uniforms up by name.
    void loadShaders(Assets& assets);
    void releaseShaders();
    const AssetHandle<Shader>& shader(std::int32_t index) const { return m_shaders[index]; }
    // The looked-up location of a shader's uniform; -1 (reported once) when
    // the shader has no uniform of that name.
    std::int32_t uniformLocation(std::int32_t shader, const char* name) const;
    // The composite shader a presentation with the plan draws with: the
    // plain console composite where the plan allows it and it linked, else
    // the post-bloom method's own.
    std::int32_t compositeShader(const HDRFramePlan& p) const;

    // ---- targets ----------------------------------------------------------------
    // The colour texture and the bloom chain at the render size (and the
    // bloom levels' sizes with them); the rest is made at its first use.
    void generateTargets();
    void deleteTargets();
    // The framebuffers, the final copy and the sampler, as the chain ends.
    void destroy();
    // The texture the composite fills when it does not go straight into the
    // target, made at its first use at the current target size; 0 without
    // GL targets.
    std::uint32_t outputTarget();

    // ---- passes -----------------------------------------------------------------
    // The tone pass and the bright pass (see above); the bright level is not
    // reduced further when `sumsOnCpu` (the CPU reduces it with its sum).
    // Leaves the bloom framebuffer bound.
    void toneAndBrightPass(std::uint32_t sceneTexture, const HDRFramePlan& p, const HDRConfiguration& live,
                           bool sumsOnCpu);
    // The blurs and their sum into the sum level.
    void blur(const HDRFramePlan& p, const HDRSumPlan& sum);
    // The composite's program, textures and uniforms set up for a draw with
    // the viewport at `origin` in its target.
    void setUpComposite(const HDRFramePlan& p, const HDRSumPlan& sum, glm::ivec2 origin,
                        const HDRLiveSettings& settings);
    // The composite drawn into the output texture.
    void compositeIntoOutput(const HDRFramePlan& p, const HDRSumPlan& sum, const HDRLiveSettings& settings);
    // After the composite's draw: gives back the texture state its read of
    // the bloom was set up with.
    void endPresent();
    // Binds the target, clears it when the letterbox leaves bars in a target
    // of windowSize, and sets the letterbox as the viewport.
    void clearTargetBars(std::uint32_t target, const Rect2i& letterbox, glm::ivec2 windowSize);
    // The target set up for the caller's draw of the output texture into
    // the letterbox with the plain copy.
    void blitToTarget(std::uint32_t target, const Rect2i& letterbox, glm::ivec2 windowSize);

private:
    // The chains the blurs read and write: levels 1 and up (level k at mip
    // k - 1), or level 0 alone at full size in the full-size pair.
    struct BlurChains {
        std::uint32_t bloom = 0;
        std::uint32_t blur = 0;
        bool fullSize = false;
        std::int32_t mip(std::uint32_t k) const { return fullSize ? 0 : static_cast<std::int32_t>(k) - 1; }
    };
    BlurChains blurChains(const HDRFramePlan& p) const;
    // The location of a uniform of one of the chain's shaders, by name.
    std::int32_t at(std::int32_t shader, const char* name) const { return m_uniforms[shader][name]; }
    // One of the chain's shaders in use (none when it did not load), and a
    // full-target quad drawn with it when it linked.
    void useShader(std::int32_t shader) const;
    void drawShader(std::int32_t shader) const;
    // The plain copy (made at its first use) in use, reading texture unit 0.
    void useCopyProgram();
    // The blur chain, the sharp texture and the blur framebuffer, made when
    // the GL passes first blur.
    void makeBlurTargets();
    void setToneUniforms(std::int32_t tone, const HDRFramePlan& p, const HDRConfiguration& l);
    void blurHorizontally(const BlurChains& chains, const HDRSumPlan& sum);
    void blurVertically(const BlurChains& chains, const HDRSumPlan& sum);
    void sumPass(const BlurChains& chains, const HDRSumPlan& sum, std::uint32_t level, bool withSharp,
                 std::uint32_t deeper, std::int32_t base, std::uint32_t count);
    void unbindSumInputs(std::uint32_t deeper);
    void gatherDeeperLevels(const BlurChains& chains, const HDRSumPlan& sum);
    void sumIntoSumLevel(const BlurChains& chains, const HDRSumPlan& sum, bool gathered);
    void setCompositeUniforms(const HDRFramePlan& p, std::int32_t layersMin, std::int32_t layersMax, glm::ivec2 origin,
                              const HDRLiveSettings& settings);

    HDRTargets& m_t;
    AssetHandle<Shader> m_shaders[kShaderCount];
    UniformNames m_uniforms[kShaderCount];
    // The composite's sampler for the sum level (no mips), made at its first
    // use; the unit and texture it is set up on until endPresent.
    std::uint32_t m_sumSampler = 0;
    std::int32_t m_sumSamplerUnit = -1;
    std::uint32_t m_sumBaseTexture = 0;
    Shader m_copy;  // the final copy, made at its first use
    std::int32_t m_copyTextureLocation = -1;
};

}  // namespace oska
