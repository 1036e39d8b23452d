#pragma once
// The texture atlas: texture arrays shared by every image the game loads
// from a file, so that quads with different images still batch into one
// draw. Images are placed into free rectangles of a layer with an
// 8-texel border that repeats their edge texels.
//
// The free-list bookkeeping (AtlasRect, AtlasFreeList, allocateFromFreeList,
// returnToFreeList, placement with null pixels) touches no GL state; the
// pages themselves and uploads need the context.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace oska {

class Shader;
class Texture2D;

namespace gfx {

// Texels around every placed image on each side.
constexpr std::uint32_t kAtlasBorder = 8;
// Default limits of the array: layer size and layer count.
constexpr std::uint32_t kAtlasMaxSize = 4096;
constexpr std::uint32_t kAtlasMaxLayers = 9;
// Every layer is its own GL texture array (a page of one layer), made once
// at its final size when the first image lands on it and never copied, so
// that adding a layer costs only its own storage. Layer 0 is made with the
// atlas and stores only the top kAtlasFirstPageRows rows of its size × size
// texels (its free list ends there): that is where the first images go, and
// it keeps the start small. Rectangles and UVs address every layer as
// size × size texels; the shaders scale v by width / stored rows.
constexpr std::uint32_t kAtlasFirstPageRows = 1024;
// Page 0 is sampled on texture unit 0 ("uDiffuseTexture"), page p > 0 on
// unit kAtlasPageUnit + p - 1 ("uAtlasPage" + p).
constexpr std::uint32_t kAtlasPageUnit = 8;

// A rectangle of texels in one layer; x1 and y1 exclusive. Unsigned 32-bit
// arithmetic throughout.
struct AtlasRect {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;

    std::uint32_t width() const { return x1 - x0; }
    std::uint32_t height() const { return y1 - y0; }
    std::uint32_t area() const { return height() * width(); }
    // At least as wide and at least as high as other.
    bool fits(const AtlasRect& other) const { return width() >= other.width() && height() >= other.height(); }
    void setWidth(std::uint32_t w) { x1 = x0 + w; }
    void setHeight(std::uint32_t h) { y1 = y0 + h; }
    // Move so that x0 (or y0) becomes the value, keeping the size; the
    // previous x0 (or y0) is returned.
    std::uint32_t moveToX(std::uint32_t x) {
        const std::uint32_t previous = x0;
        const std::uint32_t w = width();
        x0 = x;
        x1 = x + w;
        return previous;
    }
    std::uint32_t moveToY(std::uint32_t y) {
        const std::uint32_t previous = y0;
        const std::uint32_t h = height();
        y0 = y;
        y1 = y + h;
        return previous;
    }
    bool operator==(const AtlasRect&) const = default;
};

// The free rectangles of one layer; they may overlap, and together they
// cover exactly the layer's free texels.
struct AtlasFreeList {
    std::vector<AtlasRect> rects;
    std::uint64_t used = 0;  // texels placed and not given back

