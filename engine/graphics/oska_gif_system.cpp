/*
 * Decodes animated GIFs into memory and plays them into textures through a small ring of
 * pixel-unpack buffers. A load puts a source into the pool under a handle, with its frames already
 * decoded or with a request that a job fills in. The texture that carries the handle is linked
 * next, and the first update that finds both frames and link creates the GL objects. From then on
 * each update counts down the frame timer and uploads one frame when it runs out. The pool is
 * shared under a recursive mutex, and a request is handed between threads through its atomic
 * status. A request whose source goes away early waits in a queue until its decode has ended.
 */
#include "engine/graphics/oska_gif_system.h"

#include <epoxy/gl.h>
#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <utility>

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/threading/oska_job.h"

namespace oska {

namespace {

// Both blocks come from stb_image, so they go back through its own free function. The pointers are
// taken by reference and nulled, which makes a second call on the same source harmless.
void freeFrames(unsigned char*& pixels, std::int32_t*& delays) {
    if (pixels) stbi_image_free(pixels);
    if (delays) stbi_image_free(delays);
    pixels = nullptr;
    delays = nullptr;
}

// The frames belong to the request only in the DECODED state. In the other states the pixel and
// delay fields were not handed over, so only the record itself is deleted. Once initialize has
// moved the frames into a source it deletes the request directly instead.
void freeRequest(GifDecodeRequest* request) {
    if (!request) return;
    if (request->status.load(std::memory_order_acquire) == GifDecodeRequest::DECODED) {
        freeFrames(request->pixels, request->delays);
    }
    delete request;
}

// Runs on a worker, or on the loading thread when no job could be made. The results go into locals
// first and reach the request only on success.
void decodeRequest(GifDecodeRequest* request) {
    unsigned char* pixels = nullptr;
    std::int32_t* delays = nullptr;
    std::int32_t frames = 0, w = 0, h = 0, channels = 0;
    const bool ok = decodeGifFile(request->path.c_str(), pixels, delays, frames, w, h, channels);
    if (ok) {
        request->pixels = pixels;
        request->delays = delays;
        request->frameCount = frames;
        request->width = w;
        request->height = h;
        request->channels = channels;
    }
    // This store has to be the last access to the request: once the status leaves PENDING, the
    // thread that runs the update may take the frames and delete the record.
    request->status.store(ok ? GifDecodeRequest::DECODED : GifDecodeRequest::FAILED, std::memory_order_release);
}

void decodeJob(Job& job) { decodeRequest(job.data<GifDecodeRequest*>()); }

bool g_assumeGlContext = false;
// GL calls only with the back end up (or a context a test made current).
bool glReady() { return g_assumeGlContext || gfx::isInitialized(); }

// Without a usable context the creating calls return 0, the filling and reserving calls return
// false and the rest do nothing. Bindings are set back to 0 after use. That matters most for the
// unpack buffer, because while one is bound GL reads the pixel pointer of any texture upload as an
// offset into it.
class GlGifDevice final : public GifDevice {
public:
    bool ready() const override { return glReady(); }
    std::uint32_t createTexture(std::uint32_t width, std::uint32_t height) override {
        if (!glReady()) return 0;
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter expects mipmaps, and with only level 0 present the texture
        // would be incomplete, so a filter without mipmaps has to be set.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        return name;
    }
    bool reserveAtlas(Texture2D& texture, std::uint32_t width, std::uint32_t height) override {
        if (!glReady()) return false;
        return gfx::writeTextureToAtlas(texture, width, height, nullptr);
    }
    std::uint32_t createBuffer(std::uint64_t bytes) override {
        if (!glReady()) return 0;
        GLuint name = 0;
        glGenBuffers(1, &name);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
        // The null pointer only allocates storage; fillBuffer copies the frame in later and must
        // not write more than this size.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        return name;
    }
    void deleteBuffer(std::uint32_t buffer) override {
        if (!glReady() || buffer == 0) return;
        GLuint name = buffer;
        glDeleteBuffers(1, &name);
    }
    bool fillBuffer(std::uint32_t buffer, const void* data, std::uint64_t bytes) override {
        if (!glReady() || buffer == 0) return false;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        void* target = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
        if (!target) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            return false;
        }
        std::memcpy(target, data, bytes);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        return true;
    }
    void uploadToTexture(std::uint32_t buffer, std::uint32_t texture, std::uint32_t width,
                         std::uint32_t height) override {
        if (!glReady()) return;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        glBindTexture(GL_TEXTURE_2D, texture);
        // With an unpack buffer bound, the null pointer means offset 0 in that buffer, so the
        // pixels come from the frame copied there before.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                        GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    void uploadToAtlas(std::uint32_t buffer, std::uint32_t layer, std::uint32_t x, std::uint32_t y,
                       std::uint32_t width, std::uint32_t height) override {
        if (!glReady()) return;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        gfx::uploadToAtlas(x, y, layer, width, height, nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
};

}  // namespace

void assumeGlContextForGifs(bool assume) { g_assumeGlContext = assume; }

GifDevice& glGifDevice() {
    static GlGifDevice device;
    return device;
}

// Reads the whole file into memory and lets stb_image unpack all frames in one go. The outputs are
// either all set or, on failure, the two pointers are null and the numbers untouched. On success
// the caller owns both blocks.
bool decodeGifFile(const char* path, unsigned char*& pixels, std::int32_t*& delays, std::int32_t& frameCount,
                   std::int32_t& width, std::int32_t& height, std::int32_t& channels) {
    pixels = nullptr;
    delays = nullptr;
    if (!path) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // stb_image takes the length as an int, so a file larger than the greatest int is refused
    // before the cast below.
    if (bytes.empty() || bytes.size() > 0x7fffffffu) return false;
    int* frameDelays = nullptr;
    int x = 0, y = 0, z = 0, comp = 0;
    // The final 4 forces four bytes per pixel whatever the file holds, and the frame size
    // computations rely on it. The channel count returned in comp is the file's own and does not
    // describe this data.
    stbi_uc* data = stbi_load_gif_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &frameDelays, &x, &y, &z, &comp, 4);
    // A result counts only as a whole. If one part is missing or a size is not positive, whichever
    // block did arrive is freed here, since the caller gets neither.
    if (!data || x <= 0 || y <= 0 || z <= 0 || !frameDelays) {
        if (data) stbi_image_free(data);
        if (frameDelays) stbi_image_free(frameDelays);
        return false;
    }
    pixels = data;
    delays = frameDelays;
    frameCount = z;
    width = x;
    height = y;
    channels = comp;
    return true;
}

// ---- GifSource -----------------------------------------------------------------------

GifSource::GifSource(GifSource&& other) noexcept { *this = std::move(other); }

// Ownership of frames, request, buffers and texture link passes over, and the other source is left
// with nulls, so its destructor frees nothing. What this source held is released first. The pool
// handle is copied too, which keeps findTexture working on the moved source.
GifSource& GifSource::operator=(GifSource&& other) noexcept {
    if (this == &other) return *this;
    release();
    buffersCreated = std::exchange(other.buffersCreated, false);
    needsInitialize = std::exchange(other.needsInitialize, false);
    request = std::exchange(other.request, nullptr);
    pixels = std::exchange(other.pixels, nullptr);
    frameCount = std::exchange(other.frameCount, 0u);
    width = other.width;
    height = other.height;
    delays = std::exchange(other.delays, nullptr);
    currentFrame = other.currentFrame;
    frameTimer = other.frameTimer;
    frameBytes = other.frameBytes;
    texture = std::exchange(other.texture, 0u);
    uvs = other.uvs;
    atlasRect = other.atlasRect;
    useAtlas = other.useAtlas;
    for (std::uint32_t i = 0; i < kRingSize; ++i) buffers[i] = std::exchange(other.buffers[i], Buffer{-1, 0});
    textureLinked = std::exchange(other.textureLinked, false);
    handle = other.handle;
    linkedTexture = std::exchange(other.linkedTexture, nullptr);
    system = other.system;
    paused = false;
    return *this;
}

GifSource::~GifSource() {
    // Normally released by the system already; no GL and no texture here.
    freeFrames(pixels, delays);
    if (request) {
        // A worker may still write a pending request: that one is left alone.
        if (request->status.load(std::memory_order_acquire) != GifDecodeRequest::PENDING) freeRequest(request);
        request = nullptr;
    }
}

Texture2D* GifSource::findTexture() const {
    return linkedTexture && linkedTexture->gifSource == handle ? linkedTexture : nullptr;
}

// Copies one decoded frame into a ring slot. Frames lie back to back, so for a 100 x 50 image
// frameBytes is 20000 and frame 2 starts at byte 40000. The slot's frame number changes only after
// the copy succeeded, which lets update see a failed fill and try again.
bool GifSource::fillBuffer(GifDevice& device, std::uint32_t frame, std::uint32_t slot) {
    if (!pixels || slot >= kRingSize || frame >= frameCount) return false;
    if (!device.fillBuffer(buffers[slot].name, pixels + static_cast<std::uint64_t>(frame) * frameBytes, frameBytes)) {
        return false;
    }
    buffers[slot].frame = static_cast<std::int32_t>(frame);
    return true;
}

void GifSource::release() {
    // Taken before frameCount is set to 0 below, because the ring size derives from it and decides
    // how many buffers are deleted.
    const std::uint32_t m = ringSize();
    freeFrames(pixels, delays);
    if (request) {
        if (request->status.load(std::memory_order_acquire) == GifDecodeRequest::FAILED || !system) {
            freeRequest(request);
        } else {
            system->queueOrphanedRequest(request);  // a worker may still be writing it
        }
        request = nullptr;
    }
    if (buffersCreated) {
        GifDevice& device = system ? system->device() : glGifDevice();
        for (std::uint32_t i = 0; i < m; ++i) {
            device.deleteBuffer(buffers[i].name);
            buffers[i] = Buffer{-1, 0};
        }
        buffersCreated = false;
    }
    frameCount = 0;
    if (textureLinked) {
        // The link is looked up first and then cleared before the texture is released, so a nested
        // call on this source would find nothing left to release.
        Texture2D* linked = findTexture();
        textureLinked = false;
        linkedTexture = nullptr;
        if (linked) linked->release();  // its removal finds this source gone
    }
}

// Shows at most one frame per call. The timer starts at 0, so the first step after setup uploads
// frame 0 at once. Layer 0 is valid in the atlas, which is why a texture of 0 stops only
// standalone sources.
void GifSource::update(GifDevice& device, float dt) {
    // Not set up yet (waiting for its texture), no frames, nowhere to go, or paused.
    if (!pixels || needsInitialize || !buffersCreated || frameCount == 0 || (texture == 0 && !useAtlas) || paused) {
        return;
    }
    frameTimer -= dt;
    if (frameTimer > 0.0f) return;
    const std::uint32_t n = frameCount;
    const std::uint32_t m = ringSize();
    const std::uint32_t c = currentFrame % n;
    const std::uint32_t slot = c % m;
    // A frame whose buffer was taken by another frame across the wrap is
    // filled now, so every frame is shown.
    if (buffers[slot].frame != static_cast<std::int32_t>(c)) fillBuffer(device, c, slot);
    if (buffers[slot].frame == static_cast<std::int32_t>(c)) {
        if (useAtlas) {
            device.uploadToAtlas(buffers[slot].name, texture, atlasRect.x0 + 8, atlasRect.y0 + 8, width, height);
        } else {
            device.uploadToTexture(buffers[slot].name, texture, width, height);
        }
    }
    // Prepares the frame m - 1 steps ahead, spreading the copies over time. With 10 frames and 4
    // slots, showing frame 1 loads frame 4 into slot 0, which frame 0 has just left. Showing frame
    // 7 loads frame 0 into slot 0 and displaces frame 8, which the check above then fills again
    // when it is due. With 4 frames or fewer, each has its own slot and normally nothing is
    // copied.
    const std::uint32_t e = (c + m - 1) % n;
    if (buffers[e % m].frame != static_cast<std::int32_t>(e)) fillBuffer(device, e, e % m);
    // Delays are in milliseconds and the timer in seconds, so 100 becomes 0.1. The timer is set
    // rather than added to, so any overshoot is dropped, and a delay of 0 gives one frame per
    // update.
    frameTimer = static_cast<float>(delays[c]) * 0.001f;
    currentFrame = (c + 1) % n;
}

// ---- GifSystem -----------------------------------------------------------------------

GifSystem::GifSystem() : m_device(&glGifDevice()) { gfx::setGifSourceLink(this); }

GifSystem::~GifSystem() {
    // Another system may have installed itself since, and its link must stay in place.
    if (gfx::gifSourceLink() == this) gfx::setGifSourceLink(nullptr);
    for (GifDecodeRequest*& request : m_orphans) {
        if (request->status.load(std::memory_order_acquire) != GifDecodeRequest::PENDING) freeRequest(request);
    }
    for (auto& element : m_pool) element.value.system = nullptr;
}

void GifSystem::onInitialize(Engine& engine) {
    m_jobs = &engine.jobs();
    gfx::setGifSourceLink(this);
}

// Returns a handle that the caller still has to link to a texture. A synchronous load reports a
// bad file at once with kNoHandle. An asynchronous one returns a valid handle before the outcome
// is known, and a failed decode only shows up in initialize, which leaves the source in the pool
// without frames.
std::uint32_t GifSystem::load(const char* path, bool standalone, bool async) {
    if (!async) {
        unsigned char* pixels = nullptr;
        std::int32_t* delays = nullptr;
        std::int32_t frames = 0, w = 0, h = 0, channels = 0;
        if (!decodeGifFile(path, pixels, delays, frames, w, h, channels)) return kNoHandle;
        // Taken only after the decode, so that reading and unpacking a file does not hold up other
        // users of the pool.
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        const ComponentHandle handle = m_pool.emplace();
        if (handle == kNoComponent) {
            freeFrames(pixels, delays);
            return kNoHandle;
        }
        GifSource& source = m_pool.get(handle);
        source.system = this;
        source.needsInitialize = true;
        source.pixels = pixels;
        source.delays = delays;
        source.frameCount = static_cast<std::uint32_t>(frames);
        source.width = static_cast<std::uint32_t>(w);
        source.height = static_cast<std::uint32_t>(h);
        source.useAtlas = !standalone;
        // Widened before multiplying, since width times height times 4 can exceed 32 bits.
        source.frameBytes = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4u;
        source.handle = handle;
        return handle;
    }

    auto* request = new (std::nothrow) GifDecodeRequest();
    if (!request) return kNoHandle;
    request->path = path ? path : "";
    ComponentHandle handle = kNoComponent;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        handle = m_pool.emplace();
        if (handle == kNoComponent) {
            delete request;
            return kNoHandle;
        }
        GifSource& source = m_pool.get(handle);
        source.system = this;
        // The source is in the pool before the job starts. If it is removed in the meantime,
        // release passes the still pending request to the orphan queue, so the worker's pointer
        // stays valid.
        source.request = request;
        source.useAtlas = !standalone;
        source.handle = handle;
    }
    Job* job = m_jobs ? m_jobs->tryCreateJob(&decodeJob) : nullptr;
    if (job) {
        job->setData(request);
        m_jobs->push(job);
    } else {
        // No worker of a job system on this thread: decode at once.
        decodeRequest(request);
    }
    return handle;
}

