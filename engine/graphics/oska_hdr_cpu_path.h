#pragma once
// The HDR chain's CPU path, for renderers that rasterize in software (Mesa's
// llvmpipe and its kin), where a full-screen pass costs many times the same
// arithmetic done as plain loops on the job system's threads.
//
// It takes over two steps of a presentation from the GL chain (see
// HDRGlChain), choosing nothing itself (see HDRControlSystem::sumsOnCpu and
// tonesOnCpu):
//   the bloom's sum   bright level 1 read back (or left by the tone pass
//                     below), reduced, blurred and added up (see CpuBloom),
//                     and the sum level written back into its mip;
//   manual tone maps  the scene read back in bands, tone mapped and
//                     thresholded (see CpuTone), the display colour written
//                     back into the colour texture.
// With the scene read a frame late (see HDRControlSystem::readSceneLate),
// the scene of the frame before is held in a texture of its own and
// worked on while the renderer draws this frame's.
//
// The picture is the one the GL passes give. Every call needs the OpenGL
// context current.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/graphics/oska_cpu_bloom.h"
#include "engine/graphics/oska_cpu_tone.h"
#include "engine/graphics/oska_hdr_frame_plan.h"
#include "engine/graphics/oska_hdr_gl_chain.h"

namespace oska {

class JobSystem;

class HDRCpuPath {
public:
    explicit HDRCpuPath(HDRTargets& targets) : m_t(targets) {}
    HDRCpuPath(const HDRCpuPath&) = delete;
    HDRCpuPath& operator=(const HDRCpuPath&) = delete;

    // The job system the loops run on (null: on the calling thread).
    void setJobs(JobSystem* jobs) { m_jobs = jobs; }
    // As each presentation starts: whether the last one held its scene.
    void beginPresent();
    // The tone pass and the bright pass on the CPU; the bloom's sum too,
    // when `sumsOnCpu`, while the scene is read a frame late. Leaves the
    // bloom framebuffer bound, as the GL passes do.
    void tone(std::uint32_t sceneTexture, const HDRFramePlan& p, const HDRConfiguration& live, bool readSceneLate,
              bool sumsOnCpu);
    // The sum level worked out from level 1 of the bloom chain (read back
    // first when `readLevelOne`, else left by tone()) and written back into
    // its mip.
    void sum(const HDRSumPlan& sum, bool readLevelOne);
    // The held scene and the framebuffer the scene is read through.
    void deleteTargets();

private:
    ManualToneSettings manualToneSettings(const HDRFramePlan& p, const HDRConfiguration& l) const;
    // The scene attached to the read framebuffer (0: none) and read from.
    void attachReadScene(std::uint32_t sceneTexture);
    // The held scene of the frame before read back whole, then toned,
    // reduced and summed on the job system's threads while the renderer
    // draws this frame's scene.
    void toneHeldScene(std::uint32_t heldScene, const HDRFramePlan& p, const ManualToneSettings& s, bool sumsOnCpu);
    // Hands the held texture to the camera for its next frame and holds this
    // frame's scene in its place. Returns the held scene, or this frame's
    // when none of its size was held.
    std::uint32_t exchangeScene(std::uint32_t sceneTexture);
    // The CPU's copies of levels 1 .. blurEnd - 1, level 1 first.
    std::vector<std::uint16_t*> cpuLevelInputs(std::uint32_t blurEnd);

    HDRTargets& m_t;
    JobSystem* m_jobs = nullptr;
    CpuBloom m_cpuBloom;
    CpuTone m_cpuTone;
    std::uint32_t m_readFramebuffer = 0;     // the scene, attached while read back
    std::vector<std::uint16_t> m_cpuLevels;  // the levels read back, RGB half floats
    // The scene of the frame before and its size.
    std::uint32_t m_heldScene = 0;
    glm::ivec2 m_heldSize{0, 0};
    std::vector<std::uint16_t> m_heldPixels;  // the held scene read back, RGB half floats
    std::vector<std::uint16_t> m_heldColour;  // its display colour, RGBA half floats
    bool m_sumReady = false;                  // the CPU sum was worked out with the tone pass
    // Whether the last presentation held its scene, and whether this one has.
    bool m_heldLast = false;
    bool m_heldNow = false;
};

}  // namespace oska
