#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/threading/oska_job.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

void writeTone(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    short samples[800] = {};
    for (int i = 0; i < 800; ++i) samples[i] = static_cast<short>((i % 20 < 10) ? 8000 : -8000);
    sf_write_short(f, samples, 800);
    sf_close(f);
}

struct AssetsTest : ::testing::Test {
    AssetsTest() : engine(0, nullptr), assets(&engine.generalAllocator()) {}
    test::TempWorkingDirectory dir;
    Engine engine;
    Assets assets;
};

}  // namespace

TEST_F(AssetsTest, RegistrationAndHandles) {
    AssetEntry* a = assets.addAsset(AssetType::TEXTURE, "a", "first/path.png");
    AssetEntry* b = assets.addAsset(AssetType::TEXTURE, "b", "b.png");
    EXPECT_EQ(assets.firstOfType(AssetType::TEXTURE), b);
    EXPECT_EQ(assets.addAsset(AssetType::TEXTURE, "a", "second/path.png"), a);  // the path is replaced
    EXPECT_EQ(a->path, "second/path.png");
    // Another kind's registration of the name leaves the entry as it was.
    EXPECT_EQ(assets.addAsset(AssetType::MATERIAL, "a", "third/path.material.json"), a);
    EXPECT_EQ(a->path, "second/path.png");
    EXPECT_EQ(a->type, AssetType::TEXTURE);
    EXPECT_EQ(assets.firstOfType(AssetType::MATERIAL), nullptr);

    EXPECT_FALSE(assets.getTexture("never registered").isLoaded());

    {
        AssetHandle<Texture2D> t = assets.getTexture("a");
        EXPECT_TRUE(t.isLoaded());
        EXPECT_EQ(assets.getPendingTextureCount(), 1u);
    }
    EXPECT_EQ(a->kind(), 0u);  // the last handle went
    EXPECT_EQ(assets.findEntry("a"), a);
    AssetHandle<Texture2D> again = assets.getTexture("a");  // loaded anew
    EXPECT_TRUE(again.isLoaded());

    // Built-in assets are never reloaded by a lookup.
    {
        AssetHandle<Texture2D> internal = assets.createTexture("internal", true);
        EXPECT_TRUE(internal.isLoaded());
    }
    EXPECT_FALSE(assets.getTexture("internal").isLoaded());
    EXPECT_EQ(assets.findEntry("internal")->path, "__InternalAsset__");
    again.release();
}

TEST_F(AssetsTest, TexturesWaitAndAreDispatchedNewestFirst) {
    std::vector<AssetHandle<Texture2D>> handles;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "missing" + std::to_string(i) + ".png";
        handles.push_back(assets.loadTexture(name, name));
    }
    EXPECT_EQ(assets.getPendingTextureCount(), 20u);
    assets.processTextures(8);
    EXPECT_EQ(assets.getPendingTextureCount(), 12u);
    handles[0].release();  // released while waiting
    for (int i = 0; i < 2; ++i) assets.processTextures(8);
    EXPECT_EQ(assets.getPendingTextureCount(), 0u);
    // Unreadable images leave their textures empty, without a message.
    EXPECT_TRUE(handles[19].isLoaded());
}