// Takes no lock itself. Removing a source can move another record into its place, so the pointer
// should not be kept across changes to the pool.
GifSource* GifSystem::find(std::uint32_t handle) {
    return m_pool.isValid(handle) ? &m_pool.get(handle) : nullptr;
}

void GifSystem::remove(std::uint32_t handle) {
    // The mutex is recursive because releasing a source also releases its texture, whose own
    // removal can arrive here again on the same thread.
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    removeLocked(handle);
}

void GifSystem::removeLocked(std::uint32_t handle) {
    if (!m_pool.isValid(handle)) return;
    // Out of the pool first, so that nothing the release triggers (the
    // texture's own removal) finds it again.
    GifSource victim = std::move(m_pool.get(handle));
    m_pool.remove(handle);
    victim.release();
}

// For an atlas source, this and setAtlasRegion supply the layer and rectangle that playback
// uploads to; initialize does not set them itself.
bool GifSystem::setLayer(std::uint32_t handle, std::uint32_t layer) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    GifSource* source = find(handle);
    if (!source) return false;
    source->texture = layer;
    return true;
}

bool GifSystem::setAtlasRegion(std::uint32_t handle, const gfx::AtlasRect& rect, const glm::vec4& uv) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    GifSource* source = find(handle);
    if (!source) return false;
    source->atlasRect = rect;
    source->uvs = uv;
    return true;
}

