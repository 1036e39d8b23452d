#include "engine/graphics/oska_hdr_gl_chain.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"

namespace oska {

namespace {

struct ShaderRow {
    const char* name;
    const char* fragment;
    const char* uniforms[HDRGlChain::kMaxUniforms + 1];
};

const ShaderRow kShaderRows[HDRGlChain::kShaderCount] = {
    {"HDR_Blur_Copy",
     "assets/shaders/HDR/Copy/blur_copy.fs",
     {"uSourceTexture", "uDirection", "uLod", "uWeights", "uSharpWeights", nullptr}},
    {"HDR_Blur_Color_Out",
     "assets/shaders/HDR/Copy/blur_color_out.fs",
     {"uColorTexture", "uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale", "uScanlineController",
      "uTime", nullptr}},
    {"HDR_Blur_Color_Warp_Out",
     "assets/shaders/HDR/Copy/blur_color_warp_out.fs",
     {"uColorTexture", "uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale", "uScanlineController",
      "uTime", "uWarpScale", "uEdgeSharpness", nullptr}},
    {"HDR_Blur_Color_Warp_Out_Console",
     "assets/shaders/HDR/Copy/blur_color_warp_console_out.fs",
     {"uColorTexture", "uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale", "uScanlineController",
      "uScanlineTime", "uWarpScale", "uEdgeSharpness", "uConsoleIntensity", "uConsoleTime", nullptr}},
    {"HDR_Blur_Color_Warp_GE_Out",
     "assets/shaders/HDR/Copy/blur_color_warp_ge_out.fs",
     {"uColorTexture", "uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale", "uGamma", "uExposure",
      "uScanlineController", "uTime", "uWarpScale", "uEdgeSharpness", nullptr}},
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
    {"HDR_Bright_Tone",
     "assets/shaders/HDR/HDRBrightTone.fs",
     {"uColorTexture", "uMin", "uRange", "uBloomMin", nullptr}},
    {"HDR_Blur_Color_Console_Out",
     "assets/shaders/HDR/Copy/blur_color_console_out.fs",
     {"uColorTexture", "uBloomTexture", "uLayersMax", "uLayersMin", "uResolution", "uBloomScale", "uConsoleIntensity",
      "uConsoleTime", "uOrigin", nullptr}},
};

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

}  // namespace

const char* HDRGlChain::shaderName(std::int32_t index) {
    return index >= 0 && index < kShaderCount ? kShaderRows[index].name : "";
}
const char* HDRGlChain::shaderPath(std::int32_t index) {
    return index >= 0 && index < kShaderCount ? kShaderRows[index].fragment : "";
}
const char* const* HDRGlChain::shaderUniformNames(std::int32_t index) {
    static const char* const none[1] = {nullptr};
    return index >= 0 && index < kShaderCount ? kShaderRows[index].uniforms : none;
}

std::int32_t HDRGlChain::toneShaderOf(HDRDisplayMethod method) {
    switch (method) {
        case HDR_GAMMA_REINHARD:
            return SHADER_GAMMA_REINHARD;
        case HDR_GAMMA_EXPOSURE:
            return SHADER_GAMMA_EXPOSURE;
        case HDR_MANUAL:
            return SHADER_MANUAL;
        default:
            return -1;
    }
}

std::int32_t HDRGlChain::compositeShaderOf(HDRPostBloomMethod method) {
    switch (method) {
        case BLUR:
            return SHADER_BLUR_OUT;
        case COLOR_BLOOM:
            return SHADER_BLUR_COLOR_OUT;
        case COLOR_BLOOM_WARP:
            return SHADER_BLUR_COLOR_WARP_OUT;
        case COLOR_BLOOM_WARP_GE:
            return SHADER_BLUR_COLOR_WARP_GE_OUT;
        case COLOR_BLOOM_WARP_CONSOLE:
            return SHADER_BLUR_COLOR_WARP_OUT_CONSOLE;
        default:
            return -1;
    }
}

void HDRGlChain::loadShaders(Assets& assets) {
    for (std::int32_t i = 0; i < kShaderCount; ++i) {
        m_shaders[i] = assets.loadShader(kShaderRows[i].name, kVertexPath, kShaderRows[i].fragment);
        const Shader* shader = m_shaders[i].get();
        // A shader that did not load or link reports that itself.
        UniformNames::LookUp lookUp;
        if (shader && shader->isLinked())
            lookUp = [shader](const char* name) { return shader->getUniformLocation(name); };
        m_uniforms[i].load(std::string("HDR shader ") + kShaderRows[i].name, kShaderRows[i].uniforms, lookUp);
    }
}

void HDRGlChain::releaseShaders() {
    for (AssetHandle<Shader>& handle : m_shaders) handle.release();
    for (UniformNames& uniforms : m_uniforms) uniforms.clear();
}

void HDRGlChain::destroy() {
    if (m_t.bloomFramebuffer) glDeleteFramebuffers(1, &m_t.bloomFramebuffer);
    if (m_t.blurFramebuffer) glDeleteFramebuffers(1, &m_t.blurFramebuffer);
    m_copy.destroy();
    if (m_sumSampler) glDeleteSamplers(1, &m_sumSampler);
    m_t.bloomFramebuffer = m_t.blurFramebuffer = 0;
    m_copyTextureLocation = -1;
    m_sumSampler = 0;
    m_sumSamplerUnit = -1;
}

std::int32_t HDRGlChain::compositeShader(const HDRFramePlan& p) const {
    const AssetHandle<Shader>& plain = m_shaders[SHADER_BLUR_COLOR_CONSOLE_OUT];
    if (p.plainConsole && plain.isLoaded() && plain->isLinked()) return SHADER_BLUR_COLOR_CONSOLE_OUT;
    return compositeShaderOf(p.postBloomMethod);
}

std::int32_t HDRGlChain::uniformLocation(std::int32_t shader, const char* name) const {
    if (shader < 0 || shader >= kShaderCount) return -1;
    return m_uniforms[shader][name];
}

void HDRGlChain::generateTargets() {
    const std::int32_t w = Camera::renderWidth();
    const std::int32_t h = Camera::renderHeight();
    hdrBloomLevels() = bloomLevelSizes(w, h);
    if (m_t.bloomFramebuffer == 0) glGenFramebuffers(1, &m_t.bloomFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_t.bloomFramebuffer);
    if (m_t.colorTexture == 0) makeTexture(m_t.colorTexture, w, h, true);
    // The output texture is made when first written (see outputTarget): a
    // composite straight into the window never needs it; so is the
    // full-size pair (see toneAndBrightPass).
    if (m_t.bloomTexture == 0) makeChain(m_t.bloomTexture, hdrBloomLevels(), 1);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_t.colorTexture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // The blur chain and the sharp texture are made when the GL passes
    // first blur (see makeBlurTargets): the CPU sum never needs them.
}

void HDRGlChain::makeBlurTargets() {
    if (m_t.sharpTexture == 0) {
        const glm::ivec2 half = hdrBloomLevels().size() > 1 ? hdrBloomLevels()[1] : glm::ivec2(1, 1);
        makeTexture(m_t.sharpTexture, half.x, half.y, true);
    }
    if (m_t.blurFramebuffer == 0) glGenFramebuffers(1, &m_t.blurFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_t.blurFramebuffer);
    if (m_t.blurTexture == 0) {
        // Every level is defined by makeChain and written before it is read:
        // nothing to fill here.
        makeChain(m_t.blurTexture, hdrBloomLevels(), 1);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_t.blurTexture, 0);
    }
}

