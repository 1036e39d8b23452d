#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_structures/oska_log.h"
#include "engine/input/oska_event.h"
#include "game/editor/oska_editor_dialogs.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_state.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

namespace fs = std::filesystem;

// The whole editor drawn in headless GUI frames with the drawn dialogs as its
// services; input is set between frames as the platform layer would.
// TMPDIR names another folder while the object lives.
class ScopedTemporaryFolder {
public:
    explicit ScopedTemporaryFolder(const std::string& path) {
        if (const char* was = std::getenv("TMPDIR")) m_was = was;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~ScopedTemporaryFolder() {
        if (m_was)
            ::setenv("TMPDIR", m_was->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> m_was;
};

class EditorDialogs : public EditorFixture {
protected:
    static inline const ImVec2 kAway{-100.0f, -100.0f};

    void SetUp() override {
        EditorFixture::SetUp();
        editor::resetEditorServices();
        ed().shortcuts.clear();
        editor::registerShortcuts(ed());
        previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        io.MouseDoubleClickTime = 0.0f;  // repeated clicks stay single clicks
        io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
        io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
        io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override {
        editor::cancelAllDialogs();
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
        editor::resetEditorServices();
        EditorFixture::TearDown();
    }

    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        editor::drawEditor(game.engine());
        if (alsoDraw) alsoDraw();
        ImGui::Render();
    }
    // A game step draws the engine's own GUI frame: its context is current meanwhile.
    void step() {
        ImGui::SetCurrentContext(previous);
        game.step();
        ImGui::SetCurrentContext(context);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // A key press routed as the editor state routes it (the GUI sees it too).
    void pressShortcut(int key, int mods) {
        Event event(EVENT_KEY_PRESS);
        event.key = KeyEvent{mods, key};
        editor::routeEvent(event, ImGui::GetIO().WantCaptureMouse, ImGui::GetIO().WantCaptureKeyboard);
        frames(3);  // the dialog appears and settles
    }
    // A tap of a key as the GUI sees it (the dialogs answer to the GUI's keys).
    void pressKey(int key) {
        ImGui::GetIO().KeysDown[key] = true;
        frame();
        ImGui::GetIO().KeysDown[key] = false;
        frames(2);
    }

    // True when the shown dialog drew the control in the last frame.
    bool shows(const char* label) { return editor::dialogItemRect(label, nullptr, nullptr); }

    // Puts the pointer on the control the shown dialog drew under that label.
    void pointAt(const char* label) {
        ImVec2 min, max;
        ASSERT_TRUE(editor::dialogItemRect(label, &min, &max)) << label;
        mouse = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    }
    // Clicks that control.
    void click(const char* label) {
        pointAt(label);
        frame();
        down = true;
        frame();
        down = false;
        frame();
        mouse = kAway;
        frames(2);
    }
    // Double-clicks it, the two clicks a frame apart.
    void doubleClick(const char* label) {
        ImGui::GetIO().MouseDoubleClickTime = 0.3f;
        pointAt(label);
        for (int i = 0; i < 2; ++i) {
            down = true;
            frame();
            down = false;
            frame();
        }
        mouse = kAway;
        frames(2);
    }
    void type(const std::string& text) {
        click("##name");
        typeOver(text);
    }
    // Types into the focused name field, where a save dialog's offered name
    // (the file saved to last) is selected: the text replaces it.
    void typeOver(const std::string& text) {
        for (char c : text) {
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
            frame();
        }
    }

    std::string caption() {
        std::string out;
        editor::peekDialog(&out, nullptr);
        return out;
    }
    std::string text() {
        std::string out;
        editor::peekDialog(nullptr, &out);
        return out;
    }

    Entity* findRoot(const std::string& name) {
        for (Entity* e = area->activeEntities.head(); e; e = e->next())
            if (!e->isDeleted() && !e->parent() && e->name() == name) return e;
        return nullptr;
    }

    ImVec2 mouse = kAway;
    bool down = false;
    std::function<void()> alsoDraw;  // after the editor, in each frame
    ImGuiContext* previous = nullptr;
    ImGuiContext* context = nullptr;
};

constexpr int kCtrl = MOD_CONTROL;

TEST_F(EditorDialogs, AQuestionIsAsWideAsItsTitle) {
    // The Delete key's question: a title longer than its text.
    const char* title = "Delete Selected Entities";
    editor::confirmBox(title, "Are you sure?", nullptr);
    frames(3);
    ImGuiWindow* box = ImGui::GetTopMostPopupModal();
    ASSERT_NE(box, nullptr);
    EXPECT_GE(box->Size.x, ImGui::CalcTextSize(title).x + ImGui::GetStyle().FramePadding.x * 2.0f);
    editor::cancelAllDialogs();
    frames(2);
}

TEST_F(EditorDialogs, SaveAreaOffersTheAreasOwnFile) {
    TempWorkingDirectory dir;
    fs::create_directories("assets/areas/sub");
    area->setPath("assets/areas/sub/level.area.json");
    make("Kept");

    // The dialog starts in the area's folder with its name in the field.
    pressShortcut(GLFW_KEY_S, kCtrl);
    ASSERT_TRUE(editor::isDialogOpen());
    EXPECT_EQ(text(), "assets/areas/sub");
    click("Save");
    EXPECT_FALSE(editor::isDialogOpen());
    EXPECT_NE(readTextFile("assets/areas/sub/level.area.json").find("Kept"), std::string::npos);

    // The offered name is selected in the focused field: typing replaces it.
    pressShortcut(GLFW_KEY_S, kCtrl);
    frames(2);
    for (char c : std::string("renamed")) {
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        frame();
    }
    click("Save");
    EXPECT_FALSE(editor::isDialogOpen());
    EXPECT_TRUE(fs::exists("assets/areas/sub/renamed.area.json"));
    area->setPath("");
}

TEST_F(EditorDialogs, SaveAreaToANewNameThroughTheDrawnDialog) {
    TempWorkingDirectory dir;
    fs::create_directories("assets/areas/sub");
    writeTextFile("assets/areas/old.area.json", R"({"entities": []})");
    writeTextFile("assets/areas/notes.txt", "not an area");
    make("Saved");
    LogCapture log;

    pressShortcut(GLFW_KEY_S, kCtrl);
    ASSERT_TRUE(editor::isDialogOpen());
    EXPECT_EQ(caption(), "Save Area");
    EXPECT_EQ(text(), "assets/areas") << "starts in the given folder, shown relative to the working folder";
    EXPECT_TRUE(shows("old.area.json"));
    EXPECT_TRUE(shows("sub")) << "folders are listed";
    EXPECT_FALSE(shows("notes.txt")) << "files without the suffix are not";
    EXPECT_TRUE(ImGui::GetIO().WantCaptureKeyboard) << "the editor's keys wait while the dialog is up";

    type("fresh");
    click("Save");
    EXPECT_FALSE(editor::isDialogOpen());
    EXPECT_NE(readTextFile("assets/areas/fresh.area.json").find("Saved"), std::string::npos);
    EXPECT_TRUE(log.contains("Saved Area To [assets/areas/fresh.area.json]"));
    EXPECT_EQ(readTextFile("assets/areas/old.area.json"), R"({"entities": []})");

    // Enter in the name field saves as well, into a folder chosen from the list.
    pressShortcut(GLFW_KEY_S, kCtrl);
    click("sub");
    EXPECT_EQ(text(), "assets/areas/sub");
    type("deeper.area.json");
    pressKey(GLFW_KEY_ENTER);
    frames(2);
    EXPECT_FALSE(editor::isDialogOpen());
    EXPECT_TRUE(fs::exists("assets/areas/sub/deeper.area.json"));
    EXPECT_FALSE(fs::exists("assets/areas/sub/deeper.area.json.area.json")) << "the suffix is added once";
}

TEST_F(EditorDialogs, OverwriteIsAskedOnTheFinalPathAfterTheSuffixIsAdded) {
    TempWorkingDirectory dir;
    fs::create_directories("assets/areas");
    // A level file already there (one that reads: a file that does not is
    // never saved over).
    const std::string old = R"({"entities": null, "old": true})";
    writeTextFile("assets/areas/level.area.json", old);
    writeTextFile("assets/areas/plain", "a file without the suffix");
    make("Saved");

    // "level" becomes level.area.json, which exists: asked first, "No" keeps it
    // and goes back to the dialog.
    pressShortcut(GLFW_KEY_S, kCtrl);
    type("level");
    click("Save");
    ASSERT_TRUE(shows("Yes"));
    EXPECT_EQ(readTextFile("assets/areas/level.area.json"), old);
    click("No");
    EXPECT_TRUE(editor::isDialogOpen());
    EXPECT_TRUE(shows("Save"));
    EXPECT_EQ(readTextFile("assets/areas/level.area.json"), old);

    click("Save");
    ASSERT_TRUE(shows("Yes"));
    click("Yes");
    EXPECT_FALSE(editor::isDialogOpen());
    EXPECT_NE(readTextFile("assets/areas/level.area.json").find("Saved"), std::string::npos);

    // The same by keyboard: one Enter asks, Escape says No, and each Enter
    // answers one question only.
    writeTextFile("assets/areas/level.area.json", old);
    pressShortcut(GLFW_KEY_S, kCtrl);
    typeOver("level");
    pressKey(GLFW_KEY_ENTER);
    ASSERT_TRUE(shows("Yes"));
    frames(3);
    EXPECT_EQ(readTextFile("assets/areas/level.area.json"), old);
    pressKey(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(shows("Save"));
    pressKey(GLFW_KEY_ENTER);
    EXPECT_TRUE(shows("Yes"));
    EXPECT_EQ(readTextFile("assets/areas/level.area.json"), old);
    pressKey(GLFW_KEY_ENTER);
    EXPECT_FALSE(editor::isDialogOpen());
    EXPECT_NE(readTextFile("assets/areas/level.area.json").find("Saved"), std::string::npos);

    // "plain" exists without the suffix; plain.area.json does not: no question.
    pressShortcut(GLFW_KEY_S, kCtrl);
    typeOver("plain");
    click("Save");
    EXPECT_FALSE(editor::isDialogOpen());
    EXPECT_TRUE(fs::exists("assets/areas/plain.area.json"));
    EXPECT_EQ(readTextFile("assets/areas/plain"), "a file without the suffix");
}

TEST_F(EditorDialogs, CancelAndRefusedNamesWriteNothing) {
    TempWorkingDirectory dir;
    fs::create_directories("assets/areas");
    make("Saved");

    pressShortcut(GLFW_KEY_S, kCtrl);
    type("never");
    click("Cancel");
    EXPECT_FALSE(editor::isDialogOpen());
    pressShortcut(GLFW_KEY_S, kCtrl);
    pressKey(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(editor::isDialogOpen()) << "Escape cancels";
    EXPECT_TRUE(fs::is_empty("assets/areas"));

    // Empty names and names reaching into other folders are refused; the
    // dialog stays open with what was typed.
    for (const char* name : {"", "a/b", "..", "x..y", "back\\slash"}) {
        pressShortcut(GLFW_KEY_S, kCtrl);
        type(name);
        click("Save");
        EXPECT_TRUE(editor::isDialogOpen()) << name;
        click("Cancel");
    }
    std::error_code error;
    EXPECT_TRUE(fs::is_empty("assets/areas", error));
    EXPECT_FALSE(fs::exists("a"));
    EXPECT_FALSE(fs::exists("back\\slash.area.json"));
    EXPECT_FALSE(fs::exists(".area.json"));

    EXPECT_EQ(editor::fileNameProblem(""), std::string("Enter a file name."));
    EXPECT_NE(editor::fileNameProblem("a/b"), nullptr);
    EXPECT_EQ(editor::fileNameProblem("level one.area.json"), nullptr);
}

TEST_F(EditorDialogs, AFolderThatCannotBeReadIsShownAndLeftAgain) {
    TempWorkingDirectory dir;
    fs::create_directories("assets/areas/gone");
    fs::create_directories("assets/areas/locked");
    writeTextFile("assets/areas/locked/inside.area.json", "{}");
    writeTextFile("assets/areas/keep.area.json", "{}");
    make("Saved");

    pressShortcut(GLFW_KEY_O, kCtrl);
    ASSERT_TRUE(shows("gone"));
    // Removed after it was listed: entering it lists nothing and says why.
    fs::remove("assets/areas/gone");
    click("gone");
    EXPECT_TRUE(editor::isDialogOpen());
    EXPECT_EQ(text(), "assets/areas/gone");
    EXPECT_FALSE(shows("keep.area.json"));
    click("Up");
    EXPECT_EQ(text(), "assets/areas");
    EXPECT_TRUE(shows("keep.area.json"));

    // Without read permission (the superuser reads it anyway).
    fs::permissions("assets/areas/locked", fs::perms::none);
    click("locked");
    EXPECT_EQ(text(), "assets/areas/locked");
    if (geteuid() != 0) {
        EXPECT_FALSE(shows("inside.area.json"));
    }
    click("Cancel");
    fs::permissions("assets/areas/locked", fs::perms::owner_all);
    EXPECT_FALSE(editor::isDialogOpen());

    // A start folder that does not exist: the working folder is listed.
    ed().select(findRoot("Saved"));
    pressShortcut(GLFW_KEY_P, kCtrl);
    EXPECT_EQ(caption(), "Save Prefab");
    EXPECT_EQ(text(), ".");
    EXPECT_TRUE(shows("assets"));
    type("crate");
    click("Save");
    EXPECT_NE(readTextFile("crate.prefab.json").find("Saved"), std::string::npos);
}

TEST_F(EditorDialogs, OpenAnExistingAreaByClickingItOrTypingItsName) {
    TempWorkingDirectory dir;
    fs::create_directories("assets/areas");
    make("First");
    ASSERT_TRUE(area->save("assets/areas/one.area.json"));
    make("Second");
    ASSERT_TRUE(area->save("assets/areas/two.area.json"));
    make("Third");

    pressShortcut(GLFW_KEY_O, kCtrl);
    EXPECT_EQ(caption(), "Select an Area");
    click("one.area.json");
    EXPECT_TRUE(editor::isDialogOpen()) << "a click on a file fills in the name";
    click("Open");
    EXPECT_FALSE(editor::isDialogOpen());
    step();
    EXPECT_NE(findRoot("First"), nullptr);
    EXPECT_EQ(findRoot("Second"), nullptr);
    EXPECT_EQ(findRoot("Third"), nullptr);

    // A name without the suffix finds the file with it; a missing one is refused.
    pressShortcut(GLFW_KEY_O, kCtrl);
    type("three");
    click("Open");
    EXPECT_TRUE(editor::isDialogOpen());
    click("Cancel");
    pressShortcut(GLFW_KEY_O, kCtrl);
    type("two");
    click("Open");
    EXPECT_FALSE(editor::isDialogOpen());
    step();
    EXPECT_NE(findRoot("Second"), nullptr);

    // A double click on a listed file opens it at once.
    pressShortcut(GLFW_KEY_O, kCtrl);
    doubleClick("one.area.json");
    EXPECT_FALSE(editor::isDialogOpen());
    step();
    EXPECT_NE(findRoot("First"), nullptr);
    EXPECT_EQ(findRoot("Second"), nullptr);
}

// A double click on a folder opens the folder: its second click belongs to
// it, not to the file or folder the new listing puts under the pointer. A
// double click on that file afterwards opens it.
TEST_F(EditorDialogs, ADoubleClickOnAFolderOpensOnlyTheFolder) {
    struct Case {
        const char* what;
        const char* folder;  // the first entry of assets/areas
        const char* under;   // the first entry of that folder
        bool underIsFolder;
    };
    const Case cases[] = {
        {"a file under the pointer", "levels", "x.area.json", false},
        {"a folder under the pointer", "levels", "deeper", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDirectory dir;
        const fs::path folder = fs::path("assets/areas") / c.folder;
        fs::create_directories(folder);
        make("First");
        ASSERT_TRUE(area->save("assets/areas/one.area.json"));
        if (c.underIsFolder) {
            fs::create_directories(folder / c.under);
            ASSERT_TRUE(area->save((folder / c.under / "in.area.json").string()));
        }
        make("Second");
        ASSERT_TRUE(area->save((folder / "x.area.json").string()));
        make("Third");

        pressShortcut(GLFW_KEY_O, kCtrl);
        ASSERT_EQ(caption(), "Select an Area");
        doubleClick(c.folder);
        EXPECT_TRUE(editor::isDialogOpen()) << "nothing was opened";
        EXPECT_EQ(text(), folder.string()) << "the folder double-clicked is shown";
        step();
        EXPECT_NE(findRoot("Third"), nullptr);

        if (c.underIsFolder) {
            editor::cancelAllDialogs();
            continue;
        }
        frames(30);  // past the double click's time
        doubleClick("x.area.json");
        EXPECT_FALSE(editor::isDialogOpen());
        step();
        EXPECT_NE(findRoot("Second"), nullptr);
    }
}

TEST_F(EditorDialogs, DeleteAsksInADrawnBoxAnsweredCancelThenOk) {
    Entity* a = make("a");
    Entity* b = make("b");
    ed().select(a);
    ed().select(b);

    pressShortcut(GLFW_KEY_DELETE, 0);
    EXPECT_EQ(caption(), "Delete Selected Entities");
    EXPECT_EQ(text(), "Are you sure?\n\nThis deletes the 2 selected entities.");
    EXPECT_FALSE(a->isDeleted()) << "nothing happens before the answer";
    pressShortcut(GLFW_KEY_DELETE, 0);
    EXPECT_EQ(editor::pendingDialogCount(), 1u) << "no second question while one is open";
    click("Cancel");
    EXPECT_FALSE(editor::isDialogOpen());
    EXPECT_FALSE(a->isDeleted());
    EXPECT_EQ(ed().selectionCount(), 2u);

    pressShortcut(GLFW_KEY_DELETE, 0);
    click("OK");
    EXPECT_FALSE(editor::isDialogOpen());
    EXPECT_TRUE(ed().isSelectionEmpty());
    step();
    EXPECT_EQ(findRoot("a"), nullptr);
    EXPECT_EQ(findRoot("b"), nullptr);
    editor::undo();
    EXPECT_NE(findRoot("a"), nullptr);

    // The editor closing answers an open question Cancel.
    ed().select(findRoot("a"));
    bool answered = false, answer = true;
    editor::confirmBox("Question", "Really?", [&](bool ok) {
        answered = true;
        answer = ok;
    });
    editor::cancelAllDialogs();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(answer);
}

// A popup that asks for a file and must keep its contents draws the dialog
// inside itself: the dialog opens over it, and the popup is still open after
// the answer (a dialog opened beside it would have closed it).
TEST_F(EditorDialogs, APopupThatAsksForAFileStaysOpenUnderTheDialog) {
    TempWorkingDirectory dir;
    fs::create_directories("assets/particle_fx");
    bool ownerShown = false;
    std::string chosen;
    alsoDraw = [&] {
        if (!ImGui::IsPopupOpen("Owner")) ImGui::OpenPopup("Owner");
        ownerShown = ImGui::BeginPopupModal("Owner", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        if (!ownerShown) return;
        ImGui::TextUnformatted("Effect settings");
        editor::drawDialogs();
        ImGui::EndPopup();
    };
    frames(3);
    ASSERT_TRUE(ownerShown);
    editor::saveFileDialog({"Save Particle Fx", "Particle Effect", ".pfx", "assets/particle_fx"},
                           [&](const std::string& path) { chosen = path; });
    frames(3);
    ASSERT_TRUE(shows("Save"));
    type("sparks");
    click("Save");
    EXPECT_EQ(chosen, "assets/particle_fx/sparks.pfx");
    frames(2);
    EXPECT_TRUE(ownerShown);
    alsoDraw = nullptr;
}

TEST_F(EditorDialogs, RunStopsWithAnErrorBoxWhenTheAreaCannotBeSaved) {
    TempWorkingDirectory dir;
    make("Saved");
    {
        // No temporary folder to make the run's folder in.
        writeTextFile("not-a-folder", "");
        const ScopedTemporaryFolder temp((fs::current_path() / "not-a-folder").string());
        LogCapture log;
        EXPECT_FALSE(editor::runEditedArea(*area, "/bin/true"));
    }
    EXPECT_EQ(caption(), "Error");
    EXPECT_NE(text().find("Could not make a folder for the run's area"), std::string::npos) << text();
    frames(3);
    click("OK");
    EXPECT_FALSE(editor::isDialogOpen());

    EXPECT_FALSE(editor::runGame("/nonexistent/oska", {"-l", "x"}));
    EXPECT_EQ(caption(), "Error");
    EXPECT_EQ(text(), "There was an error running the game");
    editor::cancelAllDialogs();
    EXPECT_TRUE(editor::runGame("/bin/true", {}));
    EXPECT_TRUE(editor::runGame("/bin/false", {})) << "it ran; the status is only logged";
    EXPECT_FALSE(editor::isDialogOpen());
}

// One failure, one error line: the box that shows a refused open, a refused
// or failed save or a run that could not start says what the log says once
// already, and writes no second line of its own.
TEST_F(EditorDialogs, AFailureShownInABoxWritesOneErrorLine) {
    const fs::path base = fs::temp_directory_path() / ("oska-one-line-" + std::to_string(::getpid()));
    fs::create_directories(base);
    const std::string notAnArea = (base / "notes.area.json").string();
    const std::string cut = (base / "cut.area.json").string();
    writeTextFile(notAnArea, "{\"x\": 1}");
    writeTextFile(cut, "{\"entities\": [");
    make("Saved");
    game.engine().toggleEditor();  // a load's failure is shown by the open editor
    step();
    static std::string chosen;  // what the file dialogs answer
    editor::editorServices().openFile = [](const editor::FileDialogRequest&, editor::FileChosenFn onChosen) {
        onChosen(chosen);
    };
    editor::editorServices().saveFile = [](const editor::FileDialogRequest&, editor::FileChosenFn onChosen) {
        onChosen(chosen);
    };
    struct Case {
        const char* what;
        std::string file;
        std::function<void()> take;
    };
    const Case cases[] = {
        {"Ctrl+O of a JSON object that is not an area", notAnArea,
         [&] { editor::actionOpenArea(ed(), game.engine()); }},
        {"Ctrl+O of a file cut short", cut, [&] { editor::actionOpenArea(ed(), game.engine()); }},
        {"Ctrl+S into a folder that is not there", (base / "missing" / "level.area.json").string(),
         [&] { editor::actionSaveArea(ed(), game.engine()); }},
        {"Ctrl+S over a file that cannot be read", cut, [&] { editor::actionSaveArea(ed(), game.engine()); }},
        {"Engine > Run where its folder cannot be made", "", [&] {
             const ScopedTemporaryFolder temp((base / "missing").string());
             EXPECT_FALSE(editor::runEditedArea(*area, "/bin/true"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chosen = c.file;
        LogCapture log;
        c.take();
        step();  // a load's failure is shown at the next step
        frames(3);
        EXPECT_EQ(caption(), "Error");
        // (Textures the editor asks for meanwhile find no atlas in a
        // headless run: their lines are not the failure's.)
        std::vector<std::string> errors;
        for (const LogCapture::Entry& e : log.entries()) {
            const bool texture = e.text.find("[gfx->writeTextureToAtlas[") != std::string::npos ||
                                 e.text.find("[Assets->processTextures[") != std::string::npos;
            if (e.level == LOG_ERROR && !texture) errors.push_back(e.text);
        }
        EXPECT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        editor::cancelAllDialogs();
    }
    game.engine().toggleEditor();
    step();
    fs::remove_all(base);
}

// Before something that cannot be taken back the box names its own button
// for it, and Cancel is the default: Enter and Escape answer Cancel, only a
// click on the named button goes on.
TEST_F(EditorDialogs, ACautionBoxAnswersCancelToEnterAndEscape) {
    struct Case {
        const char* what;
        std::function<void()> answer;
        bool proceeds;
    };
    const Case cases[] = {
        {"Enter", [this] { pressKey(GLFW_KEY_ENTER); }, false},
        {"Escape", [this] { pressKey(GLFW_KEY_ESCAPE); }, false},
        {"a click on Cancel", [this] { click("Cancel"); }, false},
        {"a click on the named button", [this] { click("Quit Without Saving"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int answers = 0;
        bool proceeded = false;
        editor::cautionBox("Unsaved Edits", "The level has edits that are not saved.", "Quit Without Saving",
                           [&](bool ok) {
                               ++answers;
                               proceeded = ok;
                           });
        frames(3);
        EXPECT_EQ(caption(), "Unsaved Edits");
        EXPECT_TRUE(shows("Quit Without Saving"));
        EXPECT_TRUE(shows("Cancel"));
        EXPECT_FALSE(shows("OK"));
        c.answer();
        EXPECT_FALSE(editor::isDialogOpen());
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(proceeded, c.proceeds);
    }
}

// A key pressed in the frame a dialog appears was meant for what asked for
// it (Shift+Escape asking to quit), not for the dialog: it stays up.
TEST_F(EditorDialogs, AKeyPressedAsADialogAppearsDoesNotAnswerIt) {
    for (const int key : {GLFW_KEY_ESCAPE, GLFW_KEY_ENTER}) {
        SCOPED_TRACE(key);
        int answers = 0;
        ImGui::GetIO().KeysDown[key] = true;
        editor::cautionBox("Unsaved Edits", "Quitting drops them.", "Quit Without Saving", [&](bool) { ++answers; });
        frame();
        ImGui::GetIO().KeysDown[key] = false;
        frames(3);
        EXPECT_TRUE(editor::isDialogOpen());
        EXPECT_EQ(answers, 0);
        pressKey(GLFW_KEY_ESCAPE);
        EXPECT_FALSE(editor::isDialogOpen());
        EXPECT_EQ(answers, 1);
    }
}

// Run writes the edited area to its own file for the second copy, which
// reads it while it runs, and removes it once that copy has ended. The file
// is made for the run alone: a designer's own file of the same name in the
// working folder is neither written over nor removed.
TEST_F(EditorDialogs, RunRemovesItsAreaFileOnceTheRunIsOver) {
    TempWorkingDirectory dir;
    const std::string mine = "__editor__area__.area.json";
    writeTextFile(mine, R"({"entities": [{"name": "The designer's own"}]})");
    const std::string kept = readTextFile(mine);
    make("Runner");
    // Stands in for the program: keeps what it was given to run, and where.
    writeTextFile("program.sh", "#!/bin/sh\n[ \"$1\" = -l ] && cp \"$2\" seen.area.json && echo \"$2\" > given\n");
    fs::permissions("program.sh", fs::perms::owner_all);
    const std::string program = (fs::current_path() / "program.sh").string();
    EXPECT_TRUE(editor::runEditedArea(*area, program.c_str()));
    EXPECT_NE(readTextFile("seen.area.json").find("Runner"), std::string::npos) << "the run read the area";
    std::string given = readTextFile("given");
    while (!given.empty() && given.back() == '\n') given.pop_back();
    ASSERT_FALSE(given.empty());
    EXPECT_NE(fs::absolute(given), fs::absolute(mine));
    EXPECT_FALSE(fs::exists(given)) << "the run's file goes with the run";
    EXPECT_FALSE(fs::exists(fs::path(given).parent_path())) << "and its folder";
    EXPECT_EQ(readTextFile(mine), kept) << "the designer's file is untouched";
    EXPECT_FALSE(editor::isDialogOpen());

    // Also when the program cannot start.
    EXPECT_FALSE(editor::runEditedArea(*area, "/nonexistent/oska"));
    EXPECT_EQ(readTextFile(mine), kept);
    editor::cancelAllDialogs();
}

TEST_F(EditorDialogs, AssertionsShowOneBoxPerSourceLine) {
    editor::assertHandler("game/dialog_test.cpp", 7, "Bad <value> & more");
    editor::assertHandler("game/dialog_test.cpp", 7, "Bad <value> & more");
    EXPECT_EQ(editor::pendingDialogCount(), 1u);
    EXPECT_EQ(caption(), "Assert Error");
    EXPECT_EQ(text(), "game/dialog_test.cpp:7\nBad <value> & more");
    frames(3);
    pressKey(GLFW_KEY_ENTER);
    EXPECT_FALSE(editor::isDialogOpen());
}

TEST(EditorDialogPaths, RelativeToTheWorkingFolderWithForwardSlashesAndNeverEmpty) {
    TempWorkingDirectory dir;
    fs::create_directories("assets/areas");
    const fs::path cwd = fs::current_path();
    struct Case {
        fs::path in;
        std::string out;
    };
    const Case cases[] = {
        {cwd / "assets/areas/level1.area.json", "assets/areas/level1.area.json"},
        {cwd / "assets/./areas/../areas/x.pfx", "assets/areas/x.pfx"},
        {cwd / "new.area.json", "new.area.json"},
        {cwd.parent_path() / "sibling.json", "../sibling.json"},
        {cwd, "."},
        {"assets/areas/rel.json", "assets/areas/rel.json"},
    };
    for (const Case& c : cases) EXPECT_EQ(editor::relativeToWorkingFolder(c.in), c.out) << c.in;
    EXPECT_EQ(editor::withSuffix("a", ".area.json"), "a.area.json");
    EXPECT_EQ(editor::withSuffix("a.area.json", ".area.json"), "a.area.json");
    EXPECT_EQ(editor::withSuffix("a.area", ".area.json"), "a.area.area.json");
}

}  // namespace
}  // namespace oska::test
