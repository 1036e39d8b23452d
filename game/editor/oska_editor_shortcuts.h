#pragma once
// The editor's keyboard shortcuts and the whole-area editing actions they run:
// selection, undo and redo, delete, copy and paste through the system
// clipboard, prefab making, area saving and opening, and the engine modes.

#include <string>

#include "engine/input/oska_event.h"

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
void actionDeleteSelection(Editor& editor, oska::Engine& engine);
void actionCopy(Editor& editor, oska::Engine& engine);
void actionPaste(Editor& editor, oska::Engine& engine);
void actionMakePrefab(Editor& editor, oska::Engine& engine);
void actionSaveArea(Editor& editor, oska::Engine& engine);
void actionOpenArea(Editor& editor, oska::Engine& engine);
void actionEditorMode(Editor& editor, oska::Engine& engine);
void actionPausedMode(Editor& editor, oska::Engine& engine);
void actionPlayMode(Editor& editor, oska::Engine& engine);

// The system services the actions use, replaceable (tests script them).
// A yes/no question: true for OK. Without a window the answer is Cancel.
using ConfirmFn = bool (*)(const char* title, const char* text);
// A file chooser: true with the chosen path, false when cancelled.
using FileDialogFn = bool (*)(std::string& path, const char* title, const char* filter, const char* folder);
// The clipboard text; null when it holds no text.
using ClipboardGetFn = const char* (*)();
using ClipboardSetFn = void (*)(const char* text);

struct EditorServices {
    ConfirmFn confirm;
    FileDialogFn openFile;
    FileDialogFn saveFile;
    ClipboardGetFn getClipboard;
    ClipboardSetFn setClipboard;
};
EditorServices& editorServices();
// Puts the default services back.
void resetEditorServices();

}  // namespace editor
