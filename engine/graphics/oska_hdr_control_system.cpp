#include "engine/graphics/oska_hdr_control_system.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_raster_cost.h"
#include "engine/input/oska_event.h"
#include "engine/threading/oska_job.h"
#include "engine/threading/oska_task_runner.h"

namespace oska {

const char* const kHDRDisplayMethodNames[kHDRDisplayMethodCount] = {"ORIGINAL", "HDR_GAMMA_REINHARD",
                                                                     "HDR_GAMMA_EXPOSURE", "HDR_MANUAL"};
const char* const kHDRPostBloomMethodNames[kHDRPostBloomMethodCount] = {
    "BLUR", "COLOR+BLOOM", "COLOR+BLOOM+WARP", "COLOR+BLOOM+WARP+GE", "COLOR+BLOOM+WARP+CONSOLE"};
const char* const kHDRConfigurationNames[kHDRConfigurationCount] = {"CURRENT",
                                                                    "CURRENT_BUFFER",
                                                                    "BLACK",
                                                                    "BLACK_CONSOLE",
                                                                    "WHITE",
                                                                    "IN_GAME",
                                                                    "IN_MENU",
                                                                    "IN_MENU_FAST",
                                                                    "IN_MENU_CONSOLE",
                                                                    "CONSOLE",
                                                                    "DEFAULT_EXP_SCALE",
                                                                    "FAST_IN_POW_0.5_TINT_EXP_SCALE",
                                                                    "FAST_IN_POW_0.5_EXP_SCALE",
                                                                    "FAST_OUT_POW_2_EXP_SCALE"};

namespace {

constexpr float kAberrationScale = 0.00052083336f;  // 1 / 1920

// One preset row as written in the tables below.
struct PresetRow {
    float duration;
    std::int32_t display, postBloom;
    float inverseGamma, exposure, ambient, manualMin, manualMax;
    float r, g, b, a;
    float bloomMin, bloomScale, postGamma, postExposure;
    std::uint32_t maxIterations, minIterations;
    float aberration, scanlineTimescale, consoleTimescale, warp, edge;
    float scanX, scanY, consoleIntensity;
};

constexpr PresetRow kPresets[kHDRConfigurationCount] = {
    // CURRENT, CURRENT_BUFFER
    {0, 3, 2, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 11, 1, 1, 11, 0, -1.2f, 0.05f, 1, 0, 0, 2.2f, 1, 0.1f},
    {0, 3, 2, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 11, 1, 1, 11, 0, -1.2f, 0.05f, 1, 0, 0, 2.2f, 1, 0.1f},
    // BLACK, BLACK_CONSOLE, WHITE
    {4, 3, 2, 1, 1, 0, 0, 1.2f, 0, 0, 0, 0.5f, 0.01f, 11, 1, 1, 11, 0, -4, 0.05f, 1, 0.25f, 0.05f, 3.5f, 0.4f, 0.1f},
    {4, 3, 4, 1, 1, 0, 0, 1.2f, 0, 0, 0, 0.5f, 0.01f, 11, 1, 1, 11, 0, -4, 0.05f, 1, 0.25f, 0.05f, 3.5f, 0.4f,
     -0.04f},
    {4, 3, 2, 1, 1, 15, 0, 20, 1, 1, 1, 1, 0.01f, 0.5f, 1, 1, 11, 0, -4, 0.05f, 1, 0.25f, 0.007f, 3.5f, 0.5f, 0.1f},
    // IN_GAME, IN_MENU, IN_MENU_FAST, IN_MENU_CONSOLE, CONSOLE
    {4, 3, 4, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 11, 1, 1, 11, 0, -1.2f, 0.04f, 1, 0, 0, 2.2f, 1, 0.1f},
    {4, 3, 2, 1, 1, 0, 0, 1.1f, 1, 1, 1, 1, 0.5f, 3.85f, 1, 1, 11, 0, -1.2f, 0.05f, 1, 0.25f, 0.007f, 3, 0.75f, 0.1f},
    {1, 3, 2, 1, 1, 0, 0, 1.1f, 1, 1, 1, 1, 0.5f, 3.85f, 1, 1, 11, 0, -1.2f, 0.05f, 1, 0.25f, 0.007f, 3, 0.75f, 0.1f},
    {4, 3, 4, 1, 1, 0, 0, 1.1f, 1, 1, 1, 1, 0.5f, 3.85f, 1, 1, 11, 0, -1.2f, 0.05f, 0.01f, 0.25f, 0.007f, 3, 0.75f,
     0.063f},
    {0.01f, 3, 4, 1, 1, 0, 0, 100, 1, 1, 1, 1.75f, 0, 178.67f, 1, 1, 3, 2, -1.2f, 0.05f, 1, 0.25f, 0.007f, 3, 0.75f,
     -0.04f},
    // Exponent sets: DEFAULT, FAST_IN_POW_0.5_TINT, FAST_IN_POW_0.5, FAST_OUT_POW_2
    {1, 3, 2, 1, 1, 1, 1, 1, 0.4f, 0.3f, 0.3f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 3, 2, 1, 1, 0.5f, 0.5f, 0.5f, 0.4f, 0.3f, 0.3f, 1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 1, 0.5f, 0.5f,
     0.5f, 0.5f, 0.5f},
    {1, 3, 2, 1, 1, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f, 0.5f,
     0.5f},
    {1, 3, 2, 1, 1, 2, 2, 2, 0.4f, 0.3f, 0.3f, 1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2},
};

HDRConfiguration fromRow(const PresetRow& r) {
    HDRConfiguration c;
    c.duration = r.duration;
    c.displayMethod = static_cast<HDRDisplayMethod>(r.display);
    c.postBloomMethod = static_cast<HDRPostBloomMethod>(r.postBloom);
    c.inverseGamma = r.inverseGamma;
    c.exposure = r.exposure;
    c.ambient = r.ambient;
    c.manualMin = r.manualMin;
    c.manualMax = r.manualMax;
    c.colorMod = Color(r.r, r.g, r.b, r.a);
    c.bloomMin = r.bloomMin;
    c.bloomScale = r.bloomScale;
    c.postBloomInverseGamma = r.postGamma;
    c.postBloomExposure = r.postExposure;
    c.maxBloomIterations = r.maxIterations;
    c.minBloomIterations = r.minIterations;
    c.aberrationOffset = r.aberration;
    c.scanlineTimescale = r.scanlineTimescale;
    c.consoleTimescale = r.consoleTimescale;
    c.screenWarpScale = r.warp;
    c.screenEdgeSharpness = r.edge;
    c.normaliseBloom = true;
    c.scanlineController = glm::vec2(r.scanX, r.scanY);
    c.consoleIntensity = r.consoleIntensity;
    return c;
}

// Values beyond +-1 keep only their fractional part (sign kept); a clock
// that is not a number starts again from 0.
float wrapClock(float t) {
    if (std::isnan(t) || std::isinf(t)) return 0.0f;
    if (t > 1.0f || t < -1.0f) return std::fmod(t, 1.0f);
    return t;
}

bool validIndex(std::int32_t i) { return i >= 0 && i < kHDRConfigurationCount; }

// Level sizes of the current bloom chain (program-wide).
std::vector<glm::ivec2>& levelList() {
    static std::vector<glm::ivec2> list;
    return list;
}

struct ShaderRow {
    const char* name;
    const char* fragment;
    const char* uniforms[HDRControlSystem::kMaxUniforms + 1];
};

const ShaderRow kShaderRows[HDRControlSystem::kShaderCount] = {
    {"HDR_Blur_Copy",
     "assets/shaders/HDR/Copy/blur_copy.fs",
     {"uSourceTexture", "uDirection", "uLod", "uWeights", "uSharpWeights", nullptr}},
    {"HDR_Blur_Color_Out",
     "assets/shaders/HDR/Copy/blur_color_out.fs",
     {"uColorTexture", "uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale",
      "uScanlineController", "uTime", nullptr}},
    {"HDR_Blur_Color_Warp_Out",
     "assets/shaders/HDR/Copy/blur_color_warp_out.fs",
     {"uColorTexture", "uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale",
      "uScanlineController", "uTime", "uWarpScale", "uEdgeSharpness", nullptr}},
    {"HDR_Blur_Color_Warp_Out_Console",
     "assets/shaders/HDR/Copy/blur_color_warp_console_out.fs",
     {"uColorTexture", "uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale",
      "uScanlineController", "uScanlineTime", "uWarpScale", "uEdgeSharpness", "uConsoleIntensity", "uConsoleTime",
      nullptr}},
    {"HDR_Blur_Color_Warp_GE_Out",
     "assets/shaders/HDR/Copy/blur_color_warp_ge_out.fs",
     {"uColorTexture", "uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale", "uGamma",
      "uExposure", "uScanlineController", "uTime", "uWarpScale", "uEdgeSharpness", nullptr}},
    {"HDR_Blur_Out",
     "assets/shaders/HDR/Copy/blur_out.fs",
     {"uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale", "uScanlineController", nullptr}},
    {"HDR_Gamma_Reinhard",
     "assets/shaders/HDR/HDRGR.fs",
     {"uFrameTexture", "uGamma", "uAmbient", "uBloomMin", "uColorMod", nullptr}},
    {"HDR_Manual",
     "assets/shaders/HDR/HDRManual.fs",
     {"uFrameTexture", "uMin", "uMax", "uAmbient", "uBloomMin", "uColorMod", "uAbberationOffset", nullptr}},
    {"HDR_Gamma_Exposure",
     "assets/shaders/HDR/HDRGE.fs",
     {"uFrameTexture", "uGamma", "uExposure", "uAmbient", "uBloomMin", "uColorMod", nullptr}},
    {"HDR_Blur_Sum",
     "assets/shaders/HDR/Copy/blur_sum.fs",
     {"uSourceTexture", "uSharpTexture", "uBloomTexture", "uDirection", "uLod", "uWeights", "uSharpWeights", "uSharp",
      "uCount", nullptr}},
    {"HDR_Bright_Half",
     "assets/shaders/HDR/HDRBright.fs",
     {"uFrameTexture", "uAmbient", "uBloomMin", "uColorMod", "uAbberationOffset", "uClampGrade", nullptr}},
    {"HDR_Bright_Tone", "assets/shaders/HDR/HDRBrightTone.fs", {"uColorTexture", "uMin", "uRange", "uBloomMin", nullptr}},
    {"HDR_Blur_Color_Console_Out",
     "assets/shaders/HDR/Copy/blur_color_console_out.fs",
     {"uColorTexture", "uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale", "uConsoleIntensity",
      "uConsoleTime", "uOrigin", nullptr}},
};

std::int32_t toneShaderOf(HDRDisplayMethod method) {
    switch (method) {
    case HDR_GAMMA_REINHARD: return HDRControlSystem::SHADER_GAMMA_REINHARD;
    case HDR_GAMMA_EXPOSURE: return HDRControlSystem::SHADER_GAMMA_EXPOSURE;
    case HDR_MANUAL: return HDRControlSystem::SHADER_MANUAL;
    default: return -1;
    }
}

std::int32_t compositeShaderOf(HDRPostBloomMethod method) {
    switch (method) {
    case BLUR: return HDRControlSystem::SHADER_BLUR_OUT;
    case COLOR_BLOOM: return HDRControlSystem::SHADER_BLUR_COLOR_OUT;
    case COLOR_BLOOM_WARP: return HDRControlSystem::SHADER_BLUR_COLOR_WARP_OUT;
    case COLOR_BLOOM_WARP_GE: return HDRControlSystem::SHADER_BLUR_COLOR_WARP_GE_OUT;
    case COLOR_BLOOM_WARP_CONSOLE: return HDRControlSystem::SHADER_BLUR_COLOR_WARP_OUT_CONSOLE;
    default: return -1;
    }
}

void makeTexture(std::uint32_t& name, std::int32_t w, std::int32_t h, bool clampToBorder) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F, w, h, 0, GL_RGB, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (clampToBorder) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    }
}

