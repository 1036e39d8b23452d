#pragma once
// A headless engine with one active area that the editor edits; the editor's
// process-wide record and stacks are emptied before and after each test.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_dialogs.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_undo.h"
#include "support/oska_headless_game.h"

namespace oska::test {

inline void resetEditorRecord() {
    editor::Editor& e = editor::getEditor();
    editor::cancelAllDialogs();
    e.clearSelection();
    editor::clearUndoRedo();
    e.editedArea = nullptr;
    e.gameViewHovered = false;
    e.openNewAudioSourcePopup = false;
    e.selection.mode = editor::IDLE;
}

// The editor open over a fresh area, as a designer has it: playing from it
// is a trial run. Fails the test when the editor does not open.
inline void openEditorOverFreshArea(HeadlessGame& game) {
    resetEditorRecord();
    game.createArea();
    game.engine().setPendingMode(MODE_EDITOR);
    game.engine().toggleEditor();
    game.step();
    ASSERT_TRUE(game.engine().isEditorOpen());
}

// The editor closed again, if a test left it open, and its record emptied.
inline void closeEditorAfterTest(HeadlessGame& game) {
    if (game.engine().isEditorOpen()) {
        game.engine().toggleEditor();
        game.step();
    }
    resetEditorRecord();
}

// Questions asked before something that cannot be taken back, scripted: each
// is counted and kept, and answered at once when an answer is set.
struct ScriptedCautions {
    static inline int asked = 0;
    static inline std::string title, text, label;
    static inline std::optional<bool> answer;
    static inline editor::AnswerFn unanswered;
    ScriptedCautions() {
        asked = 0;
        answer.reset();
        unanswered = nullptr;
        editor::editorServices().caution = [](const char* t, const char* x, const char* l, editor::AnswerFn a) {
            ++asked;
            title = t;
            text = x;
            label = l;
            if (answer)
                a(*answer);
            else
                unanswered = std::move(a);
        };
    }
    ~ScriptedCautions() {
        unanswered = nullptr;
        editor::resetEditorServices();
    }
};

class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetEditorRecord();
        area = &game.createArea();
        editor::setEditedSpace(editor::getEditor(), area);
        // The area is edited, not played: the game does not run on it unless
        // a test plays it.
        game.engine().setPendingMode(MODE_EDITOR);
    }
    void TearDown() override { resetEditorRecord(); }

    Entity* make(const std::string& name, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        Entity* entity = area->createEntity(name);
        entity->transform().setPosition(glm::vec3(x, y, z));
        return entity;
    }
    // Deleted entities are freed at the start of the next fixed step.
    void flush() { game.step(); }

    editor::Editor& ed() { return editor::getEditor(); }

    HeadlessGame game;
    Area* area = nullptr;
};

}  // namespace oska::test
