#pragma once
// Dialogs the editor draws itself: choosing a file to open or a name to save
// to, questions answered OK or Cancel, and message boxes. No frame can wait for
// an answer, so a dialog is a request: it is queued, drawn as a modal window by
// drawDialogs() in the frames that follow (one at a time, oldest first), and
// answered through its callback. Paths handed to callbacks are relative to the
// working folder, with forward slashes, and never empty.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

struct ImVec2;

namespace editor {

// What a file dialog lists and where it starts.
struct FileDialogRequest {
    std::string title;        // the window's title, e.g. "Save Area"
    std::string filterLabel;  // the kind of file, e.g. "Area"
    // Files are listed when their names end with it (every file when empty);
    // the save dialog appends it to a name that lacks it before checking
    // whether the file exists.
    std::string suffix;
    // The folder the dialog starts in, relative to the working folder ('\'
    // counts as '/'); the working folder itself when it does not exist.
    std::string folder;
    // The name the name field starts with (a save offers the current file's
    // name); selected, so that typing replaces it.
    std::string name = {};
};

// Called with the chosen path; a cancelled dialog calls nothing.
using FileChosenFn = std::function<void(const std::string& path)>;
// Called once with the answer: true for OK.
using AnswerFn = std::function<void(bool ok)>;

// Message box kinds and the buttons they return.
enum MessageBoxType : unsigned { MB_OK = 0, MB_OKCANCEL = 1 };
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2 };

// An existing file to open: the listing shows the folders and the files with
// the suffix; a name typed without the suffix finds the file with it.
void openFileDialog(const FileDialogRequest& request, FileChosenFn onChosen);
// A name to save to: new names are accepted; an existing file (after the
// suffix is appended) is replaced only when the user confirms.
void saveFileDialog(const FileDialogRequest& request, FileChosenFn onChosen);
// A box showing text under its caption, with OK (MB_OK) or OK and Cancel
// (MB_OKCANCEL); onClosed (optional) receives the button pressed.
void messageBox(const char* text, const char* caption, unsigned type, std::function<void(int)> onClosed = {});
// The boxes the editor uses: a question, an error, and a question before
// something that cannot be taken back, whose buttons are proceedLabel and
// "Cancel", Cancel the default (Enter and Escape answer it): the answer is
// true only for proceedLabel. An error box shows a failure that was logged
// where it happened, once: it writes no error line of its own.
void confirmBox(const char* title, const char* text, AnswerFn answer);
void errorBox(const char* title, const char* text);
void cautionBox(const char* title, const char* text, const char* proceedLabel, AnswerFn answer);

// Draws the oldest pending dialog as a modal popup (Enter accepts it: OK,
// Save, Open, Yes, except that a caution box's Enter is Cancel; Escape
// cancels it: Cancel, No); the editor calls it once
// per frame outside every window. A popup of another window that asks for a
// dialog and must stay open meanwhile calls it too, between its BeginPopup…
// and EndPopup: the dialog then opens over that popup (a dialog never opens
// where it would close another open popup; it waits instead).
void drawDialogs();
// A dialog is waiting or shown.
bool isDialogOpen();
std::size_t pendingDialogCount();
// Drops every pending dialog (the editor closes): questions are answered
// Cancel, file dialogs call nothing.
void cancelAllDialogs();
// The caption and text (or title and folder, for a file dialog) of the
// oldest pending dialog; false when none is pending.
bool peekDialog(std::string* caption, std::string* text);
// Where the shown dialog drew a control in the last frame: a button by its
// label, a listed file or folder by its name, the name field as "##name".
bool dialogItemRect(const char* label, ImVec2* min, ImVec2* max);

// ---- path rules ----
// The path relative to the working folder with '/' separators; the absolute
// path when no relative one exists. Never throws, never empty for a non-empty path.
std::string relativeToWorkingFolder(const std::filesystem::path& path);
// name with suffix appended unless it already ends with it.
std::string withSuffix(const std::string& name, const std::string& suffix);
// Why a typed file name is refused (empty, or holding '/', '\' or ".."), or
// null when it is acceptable.
const char* fileNameProblem(const std::string& name);

}  // namespace editor