void HDRGlChain::deleteTargets() {
    for (std::uint32_t* name : {&m_t.colorTexture, &m_t.outputTexture, &m_t.bloomTexture, &m_t.blurTexture,
                                &m_t.sharpTexture, &m_t.fullBloomTexture, &m_t.fullBlurTexture, &m_t.gatherTexture}) {
        if (*name) glDeleteTextures(1, name);
        *name = 0;
    }
}

void HDRGlChain::toneAndBrightPass(std::uint32_t sceneTexture, const HDRFramePlan& p, const HDRConfiguration& l,
                                   bool sumsOnCpu) {
    const std::vector<glm::ivec2>& levels = hdrBloomLevels();
    const std::int32_t w = m_t.targetSize[0];
    const std::int32_t h = m_t.targetSize[1];
    const std::uint32_t blurEnd = std::min<std::uint32_t>(p.hi, static_cast<std::uint32_t>(levels.size()));
    const bool fullSize = hdrBlursFullSize(p);
    // Level 0 is read only when it is blurred at full size; in every other
    // case the blur starts at level 1 or deeper and the half-size bright
    // pass below makes level 1 straight from the scene.
    const bool pyramid = !fullSize && p.lo < blurEnd;
    auto draw = [this](std::int32_t shader) { drawShader(shader); };
    auto use = [this](std::int32_t shader) { useShader(shader); };

    // Tone mapping: the display colour into the colour texture, and the
    // full-size bright pass into level 0 when that level is blurred.
    glBindFramebuffer(GL_FRAMEBUFFER, m_t.bloomFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_t.colorTexture, 0);
    if (fullSize) {
        if (m_t.fullBloomTexture == 0) makeTexture(m_t.fullBloomTexture, w, h, true);
        if (m_t.fullBlurTexture == 0) makeTexture(m_t.fullBlurTexture, w, h, true);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, fullSize ? m_t.fullBloomTexture : 0, 0);
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(fullSize ? 2 : 1, both);
    // The tone pass writes every pixel of its targets: no clear first.
    glViewport(0, 0, w, h);
    const std::int32_t tone = toneShaderOf(p.displayMethod);
    use(tone);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sceneTexture);
    setToneUniforms(tone, p, l);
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
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_t.bloomTexture, 0);
    use(b);
    if (fromColor) {
        glUniform1i(at(b, "uColorTexture"), 0);
        glBindTexture(GL_TEXTURE_2D, m_t.colorTexture);
        glUniform1f(at(b, "uMin"), l.manualMin);
        glUniform1f(at(b, "uRange"), range);
        glUniform1f(at(b, "uBloomMin"), l.bloomMin);
    } else {
        const Color& c = l.colorMod;
        glUniform1i(at(b, "uFrameTexture"), 0);
        glUniform1f(at(b, "uAmbient"), l.ambient);
        glUniform1f(at(b, "uBloomMin"), l.bloomMin);
        glUniform4f(at(b, "uColorMod"), c.r, c.g, c.b, c.a);
        glUniform1f(at(b, "uAbberationOffset"), p.displayMethod == HDR_MANUAL ? p.aberrationOffset : 0.0f);
        glUniform1i(at(b, "uClampGrade"), p.displayMethod == HDR_MANUAL ? 0 : 1);
    }
    glViewport(0, 0, levels[1].x, levels[1].y);
    draw(b);

    // Levels 2 and up: reductions of level 1, made only as deep as the blur
    // and the composite read (levels below blurEnd); on the CPU with its sum.
    glBindTexture(GL_TEXTURE_2D, m_t.bloomTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(blurEnd - 2));
    if (blurEnd > 2 && !sumsOnCpu) glGenerateMipmap(GL_TEXTURE_2D);
}

