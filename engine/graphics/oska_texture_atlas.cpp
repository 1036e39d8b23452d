#include "engine/graphics/oska_texture_atlas.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture.h"

namespace oska::gfx {

namespace {

std::uint32_t g_sizeLimit = kAtlasMaxSize;
std::uint32_t g_layerLimit = kAtlasMaxLayers;
std::uint32_t g_firstPageRows = kAtlasFirstPageRows;

bool canClearTextures() { return epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture"); }

// The atlas's sampling settings for the bound page.
void setPageSampling() {
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
}

// Clears a page to transparent where the driver can (an unplaced texture
// then shows nothing).
void clearPage(GLuint name, std::uint32_t size, std::uint32_t rows) {
    if (!canClearTextures()) return;
    const unsigned char zero[4] = {0, 0, 0, 0};
    glClearTexSubImage(name, 0, 0, 0, 0, static_cast<GLsizei>(size), static_cast<GLsizei>(rows), 1, GL_RGBA,
                       GL_UNSIGNED_BYTE, zero);
}

// A new, bound texture array of one layer of size × rows RGBA texels with
// the atlas's sampling settings, cleared to transparent where the driver
// can. 0 when no name could be had.
GLuint makePage(std::uint32_t size, std::uint32_t rows) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return 0;
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, static_cast<GLsizei>(size), static_cast<GLsizei>(rows), 1, 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    setPageSampling();
    clearPage(name, size, rows);
    return name;
}

bool canStorePages() { return epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage"); }

// The page thread's version of makePage, with immutable storage (made with
// glTexImage3D there, a page keeps the main thread's texture uploads
// waiting until it is made; glTexStorage3D does not). The page is complete
// when this returns, so that the main thread may bind it as soon as it has
// the name. 0 when the driver could not make it.
GLuint makeStoredPage(std::uint32_t size, std::uint32_t rows) {
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return 0;
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, static_cast<GLsizei>(size), static_cast<GLsizei>(rows), 1);
    setPageSampling();
    clearPage(name, size, rows);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        name = 0;
    }
    glFinish();
    return name;
}

// Pages after the first made on a thread of their own, with a context that
// shares objects with the main one: the driver touches all of a page's
// storage when it is made (tens to hundreds of milliseconds for a whole
// layer on a software renderer), and no frame then waits for it. The next
// layer's page is asked for ahead of need, once a layer is half full. The
// texture loader asks atlasHasPageFor before it writes a decoded image and
// keeps the image (its own decoded texels, no copy) until the page is
// there; other callers that need a page still being made wait for it.
struct PageMaker {
    std::function<bool()> bind;
    std::function<void()> unbind;
    std::uint32_t size = 0;  // layer width; set before the thread starts
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;  // to the thread: a request, or stop
    std::condition_variable done;  // to the main thread: the context tried, or a page made
    // Guarded by mutex:
    std::deque<std::pair<std::uint32_t, std::uint32_t>> requests;  // layer, rows
    std::vector<std::pair<std::uint32_t, GLuint>> made;             // layer, name (0: could not)
    std::uint32_t outstanding = 0;                                  // asked for and not yet taken
    int usable = -1;                                                // the context: -1 not tried yet, 0 no, 1 yes
    bool stop = false;
};

std::function<bool()> g_bindPageContext;
std::function<void()> g_unbindPageContext;
PageMaker* g_maker = nullptr;    // main thread only
std::vector<char> g_requested;   // per layer: its page has been asked of the thread

// The context is made current for each page and released after it, so that
// the thread holds it only while it works.
void runPageMaker(PageMaker* maker) {
    const bool usable = maker->bind();
    if (usable) maker->unbind();
    std::unique_lock<std::mutex> lock(maker->mutex);
    maker->usable = usable ? 1 : 0;
    maker->done.notify_all();
    if (!usable) return;
    for (;;) {
        maker->wake.wait(lock, [maker] { return maker->stop || !maker->requests.empty(); });
        if (maker->stop) break;
        const auto [layer, rows] = maker->requests.front();
        maker->requests.pop_front();
        lock.unlock();
        GLuint name = 0;
        if (maker->bind()) {
            name = makeStoredPage(maker->size, rows);
            maker->unbind();
        }
        lock.lock();
        maker->made.emplace_back(layer, name);
        maker->done.notify_all();
    }
}

// Starts the page thread when a page context is given and the driver has
// immutable texture storage; without them, or when the context cannot be
// made current, pages are made on the main thread.
void startPageMaker(std::uint32_t size) {
    if (!g_bindPageContext || !canStorePages()) return;
    auto* maker = new PageMaker;
    maker->bind = g_bindPageContext;
    maker->unbind = g_unbindPageContext ? g_unbindPageContext : [] {};
    maker->size = size;
    maker->thread = std::thread(runPageMaker, maker);
    bool usable = false;
    {
        std::unique_lock<std::mutex> lock(maker->mutex);
        maker->done.wait(lock, [maker] { return maker->usable >= 0; });
        usable = maker->usable == 1;
    }
    if (!usable) {
        maker->thread.join();
        delete maker;
        log(LOG_WARNING, "oska::gfx::createAtlas", __LINE__,
            "The second GL context could not be made current: atlas layers are made on the main thread");
        return;
    }
    g_maker = maker;
}

// Stops the page thread once the page it is making, if any, is made, and
// hands back the pages it made but the main thread has not taken.
std::vector<std::pair<std::uint32_t, GLuint>> stopPageMaker() {
    if (!g_maker) return {};
    {
        std::lock_guard<std::mutex> lock(g_maker->mutex);
        g_maker->stop = true;
    }
    g_maker->wake.notify_all();
    g_maker->thread.join();
    std::vector<std::pair<std::uint32_t, GLuint>> made = std::move(g_maker->made);
    delete g_maker;
    g_maker = nullptr;
    return made;
}

// The pages in use: the layers from 0 on that all have their page.
void countPagesInUse() {
    AtlasState& state = atlasState();
    std::uint32_t n = 0;
    while (n < state.pages.size() && state.pages[n].texture != 0) ++n;
    state.pagesInUse = n;
}

// Takes a page made here or on the page thread (0: it could not be made
// there, so it is made here).
void takePage(std::uint32_t layer, GLuint name) {
    AtlasState& state = atlasState();
    if (layer < g_requested.size()) g_requested[layer] = 0;
    if (layer >= state.pages.size() || state.pages[layer].texture != 0) {
        if (name != 0) glDeleteTextures(1, &name);
        return;
    }
    if (name == 0) name = makePage(state.atlasWidth, state.pages[layer].rows);
    if (name == 0) {
        log(LOG_ERROR, "oska::gfx::ensureAtlasPage", __LINE__, "Could not make the texture array of atlas layer %u",
            layer);
        return;
    }
    state.pages[layer].texture = name;
    countPagesInUse();
    if (layer > 0) log(LOG_VERBOSE, "oska::gfx::ensureAtlasPage", __LINE__, "atlas layer %u added", layer);
}

// Asks the page thread for a layer's page, once.
void askForPage(std::uint32_t layer) {
    const AtlasState& state = atlasState();
    if (g_requested.size() < state.pages.size()) g_requested.resize(state.pages.size(), 0);
    if (g_requested[layer]) return;
    g_requested[layer] = 1;
    {
        std::lock_guard<std::mutex> lock(g_maker->mutex);
        g_maker->requests.emplace_back(layer, state.pages[layer].rows);
        g_maker->outstanding += 1;
    }
    g_maker->wake.notify_all();
}

bool pageAsked(std::uint32_t layer) { return layer < g_requested.size() && g_requested[layer]; }

// With a page thread, the next layer's page is asked for once a layer is
// half full, before any image needs it.
void askAhead(std::uint32_t layer) {
    const AtlasState& state = atlasState();
    if (!g_maker || layer + 1 >= state.pages.size() || state.pages[layer + 1].texture != 0) return;
    const std::uint64_t stored = std::uint64_t(state.atlasWidth) * state.pages[layer].rows;
    if (state.freeLists[layer].used * 2 < stored) return;
    askForPage(layer + 1);
}

}  // namespace

