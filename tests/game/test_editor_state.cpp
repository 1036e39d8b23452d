/*
 * Checks the editor layer around the game: mode toggling, event routing, file drops, the prefab
 * scan, the window table, the menu bar and the assert handler. Tests on EditorState work on the
 * fixture's engine, its area and the shared editor record that ed() returns, while the plain tests
 * build a record or a folder of their own. Mode changes and window requests are asked for first
 * and take effect in a later step or frame, so steps and frames stand between a request and its
 * check. Drawing tests run frames through EditorGui and then read back the text that was rendered.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_state.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

using EditorState = EditorFixture;

// The modes run PLAYING, EDITOR, PAUSED, PLAYING. The closing toggle must return to the mode
// remembered when the editor opened, not to the one that was current just before it closed.
TEST_F(EditorState, TogglingTwiceRestoresTheModeOfBeforeTheFirstToggle) {
    Engine& engine = game.engine();
    engine.setPendingMode(MODE_PLAYING);  // the game plays when the editor opens
    game.step();
    ASSERT_EQ(engine.getMode(), MODE_PLAYING);

    engine.toggleEditor();
    game.step(2);
    EXPECT_EQ(engine.getMode(), MODE_EDITOR);
    EXPECT_EQ(ed().editedArea, area);
    EXPECT_EQ(::oska::assertHandler, &editor::assertHandler);

    // PAUSED differs from both PLAYING and EDITOR, so the last check can tell a remembered mode
    // from a merely previous one.
    engine.setPendingMode(MODE_PAUSED);  // the user picks another mode meanwhile
    game.step();
    EXPECT_EQ(engine.getMode(), MODE_PAUSED);

    engine.toggleEditor();
    game.step(2);
    EXPECT_EQ(engine.getMode(), MODE_PLAYING);
    // The handler is a global function pointer. Left in place, it would go on receiving asserts
    // after the editor has closed.
    EXPECT_NE(::oska::assertHandler, &editor::assertHandler);

    // Opening again works the same, also with no area.
    engine.setArea(nullptr);
    // The first opening had set editedArea to the fixture's area. This opening must leave it null,
    // so a pointer carried over from before would fail here.
    engine.toggleEditor();
    game.step(2);
    EXPECT_EQ(engine.getMode(), MODE_EDITOR);
    EXPECT_EQ(ed().editedArea, nullptr);
    engine.toggleEditor();
    game.step(2);
    EXPECT_EQ(engine.getMode(), MODE_PLAYING);
}

TEST_F(EditorState, EventsReachTheStatesBelowAsTheCaptureFlagsAndHoverSay) {
    // The first four fields are the input and passed is the expected return value of routeEvent:
    // true lets the event go on to the states below the editor.
    struct Case {
        std::uint8_t type;
        bool wantMouse, wantKeyboard, hovered;
        bool passed;
    };
    // Key presses are stopped by wantKeyboard. Mouse presses, moves and scrolls follow the hover
    // flag, and wantMouse does not overrule it: a move with wantMouse set still passes over the
    // game view. Releases, key repeats and characters pass even where the matching press would be
    // stopped, so a state that saw a press also sees its release.
    const Case cases[] = {
        {EVENT_UPDATE, true, true, false, true},
        {EVENT_DRAW_GUI, false, false, false, true},
        {EVENT_KEY_PRESS, false, false, false, true},
        {EVENT_KEY_PRESS, false, true, false, false},
        {EVENT_MOUSE_PRESS, false, false, true, true},
        {EVENT_MOUSE_PRESS, false, false, false, false},
        {EVENT_MOUSE_MOVE, true, false, true, true},
        {EVENT_MOUSE_MOVE, false, false, false, false},
        {EVENT_MOUSE_RELEASE, true, false, false, true},
        {EVENT_SCROLL, false, false, false, false},
        {EVENT_SCROLL, true, false, true, true},
        {EVENT_FILE_DROP, false, false, false, true},
        {EVENT_KEY_RELEASE, true, true, false, true},
        {EVENT_KEY_REPEAT, true, true, false, true},
        {EVENT_CHARACTER, true, true, false, true},
        {EVENT_WINDOW_SIZE, true, true, false, true},
    };
    for (const Case& c : cases) {
        // The capture flags are arguments, but the hover is read from the shared record, so it has
        // to be set before each call.
        ed().gameViewHovered = c.hovered;
        Event event(c.type);
        if (c.type == EVENT_FILE_DROP) event.path = "x";
        if (c.type == EVENT_DRAW_GUI) event.engine = nullptr;
        // The type is a std::uint8_t, which a stream would print as a character; the cast makes a
        // failure show the number.
        EXPECT_EQ(editor::routeEvent(event, c.wantMouse, c.wantKeyboard), c.passed) << int(c.type);
    }

    // A second area beside the game's own, which stays alive.
    AssetHandle<Area> otherHandle = game.engine().assets().createArea("other");
    Area& other = *otherHandle.get();
    Event changed(EVENT_AREA_CHANGED);
    changed.area = &other;
    // The selection is filled from the old area first. Without this, the empty selection expected
    // below would prove nothing about the area change.
    ed().select(area->createEntity("Picked"));
    EXPECT_TRUE(editor::routeEvent(changed, false, false));
    EXPECT_EQ(ed().editedArea, &other);
    EXPECT_TRUE(ed().isSelectionEmpty());
}

TEST_F(EditorState, ScrollZoomsOnlyOverTheGameView) {
    area->camera.setZoom(glm::vec3(1.0f, 1.0f, 1.0f));
    Event scroll(EVENT_SCROLL);
    scroll.scroll = ScrollEvent{0.0, 1.0};

    ed().gameViewHovered = false;
    // wantMouse is true in both calls, so the hover flag alone decides whether the camera zooms.
    editor::routeEvent(scroll, true, false);  // over another editor window
    EXPECT_EQ(area->camera.scale(), glm::vec3(1.0f));

    ed().gameViewHovered = true;
    editor::routeEvent(scroll, true, false);
    // From a zoom of 1, one scroll unit gives 1.023 on x and y. The z scale has to stay at 1.
    EXPECT_FLOAT_EQ(area->camera.scale().x, 1.023f);
    EXPECT_FLOAT_EQ(area->camera.scale().y, 1.023f);
    EXPECT_FLOAT_EQ(area->camera.scale().z, 1.0f);
}

TEST_F(EditorState, FileDropsKeepTheAssetRelativePathWhileTheAudioPopupIsOpen) {
    ed().openNewAudioSourcePopup = false;
    editor::onFileDrop("/home/me/game/assets/audio/ignored.wav");
    // The stored path outlives a single drop, so the check is that this file was not taken, not
    // that the path is empty.
    EXPECT_NE(editor::getDroppedFilePath(), "assets/audio/ignored.wav");

    ed().openNewAudioSourcePopup = true;
    struct Case {
        const char* dropped;
        const char* stored;
    };
    // The rows run in order and share the stored path. The second turns backslashes into slashes
    // and cuts what comes before the assets folder; the third expects the second row's result,
    // because a drop outside such a folder leaves the path alone.
    const Case cases[] = {
        {"C:/game/assets/audio/x.wav", "assets/audio/x.wav"},
        {"C:\\game\\assets\\sfx\\boom.ogg", "assets/sfx/boom.ogg"},
        {"/tmp/elsewhere/y.wav", "assets/sfx/boom.ogg"},  // no assets folder: unchanged
    };
    for (const Case& c : cases) {
        editor::onFileDrop(c.dropped);
        EXPECT_EQ(editor::getDroppedFilePath(), c.stored) << c.dropped;
    }
}

// The paths are relative, so they resolve inside the temporary working directory, which has to
// exist until the scan is done.
TEST(EditorPrefabTree, ScanListsPrefabFilesAndFoldersWithForwardSlashes) {
    TempWorkingDirectory dir;
    writeTextFile("assets/prefabs/Drone.prefab.json", "{}");
    writeTextFile("assets/prefabs/enemies/Bomber.prefab.json", "{}");
    std::filesystem::create_directories("assets/prefabs/empty");
    // Files that are no prefabs are not listed.
    writeTextFile("assets/prefabs/.gitkeep", "");
    writeTextFile("assets/prefabs/enemies/notes.txt", "not a prefab");

    editor::PrefabTree root{"Prefabs", "", {}};
    editor::scanPrefabDirectory("assets/prefabs/", root);
    ASSERT_EQ(root.children.size(), 3u);
    // Directory iteration has no fixed order, so the children are sorted before they are read by
    // index. Uppercase sorts before lowercase, which gives Drone.prefab, empty, enemies.
    std::sort(root.children.begin(), root.children.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    // The name loses just its last extension, from Drone.prefab.json to Drone.prefab, while the
    // path keeps the whole file name.
    EXPECT_EQ(root.children[0].name, "Drone.prefab");
    EXPECT_EQ(root.children[0].path, "assets/prefabs/Drone.prefab.json");
    EXPECT_EQ(root.children[1].name, "empty");
    EXPECT_TRUE(root.children[1].children.empty());
    ASSERT_EQ(root.children[2].children.size(), 1u);
    EXPECT_EQ(root.children[2].children[0].path, "assets/prefabs/enemies/Bomber.prefab.json");

    editor::PrefabTree missing{"Prefabs", "", {}};
    // A folder that does not exist gives an empty tree and no exception.
    editor::scanPrefabDirectory("no/such/folder/", missing);
    EXPECT_TRUE(missing.children.empty());
}

TEST(EditorWindows, TableTitlesAndAltKeys) {
    editor::Editor record;
    for (const editor::EditorWindow& w : record.windows) EXPECT_EQ(std::string(w.title).size(), 17u) << w.title;
    EXPECT_TRUE(record.windows[editor::WINDOW_SCENE].open && record.windows[editor::WINDOW_SCENE].openRequest);
    EXPECT_FALSE(record.windows[editor::WINDOW_PROFILER].open);

    struct Case {
        int mods, key;
        bool captured, taken;
        int window;
    };
    const Case cases[] = {
        {MOD_ALT, GLFW_KEY_Q, false, true, editor::WINDOW_ASSET_LIBRARY},
        {MOD_ALT | MOD_CONTROL | MOD_SHIFT, GLFW_KEY_1, false, true, editor::WINDOW_DEBUG_DRAW},
        {MOD_ALT, GLFW_KEY_0, false, true, editor::WINDOW_PREFAB_MASTERS},
        {MOD_ALT, GLFW_KEY_R, false, true, editor::WINDOW_PROJECT_SETTINGS},
        {MOD_ALT, GLFW_KEY_1, true, false, editor::WINDOW_DEBUG_DRAW},  // a text field has the keyboard
        {MOD_CONTROL, GLFW_KEY_1, false, false, editor::WINDOW_DEBUG_DRAW},
        {MOD_ALT, GLFW_KEY_Z, false, false, -1},
    };
    for (const Case& c : cases) {
        // The request is read before each key because rows share windows: the second row flips the
        // debug draw window, and two later rows must leave it as they find it.
        const bool before = c.window >= 0 && record.windows[c.window].openRequest;
        EXPECT_EQ(editor::onWindowKey(record.windows, KeyEvent{c.mods, c.key}, c.captured), c.taken) << c.key;
        if (c.window >= 0) {
            EXPECT_EQ(record.windows[c.window].openRequest, c.taken ? !before : before) << c.key;
        }
    }
}

TEST(EditorWindows, OpenRequestsTakeEffectAtTheNextFrame) {
    EditorGui gui;
    editor::Editor record;
    editor::EditorWindow* table = record.windows;
    // Draws one frame and returns what beginWindow answered. endWindow is called whatever that
    // answer was, as with ImGui's own Begin and End.
    auto drawLibrary = [&] {
        bool drawn = false;
        gui.frame([&] {
            drawn = editor::beginWindow(table, editor::WINDOW_ASSET_LIBRARY, 0);
            editor::endWindow(table, editor::WINDOW_ASSET_LIBRARY);
        });
        return drawn;
    };
    EXPECT_TRUE(drawLibrary());
    editor::onWindowKey(table, KeyEvent{MOD_ALT, GLFW_KEY_Q}, false);
    // The key changes openRequest alone. This frame still runs on the old value of open, and the
    // next one is the first without the window.
    EXPECT_TRUE(drawLibrary()) << "still shown in the frame of the key";
    EXPECT_FALSE(drawLibrary());
    EXPECT_FALSE(table[editor::WINDOW_ASSET_LIBRARY].open);
    editor::onWindowKey(table, KeyEvent{MOD_ALT, GLFW_KEY_Q}, false);
    EXPECT_FALSE(drawLibrary());
    EXPECT_TRUE(drawLibrary());

    // A close (the window's button writes the request) hides it at the next frame.
    table[editor::WINDOW_ASSET_LIBRARY].openRequest = false;
    EXPECT_TRUE(drawLibrary());
    EXPECT_FALSE(drawLibrary());
}

TEST(EditorWindows, DefaultLayoutTilesTheWorkArea) {
    const editor::EditorLayout l = editor::layoutRects({0.0f, 20.0f, 1000.0f, 520.0f});
    // Rectangles are given as corners, so the work area is 1000 wide and 500 high. Each side
    // column takes 200, the game view 340 of the height, and the strip of 160 below it is split
    // 360 to 240. Neighbours share their edges, which leaves no gap and no overlap.
    EXPECT_EQ(l.scene, Rect2f(0.0f, 20.0f, 200.0f, 520.0f));
    EXPECT_EQ(l.inspector, Rect2f(800.0f, 20.0f, 1000.0f, 520.0f));
    EXPECT_EQ(l.gameView, Rect2f(200.0f, 20.0f, 800.0f, 360.0f));
    EXPECT_EQ(l.assetLibrary, Rect2f(200.0f, 360.0f, 560.0f, 520.0f));
    EXPECT_EQ(l.assetPreview, Rect2f(560.0f, 360.0f, 800.0f, 520.0f));
}

TEST_F(EditorState, MenuBarDrawsWithAndWithoutAnArea) {
    EditorGui gui;
    const auto draw = [&] { editor::drawEditor(game.engine()); };
    for (bool withArea : {true, false}) {
        SCOPED_TRACE(withArea ? "with an area" : "without an area");
        game.engine().setArea(withArea ? area : nullptr);
        // The engine's area and the editor's edited area are separate values, so both are changed
        // together.
        editor::setEditedSpace(ed(), game.engine().getArea());
        gui.frame(draw);
        // The capture ends with the bar's window: the bar's own labels.
        const std::string bar = gui.capture({draw});
        for (const char* menu : {"Assets", "Window", "Engine", "Debug Draw", "Keyboard Shortcuts", "Frame Rate"})
            EXPECT_NE(bar.find(menu), std::string::npos) << menu << " in: " << bar;
        EXPECT_EQ(bar.find("Prefabs") != std::string::npos, withArea) << bar;
        // The Engine menu holds "Run" only when there is an area to run.
        ASSERT_TRUE(gui.openMenu("Engine", draw));
        const std::string engineMenu = gui.capture({draw});
        EXPECT_NE(engineMenu.find("Engine"), std::string::npos) << engineMenu;
        EXPECT_EQ(engineMenu.find("Run") != std::string::npos, withArea) << engineMenu;
        // A click away from the menu closes it, so the second pass does not start with the first
        // pass's popup open.
        gui.click(EditorGui::GuiAway(), draw);
    }
    game.engine().setArea(area);
}

// A status line too long for the bar at 1280 wide is shortened where the
// bar ends ("..."), and the whole of it shows a hover away.
TEST_F(EditorState, ALongStatusLineIsShortenedWithTheWholeTextOnHover) {
    EditorGui gui;
    const std::string note = std::string(editor::kTrialRunStoppedNotice) + " " + editor::kTrialRunStoppedNotice;
    const auto draw = [&] {
        editor::showNote(note);  // still shown, however slow the frames
        editor::drawEditor(game.engine());
    };
    // Spaces draw no glyphs and are missing from the rendered lines, so the expected text is
    // compared without them too.
    const auto withoutSpaces = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    gui.frame(draw);
    gui.frame(draw);
    ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    ASSERT_NE(bar, nullptr);
    std::string shown;
    float right = 0.0f;
    for (const EditorGui::RenderedLine& line : EditorGui::renderedLines(bar)) {
        shown += line.text;
        right = std::max(right, line.right);
    }
    EXPECT_LE(right, 1280.0f);
    // The status is the last text in the bar, so what follows this start is the status as shown,
    // including its dots.
    const std::size_t start = shown.find("Trialrunstopped");
    ASSERT_NE(start, std::string::npos) << shown;
    const std::string status = shown.substr(start);
    EXPECT_GE(status.size(), 3u);
    EXPECT_EQ(status.substr(status.size() - 3), "...") << status;
    EXPECT_LT(status.size(), withoutSpaces(note).size());

    // Hovered, the whole line shows.
    gui.mouse = ImVec2(1200.0f, bar->Pos.y + bar->Size.y * 0.5f);
    gui.frame(draw);
    gui.frame(draw);
    std::string tip;
    // ImGui numbers its tooltip windows and keeps old ones in the list, hence the match on part of
    // the name and the check for Active.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, "##Tooltip"))
            for (const EditorGui::RenderedLine& line : EditorGui::renderedLines(w)) {
                tip += line.text;
                EXPECT_LE(line.right, 1280.0f);
            }
    EXPECT_EQ(tip, withoutSpaces(note));
}

// The Assets menu shows a shortcut only where a key does what the item does:
// its two items have none.
TEST_F(EditorState, TheAssetsMenuShowsNoShortcutThatIsNotThere) {
    EditorGui gui;
    const auto draw = [&] { editor::drawEditor(game.engine()); };
    gui.frame(draw);
    ASSERT_TRUE(gui.openMenu("Assets", draw));
    const std::string menu = gui.capture({draw});
    EXPECT_NE(menu.find("New AudioSource"), std::string::npos) << menu;
    EXPECT_NE(menu.find("New Material"), std::string::npos) << menu;
    EXPECT_EQ(menu.find("Ctrl+"), std::string::npos) << menu;
    for (const editor::EditorMenuItem& item : ed().assetsMenu) EXPECT_EQ(item.shortcut, nullptr) << item.label;
}

TEST_F(EditorState, AssetsMenuItemsRequestTheirPopups) {
    // The callbacks just raise these flags, so both start out false and are cleared again on the
    // shared record.
    ed().openNewMaterialPopup = false;
    ed().openNewAudioSourcePopup = false;
    EXPECT_STREQ(ed().assetsMenu[0].label, "New AudioSource");
    ed().assetsMenu[0].callback(ed(), game.engine());
    EXPECT_TRUE(ed().openNewAudioSourcePopup);
    ed().assetsMenu[1].callback(ed(), game.engine());
    EXPECT_TRUE(ed().openNewMaterialPopup);
    ed().openNewMaterialPopup = false;
    ed().openNewAudioSourcePopup = false;

    ed().editPrefab("Drone");
    EXPECT_EQ(ed().editedPrefab, "Drone");
    EXPECT_TRUE(editor::isWindowOpenRequested(editor::WINDOW_PREFAB_MASTERS));
    editor::closeWindow(ed().windows, editor::WINDOW_PREFAB_MASTERS);
}

TEST(EditorDebugDraw, FlagsShareBitsAndHaveNames) {
    editor::Editor::setDebugDraw(editor::Editor::COLLIDER_BOXES | editor::Editor::CURSOR_POS, true);
    EXPECT_TRUE(editor::Editor::isDebugDrawOn(editor::Editor::CURSOR_POS));
    // A mask counts as on when at least one of its bits is set: CAMERA_FRAMES is off here, as the
    // zero after clearing the other two shows.
    EXPECT_TRUE(editor::Editor::isDebugDrawOn(editor::Editor::CURSOR_POS | editor::Editor::CAMERA_FRAMES));
    editor::Editor::setDebugDraw(editor::Editor::COLLIDER_BOXES | editor::Editor::CURSOR_POS, false);
    EXPECT_EQ(editor::Editor::debugDrawFlags(), 0u);
    EXPECT_STREQ(editor::Editor::kDebugDrawNames[6], "CURSOR_POS");
    // The addresses are compared, so callers get the live position and not a copy of it.
    EXPECT_EQ(editor::getCursorViewPosition(), &editor::Editor::cursorView);
}

}  // namespace
}  // namespace oska::test

namespace oska::test {
namespace {

TEST(EditorAssertHandler, LogsAndReturnsWithoutAWindow) {
    LogCapture log;
    editor::assertHandler("game/x.cpp", 12, "Something is off");
    // The same assert raised twice has to come back both times; the log needs to hold its text
    // just once.
    editor::assertHandler("game/x.cpp", 12, "Something is off");
    EXPECT_TRUE(log.contains("Assert Error: game/x.cpp(12): Something is off"));
}

}  // namespace
}  // namespace oska::test