void GifSystem::linkTexture(std::uint32_t handle, Texture2D* texture) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (GifSource* source = find(handle)) source->linkedTexture = texture;
}

// Brings a source from decoded to playable, and is called again on each update until that is done.
// Wait and Inert leave the source in the pool, while Remove asks the caller to drop it. The
// texture is checked before any GL object is made.
GifSystem::InitResult GifSystem::initialize(GifSource& source, bool linksPending) {
    if (source.request) {
        GifDecodeRequest* request = source.request;
        const std::int32_t status = request->status.load(std::memory_order_acquire);
        if (status == GifDecodeRequest::PENDING) return InitResult::Wait;
        if (status == GifDecodeRequest::FAILED) {
            source.release();
            return InitResult::Inert;
        }
        // The frames move to the source and the request's pointers become null, so deleting the
        // request below does not touch them.
        source.pixels = std::exchange(request->pixels, nullptr);
        source.delays = std::exchange(request->delays, nullptr);
        source.frameCount = static_cast<std::uint32_t>(request->frameCount);
        source.width = static_cast<std::uint32_t>(request->width);
        source.height = static_cast<std::uint32_t>(request->height);
        source.frameBytes = static_cast<std::uint64_t>(source.width) * source.height * 4u;
        delete request;
        source.request = nullptr;
        // With pixels now set, this flag is what brings the source back here on the next update if
        // its texture is not linked yet.
        source.needsInitialize = true;
    } else if (!source.needsInitialize) {
        // Reached by a source with neither request nor frames, such as one whose decode failed; it
        // stays idle until its handle is removed.
        return InitResult::Inert;
    }

    Texture2D* texture = source.findTexture();
    if (!texture) {
        // While the asset manager still has images in flight, the texture of
        // a freshly decoded source may not hold its handle yet.
        if (linksPending) return InitResult::Wait;
        log(LOG_ERROR, "oska::GifSource::initialize", 345, "Potential Memory Leak in Gif System");
        return InitResult::Remove;
    }
    source.textureLinked = true;
    texture->width = source.width;
    texture->height = source.height;
    if (source.useAtlas && !m_device->reserveAtlas(*texture, source.width, source.height)) {
        return InitResult::Remove;  // releases the texture with the source
    }
    source.needsInitialize = false;
    if (!source.useAtlas) {
        source.texture = m_device->createTexture(source.width, source.height);
        texture->id = source.texture;
    }
    const std::uint32_t m = source.ringSize();
    // Slots 0 to m - 1 start with the frames of the same number: 3 frames use 3 buffers, 10 frames
    // use 4. A fill that fails here leaves the slot marked -1, and update retries when the frame
    // is due.
    source.buffersCreated = true;
    for (std::uint32_t i = 0; i < m; ++i) {
        source.buffers[i] = GifSource::Buffer{-1, m_device->createBuffer(source.frameBytes)};
        source.fillBuffer(*m_device, i, i);
    }
    return InitResult::Ready;
}

