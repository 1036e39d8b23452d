#include "engine/graphics/oska_hdr_cpu_path.h"

#include <algorithm>

#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/threading/oska_job.h"
#include "engine/threading/oska_task_runner.h"

namespace oska {

namespace {

// Runs `work` on the job system's threads while the calling thread runs
// `meanwhile`, and returns when both are done. Without a worker to take it,
// the work runs first, on the calling thread.
struct BesideJob {
    void (*call)(void*);
    void* context;
};

void runBesideJob(Job& job) {
    const BesideJob data = job.data<BesideJob>();
    data.call(data.context);
}

template <typename Work, typename Meanwhile>
void runBeside(JobSystem* jobs, Work& work, Meanwhile&& meanwhile) {
    Job* root = taskWays(jobs) > 1 ? jobs->tryCreateJob(nullptr) : nullptr;
    Job* job = root ? jobs->tryCreateJob(&runBesideJob, root) : nullptr;
    if (!job) {
        if (root) root->execute();
        work();
        meanwhile();
        return;
    }
    job->setData(BesideJob{[](void* context) { (*static_cast<Work*>(context))(); }, &work});
    if (!jobs->push(job, true)) job->execute();
    meanwhile();
    root->execute();
    jobs->wait(root);
}

// Pixel transfers of rows of any width with no pixel buffer in the way,
// for as long as it lives; the state before is given back after.
class PixelTransfer {
public:
    PixelTransfer() {
        glGetIntegerv(GL_PACK_ALIGNMENT, &m_pack);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_unpack);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &m_packBuffer);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &m_unpackBuffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~PixelTransfer() {
        glPixelStorei(GL_PACK_ALIGNMENT, m_pack);
        glPixelStorei(GL_UNPACK_ALIGNMENT, m_unpack);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(m_packBuffer));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(m_unpackBuffer));
    }
    PixelTransfer(const PixelTransfer&) = delete;
    PixelTransfer& operator=(const PixelTransfer&) = delete;

private:
    GLint m_pack = 4, m_unpack = 4, m_packBuffer = 0, m_unpackBuffer = 0;
};

}  // namespace

void HDRCpuPath::beginPresent() {
    m_heldLast = m_heldNow;
    m_heldNow = false;
}

std::vector<std::uint16_t*> HDRCpuPath::cpuLevelInputs(std::uint32_t blurEnd) {
    const std::vector<glm::ivec2>& levels = hdrBloomLevels();
    std::size_t total = 1;  // one spare half after the last texel
    for (std::uint32_t k = 1; k < blurEnd; ++k) total += static_cast<std::size_t>(levels[k].x) * levels[k].y * 3;
    m_cpuLevels.resize(total);
    std::vector<std::uint16_t*> input;
    input.reserve(blurEnd - 1);
    std::size_t at = 0;
    for (std::uint32_t k = 1; k < blurEnd; ++k) {
        input.push_back(m_cpuLevels.data() + at);
        at += static_cast<std::size_t>(levels[k].x) * levels[k].y * 3;
    }
    return input;
}

void HDRCpuPath::sum(const HDRSumPlan& plan, bool readLevelOne) {
    // Level 1 (the bright pass) is read back unless the CPU made it; the
    // deeper levels are reduced from it here, as the GL would make them.
    const std::vector<glm::ivec2>& levels = hdrBloomLevels();
    const std::vector<std::uint16_t*> input = cpuLevelInputs(plan.blurEnd);
    const PixelTransfer transfer;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_t.bloomTexture);
    if (!m_sumReady) {
        if (readLevelOne) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_HALF_FLOAT, input[0]);
        m_cpuBloom.reduceAndSum(m_jobs, levels, 1, plan.sumLevel, plan.blurEnd, plan.sharp, plan.wide, plan.narrow,
                                input);
    }
    m_sumReady = false;
    const glm::ivec2 size = levels[plan.sumLevel];
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(plan.sumLevel - 1), 0, 0, size.x, size.y, GL_RGB, GL_HALF_FLOAT,
                    input[plan.sumLevel - 1]);
}

std::uint32_t HDRCpuPath::exchangeScene(std::uint32_t sceneTexture) {
    SceneFrameBuffer& fb = Camera::sceneFrameBuffer();
    const glm::ivec2 size(m_t.targetSize[0], m_t.targetSize[1]);
    // Only the camera's own scene, made at the render size, is exchanged.
    if (fb.framebuffer == 0 || fb.colorTexture != sceneTexture || Camera::renderWidth() != size.x ||
        Camera::renderHeight() != size.y) {
        return sceneTexture;
    }
    // A scene held by a presentation before the last (the chain took
    // another path in between) would show an old picture: it is not read.
    const bool held = m_heldScene != 0 && m_heldSize == size && m_heldLast;
    m_heldNow = true;
    if (!held) {
        if (m_heldScene) glDeleteTextures(1, &m_heldScene);
        // Made as the camera makes its scene.
        glGenTextures(1, &m_heldScene);
        glBindTexture(GL_TEXTURE_2D, m_heldScene);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F, size.x, size.y, 0, GL_RGB, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        m_heldSize = size;
    }
    const std::uint32_t previous = m_heldScene;
    glBindFramebuffer(GL_FRAMEBUFFER, fb.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, previous, 0);
    fb.colorTexture = previous;
    m_heldScene = sceneTexture;
    return held ? previous : sceneTexture;
}