    AtlasFreeList() = default;
    AtlasFreeList(std::uint32_t width, std::uint32_t height) { reset(width, height); }
    void reset(std::uint32_t width, std::uint32_t height) {
        rects.clear();
        rects.push_back(AtlasRect{0, 0, width, height});
        used = 0;
    }
    std::size_t size() const { return rects.size(); }
    const AtlasRect& operator[](std::size_t i) const { return rects[i]; }
};

// One layer's GL texture array: 0 until the layer is first used.
struct AtlasPage {
    std::uint32_t texture = 0;
    std::uint32_t rows = 0;  // rows of texels it stores (<= atlasHeight)
};

// The atlas state of the back end (one per process): the free lists and
// pages of every layer the atlas may use.
struct AtlasState {
    std::uint32_t atlasWidth = 0;
    std::uint32_t atlasHeight = 0;
    std::vector<AtlasFreeList> freeLists;  // one per layer, in layer order
    std::vector<AtlasPage> pages;          // one per layer, in layer order
    std::uint32_t pagesInUse = 0;          // the layers from 0 on that all have their page
};
AtlasState& atlasState();
// The GL name of page 0 (layer 0), 0 when there is no atlas.
std::uint32_t textureArrayId();
// The GL name of a layer's page, 0 when it has none (yet).
std::uint32_t atlasPageTexture(std::uint32_t layer);
// The texture unit a layer's page is sampled on.
std::int32_t atlasPageUnit(std::uint32_t layer);
// Bytes of texels the pages made so far store.
std::uint64_t atlasStoredBytes();
// How many pages the shaders sample: the layers from 0 on that all have
// their page (at least 1); later layers read as transparent. A shader that
// samples the atlas through atlasTexel() is built for this many pages (see
// atlasShaderPreamble).
std::uint32_t atlasPagesInUse();
// GLSL declaring the page samplers and `vec4 atlasTexel(vec2 uv, uint
// layer)` for `pages` pages: the texel at atlas coordinates uv of a layer,
// read from that layer's page without mipmaps, so that one draw samples
// every page. Shaders that call atlasTexel get it after their #version line.
std::string atlasShaderPreamble(std::uint32_t pages);
// Binds every page the shader (in use) samples on its unit and points the
// shader's sampler at it.
void bindAtlasPages(const Shader& shader);

// Layer size and count from the driver's limits, capped by the engine's
// limits (and the test limits of setAtlasLimits).
struct AtlasSize {
    std::uint32_t size = 0;
    std::uint32_t layers = 0;
};
AtlasSize chooseAtlasSize(std::int32_t maxTextureSize, std::int32_t maxArrayLayers);
// Caps the layer size and count used by createAtlas (tests keep the atlas
// small with these; the defaults are 4096 and 9) and the rows the page of
// layer 0 stores (default kAtlasFirstPageRows, at most the layer size). A
// value of 0 restores the default.
void setAtlasLimits(std::uint32_t maxSize, std::uint32_t maxLayers, std::uint32_t firstPageRows = 0);

// Sets the layer size and exactly `layers` fresh free lists, each holding the
// whole layer. No GL call.
void resetAtlasFreeLists(std::uint32_t size, std::uint32_t layers);

// Queries the GL limits, logs them, sets up one free list and page slot
// per layer (as many layers as the texture units leave pages for) and makes
// the page of layer 0, cleared to transparent where the driver can. False
// when no texture name could be had.
bool createAtlas();
// Makes the page of a layer when it has none: a texture array of one layer
// at its final size, cleared to transparent where the driver can; no other
// page is touched. True when the page exists afterwards. With a page thread
// (setAtlasPageContext), a page it is making is waited for.
bool ensureAtlasPage(std::uint32_t layer);
// Lets atlases created afterwards make the pages after the first on a
// thread of their own, where the driver has immutable texture storage:
// `bind` makes a context that shares objects with the main one current on
// the calling thread (false when it cannot), `unbind` releases it. The
// thread makes the next layer's page once a layer is half full. When the
// context cannot be made current, pages are made on the main thread.
// Empty functions make pages on the main thread again: a page thread
// running stops, and the pages asked of it are made before this returns.
void setAtlasPageContext(std::function<bool()> bind, std::function<void()> unbind);
// True when a width × height image written now would land on a layer whose
// page is there, so that writing it waits for nothing (always true when
// pages are made on the main thread). Otherwise the page thread is asked
// for that page and false is returned: the texture loader keeps its
// decoded image until this turns true.
bool atlasHasPageFor(std::uint32_t width, std::uint32_t height);
// Takes the pages made on the page thread since the last call. Main thread.
void pumpAtlasPages();
// True while a page asked of the page thread has not been taken.
bool atlasPagesPending();
// True when the atlas makes its pages on a thread of their own.
bool atlasPagesOnOwnThread();
// Waits until every page asked for is made and taken (tests, benchmarks).
void finishAtlasPages();
// Deletes every page and drops the free lists.
void destroyAtlas();

// Places rect (given at the origin with the wanted size) at the top left
// corner of the free rectangle that fits it highest up in the layer (then
// furthest left). Free rectangles may overlap: every one the placed
// rectangle cuts into is replaced by the largest free rectangles left on
// each of its sides (appended), and rectangles inside others are dropped.
// False, list unchanged, when nothing fits.
bool allocateFromFreeList(AtlasFreeList& list, AtlasRect& rect);

// Gives a placed rectangle back: it joins the free list, and every free
// rectangle touching it grows as far as free space reaches (rectangles then
// inside another are dropped), so that giving everything back leaves the
// whole layer free. An empty rectangle changes nothing.
void returnToFreeList(AtlasFreeList& list, const AtlasRect& rect);

// Finds room for a width × height image plus its border, stores layer, atlas
// rectangle and UV rectangle in the texture and, when pixels are given,
// uploads them with the border. Null pixels only reserve the place. False
// when no layer has room (logged with a dump of the free lists) or the image
// is empty; the texture is then unchanged.
bool writeTextureToAtlas(Texture2D& texture, std::uint32_t width, std::uint32_t height, const void* pixels);

// Writes an image whose first texel goes to (x, y) of a layer and, with
// pixels, the 8-texel border that repeats its edges. With null pixels only
// the image is written, from the bound pixel-unpack buffer.
void uploadToAtlas(std::uint32_t x, std::uint32_t y, std::uint32_t layer, std::uint32_t width, std::uint32_t height,
                   const void* pixels);

}  // namespace gfx
}  // namespace oska