// A mip chain of the levels from `first` on: level first + m is mip m.
void makeChain(std::uint32_t& name, const std::vector<glm::ivec2>& levels, std::size_t first) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    first = std::min(first, levels.empty() ? 0 : levels.size() - 1);
    const std::size_t count = std::max<std::size_t>(levels.size() - first, 1);
    for (std::size_t m = 0; m < count; ++m) {
        const glm::ivec2 size = levels.empty() ? glm::ivec2(1, 1) : levels[first + m];
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(m), GL_RGB16F, size.x, size.y, 0, GL_RGB, GL_FLOAT, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(count) - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}

// Texel weights of one direction of the bloom blur, taps `spacing` texels
// apart (1 at a level's own size): a nine-tap Gaussian as seven bilinear
// taps, each tap's weight shared by the two texels it falls between. out[i]
// weighs each of the two texels i away (out[0] the centre); texels past
// out[5] get nothing for spacings up to 1.
void blurTexelWeights(float spacing, float out[6]) {
    constexpr float W0 = 0.227027f;
    constexpr float A = 0.8f * 0.1945946f;
    constexpr float B = 0.2f * 0.1945946f + 0.6f * 0.1216216f;
    constexpr float C = 0.4f * 0.1216216f + 0.4f * 0.054054f;
    constexpr float D = 0.6f * 0.054054f + 0.2f * 0.016216f;
    constexpr float E = 0.8f * 0.016216f;
    const float taps[3][2] = {{1.0f + B / (A + B), A + B}, {3.0f + D / (C + D), C + D}, {5.0f, E}};
    std::fill(out, out + 6, 0.0f);
    out[0] = W0;
    for (const auto& tap : taps) {
        const float x = tap[0] * spacing;
        const int i = static_cast<int>(x);
        const float f = x - static_cast<float>(i);
        // The tap on the other side lands on the centre texel as well.
        if (i < 6) out[i] += tap[1] * (1.0f - f) * (i == 0 ? 2.0f : 1.0f);
        if (f > 0.0f && i + 1 < 6) out[i + 1] += tap[1] * f;
    }
}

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

float hdrInverseGamma(float gamma) {
    constexpr float kSmallest = 0.00001f;
    if (!(std::fabs(gamma) >= kSmallest)) gamma = std::signbit(gamma) && !std::isnan(gamma) ? -kSmallest : kSmallest;
    return 1.0f / gamma;
}

void defaultHDRConfigurations(HDRConfiguration out[kHDRConfigurationCount]) {
    for (int i = 0; i < kHDRConfigurationCount; ++i) out[i] = fromRow(kPresets[i]);
}

