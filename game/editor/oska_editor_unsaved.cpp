#include "game/editor/oska_editor_unsaved.h"

#include <exception>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "game/editor/oska_editor.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/ecs/oska_entity.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_prefab_edit.h"
#include "game/editor/oska_editor_prefab_masters.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_timeline.h"
#include "game/editor/oska_editor_tool_windows.h"
#include "game/editor/oska_editor_undo.h"

namespace editor {

namespace {

// A question asked before quitting or leaving the area shown waits for its
// answer: further requests to quit or leave ask nothing and do nothing.
bool g_exitQuestionUp = false;
// Cancel was answered to a way out the game itself took in a trial run (the
// players died, the Win Gate): the run plays on as it was, and that way out
// is held without a question until the mode changes.
bool g_wayOutHeldInRun = false;

std::string fileOf(const oska::Area& area) {
    return area.path().empty() ? std::string("(no file yet)") : "[" + area.path() + "]";
}

}  // namespace

void noteLevelEdit() {
    oska::Area* area = getEditor().editedArea;
    if (!area) return;
    if (const oska::Engine* engine = oska::getEngine(); engine && trialRunOn(*engine)) return;
    area->setUnsavedEdits(true);
}

bool hasUnsavedEdits(oska::Area& area) {
    if (&area == getEditor().editedArea) finishPendingEdit();
    return area.unsavedEdits();
}

bool playedSinceOpened(const oska::Area& area) {
    if (areaBeforePlay(area)) return playedStepsBeforePlay(area) != 0;
    return area.playedSteps() != 0;
}

void noteAreaSaved(oska::Area& area, const std::string& path) {
    area.setUnsavedEdits(false);
    // The file holds what the game made of the level now: it is the level
    // as saved, and a save of it again overwrites nothing made by hand. (A
    // trial run's own steps go when it stops.)
    if (areaBeforePlay(area))
        keptAreaSaved(area, path);
    else
        area.setPlayedSteps(0);
    if (area.path() != path) {
        oska::log(oska::LOG_VERBOSE, "editor::noteAreaSaved", __LINE__, "The area [%s] is now [%s]",
                  area.path().c_str(), path.c_str());
        area.setPath(path);
    }
}

std::string unsavedEditsText(const oska::Area& area, const char* doing) {
    return "The level " + fileOf(area) + " has edits that are not saved.\n" + doing +
           " drops them.\n\nCancel (Enter) keeps them: save first with Ctrl+S.";
}

std::string playedSaveText(const std::string& target) {
    return "This level has been played since it was opened: the players, drones, platforms and camera are where "
           "the game left them, and whatever else the game changed while it ran stays changed.\nSaving writes this "
           "played state into [" +
           target +
           "], in place of the level as it was made.\n\nCancel (Enter) keeps the file as it is. To edit the level "
           "as it was made, open its file again (Ctrl+O).";
}

namespace {

// Whether the edit holds what no level file keeps of an instance: its
// components and behaviours, a given child gone, and the same below the
// children it gives (their names, places and switches the file keeps, and
// the children put under it are the level's own).
bool lostAtRead(const PrefabEdit& edit) {
    if (!edit.components.empty() || !edit.behaviors.empty()) return true;
    for (const PrefabEdit::Child& child : edit.children) {
        if (child.change == PrefabEdit::Change::Removed) return true;
        if (child.change == PrefabEdit::Change::Changed && child.below && lostAtRead(*child.below)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> unsavedPrefabEdits(oska::Area& area) {
    std::vector<std::string> lines;
    oska::Engine* engine = oska::getEngine();
    if (!engine || trialRunOn(*engine) || playedSinceOpened(area)) return lines;
    // Only the prefabs edited through Prefab Masters: an instance read from
    // a file holds nothing else of its own.
    for (const std::string& name : editedPrefabs()) {
        const auto* bucket = engine->assets().prefabs().find(name);
        oska::Prefab* prefab = bucket ? bucket->value.get() : nullptr;
        if (!prefab) continue;
        const std::vector<oska::Entity*> instances(prefab->instances().begin(), prefab->instances().end());
        for (oska::Entity* instance : instances) {
            if (!instance || instance->isDeleted() || &instance->area() != &area) continue;
            bool edited = false;
            try {
                edited = lostAtRead(prefabEditOf(engine->assets(), *prefab, *instance));
            } catch (const std::exception&) {
                // Not told apart from its prefab: nothing said of it.
            }
            if (!edited) continue;
            lines.push_back("The prefab [" + prefabDisplayName(name) + "] has an edit in its instance [" +
                            instance->name() + "] that is not saved to it (Prefab Masters' Save Changes?).");
            break;
        }
    }
    return lines;
}

std::vector<std::string> otherUnsavedEdits(unsigned which) {
    std::vector<std::string> lines;
    if (which & PREFAB_EDITS)
        if (oska::Area* area = getEditor().editedArea) lines = unsavedPrefabEdits(*area);
    if ((which & PROJECT_SETTINGS) && projectSettingsUnsaved())
        lines.emplace_back("The Project Settings have changes that are not saved (the Project Settings window's Save).");
    if (which & TIMELINE_KEYS)
        if (std::string timeline = unsavedTimelineLine(); !timeline.empty()) lines.push_back(std::move(timeline));
    return lines;
}

std::string unsavedWorkText(const oska::Area* area, const std::vector<std::string>& others, const char* doing) {
    if (area && others.empty()) return unsavedEditsText(*area, doing);
    std::string text;
    if (area) text = "The level " + fileOf(*area) + " has edits that are not saved (Ctrl+S).\n";
    for (const std::string& line : others) text += line + "\n";
    return text + doing + " drops them.\n\nCancel (Enter) keeps them: save them first.";
}

void unlessUnsavedEdits(oska::Area* area, const char* doing, const char* proceedLabel, std::function<void()> proceed) {
    unlessUnsavedWork(area, 0, doing, proceedLabel, std::move(proceed));
}

void unlessUnsavedWork(oska::Area* area, unsigned others, const char* doing, const char* proceedLabel,
                       std::function<void()> proceed) {
    const bool levelUnsaved = area && hasUnsavedEdits(*area);
    const std::vector<std::string> lines = others ? otherUnsavedEdits(others) : std::vector<std::string>{};
    if (!levelUnsaved && lines.empty()) {
        proceed();
        return;
    }
    const std::string text = unsavedWorkText(levelUnsaved ? area : nullptr, lines, doing);
    editorServices().caution(kUnsavedEditsTitle, text.c_str(), proceedLabel, [proceed = std::move(proceed)](bool drop) {
        if (drop) proceed();
    });
}

bool holdEditorCloseForUnsavedEdits(oska::Engine& engine) {
    if (!engine.isEditorOpen()) return false;
    if (g_exitQuestionUp) return true;
    const std::vector<std::string> lines = otherUnsavedEdits(PREFAB_EDITS | TIMELINE_KEYS);
    if (lines.empty()) return false;
    g_exitQuestionUp = true;
    const std::string text = unsavedWorkText(nullptr, lines, "Closing the editor");
    editorServices().caution(kUnsavedEditsTitle, text.c_str(), kCloseWithoutSavingLabel, [](bool drop) {
        g_exitQuestionUp = false;
        oska::Engine* running = oska::getEngine();
        if (drop && running && running->isEditorOpen()) running->toggleEditor();
    });
    return true;
}

namespace {

// Asks before quitting (no request) or leaving the area shown (`leaving`,
// whose leave is taken over) drops the unsaved edits of the level shown or
// edited, opening the editor to ask when it is closed. False when nothing
// needs asking; `leaving` is then left as it was.
bool holdForUnsavedEdits(oska::Engine& engine, oska::LeaveRequest* leaving) {
    if (g_exitQuestionUp) return true;
    if (leaving && leaving->byPlay && g_wayOutHeldInRun) return true;
    oska::Area* area = engine.isEditorOpen() && getEditor().editedArea ? getEditor().editedArea : engine.getArea();
    const bool levelUnsaved = area && hasUnsavedEdits(*area);
    // Quitting drops every edit the editor holds, not only the level's.
    const std::vector<std::string> others = leaving ? std::vector<std::string>{} : otherUnsavedEdits();
    if (!levelUnsaved && others.empty()) return false;
    // The question is the editor's: it opens to ask.
    const bool openedToAsk = !engine.isEditorOpen();
    if (openedToAsk) engine.toggleEditor();
    g_exitQuestionUp = true;
    const char* doing = leaving ? leaving->doing : "Quitting";
    const std::string text = unsavedWorkText(levelUnsaved ? area : nullptr, others, doing);
    oska::log(oska::LOG_VERBOSE, "editor::holdForUnsavedEdits", __LINE__,
              "%s drops edits not saved (%s): asking first", doing,
              levelUnsaved ? ("of [" + area->path() + "]").c_str() : "not the level's");
    const bool quitting = leaving == nullptr;
    std::function<void()> leave = leaving ? std::move(leaving->leave) : nullptr;
    std::function<void()> kept = leaving ? std::move(leaving->kept) : nullptr;
    const bool byPlay = leaving && leaving->byPlay;
    editorServices().caution(
        kUnsavedEditsTitle, text.c_str(), quitting ? kQuitWithoutSavingLabel : leaving->proceedLabel,
        [quitting, leave = std::move(leave), kept = std::move(kept), byPlay, openedToAsk](bool drop) {
            g_exitQuestionUp = false;
            oska::Engine* running = oska::getEngine();
            if (!running) return;
            if (quitting) {
                if (drop) running->stop();
                return;
            }
            if (!drop) {
                // The level stays, and shows as it is.
                if (kept) kept();
                // The game's own way out waits until play goes on again. The
                // editor, opened to ask, holds the level still in editor mode
                // as it opens (an answer before it has opened changes no mode
                // it would then keep for the game). In a trial run the mode
                // stays the designer's: the run plays on, and the way out is
                // held until the mode changes.
                if (!byPlay || openedToAsk || !running->isEditorOpen()) return;
                if (trialRunOn(*running))
                    g_wayOutHeldInRun = true;
                else
                    running->setPendingMode(oska::MODE_EDITOR);
                return;
            }
            // Opened only to ask, the editor closes again: the game goes on as
            // it would have without the question.
            if (openedToAsk && running->isEditorOpen()) running->toggleEditor();
            if (leave) leave();
        });
    return true;
}

}  // namespace

bool holdStopForUnsavedEdits(oska::Engine& engine) { return holdForUnsavedEdits(engine, nullptr); }

bool holdLeaveForUnsavedEdits(oska::Engine& engine, oska::LeaveRequest& request) {
    return holdForUnsavedEdits(engine, &request);
}

bool exitQuestionWaiting(const oska::Engine&) { return g_exitQuestionUp; }

void forgetExitQuestion() {
    g_exitQuestionUp = false;
    g_wayOutHeldInRun = false;
}

void engineModeChanged() { g_wayOutHeldInRun = false; }

}  // namespace editor