void setAtlasPageContext(std::function<bool()> bind, std::function<void()> unbind) {
    // A page thread running with the old context stops; the pages it made
    // join the atlas and the ones still asked for are made here.
    for (const auto& [layer, name] : stopPageMaker()) takePage(layer, name);
    for (std::uint32_t layer = 0; layer < g_requested.size(); ++layer) {
        if (g_requested[layer]) takePage(layer, 0);
    }
    g_bindPageContext = std::move(bind);
    g_unbindPageContext = std::move(unbind);
}

void pumpAtlasPages() {
    if (!g_maker) return;
    std::vector<std::pair<std::uint32_t, GLuint>> made;
    {
        std::lock_guard<std::mutex> lock(g_maker->mutex);
        made.swap(g_maker->made);
        g_maker->outstanding -= static_cast<std::uint32_t>(made.size());
    }
    for (const auto& [layer, name] : made) takePage(layer, name);
}

bool atlasPagesPending() {
    if (!g_maker) return false;
    std::lock_guard<std::mutex> lock(g_maker->mutex);
    return g_maker->outstanding != 0;
}

bool atlasPagesOnOwnThread() { return g_maker != nullptr; }

void finishAtlasPages() {
    while (g_maker) {
        {
            std::unique_lock<std::mutex> lock(g_maker->mutex);
            g_maker->done.wait(lock, [] { return !g_maker->made.empty() || g_maker->outstanding == 0; });
            if (g_maker->made.empty()) break;
        }
        pumpAtlasPages();
    }
}