std::uint32_t bloomLevelCount(std::int32_t width, std::int32_t height) {
    const std::int32_t m = std::max(width, height);
    if (m <= 0) return 0;
    std::uint32_t count = 0;
    for (std::int32_t v = m; v > 0; v >>= 1) ++count;  // floor(log2(m)) + 1
    return count;
}

std::vector<glm::ivec2> bloomLevelSizes(std::int32_t width, std::int32_t height) {
    std::vector<glm::ivec2> sizes;
    const std::uint32_t n = bloomLevelCount(width, height);
    sizes.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) sizes.emplace_back(std::max(width >> i, 1), std::max(height >> i, 1));
    return sizes;
}

const char* HDRControlSystem::shaderName(std::int32_t index) {
    return index >= 0 && index < kShaderCount ? kShaderRows[index].name : "";
}
const char* const* HDRControlSystem::shaderUniformNames(std::int32_t index) {
    static const char* const none[1] = {nullptr};
    return index >= 0 && index < kShaderCount ? kShaderRows[index].uniforms : none;
}

const std::vector<glm::ivec2>& HDRControlSystem::levelSizes() { return levelList(); }

HDRControlSystem::HDRControlSystem() {
    defaultHDRConfigurations(configurations);
    targetSize[0] = Camera::renderWidth();
    targetSize[1] = Camera::renderHeight();
    levelCount = bloomLevelCount(targetSize[0], targetSize[1]);
    for (auto& row : m_locations) std::fill(std::begin(row), std::end(row), -1);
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
    levelList() = bloomLevelSizes(targetSize[0], targetSize[1]);
    // Without a GL context the settings still run; nothing is presented.
    if (!gfx::isInitialized()) return;
    m_jobs = &engine.jobs();
    // Where pixels cost this process's CPU time, the bloom and the tone
    // mapping run as loops on the job system's threads (see CpuBloom).
    const RasterCostSample cost = measureRasterCost();
    blurOnCpu = rasterizesOnCpu(cost);
    log(LOG_VERBOSE, "oska::HDRControlSystem::onInitialize", __LINE__,
        "Rasterizing costs this process %.2f ns of CPU time a pixel: the bloom is summed %s.",
        rasterCpuNsPerPixel(cost), blurOnCpu ? "on the CPU" : "in GL passes");
    glGenFramebuffers(1, &bloomFramebuffer);
    generateTargets();
    for (std::int32_t i = 0; i < kShaderCount; ++i) {
        m_shaders[i] = engine.assets().loadShader(kShaderRows[i].name, kVertexPath, kShaderRows[i].fragment);
        const Shader* shader = m_shaders[i].get();
        for (std::int32_t u = 0; u < kMaxUniforms && kShaderRows[i].uniforms[u]; ++u) {
            m_locations[i][u] = shader ? shader->getUniformLocation(kShaderRows[i].uniforms[u]) : -1;
        }
    }
}

void HDRControlSystem::releaseShaders() {
    for (AssetHandle<Shader>& handle : m_shaders) handle.release();
    for (auto& row : m_locations) std::fill(std::begin(row), std::end(row), -1);
}

void HDRControlSystem::onDeInitialize(Engine&) {
    // Everything GL goes while the context is still current; the destructor
    // runs when it may not be.
    releaseShaders();
    if (gfx::isInitialized()) {
        deleteTargets();
        if (bloomFramebuffer) glDeleteFramebuffers(1, &bloomFramebuffer);
        if (blurFramebuffer) glDeleteFramebuffers(1, &blurFramebuffer);
        m_copy.destroy();
        if (m_sumSampler) glDeleteSamplers(1, &m_sumSampler);
    }
    bloomFramebuffer = blurFramebuffer = 0;
    m_copyTextureLocation = -1;
    m_sumSampler = 0;
    m_sumSamplerUnit = -1;
}

void HDRControlSystem::onFrameBegin(Engine&, Area&) { consoleFactor = 1.0f; }

void HDRControlSystem::onFrameUpdate(Engine&, Area&, float dt) { step(dt); }

void HDRControlSystem::onEvent(Engine&, Area&, const Event& event) {
    if (event.type == EVENT_AREA_CHANGED && restartOnAreaChange) restartTransition();
}

void HDRControlSystem::step(float dt) {
    const HDRConfiguration& l = configurations[CURRENT];
    scanlineTime = wrapClock(scanlineTime + dt * l.scanlineTimescale);
    consoleTime = wrapClock(consoleTime + dt * l.consoleTimescale * 0.000028f);
    consoleLimit = 0.085f + 0.08f * (consoleFactor - 0.5f);
    timeRunning = dt != 0.0f;
    if (transitionActive) {
        if (blendConfigurations(configurations[CURRENT], configurations[transitionFrom], configurations[transitionTo],
                                transitionTime, configurations[transitionCurve])) {
            transitionActive = false;
        }
        transitionTime += dt;
    }
}

bool HDRControlSystem::blendConfigurations(HDRConfiguration& live, const HDRConfiguration& from,
                                           const HDRConfiguration& to, float t, const HDRConfiguration& exponents) {
    const float d = to.duration;
    // Also complete for a duration or time that is not a number.
    if (!(t < d)) {
        live = to;
        return true;
    }
    const float s = std::clamp(t / d, 0.0f, 1.0f);
    const float e = s * s * (3.0f - 2.0f * s);
    auto blend = [e](float& out, float a, float b, float exponent) { out = a + (b - a) * std::pow(e, exponent); };
    blend(live.inverseGamma, from.inverseGamma, to.inverseGamma, exponents.inverseGamma);
    blend(live.exposure, from.exposure, to.exposure, exponents.exposure);
    blend(live.ambient, from.ambient, to.ambient, exponents.ambient);
    blend(live.manualMin, from.manualMin, to.manualMin, exponents.manualMin);
    blend(live.manualMax, from.manualMax, to.manualMax, exponents.manualMax);
    blend(live.colorMod.r, from.colorMod.r, to.colorMod.r, exponents.colorMod.r);
    blend(live.colorMod.g, from.colorMod.g, to.colorMod.g, exponents.colorMod.g);
    blend(live.colorMod.b, from.colorMod.b, to.colorMod.b, exponents.colorMod.b);
    blend(live.colorMod.a, from.colorMod.a, to.colorMod.a, exponents.colorMod.a);
    blend(live.bloomMin, from.bloomMin, to.bloomMin, exponents.bloomMin);
    blend(live.bloomScale, from.bloomScale, to.bloomScale, exponents.bloomScale);
    blend(live.postBloomInverseGamma, from.postBloomInverseGamma, to.postBloomInverseGamma,
          exponents.postBloomInverseGamma);
    blend(live.postBloomExposure, from.postBloomExposure, to.postBloomExposure, exponents.postBloomExposure);
    blend(live.aberrationOffset, from.aberrationOffset, to.aberrationOffset, exponents.aberrationOffset);
    blend(live.scanlineTimescale, from.scanlineTimescale, to.scanlineTimescale, exponents.scanlineTimescale);
    blend(live.screenWarpScale, from.screenWarpScale, to.screenWarpScale, exponents.screenWarpScale);
    blend(live.screenEdgeSharpness, from.screenEdgeSharpness, to.screenEdgeSharpness,
          exponents.screenEdgeSharpness);
    blend(live.scanlineController.x, from.scanlineController.x, to.scanlineController.x,
          exponents.scanlineController.x);
    blend(live.scanlineController.y, from.scanlineController.y, to.scanlineController.y,
          exponents.scanlineController.y);
    blend(live.consoleIntensity, from.consoleIntensity, to.consoleIntensity, exponents.consoleIntensity);
    blend(live.consoleTimescale, from.consoleTimescale, to.consoleTimescale, exponents.consoleTimescale);
    live.postBloomMethod = std::max(from.postBloomMethod, to.postBloomMethod);
    return false;
}

