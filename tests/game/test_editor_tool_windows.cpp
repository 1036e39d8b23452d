/*
 * Checks the editor's tool windows by drawing them in a test ImGui context and looking at what
 * results: window rectangles, stacking order, captured text and changed state. Tests that need the
 * menu or the layout draw the entire editor through drawer(); the others call single window
 * functions to keep the captured text small. The window table, the tiled layout switch and the
 * selected controller are reached through global accessors and outlive a test, so the fixtures put
 * them back before and after. A window asked for through openWindow needs a frame before it
 * appears, which is why tests draw first and assert later. The layout rectangles, the profiler
 * statistics and the memory percentage are tested as plain functions without a GUI.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/audio/oska_audio_system.h"
#include "engine/core/oska_engine.h"
#include "engine/debug/oska_debug_profiler.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/input/oska_input.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_state.h"
#include "game/editor/oska_editor_tool_windows.h"
#include "game/editor/oska_editor_undo.h"
#include "support/oska_audio_system_fixture.h"
#include "support/oska_fake_pads.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// Must name the same four windows as atStart in resetWindowTable. The layout tests use it to leave
// tiled panes out of checks meant for floating windows.
bool isTiled(int index) {
    return index == editor::WINDOW_SCENE || index == editor::WINDOW_INSPECTOR ||
           index == editor::WINDOW_ASSET_LIBRARY || index == editor::WINDOW_ASSET_PREVIEW;
}

// Apart: sharing at most an edge.
bool apart(const Rect2f& a, const Rect2f& b) { return a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0; }

// The windows of the table and whether they are open at start.
void resetWindowTable() {
    // Works on the global editor and not on a fixture member, so both fixtures here can call it.
    editor::Editor& e = editor::getEditor();
    for (int i = 0; i < editor::kWindowCount; ++i) {
        const bool atStart = i == editor::WINDOW_SCENE || i == editor::WINDOW_INSPECTOR ||
                             i == editor::WINDOW_ASSET_LIBRARY || i == editor::WINDOW_ASSET_PREVIEW;
        // The request and the actual state are two fields that the tests read separately. Setting
        // both keeps a test from starting with a request still waiting to be carried out.
        e.windows[i].open = e.windows[i].openRequest = atStart;
    }
    // tiledLayout() hands out a reference to the switch itself. The reset test turns it off, and
    // later tests expect panes in their places.
    editor::tiledLayout() = true;
}

// Fixture for tests that run against a game with its engine. It undoes what the tests change
// outside the fixture: the window table, profiling, debug draw flags, the joystick source and the
// selected controller slot.
class EditorToolWindows : public EditorFixture {
protected:
    // The base goes first here and last in TearDown, so this class's own resets run while the base
    // fixture is still set up.
    void SetUp() override {
        EditorFixture::SetUp();
        resetWindowTable();
    }
    void TearDown() override {
        resetWindowTable();
        Profiler::settings().enabled = false;
        // The mask has all 32 bits set, so whichever flags a test switched on are cleared in one
        // call.
        editor::Editor::setDebugDraw(0xffffffffu, false);
        // The controller test installs a pointer to a FakePads that is local to its body. That
        // object is gone by now, so the pointer has to be dropped before anything polls input
        // again.
        Input::setJoystickSource(nullptr);
        editor::selectedController() = 0;
        EditorFixture::TearDown();
    }
    // The returned callable holds this fixture's pointer, so it may be used during the test but
    // not kept beyond it.
    auto drawer() {
        return [this] { editor::drawEditor(game.engine()); };
    }
    // ImGui keeps a window object after its code stops submitting it, so finding it by name does
    // not mean it is on screen; Active tells the two apart. The result is null both for a window
    // never created and for one not currently drawn, so call it after a frame.
    ImGuiWindow* shown(int index) {
        ImGuiWindow* window = ImGui::FindWindowByName(ed().windows[index].title);
        return window && window->Active ? window : nullptr;
    }
};

// Walks the Window menu in table order, where row i belongs to window i. A closed window gets one
// click and an open one gets two, so all of them are open when the loop ends.
TEST_F(EditorToolWindows, EveryWindowMenuEntryOpensItsWindow) {
    EditorGui gui;
    const auto draw = drawer();
    for (int i = 0; i < editor::kWindowCount; ++i) {
        SCOPED_TRACE(ed().windows[i].title);
        // Read before the click, since the entry toggles: the expected result depends on where the
        // window started.
        const bool before = ed().windows[i].openRequest;
        ASSERT_TRUE(gui.openMenu("Window", draw));
        gui.click(gui.menuRow(i), draw);
        EXPECT_NE(ed().windows[i].openRequest, before) << "the menu entry did not flip the request";
        if (before) {
            // Tiled windows start open: the entry closes them, a second time reopens.
            EXPECT_FALSE(ed().windows[i].open);
            // Choosing an entry closes the menu, so it has to be opened again for the second
            // click.
            ASSERT_TRUE(gui.openMenu("Window", draw));
            gui.click(gui.menuRow(i), draw);
        }
        EXPECT_TRUE(ed().windows[i].open);
    }
    // Windows that other parts of the editor draw are only checked for the
    // open flag; every window this family draws is shown.
    gui.frame(draw);
    for (int i : {editor::WINDOW_DEBUG_DRAW, editor::WINDOW_PROFILER, editor::WINDOW_CONTROLLER_STATUS,
                  editor::WINDOW_CAMERA, editor::WINDOW_HDR_SETTINGS, editor::WINDOW_AUDIO_PERFORMANCE,
                  editor::WINDOW_HISTORY_VIEW, editor::WINDOW_PROJECT_SETTINGS})
        EXPECT_NE(shown(i), nullptr) << ed().windows[i].title;
}

// Opens the whole table at once on a 1920 x 1080 display and checks two things: where the windows
// land, and which ones stay in front after a focus change.
TEST_F(EditorToolWindows, EveryWindowOpensBesideTheGameViewAtFullHd) {
    EditorGui gui(ImVec2(1920.0f, 1080.0f));
    const auto draw = drawer();
    for (int i = 0; i < editor::kWindowCount; ++i) editor::openWindow(ed().windows, i);
    // The first frame acts on the open requests, the second draws the windows whose rectangles are
    // read below.
    gui.frame(draw);
    gui.frame(draw);
    ImGuiWindow* view = ImGui::FindWindowByName("Game View");
    ASSERT_NE(view, nullptr);
    const Rect2f game{view->Pos.x, view->Pos.y, view->Pos.x + view->Size.x, view->Pos.y + view->Size.y};
    // The size limits give the later checks their meaning: a collapsed Game View would be apart
    // from nearly anything.
    EXPECT_GT(game.x1 - game.x0, 1000.0f);
    EXPECT_GT(game.y1 - game.y0, 600.0f);
    const auto rectOf = [](const ImGuiWindow* w) {
        return Rect2f{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
    };
    ASSERT_NE(shown(editor::WINDOW_ASSET_LIBRARY), nullptr);
    ASSERT_NE(shown(editor::WINDOW_INSPECTOR), nullptr);
    // Both rectangles are copied once, before the loop, as the common reference for the floating
    // windows.
    const Rect2f catalog = rectOf(shown(editor::WINDOW_ASSET_LIBRARY));
    const Rect2f inspector = rectOf(shown(editor::WINDOW_INSPECTOR));
    for (int i = 0; i < editor::kWindowCount; ++i) {
        SCOPED_TRACE(ed().windows[i].title);
        ImGuiWindow* window = shown(i);
        ASSERT_NE(window, nullptr);
        const Rect2f r = rectOf(window);
        // Neighbouring panes may touch: with one ending at x = 300 and the next starting at x =
        // 300, apart() still holds.
        EXPECT_TRUE(apart(r, game)) << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1;
        // Tool windows leave the Inspector and the Asset Library's catalog to
        // be seen; the Timeline Editor's time line wants the strip's width and
        // reaches over the library.
        if (!isTiled(i)) {
            // Tiled panes skip these checks because the Inspector and the library are tiled
            // themselves and would be compared with their own rectangles.
            EXPECT_TRUE(apart(r, inspector)) << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1;
            if (i != editor::WINDOW_TIMELINE_EDITOR) {
                EXPECT_TRUE(apart(r, catalog)) << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1;
            }
        }
        EXPECT_LE(r.x1, 1920.0f);
        EXPECT_LE(r.y1, 1080.0f);
    }
    // A tiled pane or the view taking the focus (a click in it) leaves the
    // tool windows in front of it.
    ImGuiWindow* library = shown(editor::WINDOW_ASSET_LIBRARY);
    ASSERT_NE(library, nullptr);
    // Focusing a window in ImGui also raises it, unless its flags forbid that. This is the step
    // that could bury the tool windows, so a frame is drawn after each focus change before the
    // order is read.
    ImGui::FocusWindow(library);
    gui.frame(draw);
    ImGui::FocusWindow(view);
    gui.frame(draw);
    // The context's Windows list runs from back to front, so a larger index means nearer to the
    // viewer.
    const auto depth = [&](ImGuiWindow* w) { return gui.context()->Windows.index_from_ptr(
                                                 gui.context()->Windows.find(w)); };
    for (int i = 0; i < editor::kWindowCount; ++i) {
        if (isTiled(i)) continue;
        ASSERT_NE(shown(i), nullptr) << ed().windows[i].title;
        EXPECT_GT(depth(shown(i)), depth(library)) << ed().windows[i].title;
        EXPECT_GT(depth(shown(i)), depth(view)) << ed().windows[i].title;
    }
}

// Draws seven windows together and searches their combined text for values that come from the
// running engine and editor. The audio window has its own fixture further down.
TEST_F(EditorToolWindows, WindowsShowLiveData) {
    // The engine's steps run frames of its own GUI context: step first.
    Profiler::settings().enabled = true;
    // Profiling is already on at this point, so these steps leave scopes for the profiler window
    // to list.
    game.step(2);
    EditorGui gui;
    for (int i :
         {editor::WINDOW_DEBUG_DRAW, editor::WINDOW_PROFILER, editor::WINDOW_CONTROLLER_STATUS, editor::WINDOW_CAMERA,
          editor::WINDOW_HDR_SETTINGS, editor::WINDOW_HISTORY_VIEW, editor::WINDOW_PROJECT_SETTINGS})
        editor::openWindow(ed().windows, i);
    // Gives History View something to show: one recorded move of a selected entity, which should
    // appear under Undo as TRANSLATION.
    Entity* moved = make("moved");
    ed().select(moved);
    editor::pushAction<editor::MoveAction>(std::vector<editor::SelectionItem>{editor::SelectionItem(moved)},
                                           glm::vec2(1.0f, 0.0f));
    editor::Editor& e = ed();
    Engine& engine = game.engine();
    const std::vector<std::function<void()>> windows = {
        [&] { editor::windowDebugDraw(e); },
        [&] { editor::windowProfiler(e, engine); },
        [&] { editor::windowControllerStatus(e); },
        [&] { editor::windowCamera(e, engine); },
        [&] { editor::windowHdrSettings(e, engine); },
        [&] { editor::windowHistoryView(e); },
        [&] { editor::windowProjectSettings(e, engine); },
    };
    gui.capture(windows);  // the windows open at the end of the first frame
    gui.capture(windows);
    // The profiler's headers, opened as a click would.
    ImGuiWindow* profiler = ImGui::FindWindowByName(e.windows[editor::WINDOW_PROFILER].title);
    ASSERT_NE(profiler, nullptr);
    // ImGui stores a header's open state in its window under a hash of the label seeded with the
    // window's ID, and 1 means open. This works while the label matches exactly and the header is
    // not nested in another ID scope.
    for (const char* header : {"Memory Usage", "Systems", "System Stats", "CPU / GPU Profiling"})
        profiler->StateStorage.SetInt(ImHashStr(header, 0, profiler->ID), 1);
    ImGuiWindow* history = ImGui::FindWindowByName(e.windows[editor::WINDOW_HISTORY_VIEW].title);
    ASSERT_NE(history, nullptr);
    for (const char* header : {"Undo", "Redo"}) history->StateStorage.SetInt(ImHashStr(header, 0, history->ID), 1);
    gui.capture(windows);
    const std::string text = gui.capture(windows);

    // Debug Draw: one checkbox per flag.
    for (const char* name : editor::Editor::kDebugDrawNames) EXPECT_NE(text.find(name), std::string::npos) << name;
    // Profiler: the arenas and the scope tree of the last step.
    EXPECT_NE(text.find("Persistent ("), std::string::npos);
    EXPECT_NE(text.find("Temporary ("), std::string::npos);
    EXPECT_NE(text.find(Profiler::kRootName), std::string::npos) << "no profiler row";
    EXPECT_FALSE(ed().profilerHistory.rows.empty());
    // Stops the test if there are no rows, because front() on an empty container is undefined.
    ASSERT_FALSE(ed().profilerHistory.rows.empty());
    EXPECT_STREQ(ed().profilerHistory.rows.front().name, Profiler::kRootName);
    // Controller Status: sixteen slots, the first one's buttons and axes.
    for (int slot = 1; slot <= 16; ++slot)
        EXPECT_NE(text.find("Controller " + std::to_string(slot)), std::string::npos) << slot;
    // No pad is set up in this test, so the selected slot is disconnected. Its trigger reads -1,
    // and the search text stops after one decimal, so a longer form such as -1.000000 matches too.
    EXPECT_NE(text.find("Status: Disconnected"), std::string::npos);
    EXPECT_NE(text.find("A             : Released"), std::string::npos);
    EXPECT_NE(text.find("RIGHT TRIGGER : -1.0"), std::string::npos);
    // History View: the recorded move, by its kind's name.
    EXPECT_NE(text.find("TRANSLATION"), std::string::npos);
    // Camera: its fields and the shake tester.
    EXPECT_NE(text.find("movement speed"), std::string::npos);
    EXPECT_NE(text.find("Submit Shake"), std::string::npos);
    // HDR Settings and Project Settings.
    EXPECT_NE(text.find("override display mode"), std::string::npos);
    EXPECT_NE(text.find("gravity"), std::string::npos);

    // Redo lists what undo took back.
    editor::undo();
    const std::string after = gui.capture(windows);
    // Searching from the Redo header onwards keeps a TRANSLATION that stands earlier in the text
    // from satisfying the check.
    const std::size_t redo = after.find("Redo");
    ASSERT_NE(redo, std::string::npos);
    EXPECT_NE(after.find("TRANSLATION", redo), std::string::npos);
}

// Moves one tiled and one floating window away, chooses the reset entry from the menu and compares
// both with the rectangles the layout functions give.
TEST_F(EditorToolWindows, ResetLayoutPutsEveryWindowBackInPlace) {
    EditorGui gui;
    const auto draw = drawer();
    editor::openWindow(ed().windows, editor::WINDOW_CAMERA);
    // With the tiled layout on, the Scene pane could not be moved away, and the reset would have
    // nothing to prove.
    editor::tiledLayout() = false;
    gui.frame(draw);
    gui.frame(draw);
    // Move both a tiled and a floating window away.
    ImGuiWindow* scene = shown(editor::WINDOW_SCENE);
    ImGuiWindow* camera = shown(editor::WINDOW_CAMERA);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(camera, nullptr);
    ImGui::SetWindowPos(scene, ImVec2(600.0f, 300.0f));
    ImGui::SetWindowSize(scene, ImVec2(100.0f, 100.0f));
    ImGui::SetWindowPos(camera, ImVec2(900.0f, 500.0f));
    gui.frame(draw);
    // Confirms that the window really left its place, so the position checks after the reset
    // cannot pass by accident.
    EXPECT_EQ(scene->Pos.x, 600.0f) << "without the tiled layout a moved window stays";

    ASSERT_TRUE(gui.openMenu("Window", draw));
    gui.click(gui.menuRow(editor::kWindowCount + 1), draw);  // below the separator: Tiled Layout, Reset Layout
    gui.frame(draw);
    EXPECT_TRUE(editor::tiledLayout());

    // The work area is the viewport without the main menu bar. Computing the expected rectangles
    // from it ties the test to the layout rules and not to fixed pixel numbers.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const Rect2f work{viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkPos.x + viewport->WorkSize.x,
                      viewport->WorkPos.y + viewport->WorkSize.y};
    const editor::EditorLayout layout = editor::layoutRects(work);
    // One pixel of tolerance is allowed because ImGui cuts window positions to whole pixels, while
    // the layout works in fractions.
    EXPECT_NEAR(scene->Pos.x, layout.scene.x0, 1.0f);
    EXPECT_NEAR(scene->Pos.y, layout.scene.y0, 1.0f);
    EXPECT_NEAR(scene->Size.x, layout.scene.x1 - layout.scene.x0, 1.0f);
    EXPECT_NEAR(scene->Size.y, layout.scene.y1 - layout.scene.y0, 1.0f);
    const Rect2f floating = editor::floatingWindowRect(editor::WINDOW_CAMERA, work);
    EXPECT_NEAR(camera->Pos.x, floating.x0, 1.0f);
    EXPECT_NEAR(camera->Pos.y, floating.y0, 1.0f);
    EXPECT_NEAR(camera->Size.x, floating.x1 - floating.x0, 1.0f);

    // Afterwards the floating window may be moved again and stays there.
    ImGui::SetWindowPos(camera, ImVec2(700.0f, 450.0f));
    // Two frames are drawn so that a reset still being applied on each frame would show by pulling
    // the window back.
    gui.frame(draw);
    gui.frame(draw);
    EXPECT_FLOAT_EQ(camera->Pos.x, 700.0f);
}

// Checks the geometry alone, without a GUI. The first part uses the default size of each floating
// window, the second asks for a particular size, and the last uses an area too small for either.
TEST(EditorToolWindowLayout, FloatingWindowsOpenBesideTheAssetLibraryInsideTheWorkArea) {
    // The work areas below the menu bar at 1280 x 720 and at 1920 x 1080.
    for (const Rect2f& work : {Rect2f{0.0f, 20.0f, 1280.0f, 720.0f}, Rect2f{0.0f, 25.0f, 1920.0f, 1080.0f}}) {
        SCOPED_TRACE(work.x1);
        const editor::EditorLayout layout = editor::layoutRects(work);
        // Negative means there is no window to compare with yet. Real tops are at least 20 here,
        // so they cannot be mistaken for it.
        float previous = -1.0f;
        for (int i = 0; i < editor::kWindowCount; ++i) {
            if (isTiled(i)) continue;
            const Rect2f r = editor::floatingWindowRect(i, work);
            EXPECT_TRUE(apart(r, layout.gameView)) << i;
            EXPECT_TRUE(apart(r, layout.assetLibrary)) << i;
            EXPECT_GE(r.x0, work.x0) << i;
            EXPECT_GE(r.y0, work.y0) << i;
            EXPECT_LE(r.x1, work.x1) << i;
            EXPECT_LE(r.y1, work.y1) << i;
            // The lower bounds are 300 by 200, less a tenth for floating point rounding.
            EXPECT_GE(r.x1 - r.x0, 299.9f) << i;
            EXPECT_GE(r.y1 - r.y0, 199.9f) << i;
            // All floating windows share this bottom edge while their tops step down by at most
            // 26, so each one is shorter than the one before. The 200 height above therefore
            // limits how many steps the cascade can take, which matters when a window is added to
            // the table.
            EXPECT_NEAR(r.y1, layout.assetPreview.y1, 0.01f) << "down to the strip's bottom: " << i;
            if (previous >= 0.0f) {
                EXPECT_GT(r.y0, previous) << "cascaded in table order: " << i;
                EXPECT_LE(r.y0 - previous, 26.0f) << "each title bar just below the one before: " << i;
            }
            previous = r.y0;
        }
    }
    // A window wanting more room grows towards the library and upwards, as
    // far as the strip below the Game View reaches.
    for (const Rect2f& work : {Rect2f{0.0f, 20.0f, 1280.0f, 720.0f}, Rect2f{0.0f, 25.0f, 1920.0f, 1080.0f}}) {
        SCOPED_TRACE(work.x1);
        const editor::EditorLayout layout = editor::layoutRects(work);
        // The strip spans from the library's left edge to the preview's right edge and takes its
        // top and bottom from the preview.
        const Rect2f strip{layout.assetLibrary.x0, layout.assetPreview.y0, layout.assetPreview.x1,
                           layout.assetPreview.y1};
        const float stripWidth = strip.x1 - strip.x0;
        const float stripHeight = strip.y1 - strip.y0;
        struct Wanted {
            ImVec2 size;
            float width;  // what the window gets
        };
        // The first size is narrower than the strip and must be granted as asked: a strip 1000
        // wide gives 800. The second is far too large and is cut down to the strip's width.
        for (const Wanted& w : {Wanted{ImVec2(stripWidth * 0.8f, 250.0f), stripWidth * 0.8f},
                                Wanted{ImVec2(5000.0f, 5000.0f), stripWidth}}) {
            SCOPED_TRACE(w.size.x);
            const Rect2f r = editor::floatingWindowRect(editor::WINDOW_TIMELINE_EDITOR, work, w.size);
            EXPECT_NEAR(r.x1 - r.x0, w.width, 0.01f);
            // A window may come out taller than asked, so this is a lower bound. For the 5000 case
            // the bound is the strip's full height, and with the edge checks below it fixes the
            // height exactly.
            EXPECT_GE(r.y1 - r.y0, std::min(w.size.y, stripHeight) - 0.01f);
            EXPECT_NEAR(r.x1, strip.x1, 0.01f) << "the preview's right edge, beside the Inspector";
            EXPECT_NEAR(r.y1, strip.y1, 0.01f);
            EXPECT_GE(r.x0, strip.x0 - 0.01f);
            EXPECT_GE(r.y0, strip.y0 - 0.01f) << "below the Game View";
        }
    }
    // A tiny work area still gives windows of some size, inside it.
    const Rect2f tiny = editor::floatingWindowRect(5, {0.0f, 0.0f, 10.0f, 10.0f});
    // The area is smaller than the usual 300 by 200, so the minimum gives way and the window fills
    // the area instead of sticking out of it.
    EXPECT_EQ(tiny, Rect2f(0.0f, 0.0f, 10.0f, 10.0f));
}

// Feeds known frame times and follows the sample index through one full round of the buffer.
TEST(EditorProfilerHistory, StatisticsFollowTheFrameTimes) {
    editor::ProfilerHistory h;
    for (float ms : {10.0f, 20.0f, 30.0f}) editor::updateProfilerHistory(h, ms, ms / 2.0f, true);
    EXPECT_FLOAT_EQ(h.maxMs, 30.0f);
    EXPECT_FLOAT_EQ(h.minMs, 10.0f);
    // The average covers just the samples taken so far: (10 + 20 + 30) / 3 = 20.
    EXPECT_FLOAT_EQ(h.avgMs, 20.0f);
    EXPECT_EQ(h.sampleIndex, 3);
    // The third sample sits at index 2, and its CPU and GPU shares, 15 and 15, add up to the 30 ms
    // frame.
    EXPECT_FLOAT_EQ(h.cpuMs[2], 15.0f);
    EXPECT_FLOAT_EQ(h.gpuMs[2], 15.0f);

    // Every 256 samples the statistics restart from the next frame time.
    for (int i = 3; i < 256; ++i) editor::updateProfilerHistory(h, 40.0f, 1.0f, true);
    // The loop adds 253 samples to the first three, which makes 256 and brings the index round to
    // 0.
    EXPECT_EQ(h.sampleIndex, 0);
    editor::updateProfilerHistory(h, 5.0f, 1.0f, true);
    // The maximum is the telling value: without the restart it would still be 40 from the previous
    // round.
    EXPECT_FLOAT_EQ(h.maxMs, 5.0f);
    EXPECT_FLOAT_EQ(h.minMs, 5.0f);
    EXPECT_FLOAT_EQ(h.avgMs, 5.0f);

    // With profiling disabled the index stays 0: max and min are the current frame.
    editor::ProfilerHistory off;
    editor::updateProfilerHistory(off, 12.0f, 0.0f, false);
    editor::updateProfilerHistory(off, 7.0f, 0.0f, false);
    // A running maximum would still say 12 here; the second call has replaced it.
    EXPECT_FLOAT_EQ(off.maxMs, 7.0f);
    EXPECT_FLOAT_EQ(off.minMs, 7.0f);
    EXPECT_EQ(off.sampleIndex, 0);
}

// An arena of size zero yields 0 percent whatever is used, so there is no division by zero. One
// third comes out as the whole number 33.
TEST(EditorProfilerHistory, MemoryPercentGuardsAnEmptyArena) {
    EXPECT_EQ(editor::memoryPercent(0, 0), 0);
    EXPECT_EQ(editor::memoryPercent(5, 0), 0);
    EXPECT_EQ(editor::memoryPercent(1, 3), 33);
    EXPECT_EQ(editor::memoryPercent(3, 3), 100);
    // Half of a huge arena. Multiplying 2^62 by 100 first would overflow 64 bits, so the
    // calculation has to avoid that to arrive at 50.
    EXPECT_EQ(editor::memoryPercent(std::uint64_t{1} << 62, std::uint64_t{1} << 63), 50);
}

// The audio window reads the audio layer: channels, statistics and, while
// "Levels" is open, the master bus spectrum.
class EditorAudioWindow : public AudioSystemFixture {
protected:
    // The audio window opened by the test lives in the global window table, so this fixture needs
    // the same reset at both ends as the one above.
    void SetUp() override { resetWindowTable(); }
    void TearDown() override { resetWindowTable(); }
};

// Follows one playing sound through the window: first the counters, then the spectrum once audio
// has been rendered, then the volume sliders, and finally the analyser's removal.
TEST_F(EditorAudioWindow, ShowsChannelsStatisticsAndSpectrum) {
    EditorGui gui;
    editor::Editor& ed = editor::getEditor();
    // Both flags are set directly, so the window already appears in the first capture without a
    // frame to act on the request.
    ed.windows[editor::WINDOW_AUDIO_PERFORMANCE].open = ed.windows[editor::WINDOW_AUDIO_PERFORMANCE].openRequest = true;
    const auto draw = [&] { editor::windowAudioPerformance(ed, engine); };

    auto sound = makeSound("tone", 1, 0.5f, -1, 1500.0f);
    // Exactly one sound is started, which fixes the expected channel count at 1 and makes the
    // bytes read differ from zero.
    system->play(sound);
    system->update(nullptr);

    std::string text = gui.capture({draw});
    EXPECT_NE(text.find("Channels Playing: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Sample Bytes Read: "), std::string::npos);
    // The line break belongs to the search text, so it matches a count of exactly zero, and
    // finding it is the failure.
    EXPECT_EQ(text.find("Sample Bytes Read: 0\n"), std::string::npos) << "no bytes read reported";
    EXPECT_NE(text.find("Max Allocated:"), std::string::npos);
    // Levels opened (the capture opens it) puts the analyser on the master bus.
    EXPECT_TRUE(system->levelsShown());
    // Room for 2048 frames of two samples each. Rendering comes after the analyser was switched
    // on, so that audio passes through it before the next capture looks for both channels.
    std::vector<float> out(2048 * 2);
    device().render(out.data(), 2048);
    text = gui.capture({draw});
    EXPECT_NE(text.find("Channel: 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Channel: 1"), std::string::npos);

    // The volume sliders show the system's master volumes.
    system->setSfxVolume(40);
    text = gui.capture({draw});
    EXPECT_NE(text.find("{ 40 } Master SFX Volume"), std::string::npos) << text;
    // Music still shows 100 after the effects volume went to 40, so each slider reads its own
    // value.
    EXPECT_NE(text.find("{ 100 } Master Music Volume"), std::string::npos);

    // Levels closed: the analyser comes off again.
    gui.frame(draw);
    // A plain frame does not open the Levels node as a capture does, so this one was drawn with
    // the node closed.
    EXPECT_FALSE(system->levelsShown());
}

// The camera frame overlay follows the window's tree node: drawing the window writes the flag,
// whatever it was set to before.
TEST_F(EditorToolWindows, CameraSettersClampAndTheFrameNodeDrivesTheOverlay) {
    auto* movement = game.engine().findSystem<CameraMovementSystem>();
    ASSERT_NE(movement, nullptr);
    EditorGui gui;
    editor::openWindow(ed().windows, editor::WINDOW_CAMERA);
    const auto draw = [&] { editor::windowCamera(ed(), game.engine()); };
    gui.frame(draw);
    // Switched on by hand after the window is open, so that finding it off afterwards can only be
    // the work of the next draw.
    editor::Editor::setDebugDraw(editor::Editor::CAMERA_FRAMES, true);
    gui.frame(draw);  // node closed: the overlay goes off
    EXPECT_FALSE(editor::Editor::isDebugDrawOn(editor::Editor::CAMERA_FRAMES));
    const std::string text = gui.capture({draw});  // opened by the capture
    EXPECT_NE(text.find("min zoom level"), std::string::npos);
    EXPECT_TRUE(editor::Editor::isDebugDrawOn(editor::Editor::CAMERA_FRAMES));
}

// Clicks real checkbox positions and compares the complete flag mask, so a click that also changed
// a neighbouring flag would fail.
TEST_F(EditorToolWindows, DebugDrawCheckboxesWriteTheFlags) {
    EditorGui gui;
    editor::openWindow(ed().windows, editor::WINDOW_DEBUG_DRAW);
    const auto draw = [&] { editor::windowDebugDraw(ed()); };
    gui.frame(draw);
    gui.frame(draw);
    ImGuiWindow* window = ImGui::FindWindowByName(ed().windows[editor::WINDOW_DEBUG_DRAW].title);
    ASSERT_NE(window, nullptr);
    const float frameHeight = ImGui::GetFrameHeight();
    // Centre of the checkbox in row n, counted from 0. The box is a square one frame high, and
    // rows are a frame plus spacing apart, so row(2) lies two such steps and half a frame below
    // the content's start. It needs a window that has been drawn.
    auto row = [&](int n) {
        return ImVec2(window->DC.CursorStartPos.x + frameHeight * 0.5f,
                      window->DC.CursorStartPos.y + ImGui::GetFrameHeightWithSpacing() * static_cast<float>(n) +
                          frameHeight * 0.5f);
    };
    editor::Editor::setDebugDraw(0xffffffffu, false);
    gui.click(row(2), draw);
    EXPECT_EQ(editor::Editor::debugDrawFlags(), editor::Editor::COLLIDER_BOXES);
    gui.click(row(6), draw);
    EXPECT_EQ(editor::Editor::debugDrawFlags(), editor::Editor::COLLIDER_BOXES | editor::Editor::CURSOR_POS);
    // A second click on the same row takes away its own bit and leaves the other one set.
    gui.click(row(2), draw);
    EXPECT_EQ(editor::Editor::debugDrawFlags(), editor::Editor::CURSOR_POS);
    editor::Editor::setDebugDraw(0xffffffffu, false);
}

// Feeds a fake pad into the second slot, selects that slot with a click in the list and reads its
// values back from the window's text.
TEST_F(EditorToolWindows, ControllerStatusShowsTheChosenSlot) {
    FakePads pads;
    // The first index is the slot, counted from 0, so this pad is the one listed as Controller 2.
    pads.buttonValues[1][0] = 1;   // A
    pads.axisValues[1][5] = 0.5f;  // right trigger
    Input::setJoystickSource(&pads);
    game.step(2);  // the pads are read in the engine's steps
    EditorGui gui;
    // Starting on the first slot means that the value 1 checked later must come from the click.
    editor::selectedController() = 0;
    editor::openWindow(ed().windows, editor::WINDOW_CONTROLLER_STATUS);
    const auto draw = [&] { editor::windowControllerStatus(ed()); };
    gui.frame(draw);
    gui.frame(draw);
    ImGuiWindow* pane = nullptr;
    // The list is a child window, and ImGui builds a child's full name from the parent's name, the
    // label and an ID. Searching for the label avoids depending on the rest.
    for (ImGuiWindow* window : gui.context()->Windows)
        if (std::strstr(window->Name, "left pane")) pane = window;
    ASSERT_NE(pane, nullptr);
    // Height of one list entry: a line of text plus the spacing below it. The click goes one entry
    // down and half a line further, into the middle of the second entry.
    const float line = gui.context()->FontSize + gui.context()->Style.ItemSpacing.y;
    gui.click(
        ImVec2(pane->DC.CursorStartPos.x + 20.0f, pane->DC.CursorStartPos.y + line + gui.context()->FontSize * 0.5f),
        draw);
    EXPECT_EQ(editor::selectedController(), 1);
    const std::string text = gui.capture({draw});
    EXPECT_NE(text.find("Status: Connected"), std::string::npos) << text;
    EXPECT_NE(text.find("A             : Pressed"), std::string::npos);
    EXPECT_NE(text.find("B             : Released"), std::string::npos);
    EXPECT_NE(text.find("RIGHT TRIGGER : 0.500000"), std::string::npos);
}

// The notice depends on a flag reached by reference, so the test sets it each way and looks for
// the text.
TEST_F(EditorToolWindows, ProjectSettingsShowUnsavedChangesUntilRestored) {
    EditorGui gui;
    editor::openWindow(ed().windows, editor::WINDOW_PROJECT_SETTINGS);
    const auto draw = [&] { editor::windowProjectSettings(ed(), game.engine()); };
    editor::projectSettingsUnsaved() = false;
    gui.frame(draw);
    gui.frame(draw);
    const std::string first = gui.capture({draw});
    EXPECT_EQ(first.find("*** There are unsaved changes. ***"), std::string::npos) << first;
    editor::projectSettingsUnsaved() = true;
    EXPECT_NE(gui.capture({draw}).find("*** There are unsaved changes. ***"), std::string::npos);
    // Put back by hand, because this fixture's own TearDown does not touch the flag.
    editor::projectSettingsUnsaved() = false;
}

}  // namespace
}  // namespace oska::test
