#pragma once
// Plays animated GIF images: every frame is decoded up front; once per fixed
// step each source whose frame time ran out copies its next frame from a
// small ring of pixel-unpack buffers into the texture it belongs to (a
// standalone GL texture or its rectangle in the texture-array atlas).
//
// Sources are made by load() (on the asset manager's decoding workers or the
// main thread), linked to their texture on the main thread, set up and played
// by the update on the main thread. The pool is guarded by the system's
// mutex; all GL work happens on the main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/core/oska_system.h"
#include "engine/ecs/oska_component_pool.h"
#include "engine/graphics/oska_texture.h"

namespace oska {

class GifSystem;
class JobSystem;

// One asynchronous decode. The worker writes every other field before the
// status (release); the main thread reads the status first (acquire).
struct GifDecodeRequest {
    enum Status : std::int32_t { PENDING = 0, DECODED = 1, FAILED = 2 };
    std::atomic<std::int32_t> status{PENDING};
    std::int32_t frameCount = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;  // as found in the file
    std::int32_t* delays = nullptr;
    unsigned char* pixels = nullptr;
    std::string path;
};

// Decodes a GIF file into RGBA frames stacked one after another with their
// delays in milliseconds (free both with gfx::freeImage). False when the file
// cannot be read or decoded.
bool decodeGifFile(const char* path, unsigned char*& pixels, std::int32_t*& delays, std::int32_t& frameCount,
                   std::int32_t& width, std::int32_t& height, std::int32_t& channels);

// The GL side of playback, replaceable so that tests can record it.
class GifDevice {
public:
    virtual ~GifDevice() = default;
    // False while nothing can be drawn (no GL context): sources then wait.
    virtual bool ready() const { return true; }
    // A GL_TEXTURE_2D of RGBA8 without data, linear filtering; 0 on failure.
    virtual std::uint32_t createTexture(std::uint32_t width, std::uint32_t height) = 0;
    // Reserves the image's place in the atlas (no pixels); false without room.
    virtual bool reserveAtlas(Texture2D& texture, std::uint32_t width, std::uint32_t height) = 0;
    // A pixel-unpack buffer of the given size; 0 on failure.
    virtual std::uint32_t createBuffer(std::uint64_t bytes) = 0;
    virtual void deleteBuffer(std::uint32_t buffer) = 0;
    // Maps the buffer and copies the bytes in; false when mapping fails.
    virtual bool fillBuffer(std::uint32_t buffer, const void* data, std::uint64_t bytes) = 0;
    // Copies a whole frame from the buffer into the standalone texture.
    virtual void uploadToTexture(std::uint32_t buffer, std::uint32_t texture, std::uint32_t width,
                                 std::uint32_t height) = 0;
    // Copies a whole frame from the buffer to (x, y) of an atlas layer.
    virtual void uploadToAtlas(std::uint32_t buffer, std::uint32_t layer, std::uint32_t x, std::uint32_t y,
                               std::uint32_t width, std::uint32_t height) = 0;
};

// The device over the GL context. It does nothing until the graphics back end
// is initialised, unless told that a context is current anyway (GL tests).
GifDevice& glGifDevice();
void assumeGlContextForGifs(bool assume);

struct GifSource {
    static constexpr std::uint32_t kRingSize = 4;
    struct Buffer {
        std::int32_t frame = -1;  // the frame the buffer holds (-1: none)
        std::uint32_t name = 0;
    };

    GifSource() = default;
    GifSource(const GifSource&) = delete;
    GifSource& operator=(const GifSource&) = delete;
    GifSource(GifSource&& other) noexcept;
    GifSource& operator=(GifSource&& other) noexcept;
    ~GifSource();

    bool paused = false;  // skipped entirely: no timing, no upload
    bool buffersCreated = false;
    bool needsInitialize = false;
    GifDecodeRequest* request = nullptr;
    unsigned char* pixels = nullptr;
    std::uint32_t frameCount = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t* delays = nullptr;  // milliseconds per frame
    std::uint32_t currentFrame = 0;  // uploaded when the timer runs out
    float frameTimer = 0.0f;
    std::uint64_t frameBytes = 0;
    std::uint32_t texture = 0;  // standalone GL name, or the atlas layer
    glm::vec4 uvs{0.0f};
    gfx::AtlasRect atlasRect{};
    bool useAtlas = false;
    Buffer buffers[kRingSize] = {};
    bool textureLinked = false;
    std::uint32_t handle = 0xffff;
    // The texture that holds this source's handle (set when it links).
    Texture2D* linkedTexture = nullptr;
    // The system that holds the source (its device and request queue).
    GifSystem* system = nullptr;

    std::uint32_t ringSize() const { return frameCount < kRingSize ? frameCount : kRingSize; }
    // The linked texture while it still names this source, else null.
    Texture2D* findTexture() const;
    bool fillBuffer(GifDevice& device, std::uint32_t frame, std::uint32_t slot);
    // Frees frames, request and buffers; a linked texture is released too.
    void release();
    // One step of playback.
    void update(GifDevice& device, float dt);
};

class GifSystem final : public System, public gfx::GifSourceLink {
public:
    static constexpr std::uint32_t kNoHandle = 0xffff;

    // Installs itself as the textures' GIF link.
    GifSystem();
    ~GifSystem() override;

    const char* getName() const override { return "GifSystem"; }
    void onInitialize(Engine& engine) override;
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onDeInitialize(Engine& engine) override;
    // What onDeInitialize does: every handle stops resolving, then every
    // source is released and the pool emptied.
    void releaseAll();

    // ---- the texture link ------------------------------------------------------
    std::uint32_t load(const char* path, bool standalone, bool async) override;
    void remove(std::uint32_t handle) override;
    bool setLayer(std::uint32_t handle, std::uint32_t layer) override;
    bool setAtlasRegion(std::uint32_t handle, const gfx::AtlasRect& rect, const glm::vec4& uv) override;
    void linkTexture(std::uint32_t handle, Texture2D* texture) override;

    // The update without an engine: sets up new sources and plays them.
    // `linksPending` holds back the leak check while textures may still link.
    void update(float dt, bool linksPending = false);

    // The source of a handle (null when it does not resolve). Main thread, or
    // under lock().
    GifSource* find(std::uint32_t handle);
    std::size_t sourceCount() const { return m_pool.size(); }
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(m_mutex); }

    void setDevice(GifDevice* device) { m_device = device ? device : &glGifDevice(); }
    GifDevice& device() { return *m_device; }
    void setJobSystem(JobSystem* jobs) { m_jobs = jobs; }

    // Requests whose source went while a worker could still write them.
    void queueOrphanedRequest(GifDecodeRequest* request) { m_orphans.push_back(request); }

private:
    enum class InitResult { Ready, Wait, Inert, Remove };
    InitResult initialize(GifSource& source, bool linksPending);
    void removeLocked(std::uint32_t handle);
    void freeFinishedRequests();

    std::recursive_mutex m_mutex;
    ComponentPool<GifSource> m_pool;
    std::vector<GifDecodeRequest*> m_orphans;
    GifDevice* m_device;
    JobSystem* m_jobs = nullptr;
};

}  // namespace oska
