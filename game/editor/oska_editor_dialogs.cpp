#include "game/editor/oska_editor_dialogs.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "engine/data_structures/oska_log.h"

namespace editor {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    bool folder;
};

struct Dialog {
    enum Kind { OPEN_FILE, SAVE_FILE, MESSAGE } kind = MESSAGE;
    int serial = 0;

    // Message boxes.
    std::string caption, text;
    unsigned type = MB_OK;
    std::function<void(int)> onClosed;
    // A caution box: the first button's own label, and Enter answers Cancel.
    std::string proceedLabel;
    bool cancelByDefault = false;

    // File dialogs.
    FileDialogRequest request;
    FileChosenFn onChosen;
    fs::path folder;  // absolute
    std::vector<Entry> entries;
    std::string listError;
    bool listed = false;
    // The folder listed was opened by a click (a folder's, or Up) whose
    // series goes on: a double click's second click lands in the new
    // listing but belongs to the folder, and opens nothing there. A click
    // that starts a series of its own ends it.
    bool folderClicksGoOn = false;
    std::string name;
    std::string problem;
    bool confirmOverwrite = false;
    fs::path target;
    bool focusName = true;
    // Logged once each: the dialog is up (a file dialog once its name field
    // takes typing), and the replace question is up.
    bool announced = false;
    bool questionAnnounced = false;
    int drawnFrame = -1;
    // The frame it was first drawn in: a key pressed then was meant for
    // whatever asked for the dialog (Shift+Escape asking to quit), not for it.
    int firstFrame = -1;
};

enum class Outcome { NONE, ACCEPT, CANCEL };

std::deque<std::unique_ptr<Dialog>> g_dialogs;
int g_serial = 0;
std::map<std::string, std::pair<ImVec2, ImVec2>> g_itemRects;

void remember(const std::string& label) { g_itemRects[label] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

bool button(const char* label) {
    const bool pressed = ImGui::Button(label);
    remember(label);
    return pressed;
}

// Enter and Escape pressed in this frame, as the GUI sees them: in order with
// the typed text, so a name typed before Enter is in the field when Enter
// answers; a key held down counts once, so one press never answers two
// questions.
bool g_enter = false;
bool g_escape = false;
// The dialog being drawn appeared in this frame: it takes no key yet.
bool g_appearing = false;

int g_frame = -1;

enum DialogKey { KEY_ENTER, KEY_ESCAPE };
bool keyPressed(DialogKey key) { return !g_appearing && (key == KEY_ENTER ? g_enter : g_escape); }

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

fs::path workingFolder() {
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    return error ? fs::path(".") : cwd;
}

fs::path startFolder(const std::string& folder) {
    std::string relative = folder;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path cwd = workingFolder();
    fs::path start = relative.empty() ? cwd : (cwd / relative).lexically_normal();
    std::error_code error;
    if (!fs::is_directory(start, error)) start = cwd;
    return start;
}

void listFolder(Dialog& dialog) {
    dialog.entries.clear();
    dialog.listError.clear();
    dialog.listed = true;
    std::error_code error;
    fs::directory_iterator it(dialog.folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code kindError;
        const bool folder = it->is_directory(kindError);
        std::string name = it->path().filename().string();
        if (!folder && !endsWith(name, dialog.request.suffix)) continue;
        dialog.entries.push_back({std::move(name), folder});
    }
    if (error) {
        dialog.listError = error.message();
        dialog.entries.clear();
        OSKA_WARN("Cannot list the folder [%s]: %s", dialog.folder.string().c_str(), error.message().c_str());
        return;
    }
    std::sort(dialog.entries.begin(), dialog.entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return a.name < b.name;
    });
}

void enterFolder(Dialog& dialog, const fs::path& folder) {
    dialog.folder = folder.lexically_normal();
    // A trailing separator would make the folder's own name empty.
    if (!dialog.folder.has_filename() && dialog.folder.has_parent_path() && dialog.folder != dialog.folder.root_path())
        dialog.folder = dialog.folder.parent_path();
    dialog.problem.clear();
    dialog.folderClicksGoOn = true;
    listFolder(dialog);
}

