#include "engine/graphics/oska_hdr_control_system.h"

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_raster_cost.h"
#include "engine/input/oska_event.h"

namespace oska {

HDRControlSystem::HDRControlSystem() {
    targetSize[0] = Camera::renderWidth();
    targetSize[1] = Camera::renderHeight();
    levelCount = bloomLevelCount(targetSize[0], targetSize[1]);
    if (!s_instance) s_instance = this;
}

HDRControlSystem::~HDRControlSystem() {
    if (s_instance == this) s_instance = nullptr;
}

void HDRControlSystem::onInitialize(Engine& engine) {
    s_instance = this;
    m_engine = &engine;
    targetSize[0] = Camera::renderWidth();
    targetSize[1] = Camera::renderHeight();
    levelCount = bloomLevelCount(targetSize[0], targetSize[1]);
    hdrBloomLevels() = bloomLevelSizes(targetSize[0], targetSize[1]);
    // Without a GL context the settings still run; nothing is presented.
    if (!gfx::isInitialized()) return;
    m_cpu.setJobs(&engine.jobs());
    // Where pixels cost this process's CPU time, the bloom and the tone
    // mapping run as loops on the job system's threads (see CpuBloom).
    const RasterCostSample cost = measureRasterCost();
    blurOnCpu = rasterizesOnCpu(cost);
    log(LOG_VERBOSE, "oska::HDRControlSystem::onInitialize", __LINE__,
        "Rasterizing costs this process %.2f ns of CPU time a pixel: the bloom is summed %s.",
        rasterCpuNsPerPixel(cost), blurOnCpu ? "on the CPU" : "in GL passes");
    glGenFramebuffers(1, &bloomFramebuffer);
    generateTargets();
    m_gl.loadShaders(engine.assets());
}

void HDRControlSystem::onDeInitialize(Engine&) {
    // Everything GL goes while the context is still current; the destructor
    // runs when it may not be.
    m_gl.releaseShaders();
    if (gfx::isInitialized()) deleteTargets();
    m_gl.destroy();
}

void HDRControlSystem::onFrameBegin(Engine&, Area&) { consoleFactor = 1.0f; }

void HDRControlSystem::onFrameUpdate(Engine&, Area&, float dt) { step(dt); }

void HDRControlSystem::onEvent(Engine&, Area&, const Event& event) {
    if (event.type == EVENT_AREA_CHANGED && restartOnAreaChange) restartTransition();
}

HDRFramePlan HDRControlSystem::plan() const { return planHDRFrame(*this, glm::ivec2(targetSize[0], targetSize[1])); }

bool HDRControlSystem::sumsOnCpu(const HDRFramePlan& p) const { return blurOnCpu && hdrSumsBeyondFullSize(p); }

bool HDRControlSystem::tonesOnCpu(const HDRFramePlan& p) const {
    return p.displayMethod == HDR_MANUAL && sumsOnCpu(p) && targetSize[0] > 0 && targetSize[1] > 0;
}

void HDRControlSystem::generateTargets() {
    levelCount = bloomLevelCount(Camera::renderWidth(), Camera::renderHeight());
    m_gl.generateTargets();
}

void HDRControlSystem::deleteTargets() {
    m_cpu.deleteTargets();
    m_gl.deleteTargets();
}

void HDRControlSystem::fitTargets() {
    const std::int32_t w = Camera::renderWidth();
    const std::int32_t h = Camera::renderHeight();
    if (w == targetSize[0] && h == targetSize[1]) return;
    targetSize[0] = w;
    targetSize[1] = h;
    deleteTargets();
    generateTargets();
}

void HDRControlSystem::toneAndBrightPass(std::uint32_t sceneTexture, const HDRFramePlan& p) {
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    if (tonesOnCpu(p)) {
        m_cpu.tone(sceneTexture, p, live(), readSceneLate, sumsOnCpu(p));
    } else {
        m_gl.toneAndBrightPass(sceneTexture, p, live(), sumsOnCpu(p));
    }
}

bool HDRControlSystem::prepareComposite(std::uint32_t sceneTexture, HDRFramePlan& p, HDRSumPlan& sum) {
    m_cpu.beginPresent();
    if (live().displayMethod == ORIGINAL) return false;
    if (bloomFramebuffer == 0) return false;  // never initialised with a GL context
    fitTargets();
    p = plan();
    if (!p.present) return false;
    // The picture is shown warped as the composite warps it.
    Camera::setShownWarp(p.screenWarp);
    toneAndBrightPass(sceneTexture, p);
    // A renderer that rasterizes in software blurs and adds up the levels
    // far more cheaply as plain loops on the job system's threads: the
    // levels are read back and the sum level written back (see CpuBloom).
    sum = planHDRSum(p);
    if (sumsOnCpu(p)) {
        m_cpu.sum(sum, !tonesOnCpu(p));
    } else {
        m_gl.blur(p, sum);
    }
    return true;
}

bool HDRControlSystem::present(std::uint32_t target, std::uint32_t sceneTexture, const Rect2i& letterbox,
                               glm::ivec2 windowSize) {
    HDRFramePlan p;
    HDRSumPlan sum;
    if (!prepareComposite(sceneTexture, p, sum)) return false;
    // Composite: straight into the target when it lands there pixel for
    // pixel and nothing else reads the output texture, else into that texture.
    const bool direct = directComposite && letterbox.x1 - letterbox.x0 == targetSize[0] &&
                        letterbox.y1 - letterbox.y0 == targetSize[1] && !(m_engine && m_engine->isEditorOpen());
    if (!direct) {
        m_gl.compositeIntoOutput(p, sum, *this);
        m_gl.blitToTarget(target, letterbox, windowSize);
        return true;
    }
    m_gl.clearTargetBars(target, letterbox, windowSize);
    m_gl.setUpComposite(p, sum, glm::ivec2(letterbox.x0, letterbox.y0), *this);
    return true;  // the caller's draw is the composite
}

bool HDRControlSystem::presentIntoOutput(std::uint32_t sceneTexture) {
    HDRFramePlan p;
    HDRSumPlan sum;
    if (!prepareComposite(sceneTexture, p, sum)) return false;
    m_gl.compositeIntoOutput(p, sum, *this);
    return true;
}

}  // namespace oska
