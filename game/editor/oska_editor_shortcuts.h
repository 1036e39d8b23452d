#pragma once
// The editor's keyboard shortcuts and the whole-area editing actions they run:
// selection, undo and redo, delete, copy and paste through the system
// clipboard, prefab making, area saving and opening, and the engine modes.

#include <string>

#include "engine/input/oska_event.h"
#include "game/editor/oska_editor_dialogs.h"

namespace oska {
class Engine;
}

namespace editor {

class Editor;

// Adds the editor's shortcuts in matching order.
void registerShortcuts(Editor& editor);
// The first shortcut the key event matches, or null.
const struct Shortcut* matchShortcut(const Editor& editor, const oska::KeyEvent& payload);
// Runs the first shortcut whose key is the event's key and whose modifiers are
// all held (extra modifiers do not matter); true when one ran. Nothing while
// the GUI has the keyboard.
bool onShortcutKey(Editor& editor, oska::Engine& engine, const oska::KeyEvent& payload, bool keyCaptured);

void actionDeselectAll(Editor& editor, oska::Engine& engine);
void actionSelectAll(Editor& editor, oska::Engine& engine);
void undo(Editor& editor, oska::Engine& engine);
void redo(Editor& editor, oska::Engine& engine);
// Asks first, naming what goes: the entity (and how many children it has)
// when one is selected, how many otherwise.
void actionDeleteSelection(Editor& editor, oska::Engine& engine);
void actionCopy(Editor& editor, oska::Engine& engine);
void actionPaste(Editor& editor, oska::Engine& engine);
void actionMakePrefab(Editor& editor, oska::Engine& engine);
void actionSaveArea(Editor& editor, oska::Engine& engine);
void actionOpenArea(Editor& editor, oska::Engine& engine);
void actionEditorMode(Editor& editor, oska::Engine& engine);
void actionPausedMode(Editor& editor, oska::Engine& engine);
void actionPlayMode(Editor& editor, oska::Engine& engine);
// While the editor is open, an area file that could not be read into the
// shown or the edited area (opened from the editor, or from the command line)
// is shown in an error box with the reason, once; the level it would have
// replaced is left as it was. Called at the start of every fixed step.
void reportFailedAreaLoads(oska::Engine& engine);

// The system services the actions use, replaceable (tests script them). The
// defaults are the dialogs the editor draws (oska_editor_dialogs.h): they answer
// in a later frame, so every answer comes through a callback, and a scripted
// service may call it at once.
// A yes/no question: the answer is true for OK.
using ConfirmFn = void (*)(const char* title, const char* text, AnswerFn answer);
// A file chooser: onChosen receives the chosen path; nothing is called when the
// dialog is cancelled.
using FileDialogFn = void (*)(const FileDialogRequest& request, FileChosenFn onChosen);
// A question before something that cannot be taken back (dropping unsaved
// edits, writing a played level over a file): the answer is true only for
// the button labelled proceedLabel; the default answer, Enter's, is false.
using CautionFn = void (*)(const char* title, const char* text, const char* proceedLabel, AnswerFn answer);
// An error shown to the user; the failure it shows is logged by whoever
// found it, once.
using ErrorFn = void (*)(const char* title, const char* text);
// The clipboard text; null when it holds no text.
using ClipboardGetFn = const char* (*)();
using ClipboardSetFn = void (*)(const char* text);

struct EditorServices {
    ConfirmFn confirm;
    FileDialogFn openFile;
    FileDialogFn saveFile;
    ClipboardGetFn getClipboard;
    ClipboardSetFn setClipboard;
    ErrorFn showError;
    CautionFn caution = cautionBox;
};
EditorServices& editorServices();
// Puts the default services back.
void resetEditorServices();

}  // namespace editor
