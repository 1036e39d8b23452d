#pragma once
// What the game hands the engine at start-up: its behaviour factories and key
// bindings, and the editor (its state and its hooks into the fixed step and
// the text renderer).

#include "engine/core/oska_game_module.h"

namespace oska {
class BehaviorSystem;
}

namespace game {

// The hooks main hands the engine before it starts.
const oska::GameModule& gameModule();

// The game's behaviour factories by display name.
void registerGameBehaviors(oska::BehaviorSystem& behaviors);

// Both players' keyboard bindings for their virtual gamepads.
void registerDefaultKeyBindings();

// The editor's hooks: its state, clearing its handles at the start of each
// step and the cursor readout (defined beside the editor, in
// ks_game_module_inspect.cpp).
void addEditorHooks(oska::GameModule& module);

}  // namespace game
