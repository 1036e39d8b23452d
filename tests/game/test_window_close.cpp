#include <gtest/gtest.h>

#include "engine/core/oska_engine.h"
#include "game/ks_game_module.h"
#include "game/ks_game_states.h"

using namespace oska;

TEST(WindowCloseState, CloseEventPushesTheQuitDialogAndPassesOn) {
    Engine engine(0, nullptr);
    engine.setGameModule(game::gameModule());  // the editor
    ASSERT_TRUE(engine.initialize());
    engine.pushState<game::WindowCloseState>();
    engine.toggleEditor();
    engine.fixedUpdate(0.016f);
    ASSERT_EQ(engine.stackSize(), 3);  // base, window close, editor

    engine.eventQueue().append(Event(EVENT_WINDOW_CLOSE));
    engine.drainEvents();
    engine.fixedUpdate(0.016f);
    ASSERT_EQ(engine.stackSize(), 4);
    // The dialog goes on top of the game's states, below the open editor.
    EXPECT_NE(dynamic_cast<game::ConfirmQuitState*>(engine.getState(2)), nullptr);
    EXPECT_TRUE(engine.isRunning());
}