AtlasState& atlasState() {
    static AtlasState state;
    return state;
}

std::uint32_t textureArrayId() { return atlasPageTexture(0); }

std::uint32_t atlasPageTexture(std::uint32_t layer) {
    const AtlasState& state = atlasState();
    return layer < state.pages.size() ? state.pages[layer].texture : 0;
}

std::int32_t atlasPageUnit(std::uint32_t layer) {
    return layer == 0 ? 0 : static_cast<std::int32_t>(kAtlasPageUnit + layer - 1);
}

std::uint64_t atlasStoredBytes() {
    std::uint64_t bytes = 0;
    const AtlasState& state = atlasState();
    for (const AtlasPage& page : state.pages) {
        if (page.texture != 0) bytes += std::uint64_t(state.atlasWidth) * page.rows * 4;
    }
    return bytes;
}

std::uint32_t atlasPagesInUse() { return std::max<std::uint32_t>(1, atlasState().pagesInUse); }

std::string atlasShaderPreamble(std::uint32_t pages) {
    pages = std::max<std::uint32_t>(1, pages);
    std::string text = "uniform sampler2DArray uDiffuseTexture;\n";
    for (std::uint32_t p = 1; p < pages; ++p) text += "uniform sampler2DArray uAtlasPage" + std::to_string(p) + ";\n";
    // A layer whose page is not there yet reads as transparent. A page
    // stores the top rows of its size x size layer: v is scaled by
    // width / stored rows (v * width first: exact for a power-of-two width,
    // so that only the division by the stored rows rounds). No mipmaps: the
    // level is given, so that no derivative is taken inside the branches.
    text +=
        "vec4 atlasPageTexel(sampler2DArray page, vec2 uv)\n"
        "{\n"
        "    ivec3 stored = textureSize(page, 0);\n"
        "    return textureLod(page, vec3(uv.x, uv.y * float(stored.x) / float(stored.y), 0.0), 0.0);\n"
        "}\n"
        "vec4 atlasTexel(vec2 uv, uint layer)\n"
        "{\n"
        "    if (layer >= " + std::to_string(pages) + "u) return vec4(0.0);\n";
    for (std::uint32_t p = 1; p < pages; ++p) {
        text += "    if (layer == " + std::to_string(p) + "u) return atlasPageTexel(uAtlasPage" + std::to_string(p) +
                ", uv);\n";
    }
    text +=
        "    return atlasPageTexel(uDiffuseTexture, uv);\n"
        "}\n";
    return text;
}

