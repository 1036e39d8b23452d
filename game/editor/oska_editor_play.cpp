#include "game/editor/oska_editor_play.h"

#include <exception>
#include <optional>
#include <unordered_set>
#include <utility>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/input/oska_input.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_handles.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_timeline.h"
#include "game/editor/oska_editor_undo.h"
#include "game/editor/oska_editor_unsaved.h"

namespace editor {

namespace {

struct AreaBeforePlay {
    bool held = false;
    std::string path;
    oska::JsonValue object;
    // The roots the designer keeps out of the file (noteKeptOutOfFile), with
    // their identities: no save writes them, the run's end reads them back.
    oska::JsonValue keptOut;
    std::uint64_t playedSteps = 0;
    // Where the designer was looking when the run began, away from the
    // level's camera (which the object holds).
    std::optional<oska::Area::CameraPlacement> view;
    // How the picture looked (the Game View's HDR settings): the run's fades
    // (into the level's look, to black at a death, to white at the Win Gate)
    // are the run's too.
    std::optional<oska::HDRLook> look;
    // The undo history when the run began; what the run records goes with
    // the run.
    History history;
    // The selection when the run began, entities by identity: it comes back
    // with them, an entity the run deleted included.
    std::vector<SelectionItem> selection;
};

AreaBeforePlay& kept() {
    static AreaBeforePlay value;
    return value;
}

// The entities the designer switched out of the file, by serial number.
std::unordered_set<std::uint64_t>& keptOutOfFile() {
    static std::unordered_set<std::uint64_t> serials;
    return serials;
}

int g_lastMode = -1;
// Editor mode was left and nothing has played since: the designer's edits
// made meanwhile (paused) are still the level's.
bool g_leftEditorMode = false;

// The pointer's button on the first two pads is held over from the run (down
// as it stopped, or pressed in the polls that read a pad a poll behind).
bool padPointerButtonHeldOver() {
    return oska::Input::isHeldOverHandOver(0, 0) || oska::Input::isHeldOverHandOver(1, 0);
}

// No drag goes on in the Game View: the handle grabbed (if any) is let go of
// unrecorded where it stands, the selection's drag or box too.
void letGoOfPointer(Editor& editor) {
    HandleList& handles = editor.handleList;
    handles.finishDrag = nullptr;
    handles.dragMoved = false;
    endHandleDrag();
    SelectionState& state = editor.selection;
    state.mode = IDLE;
    state.pressPlaces.clear();
    state.clickedBackground.reset();
}

void keep(oska::Engine& engine, oska::Area& area) {
    AreaBeforePlay& k = kept();
    // An edit or a drag of the designer's under way is the designer's:
    // recorded as it stands (before the run begins, as an edit of the
    // level), and over; what the pointer does from here on is the run's.
    Editor& editor = getEditor();
    finishPendingEdit();
    if (editor.selection.mode == MOVE) pushMoveAction();
    letGoOfPointer(editor);
    try {
        k.object = oska::JsonValue();
        // With every entity's identity: what the run leaves comes back as
        // the same entities, so the selection, the history and every
        // reference hold them again.
        const oska::KeptIdentities identities;
        // Nothing has played yet: the level stands as edited.
        const oska::LevelAsEdited asEdited;
        area.write(k.object);
        k.keptOut.setArray();
        for (const auto& [key, root] : area.roots())
            if (!root->isDeleted() && !root->isSerializable() && keptOutOfFile().count(root->serial()))
                oska::Entity::write(*root, k.keptOut.append(oska::JsonValue()));
        // What was switched in again, or is gone, is forgotten; a child
        // switched out stays known, for when it is a root.
        for (auto it = keptOutOfFile().begin(); it != keptOutOfFile().end();) {
            const oska::Entity* e = oska::Entity::withSerial(*it);
            if (!e || e->isDeleted() || e->isSerializable())
                it = keptOutOfFile().erase(it);
            else
                ++it;
        }
    } catch (const std::exception& e) {
        oska::log(oska::LOG_ERROR, "editor::followEngineMode", __LINE__,
                  "Could not keep the area [%s] before play: %s", area.path().c_str(), e.what());
        forgetAreaBeforePlay();
        return;
    }
    k.held = true;
    k.path = area.path();
    k.playedSteps = area.playedSteps();
    k.view.reset();
    if (area.lookingAround()) k.view = oska::Area::placementOf(area.camera);
    k.look.reset();
    if (const oska::HDRControlSystem* hdr = engine.findSystem<oska::HDRControlSystem>()) k.look = hdr->look();
    k.history = takeHistory();
    k.selection = editor.selection.items;
}

// The prefab instance marks of the kept area's entities, put back on the
// entities read from it (found by their serial numbers).
void putBackInstanceMarks(const oska::JsonValue& object) {
    const oska::JsonValue* entities = object.find("entities");
    if (!entities || !entities->isArray()) return;
    for (const oska::JsonValue& element : entities->getArray()) {
        const oska::JsonValue* serial = element.isObject() ? element.find("serial") : nullptr;
        if (!serial || !serial->isNumber() || serial->getNumber() < 1.0) continue;
        if (oska::Entity* entity = oska::Entity::withSerial(static_cast<std::uint64_t>(serial->getNumber())))
            restoreInstanceMarks(*entity, element);
    }
}

void restore(Editor& editor, oska::Area& area) {
    AreaBeforePlay& k = kept();
    {
        const oska::KeptIdentities identities;
        // Read as plain entities: a read of a prefab instance rebuilds it
        // from its prefab, which would lose what the designer changed below
        // it, the identities of children it no longer matches, and values
        // it took from where it stands.
        oska::JsonValue plain = k.object;
        oska::JsonValue* entities = plain.find("entities");
        if (k.keptOut.isArray() && !k.keptOut.getArray().empty()) {
            if (!entities || !entities->isArray()) entities = &plain["entities"].setArray();
            for (const oska::JsonValue& root : k.keptOut.getArray()) entities->append(root);
        }
        if (entities && entities->isArray())
            for (oska::JsonValue& entity : entities->getArray()) clearInstanceMarks(entity);
        area.read(plain, k.path);
        putBackInstanceMarks(k.keptOut);
        putBackInstanceMarks(k.object);
    }
    // The view goes back to where the designer was looking.
    if (k.view) {
        moveView(area, k.view->position);
        zoomView(area, k.view->scale);
    }
    // What the run played went with it.
    area.setPlayedSteps(k.playedSteps);
    // The entities of the run go now, before anything draws them beside
    // the ones read back.
    area.flushDestroyed();
    // The entities are back under their identities: the history from before
    // the run holds them again, and so does the selection (less what the run
    // made).
    // A drag the run began is the run's: it ends here unrecorded (its
    // release, when it comes, finds nothing to record).
    letGoOfPointer(editor);
    // What the players press or hold as the run stops is theirs until let
    // go: no key held, pad button held or press already on its way reaches
    // the editor.
    oska::Input::handOver();
    putBackHistory(std::move(k.history));
    editor.selection.items = std::move(k.selection);
    editor.pruneSelection();
    oska::log(oska::LOG_VERBOSE, "editor::followEngineMode", __LINE__,
              "Editing the area [%s] again, as it was when play began", area.path().c_str());
    showNote(kTrialRunStoppedNotice);
}

}  // namespace

void followEngineMode(oska::Engine& engine) {
    const int mode = engine.getMode();
    const int last = std::exchange(g_lastMode, mode);
    // A timeline previewed in one mode is not carried into another: before
    // a trial run keeps the level, the preview has put its values back.
    if (mode != last) {
        endTimelinePreview();
        engineModeChanged();
    }
    if (!engine.isEditorOpen()) {
        g_leftEditorMode = false;
        engine.setPausedLikeEditor(false);
        forgetAreaBeforePlay();
        return;
    }
    Editor& editor = getEditor();
    oska::Area* area = editor.editedArea;
    if (mode != oska::MODE_EDITOR) {
        if (last == oska::MODE_EDITOR) g_leftEditorMode = true;
        // The trial run begins with the first step that plays: what was
        // edited while paused before it is the designer's, and the paused
        // steps before it derive nothing into the level.
        if (mode == oska::MODE_PLAYING && g_leftEditorMode && !kept().held && area && area == engine.getArea())
            keep(engine, *area);
        if (kept().held) g_leftEditorMode = false;
        engine.setPausedLikeEditor(mode == oska::MODE_PAUSED && g_leftEditorMode);
        return;
    }
    g_leftEditorMode = false;
    engine.setPausedLikeEditor(false);
    if (!kept().held) return;
    // Back in editor mode. The picture looks as it did before the run,
    // whatever the run reached (a death screen, the win screen).
    if (kept().look) {
        if (oska::HDRControlSystem* hdr = engine.findSystem<oska::HDRControlSystem>()) hdr->showLook(*kept().look);
    }
    // The game may have put a fresh copy of the same
    // level in place of the one that was played (a restart after a death):
    // what the designer had comes back into whichever holds that file now.
    if (area && area == engine.getArea() && area->path() == kept().path) restore(editor, *area);
    forgetAreaBeforePlay();
}

void noteKeptOutOfFile(const oska::Entity& entity) { keptOutOfFile().insert(entity.serial()); }

bool trialRunOn(const oska::Engine& engine) {
    // Once the run has left its level (the win screen, the death screen),
    // the game shows another area: nothing of the run is on it.
    const oska::Area* shown = engine.getArea();
    return kept().held && engine.isEditorOpen() && engine.getMode() != oska::MODE_EDITOR && shown &&
           shown->path() == kept().path;
}

const oska::JsonValue* areaBeforePlay(const oska::Area& area) {
    const AreaBeforePlay& k = kept();
    if (!k.held || area.path() != k.path) return nullptr;
    return &k.object;
}

void forgetAreaBeforePlay() {
    AreaBeforePlay& k = kept();
    if (!k.held) return;
    k.held = false;
    k.path.clear();
    k.object = oska::JsonValue();
    k.keptOut = oska::JsonValue();
    k.playedSteps = 0;
    k.view.reset();
    k.look.reset();
    k.history = History{};
    k.selection.clear();
}

bool playersOwnPointer(const oska::Engine& engine) {
    if (!engine.isEditorOpen()) return false;
    if (trialRunOn(engine)) return true;
    // A pad's press made in the run (or read in the polls after it, a pad
    // being read a poll behind) is the players' until it is let go.
    if (padPointerButtonHeldOver() || oska::Input::isPlayersPointerDown()) return true;
    // Asked to play from editor mode, the run begins at the next step.
    return engine.getPendingMode() == oska::MODE_PLAYING && engine.getMode() != oska::MODE_PLAYING &&
           (engine.getMode() == oska::MODE_EDITOR || g_leftEditorMode) && !kept().held;
}

std::uint64_t playedStepsBeforePlay(const oska::Area& area) {
    return areaBeforePlay(area) ? kept().playedSteps : 0;
}

void keptAreaSaved(const oska::Area& area, const std::string& path) {
    if (!areaBeforePlay(area)) return;
    kept().path = path;
    kept().playedSteps = 0;
}

}  // namespace editor
