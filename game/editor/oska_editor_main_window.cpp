#include "game/editor/oska_editor_main_window.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_timeline.h"

extern char** environ;

namespace editor {

namespace {

bool g_tiledLayout = true;
// The frame in which "Reset Layout" was chosen; that frame and the next
// place every window at its layout rectangle.
int g_resetFrame = -10;
ImGuiContext* g_resetContext = nullptr;
// The frame in which each table entry last ended its window.
int g_endedFrame[kWindowCount] = {};

oska::Rect2f workRect() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return {viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkPos.x + viewport->WorkSize.x,
            viewport->WorkPos.y + viewport->WorkSize.y};
}

}  // namespace

bool& tiledLayout() { return g_tiledLayout; }

// ---- running the game ------------------------------------------------------------

bool runGame(const char* path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The child gets no descriptor of the editor's but the standard three.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int spawned = path ? posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ) : ENOENT;
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        OSKA_ERROR("Could not start [%s]: %s", path ? path : "", std::strerror(spawned));
        editorServices().showError("Error", "There was an error running the game");
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) OSKA_WARN("The game exited with status %d", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) OSKA_WARN("The game ended with signal %d", WTERMSIG(status));
    return true;
}

bool runEditedArea(oska::Area& area, const char* program) {
    // A timeline previewed on the level is not part of what runs.
    endTimelinePreview();
    // The run's file goes in a folder made for it alone: no file of the
    // designer's is written over or removed, whatever its name.
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    std::string folder = error ? std::string() : (temp / "oska-run-XXXXXX").string();
    if (folder.empty() || !mkdtemp(folder.data())) {
        const std::string reason = error ? error.message() : std::strerror(errno);
        OSKA_ERROR("Could not make a folder for the run's area: %s", reason.c_str());
        const std::string text = "Could not make a folder for the run's area (" + reason + "): the game was not run.";
        editorServices().showError("Error", text.c_str());
        return false;
    }
    const std::string file = (std::filesystem::path(folder) / kRunAreaFileName).string();
    // The folder is the run's alone: it goes once the run is over.
    struct RemoveAfterRun {
        std::string folder;
        ~RemoveAfterRun() {
            std::error_code failed;
            std::filesystem::remove_all(folder, failed);
            if (failed) OSKA_WARN("Could not remove [%s]: %s", folder.c_str(), failed.message().c_str());
        }
    } removeAfterRun{folder};
    // A stale or missing file would run something other than what is edited.
    if (!area.save(file)) {
        // The area logged why.
        const std::string text = "Could not save the area to [" + file + "]: the game was not run.";
        editorServices().showError("Error", text.c_str());
        return false;
    }
    char self[PATH_MAX] = {};
    if (!program) {
        const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (length <= 0) {
            OSKA_ERROR("Cannot find the program's own file: %s", std::strerror(errno));
            editorServices().showError("Error", "There was an error running the game");
            return false;
        }
        self[length] = '\0';
        program = self;
    }
    // Blocks until the second copy ends: no frame is drawn meanwhile.
    return runGame(program, {"-l", file});
}

EditorLayout layoutRects(const oska::Rect2f& work) {
    EditorLayout layout;
    const float width = work.x1 - work.x0;
    const float left = work.x0 + width * 0.2f;
    const float right = work.x1 - (work.x1 - left) * 0.25f;
    const float height = work.y1 - work.y0;
    const float bottom = work.y1 - height * 0.32f;
    const float split = left + (right - left) * 0.6f;
    layout.scene = {work.x0, work.y0, left, work.y1};
    layout.inspector = {right, work.y0, work.x1, work.y1};
    layout.assetLibrary = {left, bottom, split, work.y1};
    layout.assetPreview = {split, bottom, right, work.y1};
    layout.gameView = {left, work.y0, right, bottom};
    return layout;
}

namespace {

bool isTiledWindow(int index) {
    return index == WINDOW_SCENE || index == WINDOW_INSPECTOR || index == WINDOW_ASSET_LIBRARY ||
           index == WINDOW_ASSET_PREVIEW;
}

}  // namespace