TEST_F(AssetsTest, ScanRegistersTheAssetFolders) {
    const char* files[] = {
        "assets/materials/ui/button.material.json", "assets/audio/music_json/theme.audiostream.json",
        "assets/audio/sfx_json/a/jump.audiosfx.json", "assets/audio/sfx_json/b/jump.audiosfx.json",
        "assets/animations/hero.spritesheet.json", "assets/animations/hero.png", "assets/animations/skip.gif",
        "assets/graphics/x/y.png", "assets/graphics/z.jpg", "assets/graphics/w.gif", "assets/graphics/not.txt",
        "assets/fonts/mono.png", "assets/scripts/door.lua",
    };
    for (const char* f : files) test::writeTextFile(f, "{}");
    assets.scanAssetFolders();
    struct Expect {
        const char* name;
        const char* path;
    };
    const Expect expected[] = {
        {"assets/materials/ui/button.material.json", "assets/materials/ui/button.material.json"},
        {"theme", "assets/audio/music_json/theme.audiostream.json"},
        {"jump", "assets/audio/sfx_json/b/jump.audiosfx.json"},  // the file walked last
        {"hero", "assets/animations/hero.spritesheet.json"},
        {"assets/animations/hero.png", "assets/animations/hero.png"},
        {"assets/graphics/x/y.png", "assets/graphics/x/y.png"},
        {"assets/graphics/z.jpg", "assets/graphics/z.jpg"},
        {"assets/graphics/w.gif", "assets/graphics/w.gif"},
        {"assets/fonts/mono.png", "assets/fonts/mono.png"},
        {"assets/scripts/door.lua", "assets/scripts/door.lua"},
    };
    for (const Expect& e : expected) {
        AssetEntry* entry = assets.findEntry(e.name);
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(entry->path, e.path);
    }
    EXPECT_EQ(assets.findEntry("assets/animations/skip.gif"), nullptr);
    EXPECT_EQ(assets.findEntry("assets/graphics/not.txt"), nullptr);
    // A second scan registers nothing new and keeps payloads.
    AssetHandle<Texture2D> held = assets.getTexture("assets/graphics/z.jpg");
    assets.scanAssetFolders();
    EXPECT_TRUE(held.isLoaded());
    EXPECT_EQ(assets.findEntry("assets/graphics/z.jpg")->count(), 1u);
}

TEST_F(AssetsTest, SpriteSheetsReadWithoutThrowing) {
    test::writeTextFile("hero.spritesheet.json", R"({
        "animations": {"run": [{"frame_index": 2.9}, {"frame_index": 1, "frame_time": 0.25}], "bad": 5},
        "frame_uvs": [{"x": 0, "y": 0, "width": 0.5, "height": 1}, {"x": 0.5, "width": 0.5}]
    })");
    test::writeTextFile("broken.spritesheet.json", R"({"frame_uvs": []})");
    test::LogCapture capture;
    AssetHandle<SpriteSheet> sheet = assets.loadSpriteSheet("hero", "hero.spritesheet.json");
    ASSERT_TRUE(sheet.isLoaded());
    const SpriteSheet::Animation* run = sheet->find("run");
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->size(), 2u);
    EXPECT_EQ((*run)[0].frame_index, 2u);
    EXPECT_FLOAT_EQ((*run)[0].frame_time, 0.0f);
    EXPECT_FLOAT_EQ((*run)[1].frame_time, 0.25f);
    EXPECT_EQ(sheet->find("bad"), nullptr);
    ASSERT_EQ(sheet->frameUVs.size(), 2u);
    EXPECT_FLOAT_EQ(sheet->frameUVs[1].x1, 1.0f);

    AssetHandle<SpriteSheet> broken = assets.loadSpriteSheet("broken", "broken.spritesheet.json");
    EXPECT_TRUE(broken.isLoaded());
    AssetHandle<SpriteSheet> missing = assets.loadSpriteSheet("missing", "missing.spritesheet.json");
    EXPECT_TRUE(missing.isLoaded());
    EXPECT_TRUE(capture.contains("Failed to read spritesheet [missing.spritesheet.json]"));
    // Read, what it lacks is said with its field.
    EXPECT_TRUE(capture.contains("[broken.spritesheet.json] field \"animations\": "));
    EXPECT_TRUE(capture.contains("[hero.spritesheet.json] field \"animations/bad\": the value 5 is a number"));
}