void bindAtlasPages(const Shader& shader) {
    const AtlasState& state = atlasState();
    const std::uint32_t pages = std::min<std::uint32_t>(atlasPagesInUse(), static_cast<std::uint32_t>(state.pages.size()));
    shader.setUniform("uDiffuseTexture", ShaderUniformValue(TextureArrayBinding{0, textureArrayId()}));
    char name[24];
    for (std::uint32_t p = 1; p < pages; ++p) {
        std::snprintf(name, sizeof(name), "uAtlasPage%u", p);
        shader.setUniform(name, ShaderUniformValue(TextureArrayBinding{atlasPageUnit(p), state.pages[p].texture}));
    }
}

void setAtlasLimits(std::uint32_t maxSize, std::uint32_t maxLayers, std::uint32_t firstPageRows) {
    g_sizeLimit = maxSize == 0 ? kAtlasMaxSize : std::min(maxSize, kAtlasMaxSize);
    g_layerLimit = maxLayers == 0 ? kAtlasMaxLayers : std::min(maxLayers, kAtlasMaxLayers);
    g_firstPageRows = firstPageRows == 0 ? kAtlasFirstPageRows : firstPageRows;
}

AtlasSize chooseAtlasSize(std::int32_t maxTextureSize, std::int32_t maxArrayLayers) {
    AtlasSize result;
    result.size = maxTextureSize > 0 ? std::min(static_cast<std::uint32_t>(maxTextureSize), g_sizeLimit) : 0;
    result.layers = maxArrayLayers > 0 ? std::min(static_cast<std::uint32_t>(maxArrayLayers), g_layerLimit) : 0;
    return result;
}

void resetAtlasFreeLists(std::uint32_t size, std::uint32_t layers) {
    AtlasState& state = atlasState();
    state.atlasWidth = size;
    state.atlasHeight = size;
    state.freeLists.assign(layers, AtlasFreeList(size, size));
}

bool createAtlas() {
    GLint maxTextureSize = 0;
    GLint maxArrayLayers = 0;
    GLint maxImageUnits = 0;
    GLint maxVertexAttribs = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &maxArrayLayers);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &maxImageUnits);
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxVertexAttribs);
    log(LOG_VERBOSE, "oska::gfx::init", __LINE__, "GL_MAX_TEXTURE_SIZE         = %i", maxTextureSize);
    log(LOG_VERBOSE, "oska::gfx::init", __LINE__, "GL_MAX_ARRAY_TEXTURE_LAYERS = %i", maxArrayLayers);
    log(LOG_VERBOSE, "oska::gfx::init", __LINE__, "GL_MAX_TEXTURE_IMAGE_UNITS  = %i", maxImageUnits);
    log(LOG_VERBOSE, "oska::gfx::init", __LINE__, "GL_MAX_VERTEX_ATTRIBS       = %i", maxVertexAttribs);

    AtlasSize chosen = chooseAtlasSize(maxTextureSize, maxArrayLayers);
    // Every layer is a page on a texture unit of its own: the units past the
    // ones the passes use bound how many there can be.
    const std::int32_t pageUnits = maxImageUnits - static_cast<std::int32_t>(kAtlasPageUnit) + 1;
    chosen.layers = std::min(chosen.layers, static_cast<std::uint32_t>(std::max(1, pageUnits)));
    log(LOG_VERBOSE, "oska::gfx::init", __LINE__, "width: %i, height: %i, depth: %i", static_cast<int>(chosen.size),
        static_cast<int>(chosen.size), static_cast<int>(chosen.layers));

    destroyAtlas();
    resetAtlasFreeLists(chosen.size, chosen.layers);
    AtlasState& state = atlasState();
    state.pages.assign(chosen.layers, AtlasPage{0, chosen.size});
    if (chosen.layers > 0) {
        // Layer 0 ends where its page does.
        const std::uint32_t rows = std::min(g_firstPageRows, chosen.size);
        state.freeLists[0].reset(chosen.size, rows);
        state.pages[0].rows = rows;
    }
    // Page 0 is made here, before any image can want it.
    if (chosen.layers == 0 || chosen.size == 0 || !ensureAtlasPage(0)) {
        destroyAtlas();
        return false;
    }
    startPageMaker(chosen.size);
    return true;
}