oska::Rect2f floatingWindowRect(int index, const oska::Rect2f& work, ImVec2 wanted) {
    // Over the Asset Preview, in the strip below the Game View beside the
    // Asset Library, so that no tool window hides the view or the library's
    // catalog. They cascade down the strip in table order, each one's title
    // bar a little below the one before, and all reach the strip's bottom
    // (each at least 200 pixels tall); a preview narrower than 300 pixels
    // gives them 300 towards the library, and a work area too small for that
    // keeps them inside it. A window wanting more room than that grows
    // towards the library and upwards, up to the whole strip.
    constexpr float kMinWidth = 300.0f;
    constexpr float kMinHeight = 200.0f;
    constexpr float kTitleStep = 26.0f;
    int rank = 0, floating = 0;
    for (int i = 0; i < kWindowCount; ++i) {
        if (isTiledWindow(i)) continue;
        if (i < index) ++rank;
        ++floating;
    }
    const EditorLayout layout = layoutRects(work);
    const oska::Rect2f& column = layout.assetPreview;
    const float stripWidth = std::max(column.x1 - layout.assetLibrary.x0, 1.0f);
    const float workWidth = std::max(work.x1 - work.x0, 1.0f);
    const float workHeight = std::max(work.y1 - work.y0, 1.0f);
    const float stripHeight = std::max(column.y1 - column.y0, 1.0f);
    const float later = static_cast<float>(std::max(floating - 1, 0));
    const float width =
        std::min(std::max({column.x1 - column.x0, kMinWidth, std::min(wanted.x, stripWidth)}), workWidth);
    const float step = later > 0.0f ? std::clamp((stripHeight - kMinHeight) / later, 0.0f, kTitleStep) : 0.0f;
    const float below = step * static_cast<float>(rank);
    const float height =
        std::min(std::max({stripHeight - below, kMinHeight, std::min(wanted.y, stripHeight)}), workHeight);
    const float x0 = std::max(std::min(column.x1 - width, work.x1 - width), work.x0);
    const float y0 = std::max(std::min(column.y0 + below, work.y1 - height), work.y0);
    return {x0, y0, x0 + width, y0 + height};
}

void resetLayout() {
    g_tiledLayout = true;
    g_resetContext = ImGui::GetCurrentContext();
    g_resetFrame = g_resetContext ? ImGui::GetFrameCount() : -10;
}

bool layoutResetPending() {
    return ImGui::GetCurrentContext() == g_resetContext && ImGui::GetFrameCount() <= g_resetFrame + 1;
}

void placeNextWindow(int index, ImVec2 firstSize) {
    const oska::Rect2f work = workRect();
    const EditorLayout layout = layoutRects(work);
    const oska::Rect2f* rect = nullptr;
    const bool reset = layoutResetPending();
    switch (index) {
        case -1: rect = &layout.gameView; break;
        case WINDOW_SCENE: rect = &layout.scene; break;
        case WINDOW_INSPECTOR: rect = &layout.inspector; break;
        case WINDOW_ASSET_LIBRARY: rect = &layout.assetLibrary; break;
        case WINDOW_ASSET_PREVIEW: rect = &layout.assetPreview; break;
        default: {
            // Floating windows start at their place below the Game View and
            // go back there on "Reset Layout".
            const oska::Rect2f floating = floatingWindowRect(index, work, firstSize);
            const ImGuiCond cond = reset ? ImGuiCond_Always : ImGuiCond_FirstUseEver;
            ImGui::SetNextWindowPos(ImVec2(floating.x0, floating.y0), cond);
            ImGui::SetNextWindowSize(ImVec2(floating.x1 - floating.x0, floating.y1 - floating.y0), cond);
            if (reset) ImGui::SetNextWindowCollapsed(false, ImGuiCond_Always);
            return;
        }
    }
    const ImGuiCond cond = (g_tiledLayout || reset) ? ImGuiCond_Always : ImGuiCond_FirstUseEver;
    ImGui::SetNextWindowPos(ImVec2(rect->x0, rect->y0), cond);
    ImGui::SetNextWindowSize(ImVec2(rect->x1 - rect->x0, rect->y1 - rect->y0), cond);
}