TEST_F(AssetsTest, SoundsAndMusic) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioSystem* audio = engine.addSystem<AudioSystem>();
    audio->onInitialize(engine);
    writeTone("tone.wav");
    test::writeTextFile("assets/audio/sfx_json/jump.audiosfx.json", R"({"name": "jump", "path": "tone.wav"})");
    test::writeTextFile("assets/audio/sfx_json/hit.audiosfx.json", R"({"name": "impact", "path": "tone.wav"})");
    test::writeTextFile("assets/audio/sfx_json/bad.audiosfx.json", R"({"name": 3, "path": "tone.wav"})");
    test::writeTextFile("assets/audio/sfx_json/gone.audiosfx.json", R"({"name": "gone", "path": "nothing.wav"})");
    test::writeTextFile("assets/audio/music_json/theme.audiostream.json",
                        R"({"name": "theme", "path": "tone.wav", "bpm": 120.7, "loopbar": [1, 5]})");
    test::writeTextFile("assets/audio/music_json/plain.audiostream.json", R"({"name": "plain", "path": "tone.wav"})");
    assets.scanAssetFolders();

    {
        AssetHandle<AudioStream> jump = assets.getAudioSfx("jump", false);
        ASSERT_TRUE(jump.isLoaded());
        EXPECT_TRUE(jump->loaded);
        EXPECT_EQ(jump->kind, 1);
        EXPECT_EQ(jump->bpm, -1);
        EXPECT_EQ(jump.entry()->count(), 2u);  // ours and the audio system's
        AssetHandle<AudioStream> again = assets.getAudioSfx("jump", false);
        EXPECT_EQ(jump.entry()->count(), 3u);  // no second load

        // Looked up by its stem, a sound named otherwise is read once.
        AssetHandle<AudioStream> impact = assets.getAudioSfx("hit", false);
        AssetHandle<AudioStream> impact2 = assets.getAudioSfx("hit", false);
        EXPECT_EQ(impact.entry(), assets.findEntry("impact"));
        EXPECT_EQ(impact.get(), impact2.get());
        EXPECT_EQ(audio->loadedSounds().size(), 2u);

        test::LogCapture capture;
        // A description that cannot be read gives a handle that names its
        // sound but is not loaded: playing it is silent.
        AssetHandle<AudioStream> bad = assets.getAudioSfx("bad", false);
        EXPECT_EQ(bad.entry(), assets.findEntry("bad"));
        EXPECT_FALSE(bad.isLoaded());
        EXPECT_TRUE(
            capture.contains("[assets/audio/sfx_json/bad.audiosfx.json] field \"name\": the value 3 is not text"));
        AssetHandle<AudioStream> gone = assets.getAudioSfx("gone", false);
        ASSERT_NE(gone.entry(), nullptr);
        EXPECT_FALSE(gone->loaded);
        EXPECT_TRUE(gone->failed);
        EXPECT_TRUE(capture.contains("[assets/audio/sfx_json/gone.audiosfx.json] field \"path\": the sound "
                                     "[nothing.wav] could not be read"));

        AssetHandle<AudioStream> theme = assets.getAudioSource("theme");
        ASSERT_TRUE(theme.isLoaded());
        EXPECT_EQ(theme->kind, 0);
        EXPECT_EQ(theme->bpm, 120);
        EXPECT_FLOAT_EQ(theme->startBar, 1.0f);
        EXPECT_FLOAT_EQ(theme->loopBar, 5.0f);
        AssetHandle<AudioStream> plain = assets.getAudioSource("plain");
        EXPECT_EQ(plain->bpm, 0);
        EXPECT_FLOAT_EQ(plain->loopBar, 0.0f);
    }
    audio->onDeInitialize(engine);
}

TEST_F(AssetsTest, PurgeReportsWhatIsStillLoaded) {
    AssetHandle<Texture2D> held = assets.createTexture("kept", false);
    assets.addAsset(AssetType::TEXTURE, "idle", "idle.png");
    test::LogCapture capture;
    held.release();
    AssetHandle<Area> area = assets.createArea("level");
    AssetEntry* entry = area.entry();
    area = AssetHandle<Area>();
    EXPECT_EQ(entry->kind(), 0u);
    AssetHandle<Area> live = assets.createArea("live");
    // Detach the handle's entry from purge's view: a live handle at purge is a
    // programming error; here the report itself is what is tested.
    AssetEntry* liveEntry = live.entry();
    liveEntry->retain();
    live.release();
    assets.purge();
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_NE(capture.entries()[0].text.find("This asset was not freed [live] !!!"), std::string::npos);
}