void GifSystem::update(float dt, bool linksPending) {
    // Without a usable device no source is set up and no timer advances, but finished orphaned
    // requests are still freed below.
    if (m_device->ready()) {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        for (std::size_t i = 0; i < m_pool.size();) {
            auto& element = m_pool.elementAt(i);
            GifSource& source = element.value;
            if (!source.pixels || source.needsInitialize) {
                if (initialize(source, linksPending) == InitResult::Remove) {
                    // The last record took its place: visit this index again.
                    removeLocked(element.handle);
                    continue;
                }
            }
            // Also called for sources that are still waiting or have no frames; the checks at the
            // top of GifSource::update turn those calls away.
            source.update(*m_device, dt);
            ++i;
        }
    }
    freeFinishedRequests();
}

void GifSystem::onFrameUpdate(Engine& engine, Area&, float dt) {
    // While textures are still pending, a source without a link is kept waiting instead of being
    // removed as a leak.
    update(dt, engine.assets().getPendingTextureCount() > 0);
}

// Deletes the queued requests whose decode has ended, along with frames that no source took over.
// Pending ones stay for a later call. After an erase the index is kept, because the next entry has
// moved into it.
void GifSystem::freeFinishedRequests() {
    for (std::size_t i = 0; i < m_orphans.size();) {
        GifDecodeRequest* request = m_orphans[i];
        if (request->status.load(std::memory_order_acquire) == GifDecodeRequest::PENDING) {
            ++i;
            continue;
        }
        freeRequest(request);
        m_orphans.erase(m_orphans.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void GifSystem::onDeInitialize(Engine&) { releaseAll(); }

void GifSystem::releaseAll() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // No handle resolves any more before the first source goes.
    ComponentPool<GifSource> old = std::move(m_pool);
    m_pool = ComponentPool<GifSource>();
    // Releasing a source may add its request to the orphan queue, so the queue is swept
    // afterwards; a request still being decoded remains in it.
    for (auto& element : old) element.value.release();
    freeFinishedRequests();
}

}  // namespace oska