ManualToneSettings HDRCpuPath::manualToneSettings(const HDRFramePlan& p, const HDRConfiguration& l) const {
    ManualToneSettings s;
    s.colorMod[0] = l.colorMod.r;
    s.colorMod[1] = l.colorMod.g;
    s.colorMod[2] = l.colorMod.b;
    s.colorMod[3] = l.colorMod.a;
    s.ambient = l.ambient;
    s.min = l.manualMin;
    s.max = l.manualMax;
    s.bloomMin = l.bloomMin;
    s.redShift = p.aberrationOffset * static_cast<float>(m_t.targetSize[0]);
    return s;
}

void HDRCpuPath::attachReadScene(std::uint32_t sceneTexture) {
    if (m_readFramebuffer == 0) glGenFramebuffers(1, &m_readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    // Attached only while read: a texture deleted while attached to a
    // framebuffer that is not bound would live on in it.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneTexture, 0);
    if (sceneTexture != 0) glReadBuffer(GL_COLOR_ATTACHMENT0);
}

void HDRCpuPath::tone(std::uint32_t sceneTexture, const HDRFramePlan& p, const HDRConfiguration& live,
                      bool readSceneLate, bool sumsOnCpu) {
    const std::int32_t w = m_t.targetSize[0];
    const std::int32_t h = m_t.targetSize[1];
    const std::uint32_t blurEnd = std::min<std::uint32_t>(p.hi, static_cast<std::uint32_t>(hdrBloomLevels().size()));
    const ManualToneSettings s = manualToneSettings(p, live);
    const std::uint32_t held = readSceneLate ? exchangeScene(sceneTexture) : sceneTexture;
    if (held != sceneTexture) {
        toneHeldScene(held, p, s, sumsOnCpu);
    } else {
        const std::vector<std::uint16_t*> input = cpuLevelInputs(blurEnd);
        const PixelTransfer transfer;
        attachReadScene(sceneTexture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_t.colorTexture);
        m_cpuTone.run(
            m_jobs, s, w, h,
            [w](int y0, int rows, std::uint16_t* out) { glReadPixels(0, y0, w, rows, GL_RGB, GL_HALF_FLOAT, out); },
            [w](int y0, int rows, const std::uint16_t* colour) {
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, w, rows, GL_RGBA, GL_HALF_FLOAT, colour);
            },
            input[0]);
        attachReadScene(0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_t.bloomFramebuffer);
    glBindTexture(GL_TEXTURE_2D, m_t.bloomTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(blurEnd - 2));
}

void HDRCpuPath::toneHeldScene(std::uint32_t heldScene, const HDRFramePlan& p, const ManualToneSettings& s,
                               bool sumsOnCpu) {
    const std::int32_t w = m_t.targetSize[0];
    const std::int32_t h = m_t.targetSize[1];
    const HDRSumPlan sum = planHDRSum(p);
    const std::vector<std::uint16_t*> input = cpuLevelInputs(sum.blurEnd);
    const std::size_t texels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    m_heldPixels.resize(texels * 3 + 1);  // one spare half after the last texel
    m_heldColour.resize(texels * 4);
    {
        const PixelTransfer transfer;
        attachReadScene(heldScene);
        glReadPixels(0, 0, w, h, GL_RGB, GL_HALF_FLOAT, m_heldPixels.data());
        attachReadScene(0);
    }
    // The tone pass and the bloom's sum need no GL: they run on the job
    // system's threads while the renderer draws this frame's scene.
    auto work = [&] {
        m_cpuTone.runInMemory(m_jobs, s, w, h, m_heldPixels.data(), m_heldColour.data(), input[0]);
        if (sumsOnCpu) {
            m_cpuBloom.reduceAndSum(m_jobs, hdrBloomLevels(), 1, sum.sumLevel, sum.blurEnd, sum.sharp, sum.wide,
                                    sum.narrow, input);
            m_sumReady = true;
        }
    };
    // This frame's scene goes to the renderer only once the work has started
    // (software renderers draw it at the flush, on their own threads).
    runBeside(m_jobs, work, [] { glFlush(); });
    const PixelTransfer transfer;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_t.colorTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_HALF_FLOAT, m_heldColour.data());
}

void HDRCpuPath::deleteTargets() {
    if (m_readFramebuffer) glDeleteFramebuffers(1, &m_readFramebuffer);
    m_readFramebuffer = 0;
    if (m_heldScene) glDeleteTextures(1, &m_heldScene);
    m_heldScene = 0;
}

}  // namespace oska