void HDRGlChain::setToneUniforms(std::int32_t tone, const HDRFramePlan& p, const HDRConfiguration& l) {
    const Color& c = l.colorMod;
    glUniform1i(at(tone, "uFrameTexture"), 0);
    glUniform1f(at(tone, "uAmbient"), l.ambient);
    glUniform1f(at(tone, "uBloomMin"), l.bloomMin);
    glUniform4f(at(tone, "uColorMod"), c.r, c.g, c.b, c.a);
    switch (p.displayMethod) {
        case HDR_GAMMA_REINHARD:
            glUniform1f(at(tone, "uGamma"), l.inverseGamma);
            break;
        case HDR_GAMMA_EXPOSURE:
            glUniform1f(at(tone, "uGamma"), l.inverseGamma);
            glUniform1f(at(tone, "uExposure"), l.exposure);
            break;
        default:  // HDR_MANUAL
            glUniform1f(at(tone, "uMin"), l.manualMin);
            glUniform1f(at(tone, "uMax"), l.manualMax);
            glUniform1f(at(tone, "uAbberationOffset"), p.aberrationOffset);
            break;
    }
}

HDRGlChain::BlurChains HDRGlChain::blurChains(const HDRFramePlan& p) const {
    // Level 0 blurred alone is blurred at full size in the full-size pair.
    const bool fullSize = hdrBlursFullSize(p);
    return BlurChains{fullSize ? m_t.fullBloomTexture : m_t.bloomTexture,
                      fullSize ? m_t.fullBlurTexture : m_t.blurTexture, fullSize};
}

