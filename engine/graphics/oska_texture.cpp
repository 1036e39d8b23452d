/*
 * Keeps an image either as an OpenGL texture of its own or as a rectangle in a shared atlas, where
 * id is the page instead of a GL name. The owned flag decides whether release gives that storage
 * back. A GIF texture also holds a handle into the installed link, which is given the texture's
 * address and so must be told when the texture moves. The gfx functions below decode image files
 * and guard changes of the link against loads on other threads.
 */
#include "engine/graphics/oska_texture.h"

#include <epoxy/gl.h>
#include <stb_image.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

// Null while no GIF system is installed, so it is tested before each use.
gfx::GifSourceLink* g_gifLink = nullptr;

}  // namespace

// Wraps a GL name that belongs to someone else: with owned false, release returns at once and the
// name outlives this object.
Texture2D::Texture2D(std::uint32_t glName, std::uint32_t w, std::uint32_t h)
    : id(glName), width(w), height(h), standalone(true), uvRect(0.0f, 0.0f, 1.0f, 1.0f), owned(false) {}

Texture2D::Texture2D(bool isStandalone) : standalone(isStandalone) {}

Texture2D::~Texture2D() { release(); }

// The source keeps its id, but loses owned and its GIF handle, so its destructor frees nothing.
// The link is then pointed at the new address, since the old one is about to go stale.
Texture2D::Texture2D(Texture2D&& other) noexcept
    : id(other.id),
      width(other.width),
      height(other.height),
      standalone(other.standalone),
      uvRect(other.uvRect),
      atlasRect(other.atlasRect),
      gifSource(std::exchange(other.gifSource, kNoGifSource)),
      owned(std::exchange(other.owned, false)) {
    if (gifSource != kNoGifSource && g_gifLink) g_gifLink->linkTexture(gifSource, this);
}

Texture2D& Texture2D::operator=(Texture2D&& other) noexcept {
    if (this != &other) {
        // What this texture held is freed before its fields are overwritten; the self-assignment
        // test above keeps that from destroying the value being moved.
        release();
        id = other.id;
        width = other.width;
        height = other.height;
        standalone = other.standalone;
        uvRect = other.uvRect;
        atlasRect = other.atlasRect;
        gifSource = std::exchange(other.gifSource, kNoGifSource);
        owned = std::exchange(other.owned, false);
        if (gifSource != kNoGifSource && g_gifLink) g_gifLink->linkTexture(gifSource, this);
    }
    return *this;
}

bool Texture2D::create(const void* pixels, std::uint32_t w, std::uint32_t h) {
    width = w;
    height = h;
    if (!standalone) {
        // New pixels replace the old ones: the rectangle they had goes back
        // to the atlas instead of being forgotten while still taken.
        if (owned) freeAtlasRect();
        return gfx::writeTextureToAtlas(*this, w, h, pixels);
    }

    // An existing name is reused, so new pixels replace the image while holders of the id stay
    // valid. The texture is left bound on the active unit.
    if (id == 0) glGenTextures(1, &id);
    if (id == 0) return false;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // GL's default minifying filter expects mipmaps; with only level 0 uploaded the texture would
    // be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return true;
}