// Checks the typed name; true with the dialog's target set when it can be
// answered now (or, when saving over a file, once the user confirms).
bool acceptName(Dialog& dialog) {
    dialog.problem.clear();
    if (const char* problem = fileNameProblem(dialog.name)) {
        dialog.problem = problem;
        return false;
    }
    std::error_code error;
    if (dialog.kind == Dialog::OPEN_FILE) {
        fs::path path = dialog.folder / dialog.name;
        if (!fs::is_regular_file(path, error) && !dialog.request.suffix.empty()) {
            const fs::path withExtension = dialog.folder / withSuffix(dialog.name, dialog.request.suffix);
            if (fs::is_regular_file(withExtension, error)) path = withExtension;
        }
        if (!fs::is_regular_file(path, error)) {
            dialog.problem = "\"" + dialog.name + "\" was not found in this folder.";
            return false;
        }
        dialog.target = path;
        return true;
    }
    if (!fs::is_directory(dialog.folder, error)) {
        dialog.problem = "This folder cannot be saved into: it does not exist.";
        return false;
    }
    const fs::path path = dialog.folder / withSuffix(dialog.name, dialog.request.suffix);
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) {
        dialog.problem = "\"" + path.filename().string() + "\" is a folder.";
        return false;
    }
    dialog.target = path;
    if (fs::exists(status)) {
        // Asked on the final name: the suffix may have turned a new name into
        // an existing file's.
        dialog.confirmOverwrite = true;
        return false;
    }
    return true;
}

void announce(Dialog& dialog) {
    if (dialog.announced) return;
    dialog.announced = true;
    oska::log(oska::LOG_VERBOSE, "editor::drawDialogs", __LINE__, "Showing the dialog [%s]", dialog.caption.c_str());
}

Outcome drawMessage(Dialog& dialog, int* pressed) {
    if (!ImGui::IsWindowAppearing()) announce(dialog);
    // The box is as wide as its content: at least as wide as its title too.
    ImGui::Dummy(ImVec2(ImGui::CalcTextSize(dialog.caption.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f, 0.0f));
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(dialog.text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    const char* okLabel = dialog.proceedLabel.empty() ? "OK" : dialog.proceedLabel.c_str();
    if (button(okLabel) || (!dialog.cancelByDefault && keyPressed(KEY_ENTER))) {
        *pressed = IDOK;
        return Outcome::ACCEPT;
    }
    if (dialog.type == MB_OKCANCEL) {
        ImGui::SameLine();
        // The default answer is framed.
        if (dialog.cancelByDefault) {
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
            ImGui::PushStyleColor(ImGuiCol_Border, ImGui::GetStyleColorVec4(ImGuiCol_NavHighlight));
        }
        const bool cancel = button("Cancel");
        if (dialog.cancelByDefault) {
            ImGui::PopStyleColor();
            ImGui::PopStyleVar();
        }
        if (cancel || keyPressed(KEY_ESCAPE) || (dialog.cancelByDefault && keyPressed(KEY_ENTER))) {
            *pressed = IDCANCEL;
            return Outcome::CANCEL;
        }
    } else if (keyPressed(KEY_ESCAPE)) {
        *pressed = IDOK;
        return Outcome::ACCEPT;
    }
    return Outcome::NONE;
}

Outcome drawOverwriteQuestion(Dialog& dialog) {
    if (!dialog.questionAnnounced) {
        dialog.questionAnnounced = true;
        oska::log(oska::LOG_VERBOSE, "editor::drawDialogs", __LINE__, "Asking whether to replace [%s]",
                  relativeToWorkingFolder(dialog.target).c_str());
    }
    ImGui::Text("\"%s\" already exists.", dialog.target.filename().string().c_str());
    ImGui::TextUnformatted("Do you want to replace it?");
    ImGui::Spacing();
    if (button("Yes") || keyPressed(KEY_ENTER)) return Outcome::ACCEPT;
    ImGui::SameLine();
    if (button("No") || keyPressed(KEY_ESCAPE)) {
        dialog.confirmOverwrite = false;
        dialog.questionAnnounced = false;
        dialog.focusName = true;
    }
    return Outcome::NONE;
}

Outcome drawFileDialog(Dialog& dialog) {
    if (!dialog.listed) listFolder(dialog);
    if (dialog.confirmOverwrite) return drawOverwriteQuestion(dialog);

    const bool saving = dialog.kind == Dialog::SAVE_FILE;
    const std::string shown = relativeToWorkingFolder(dialog.folder);
    ImGui::Text("Folder: %s", shown.c_str());
    ImGui::SameLine();
    std::error_code error;
    fs::path goTo;
    bool accept = false;
    if (button("Up")) goTo = dialog.folder.parent_path();

    const ImGuiIO& io = ImGui::GetIO();
    if (io.MouseClicked[0] && io.MouseClickedCount[0] == 1) dialog.folderClicksGoOn = false;
    const bool clicksCount = !dialog.folderClicksGoOn;
    const float footer = ImGui::GetFrameHeightWithSpacing() * 3.0f + ImGui::GetTextLineHeightWithSpacing();
    if (ImGui::BeginChild("entries", ImVec2(0.0f, -footer), true)) {
        if (!dialog.listError.empty()) {
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.4f, 1.0f), "This folder cannot be read: %s",
                               dialog.listError.c_str());
            ImGui::PopTextWrapPos();
        }
        for (const Entry& entry : dialog.entries) {
            ImGui::PushID(entry.name.c_str());
            if (entry.folder) {
                const std::string label = "[folder] " + entry.name + "/";
                if (ImGui::Selectable(label.c_str()) && clicksCount) goTo = dialog.folder / entry.name;
            } else {
                const bool chosen = ImGui::Selectable(entry.name.c_str(), dialog.name == entry.name,
                                                      ImGuiSelectableFlags_AllowDoubleClick) &&
                                    clicksCount;
                if (chosen) {
                    dialog.name = entry.name;
                    dialog.problem.clear();
                    // A double click answers with the file at once.
                    if (ImGui::IsMouseDoubleClicked(0)) accept = true;
                }
            }
            ImGui::PopID();
            remember(entry.name);
        }
    }
    ImGui::EndChild();
    if (!goTo.empty()) {
        enterFolder(dialog, goTo);
        return Outcome::NONE;
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Name");
    ImGui::SameLine();
    if (dialog.focusName) {
        ImGui::SetKeyboardFocusHere();
        dialog.focusName = false;
    }
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##name", &dialog.name, ImGuiInputTextFlags_AutoSelectAll);
    remember("##name");
    if (keyPressed(KEY_ENTER)) accept = true;
    if (ImGui::IsItemActive()) announce(dialog);
    if (dialog.request.suffix.empty())
        ImGui::Text("Files of type: %s (*)", dialog.request.filterLabel.c_str());
    else
        ImGui::Text("Files of type: %s (*%s)", dialog.request.filterLabel.c_str(), dialog.request.suffix.c_str());
    if (!dialog.problem.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.4f, 1.0f), "%s", dialog.problem.c_str());
    else
        ImGui::NewLine();

    if (button(saving ? "Save" : "Open")) accept = true;
    ImGui::SameLine();
    if (button("Cancel") || keyPressed(KEY_ESCAPE)) return Outcome::CANCEL;
    if (!accept) return Outcome::NONE;
    if (acceptName(dialog)) return Outcome::ACCEPT;
    // Refused: the name field takes typing again.
    if (!dialog.confirmOverwrite) dialog.focusName = true;
    return Outcome::NONE;
}