void HDRGlChain::blur(const HDRFramePlan& p, const HDRSumPlan& sum) {
    // Level 0, when blurred with deeper levels, is blurred at level 1's size
    // from level 1 (the bright pass reduced), its taps as far apart on
    // screen as at full size: the blur spreads it anyway, and the passes
    // cost a quarter. It is added into level 1 with everything past it, and
    // the composite reads level 1. Otherwise every blurred level is added
    // into the first one, which the composite reads alone.
    if (m_t.blurTexture == 0) makeBlurTargets();
    const BlurChains chains = blurChains(p);
    blurHorizontally(chains, sum);
    blurVertically(chains, sum);
}

void HDRGlChain::blurHorizontally(const BlurChains& chains, const HDRSumPlan& sum) {
    // Bloom chain -> blur chain. Level 1 writes level 0's narrower blur into
    // the sharp texture from the same texels. Both blurs take texels by
    // index with the bilinear taps' weights: the same sums as bilinear taps,
    // for fewer reads.
    const std::vector<glm::ivec2>& levels = hdrBloomLevels();
    const std::int32_t s = SHADER_BLUR_COPY;
    glBindFramebuffer(GL_FRAMEBUFFER, m_t.blurFramebuffer);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, chains.bloom);
    useShader(s);
    glUniform1i(at(s, "uSourceTexture"), 0);
    glUniform2i(at(s, "uDirection"), 1, 0);
    glUniform1fv(at(s, "uWeights"), 6, sum.wide);
    glUniform1fv(at(s, "uSharpWeights"), 4, sum.narrow);
    for (std::uint32_t k = sum.sumLevel; k < sum.blurEnd; ++k) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, chains.blur, chains.mip(k));
        const bool withSharp = sum.sharp && k == 1;
        // The sharp texture is attached only while written: a smaller
        // attachment would clip a larger level.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, withSharp ? m_t.sharpTexture : 0,
                               0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(withSharp ? 2 : 1, buffers);
        glUniform1i(at(s, "uLod"), chains.mip(k));
        glViewport(0, 0, levels[k].x, levels[k].y);
        drawShader(s);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // The blur framebuffer keeps the blur chain attached between frames.
    if (chains.fullSize)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_t.blurTexture, 0);
}

void HDRGlChain::blurVertically(const BlurChains& chains, const HDRSumPlan& sum) {
    // Blur chain -> bloom chain, deepest level first. With at least two
    // levels past the one after the sum level, that next level (the gather
    // level) also adds up every level past it at its own texel centres, into
    // the gather texture: the sum level then takes one filtered read of that
    // texture where it took one of every deeper level. Reading through the
    // gather level's texels is exact only between their centres, so the sum
    // level's outermost texels, which lie past them, read every deeper level
    // themselves.
    const std::vector<glm::ivec2>& levels = hdrBloomLevels();
    const std::uint32_t gatherLevel = sum.sumLevel + 1;
    const bool gather = sum.sumLevel < sum.blurEnd && gatherLevel + 2 < sum.blurEnd && levels[gatherLevel].x >= 4 &&
                        levels[gatherLevel].y >= 4;
    const std::int32_t s = SHADER_BLUR_COPY;
    glBindTexture(GL_TEXTURE_2D, chains.blur);
    glBindFramebuffer(GL_FRAMEBUFFER, m_t.bloomFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glUniform2i(at(s, "uDirection"), 0, 1);
    for (std::uint32_t k = sum.blurEnd; k-- > sum.sumLevel;) {
        if (k == sum.sumLevel || (gather && k == gatherLevel)) continue;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, chains.bloom, chains.mip(k));
        glUniform1i(at(s, "uLod"), chains.mip(k));
        glViewport(0, 0, levels[k].x, levels[k].y);
        drawShader(s);
    }
    if (gather) gatherDeeperLevels(chains, sum);
    if (sum.sumLevel < sum.blurEnd) sumIntoSumLevel(chains, sum, gather);
}

