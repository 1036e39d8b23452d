#pragma once
// The Scene window: the engine's run mode, single steps, the time scale, the
// area's camera and bounds, new entities and the entity hierarchy.

#include <string>
#include <vector>

#include "engine/core/oska_engine.h"

namespace oska {
class Area;
class Entity;
}

namespace editor {

class Editor;

extern const char* const kModeNames[3];

void windowScene(Editor& editor, oska::Engine& engine);
// The "Camera" fields: the camera the area's file holds, as a save writes it
// (oska::Area::levelCamera), wherever the view was moved to look around. An
// edit moves the view onto it and, when it changes what a save writes, is
// an unsaved edit of the level. True when a field changed.
bool inspectLevelCamera(oska::Area& area);
// One hierarchy node and, when open, its children (inactive ones dimmed).
void drawEntityNode(oska::Entity& entity);
// The roots the hierarchy lists, not counting those waiting to be freed, in
// the area's order of its roots (the order a save writes).
std::vector<oska::Entity*> hierarchyRoots(const oska::Area& area);

// The mode the play button switches to: paused -> playing -> editor -> paused.
oska::EngineMode nextPlayMode(oska::EngineMode mode);
// Stores the time scale clamped to [0, 10].
void setTimeScale(oska::Engine& engine, float scale);
// "Step Frame": asks for one fixed step of 1/60 s, run before the next
// editor drawing; the engine is paused afterwards.
void requestStepFrame();
// Runs a requested step (the editor calls it before it draws).
bool serveStepFrame(oska::Engine& engine);
// Creates "New Entity" at the view centre and selects it.
oska::Entity* newEntityAtViewCentre(oska::Area& area);
// Whether a root entity of the hierarchy is listed: its name passes the
// search (comma-separated terms, case-insensitive containment or a fuzzy
// match of one of its words above 0.65) or it is selected.
bool passesSearch(const std::string& name, const std::string& search, float threshold);

}  // namespace editor