bool ensureAtlasPage(std::uint32_t layer) {
    AtlasState& state = atlasState();
    if (layer >= state.pages.size()) return false;
    if (state.pages[layer].texture != 0) return true;
    if (g_maker) {
        pumpAtlasPages();
        // A page the thread is making is waited for; one it was never
        // asked for is made here at once.
        while (state.pages[layer].texture == 0 && pageAsked(layer)) {
            {
                std::unique_lock<std::mutex> lock(g_maker->mutex);
                g_maker->done.wait(lock, [] { return !g_maker->made.empty(); });
            }
            pumpAtlasPages();
        }
        if (state.pages[layer].texture != 0) return true;
    }
    takePage(layer, makePage(state.atlasWidth, state.pages[layer].rows));
    return state.pages[layer].texture != 0;
}

bool atlasHasPageFor(std::uint32_t width, std::uint32_t height) {
    AtlasState& state = atlasState();
    if (!g_maker || width == 0 || height == 0) return true;
    pumpAtlasPages();
    const AtlasRect wanted{0, 0, std::min(width, state.atlasWidth) + 2 * kAtlasBorder,
                           std::min(height, state.atlasHeight) + 2 * kAtlasBorder};
    for (std::uint32_t layer = 0; layer < state.freeLists.size(); ++layer) {
        const std::vector<AtlasRect>& free = state.freeLists[layer].rects;
        if (std::none_of(free.begin(), free.end(), [&](const AtlasRect& f) { return f.fits(wanted); })) continue;
        if (layer < state.pages.size() && state.pages[layer].texture == 0) {
            askForPage(layer);
            return false;
        }
        return true;
    }
    return true;
}

void destroyAtlas() {
    g_requested.clear();
    for (const auto& [layer, name] : stopPageMaker()) {
        if (name != 0) glDeleteTextures(1, &name);
    }
    AtlasState& state = atlasState();
    for (AtlasPage& page : state.pages) {
        if (page.texture != 0) glDeleteTextures(1, &page.texture);
    }
    state.pages.clear();
    state.pagesInUse = 0;
    state.atlasWidth = 0;
    state.atlasHeight = 0;
    state.freeLists.clear();
}