void push(std::unique_ptr<Dialog> dialog) {
    dialog->serial = ++g_serial;
    g_dialogs.push_back(std::move(dialog));
}

void pushFileDialog(Dialog::Kind kind, const FileDialogRequest& request, FileChosenFn onChosen) {
    auto dialog = std::make_unique<Dialog>();
    dialog->kind = kind;
    dialog->request = request;
    dialog->caption = request.title;
    dialog->onChosen = std::move(onChosen);
    dialog->folder = startFolder(request.folder);
    dialog->name = request.name;
    push(std::move(dialog));
}

}  // namespace

// ---- path rules -----------------------------------------------------------------------

std::string relativeToWorkingFolder(const fs::path& path) {
    if (path.empty()) return std::string();
    std::error_code error;
    fs::path absolute = fs::weakly_canonical(path, error);
    if (error) absolute = path.lexically_normal();
    std::string out;
    const fs::path cwd = workingFolder();
    fs::path base = fs::weakly_canonical(cwd, error);
    if (error) base = cwd;
    const fs::path relative = absolute.lexically_relative(base);
    out = relative.empty() ? absolute.string() : relative.string();
    if (out.empty()) out = path.string();
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string withSuffix(const std::string& name, const std::string& suffix) {
    return endsWith(name, suffix) ? name : name + suffix;
}

const char* fileNameProblem(const std::string& name) {
    if (name.empty()) return "Enter a file name.";
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos)
        return "A file name cannot hold '/', '\\' or \"..\".";
    return nullptr;
}

// ---- requests -------------------------------------------------------------------------

void openFileDialog(const FileDialogRequest& request, FileChosenFn onChosen) {
    pushFileDialog(Dialog::OPEN_FILE, request, std::move(onChosen));
}

void saveFileDialog(const FileDialogRequest& request, FileChosenFn onChosen) {
    pushFileDialog(Dialog::SAVE_FILE, request, std::move(onChosen));
}

void messageBox(const char* text, const char* caption, unsigned type, std::function<void(int)> onClosed) {
    auto dialog = std::make_unique<Dialog>();
    dialog->kind = Dialog::MESSAGE;
    dialog->text = text ? text : "";
    dialog->caption = caption ? caption : "";
    dialog->type = type;
    dialog->onClosed = std::move(onClosed);
    push(std::move(dialog));
}

void confirmBox(const char* title, const char* text, AnswerFn answer) {
    messageBox(text, title, MB_OKCANCEL, [answer = std::move(answer)](int pressed) {
        if (answer) answer(pressed == IDOK);
    });
}

