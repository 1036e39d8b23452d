#pragma once
// Textures: either an atlas texture (a rectangle of one layer of the shared
// texture array) or a standalone texture with a GL_TEXTURE_2D of its own.
//
// The asset manager builds image textures with the empty constructor in
// atlas mode, decodes the file on a worker with gfx::loadImage, and calls
// create() on the main thread; the last handle's release calls release().

#include <cstddef>
#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "engine/graphics/oska_texture_atlas.h"

namespace oska {

class Texture2D {
public:
    static constexpr std::uint32_t kNoGifSource = 0xffff;

    // Wrapper of a foreign GL texture: standalone, uv (0, 0, 1, 1), not owned.
    Texture2D(std::uint32_t glName, std::uint32_t width, std::uint32_t height);
    // Empty texture, owned, not placed; uv (1, 1, 2, 2).
    explicit Texture2D(bool standalone = false);
    ~Texture2D();
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;
    // Moving hands the storage over; the source is left owning nothing.
    Texture2D(Texture2D&& other) noexcept;
    Texture2D& operator=(Texture2D&& other) noexcept;

    // Stores width and height, then the pixels (RGBA8, rows one after another)
    // in the atlas or in the own GL texture. Main thread.
    bool create(const void* pixels, std::uint32_t width, std::uint32_t height);
    // Synchronous load of an image file (a GIF is linked to a new GIF source
    // instead, which places it later).
    bool loadFromFile(const char* path);
    void bind() const;
    // Frees the GL texture or the atlas rectangle (owned textures only) and
    // unlinks a GIF source. A second call does nothing.
    void release();

    void setLayer(std::uint32_t layer);
    // uv = {u0, v0, u1, v1}.
    void setAtlasRegion(const gfx::AtlasRect& rect, const glm::vec4& uv);
    void setGifSource(std::uint32_t handle);
    // Stores the pixels again in the other mode (unlinked textures only); the
    // storage of the previous mode is freed first.
    void setStandalone(bool standalone, const void* pixels);
    // Returns the padded rectangle to its layer's free list.
    void freeAtlasRect();

    // Maps count (u, v) pairs, each clamped to [0, 1], into uvRect.
    void mapUVs(const glm::vec2* source, glm::vec2* destination, std::size_t count) const;

    // Standalone: the GL texture name (0 = none yet); atlas: the layer index.
    std::uint32_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool standalone = false;
    // {u0, v0, u1, v1}: where the image lies in its texture or layer.
    glm::vec4 uvRect{1.0f, 1.0f, 2.0f, 2.0f};
    // The padded rectangle owned in layer `id`; zero while not placed.
    gfx::AtlasRect atlasRect{};
    std::uint32_t gifSource = kNoGifSource;
    bool owned = true;
};

// True when the text from the last '.' to the end is ".gif", any case.
bool isGifPath(const char* path);

namespace gfx {

// Decodes an image file into RGBA8 pixels, top row first. True when pixels
// were produced; free them with freeImage. Otherwise *why (when given) says
// what failed: the system's reason when the file could not be opened, the
// decoder's when its content could not be decoded. Thread-safe, no GL.
bool loadImage(const char* path, unsigned char*& pixels, std::int32_t& width, std::int32_t& height,
               std::string* why = nullptr);
void freeImage(unsigned char* pixels);

// What textures need of the GIF system. The GIF system registers itself; with
// none registered, GIF files do not load and links do not resolve.
class GifSourceLink {
public:
    virtual ~GifSourceLink() = default;
    // A new GIF source for the file; kNoGifSource on failure.
    virtual std::uint32_t load(const char* path, bool standalone, bool async) = 0;
    virtual void remove(std::uint32_t handle) = 0;
    // Copy the placement into the source the handle names; false when the
    // handle does not resolve.
    virtual bool setLayer(std::uint32_t handle, std::uint32_t layer) = 0;
    virtual bool setAtlasRegion(std::uint32_t handle, const AtlasRect& rect, const glm::vec4& uv) = 0;
    // The texture that now holds the handle (also after the texture moved);
    // the source plays into it.
    virtual void linkTexture(std::uint32_t /*handle*/, Texture2D* /*texture*/) {}
};
void setGifSourceLink(GifSourceLink* link);
GifSourceLink* gifSourceLink();

// A GIF source for the file, decoded synchronously and placed in the atlas;
// stored in handle and returned.
std::uint32_t loadGifImage(std::uint32_t& handle, const char* path);

}  // namespace gfx
}  // namespace oska
