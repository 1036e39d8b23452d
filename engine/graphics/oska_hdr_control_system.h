#pragma once
// The look of the final picture: one live set of HDR settings, blended over
// time between stored presets, and the chain that presents every rendered
// frame through them (tone mapping, bloom, composite, letterboxed copy).
//
// This is the system the engine registers, and the one face of the HDR code
// for game states, the options screen, the editor and scripts. Its settings
// (HDRLiveSettings) and the GL names of its targets (HDRTargets) are its
// bases, so that callers reach their fields on it directly; it owns the GL
// chain (HDRGlChain) and the CPU path (HDRCpuPath) and hands them the work:
//   oska_hdr_presets       the settings, the presets and the transitions
//                          between them
//   oska_hdr_frame_plan    what a presentation draws with, from the settings
//   oska_hdr_gl_chain      the render targets, the shaders and the GL passes
//   oska_hdr_cpu_path      the tone mapping and bloom sum done on the CPU
//                          where the renderer rasterizes in software
// What stays here is the choice between the GL passes and the CPU path, and
// the order of a presentation.
//
// The settings, presets, transitions and clocks make no GL call. The render
// targets and shaders are built at onInitialize when the graphics back end
// runs; present() then needs the OpenGL context current.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/core/oska_system.h"
#include "engine/graphics/oska_hdr_cpu_path.h"
#include "engine/graphics/oska_hdr_frame_plan.h"
#include "engine/graphics/oska_hdr_gl_chain.h"
#include "engine/graphics/oska_hdr_presets.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_shader.h"

namespace oska {

class HDRControlSystem final : public System, public HDRLiveSettings, public HDRTargets {
public:
    // The chain's shaders (see HDRGlChain).
    static constexpr std::int32_t kShaderCount = HDRGlChain::kShaderCount;
    using ShaderIndex = HDRGlChain::ShaderIndex;
    using enum HDRGlChain::ShaderIndex;
    static const char* shaderName(std::int32_t index) { return HDRGlChain::shaderName(index); }
    static constexpr const char* kVertexPath = HDRGlChain::kVertexPath;
    // The uniforms each shader's locations are looked up for (null-terminated).
    static const char* const* shaderUniformNames(std::int32_t index) { return HDRGlChain::shaderUniformNames(index); }
    static constexpr std::int32_t kMaxUniforms = HDRGlChain::kMaxUniforms;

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

    // ---- settings and transitions: see HDRLiveSettings --------------------------------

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
    void endPresent() { m_gl.endPresent(); }
    // What present would draw with at the current settings (no GL).
    HDRFramePlan plan() const;
    // The composite shader a presentation with the plan draws with: the
    // plain console composite where the plan allows it and it linked, else
    // the post-bloom method's own.
    std::int32_t compositeShader(const HDRFramePlan& p) const { return m_gl.compositeShader(p); }
    // The first passes of present: the display colour into the colour
    // texture and the bright pass reduced into the bloom levels the plan
    // blurs (see bloomTexture), on the CPU where tonesOnCpu. Leaves the
    // bloom framebuffer bound.
    void toneAndBrightPass(std::uint32_t sceneTexture, const HDRFramePlan& p);
    // True when the plan blurs level 0 alone, at full size (fullBloomTexture).
    static bool blursFullSize(const HDRFramePlan& p) { return hdrBlursFullSize(p); }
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
    std::uint32_t outputTarget() { return m_gl.outputTarget(); }
    void blitToTarget(std::uint32_t target, const Rect2i& letterbox, glm::ivec2 windowSize = {0, 0}) {
        m_gl.blitToTarget(target, letterbox, windowSize);
    }
    // The looked-up location of a shader's uniform; -1 (and one error line)
    // when the shader has no uniform of that name.
    std::int32_t uniformLocation(std::int32_t shader, const char* name) const {
        return m_gl.uniformLocation(shader, name);
    }
    const AssetHandle<Shader>& shader(std::int32_t index) const { return m_gl.shader(index); }
    // The level sizes of the current bloom chain, level 0 first.
    static const std::vector<glm::ivec2>& levelSizes() { return hdrBloomLevels(); }

    // ---- fields (the settings are HDRLiveSettings', the GL names HDRTargets') ------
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

private:
    // What present and presentIntoOutput share: the plan, the tone pass and
    // the bloom's sum; false when nothing is to be presented.
    bool prepareComposite(std::uint32_t sceneTexture, HDRFramePlan& p, HDRSumPlan& sum);
    // The targets remade at a new render size.
    void fitTargets();

    const Engine* m_engine = nullptr;  // asked whether the editor is open
    HDRGlChain m_gl{*this};
    HDRCpuPath m_cpu{*this};

    static inline HDRControlSystem* s_instance = nullptr;
};

}  // namespace oska
