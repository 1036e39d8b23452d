/*
 * Starts a whole engine with the game's module and checks what that leaves behind: the systems in
 * order, their log lines, the behavior factories and the key bindings. The log capture has to
 * exist before init(), since the lines it looks for are written during it. Input is reached
 * through static calls, so it is reset at both ends to keep bindings from passing between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_physics_system.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_turret.h"
#include "game/ks_game_module.h"
#include "support/oska_test_support.h"

using namespace oska;

TEST(StartupRegistrations, SystemsFactoriesAndBindings) {
    Input::reset();
    test::LogCapture capture;
    Engine engine(0, nullptr);
    engine.setGameModule(game::gameModule());
    ASSERT_TRUE(engine.init());
    const std::vector<std::string> expected = {
        "Audio System",  "Camera Movement System", "Behavior System", "PhysicsSys",    "GifSystem",
        "Frame Animation", "Tween Animation",      "Parallax Background Renderer", "Sprite Renderer",
        "Particle System", "Text Renderer",        "Combat System",   "Light Renderer", "Screen UI",
        "HDRControlSys"};
    ASSERT_EQ(engine.systems().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(engine.systems()[i]->getName(), expected[i]);
        // The first system must log "[1/15] Audio System Initialization:". The 15 is written out,
        // so it has to change together with the list above.
        const std::string line = "[" + std::to_string(i + 1) + "/15] " + expected[i] + " Initialization:";
        EXPECT_TRUE(capture.contains(line)) << line;
    }
    EXPECT_EQ(engine.getSystem<AudioSystem>(), engine.systems()[0]);
    EXPECT_EQ(engine.getSystem<PhysicsSystem>(), engine.systems()[3]);
    EXPECT_EQ(engine.getSystem<HDRControlSystem>(), engine.systems()[14]);

    BehaviorSystem* behaviors = engine.getSystem<BehaviorSystem>();
    ASSERT_NE(behaviors, nullptr);
    EXPECT_EQ(behaviors->factories().countEntries(), 40u);
    EXPECT_TRUE(behaviors->hasFactory("Lua Behavior"));
    EXPECT_TRUE(behaviors->hasFactory("PlayerMovement"));
    // Lookup is exact: neither an added space nor a change of case finds a factory.
    EXPECT_FALSE(behaviors->hasFactory("Player Movement"));
    EXPECT_FALSE(behaviors->hasFactory("turret"));
    EXPECT_TRUE(capture.contains("Behavior System initialized."));

    // Behaviours are named in files by display name, whatever they report.
    Area area(&engine.generalAllocator());
    Entity* e = area.createEntity("E");
    JsonValue object;
    object.setObject();
    behaviors->createBehavior("Damaged Absorbed", *e, object, false);
    ASSERT_NE(e->get<game::DamagedAbsorbed>(), nullptr);
    EXPECT_STREQ(behaviors->displayNameOf(*e->get<game::DamagedAbsorbed>()), "DamagedAbsorbed");
    behaviors->createBehavior("Turret", *e, object, false);
    EXPECT_TRUE(e->get<game::Turret>()->hasFlags(FRAME_HOOKS));

    // Key bindings: W drives player 0's sticks and jump button.
    EXPECT_NE(Input::findBinding(0, 87, 1), nullptr);
    EXPECT_NE(Input::findBinding(1, 256, 7), nullptr);
    // The entities go while the engine is alive; the area, declared after the engine whose
    // allocator it was given, is then destroyed before it.
    area.clearEntities();
    Input::reset();
}