namespace {

bool overlaps(const AtlasRect& a, const AtlasRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool contains(const AtlasRect& outer, const AtlasRect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

// Drops every free rectangle that lies inside another (of two equal ones the
// later goes), keeping the order of the rest. Only pairs with a changed
// rectangle are compared: unchanged ones were checked against each other
// before.
void dropContained(std::vector<AtlasRect>& rects, const std::vector<char>& changed) {
    const std::size_t n = rects.size();
    std::vector<std::size_t> changedAt;
    for (std::size_t i = 0; i < n; ++i) {
        if (changed[i]) changedAt.push_back(i);
    }
    std::vector<char> gone(n, 0);
    auto inside = [&](std::size_t i, std::size_t j) {
        return j != i && !gone[j] && contains(rects[j], rects[i]) && (!(rects[j] == rects[i]) || j < i);
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (changed[i]) {
            for (std::size_t j = 0; j < n && !gone[i]; ++j) gone[i] = inside(i, j) ? 1 : 0;
        } else {
            for (std::size_t k = 0; k < changedAt.size() && !gone[i]; ++k) gone[i] = inside(i, changedAt[k]) ? 1 : 0;
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!gone[i]) rects[kept++] = rects[i];
    }
    rects.resize(kept);
}

}  // namespace

bool allocateFromFreeList(AtlasFreeList& list, AtlasRect& rect) {
    OSKA_ASSERT(rect.x0 == 0 && rect.y0 == 0, "The important part of the rectangle are the width and height.");
    const std::uint32_t w = rect.x1 - rect.x0;
    const std::uint32_t h = rect.y1 - rect.y0;
    const AtlasRect wanted{0, 0, w, h};

    // The place whose bottom edge is highest, then the leftmost: the layer
    // fills from the top, so the array stores as few rows as it can.
    std::vector<AtlasRect>& rects = list.rects;
    std::size_t chosen = rects.size();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (!rects[i].fits(wanted)) continue;
        if (chosen == rects.size() || rects[i].y0 < rects[chosen].y0 ||
            (rects[i].y0 == rects[chosen].y0 && rects[i].x0 < rects[chosen].x0)) {
            chosen = i;
        }
    }
    if (chosen == rects.size()) return false;
    const AtlasRect placed{rects[chosen].x0, rects[chosen].y0, rects[chosen].x0 + w, rects[chosen].y0 + h};

    // Free rectangles may overlap: every one the placed rectangle cuts into
    // is replaced by the largest free rectangles left on each side of it.
    std::vector<AtlasRect> cut;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const AtlasRect f = rects[i];
        if (!overlaps(f, placed)) {
            rects[kept++] = f;
            continue;
        }
        if (f.x0 < placed.x0) cut.push_back(AtlasRect{f.x0, f.y0, placed.x0, f.y1});
        if (f.x1 > placed.x1) cut.push_back(AtlasRect{placed.x1, f.y0, f.x1, f.y1});
        if (f.y0 < placed.y0) cut.push_back(AtlasRect{f.x0, f.y0, f.x1, placed.y0});
        if (f.y1 > placed.y1) cut.push_back(AtlasRect{f.x0, placed.y1, f.x1, f.y1});
    }
    rects.resize(kept);
    rects.insert(rects.end(), cut.begin(), cut.end());
    list.used += std::uint64_t(w) * h;
    // An untouched rectangle is never inside a piece of one it did not lie in.
    std::vector<char> changed(rects.size(), 0);
    std::fill(changed.begin() + static_cast<std::ptrdiff_t>(kept), changed.end(), 1);
    dropContained(rects, changed);
    rect = placed;
    return true;
}

namespace {

// True when the free rectangles together cover every texel of r.
bool covered(const AtlasRect& r, const std::vector<AtlasRect>& rects) {
    std::vector<AtlasRect> rest{r};
    std::vector<AtlasRect> next;
    for (const AtlasRect& f : rects) {
        if (!overlaps(f, r)) continue;
        next.clear();
        for (const AtlasRect& p : rest) {
            if (!overlaps(p, f)) {
                next.push_back(p);
                continue;
            }
            if (p.x0 < f.x0) next.push_back(AtlasRect{p.x0, p.y0, f.x0, p.y1});
            if (p.x1 > f.x1) next.push_back(AtlasRect{f.x1, p.y0, p.x1, p.y1});
            const std::uint32_t x0 = std::max(p.x0, f.x0);
            const std::uint32_t x1 = std::min(p.x1, f.x1);
            if (p.y0 < f.y0) next.push_back(AtlasRect{x0, p.y0, x1, f.y0});
            if (p.y1 > f.y1) next.push_back(AtlasRect{x0, f.y1, x1, p.y1});
        }
        rest.swap(next);
        if (rest.empty()) return true;
    }
    return rest.empty();
}

// Pushes one edge of f outwards, edge by edge of the other free rectangles
// beside it, for as long as the strip it takes in is free. `axis` 0 moves
// x0 or x1, 1 moves y0 or y1; `outwards` is -1 for x0/y0, +1 for x1/y1.
bool growEdge(AtlasRect& f, int axis, int outwards, const std::vector<AtlasRect>& rects) {
    std::vector<std::uint32_t> edges;
    for (const AtlasRect& r : rects) {
        // Only rectangles level with f along the edge can carry it further.
        const bool level = axis == 0 ? (r.y0 < f.y1 && f.y0 < r.y1) : (r.x0 < f.x1 && f.x0 < r.x1);
        if (!level) continue;
        const std::uint32_t e = axis == 0 ? (outwards < 0 ? r.x0 : r.x1) : (outwards < 0 ? r.y0 : r.y1);
        const std::uint32_t at = axis == 0 ? (outwards < 0 ? f.x0 : f.x1) : (outwards < 0 ? f.y0 : f.y1);
        if (outwards < 0 ? e < at : e > at) edges.push_back(e);
    }
    if (outwards < 0) {
        std::sort(edges.begin(), edges.end(), std::greater<>());
    } else {
        std::sort(edges.begin(), edges.end());
    }
    bool grown = false;
    for (const std::uint32_t e : edges) {
        AtlasRect strip = f;
        AtlasRect bigger = f;
        if (axis == 0 && outwards < 0) strip = {e, f.y0, f.x0, f.y1}, bigger.x0 = e;
        if (axis == 0 && outwards > 0) strip = {f.x1, f.y0, e, f.y1}, bigger.x1 = e;
        if (axis == 1 && outwards < 0) strip = {f.x0, e, f.x1, f.y0}, bigger.y0 = e;
        if (axis == 1 && outwards > 0) strip = {f.x0, f.y1, f.x1, e}, bigger.y1 = e;
        if (strip.area() == 0) continue;
        if (!covered(strip, rects)) break;
        f = bigger;
        grown = true;
    }
    return grown;
}

}  // namespace

