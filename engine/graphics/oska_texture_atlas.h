#pragma once
// The texture atlas: one GL_TEXTURE_2D_ARRAY shared by every image the game
// loads from a file, so that quads with different images still batch into
// one draw. Images are placed into free rectangles of a layer with an
// 8-texel border that repeats their edge texels.
//
// The free-list bookkeeping (AtlasRect, AtlasFreeList, allocateFromFreeList,
// returnToFreeList, placement with null pixels) touches no GL state; the
// texture array itself and uploads need the context.

#include <cstdint>
#include <vector>

namespace oska {

class Texture2D;

namespace gfx {

// Texels around every placed image on each side.
constexpr std::uint32_t kAtlasBorder = 8;
// Default limits of the array: layer size and layer count.
constexpr std::uint32_t kAtlasMaxSize = 4096;
constexpr std::uint32_t kAtlasMaxLayers = 9;
// Rows of texels each layer of the GL array starts with. A layer is
// addressed as size × size texels throughout (rectangles, UVs); the array
// stores only its top rows, as many as the placed rectangles reach (in whole
// steps of kAtlasRowStep), and the shaders scale v by width / stored rows
// (textureSize of the sampler) to read them.
constexpr std::uint32_t kAtlasInitialRows = 512;
constexpr std::uint32_t kAtlasRowStep = 128;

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

    AtlasFreeList() = default;
    AtlasFreeList(std::uint32_t width, std::uint32_t height) { reset(width, height); }
    void reset(std::uint32_t width, std::uint32_t height) {
        rects.clear();
        rects.push_back(AtlasRect{0, 0, width, height});
    }
    std::size_t size() const { return rects.size(); }
    const AtlasRect& operator[](std::size_t i) const { return rects[i]; }
};

// The atlas state of the back end (one per process). The free lists cover
// every layer the atlas may use; the GL array holds only the layers placed
// so far (textureLayers) and grows when a placement first lands on a later
// layer, so its name changes then: bind it through textureArrayId() when
// drawing rather than keeping the name.
struct AtlasState {
    std::uint32_t textureArray = 0;   // GL name of the texture array; 0 = none
    std::uint32_t textureLayers = 0;  // layers the GL array has
    std::uint32_t textureRows = 0;    // rows of texels each of them stores (<= atlasHeight)
    std::uint32_t atlasWidth = 0;
    std::uint32_t atlasHeight = 0;
    std::vector<AtlasFreeList> freeLists;  // one per layer, in layer order
};
AtlasState& atlasState();
std::uint32_t textureArrayId();

// Layer size and count from the driver's limits, capped by the engine's
// limits (and the test limits of setAtlasLimits).
struct AtlasSize {
    std::uint32_t size = 0;
    std::uint32_t layers = 0;
};
AtlasSize chooseAtlasSize(std::int32_t maxTextureSize, std::int32_t maxArrayLayers);
// Caps the layer size and count used by createAtlas (tests keep the array
// small with these; the defaults are 4096 and 9), and how many bytes of
// layers the GL array starts with (at least one layer; default 64 MiB, one
// full-size layer). A value of 0 restores the default.
void setAtlasLimits(std::uint32_t maxSize, std::uint32_t maxLayers, std::uint64_t initialBytes = 0);

// Sets the layer size and exactly `layers` fresh free lists, each holding the
// whole layer. No GL call.
void resetAtlasFreeLists(std::uint32_t size, std::uint32_t layers);

// The rows of texels each layer of the GL array stores so that a rectangle
// ending at row `end` (exclusive) is held, when it stores `stored` rows now
// and its layers are `size` rows high. There is always a free row below the
// lowest rectangle: the array's last row never holds an image, so that
// reading past the stored rows (clamped to that row) stays transparent.
// Unchanged while `end` is above the stored rows; otherwise the next whole
// step past `end`, at least a quarter more than stored, at most `size`;
// never below kAtlasInitialRows (or `size` when smaller).
std::uint32_t atlasRowsFor(std::uint32_t end, std::uint32_t stored, std::uint32_t size);

// Queries the GL limits, logs them, creates the texture array (no data,
// cleared to transparent where the driver can) with the layers that fit the
// initial budget, and resets the free lists for every layer. False when no
// texture name could be had.
bool createAtlas();
// Makes the GL array hold layers 0 .. layer and every layer store the rows a
// rectangle ending at row `end` (exclusive) needs, with a free row below it:
// when it does not yet, a bigger array is created, the layers and rows in
// use are copied into it, what comes new is cleared like the first array,
// and it replaces the old one. True when the layer and rows exist
// afterwards.
bool ensureAtlasSpace(std::uint32_t layer, std::uint32_t end);
// Deletes the texture array and drops the free lists.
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