TEST_F(AssetsTest, MaterialsReadTheirFourKeys) {
    test::writeTextFile("assets/graphics/wall.png", "not really an image");
    test::writeTextFile("assets/materials/wall.material.json",
                        R"({"shader": "TEXTURED", "diffuse": "assets/graphics/wall.png", "blendMode": "ADDITIVE_BLENDING"})");
    test::writeTextFile("assets/materials/odd.material.json",
                        R"({"shader": "textured", "diffuse": "assets/graphics/none.png", "bloomMap": 4, "blendMode": "none"})");
    assets.scanAssetFolders();

    AssetHandle<RenderMaterial2> wall = assets.getMaterial("assets/materials/wall.material.json");
    ASSERT_TRUE(wall.isLoaded());
    EXPECT_EQ(wall->shader, TEXTURED);
    EXPECT_EQ(wall->blendMode, ADDITIVE_BLENDING);
    EXPECT_TRUE(wall->diffuse.isLoaded());
    EXPECT_EQ(assets.getPendingTextureCount(), 1u);  // the texture was queued

    AssetHandle<RenderMaterial2> odd = assets.getMaterial("assets/materials/odd.material.json");
    ASSERT_TRUE(odd.isLoaded());
    EXPECT_EQ(odd->shader, COLORED);            // names are compared exactly
    EXPECT_EQ(odd->blendMode, ALPHA_BLENDING);  // lower case is no name
    EXPECT_FALSE(odd->diffuse.isLoaded());      // not registered
    EXPECT_FALSE(odd->bloomMap.isLoaded());

    test::LogCapture capture;
    AssetHandle<RenderMaterial2> missing = assets.loadMaterial("missing.material.json");
    EXPECT_TRUE(missing.isLoaded());
    EXPECT_TRUE(capture.contains("Failed to reading json file [missing.material.json]"));

    // Built-in materials live while a handle does and are not rebuilt by lookups.
    {
        AssetHandle<RenderMaterial2> built = assets.createTextureMaterial("ui", "assets/graphics/wall.png");
        EXPECT_EQ(built->shader, TEXTURED);
        EXPECT_TRUE(built->diffuse.isLoaded());
    }
    EXPECT_FALSE(assets.getMaterial("ui").isLoaded());
}

namespace {
// Stands in for the GIF system: counts sources made and removed.
struct FakeGifs : gfx::GifSourceLink {
    std::uint32_t load(const char*, bool, bool) override { return ++made; }
    void remove(std::uint32_t) override { ++removed; }
    bool setLayer(std::uint32_t, std::uint32_t) override { return true; }
    bool setAtlasRegion(std::uint32_t, const gfx::AtlasRect&, const glm::vec4&) override { return true; }
    std::uint32_t made = 0;
    std::uint32_t removed = 0;
};
}  // namespace

TEST_F(AssetsTest, GifSourcesAreLinkedOnlyToTexturesThatStillExist) {
    FakeGifs gifs;
    gfx::setGifSourceLink(&gifs);
    // One worker and no threads: queued jobs run only when the test runs them.
    JobSystem jobs(engine.generalAllocator(), 1);
    ASSERT_TRUE(jobs.initialize());
    assets.setJobSystem(&jobs);

    AssetHandle<Texture2D> kept = assets.loadTexture("a.GIF", "a.GIF");  // capital extension
    AssetHandle<Texture2D> dropped = assets.loadTexture("b.gif", "b.gif");
    assets.processTextures(8);
    EXPECT_EQ(assets.getPendingTextureCount(), 2u);
    dropped.release();  // gone while its job waits
    while (Job* job = jobs.getJob()) {
        job->execute();
    }
    EXPECT_EQ(gifs.made, 2u);
    assets.processTextures(8);
    EXPECT_EQ(assets.getPendingTextureCount(), 0u);
    EXPECT_NE(kept->gifSource, Texture2D::kNoGifSource);
    EXPECT_EQ(gifs.removed, 1u);  // the dropped texture's source is given back

    assets.setJobSystem(nullptr);
    jobs.shutdown();
    gfx::setGifSourceLink(nullptr);
}