void returnToFreeList(AtlasFreeList& list, const AtlasRect& a) {
    if (a.width() * a.height() == 0) return;
    list.used -= std::min<std::uint64_t>(list.used, std::uint64_t(a.width()) * a.height());
    std::vector<AtlasRect>& rects = list.rects;
    rects.push_back(a);
    // The returned texels may join free rectangles on several sides: every
    // free rectangle that touches them, the returned one included, grows as
    // far as free space reaches, so that giving back everything placed
    // leaves the whole layer free. A neighbour that grows over all of them
    // takes the returned rectangle's place (equal rectangles keep the first).
    const std::vector<AtlasRect> before = rects;
    std::vector<char> changed(rects.size(), 0);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        AtlasRect& f = rects[i];
        const bool touches = f.x0 <= a.x1 && a.x0 <= f.x1 && f.y0 <= a.y1 && a.y0 <= f.y1;
        if (!touches) continue;
        bool grown = false;
        for (int axis = 0; axis < 2; ++axis) {
            for (int outwards : {-1, 1}) grown = growEdge(f, axis, outwards, before) || grown;
        }
        changed[i] = grown || i + 1 == rects.size() ? 1 : 0;
    }
    dropContained(rects, changed);
}

bool writeTextureToAtlas(Texture2D& texture, std::uint32_t width, std::uint32_t height, const void* pixels) {
    // An empty image would still take a padded rectangle and its border
    // would be read from texels that do not exist.
    if (width == 0 || height == 0) return false;
    AtlasState& state = atlasState();
    const std::uint32_t w = std::min(width, state.atlasWidth);
    const std::uint32_t h = std::min(height, state.atlasHeight);

    for (std::size_t layer = 0; layer < state.freeLists.size(); ++layer) {
        AtlasRect r{0, 0, w + 2 * kAtlasBorder, h + 2 * kAtlasBorder};
        if (!allocateFromFreeList(state.freeLists[layer], r)) continue;
        // The first placement on a layer makes its page.
        if (!state.pages.empty() && !ensureAtlasPage(static_cast<std::uint32_t>(layer))) {
            returnToFreeList(state.freeLists[layer], r);
            break;
        }

        const float invWidth = 1.0f / static_cast<float>(state.atlasWidth);
        const float invHeight = 1.0f / static_cast<float>(state.atlasHeight);
        glm::vec4 uv;
        uv.x = static_cast<float>(r.x0 + kAtlasBorder) * invWidth;
        uv.y = static_cast<float>(r.y0 + kAtlasBorder) * invHeight;
        uv.z = uv.x + static_cast<float>(w) * invWidth;
        uv.w = uv.y + static_cast<float>(h) * invHeight;
        texture.setAtlasRegion(r, uv);
        texture.setLayer(static_cast<std::uint32_t>(layer));
        if (pixels) {
            uploadToAtlas(r.x0 + kAtlasBorder, r.y0 + kAtlasBorder, static_cast<std::uint32_t>(layer), w, h, pixels);
        }
        askAhead(static_cast<std::uint32_t>(layer));
        return true;
    }

    log(LOG_ERROR, "oska::gfx::writeTextureToAtlas", __LINE__,
        "Could not create space for a certain texture on the atlas (%u, %u)", w, h);
    for (std::size_t layer = 0; layer < state.freeLists.size(); ++layer) {
        const AtlasFreeList& list = state.freeLists[layer];
        dbg_push("Freelist #%i (%u)", static_cast<int>(layer), static_cast<unsigned>(list.size()));
        for (const AtlasRect& f : list.rects) {
            log(LOG_WARNING, "oska::gfx::writeTextureToAtlas", __LINE__, "{%u %u %u %u}", f.x0, f.y0, f.width(),
                f.height());
        }
        dbg_pop(1);
    }
    return false;
}