void HDRGlChain::sumPass(const BlurChains& chains, const HDRSumPlan& sum, std::uint32_t level, bool withSharp,
                         std::uint32_t deeper, std::int32_t base, std::uint32_t count) {
    // A level's vertical blur with what is added to it (see blur_sum.fs):
    // level 0's narrower blur when `withSharp`, and `count` levels read from
    // `deeper` (from its base level `base` on).
    const std::int32_t s = SHADER_BLUR_SUM;
    useShader(s);
    glUniform1i(at(s, "uSourceTexture"), 0);
    glUniform1i(at(s, "uSharpTexture"), 1);
    glUniform1i(at(s, "uBloomTexture"), 2);
    glUniform2i(at(s, "uDirection"), 0, 1);
    glUniform1i(at(s, "uLod"), chains.mip(level));
    glUniform1fv(at(s, "uWeights"), 6, sum.wide);
    glUniform1fv(at(s, "uSharpWeights"), 4, sum.narrow);
    glUniform1i(at(s, "uSharp"), withSharp ? 1 : 0);
    glUniform1i(at(s, "uCount"), static_cast<GLint>(count));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_t.sharpTexture);
    glActiveTexture(GL_TEXTURE2);
    // Only the levels read are in the sampled range, never one written.
    glBindTexture(GL_TEXTURE_2D, count > 0 ? deeper : 0);
    if (count > 0) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, base);
    glViewport(0, 0, hdrBloomLevels()[level].x, hdrBloomLevels()[level].y);
    drawShader(s);
}

void HDRGlChain::unbindSumInputs(std::uint32_t deeper) {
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

void HDRGlChain::gatherDeeperLevels(const BlurChains& chains, const HDRSumPlan& sum) {
    const std::uint32_t gatherLevel = sum.sumLevel + 1;
    const glm::ivec2 size = hdrBloomLevels()[gatherLevel];
    if (m_t.gatherTexture == 0 || m_t.gatherSize[0] != size.x || m_t.gatherSize[1] != size.y) {
        if (m_t.gatherTexture) glDeleteTextures(1, &m_t.gatherTexture);
        makeTexture(m_t.gatherTexture, size.x, size.y, false);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        m_t.gatherSize[0] = size.x;
        m_t.gatherSize[1] = size.y;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, chains.blur);
    }
    // Output 0 the sum into the gather texture, output 1 the level's own blur.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_t.gatherTexture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, chains.bloom, chains.mip(gatherLevel));
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, both);
    sumPass(chains, sum, gatherLevel, false, chains.bloom, chains.mip(gatherLevel + 1), sum.blurEnd - gatherLevel - 1);
    unbindSumInputs(chains.bloom);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
}

void HDRGlChain::sumIntoSumLevel(const BlurChains& chains, const HDRSumPlan& sum, bool gathered) {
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
    sumPass(chains, sum, level, sum.sharp, m_t.gatherTexture, 0, 1);
    unbindSumInputs(m_t.gatherTexture);
    // The outermost rows and columns, from every deeper level.
    const glm::ivec2 size = hdrBloomLevels()[level];
    const GLint strips[4][4] = {
        {0, 0, size.x, 1}, {0, size.y - 1, size.x, 1}, {0, 0, 1, size.y}, {size.x - 1, 0, 1, size.y}};
    glEnable(GL_SCISSOR_TEST);
    for (const auto& strip : strips) {
        glScissor(strip[0], strip[1], strip[2], strip[3]);
        sumPass(chains, sum, level, sum.sharp, chains.bloom, chains.mip(level + 1), deeper);
    }
    glDisable(GL_SCISSOR_TEST);
    unbindSumInputs(chains.bloom);
}

void HDRGlChain::setUpComposite(const HDRFramePlan& p, const HDRSumPlan& sum, glm::ivec2 origin,
                                const HDRLiveSettings& settings) {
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
    glBindTexture(GL_TEXTURE_2D, p.postBloomMethod == BLUR ? chains.bloom : m_t.colorTexture);
    if (p.postBloomMethod != BLUR) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, chains.bloom);
        glActiveTexture(GL_TEXTURE0);
    }
    setCompositeUniforms(p, layersMin, layersMax, origin, settings);
}