namespace {
// A GIF system whose load holds on until the test lets it finish, noting
// when it did.
struct HeldGifs : gfx::GifSourceLink {
    std::uint32_t load(const char*, bool, bool) override {
        std::unique_lock<std::mutex> lock(mutex);
        loading = true;
        changed.notify_all();
        changed.wait(lock, [&] { return finish; });
        events.push_back("loaded");
        return 7;
    }
    void remove(std::uint32_t) override {}
    bool setLayer(std::uint32_t, std::uint32_t) override { return true; }
    bool setAtlasRegion(std::uint32_t, const gfx::AtlasRect&, const glm::vec4&) override { return true; }
    std::mutex mutex;
    std::condition_variable changed;
    bool loading = false;
    bool finish = false;
    std::vector<std::string> events;
};

// The thread's kernel id, for blockedOnALock.
pid_t currentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The thread (of this process) sleeps in the kernel waiting for a lock, such
// as a mutex another thread holds: it is in the futex call.
bool blockedOnALock(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long call = -1;
    return (in >> call) && call == SYS_futex;
}
}  // namespace

// An engine takes its GIF system down while a decode job may be loading a
// file into it on a worker: taking the link away waits for that load, and
// a load after it finds no GIF system.
TEST(GifSourceLink, IsTakenAwayOnlyAfterALoadInProgressFinishes) {
    HeldGifs gifs;
    gfx::setGifSourceLink(&gifs);
    std::uint32_t handle = 0;
    std::thread worker([&] { gfx::loadGifImage(handle, "a.gif"); });
    {
        std::unique_lock<std::mutex> lock(gifs.mutex);
        gifs.changed.wait(lock, [&] { return gifs.loading; });
    }
    std::atomic<pid_t> unlinking{0};
    std::atomic<bool> unlinked{false};
    std::thread shutdown([&] {
        unlinking = currentThreadId();
        gfx::setGifSourceLink(nullptr);
        unlinked = true;
        std::lock_guard<std::mutex> lock(gifs.mutex);
        gifs.events.push_back("unlinked");
    });
    // The load goes on until the unlinking thread has either got through
    // (wrong) or is held at the link's lock. Nothing else on its way can
    // hold it up, so no time passing decides which.
    EXPECT_TRUE(test::waitUntil([&] { return unlinked || (unlinking != 0 && blockedOnALock(unlinking)); }));
    EXPECT_FALSE(unlinked) << "the link changed while a load was using it";
    {
        std::lock_guard<std::mutex> lock(gifs.mutex);
        gifs.finish = true;
    }
    gifs.changed.notify_all();
    worker.join();
    shutdown.join();
    EXPECT_EQ(gifs.events, (std::vector<std::string>{"loaded", "unlinked"}));
    EXPECT_EQ(handle, 7u);
    gfx::loadGifImage(handle, "a.gif");
    EXPECT_EQ(handle, Texture2D::kNoGifSource);
}

namespace {
// A small binary PPM image, which the image decoder reads like any other.
void writePpm(const std::string& path, int width, int height) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes.append(static_cast<std::size_t>(width * height * 3), '\x7f');
    test::writeTextFile(path, bytes);
}