bool Texture2D::loadFromFile(const char* path) {
    if (isGifPath(path)) {
        const std::uint32_t handle =
            g_gifLink ? g_gifLink->load(path, standalone, true) : static_cast<std::uint32_t>(kNoGifSource);
        gifSource = handle;
        // Zeroed before linking, so a region the link sets during that call is kept.
        uvRect = glm::vec4(0.0f);
        if (handle != kNoGifSource && g_gifLink) g_gifLink->linkTexture(handle, this);
        return handle != kNoGifSource;
    }
    unsigned char* pixels = nullptr;
    std::int32_t w = 0;
    std::int32_t h = 0;
    if (!gfx::loadImage(path, pixels, w, h)) {
        log(LOG_ERROR, "oska::Texture2D::loadFromFile", __LINE__, "stbi_load failed %s", path ? path : "");
        return false;
    }
    const bool ok = create(pixels, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    gfx::freeImage(pixels);
    return ok;
}

void Texture2D::bind() const { glBindTexture(GL_TEXTURE_2D, id); }

void Texture2D::release() {
    if (!owned) return;
    if (id != 0 && standalone) {
        glDeleteTextures(1, &id);
        // Cleared so that a second release cannot delete a name that has
        // been handed to another texture meanwhile.
        id = 0;
    } else {
        freeAtlasRect();
    }
    if (gifSource != kNoGifSource) {
        const std::uint32_t handle = gifSource;
        // The handle is forgotten before the link is called, so a second release cannot remove it
        // again.
        gifSource = kNoGifSource;
        if (g_gifLink) g_gifLink->remove(handle);
    }
}

void Texture2D::freeAtlasRect() {
    gfx::AtlasState& state = gfx::atlasState();
    // An empty rectangle means nothing is held. The id picks the page's free list, and one beyond
    // the lists is skipped.
    if (atlasRect.width() * atlasRect.height() != 0 && id < state.freeLists.size()) {
        gfx::returnToFreeList(state.freeLists[id], atlasRect);
    }
    // The rectangle is no longer ours: forget it so that it cannot be
    // returned twice (two later images would share its texels).
    atlasRect = gfx::AtlasRect{};
}

void Texture2D::setLayer(std::uint32_t layer) {
    id = layer;
    if (gifSource != kNoGifSource && g_gifLink) g_gifLink->setLayer(gifSource, layer);
}

void Texture2D::setAtlasRegion(const gfx::AtlasRect& rect, const glm::vec4& uv) {
    // Only a missing size is taken from the rectangle, so x from 64 to 96 gives width 32, while a
    // size already set by create stays.
    if (width == 0) width = rect.x1 - rect.x0;
    if (height == 0) height = rect.y1 - rect.y0;
    atlasRect = rect;
    uvRect = uv;
    if (gifSource != kNoGifSource && g_gifLink) g_gifLink->setAtlasRegion(gifSource, rect, uv);
}

void Texture2D::setGifSource(std::uint32_t handle) {
    gifSource = handle;
    uvRect = glm::vec4(0.0f);
    if (handle != kNoGifSource && g_gifLink) g_gifLink->linkTexture(handle, this);
}

// Does nothing for a GIF texture or when the mode is unchanged. The pixels must be RGBA, four
// bytes each, and match the current width and height, because create is given those.
void Texture2D::setStandalone(bool isStandalone, const void* pixels) {
    if (gifSource != kNoGifSource || isStandalone == standalone) return;
    // Free what the previous mode held before storing in the new one.
    if (owned) {
        if (standalone) {
            if (id != 0) glDeleteTextures(1, &id);
        } else {
            freeAtlasRect();
        }
    }
    // A page index left here would be taken by create for a GL name, and no texture would be
    // generated. The empty rectangle likewise keeps create from returning the old one twice.
    id = 0;
    atlasRect = gfx::AtlasRect{};
    standalone = isStandalone;
    create(pixels, width, height);
}

void Texture2D::mapUVs(const glm::vec2* source, glm::vec2* destination, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
        // Clamping keeps a coordinate inside this image's part of the page instead of reaching a
        // neighbour. With uvRect (0.25, 0.5, 0.75, 1), the source (0.5, 2) maps to (0.5, 1). Both
        // values are read before the write, so source and destination may be the same array.
        const float u = std::clamp(source[i].x, 0.0f, 1.0f);
        const float v = std::clamp(source[i].y, 0.0f, 1.0f);
        destination[i] = glm::vec2(uvRect.x + u * (uvRect.z - uvRect.x), uvRect.y + v * (uvRect.w - uvRect.y));
    }
}

bool isGifPath(const char* path) {
    if (!path) return false;
    // The last dot decides: "a.GIF" passes and "a.gif.png" does not.
    const char* dot = std::strrchr(path, '.');
    if (!dot) return false;
    const char gif[] = ".gif";
    for (std::size_t i = 0; i < 4; ++i) {
        // Stops at the end of a shorter extension such as ".gi", before reading past the string.
        if (dot[i] == '\0') return false;
        if (std::tolower(static_cast<unsigned char>(dot[i])) != gif[i]) return false;
    }
    return dot[4] == '\0';
}

namespace gfx {

bool loadImage(const char* path, unsigned char*& pixels, std::int32_t& width, std::int32_t& height,
               std::string* why) {
    int channels = 0;
    int w = 0;
    int h = 0;
    // Outputs are cleared first, so a failure leaves null pixels and a zero size.
    pixels = nullptr;
    width = 0;
    height = 0;
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        if (why) *why = path ? std::strerror(errno) : "no path";
        return false;
    }
    // The 4 forces RGBA whatever the file holds, which is the layout Texture2D::create uploads.
    // The caller owns the pixels and returns them through freeImage.
    pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
    std::fclose(file);
    if (!pixels) {
        // The decoder keeps its reason per thread.
        if (why) *why = stbi_failure_reason() ? stbi_failure_reason() : "the image could not be decoded";
        return false;
    }
    width = w;
    height = h;
    return true;
}

void freeImage(unsigned char* pixels) {
    if (pixels) stbi_image_free(pixels);
}

// Decode jobs load GIF files through the link on worker threads while the
// main thread may take the GIF system down (an engine shutting down destroys
// its systems before its workers stop). Changing the link waits for a load
// in progress, and a load uses the link only while it stands.
std::mutex& gifLinkMutex() {
    // Built on the first call, which C++ makes safe between threads.
    static std::mutex mutex;
    return mutex;
}

void setGifSourceLink(GifSourceLink* link) {
    std::lock_guard<std::mutex> lock(gifLinkMutex());
    g_gifLink = link;
}
GifSourceLink* gifSourceLink() { return g_gifLink; }

std::uint32_t loadGifImage(std::uint32_t& handle, const char* path) {
    // Held for the whole load, so loads through here run one at a time and setGifSourceLink waits
    // for them. Without a link the handle becomes kNoGifSource.
    std::lock_guard<std::mutex> lock(gifLinkMutex());
    handle = g_gifLink ? g_gifLink->load(path, false, false) : static_cast<std::uint32_t>(Texture2D::kNoGifSource);
    return handle;
}

}  // namespace gfx
}  // namespace oska