void HDRControlSystem::startTransition() {
    if (transitionFrom != CURRENT) {
        configurations[CURRENT] = configurations[transitionFrom];
        if (transitionTo == CURRENT) {
            configurations[CURRENT_BUFFER] = configurations[transitionFrom];
            transitionTo = CURRENT_BUFFER;
        }
    } else {
        configurations[CURRENT_BUFFER] = configurations[CURRENT];
        transitionFrom = CURRENT_BUFFER;
    }
}

void HDRControlSystem::transition(std::int32_t from, std::int32_t to, bool start, std::int32_t curve) {
    // Indexes come from game code and scripts: anything outside the table is refused.
    if (!validIndex(from) || !validIndex(to) || !validIndex(curve)) {
        OSKA_WARN("HDR transition (%i -> %i, curve %i) names no configuration", from, to, curve);
        return;
    }
    transitionActive = start;
    transitionTime = 0.0f;
    transitionFrom = from;
    transitionTo = to;
    transitionCurve = curve;
    startTransition();
}

void HDRControlSystem::restartTransition() {
    transitionActive = true;
    transitionTime = 0.0f;
    if (transitionFrom == CURRENT_BUFFER) transitionFrom = CURRENT;
    if (transitionTo == CURRENT_BUFFER) transitionTo = CURRENT;
    startTransition();
}

void HDRControlSystem::applyPreset() {
    configurations[CURRENT] = configurations[transitionTo];
    transitionActive = false;
    transitionTime = 0.0f;
}

void HDRControlSystem::revertTransition() {
    configurations[CURRENT] = configurations[transitionFrom];
    transitionActive = false;
    transitionTime = 0.0f;
}

void HDRControlSystem::setMaxBloomIterations(std::uint32_t n) {
    HDRConfiguration& l = configurations[CURRENT];
    l.maxBloomIterations = std::min(n, levelCount);
    l.minBloomIterations = std::min(l.minBloomIterations, l.maxBloomIterations);
}

void HDRControlSystem::setMinBloomIterations(std::uint32_t n) {
    HDRConfiguration& l = configurations[CURRENT];
    l.minBloomIterations = std::min(n, levelCount);
    l.maxBloomIterations = std::max(l.maxBloomIterations, l.minBloomIterations);
}

void HDRControlSystem::lowerConsoleFactor(float x) { consoleFactor = std::max(std::min(consoleFactor, x), 0.0f); }

HDRFramePlan HDRControlSystem::plan() const {
    HDRFramePlan p;
    const HDRConfiguration& l = configurations[CURRENT];
    if (l.displayMethod == ORIGINAL) return p;
    p.displayMethod = overrideDisplay ? overrideDisplayMethod : l.displayMethod;
    p.postBloomMethod = l.postBloomMethod;
    if (toneShaderOf(p.displayMethod) < 0 || compositeShaderOf(p.postBloomMethod) < 0) return p;
    p.present = true;
    p.lo = l.minBloomIterations;
    p.hi = l.maxBloomIterations;
    if (m_bloomLowQuality) {
        p.lo = std::max(p.lo, 2u);
        p.hi = std::max(p.hi, p.lo);
    }
    p.layersMax = static_cast<std::int32_t>(std::min(p.hi, levelCount));
    p.layersMin = static_cast<std::int32_t>(std::min(p.lo, p.hi));
    p.bloomScale = l.bloomScale;
    if (l.normaliseBloom && p.hi > p.lo) p.bloomScale /= static_cast<float>(p.hi - p.lo);
    p.edgeSharpness = std::max(l.screenEdgeSharpness, 0.000001f);
    p.consoleIntensity = timeRunning ? std::min(l.consoleIntensity, consoleLimit) : 0.1f;
    p.aberrationOffset = m_chromaticAberration ? l.aberrationOffset * kAberrationScale : 0.0f;
    // No warp moves a pixel, the scanlines' factor is exactly 1, and the
    // edge's ramp ends well inside the half texel before the first centre.
    const float largest = static_cast<float>(std::max({targetSize[0], targetSize[1], 1}));
    p.plainConsole = p.postBloomMethod == COLOR_BLOOM_WARP_CONSOLE && l.screenWarpScale == 0.0f &&
                     l.scanlineController.y >= 1.0f && p.edgeSharpness * 4.0f * largest <= 1.0f;
    return p;
}

std::int32_t HDRControlSystem::compositeShader(const HDRFramePlan& p) const {
    const AssetHandle<Shader>& plain = m_shaders[SHADER_BLUR_COLOR_CONSOLE_OUT];
    if (p.plainConsole && plain.isLoaded() && plain->isLinked()) return SHADER_BLUR_COLOR_CONSOLE_OUT;
    return compositeShaderOf(p.postBloomMethod);
}

std::int32_t HDRControlSystem::uniformLocation(std::int32_t shader, const char* name) const {
    if (shader < 0 || shader >= kShaderCount) return -1;
    for (std::int32_t u = 0; u < kMaxUniforms && kShaderRows[shader].uniforms[u]; ++u) {
        if (std::string_view(kShaderRows[shader].uniforms[u]) == name) return m_locations[shader][u];
    }
    return -1;
}

void HDRControlSystem::generateTargets() {
    const std::int32_t w = Camera::renderWidth();
    const std::int32_t h = Camera::renderHeight();
    levelCount = bloomLevelCount(w, h);
    levelList() = bloomLevelSizes(w, h);
    if (bloomFramebuffer == 0) glGenFramebuffers(1, &bloomFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, bloomFramebuffer);
    if (colorTexture == 0) makeTexture(colorTexture, w, h, true);
    // The output texture is made when first written (see outputTarget): a
    // composite straight into the window never needs it; so is the
    // full-size pair (see present).
    if (bloomTexture == 0) makeChain(bloomTexture, levelList(), 1);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // The blur chain and the sharp texture are made when the GL passes
    // first blur (see makeBlurTargets): the CPU sum never needs them.
}

void HDRControlSystem::makeBlurTargets() {
    if (sharpTexture == 0) {
        const glm::ivec2 half = levelList().size() > 1 ? levelList()[1] : glm::ivec2(1, 1);
        makeTexture(sharpTexture, half.x, half.y, true);
    }
    if (blurFramebuffer == 0) glGenFramebuffers(1, &blurFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, blurFramebuffer);
    if (blurTexture == 0) {
        // Every level is defined by makeChain and written before it is read:
        // nothing to fill here.
        makeChain(blurTexture, levelList(), 1);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, blurTexture, 0);
    }
}

