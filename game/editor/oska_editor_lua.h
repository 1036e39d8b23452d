#pragma once
// The `editor` table of the script environment: the field widgets Lua
// behaviours use to draw their own inspector sections. The functions draw GUI
// widgets, so they belong inside the editor's drawing.

namespace oska {
class ScriptEnvironment;
}

namespace editor {

// Creates the global `editor` table (replacing any value of that global).
void bindLua(oska::ScriptEnvironment& scripts);

}  // namespace editor
