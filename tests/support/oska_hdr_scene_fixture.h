#pragma once

// An engine drawing an area of coloured quads through the HDR chain into the
// test's target: render size 1280 × 720, the chain's clocks stopped so every
// frame of the same scene is the same picture.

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
#include "support/oska_gl_context.h"

namespace oska::test {

class HDRSceneTest : public GlTest {
protected:
    // A target of width × height, the engine with sprites and the chain, and
    // an empty area of the given name over a dark blue clear colour.
    void setUpScene(int width, int height, const char* name) {
        makeTarget(width, height);
        gfx::setAtlasLimits(64, 2);
        engine = std::make_unique<Engine>(0, nullptr);
        engine->enableGraphicsWithoutWindow();
        engine->addSystem<SpriteRendererSystem>();
        hdr = engine->addSystem<HDRControlSystem>();
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
        ASSERT_TRUE(engine->initialize());
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{m_width, m_height};
        engine->eventQueue().dispatch(size);
        areaHandle = engine->assets().createArea(name);
        engine->setArea(areaHandle.get());
        areaHandle->camera.setPosition({0, 0, 0});
        areaHandle->camera.setZoom({1, 1, 1});
        areaHandle->camera.clearColor() = Color(0.05f, 0.08f, 0.12f, 1.0f);
        colored = engine->assets().createMaterial(std::string(name) + " quads", COLORED, ALPHA_BLENDING);
    }
    void TearDown() override {
        if (engine) {
            engine->setArea(nullptr);
            gfx::beginFrame();
            if (areaHandle.get()) areaHandle->clearEntities();
            colored.release();
            areaHandle.release();
            engine->shutdown();
            engine.reset();
        }
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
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

    std::unique_ptr<Engine> engine;
    HDRControlSystem* hdr = nullptr;
    AssetHandle<Area> areaHandle;
    AssetHandle<RenderMaterial2> colored;
};

}  // namespace oska::test