void cautionBox(const char* title, const char* text, const char* proceedLabel, AnswerFn answer) {
    messageBox(text, title, MB_OKCANCEL, [answer = std::move(answer)](int pressed) {
        if (answer) answer(pressed == IDOK);
    });
    // The box just queued is the newest.
    Dialog& dialog = *g_dialogs.back();
    dialog.proceedLabel = proceedLabel && *proceedLabel ? proceedLabel : "OK";
    dialog.cancelByDefault = true;
}

void errorBox(const char* title, const char* text) { messageBox(text, title, MB_OK); }

// ---- drawing --------------------------------------------------------------------------

void drawDialogs() {
    ImGuiContext& gui = *ImGui::GetCurrentContext();
    if (gui.FrameCount != g_frame) {
        // The first call of the frame takes the keys pressed since the last one.
        g_frame = gui.FrameCount;
        g_itemRects.clear();
        g_enter = ImGui::IsKeyPressed(GLFW_KEY_ENTER, false) || ImGui::IsKeyPressed(GLFW_KEY_KP_ENTER, false);
        g_escape = ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false);
    }
    if (g_dialogs.empty()) return;
    Dialog& dialog = *g_dialogs.front();
    if (dialog.drawnFrame == gui.FrameCount) return;
    // The title shows the caption; the part after "###" keeps each dialog's
    // window apart from an earlier one with the same caption.
    const std::string id = dialog.caption + "###oska_dialog_" + std::to_string(dialog.serial);
    // Opening a popup closes any other open at the same level: while another
    // one is open there (a menu, or a popup that asked for this dialog and
    // draws it inside itself) the dialog waits.
    const int level = gui.BeginPopupStack.Size;
    if (gui.OpenPopupStack.Size > level && gui.OpenPopupStack[level].PopupId != ImGui::GetID(id.c_str())) return;
    if (!ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
    dialog.drawnFrame = gui.FrameCount;
    if (dialog.firstFrame < 0) dialog.firstFrame = gui.FrameCount;
    g_appearing = dialog.firstFrame == gui.FrameCount;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 centre(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                        viewport->WorkPos.y + viewport->WorkSize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
    if (dialog.kind == Dialog::MESSAGE) {
        flags |= ImGuiWindowFlags_AlwaysAutoResize;
    } else {
        const ImVec2 size(std::min(640.0f, viewport->WorkSize.x * 0.9f), std::min(440.0f, viewport->WorkSize.y * 0.9f));
        ImGui::SetNextWindowSize(size, ImGuiCond_Appearing);
    }
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr, flags)) return;

    Outcome outcome = Outcome::NONE;
    int pressed = IDCANCEL;
    if (dialog.kind == Dialog::MESSAGE)
        outcome = drawMessage(dialog, &pressed);
    else
        outcome = drawFileDialog(dialog);
    if (outcome != Outcome::NONE) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (outcome == Outcome::NONE) return;

    // Taken off the queue before its callback runs: the callback may ask for
    // another dialog.
    std::unique_ptr<Dialog> done = std::move(g_dialogs.front());
    g_dialogs.pop_front();
    oska::log(oska::LOG_VERBOSE, "editor::drawDialogs", __LINE__, "The dialog [%s] was answered %s",
              done->caption.c_str(), outcome == Outcome::ACCEPT ? "OK" : "Cancel");
    if (done->kind == Dialog::MESSAGE) {
        if (done->onClosed) done->onClosed(pressed);
        return;
    }
    if (outcome != Outcome::ACCEPT || !done->onChosen) return;
    const std::string path = relativeToWorkingFolder(done->target);
    if (path.empty()) return;
    done->onChosen(path);
}

bool isDialogOpen() { return !g_dialogs.empty(); }
std::size_t pendingDialogCount() { return g_dialogs.size(); }

void cancelAllDialogs() {
    std::deque<std::unique_ptr<Dialog>> dropped;
    dropped.swap(g_dialogs);
    g_itemRects.clear();
    for (const std::unique_ptr<Dialog>& dialog : dropped)
        if (dialog->kind == Dialog::MESSAGE && dialog->onClosed) dialog->onClosed(IDCANCEL);
}

bool peekDialog(std::string* caption, std::string* text) {
    if (g_dialogs.empty()) return false;
    const Dialog& dialog = *g_dialogs.front();
    if (caption) *caption = dialog.caption;
    if (text) *text = dialog.kind == Dialog::MESSAGE ? dialog.text : relativeToWorkingFolder(dialog.folder);
    return true;
}

bool dialogItemRect(const char* label, ImVec2* min, ImVec2* max) {
    const auto it = g_itemRects.find(label ? label : "");
    if (it == g_itemRects.end()) return false;
    if (min) *min = it->second.first;
    if (max) *max = it->second.second;
    return true;
}

}  // namespace editor