void uploadToAtlas(std::uint32_t x, std::uint32_t y, std::uint32_t layer, std::uint32_t width, std::uint32_t height,
                   const void* pixels) {
    if (width == 0 || height == 0 || !ensureAtlasPage(layer)) return;
    const GLuint page = atlasPageTexture(layer);

    // Real pixels come from client memory: a pixel-unpack buffer left bound
    // would turn the pointer into an offset into that buffer.
    GLint boundUnpack = 0;
    if (pixels) {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &boundUnpack);
        if (boundUnpack != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }

    glBindTexture(GL_TEXTURE_2D_ARRAY, page);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, static_cast<GLint>(x), static_cast<GLint>(y), 0,
                    static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (!pixels) return;

    const auto* image = static_cast<const std::uint32_t*>(pixels);
    const std::size_t w = width;
    const std::size_t h = height;
    const std::size_t b = kAtlasBorder;
    const std::size_t sideRows = h + 2 * b;

    std::vector<std::uint32_t> left(b * sideRows);
    std::vector<std::uint32_t> right(b * sideRows);
    for (std::size_t row = 0; row < sideRows; ++row) {
        const std::size_t source = row < b ? 0 : (row - b < h ? row - b : h - 1);
        const std::uint32_t first = image[source * w];
        const std::uint32_t last = image[source * w + w - 1];
        std::fill_n(left.data() + row * b, b, first);
        std::fill_n(right.data() + row * b, b, last);
    }
    std::vector<std::uint32_t> before(w * b);
    std::vector<std::uint32_t> after(w * b);
    for (std::size_t row = 0; row < b; ++row) {
        std::memcpy(before.data() + row * w, image, w * 4);
        std::memcpy(after.data() + row * w, image + (h - 1) * w, w * 4);
    }

    const GLint ix = static_cast<GLint>(x);
    const GLint iy = static_cast<GLint>(y);
    const GLint il = 0;  // a page holds one layer
    const GLint ib = static_cast<GLint>(b);
    const GLsizei gw = static_cast<GLsizei>(w);
    const GLsizei gh = static_cast<GLsizei>(h);
    const GLsizei gSide = static_cast<GLsizei>(sideRows);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, ix + gw, iy - ib, il, ib, gSide, 1, GL_RGBA, GL_UNSIGNED_BYTE, right.data());
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, ix, iy + gh, il, gw, ib, 1, GL_RGBA, GL_UNSIGNED_BYTE, after.data());
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, ix - ib, iy - ib, il, ib, gSide, 1, GL_RGBA, GL_UNSIGNED_BYTE, left.data());
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, ix, iy - ib, il, gw, ib, 1, GL_RGBA, GL_UNSIGNED_BYTE, before.data());

    if (boundUnpack != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(boundUnpack));
}

}  // namespace oska::gfx