void HDRGlChain::setCompositeUniforms(const HDRFramePlan& p, std::int32_t layersMin, std::int32_t layersMax,
                                      glm::ivec2 origin, const HDRLiveSettings& settings) {
    const HDRConfiguration& l = settings.live();
    const std::int32_t out = compositeShader(p);
    // The textures: the bloom alone on unit 0, or the colour there and the
    // bloom on unit 1.
    if (p.postBloomMethod == BLUR) {
        glUniform1i(at(out, "uBloomTexture"), 0);
    } else {
        glUniform1i(at(out, "uColorTexture"), 0);
        glUniform1i(at(out, "uBloomTexture"), 1);
    }
    glUniform1i(at(out, "uLayersMax"), layersMax);
    glUniform1i(at(out, "uLayersMin"), layersMin);
    glUniform2f(at(out, "uResolution"), 1920.0f, 1080.0f);
    glUniform1f(at(out, "uBloomScale"), p.bloomScale);
    if (out == SHADER_BLUR_COLOR_CONSOLE_OUT) {
        glUniform1f(at(out, "uConsoleIntensity"), p.consoleIntensity);
        glUniform1f(at(out, "uConsoleTime"), settings.consoleTime);
        glUniform2i(at(out, "uOrigin"), origin.x, origin.y);
        return;
    }
    glUniform2f(at(out, "uScanlineController"), l.scanlineController.x, l.scanlineController.y);
    if (p.postBloomMethod == BLUR) return;
    if (p.postBloomMethod == COLOR_BLOOM_WARP_CONSOLE) {
        glUniform1f(at(out, "uScanlineTime"), settings.scanlineTime);
        glUniform1f(at(out, "uConsoleIntensity"), p.consoleIntensity);
        glUniform1f(at(out, "uConsoleTime"), settings.consoleTime);
    } else {
        glUniform1f(at(out, "uTime"), settings.scanlineTime);
    }
    if (p.postBloomMethod == COLOR_BLOOM_WARP_GE) {
        glUniform1f(at(out, "uGamma"), l.postBloomInverseGamma);
        glUniform1f(at(out, "uExposure"), l.postBloomExposure);
    }
    if (p.postBloomMethod != COLOR_BLOOM) {
        glUniform1f(at(out, "uWarpScale"), l.screenWarpScale);
        glUniform1f(at(out, "uEdgeSharpness"), p.edgeSharpness);
    }
}

void HDRGlChain::endPresent() {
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

void HDRGlChain::useShader(std::int32_t shader) const {
    const Shader* s = m_shaders[shader].get();
    glUseProgram(s ? s->program() : 0);
}

void HDRGlChain::drawShader(std::int32_t shader) const {
    const Shader* s = m_shaders[shader].get();
    if (s && s->isLinked()) glDrawArrays(GL_TRIANGLES, 0, 6);
}

std::uint32_t HDRGlChain::outputTarget() {
    if (m_t.outputTexture == 0 && m_t.bloomFramebuffer != 0 && gfx::isInitialized()) {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        makeTexture(m_t.outputTexture, m_t.targetSize[0], m_t.targetSize[1], false);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    }
    return m_t.outputTexture;
}

void HDRGlChain::useCopyProgram() {
    if (m_copy.program() == 0) {
        m_copy.loadFromSources(kFrameCopyVertexSource, kFrameCopyFragmentSource);
        m_copyTextureLocation = m_copy.getUniformLocation("uFrameTexture");
    }
    m_copy.use();
    glUniform1i(m_copyTextureLocation, 0);
}

void HDRGlChain::clearTargetBars(std::uint32_t target, const Rect2i& letterbox, glm::ivec2 windowSize) {
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    // The letterbox covering the whole target leaves no bars to clear.
    const bool covers =
        letterbox.x0 == 0 && letterbox.y0 == 0 && letterbox.x1 == windowSize.x && letterbox.y1 == windowSize.y;
    if (!covers) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glViewport(letterbox.x0, letterbox.y0, letterbox.x1 - letterbox.x0, letterbox.y1 - letterbox.y0);
}

void HDRGlChain::blitToTarget(std::uint32_t target, const Rect2i& letterbox, glm::ivec2 windowSize) {
    clearTargetBars(target, letterbox, windowSize);
    useCopyProgram();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_t.outputTexture);
}

void HDRGlChain::compositeIntoOutput(const HDRFramePlan& p, const HDRSumPlan& sum, const HDRLiveSettings& settings) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTarget(), 0);
    setUpComposite(p, sum, glm::ivec2(0, 0), settings);
    glViewport(0, 0, m_t.targetSize[0], m_t.targetSize[1]);
    drawShader(compositeShader(p));
    endPresent();
}

}  // namespace oska
