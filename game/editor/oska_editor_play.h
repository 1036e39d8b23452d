#pragma once
// Playing the edited area from the editor is a trial run: what the area was
// at the first step that played is kept, comes back when the engine returns
// to editor mode, and is what a save made meanwhile writes. What the game did
// to the area while it ran (bodies moved, drones shot down, pickups taken,
// values the behaviours derive), and what the designer edited meanwhile,
// never reaches the designer's file; nor do the undo history, the redo list
// and the selection from before the run change, whatever the players did (a
// gamepad's pointer clicks are the game's). Pausing from editor mode starts
// no run: edits made then, before anything plays, are kept.

#include <cstdint>
#include <string>

namespace oska {
class Area;
class Engine;
class Entity;
class JsonValue;
}  // namespace oska

namespace editor {

// What the Game View shows while a trial run is on, and the status line
// when it stops.
inline constexpr const char* kTrialRunNotice = "Trial run: changes made now are not kept";
inline constexpr const char* kTrialRunStoppedNotice =
    "Trial run stopped: its changes were discarded; the area is back as it was when play began.";

// At the start of every fixed step, once the engine has taken its new mode:
// the first step that plays after editor mode keeps the edited area; coming
// back to editor mode restores it.
void followEngineMode(oska::Engine& engine);
// The designer switched the entity out of the file ("is serializable" off):
// a root so is no file's, yet the designer's all the same, and a trial run
// gives it back as it gives back the level (the entities the game makes and
// never saves, a shield, an arena's walls, the game makes again).
void noteKeptOutOfFile(const oska::Entity& entity);
// A trial run is on: the editor is open, the engine is out of editor mode,
// the edited area is kept and the game shows it (not a screen the run went on
// to, such as the win screen or the death screen).
bool trialRunOn(const oska::Engine& engine);
// The pointer the first two gamepads steer is the players' while a trial
// run is on (or asked for), and a press of it made in the run stays theirs
// until it is let go, also one the editor learns of only after the run (a
// pad is read a poll behind, and its pointer's events follow a poll later):
// its presses, moves and releases are the game's input, never the editor's
// selection or drag handles. Nor is a key held from the run one of the
// editor's modifiers (oska::Input::handOver).
bool playersOwnPointer(const oska::Engine& engine);
// The area as it was when play began, while the engine plays or is paused
// after play began from editor mode; null otherwise, or for another area.
const oska::JsonValue* areaBeforePlay(const oska::Area& area);
// Forgets the kept area (the editor closes, another area is opened).
void forgetAreaBeforePlay();
// The steps the game had played on the kept area before the trial run began
// (Area::playedSteps); 0 without a kept area.
std::uint64_t playedStepsBeforePlay(const oska::Area& area);
// The kept area was saved to path while the run is on: that file is the
// area's own from now on (the area is about to be named after it), and what
// the game had played before the run is in it.
void keptAreaSaved(const oska::Area& area, const std::string& path);

}  // namespace editor