// Free texels of layer 0; its free rectangles may overlap.
std::uint64_t freeAtlasArea() {
    const gfx::AtlasState& state = gfx::atlasState();
    std::vector<bool> free(static_cast<std::size_t>(state.atlasWidth) * state.atlasHeight, false);
    for (const gfx::AtlasRect& r : state.freeLists.at(0).rects) {
        for (std::uint32_t y = r.y0; y < r.y1; ++y) {
            for (std::uint32_t x = r.x0; x < r.x1; ++x) free[static_cast<std::size_t>(y) * state.atlasWidth + x] = true;
        }
    }
    return static_cast<std::uint64_t>(std::count(free.begin(), free.end(), true));
}
}  // namespace

// A texture released and looked up again while its decode job runs gets a
// second job for the new texture. Both results come back; only the one for
// the texture that exists now is uploaded (or, for a GIF, linked), so every
// lookup takes one atlas rectangle (one GIF source) and gives it back.
TEST_F(AssetsTest, ATextureWantedAgainWhileItsDecodeRunsIsUploadedOnce) {
    gfx::resetAtlasFreeLists(256, 1);
    FakeGifs gifs;
    gfx::setGifSourceLink(&gifs);
    JobSystem jobs(engine.generalAllocator(), 1);  // jobs run only when the test runs them
    ASSERT_TRUE(jobs.initialize());
    assets.setJobSystem(&jobs);
    auto runJobs = [&] {
        while (Job* job = jobs.getJob()) job->execute();
    };

    writePpm("image.ppm", 4, 4);
    test::writeTextFile("moving.gif", "GIF89a");  // the stand-in GIF system does not read it
    const std::uint64_t whole = 256u * 256u;
    const std::uint64_t onePlaced = (4u + 2 * gfx::kAtlasBorder) * (4u + 2 * gfx::kAtlasBorder);
    for (const char* name : {"image.ppm", "moving.gif"}) {
        SCOPED_TRACE(name);
        const bool gif = isGifPath(name);
        assets.addAsset(AssetType::TEXTURE, name, name);
        for (int i = 0; i < 20; ++i) {
            AssetHandle<Texture2D> texture = assets.getTexture(name);
            assets.processTextures(8);          // its decode job starts
            texture.release();                  // gone while the job runs...
            texture = assets.getTexture(name);  // ...and wanted again: a new texture, queued
            assets.processTextures(8);          // the new texture's job starts
            runJobs();
            assets.processTextures(8);  // both results come back
            ASSERT_EQ(assets.getPendingTextureCount(), 0u);
            if (gif) {
                EXPECT_NE(texture->gifSource, Texture2D::kNoGifSource);
                EXPECT_EQ(gifs.made - gifs.removed, 1u) << "event " << i;
            } else {
                EXPECT_EQ(texture->width, 4u);
                EXPECT_EQ(freeAtlasArea(), whole - onePlaced) << "event " << i;
            }
            texture.release();
            ASSERT_EQ(freeAtlasArea(), whole) << "event " << i;
            ASSERT_EQ(gifs.made, gifs.removed) << "event " << i;
        }
    }
    EXPECT_EQ(gifs.made, 40u);

    assets.setJobSystem(nullptr);
    jobs.shutdown();
    gfx::setGifSourceLink(nullptr);
    gfx::resetAtlasFreeLists(0, 0);
}

// New pixels given to a placed atlas texture replace the old ones in a new
// rectangle; the old rectangle goes back to the atlas.
TEST(Texture2DAtlas, CreatingAgainGivesTheOldRectangleBack) {
    gfx::resetAtlasFreeLists(256, 1);
    {
        Texture2D texture;
        ASSERT_TRUE(texture.create(nullptr, 8, 8));
        ASSERT_TRUE(texture.create(nullptr, 16, 4));
        EXPECT_EQ(texture.width, 16u);
        EXPECT_EQ(freeAtlasArea(), 256u * 256u - (16u + 16u) * (4u + 16u));
    }
    EXPECT_EQ(freeAtlasArea(), 256u * 256u);
    gfx::resetAtlasFreeLists(0, 0);
}
