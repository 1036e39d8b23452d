#pragma once
// What the editor keeps from going without a word. Edits not yet saved (a
// recorded step, or its undo or redo, or an edit no step records, since the
// level was opened or saved) are not dropped by opening another area or by
// quitting (Shift+Escape, the window's close) without a question; and a
// level that the game has played since it was opened (outside a trial run,
// whose changes go) is not written over a file without one. Quitting asks
// also for the other edits the editor holds unsaved (Project Settings, a
// timeline). The questions name the file, and their default answer keeps
// everything as it is.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace oska {
class Area;
class Engine;
struct LeaveRequest;
}  // namespace oska

namespace editor {

// The edited area was edited. Edits made during a trial run are not the
// level's (they go when it stops) and are left out.
void noteLevelEdit();
// The area holds edits not yet saved. An Inspector edit in progress is
// recorded first, so it counts.
bool hasUnsavedEdits(oska::Area& area);
// The game has run on the level since it was opened: a save writes what the
// game made of it. During a trial run, whether it had before the run began.
bool playedSinceOpened(const oska::Area& area);
// The area was just written to path: its edits and its play are in that
// file, which is its own from now on (the next save offers it, a trial run
// names it).
void noteAreaSaved(oska::Area& area, const std::string& path);

// Runs proceed at once when the area holds no unsaved edits; otherwise asks
// first (`doing` says what would drop them, e.g. "Opening another area") and
// runs proceed only on the answer that drops them.
void unlessUnsavedEdits(oska::Area* area, const char* doing, const char* proceedLabel, std::function<void()> proceed);
// The same for the level's edits (area; may be null) and the others the way
// out drops (`others`, of OtherEdits): one question names them all.
void unlessUnsavedWork(oska::Area* area, unsigned others, const char* doing, const char* proceedLabel,
                       std::function<void()> proceed);
// The ` key's request to close the editor: closing drops the timeline's
// keys not saved and an instance's prefab edit not saved (the level then
// plays), so it asks first and closes on the answer that drops them; true
// then, and while that question waits. False when nothing needs asking (the
// level's own edits stay, with their unsaved mark).
bool holdEditorCloseForUnsavedEdits(oska::Engine& engine);
// A request to quit: when the level shown or edited holds unsaved edits it
// is held and the editor asks (opening itself to ask when it is closed),
// stopping the engine on the answer that drops them; true then, and while
// that question waits. False when nothing needs asking.
bool holdStopForUnsavedEdits(oska::Engine& engine);
// A game state's request to take the area shown away (a restart, another
// screen in its place), held in the same way: the request's leave runs on
// the answer that drops the edits (the editor closing again first when it
// opened only to ask). Cancel keeps the level as it is and changes no mode:
// the game's own way out (request.byPlay) then waits in editor mode when the
// editor opened to ask, and in a trial run is held without a question until
// the mode changes (engineModeChanged).
bool holdLeaveForUnsavedEdits(oska::Engine& engine, oska::LeaveRequest& request);
// A question asked by either of the two waits for its answer.
bool exitQuestionWaiting(const oska::Engine& engine);
// No question waits any more (the editor closes, a test ends): requests to
// quit or leave are taken again.
void forgetExitQuestion();
// The engine took another mode: a way out held in a trial run asks again.
void engineModeChanged();

// The texts of the questions.
inline constexpr const char* kUnsavedEditsTitle = "Unsaved Edits";
inline constexpr const char* kPlayedSaveTitle = "Save Played Level";
inline constexpr const char* kPlayedSaveLabel = "Save Played State";
inline constexpr const char* kQuitWithoutSavingLabel = "Quit Without Saving";
inline constexpr const char* kOpenWithoutSavingLabel = "Open Without Saving";
inline constexpr const char* kCloseWithoutSavingLabel = "Close Without Saving";
std::string unsavedEditsText(const oska::Area& area, const char* doing);
// Edits the editor holds besides the level's, one line each: an instance's
// edit of its prefab (made through Prefab Masters' "edit") not yet saved to
// the prefab, which no level file keeps; Project Settings changed and not
// saved; a timeline with keys not saved. Each way out asks about those it
// drops, as about the level's.
enum OtherEdits : unsigned {
    PREFAB_EDITS = 1u << 0,
    TIMELINE_KEYS = 1u << 1,
    PROJECT_SETTINGS = 1u << 2,
    ALL_OTHER_EDITS = PREFAB_EDITS | TIMELINE_KEYS | PROJECT_SETTINGS,
};
std::vector<std::string> otherUnsavedEdits(unsigned which = ALL_OTHER_EDITS);
// The lines for the instances in the area whose prefab's given values
// (components, behaviours, below the children it gives too) differ from the
// prefab's: "Save Changes?" in Prefab Masters keeps them, a read of the
// level makes the instance again from the prefab. None while the level plays
// or has played (Prefab Masters refuses those values then).
std::vector<std::string> unsavedPrefabEdits(oska::Area& area);
// The question for the level's unsaved edits (area; null when it has none)
// and the others' lines.
std::string unsavedWorkText(const oska::Area* area, const std::vector<std::string>& others, const char* doing);
std::string playedSaveText(const std::string& target);

}  // namespace editor