std::vector<std::uint16_t*> HDRControlSystem::cpuLevelInputs(std::uint32_t blurEnd) {
    const std::vector<glm::ivec2>& levels = levelList();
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

void HDRControlSystem::sumOnCpu(std::uint32_t sumLevel, std::uint32_t blurEnd, bool sharp, const float wide[6],
                                const float narrow[4], bool readLevelOne) {
    // Level 1 (the bright pass) is read back unless the CPU made it; the
    // deeper levels are reduced from it here, as the GL would make them.
    const std::vector<glm::ivec2>& levels = levelList();
    const std::vector<std::uint16_t*> input = cpuLevelInputs(blurEnd);
    const PixelTransfer transfer;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, bloomTexture);
    if (!m_sumReady) {
        if (readLevelOne) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_HALF_FLOAT, input[0]);
        m_cpuBloom.reduceAndSum(m_jobs, levels, 1, sumLevel, blurEnd, sharp, wide, narrow, input);
    }
    m_sumReady = false;
    const glm::ivec2 size = levels[sumLevel];
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(sumLevel - 1), 0, 0, size.x, size.y, GL_RGB, GL_HALF_FLOAT,
                    input[sumLevel - 1]);
}

std::uint32_t HDRControlSystem::exchangeScene(std::uint32_t sceneTexture) {
    SceneFrameBuffer& fb = Camera::sceneFrameBuffer();
    const glm::ivec2 size(targetSize[0], targetSize[1]);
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

ManualToneSettings HDRControlSystem::manualToneSettings(const HDRFramePlan& p) const {
    const HDRConfiguration& l = configurations[CURRENT];
    ManualToneSettings s;
    s.colorMod[0] = l.colorMod.r;
    s.colorMod[1] = l.colorMod.g;
    s.colorMod[2] = l.colorMod.b;
    s.colorMod[3] = l.colorMod.a;
    s.ambient = l.ambient;
    s.min = l.manualMin;
    s.max = l.manualMax;
    s.bloomMin = l.bloomMin;
    s.redShift = p.aberrationOffset * static_cast<float>(targetSize[0]);
    return s;
}

void HDRControlSystem::attachReadScene(std::uint32_t sceneTexture) {
    if (m_readFramebuffer == 0) glGenFramebuffers(1, &m_readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    // Attached only while read: a texture deleted while attached to a
    // framebuffer that is not bound would live on in it.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneTexture, 0);
    if (sceneTexture != 0) glReadBuffer(GL_COLOR_ATTACHMENT0);
}

void HDRControlSystem::toneOnCpu(std::uint32_t sceneTexture, const HDRFramePlan& p) {
    const std::int32_t w = targetSize[0];
    const std::int32_t h = targetSize[1];
    const std::uint32_t blurEnd = std::min<std::uint32_t>(p.hi, static_cast<std::uint32_t>(levelList().size()));
    const ManualToneSettings s = manualToneSettings(p);
    const std::uint32_t held = readSceneLate ? exchangeScene(sceneTexture) : sceneTexture;
    if (held != sceneTexture) {
        toneHeldScene(held, p, s);
    } else {
        const std::vector<std::uint16_t*> input = cpuLevelInputs(blurEnd);
        const PixelTransfer transfer;
        attachReadScene(sceneTexture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, colorTexture);
        m_cpuTone.run(
            m_jobs, s, w, h,
            [w](int y0, int rows, std::uint16_t* out) { glReadPixels(0, y0, w, rows, GL_RGB, GL_HALF_FLOAT, out); },
            [w](int y0, int rows, const std::uint16_t* colour) {
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, w, rows, GL_RGBA, GL_HALF_FLOAT, colour);
            },
            input[0]);
        attachReadScene(0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, bloomFramebuffer);
    glBindTexture(GL_TEXTURE_2D, bloomTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(blurEnd - 2));
}

void HDRControlSystem::toneHeldScene(std::uint32_t heldScene, const HDRFramePlan& p, const ManualToneSettings& s) {
    const std::int32_t w = targetSize[0];
    const std::int32_t h = targetSize[1];
    const CpuSumPlan sum = cpuSumPlan(p);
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
        if (sumsOnCpu(p)) {
            m_cpuBloom.reduceAndSum(m_jobs, levelList(), 1, sum.sumLevel, sum.blurEnd, sum.sharp, sum.wide, sum.narrow,
                                    input);
            m_sumReady = true;
        }
    };
    // This frame's scene goes to the renderer only once the work has started
    // (software renderers draw it at the flush, on their own threads).
    runBeside(m_jobs, work, [] { glFlush(); });
    const PixelTransfer transfer;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, colorTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_HALF_FLOAT, m_heldColour.data());
}

HDRControlSystem::CpuSumPlan HDRControlSystem::cpuSumPlan(const HDRFramePlan& p) {
    CpuSumPlan sum;
    sum.blurEnd = std::min<std::uint32_t>(p.hi, static_cast<std::uint32_t>(levelList().size()));
    // Level 0, when blurred with deeper levels, is blurred at level 1's size
    // and added into level 1 (see present).
    sum.sharp = p.lo == 0 && sum.blurEnd >= 2;
    sum.sumLevel = sum.sharp ? 1 : p.lo;
    blurTexelWeights(1.0f, sum.wide);
    blurTexelWeights(0.5f, sum.narrow);
    return sum;
}

void HDRControlSystem::deleteTargets() {
    if (m_readFramebuffer) glDeleteFramebuffers(1, &m_readFramebuffer);
    m_readFramebuffer = 0;
    if (m_heldScene) glDeleteTextures(1, &m_heldScene);
    m_heldScene = 0;
    for (std::uint32_t* name : {&colorTexture, &outputTexture, &bloomTexture, &blurTexture, &sharpTexture,
                                &fullBloomTexture, &fullBlurTexture, &gatherTexture}) {
        if (*name) glDeleteTextures(1, name);
        *name = 0;
    }
}

bool HDRControlSystem::blursFullSize(const HDRFramePlan& p) {
    return p.lo == 0 && std::min<std::uint32_t>(p.hi, static_cast<std::uint32_t>(levelList().size())) == 1;
}