bool beginWindow(EditorWindow* table, int index, int windowFlags, ImVec2 firstSize) {
    EditorWindow& window = table[index];
    if (!window.open) return false;
    placeNextWindow(index, firstSize);
    // Tiled windows are the panes behind the floating ones: a click in one
    // never hides a tool window lying over it.
    const bool tiled = g_tiledLayout && isTiledWindow(index);
    if (tiled)
        windowFlags |= ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_NoBringToFrontOnFocus;
    return ImGui::Begin(window.title, &window.openRequest, windowFlags);
}

void endWindow(EditorWindow* table, int index) {
    EditorWindow& window = table[index];
    if (window.open) ImGui::End();
    window.open = window.openRequest;
    if (table == getEditor().windows) g_endedFrame[index] = ImGui::GetFrameCount();
}

void drawUndrawnWindows(Editor& editor) {
    const int frame = ImGui::GetFrameCount();
    for (int i = 0; i < kWindowCount; ++i) {
        if (g_endedFrame[i] == frame) continue;
        if (beginWindow(editor.windows, i, 0)) ImGui::TextDisabled("Nothing to show here yet.");
        endWindow(editor.windows, i);
    }
}

void drawMainWindow(Editor& editor, oska::Engine& engine) {
    if (ImGui::BeginMainMenuBar()) {
        mainMenuBar(editor, engine);
        ImGui::EndMainMenuBar();
    }
}

void menuItems(const char* label, Editor& editor, oska::Engine& engine, EditorMenuItem* items, std::size_t count) {
    if (!ImGui::BeginMenu(label, true)) return;
    for (std::size_t i = 0; i < count; ++i) {
        if (ImGui::MenuItem(items[i].label, items[i].shortcut, false, items[i].enabled) && items[i].callback)
            items[i].callback(editor, engine);
    }
    ImGui::EndMenu();
}

void menuWindow(Editor& editor) {
    if (!ImGui::BeginMenu("Window")) return;
    for (EditorWindow& window : editor.windows) ImGui::MenuItem(window.title, window.shortcut, &window.openRequest);
    ImGui::Separator();
    ImGui::MenuItem("Tiled Layout", nullptr, &g_tiledLayout);
    if (ImGui::MenuItem("Reset Layout")) resetLayout();
    ImGui::EndMenu();
}

oska::Entity* instantiatePrefabAtViewCentre(oska::Area& area, const std::string& path) {
    // Placed as a drop into the Game View places it: one undo step, an edit
    // not yet saved, the instance selected.
    const glm::vec3& camera = area.camera.position();
    return instantiatePrefabWithUndo(area, path, glm::vec2(8.0f - camera.x, 4.5f - camera.y));
}

void instantiatePrefabMenu(oska::Area& area, PrefabTree& node) {
    for (PrefabTree& child : node.children) {
        ImGui::PushID(&child);
        if (!child.children.empty()) {
            if (ImGui::BeginMenu(child.name.c_str(), true)) {
                instantiatePrefabMenu(area, child);
                ImGui::EndMenu();
            }
        } else if (ImGui::MenuItem(child.name.c_str())) {
            instantiatePrefabAtViewCentre(area, child.path);
        }
        ImGui::PopID();
    }
}

