#pragma once
// The UI's Lua surface: the global tables TextAlignment, ui and style, and
// the usertype "TimelineValue".

namespace oska {

class ScriptEnvironment;

namespace ui {

// Publishes the tables into the environment's state; registerBindings calls
// it once at initialisation.
void registerLuaTables(ScriptEnvironment& scripts);

}  // namespace ui
}  // namespace oska