void HDRControlSystem::toneAndBrightPass(std::uint32_t sceneTexture, const HDRFramePlan& p) {
    const HDRConfiguration& l = configurations[CURRENT];
    const std::vector<glm::ivec2>& levels = levelList();
    const std::int32_t w = targetSize[0];
    const std::int32_t h = targetSize[1];
    const std::uint32_t blurEnd = std::min<std::uint32_t>(p.hi, static_cast<std::uint32_t>(levels.size()));
    const bool fullSize = blursFullSize(p);
    // Level 0 is read only when it is blurred at full size; in every other
    // case the blur starts at level 1 or deeper and the half-size bright
    // pass below makes level 1 straight from the scene.
    const bool pyramid = !fullSize && p.lo < blurEnd;
    auto draw = [this](std::int32_t shader) { drawShader(shader); };
    auto use = [this](std::int32_t shader) { useShader(shader); };
    auto loc = [this](std::int32_t shader, std::int32_t index) { return m_locations[shader][index]; };

    // Tone mapping: the display colour into the colour texture, and the
    // full-size bright pass into level 0 when that level is blurred.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    if (tonesOnCpu(p)) {
        toneOnCpu(sceneTexture, p);
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, bloomFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
    if (fullSize) {
        if (fullBloomTexture == 0) makeTexture(fullBloomTexture, w, h, true);
        if (fullBlurTexture == 0) makeTexture(fullBlurTexture, w, h, true);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, fullSize ? fullBloomTexture : 0, 0);
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(fullSize ? 2 : 1, both);
    // The tone pass writes every pixel of its targets: no clear first.
    glViewport(0, 0, w, h);
    const std::int32_t tone = toneShaderOf(p.displayMethod);
    use(tone);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sceneTexture);
    const Color& c = l.colorMod;
    switch (p.displayMethod) {
    case HDR_GAMMA_REINHARD:
        glUniform1i(loc(tone, 0), 0);
        glUniform1f(loc(tone, 1), l.inverseGamma);
        glUniform1f(loc(tone, 2), l.ambient);
        glUniform1f(loc(tone, 3), l.bloomMin);
        glUniform4f(loc(tone, 4), c.r, c.g, c.b, c.a);
        break;
    case HDR_GAMMA_EXPOSURE:
        glUniform1i(loc(tone, 0), 0);
        glUniform1f(loc(tone, 1), l.inverseGamma);
        glUniform1f(loc(tone, 2), l.exposure);
        glUniform1f(loc(tone, 3), l.ambient);
        glUniform1f(loc(tone, 4), l.bloomMin);
        glUniform4f(loc(tone, 5), c.r, c.g, c.b, c.a);
        break;
    default:  // HDR_MANUAL
        glUniform1i(loc(tone, 0), 0);
        glUniform1f(loc(tone, 1), l.manualMin);
        glUniform1f(loc(tone, 2), l.manualMax);
        glUniform1f(loc(tone, 3), l.ambient);
        glUniform1f(loc(tone, 4), l.bloomMin);
        glUniform4f(loc(tone, 5), c.r, c.g, c.b, c.a);
        glUniform1f(loc(tone, 6), p.aberrationOffset);
        break;
    }
    draw(tone);
    if (fullSize) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }
    if (!pyramid) return;

    // Level 1: the bright pass at half size, each texel the mean of the four
    // graded and thresholded scene texels under it, as the reduction of a
    // full-size bright pass would give. Manual tone mapping is undone on the
    // colour texture (four plain reads) when its range is at least 1, so
    // that the colour's 16-bit rounding stays within a 16-bit step of the
    // graded colour, and the threshold lies in the range it keeps; otherwise
    // the scene is graded again (twelve filtered reads).
    const float range = l.manualMax - l.manualMin;
    const bool fromColor = p.displayMethod == HDR_MANUAL && range >= 1.0f && l.bloomMin >= l.manualMin &&
                           m_shaders[SHADER_BRIGHT_TONE].isLoaded() && m_shaders[SHADER_BRIGHT_TONE]->isLinked();
    const std::int32_t b = fromColor ? SHADER_BRIGHT_TONE : SHADER_BRIGHT_HALF;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bloomTexture, 0);
    use(b);
    glUniform1i(loc(b, 0), 0);
    if (fromColor) {
        glBindTexture(GL_TEXTURE_2D, colorTexture);
        glUniform1f(loc(b, 1), l.manualMin);
        glUniform1f(loc(b, 2), range);
        glUniform1f(loc(b, 3), l.bloomMin);
    } else {
        glUniform1f(loc(b, 1), l.ambient);
        glUniform1f(loc(b, 2), l.bloomMin);
        glUniform4f(loc(b, 3), c.r, c.g, c.b, c.a);
        glUniform1f(loc(b, 4), p.displayMethod == HDR_MANUAL ? p.aberrationOffset : 0.0f);
        glUniform1i(loc(b, 5), p.displayMethod == HDR_MANUAL ? 0 : 1);
    }
    glViewport(0, 0, levels[1].x, levels[1].y);
    draw(b);

    // Levels 2 and up: reductions of level 1, made only as deep as the blur
    // and the composite read (levels below blurEnd); on the CPU with its sum.
    glBindTexture(GL_TEXTURE_2D, bloomTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(blurEnd - 2));
    if (blurEnd > 2 && !sumsOnCpu(p)) glGenerateMipmap(GL_TEXTURE_2D);
}

bool HDRControlSystem::sumsOnCpu(const HDRFramePlan& p) const {
    const std::uint32_t blurEnd = std::min<std::uint32_t>(p.hi, static_cast<std::uint32_t>(levelList().size()));
    const std::uint32_t sumLevel = p.lo == 0 && blurEnd >= 2 ? 1 : p.lo;
    return blurOnCpu && !blursFullSize(p) && sumLevel < blurEnd;
}

bool HDRControlSystem::tonesOnCpu(const HDRFramePlan& p) const {
    return p.displayMethod == HDR_MANUAL && sumsOnCpu(p) && targetSize[0] > 0 && targetSize[1] > 0;
}

bool HDRControlSystem::prepareComposite(std::uint32_t sceneTexture, HDRFramePlan& p, CpuSumPlan& sum) {
    m_heldLast = m_heldNow;
    m_heldNow = false;
    if (configurations[CURRENT].displayMethod == ORIGINAL) return false;
    if (bloomFramebuffer == 0) return false;  // never initialised with a GL context
    fitTargets();
    p = plan();
    if (!p.present) return false;
    toneAndBrightPass(sceneTexture, p);
    // A renderer that rasterizes in software blurs and adds up the levels
    // far more cheaply as plain loops on the job system's threads: the
    // levels are read back and the sum level written back (see CpuBloom).
    sum = cpuSumPlan(p);
    if (sumsOnCpu(p)) {
        sumOnCpu(sum.sumLevel, sum.blurEnd, sum.sharp, sum.wide, sum.narrow, !tonesOnCpu(p));
    } else {
        blurInGl(p, sum);
    }
    return true;
}

void HDRControlSystem::compositeIntoOutput(const HDRFramePlan& p, const CpuSumPlan& sum) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTarget(), 0);
    setUpComposite(p, sum, glm::ivec2(0, 0));
    glViewport(0, 0, targetSize[0], targetSize[1]);
    drawShader(compositeShader(p));
    endPresent();
}

bool HDRControlSystem::present(std::uint32_t target, std::uint32_t sceneTexture, const Rect2i& letterbox,
                               glm::ivec2 windowSize) {
    HDRFramePlan p;
    CpuSumPlan sum;
    if (!prepareComposite(sceneTexture, p, sum)) return false;
    // Composite: straight into the target when it lands there pixel for
    // pixel and nothing else reads the output texture, else into that texture.
    const bool direct = directComposite && letterbox.x1 - letterbox.x0 == targetSize[0] &&
                        letterbox.y1 - letterbox.y0 == targetSize[1] && !(m_engine && m_engine->isEditorOpen());
    if (!direct) {
        compositeIntoOutput(p, sum);
        blitToTarget(target, letterbox, windowSize);
        return true;
    }
    clearTargetBars(target, letterbox, windowSize);
    setUpComposite(p, sum, glm::ivec2(letterbox.x0, letterbox.y0));
    return true;  // the caller's draw is the composite
}

