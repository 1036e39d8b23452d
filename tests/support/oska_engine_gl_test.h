#pragma once
// An engine drawing into the test's offscreen target without a window: a
// small atlas, render size 1280 × 720, its window the size of the target and
// an empty area of its own, made active.

#include <memory>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/input/oska_event.h"
#include "support/oska_gl_context.h"

namespace oska::test {

class EngineGlTest : public GlTest {
protected:
    // A target of width × height and an engine with graphics: add its
    // systems, then start it.
    void makeEngine(int width, int height) {
        makeTarget(width, height);
        gfx::setAtlasLimits(64, 2);  // a small atlas keeps start-up quick
        engine = std::make_unique<Engine>(0, nullptr);
        engine->enableGraphicsWithoutWindow();
    }
    // Starts the engine at render size 1280 × 720 and makes an empty area of
    // the given name active; false when the engine does not start.
    bool startEngine(const std::string& areaName) {
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
        if (!engine->initialize()) return false;
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{m_width, m_height};
        engine->eventQueue().dispatch(size);
        areaHandle = engine->assets().createArea(areaName);
        engine->setArea(areaHandle.get());
        return true;
    }
    // The area's entities and the passes (which hold materials) go before
    // the engine; the render size and the atlas limits go back to their
    // defaults. A test releases its own materials first.
    void TearDown() override {
        if (engine) {
            engine->setArea(nullptr);
            gfx::beginFrame();
            if (areaHandle.get()) areaHandle->clearEntities();
            areaHandle.release();
            engine->shutdown();
            engine.reset();
        }
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
    }

    std::unique_ptr<Engine> engine;
    AssetHandle<Area> areaHandle;
};

}  // namespace oska::test
