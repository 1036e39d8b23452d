#pragma once

// An engine drawing an area of coloured quads through the HDR chain into the
// test's target: render size 1280 × 720, the chain's clocks stopped so every
// frame of the same scene is the same picture.

#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/input/oska_event.h"
#include "support/oska_engine_gl_test.h"

namespace oska::test {

// How far an RGBA picture lies from a recorded one, colour channels only.
struct PictureDifference {
    bool loaded = false;      // the recording read, at the picture's size
    int worst = 0;            // the largest difference of one channel
    double mean = 0.0;        // the mean difference per channel
    double offShare = 0.0;    // the share of channels more than 2 steps off
};

inline PictureDifference compareWithRecorded(const std::vector<std::uint8_t>& picture, const char* path, int width,
                                             int height) {
    PictureDifference result;
    int w = 0, h = 0, channels = 0;
    stbi_uc* reference = stbi_load(path, &w, &h, &channels, 4);
    if (!reference) return result;
    if (w == width && h == height && picture.size() == static_cast<std::size_t>(w) * h * 4) {
        result.loaded = true;
        std::uint64_t sum = 0, off = 0;
        for (std::size_t i = 0; i < picture.size(); ++i) {
            if (i % 4 == 3) continue;
            const int d = std::abs(static_cast<int>(picture[i]) - static_cast<int>(reference[i]));
            result.worst = std::max(result.worst, d);
            sum += static_cast<std::uint64_t>(d);
            off += d > 2;
        }
        const double compared = static_cast<double>(width) * height * 3;
        result.mean = static_cast<double>(sum) / compared;
        result.offShare = static_cast<double>(off) / compared;
    }
    stbi_image_free(reference);
    return result;
}

class HDRSceneTest : public EngineGlTest {
protected:
    // A target of width × height, the engine with sprites and the chain, and
    // an empty area of the given name over a dark blue clear colour.
    void setUpScene(int width, int height, const char* name) {
        makeEngine(width, height);
        engine->addSystem<SpriteRendererSystem>();
        hdr = engine->addSystem<HDRControlSystem>();
        ASSERT_TRUE(startEngine(name));
        areaHandle->camera.setPosition({0, 0, 0});
        areaHandle->camera.setZoom({1, 1, 1});
        areaHandle->camera.clearColor() = Color(0.05f, 0.08f, 0.12f, 1.0f);
        colored = engine->assets().createMaterial(std::string(name) + " quads", COLORED, ALPHA_BLENDING);
    }
    void TearDown() override {
        colored.release();
        EngineGlTest::TearDown();
    }
    // A quad of colour c (components may pass 1) with its lower left at (x, y).
    void quad(float x, float y, float w, float h, const Color& c) {
        Entity* e = areaHandle->createEntity("Quad");
        e->transform().setPosition({x, y, 0});
        e->transform().setScale({w, h, 1});
        SpriteComponent* sprite = e->addComponent<SpriteComponent>();
        sprite->material = colored;
        sprite->color = c;
    }
    // One frame through the chain into the target, read back, at stopped
    // scanline and console clocks.
    std::vector<std::uint8_t> renderFrame() {
        hdr->scanlineTime = 0.0f;
        hdr->consoleTime = 0.0f;
        engine->startFrame();
        engine->fixedUpdate(0.016f);
        hdr->timeRunning = false;
        engine->render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        return readPixels();
    }

    HDRControlSystem* hdr = nullptr;
    AssetHandle<RenderMaterial2> colored;
};

}  // namespace oska::test