bool HDRControlSystem::presentIntoOutput(std::uint32_t sceneTexture) {
    HDRFramePlan p;
    CpuSumPlan sum;
    if (!prepareComposite(sceneTexture, p, sum)) return false;
    compositeIntoOutput(p, sum);
    return true;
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

HDRControlSystem::BlurChains HDRControlSystem::blurChains(const HDRFramePlan& p) const {
    // Level 0 blurred alone is blurred at full size in the full-size pair.
    const bool fullSize = blursFullSize(p);
    return BlurChains{fullSize ? fullBloomTexture : bloomTexture, fullSize ? fullBlurTexture : blurTexture, fullSize};
}

void HDRControlSystem::blurInGl(const HDRFramePlan& p, const CpuSumPlan& sum) {
    // Level 0, when blurred with deeper levels, is blurred at level 1's size
    // from level 1 (the bright pass reduced), its taps as far apart on
    // screen as at full size: the blur spreads it anyway, and the passes
    // cost a quarter. It is added into level 1 with everything past it, and
    // the composite reads level 1. Otherwise every blurred level is added
    // into the first one, which the composite reads alone.
    if (blurTexture == 0) makeBlurTargets();
    const BlurChains chains = blurChains(p);
    blurHorizontally(chains, sum);
    blurVertically(chains, sum);
}

void HDRControlSystem::blurHorizontally(const BlurChains& chains, const CpuSumPlan& sum) {
    // Bloom chain -> blur chain. Level 1 writes level 0's narrower blur into
    // the sharp texture from the same texels. Both blurs take texels by
    // index with the bilinear taps' weights: the same sums as bilinear taps,
    // for fewer reads.
    const std::vector<glm::ivec2>& levels = levelList();
    const std::int32_t s = SHADER_BLUR_COPY;
    glBindFramebuffer(GL_FRAMEBUFFER, blurFramebuffer);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, chains.bloom);
    useShader(s);
    glUniform1i(m_locations[s][0], 0);
    glUniform2i(m_locations[s][1], 1, 0);
    glUniform1fv(m_locations[s][3], 6, sum.wide);
    glUniform1fv(m_locations[s][4], 4, sum.narrow);
    for (std::uint32_t k = sum.sumLevel; k < sum.blurEnd; ++k) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, chains.blur, chains.mip(k));
        const bool withSharp = sum.sharp && k == 1;
        // The sharp texture is attached only while written: a smaller
        // attachment would clip a larger level.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, withSharp ? sharpTexture : 0, 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(withSharp ? 2 : 1, buffers);
        glUniform1i(m_locations[s][2], chains.mip(k));
        glViewport(0, 0, levels[k].x, levels[k].y);
        drawShader(s);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // The blur framebuffer keeps the blur chain attached between frames.
    if (chains.fullSize) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, blurTexture, 0);
}

void HDRControlSystem::blurVertically(const BlurChains& chains, const CpuSumPlan& sum) {
    // Blur chain -> bloom chain, deepest level first. With at least two
    // levels past the one after the sum level, that next level (the gather
    // level) also adds up every level past it at its own texel centres, into
    // the gather texture: the sum level then takes one filtered read of that
    // texture where it took one of every deeper level. Reading through the
    // gather level's texels is exact only between their centres, so the sum
    // level's outermost texels, which lie past them, read every deeper level
    // themselves.
    const std::vector<glm::ivec2>& levels = levelList();
    const std::uint32_t gatherLevel = sum.sumLevel + 1;
    const bool gather = sum.sumLevel < sum.blurEnd && gatherLevel + 2 < sum.blurEnd && levels[gatherLevel].x >= 4 &&
                        levels[gatherLevel].y >= 4;
    const std::int32_t s = SHADER_BLUR_COPY;
    glBindTexture(GL_TEXTURE_2D, chains.blur);
    glBindFramebuffer(GL_FRAMEBUFFER, bloomFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glUniform2i(m_locations[s][1], 0, 1);
    for (std::uint32_t k = sum.blurEnd; k-- > sum.sumLevel;) {
        if (k == sum.sumLevel || (gather && k == gatherLevel)) continue;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, chains.bloom, chains.mip(k));
        glUniform1i(m_locations[s][2], chains.mip(k));
        glViewport(0, 0, levels[k].x, levels[k].y);
        drawShader(s);
    }
    if (gather) gatherDeeperLevels(chains, sum);
    if (sum.sumLevel < sum.blurEnd) sumIntoSumLevel(chains, sum, gather);
}

void HDRControlSystem::sumPass(const BlurChains& chains, const CpuSumPlan& sum, std::uint32_t level, bool withSharp,
                               std::uint32_t deeper, std::int32_t base, std::uint32_t count) {
    // A level's vertical blur with what is added to it (see blur_sum.fs):
    // level 0's narrower blur when `withSharp`, and `count` levels read from
    // `deeper` (from its base level `base` on).
    const std::int32_t s = SHADER_BLUR_SUM;
    useShader(s);
    glUniform1i(m_locations[s][0], 0);
    glUniform1i(m_locations[s][1], 1);
    glUniform1i(m_locations[s][2], 2);
    glUniform2i(m_locations[s][3], 0, 1);
    glUniform1i(m_locations[s][4], chains.mip(level));
    glUniform1fv(m_locations[s][5], 6, sum.wide);
    glUniform1fv(m_locations[s][6], 4, sum.narrow);
    glUniform1i(m_locations[s][7], withSharp ? 1 : 0);
    glUniform1i(m_locations[s][8], static_cast<GLint>(count));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, sharpTexture);
    glActiveTexture(GL_TEXTURE2);
    // Only the levels read are in the sampled range, never one written.
    glBindTexture(GL_TEXTURE_2D, count > 0 ? deeper : 0);
    if (count > 0) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, base);
    glViewport(0, 0, levelList()[level].x, levelList()[level].y);
    drawShader(s);
}

void HDRControlSystem::unbindSumInputs(std::uint32_t deeper) {
    glActiveTexture(GL_TEXTURE2);
    if (deeper != 0) {
        glBindTexture(GL_TEXTURE_2D, deeper);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

void HDRControlSystem::gatherDeeperLevels(const BlurChains& chains, const CpuSumPlan& sum) {
    const std::uint32_t gatherLevel = sum.sumLevel + 1;
    const glm::ivec2 size = levelList()[gatherLevel];
    if (gatherTexture == 0 || gatherSize[0] != size.x || gatherSize[1] != size.y) {
        if (gatherTexture) glDeleteTextures(1, &gatherTexture);
        makeTexture(gatherTexture, size.x, size.y, false);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gatherSize[0] = size.x;
        gatherSize[1] = size.y;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, chains.blur);
    }
    // Output 0 the sum into the gather texture, output 1 the level's own blur.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gatherTexture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, chains.bloom, chains.mip(gatherLevel));
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, both);
    sumPass(chains, sum, gatherLevel, false, chains.bloom, chains.mip(gatherLevel + 1), sum.blurEnd - gatherLevel - 1);
    unbindSumInputs(chains.bloom);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
}

void HDRControlSystem::sumIntoSumLevel(const BlurChains& chains, const CpuSumPlan& sum, bool gathered) {
    // The sum level: its own vertical blur, level 0's narrower one and the
    // levels past it, each of those sampled at the sum level's texel centres
    // as the composite would sample it there, in one pass. The composite
    // then reads that one level instead of all of them.
    const std::uint32_t level = sum.sumLevel;
    const std::uint32_t deeper = sum.blurEnd - level - 1;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, chains.bloom, chains.mip(level));
    if (!gathered) {
        sumPass(chains, sum, level, sum.sharp, chains.bloom, chains.mip(level + 1), deeper);
        unbindSumInputs(deeper > 0 ? chains.bloom : 0);
        return;
    }
    sumPass(chains, sum, level, sum.sharp, gatherTexture, 0, 1);
    unbindSumInputs(gatherTexture);
    // The outermost rows and columns, from every deeper level.
    const glm::ivec2 size = levelList()[level];
    const GLint strips[4][4] = {{0, 0, size.x, 1}, {0, size.y - 1, size.x, 1}, {0, 0, 1, size.y}, {size.x - 1, 0, 1, size.y}};
    glEnable(GL_SCISSOR_TEST);
    for (const auto& strip : strips) {
        glScissor(strip[0], strip[1], strip[2], strip[3]);
        sumPass(chains, sum, level, sum.sharp, chains.bloom, chains.mip(level + 1), deeper);
    }
    glDisable(GL_SCISSOR_TEST);
    unbindSumInputs(chains.bloom);
}

