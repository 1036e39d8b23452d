#pragma once
// The editor's tuning, settings and diagnostic windows: Debug Draw, Camera,
// HDR Settings, History View and Project Settings edit the running engine in
// place; Profiler, Audio Performance and Controller Status show what the
// engine, the audio layer and the game controllers are doing.

#include <cstdint>

namespace oska {
class Engine;
class ProfileIterator;
}  // namespace oska

namespace editor {

class Editor;
struct ProfilerHistory;

// Draws every window of this family that is open, in the editor's order.
void drawToolWindows(Editor& editor, oska::Engine& engine);

void windowDebugDraw(Editor& editor);
void windowCamera(Editor& editor, oska::Engine& engine);
void windowHdrSettings(Editor& editor, oska::Engine& engine);
void windowHistoryView(Editor& editor);
void windowProjectSettings(Editor& editor, oska::Engine& engine);
void windowProfiler(Editor& editor, oska::Engine& engine);
void windowAudioPerformance(Editor& editor, oska::Engine& engine);
void windowControllerStatus(Editor& editor);

// Whether the project settings were changed since they were last saved or
// restored.
bool& projectSettingsUnsaved();

// One memory row of the profiler: name with its percentage, used, total.
void profilerRow(const char* name, std::uint64_t used, std::uint64_t total);
// Percent of total that used is, truncated; 0 for a total of 0.
int memoryPercent(std::uint64_t used, std::uint64_t total);
void drawProfileNode(ProfilerHistory& history, const oska::ProfileIterator& node);

// The Controller Status window's selected slot (0..15) and "Show Cursor"
// switch (read when the editor closes).
int& selectedController();
bool& controllerShowCursor();
// The controller line for button or axis i of the status view.
extern const char* const kControllerButtonLines[14];
extern const char* const kControllerAxisLines[6];

}  // namespace editor