// The status line, in what is left of the bar: shortened with "..." where it
// would run past the bar's end, the whole of it in a tooltip then.
void drawStatusLine(const std::string& text) {
    const ImVec4 colour(1.0f, 0.8f, 0.2f, 1.0f);
    const std::string line = " " + text;
    const float room = ImGui::GetContentRegionAvail().x;
    if (ImGui::CalcTextSize(line.c_str()).x <= room) {
        ImGui::TextColored(colour, "%s", line.c_str());
        return;
    }
    const char* kEllipsis = "...";
    const float ellipsis = ImGui::CalcTextSize(kEllipsis).x;
    std::size_t fits = 0;
    // Whole UTF-8 characters only.
    for (std::size_t end = 1; end <= line.size(); ++end) {
        if (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) continue;
        if (ImGui::CalcTextSize(line.c_str(), line.c_str() + end).x + ellipsis > room) break;
        fits = end;
    }
    std::string shortened = line.substr(0, fits);
    while (!shortened.empty() && shortened.back() == ' ') shortened.pop_back();
    ImGui::TextColored(colour, "%s%s", shortened.c_str(), kEllipsis);
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(std::min(ImGui::GetFontSize() * 40.0f, ImGui::GetMainViewport()->WorkSize.x * 0.9f));
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void mainMenuBar(Editor& editor, oska::Engine& engine) {
    menuItems("Assets", editor, engine, editor.assetsMenu, 2);

    if (oska::Area* area = engine.getArea()) {
        if (ImGui::BeginMenu(getPrefabTree().name.c_str())) {
            instantiatePrefabMenu(*area, getPrefabTree());
            ImGui::EndMenu();
        }
    }

    menuWindow(editor);

    if (ImGui::BeginMenu("Engine")) {
        if (editor.editedArea && ImGui::MenuItem("Run")) runEditedArea(*editor.editedArea);
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu("Debug Draw")) {
        for (int bit = 0; bit < Editor::kDebugDrawCount; ++bit) {
            const std::uint32_t flag = 1u << bit;
            bool on = Editor::isDebugDrawOn(flag);
            if (ImGui::MenuItem(Editor::kDebugDrawNames[bit], nullptr, &on)) Editor::setDebugDraw(flag, on);
        }
        ImGui::EndMenu();
    }

    if (ImGui::BeginMenu("Keyboard Shortcuts")) {
        for (std::size_t i = 0; i < editor.shortcuts.size(); ++i) {
            const Shortcut& shortcut = editor.shortcuts[i];
            // The key's character; Delete has none and shows "_".
            const char label[2] = {shortcut.key == 261 ? '_' : static_cast<char>(shortcut.key), '\0'};
            ImGui::PushID(static_cast<int>(i) + 100);
            if (ImGui::MenuItem(label, shortcut.help) && shortcut.callback) shortcut.callback(editor, engine);
            ImGui::PopID();
        }
        static const char* const kNotes[7][2] = {
            {"4", "4:            Plays track1 background music."},
            {"5", "5:            Plays track2 background music."},
            {"6", "6:            Plays the rain background sfx."},
            {"7", "7:            Pauses all sounds cuz it gets obnoxious while developing the game."},
            {"Click", "Ctrl:         Selects an object below the current selected object."},
            {"Click", "Ctrl+Shift:   Selects an object above the current selected object."},
            {"Click", "Alt:          [BETA] Selects an objects child rather than said object."},
        };
        for (int i = 0; i < 7; ++i) {
            ImGui::PushID(i);
            ImGui::MenuItem(kNotes[i][0], kNotes[i][1], false, false);
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }

    ImGui::Text(" |  Frame Rate: %.1ffps (%.2fms)  |", static_cast<double>(ImGui::GetIO().Framerate),
                static_cast<double>(engine.frameTime()));
    if (statusShown()) drawStatusLine(statusText());
}

bool onWindowKey(EditorWindow* table, const oska::KeyEvent& payload, bool keyCaptured) {
    if (keyCaptured) return false;
    if (!(payload.mods & oska::MOD_ALT)) return false;
    for (int i = 0; i < kWindowCount; ++i) {
        const char* shortcut = table[i].shortcut;
        if (std::strncmp(shortcut, "Alt", 3) != 0 || std::strlen(shortcut) < 5) continue;
        if (static_cast<unsigned char>(shortcut[4]) == payload.key) {
            table[i].openRequest = !table[i].openRequest;
            return true;
        }
    }
    return false;
}

}  // namespace editor