void HDRControlSystem::setUpComposite(const HDRFramePlan& p, const CpuSumPlan& sum, glm::ivec2 origin) {
    // What the composite reads: the sum level alone, holding the whole sum,
    // as a mip of the texture it lives in. Nothing blurred: nothing read.
    const BlurChains chains = blurChains(p);
    const bool summed = sum.sumLevel < sum.blurEnd;
    const std::int32_t layersMin = summed ? chains.mip(sum.sumLevel) : p.layersMin;
    const std::int32_t layersMax = summed ? layersMin + 1 : p.layersMax;
    useShader(compositeShader(p));
    // The composite reads the sum level alone: through a sampler without
    // mips, with the sum level as the base level, its filtered read is the
    // cheaper one (endPresent undoes both once the composite is drawn).
    const GLuint bloomUnit = p.postBloomMethod == BLUR ? 0 : 1;
    if (summed) {
        if (m_sumSampler == 0) {
            glGenSamplers(1, &m_sumSampler);
            glSamplerParameteri(m_sumSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glSamplerParameteri(m_sumSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glSamplerParameteri(m_sumSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
            glSamplerParameteri(m_sumSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        }
        glBindSampler(bloomUnit, m_sumSampler);
        m_sumSamplerUnit = static_cast<std::int32_t>(bloomUnit);
        m_sumBaseTexture = chains.bloom;
        glActiveTexture(GL_TEXTURE0 + bloomUnit);
        glBindTexture(GL_TEXTURE_2D, chains.bloom);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, layersMin);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, p.postBloomMethod == BLUR ? chains.bloom : colorTexture);
    if (p.postBloomMethod != BLUR) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, chains.bloom);
        glActiveTexture(GL_TEXTURE0);
    }
    setCompositeUniforms(p, layersMin, layersMax, origin);
}

void HDRControlSystem::setCompositeUniforms(const HDRFramePlan& p, std::int32_t layersMin, std::int32_t layersMax,
                                            glm::ivec2 origin) {
    const HDRConfiguration& l = configurations[CURRENT];
    const std::int32_t out = compositeShader(p);
    auto loc = [&](std::int32_t index) { return m_locations[out][index]; };
    // The textures, then the uniforms every composite has from `first` on.
    const std::int32_t first = p.postBloomMethod == BLUR ? 1 : 2;
    glUniform1i(loc(0), 0);
    if (first == 2) glUniform1i(loc(1), 1);
    glUniform1i(loc(first), layersMax);
    glUniform1i(loc(first + 1), layersMin);
    glUniform2f(loc(first + 2), 1920.0f, 1080.0f);
    glUniform1f(loc(first + 3), p.bloomScale);
    if (out == SHADER_BLUR_COLOR_CONSOLE_OUT) {
        glUniform1f(loc(6), p.consoleIntensity);
        glUniform1f(loc(7), consoleTime);
        glUniform2i(loc(8), origin.x, origin.y);
        return;
    }
    switch (p.postBloomMethod) {
    case BLUR: glUniform2f(loc(5), l.scanlineController.x, l.scanlineController.y); break;
    case COLOR_BLOOM:
    case COLOR_BLOOM_WARP:
        glUniform2f(loc(6), l.scanlineController.x, l.scanlineController.y);
        glUniform1f(loc(7), scanlineTime);
        if (p.postBloomMethod == COLOR_BLOOM_WARP) {
            glUniform1f(loc(8), l.screenWarpScale);
            glUniform1f(loc(9), p.edgeSharpness);
        }
        break;
    case COLOR_BLOOM_WARP_GE:
        glUniform1f(loc(6), l.postBloomInverseGamma);
        glUniform1f(loc(7), l.postBloomExposure);
        glUniform2f(loc(8), l.scanlineController.x, l.scanlineController.y);
        glUniform1f(loc(9), scanlineTime);
        glUniform1f(loc(10), l.screenWarpScale);
        glUniform1f(loc(11), p.edgeSharpness);
        break;
    default:  // COLOR_BLOOM_WARP_CONSOLE
        glUniform2f(loc(6), l.scanlineController.x, l.scanlineController.y);
        glUniform1f(loc(7), scanlineTime);
        glUniform1f(loc(8), l.screenWarpScale);
        glUniform1f(loc(9), p.edgeSharpness);
        glUniform1f(loc(10), p.consoleIntensity);
        glUniform1f(loc(11), consoleTime);
        break;
    }
}

void HDRControlSystem::endPresent() {
    if (m_sumSamplerUnit < 0) return;
    glBindSampler(static_cast<GLuint>(m_sumSamplerUnit), 0);
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(m_sumSamplerUnit));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, m_sumBaseTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glActiveTexture(static_cast<GLenum>(active));
    m_sumSamplerUnit = -1;
    m_sumBaseTexture = 0;
}

void HDRControlSystem::useShader(std::int32_t shader) const {
    const Shader* s = m_shaders[shader].get();
    glUseProgram(s ? s->program() : 0);
}

void HDRControlSystem::drawShader(std::int32_t shader) const {
    const Shader* s = m_shaders[shader].get();
    if (s && s->isLinked()) glDrawArrays(GL_TRIANGLES, 0, 6);
}

std::uint32_t HDRControlSystem::outputTarget() {
    if (outputTexture == 0 && bloomFramebuffer != 0 && gfx::isInitialized()) {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        makeTexture(outputTexture, targetSize[0], targetSize[1], false);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    }
    return outputTexture;
}

void HDRControlSystem::useCopyProgram() {
    if (m_copy.program() == 0) {
        m_copy.loadFromSources(kFrameCopyVertexSource, kFrameCopyFragmentSource);
        m_copyTextureLocation = m_copy.getUniformLocation("uFrameTexture");
    }
    m_copy.use();
    glUniform1i(m_copyTextureLocation, 0);
}

void HDRControlSystem::clearTargetBars(std::uint32_t target, const Rect2i& letterbox, glm::ivec2 windowSize) {
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    // The letterbox covering the whole target leaves no bars to clear.
    const bool covers = letterbox.x0 == 0 && letterbox.y0 == 0 && letterbox.x1 == windowSize.x &&
                        letterbox.y1 == windowSize.y;
    if (!covers) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glViewport(letterbox.x0, letterbox.y0, letterbox.x1 - letterbox.x0, letterbox.y1 - letterbox.y0);
}

void HDRControlSystem::blitToTarget(std::uint32_t target, const Rect2i& letterbox, glm::ivec2 windowSize) {
    clearTargetBars(target, letterbox, windowSize);
    useCopyProgram();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, outputTexture);
}

}  // namespace oska
