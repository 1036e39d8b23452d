/*
 * Drives the Timeline Editor the way a designer would: it draws the window in a headless ImGui
 * context, presses items by their computed IDs, moves a scripted mouse, and then reads the
 * timeline, the entity and the files written. The fixture keeps two ImGui contexts, one for the
 * engine's steps and one for the window's frames, and switches between them. Timeline state, view
 * settings and editor services are global, so they are reset around each test of that fixture.
 * File dialogs are answered at once from g_dialog. The smaller widget and math tests call the
 * editor's functions directly.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/asset_io/oska_file.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_undo.h"
#include "game/editor/oska_editor_state.h"
#include "game/editor/oska_editor_timeline.h"
#include "game/editor/oska_editor_timeline_widgets.h"
#include "support/oska_gui_frames.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"
#include "engine/asset_io/oska_area.h"
#include "engine/graphics/oska_sprite_component.h"
#include "game/editor/oska_editor_prefab_masters.h"
#include "game/editor/oska_editor_unsaved.h"
#include "engine/asset_io/oska_prefab.h"
#include "game/ks_game_states.h"
#include "support/oska_test_support.h"

namespace oska::test {
namespace {

namespace fs = std::filesystem;

// These names do double duty: the tween system finds a track generator by them, and the track made
// from it carries the same text as its name.
constexpr const char* kPositionX = "Entity/transform/position/x";
constexpr const char* kPositionY = "Entity/transform/position/y";

// The edited timeline is one global object, so a test could otherwise inherit the last one's
// tracks, path or error box. The timeline is released first, while the info still names its
// entity, because releasing it also ends a preview and puts the entity's values back.
void resetTimelineEditor() {
    editor::releaseEditedTimeline();
    editor::TimelineEditorInfo& info = editor::timelineEditorInfo();
    info.entity.reset();
    info.selectedTrack = -1;
    info.selectedItem = -1;
    info.path.clear();
    info.fileError.clear();
    info.showFileError = false;
    editor::timelineViewSettings() = editor::TimelineViewSettings{};
}

// What the scripted file dialog answers, and how often it was asked.
struct DialogScript {
    std::string answer;
    // False plays a cancelled dialog: the request is counted, but no answer is given.
    bool ok = true;
    int asked = 0;
    std::string lastTitle;
    std::string lastFilter;
};
// The dialog services are given a plain function, so its script has to live outside any test
// object.
DialogScript g_dialog;

// Answers before it returns, so a test can check the result of a save or load on the very next
// line. The title and filter are kept even for a cancelled dialog.
void scriptedDialog(const editor::FileDialogRequest& request, editor::FileChosenFn onChosen) {
    ++g_dialog.asked;
    g_dialog.lastTitle = request.title;
    g_dialog.lastFilter = request.filterLabel;
    if (!g_dialog.ok) return;
    onChosen(g_dialog.answer);
}

// Draws the timeline window alone, in a context made for each test. Items are reached by ID
// through press() and its variants, and positions in the time line by setting mouse and down
// before a frame.
class EditorTimeline : public EditorFixture {
protected:
    using Key = std::variant<int, std::string>;

    void SetUp() override {
        EditorFixture::SetUp();
        resetTimelineEditor();
        g_dialog = DialogScript{};
        editor::editorServices().openFile = scriptedDialog;
        editor::editorServices().saveFile = scriptedDialog;
        // The process id in the name keeps test programs that run at the same time out of each
        // other's folder.
        folder = fs::temp_directory_path() / ("oska_timeline_editor_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);

        // The context found here is the one the engine draws in. step() needs it again, and
        // TearDown makes it current once the test's own context is destroyed.
        previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        // Without a settings file no window position is read or written, so tests do not influence
        // each other's layout.
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // ImGui needs its font atlas built before the first frame. There is no renderer here to do
        // it, and asking for the pixels builds it.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ed().windows[editor::WINDOW_TIMELINE_EDITOR].open = true;
        // Both values are set: a false request would close the window again after the first frame.
        ed().windows[editor::WINDOW_TIMELINE_EDITOR].openRequest = true;
    }
    void TearDown() override {
        ed().windows[editor::WINDOW_TIMELINE_EDITOR].open = false;
        ed().windows[editor::WINDOW_TIMELINE_EDITOR].openRequest = false;
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
        // The timeline is let go and the services are restored before the base fixture ends, while
        // the game and its entities still exist.
        resetTimelineEditor();
        editor::resetEditorServices();
        std::error_code error;
        // The overload with an error code is used so that a failed removal cannot throw out of the
        // teardown.
        fs::remove_all(folder, error);
        EditorFixture::TearDown();
    }

    editor::TimelineEditorInfo& info() { return editor::timelineEditorInfo(); }
    TweenAnimationSystem& tweens() { return *game.engine().getSystem<TweenAnimationSystem>(); }

    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        // Input is written before NewFrame because that is where ImGui reads it. The members keep
        // their values, so a button stays down over several frames until a test clears it.
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        io.MouseDown[1] = rightDown;
        ImGui::NewFrame();
        editor::windowTimelineEditor(ed(), game.engine());
        ImGui::Render();
    }
    // Engine steps run with the engine's own GUI context current: its GUI
    // layer starts a frame there.
    void step() {
        ImGui::SetCurrentContext(previous);
        game.step();
        ImGui::SetCurrentContext(context);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // The window whose name is `name` exactly, or the first whose name holds
    // `part` when part is given.
    static ImGuiWindow* window(const char* part) {
        // ImGui builds a child window's name from its parent's name, its own and an ID, so "/Track
        // List_" finds the list without knowing the rest. Windows that are no longer drawn stay in
        // ImGui's list, which is why Active is checked.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::strstr(w->Name, part) && w->Active) return w;
        return nullptr;
    }
    static ImGuiWindow* mainWindow() {
        const char* title = editor::getEditor().windows[editor::WINDOW_TIMELINE_EDITOR].title;
        // Compares the full name, since child windows carry the title in theirs as well. Active is
        // not asked for, so the window is found even in a frame that did not draw it.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::strcmp(w->Name, title) == 0) return w;
        return nullptr;
    }
    // The ID of the item reached by the path from the window's root, as
    // PushID(int) and PushID/GetID(string) compose them.
    static ImGuiID idIn(ImGuiWindow* w, std::initializer_list<Key> path) {
        // Each step hashes one key with the ID before it as the seed. The path {0, "KEY"} thus
        // gives the KEY button inside PushID(0), which differs from the one under PushID(1).
        ImGuiID seed = w->ID;
        for (const Key& key : path) {
            if (const int* i = std::get_if<int>(&key))
                seed = ImHashData(i, sizeof(int), seed);
            else
                seed = ImHashStr(std::get<std::string>(key).c_str(), 0, seed);
        }
        return seed;
    }
    // Activates the item as a click would.
    void press(ImGuiWindow* w, std::initializer_list<Key> path) {
        ASSERT_NE(w, nullptr);
        // ActivateItem only leaves a request that ImGui serves in the next frame. The second frame
        // lets the window draw with whatever the press changed.
        ImGui::ActivateItem(idIn(w, path));
        frames(2);
    }
    void pressMain(std::initializer_list<Key> path) { press(mainWindow(), path); }
    // The buttons of a track sit under its index, so the number is the track's present place in
    // the list and changes when tracks are moved.
    void pressTrack(int track, const char* button) { press(window("/Track List_"), {track, button}); }

    void addTrackFromList(const char* path) {
        press(window("/Track List_"), {"##Add Track"});
        // An open combo is a popup window of its own, so its entries are hashed from that window
        // and not from the track list.
        ImGuiWindow* combo = window("##Combo_");
        ASSERT_NE(combo, nullptr) << "the track combo opened";
        // The list is long: the entry is given the focus, so it is drawn
        // even where it lies outside the popup's scrolled view.
        ImGui::SetFocusID(idIn(combo, {path}), combo);
        press(combo, {path});
    }

    fs::path folder;
    // The engine's context; it is not owned here and must not be destroyed.
    ImGuiContext* previous = nullptr;
    ImGuiContext* context = nullptr;
    // Outside the display, so that no item is hovered unless a test puts the mouse on it.
    ImVec2 mouse{-100.0f, -100.0f};
    bool down = false;
    bool rightDown = false;
};

// Builds two tracks through the window, one with KEY and one with REC, plays them through the
// engine and notes the position after each step. The saved file is then played on a new entity,
// which has to pass through the same positions.
TEST_F(EditorTimeline, ATimelineBuiltInTheEditorPlaysTheSameWhenLoadedIntoAFreshArea) {
    Entity* mover = make("Mover");
    frames(2);
    ASSERT_NE(mainWindow(), nullptr);
    EXPECT_FALSE(info().timeline) << "nothing to attach to without a selection";
    ed().select(mover);
    frames(2);
    pressMain({"Attach Timeline To 'Mover'"});
    ASSERT_TRUE(info().timeline);
    EXPECT_EQ(info().timeline->target(), nullptr) << "nothing is posed before the timeline is previewed";

    addTrackFromList(kPositionX);
    addTrackFromList(kPositionY);
    Timeline& timeline = *info().timeline;
    ASSERT_EQ(timeline.numTracks(), 2u);
    EXPECT_EQ(timeline.getTrack(0)->name, kPositionX);
    EXPECT_EQ(timeline.getTrack(1)->name, kPositionY);
    EXPECT_TRUE(timeline.getTrack(1)->sampler) << "the track has the generator's sampler";
    timeline.setLength(2.0f);

    // KEY: x is 0 at the start and 4 at the end.
    pressTrack(0, "KEY");
    mover->transform().setPosition(glm::vec3(4.0f, 0.0f, 0.0f));
    // This seeks to the end, 2 s, so the next KEY lands there and stores the x of 4 just set on
    // the entity.
    pressMain({">>"});
    EXPECT_FLOAT_EQ(timeline.currentTime(), 2.0f);
    pressTrack(0, "KEY");
    const auto& xKeys = timeline.getTrack(0)->trackData.keyframes();
    ASSERT_EQ(xKeys.size(), 2u);
    EXPECT_FLOAT_EQ(xKeys[0].value.get<float>(), 0.0f);
    EXPECT_FLOAT_EQ(xKeys[1].time, 2.0f);
    EXPECT_FLOAT_EQ(xKeys[1].value.get<float>(), 4.0f);

    // REC in the editor's own mode, where the window plays the timeline: y
    // is recorded as the entity is moved, at the time the scrubber was set.
    game.engine().setPendingMode(MODE_EDITOR);
    // A pending mode becomes current in a step, so the check has to come after one.
    step();
    ASSERT_EQ(game.engine().getMode(), MODE_EDITOR);
    pressMain({"<<"});
    EXPECT_FLOAT_EQ(timeline.currentTime(), 0.0f);
    EXPECT_FLOAT_EQ(mover->transform().localPosition().x, 0.0f) << "the x track applies at the scrubber";
    pressTrack(1, "REC");
    EXPECT_TRUE(timeline.getTrack(1)->recording);
    ImGuiWindow* view = window("/Timeline View_");
    ASSERT_NE(view, nullptr);
    // One second lies kPixelsPerSecond to the right of the view's left edge at zoom 1. The ruler
    // is drawn above the view, hence the y of one font height over its top.
    mouse = ImVec2(view->Pos.x + 1.0f * editor::kPixelsPerSecond, view->Pos.y - ImGui::GetFontSize());
    // ImGui has to see the mouse over the ruler before the button goes down, so hovering, pressing
    // and releasing take a frame each.
    frame();
    down = true;
    frame();
    down = false;
    frame();
    mouse = ImVec2(-100.0f, -100.0f);
    EXPECT_FLOAT_EQ(timeline.currentTime(), 1.0f) << "a click on the ruler seeks";
    // The current x is passed through and only y changes. Recording compares what it sees from
    // frame to frame, so frames follow before REC is pressed again.
    mover->transform().setPosition(glm::vec3(mover->transform().localPosition().x, 3.0f, 0.0f));
    frames(2);
    pressTrack(1, "REC");
    EXPECT_FALSE(timeline.getTrack(1)->recording);
    const auto& yKeys = timeline.getTrack(1)->trackData.keyframes();
    // One key comes from the start of the recording at 0 s, the other from the move at 1 s.
    ASSERT_EQ(yKeys.size(), 2u);
    EXPECT_FLOAT_EQ(yKeys[0].value.get<float>(), 0.0f);
    EXPECT_FLOAT_EQ(yKeys[1].time, 1.0f);
    EXPECT_FLOAT_EQ(yKeys[1].value.get<float>(), 3.0f);
    EXPECT_FLOAT_EQ(mover->transform().localPosition().x, 2.0f) << "halfway between the x keys";

    // The transport plays it in the window.
    pressMain({"Play Timeline"});
    EXPECT_TRUE(timeline.isPlaying());
    // Ten frames of 1/60 s add about 0.17 s to the 1 s reached by the scrubber. On the x track,
    // which rises by 2 per second, that gives about 2.33.
    frames(10);
    EXPECT_GT(timeline.currentTime(), 1.1f);
    EXPECT_GT(mover->transform().localPosition().x, 2.2f);
    pressMain({"##Pause Timeline"});
    EXPECT_FALSE(timeline.isPlaying());

    // Played by the game from the start, as the editor's Play would run it.
    game.engine().setPendingMode(MODE_PLAYING);
    // In this mode the engine's steps advance the timeline. Frames of the window must add no time
    // of their own, or the copy, which is played without such frames, would not match step by
    // step.
    step();
    pressMain({"<<"});
    pressMain({"Play Timeline"});
    EXPECT_TRUE(timeline.isPlaying());
    constexpr int kSteps = 110;  // short of the end, so the speed is not turned round
    std::vector<glm::vec3> seen;
    for (int i = 0; i < kSteps; ++i) {
        step();
        seen.push_back(mover->transform().localPosition());
    }
    EXPECT_GT(seen.back().x, 3.0f);
    EXPECT_NEAR(seen.back().y, 3.0f, 0.05f) << "the y track holds up to its last key";
    pressMain({"##Pause Timeline"});
    EXPECT_FALSE(timeline.isPlaying());
    pressMain({"<<"});

    g_dialog.answer = (folder / "walk").string();
    // False means a plain save, which asks for a file here because the timeline has no path yet.
    // The answer "walk" gets the suffix .timeline.json.
    editor::timelineSaveAnimation(info(), false);
    const std::string file = (folder / "walk.timeline.json").string();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(info().path, file);
    EXPECT_EQ(g_dialog.lastFilter, "Animation");

    // A fresh area, the timeline file loaded and played on a new entity.
    editor::releaseEditedTimeline();
    Area& fresh = game.createArea("fresh area");
    Entity* copy = fresh.createEntity("Mover");
    // Made by the tween system, as that is what advances it in each step. The file names the
    // tracks, and reading it ties them to the entity's values again.
    std::shared_ptr<Timeline> loaded = tweens().makeTimeline();
    loaded->readJson(game.engine().assets().loadJson(file));
    ASSERT_EQ(loaded->numTracks(), 2u);
    loaded->setTarget(copy);
    loaded->play();
    for (int i = 0; i < kSteps; ++i) {
        step();
        // Compared after the same number of steps as the noted position, so a difference in keys,
        // easing or timing shows at the first step where it matters.
        const glm::vec3 now = copy->transform().localPosition();
        ASSERT_FLOAT_EQ(now.x, seen[i].x) << "step " << i;
        ASSERT_FLOAT_EQ(now.y, seen[i].y) << "step " << i;
    }
    // The target is cleared while the entity still exists, so the timeline is not left pointing at
    // it.
    loaded->setTarget(nullptr);
}

// Changes made through the editor's functions adjust the selection at once. Changes made straight
// on the timeline are caught by the next drawn frame, which clears a selection that no longer
// fits.
TEST_F(EditorTimeline, TracksAreReorderedToggledConvertedAndDeletedWithTheSelectionKeptValid) {
    Entity* mover = make("Mover");
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), mover));
    Timeline& timeline = *info().timeline;
    for (const char* path : {kPositionX, kPositionY, "Entity/transform/rotation"})
        ASSERT_NE(editor::addTrackFromGenerator(timeline, tweens(), path), nullptr) << path;
    // An unknown name returns null and adds no track, so the count below stays at three.
    EXPECT_EQ(editor::addTrackFromGenerator(timeline, tweens(), "Entity/no such thing"), nullptr);
    EXPECT_EQ(timeline.numTracks(), 3u);
    frames(2);

    // Reorder: "Move Down" of the first track, then "Move Up" of the last.
    info().selectTrack(0);
    // The last argument is an offset. From X, Y, rotation this gives Y, X, rotation, and moving
    // the last one up then gives Y, rotation, X.
    editor::timelineMoveTrack(info(), 0, 1);
    EXPECT_EQ(timeline.getTrack(0)->name, kPositionY);
    EXPECT_EQ(timeline.getTrack(1)->name, kPositionX);
    EXPECT_EQ(info().selectedTrack, 1) << "the selection follows the track";
    editor::timelineMoveTrack(info(), 2, -1);
    EXPECT_EQ(timeline.getTrack(1)->name, "Entity/transform/rotation");
    editor::timelineMoveTrack(info(), 0, -1);  // no place above the first
    editor::timelineMoveTrack(info(), 2, 1);   // none below the last
    EXPECT_EQ(timeline.getTrack(0)->name, kPositionY);
    EXPECT_EQ(timeline.getTrack(2)->name, kPositionX);

    // Toggle: an inactive track is not applied; toggling again restores it.
    mover->transform().setPosition(glm::vec3(0.0f));
    TimelineTrack* x = timeline.getTrack(2);
    // The arguments are easing, value and time, in that order: x goes from 0 at 0 s to 10 at 1 s,
    // which makes 5 at the 0.5 s used below.
    x->addKeyframe(EaseType::LINEAR, 0.0f, 0.0f);
    x->addKeyframe(EaseType::LINEAR, 10.0f, 1.0f);
    info().selectTrack(2);
    editor::timelineToggleTrack(info(), 2);
    EXPECT_FALSE(timeline.isTrackActive(2));
    EXPECT_EQ(info().selectedTrack, -1) << "an inactive track is not kept selected";
    // Shown on the mover, as a preview shows it.
    timeline.setTarget(mover);
    timeline.seek(0.5f);
    // An update of zero seconds applies the tracks without moving the time on.
    tweens().update(0.0f);
    EXPECT_FLOAT_EQ(mover->transform().localPosition().x, 0.0f);
    editor::timelineToggleTrack(info(), 2);
    EXPECT_TRUE(timeline.isTrackActive(2));
    tweens().update(0.0f);
    EXPECT_FLOAT_EQ(mover->transform().localPosition().x, 5.0f);
    frames(2);

    // Convert: two keyframes make one clip and back.
    editor::timelineConvertTrack(info(), 2, static_cast<int>(TrackType::Clips));
    // The track is looked up again by its index after the conversion. Its two keyframes at 0 s and
    // 1 s have become one clip that spans them.
    x = timeline.getTrack(2);
    ASSERT_EQ(x->getType(), TrackType::Clips);
    ASSERT_EQ(x->numItems(), 1u);
    EXPECT_FLOAT_EQ(x->trackData.clips()[0].endTime, 1.0f);
    frames(2);
    editor::timelineConvertTrack(info(), 2, static_cast<int>(TrackType::Keyframes));
    EXPECT_EQ(timeline.getTrack(2)->getType(), TrackType::Keyframes);
    EXPECT_EQ(timeline.getTrack(2)->numItems(), 2u);

    // Delete: the selection goes with the track; a stale item selection is
    // cleared by the next frame.
    info().selectTrack(2);
    info().selectedItem = 1;
    frames(1);
    EXPECT_EQ(info().selectedItem, 1);
    // Removed on the track itself, behind the editor's back. The selected item 1 is then past the
    // end and has to be cleared by the next frame.
    timeline.getTrack(2)->removeItem(1);
    frames(1);
    EXPECT_EQ(info().selectedItem, -1) << "the item went";
    editor::timelineDeleteTrack(info(), 2);
    EXPECT_EQ(timeline.numTracks(), 2u);
    EXPECT_EQ(info().selectedTrack, -1);
    info().selectTrack(1);
    // Again without the editor: the selected index 1 equals the new track count and is no longer
    // valid.
    timeline.removeTrack(1);
    frames(1);
    EXPECT_EQ(info().selectedTrack, -1) << "a selection past the track count is cleared";
    editor::timelineDeleteTrack(info(), 0);
    EXPECT_EQ(timeline.numTracks(), 0u);
    // With no tracks left, the window still has to draw.
    frames(2);
}

TEST_F(EditorTimeline, TheTrackMenuMovesAndDeletesTracks) {
    Entity* mover = make("Mover");
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), mover));
    Timeline& timeline = *info().timeline;
    editor::addTrackFromGenerator(timeline, tweens(), kPositionX);
    editor::addTrackFromGenerator(timeline, tweens(), kPositionY);
    frames(2);

    // A right click on the first track's name opens its menu.
    ImGuiWindow* list = window("/Track List_");
    ASSERT_NE(list, nullptr);
    // The row positions are filled in while the window draws, so frames have to run before a test
    // may aim at a row.
    ASSERT_EQ(info().trackRowY.size(), 2u);
    mouse = ImVec2(list->Pos.x + 40.0f, info().trackRowY[0] + 10.0f);
    frames(1);
    ImGui::GetIO().MouseDown[1] = true;
    rightDown = true;
    frames(1);
    // ImGui opens a context menu when the right button is released, so the menu appears in the
    // frames after this line.
    rightDown = false;
    frames(2);
    mouse = ImVec2(-100.0f, -100.0f);
    EXPECT_EQ(info().selectedTrack, 0);
    ImGuiWindow* menu = window("##Popup_");
    ASSERT_NE(menu, nullptr) << "the Track Menu opened";
    // The ID is computed as if the item were there. For the first track the menu does not offer
    // it, so the activation finds no item and the order stays.
    const ImGuiID moveUp = idIn(menu, {"Move Up"});
    ImGui::ActivateItem(moveUp);
    frames(2);
    EXPECT_EQ(timeline.getTrack(0)->name, kPositionX) << "no Move Up for the first track";
    // Looked up again to make sure that the failed press did not close the menu.
    menu = window("##Popup_");
    ASSERT_NE(menu, nullptr);
    press(menu, {"Move Down"});
    EXPECT_EQ(timeline.getTrack(0)->name, kPositionY);
    EXPECT_EQ(timeline.getTrack(1)->name, kPositionX);
    EXPECT_EQ(info().selectedTrack, 1);
}

TEST_F(EditorTimeline, SavesGoToTheChosenPathAndLoadsReadItBack) {
    Entity* mover = make("Mover");
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), mover));
    Timeline& timeline = *info().timeline;
    TimelineTrack* x = editor::addTrackFromGenerator(timeline, tweens(), kPositionX);
    // The value is 1 and the time 0.25 s. The easing differs from the later key's, so a file that
    // loses it is noticed.
    x->addKeyframe(EaseType::QUADRATIC_IN, 1.0f, 0.25f);
    timeline.setLength(3.0f);

    // The first save asks; the answer gets the timeline suffix.
    g_dialog.answer = (folder / "door").string();
    editor::timelineSaveAnimation(info(), false);
    EXPECT_EQ(g_dialog.asked, 1);
    EXPECT_EQ(g_dialog.lastTitle, "Save Animation");
    const std::string door = (folder / "door.timeline.json").string();
    ASSERT_TRUE(fs::exists(door));
    EXPECT_FALSE(fs::exists("timeline_test.json")) << "nothing goes to a fixed file";
    // Later saves write there without asking; "Save Animation As" asks again.
    x->addKeyframe(EaseType::LINEAR, 2.0f, 0.5f);
    editor::timelineSaveAnimation(info(), false);
    EXPECT_EQ(g_dialog.asked, 1);
    g_dialog.answer = (folder / "other.timeline.json").string();
    // True asks for a file even though there is a path. The answer already ends in the suffix,
    // which must not be added twice.
    editor::timelineSaveAnimation(info(), true);
    EXPECT_EQ(g_dialog.asked, 2);
    EXPECT_TRUE(fs::exists(folder / "other.timeline.json"));
    EXPECT_FALSE(fs::exists(folder / "other.timeline.json.timeline.json"));
    EXPECT_EQ(info().path, (folder / "other.timeline.json").string());

    // Load replaces the edited timeline with the file's, once the designer
    // agrees to drop what is not saved.
    timeline.clear();
    // The timeline is emptied and given another length, so the 3 s, the track and its keys checked
    // after the load can only come from the file.
    timeline.setLength(9.0f);
    g_dialog.answer = door;
    static int cautions = 0;
    // The counter is static so that the captureless lambda can reach it. It therefore outlives the
    // test and is set back for a repeated run.
    cautions = 0;
    editor::editorServices().caution = [](const char*, const char*, const char*, editor::AnswerFn answer) {
        ++cautions;
        answer(true);
    };
    editor::timelineLoadAnimation(info());
    EXPECT_EQ(cautions, 1) << "keys not saved are dropped without a question";
    EXPECT_EQ(g_dialog.lastTitle, "Load Animation");
    EXPECT_EQ(info().path, door);
    // The reference taken at the start still serves: a load refills the attached timeline instead
    // of putting another one in its place.
    EXPECT_FLOAT_EQ(timeline.length(), 3.0f);
    ASSERT_EQ(timeline.numTracks(), 1u);
    const auto& keys = timeline.getTrack(0)->trackData.keyframes();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].easeType, EaseType::QUADRATIC_IN);
    EXPECT_FLOAT_EQ(keys[1].value.get<float>(), 2.0f);

    // A cancelled dialog changes nothing; New clears and saves at its path.
    g_dialog.ok = false;
    // Both calls meet a cancelled dialog. New asks for its file before it clears anything, so the
    // track has to survive.
    editor::timelineLoadAnimation(info());
    editor::timelineNewAnimation(info());
    EXPECT_EQ(timeline.numTracks(), 1u);
    g_dialog.ok = true;
    g_dialog.answer = (folder / "fresh").string();
    editor::timelineNewAnimation(info());
    // Once a file is chosen, New empties the timeline and writes that file right away.
    EXPECT_EQ(timeline.numTracks(), 0u);
    EXPECT_EQ(info().path, (folder / "fresh.timeline.json").string());
    EXPECT_TRUE(fs::exists(folder / "fresh.timeline.json"));
    frames(2);
}

// A save that fails has to leave three things: an error to show, the old path to save to, and a
// folder without half-written files. The same error box serves failed loads.
TEST_F(EditorTimeline, AFailedSaveReportsWritesNothingAndKeepsThePath) {
    Entity* mover = make("Mover");
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), mover));
    editor::addTrackFromGenerator(*info().timeline, tweens(), kPositionX);
    g_dialog.answer = (folder / "kept").string();
    editor::timelineSaveAnimation(info(), false);
    const std::string kept = info().path;
    ASSERT_FALSE(kept.empty());

    struct Case {
        std::string answer;
        const char* why;
    };
    // The answers fail for different reasons: the parent folder is missing, there is no file name
    // at all, or the answer is a folder, with and without its closing slash.
    const Case cases[] = {
        {(folder / "missing" / "walk").string(), "a folder that does not exist"},
        {"", "an empty answer"},
        {folder.string() + "/", "a folder"},
        {folder.string(), "an existing folder"},
    };
    for (const Case& c : cases) {
        // Cleared before each save, so an error found afterwards belongs to this case and not to
        // the one before.
        info().fileError.clear();
        g_dialog.answer = c.answer;
        // Save As is used because a plain save would write to the kept path without asking for the
        // bad one.
        editor::timelineSaveAnimation(info(), true);
        EXPECT_FALSE(info().fileError.empty()) << c.why;
        EXPECT_EQ(info().path, kept) << c.why;
        frames(2);
        EXPECT_NE(window("Timeline File Error"), nullptr) << "the error box is shown for " << c.why;
        press(window("Timeline File Error"), {"OK"});
        EXPECT_TRUE(info().fileError.empty()) << "dismissed";
    }
    EXPECT_FALSE(fs::exists(folder / "missing"));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
    // The single name left is the good save made at the start. A temporary file that a failed save
    // forgot would be a second entry.
    EXPECT_EQ(files, std::vector<std::string>{"kept.timeline.json"}) << "no temporary or stray file was left";

    // A load of a file that is not there reports too and keeps the timeline.
    g_dialog.answer = (folder / "absent").string();
    editor::timelineLoadAnimation(info());
    EXPECT_FALSE(info().fileError.empty());
    EXPECT_EQ(info().timeline->numTracks(), 1u);
}

TEST_F(EditorTimeline, KeyOnAClipsTrackSplitsItAndMissingTargetsOrGeneratorsAreLogged) {
    Entity* mover = make("Mover");
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), mover));
    Timeline& timeline = *info().timeline;
    TimelineTrack* x = editor::addTrackFromGenerator(timeline, tweens(), kPositionX);
    x->convertTo(TrackType::Clips);
    // The values come first, then the start time and the duration: x runs from 0 to 2 between 0 s
    // and 2 s.
    x->addClip(EaseType::LINEAR, 0.0f, 2.0f, 0.0f, 2.0f);
    mover->transform().setPosition(glm::vec3(7.0f, 0.0f, 0.0f));
    // Keying at 1 s cuts the clip there. The first part now ends at the entity's x of 7, and the
    // second runs from 1 s to the old end value of 2.
    info().addKey(*x, 1.0f, tweens());
    ASSERT_EQ(x->getType(), TrackType::Clips);
    const auto& clips = x->trackData.clips();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_FLOAT_EQ(clips[0].endTime, 1.0f);
    EXPECT_FLOAT_EQ(clips[0].endValue.get<float>(), 7.0f);
    EXPECT_FLOAT_EQ(clips[1].startTime, 1.0f);
    EXPECT_FLOAT_EQ(clips[1].endValue.get<float>(), 2.0f);

    // No generator of the track's name, then no target: nothing changes.
    TimelineTrack* odd = timeline.addTrack("Nothing/at all", TrackApplier());
    info().addKey(*odd, 0.5f, tweens());
    EXPECT_EQ(odd->numItems(), 0u);
    // Without an entity there is no value to read, so the key at 1.5 s must not cut a clip; the
    // count stays at two.
    info().entity.reset();
    info().addKey(*timeline.getTrack(0), 1.5f, tweens());
    EXPECT_EQ(timeline.getTrack(0)->numItems(), 2u);

    // Deleting the target only leaves the timeline without one, at once: the
    // tween system applies it in the very step that frees the entity.
    timeline.setTargetEntity(mover);
    area->destroyEntity(mover);
    // The check for the target comes right after this step and again after a drawn frame, so
    // neither the tween system nor the window may hold on to the freed entity.
    step();
    EXPECT_EQ(timeline.target(), nullptr);
    frames(1);
    EXPECT_EQ(timeline.target(), nullptr);
}

TEST_F(EditorTimeline, ClipsAndKeyframesAreDraggedWithTheMouseAndSnapped) {
    Entity* mover = make("Mover");
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), mover));
    Timeline& timeline = *info().timeline;
    TimelineTrack* clips = editor::addTrackFromGenerator(timeline, tweens(), kPositionX);
    clips->convertTo(TrackType::Clips);
    // The last two arguments are start and duration, so the clip covers 1 s to 2 s and its middle
    // is at 1.5 s.
    clips->addClip(EaseType::LINEAR, 0.0f, 1.0f, 1.0f, 1.0f);
    TimelineTrack* keys = editor::addTrackFromGenerator(timeline, tweens(), kPositionY);
    keys->addKeyframe(EaseType::LINEAR, 0.0f, 0.0f);
    keys->addKeyframe(EaseType::LINEAR, 1.0f, 1.0f);
    frames(2);
    const char* title = ed().windows[editor::WINDOW_TIMELINE_EDITOR].title;
    // The window gets a fixed place and size so that the strip is wide enough for the drags. The
    // frames after it let the new layout settle before positions are read.
    ImGui::SetWindowPos(title, ImVec2(0.0f, 20.0f));
    ImGui::SetWindowSize(title, ImVec2(1200.0f, 400.0f));
    frames(2);

    // Moves the mouse in steps of 10 pixels with a frame for each, then to the exact distance. For
    // 67 pixels that is six steps to 60 and a last one to 67. The button goes down before the
    // mouse moves, so the item under the starting point is the one dragged.
    auto drag = [&](ImVec2 from, float pixels) {
        mouse = from;
        down = false;
        frame();
        down = true;
        frame();
        const int steps = static_cast<int>(std::abs(pixels) / 10.0f);
        for (int i = 1; i <= steps; ++i) {
            mouse.x = from.x + (pixels > 0 ? 10.0f : -10.0f) * static_cast<float>(i);
            frame();
        }
        mouse.x = from.x + pixels;
        frame();
        down = false;
        frame();
        mouse = ImVec2(-100.0f, -100.0f);
        frame();
    };
    // Row positions are the tops of the rows; 11 pixels down is inside the row.
    auto rowY = [&](int track) { return info().trackRowY.at(static_cast<std::size_t>(track)) + 11.0f; };
    // Turns a time into a screen position with the view's present scroll and zoom. It is worked
    // out at each call because a drag may change the scroll.
    auto viewX = [&](float time) {
        ImGuiWindow* view = window("/Timeline View_");
        return view->Pos.x - view->Scroll.x + time * editor::kPixelsPerSecond * editor::timelineViewSettings().zoom;
    };
    ASSERT_NE(window("/Timeline View_"), nullptr);

    // 120 pixels at zoom 1 move the clip one second and select it.
    drag(ImVec2(viewX(1.5f), rowY(0)), 120.0f);
    const TimelineClip& clip = timeline.getTrack(0)->trackData.clips()[0];
    EXPECT_FLOAT_EQ(clip.startTime, 2.0f);
    EXPECT_FLOAT_EQ(clip.endTime, 3.0f);
    EXPECT_EQ(info().selectedTrack, 0);
    EXPECT_EQ(info().selectedItem, 0);
    ASSERT_NE(window("/Clip Info_"), nullptr);
    // Dragged far left it stops at 0.
    drag(ImVec2(viewX(2.5f), rowY(0)), -400.0f);
    // 400 pixels are 3.33 s, more than the 2 s there are to the left. The start stops at 0 and the
    // clip keeps its length of 1 s.
    EXPECT_FLOAT_EQ(clip.startTime, 0.0f);
    EXPECT_FLOAT_EQ(clip.endTime, 1.0f);
    // Its left grabber dragged past its right end: the ends swap on release.
    drag(ImVec2(viewX(0.0f) + 5.0f, rowY(0)), 180.0f);
    // The left end moves 180 pixels, or 1.5 s, from 0 to 1.5 s and passes the right end at 1 s.
    // The ends trade places, so the clip never has its start after its end.
    EXPECT_FLOAT_EQ(clip.startTime, 1.0f);
    EXPECT_FLOAT_EQ(clip.endTime, 1.5f);

    // A keyframe dragged 67 pixels (0.56 s) snaps to 1.5 s, and keeps its value.
    drag(ImVec2(viewX(1.0f), rowY(1)), 67.0f);
    const auto& keyframes = timeline.getTrack(1)->trackData.keyframes();
    ASSERT_EQ(keyframes.size(), 2u);
    EXPECT_FLOAT_EQ(keyframes[1].time, 1.5f);
    EXPECT_FLOAT_EQ(keyframes[1].value.get<float>(), 1.0f);
    EXPECT_EQ(info().selectedTrack, 1);
    EXPECT_EQ(info().selectedItem, 1);
    // Snap off: it stays where it was left.
    editor::timelineViewSettings().snap = false;
    drag(ImVec2(viewX(1.5f), rowY(1)), 33.0f);
    // 33 pixels are 0.275 s, which leaves the key at 1.775 s; the snap would have pulled it back.
    EXPECT_FLOAT_EQ(keyframes[1].time, 1.5f + 33.0f / 120.0f) << "not snapped to 1.75";

    // The scrubber head seeks while dragged and snaps on release.
    editor::timelineViewSettings().snap = true;
    timeline.seek(0.0f);
    frame();
    ImGuiWindow* view = window("/Timeline View_");
    // The y aims at the head of the scrubber in the ruler above the view. 67 pixels from 0 s are
    // about 0.56 s, which the release snaps to 0.5 s.
    drag(ImVec2(viewX(0.0f), view->Pos.y - 3.0f - 0.7f * ImGui::GetFontSize()), 67.0f);
    EXPECT_FLOAT_EQ(timeline.currentTime(), 0.5f);
}

TEST_F(EditorTimeline, RowAndItemMenusAddAndDeleteItems) {
    // The entity starts at x 1.5, the value that the key added at the scrubber has to store.
    Entity* mover = make("Mover", 1.5f, 0.0f);
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), mover));
    Timeline& timeline = *info().timeline;
    editor::addTrackFromGenerator(timeline, tweens(), kPositionX);
    TimelineTrack* clips = editor::addTrackFromGenerator(timeline, tweens(), kPositionY);
    clips->convertTo(TrackType::Clips);
    timeline.seek(2.0f);
    frames(2);
    const char* title = ed().windows[editor::WINDOW_TIMELINE_EDITOR].title;
    ImGui::SetWindowPos(title, ImVec2(0.0f, 20.0f));
    ImGui::SetWindowSize(title, ImVec2(1200.0f, 400.0f));
    frames(2);
    // The button is pressed and released in separate frames because the menu opens on the release.
    // The mouse then leaves, but the menu has already noted where the click was, which is what
    // "Add At Cursor" uses.
    auto rightClick = [&](ImVec2 at) {
        mouse = at;
        frame();
        rightDown = true;
        frame();
        rightDown = false;
        frames(2);
        mouse = ImVec2(-100.0f, -100.0f);
    };
    auto menuItem = [&](const char* label) {
        ImGuiWindow* menu = window("##Popup_");
        ASSERT_NE(menu, nullptr) << "a menu for " << label;
        press(menu, {label});
    };
    // Assumes zoom 1 and a view that is not scrolled, which holds for the default settings and the
    // times used here.
    auto at = [&](int track, float time) {
        ImGuiWindow* view = window("/Timeline View_");
        return ImVec2(view->Pos.x + time * editor::kPixelsPerSecond, info().trackRowY.at(track) + 11.0f);
    };

    // "Add At Scrubber" on the keyframes row keys the current x there.
    rightClick(at(0, 4.0f));
    menuItem("Add At Scrubber");
    const auto& keys = timeline.getTrack(0)->trackData.keyframes();
    ASSERT_EQ(keys.size(), 1u);
    // The click was at 4 s, but the key belongs at the scrubber, which stands at 2 s.
    EXPECT_FLOAT_EQ(keys[0].time, 2.0f);
    EXPECT_FLOAT_EQ(keys[0].value.get<float>(), 1.5f);
    EXPECT_EQ(info().selectedTrack, 0);
    EXPECT_EQ(info().selectedItem, 0);
    // "Add At Cursor" on the clips row: a half-second clip where the mouse was.
    rightClick(at(1, 3.0f));
    menuItem("Add At Cursor");
    ASSERT_EQ(timeline.getTrack(1)->numItems(), 1u);
    const TimelineClip& clip = timeline.getTrack(1)->trackData.clips()[0];
    EXPECT_NEAR(clip.startTime, 3.0f, 0.01f);
    // Only the length is exact. The start comes from a pixel position and is checked with a
    // tolerance.
    EXPECT_FLOAT_EQ(clip.endTime - clip.startTime, 0.5f);

    // The item menus delete.
    rightClick(at(0, 2.0f));
    menuItem("Delete Keyframe");
    EXPECT_TRUE(timeline.getTrack(0)->trackData.keyframes().empty());
    // The new clip covers 3 s to 3.5 s, so 3.25 s is its middle. A click beside it would open the
    // row's menu, which has no item to delete it.
    rightClick(ImVec2(at(1, 3.25f).x, at(1, 0.0f).y));
    menuItem("Delete Clip");
    EXPECT_EQ(timeline.getTrack(1)->numItems(), 0u);
    EXPECT_EQ(info().selectedItem, -1);
}

// Mixes a clips track with vec2 values, a recording track, an inactive track, and a marker track
// that has no generator, so each drawing branch for these meets real data.
TEST_F(EditorTimeline, TheWholeEditorDrawsWithEveryKindOfTrack) {
    Entity* mover = make("Mover");
    ed().select(mover);
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), mover));
    Timeline& timeline = *info().timeline;
    TimelineTrack* clips = editor::addTrackFromGenerator(timeline, tweens(), kPositionX);
    clips->convertTo(TrackType::Clips);
    clips->addClip(EaseType::CUBIC_IN, glm::vec2(1.0f), glm::vec2(2.0f), 0.5f, 1.0f);
    editor::addTrackFromGenerator(timeline, tweens(), kPositionY)->setRecording(true);
    editor::addTrackFromGenerator(timeline, tweens(), "Entity/transform/rotation");
    timeline.setTrackActive(2, false);
    timeline.addTrack("Nothing/at all", TrackApplier())->trackData.reset(TrackType::Markers);
    timeline.getTrack(3)->trackData.markers().push_back(TimelineMarker{0.5f});
    info().selectTrack(0);
    info().selectedItem = 0;
    for (int i = 0; i < 3; ++i) {
        // The frames are run by hand here because frame() draws the timeline window and nothing
        // else of the editor.
        ImGui::NewFrame();
        editor::drawEditor(game.engine());
        ImGui::Render();
    }
    EXPECT_TRUE(ed().windows[editor::WINDOW_TIMELINE_EDITOR].open);
    ASSERT_NE(window("/Clip Info_"), nullptr);
    // Each track gets a row, including the inactive one and the one without a generator.
    EXPECT_EQ(info().trackRowY.size(), 4u);
    EXPECT_LT(info().trackRowY[0], info().trackRowY[1]);
}

// A timeline previewed in the editor (played, stepped, scrubbed) poses its
// entity only while the preview shows. However the preview ends, every value
// it changed is back, nothing counts as unsaved, and a save writes the level
// file as it was opened, byte for byte (Ctrl+S in the middle of a preview
// too). A pose kept on purpose is an edit: the level holds it unsaved, a save
// writes it, and undo puts the values back.
TEST_F(EditorTimeline, APreviewLeavesTheLevelAsItWasAndAKeptPoseIsAnUndoableEdit) {
    const std::string file = (folder / "Level.area.json").string();
    fs::copy_file(game::kMainLevelPath, file);
    // The whole file as text is what later saves are compared with, so even a change in formatting
    // or number output would show.
    const std::string opened = readTextFile(file);
    Area& level = game.loadArea(file);
    editor::setEditedSpace(ed(), &level);
    game.engine().setPendingMode(MODE_EDITOR);
    step();
    Entity* drone = level.findEntity("Drone_Angled (2)");
    ASSERT_NE(drone, nullptr);
    // The position and the colour are taken before a timeline is attached. They are the values
    // that the end of a preview has to bring back.
    const glm::vec3 placed = drone->transform().localPosition();
    const Color tint = drone->getComponent<SpriteComponent>()->color;
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), drone));
    // A function because one of the endings drops the timeline, after which the same tracks have
    // to be built on the new one.
    const auto buildTracks = [&] {
        Timeline& timeline = *info().timeline;
        timeline.setLength(2.0f);
        TimelineTrack* y = editor::addTrackFromGenerator(timeline, tweens(), kPositionY);
        y->addKeyframe(EaseType::LINEAR, placed.y, 0.0f);
        // From the placed height, y reaches 2.18 at 1 s and falls to -3 at 2 s, so the pose at 0.7
        // s lies on the first of these two slopes.
        y->addKeyframe(EaseType::LINEAR, 2.18f, 1.0f);
        y->addKeyframe(EaseType::LINEAR, -3.0f, 2.0f);
        TimelineTrack* x = editor::addTrackFromGenerator(timeline, tweens(), kPositionX);
        x->convertTo(TrackType::Clips);
        x->addClip(EaseType::LINEAR, placed.x, placed.x + 4.0f, 0.0f, 2.0f);
        TimelineTrack* color = editor::addTrackFromGenerator(timeline, tweens(), "Sprite/color");
        ASSERT_NE(color, nullptr);
        color->addKeyframe(EaseType::LINEAR, Color(1.0f, 0.0f, 0.0f, 1.0f), 0.0f);
        color->addKeyframe(EaseType::LINEAR, Color(0.0f, 0.0f, 1.0f, 1.0f), 2.0f);
    };
    buildTracks();
    frames(2);
    const std::string title = ed().windows[editor::WINDOW_TIMELINE_EDITOR].title;
    ImGui::SetWindowPos(title.c_str(), ImVec2(0.0f, 20.0f));
    ImGui::SetWindowSize(title.c_str(), ImVec2(1200.0f, 400.0f));
    frames(2);
    EXPECT_EQ(drone->transform().localPosition(), placed) << "a timeline only attached poses nothing";

    // Putting the values back must not be taken for an edit itself, hence the checks for no
    // unsaved edits and nothing to undo.
    const auto asOpened = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(drone->transform().localPosition(), placed);
        EXPECT_EQ(drone->getComponent<SpriteComponent>()->color, tint);
        EXPECT_FALSE(editor::hasUnsavedEdits(level));
        EXPECT_FALSE(editor::canUndo());
    };
    ScriptedCautions cautions;
    const auto save = [&] {
        // Written anew, without a question first.
        fs::remove(file);
        g_dialog.answer = file;
        // The file was removed just before, so what is read back was written by this save and is
        // not left from an earlier one.
        editor::actionSaveArea(ed(), game.engine());
        EXPECT_EQ(ScriptedCautions::asked, 0) << ScriptedCautions::title;
        return readTextFile(file);
    };
    // Played some frames, then scrubbed on the ruler: the drone is posed.
    const auto preview = [&] {
        pressMain({"Play Timeline"});
        frames(12);
        ASSERT_TRUE(info().timeline->isPlaying());
        pressMain({"##Pause Timeline"});
        ImGuiWindow* view = window("/Timeline View_");
        ASSERT_NE(view, nullptr);
        mouse = ImVec2(view->Pos.x + 0.7f * editor::kPixelsPerSecond, view->Pos.y - ImGui::GetFontSize());
        frame();
        down = true;
        frames(2);
        down = false;
        frame();
        mouse = ImVec2(-100.0f, -100.0f);
        frames(2);
        ASSERT_NEAR(info().timeline->currentTime(), 0.7f, 0.01f);
        ASSERT_NE(drone->transform().localPosition().y, placed.y) << "the preview shows the pose";
        ASSERT_NE(drone->getComponent<SpriteComponent>()->color, tint);
    };

    // Every way a preview ends puts the values back.
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    // These run one after another on the same drone, so each has to leave a timeline with its
    // tracks attached and the window open for the preview that follows.
    const Ending endings[] = {
        {"Stop", [&] { pressMain({"Stop"}); }},
        {"the window closed",
         [&] {
             ed().windows[editor::WINDOW_TIMELINE_EDITOR].open = false;
             // The window ends the preview when it finds itself closed, so frames have to run with
             // it closed before it is opened again.
             frames(2);
             ed().windows[editor::WINDOW_TIMELINE_EDITOR].open = true;
             frames(2);
         }},
        {"the timeline let go (the editor closes)",
         [&] {
             editor::releaseEditedTimeline();
             // Letting the timeline go also drops its tracks, so a new one is attached and filled
             // for the endings still to come.
             ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), drone));
             buildTracks();
             frames(2);
         }},
        {"Ctrl+S", [&] { EXPECT_TRUE(save() == opened) << "the save wrote the pose"; }},
        {"a prefab made of it (Ctrl+P)",
         [&] {
             const std::string made = (folder / "Made.prefab.json").string();
             g_dialog.answer = made;
             // The prefab is made from the selection. It is cleared again afterwards, so the later
             // endings run without one.
             ed().select(drone);
             editor::actionMakePrefab(ed(), game.engine());
             ed().clearSelection();
             JsonValue written;
             ASSERT_TRUE(JsonValue::parse(written, readTextFile(made)));
             // The file holds the placed height, which shows that the pose was taken off before
             // the entity was written and not after.
             EXPECT_EQ(written["transform"]["position"]["y"].getNumber(), static_cast<double>(placed.y));
         }},
        {"its prefab saved in Prefab Masters",
         [&] {
             Prefab* prefab = drone->prefabInstanceOf();
             ASSERT_NE(prefab, nullptr);
             std::string message;
             const std::string copy = (folder / "Drone.prefab.json").string();
             EXPECT_TRUE(editor::savePrefabChanges(game.engine().assets(), *prefab, *drone, copy, message)) << message;
             JsonValue written;
             ASSERT_TRUE(JsonValue::parse(written, readTextFile(copy)));
             JsonValue& color = written["components"]["Sprite"]["color"];
             // The channels are read as doubles and narrowed to float so that they can be compared
             // exactly with the colour in memory.
             EXPECT_EQ(Color(static_cast<float>(color["r"].getNumber()), static_cast<float>(color["g"].getNumber()),
                             static_cast<float>(color["b"].getNumber()), static_cast<float>(color["a"].getNumber())),
                       tint);
         }},
        {"another area opened (one that cannot be read: the level stays)",
         [&] {
             g_dialog.answer = (folder / "Missing.area.json").string();
             editor::actionOpenArea(ed(), game.engine());
         }},
        {"the game run from the editor",
         [&] {
             // The run's program keeps a copy of the level it was given.
             const std::string ran = (folder / "ran.area.json").string();
             // The level's path reaches the program as its second argument. Copying that file
             // keeps a record of what the run was given.
             const std::string program = (folder / "run.sh").string();
             writeTextFile(program, "#!/bin/sh\ncp \"$2\" \"" + ran + "\"\n");
             fs::permissions(program, fs::perms::owner_all);
             const fs::path here = fs::current_path();
             // The run is started with the test's folder as the current one, and the old folder is
             // restored right after.
             fs::current_path(folder);
             EXPECT_TRUE(editor::runEditedArea(level, program.c_str()));
             fs::current_path(here);
             // The copy is read as soon as runEditedArea returns, so that call has to wait for the
             // program to end.
             EXPECT_TRUE(readTextFile(ran) == opened) << "the run was given the pose";
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        preview();
        ending.end();
        asOpened(ending.name);
        // More frames follow because a timeline that is still applied would pose the drone again
        // here, after the first check had passed.
        frames(2);
        EXPECT_EQ(drone->transform().localPosition(), placed) << "nothing poses it after the preview";
    }
    EXPECT_TRUE(save() == opened) << "the level file changed";

    // Keep Pose: the shown values are the level's, one undo step.
    preview();
    // Taken while the preview shows. Keep Pose must leave these same values on the drone and turn
    // them into one undo step.
    const glm::vec3 posed = drone->transform().localPosition();
    pressMain({"Keep Pose"});
    frames(2);
    EXPECT_EQ(drone->transform().localPosition(), posed);
    EXPECT_TRUE(editor::hasUnsavedEdits(level)) << "a kept pose is an edit";
    ASSERT_TRUE(editor::canUndo());
    EXPECT_FALSE(save() == opened) << "the kept pose is saved";
    // A single undo has to bring back both the position and the colour, since the pose counts as
    // one edit.
    editor::undo();
    frames(2);
    EXPECT_EQ(drone->transform().localPosition(), placed);
    EXPECT_EQ(drone->getComponent<SpriteComponent>()->color, tint);
    EXPECT_TRUE(save() == opened) << "undone, the level is as it was opened";
    editor::redo();
    EXPECT_EQ(drone->transform().localPosition(), posed);
    // Undone once more, so the last part starts from the placed values.
    editor::undo();

    // Leaving the editor's own mode ends it too (a trial run begins so).
    preview();
    // Another way out of a preview: the mode changes while the window stays open, and a step alone
    // has to restore the drone.
    game.engine().setPendingMode(MODE_PAUSED);
    step();
    EXPECT_EQ(drone->transform().localPosition(), placed);
    EXPECT_EQ(drone->getComponent<SpriteComponent>()->color, tint);
    game.engine().setPendingMode(MODE_EDITOR);
    step();
    // Coming back to the editor's mode must not resume the old preview, so frames run before the
    // last check.
    frames(2);
    EXPECT_EQ(drone->transform().localPosition(), placed);
}

TEST(EditorTimelineMath, SnapClampResizeAndContentWidth) {
    struct Snap {
        float t;
        bool on;
        float amount;
        float expected;
    };
    // The time is rounded to the nearest multiple of the amount. 1.06 by 0.125 is 8.48 steps, so 8
    // steps or 1.0; 0.8 by 0.5 is 1.6 steps, so 2 steps or 1.0. A time of -0.3 by 0.25 goes to the
    // nearer -0.25.
    for (const Snap& c : {Snap{1.06f, true, 0.125f, 1.0f}, Snap{1.06f, false, 0.125f, 1.06f},
                          Snap{0.7f, true, 0.5f, 0.5f}, Snap{0.8f, true, 0.5f, 1.0f}, Snap{-0.3f, true, 0.25f, -0.25f}})
        EXPECT_FLOAT_EQ(editor::snapTime(c.t, c.on, c.amount), c.expected) << c.t << " by " << c.amount;

    // At 120 pixels per second, 10 s take 1200 pixels; the content is a tenth wider, which leaves
    // room past the end. Half the zoom halves the whole width.
    EXPECT_FLOAT_EQ(editor::timelineContentWidth(10.0f, 1.0f), 1320.0f);
    EXPECT_FLOAT_EQ(editor::timelineContentWidth(10.0f, 0.5f), 660.0f);

    // start, duration, length -> start
    EXPECT_FLOAT_EQ(editor::clampClipStart(-1.0f, 1.0f, 10.0f), 0.0f);
    // The latest start is length minus duration, here 10 - 1 = 9.
    EXPECT_FLOAT_EQ(editor::clampClipStart(9.5f, 1.0f, 10.0f), 9.0f);
    EXPECT_FLOAT_EQ(editor::clampClipStart(3.0f, 1.0f, 10.0f), 3.0f);
    // Here 10 - 12 would give -2, and the lower bound of 0 wins.
    EXPECT_FLOAT_EQ(editor::clampClipStart(3.0f, 12.0f, 10.0f), 0.0f) << "a clip longer than the timeline";

    // finishClipResize reads the global snap settings, so they are set to their defaults first.
    editor::timelineViewSettings() = editor::TimelineViewSettings{};
    TimelineClip clip;
    clip.startTime = 2.06f;
    clip.endTime = 1.0f;
    // The ends are in the wrong order. They are swapped to 1.0 and 2.06, and the snap brings the
    // second to 2.0.
    editor::finishClipResize(clip);
    EXPECT_FLOAT_EQ(clip.startTime, 1.0f);
    EXPECT_FLOAT_EQ(clip.endTime, 2.0f);

    EXPECT_EQ(editor::timelineFilePath("a/walk"), "a/walk.timeline.json");
    EXPECT_EQ(editor::timelineFilePath("a/walk.timeline.json"), "a/walk.timeline.json");
    // An empty result stands for an answer without a file name. A path made of the suffix alone
    // would put a nameless file into the folder.
    EXPECT_EQ(editor::timelineFilePath(""), "");
    EXPECT_EQ(editor::timelineFilePath("a/"), "");
}

// Draws single widgets in the window that GuiFrames opens, without the editor around them. The
// game is there for its tween system, which makes the timelines.
class TimelineWidgets : public ::testing::Test, protected GuiFrames {
protected:
    void SetUp() override { openGui(); }
    void TearDown() override { closeGui(); }
    HeadlessGame game;
};

// A timeline attached to an entity that is deleted and brought back by an
// undo is attached to it again: scrubbing shows it, Stop and Keep Pose work,
// KEY keys it. While the entity is deleted the window says why nothing shows.
// The timeline's entity deleted: the window says an undo brings it back.
// Another level opened then empties the history: it no longer says so.
TEST_F(EditorTimeline, AfterAnotherLevelIsOpenedTheTimelineOffersNoUndoOfTheDelete) {
    ScriptedCautions cautions;
    ScriptedCautions::answer = true;  // open without saving
    const std::string file = (folder / "Level.area.json").string();
    writeTextFile(file, R"({"entities": [{"name": "Crate"}]})");
    const std::string other = (folder / "Other.area.json").string();
    writeTextFile(other, R"({"entities": [{"name": "Barrel"}]})");
    Area& level = game.loadFreshArea(file);
    area = &level;
    editor::setEditedSpace(ed(), &level);
    game.engine().setPendingMode(MODE_EDITOR);
    step();
    Entity* crate = level.findEntity("Crate");
    ASSERT_NE(crate, nullptr);
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), crate));
    frames(2);
    // The entity goes, but the undo history can still bring it back, so the first text may offer
    // the undo.
    editor::deleteEntity(crate);
    step();
    frames(2);
    EXPECT_STREQ(editor::timelineEntityGoneText(), editor::kTimelineEntityGone);

    g_dialog.answer = other;
    editor::actionOpenArea(ed(), game.engine());
    step();
    frames(2);
    ASSERT_NE(game.engine().getArea()->findEntity("Barrel"), nullptr) << "the other level is open";
    // Opening another level has emptied the history. An offer to undo the delete would now promise
    // something that cannot happen.
    ASSERT_FALSE(editor::canUndo());
    EXPECT_STREQ(editor::timelineEntityGoneText(), editor::kTimelineEntityLost);
    EXPECT_EQ(std::string(editor::timelineEntityGoneText()).find("undo the delete"), std::string::npos);
}

// A timeline never writes over a file it did not come from without asking:
// a new one is attached unsaved, of no file (not the file of the one before
// it), so its first Save Animation asks for a file (the save dialog asks
// before it replaces one); a dialog cancelled leaves the file as it was.
TEST_F(EditorTimeline, ANewTimelineIsOfNoFileAndItsFirstSaveAsksWhereTo) {
    Entity* mover = make("Mover");
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), mover));
    EXPECT_FALSE(editor::timelineHasUnsavedEdits()) << "nothing keyed yet";
    TimelineTrack* x = editor::addTrackFromGenerator(*info().timeline, tweens(), kPositionX);
    // Each value equals its time, which gives three keys and a first file with content to protect.
    for (float t : {0.0f, 0.5f, 1.0f}) x->addKeyframe(EaseType::LINEAR, t, t);
    EXPECT_TRUE(editor::timelineHasUnsavedEdits());
    const std::string hpbob = (folder / "hpbob.timeline.json").string();
    g_dialog.answer = hpbob;
    editor::timelineSaveAnimation(info(), false);
    EXPECT_EQ(g_dialog.asked, 1);
    EXPECT_FALSE(editor::timelineHasUnsavedEdits());
    // Kept as text to prove that neither the cancelled save nor the later one of the other
    // timeline touches this file.
    const std::string threeKeys = readTextFile(hpbob);
    ASSERT_FALSE(threeKeys.empty());

    // Another entity's new timeline: of no file, and unsaved once keyed.
    Entity* other = make("Other");
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), other));
    // The path belongs to the timeline. Carried over, it would make the next plain save overwrite
    // the first entity's file.
    EXPECT_EQ(info().path, "");
    EXPECT_FALSE(editor::timelineHasUnsavedEdits());
    editor::addTrackFromGenerator(*info().timeline, tweens(), kPositionX)->addKeyframe(EaseType::LINEAR, 4.0f, 0.0f);
    EXPECT_TRUE(editor::timelineHasUnsavedEdits());
    g_dialog.ok = false;  // the designer cancels the dialog
    editor::timelineSaveAnimation(info(), false);
    EXPECT_EQ(g_dialog.asked, 2) << "Save Animation asked where to";
    EXPECT_EQ(readTextFile(hpbob), threeKeys);
    EXPECT_EQ(info().path, "");
    // A cancelled dialog saves nothing, so the timeline must go on counting as unsaved.
    EXPECT_TRUE(editor::timelineHasUnsavedEdits());
    // Saved where the designer says, it is that file's from then on.
    g_dialog.ok = true;
    g_dialog.answer = (folder / "one").string();
    editor::timelineSaveAnimation(info(), false);
    EXPECT_EQ(g_dialog.asked, 3);
    EXPECT_EQ(info().path, (folder / "one.timeline.json").string());
    EXPECT_EQ(readTextFile(hpbob), threeKeys);
    info().timeline->getTrack(0)->addKeyframe(EaseType::LINEAR, 5.0f, 1.0f);
    editor::timelineSaveAnimation(info(), false);
    EXPECT_EQ(g_dialog.asked, 3) << "its own file takes the save without a question";
    EXPECT_FALSE(editor::timelineHasUnsavedEdits());
}

// Once its entity is gone for good (another level opened), the window
// offers to attach a timeline to the entity selected; a timeline with keys
// not saved is dropped only when the designer says so.
TEST_F(EditorTimeline, ATimelineWhoseEntityWentWithItsLevelMakesWayForANewOne) {
    ScriptedCautions cautions;
    ScriptedCautions::answer = true;  // open without saving
    const std::string file = (folder / "Level.area.json").string();
    writeTextFile(file, R"({"entities": [{"name": "Crate"}]})");
    const std::string other = (folder / "Other.area.json").string();
    writeTextFile(other, R"({"entities": [{"name": "Barrel"}]})");
    Area& level = game.loadFreshArea(file);
    area = &level;
    editor::setEditedSpace(ed(), &level);
    game.engine().setPendingMode(MODE_EDITOR);
    step();
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), level.findEntity("Crate")));
    // An unsaved key, so that dropping this timeline later calls for a question.
    editor::addTrackFromGenerator(*info().timeline, tweens(), kPositionX)->addKeyframe(EaseType::LINEAR, 1.0f, 0.0f);
    g_dialog.answer = other;
    editor::actionOpenArea(ed(), game.engine());
    step();
    Entity* barrel = game.engine().getArea()->findEntity("Barrel");
    ASSERT_NE(barrel, nullptr);
    ed().select(barrel);
    frames(2);
    // Questions may have been asked already while the other level was opened, so the count is
    // compared with its value from here.
    const int asked = ScriptedCautions::asked;
    ScriptedCautions::answer = false;
    pressMain({"Attach Timeline To 'Barrel'"});
    EXPECT_EQ(ScriptedCautions::asked, asked + 1) << "its keys are not saved";
    // The entity went with its level, so the handle is empty, while the timeline and its one track
    // are still held.
    EXPECT_EQ(info().entity.get(), nullptr) << "Cancel keeps the timeline";
    EXPECT_EQ(info().timeline->numTracks(), 1u);
    ScriptedCautions::answer = true;
    // The same press with the other answer: now the old timeline is replaced by an empty one
    // without a file.
    pressMain({"Attach Timeline To 'Barrel'"});
    EXPECT_EQ(info().entity.get(), barrel);
    EXPECT_EQ(info().timeline->numTracks(), 0u);
    EXPECT_EQ(info().path, "");
}

TEST_F(EditorTimeline, ATimelineWhoseEntityIsDeletedAndBroughtBackIsAttachedToItAgain) {
    Area& level = game.loadFreshArea(game::kMainLevelPath);
    area = &level;
    editor::setEditedSpace(ed(), &level);
    game.engine().setPendingMode(MODE_EDITOR);
    step();
    Entity* player = level.findEntity("Player One");
    ASSERT_NE(player, nullptr);
    const float placedY = player->transform().localPosition().y;
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), player));
    Timeline& timeline = *info().timeline;
    timeline.setLength(2.0f);
    TimelineTrack* y = editor::addTrackFromGenerator(timeline, tweens(), kPositionY);
    y->addKeyframe(EaseType::LINEAR, placedY, 0.0f);
    // The height rises by 3 over 2 s, so the scrubber at 1 s shows 1.5 above the placed height.
    y->addKeyframe(EaseType::LINEAR, placedY + 3.0f, 2.0f);
    frames(2);
    const std::string title = ed().windows[editor::WINDOW_TIMELINE_EDITOR].title;
    ImGui::SetWindowPos(title.c_str(), ImVec2(0.0f, 20.0f));
    ImGui::SetWindowSize(title.c_str(), ImVec2(1200.0f, 400.0f));
    frames(2);
    // Scrubbed on the ruler to one second: the pose shows.
    const auto scrub = [&] {
        ImGuiWindow* view = window("/Timeline View_");
        ASSERT_NE(view, nullptr);
        // Aims at the ruler, one second to the right of the view's left edge. The button is held
        // for two frames so that the seek and the pose it causes are both drawn.
        mouse = ImVec2(view->Pos.x + 1.0f * editor::kPixelsPerSecond, view->Pos.y - ImGui::GetFontSize());
        frame();
        down = true;
        frames(2);
        down = false;
        frame();
        mouse = ImVec2(-100.0f, -100.0f);
        frames(2);
    };
    scrub();
    ASSERT_TRUE(editor::timelinePreviewOn());
    pressMain({"Stop"});
    ASSERT_FALSE(editor::timelinePreviewOn());

    editor::deleteEntity(player);
    step();
    frames(2);
    // The scrubber may still be moved, but without an entity no preview may start.
    scrub();
    EXPECT_FALSE(editor::timelinePreviewOn()) << "nothing to show while it is deleted";
    editor::undo();
    step();
    frames(2);
    // Looked up by name again, because the pointer from before the delete must not be used once
    // the step has freed the entity.
    Entity* back = level.findEntity("Player One");
    ASSERT_NE(back, nullptr);
    scrub();
    EXPECT_TRUE(editor::timelinePreviewOn()) << "scrubbing shows the timeline on the entity brought back";
    EXPECT_NEAR(back->transform().localPosition().y, placedY + 1.5f, 0.05f);
    pressMain({"Stop"});
    EXPECT_FALSE(editor::timelinePreviewOn());
    EXPECT_NEAR(back->transform().localPosition().y, placedY, 1e-4f) << "Stop puts the value back";
    const std::size_t keys = y->numItems();
    // The key goes to 1 s, between the two that are there, so it adds one and replaces none.
    info().addKey(*y, 1.0f, tweens());
    EXPECT_EQ(y->numItems(), keys + 1) << "KEY keys the entity brought back";
}

TEST_F(TimelineWidgets, TransportStepsBySpeedAndStaysInsideTheTimeline) {
    std::shared_ptr<Timeline> timeline = game.engine().getSystem<TweenAnimationSystem>()->makeTimeline();
    timeline->setLength(2.0f);
    // The ID is taken inside a frame because it depends on the window that is current there. The
    // transport is then drawn twice: the first frame serves the press, the second shows its
    // result. An ID that the transport does not draw has no effect, which the checks for a hidden
    // button rely on.
    auto pressButton = [&](const char* id) {
        beginFrame();
        const ImGuiID target = ImGui::GetID(id);
        endFrame();
        ImGui::ActivateItem(target);
        for (int i = 0; i < 2; ++i) {
            beginFrame();
            editor::drawTimelineTransport(*timeline);
            endFrame();
        }
    };
    pressButton("<");
    EXPECT_FLOAT_EQ(timeline->currentTime(), 0.0f) << "no step before the start";
    timeline->setSpeed(2.0f);
    pressButton(">");
    // One press moves by a frame of 1/60 s times the speed, so 2/60 s at speed 2.
    EXPECT_FLOAT_EQ(timeline->currentTime(), 2.0f / 60.0f);
    pressButton(">>");
    EXPECT_FLOAT_EQ(timeline->currentTime(), 2.0f);
    pressButton(">");
    EXPECT_FLOAT_EQ(timeline->currentTime(), 2.0f) << "no step past the end";
    pressButton("<<");
    EXPECT_FLOAT_EQ(timeline->currentTime(), 0.0f);
    // The button shows what a press does: play while stopped, pause while
    // playing.
    pressButton("##Pause Timeline");
    EXPECT_FALSE(timeline->isPlaying()) << "no pause button while stopped";
    pressButton("Play Timeline");
    EXPECT_TRUE(timeline->isPlaying());
    pressButton("Play Timeline");
    EXPECT_TRUE(timeline->isPlaying()) << "no play button while playing";
    pressButton("##Pause Timeline");
    EXPECT_FALSE(timeline->isPlaying());
}

TEST_F(TimelineWidgets, VariantFieldsFollowTheKindAndANoneValueIsNotEditable) {
    Variant vec2 = glm::vec2(1.0f, 2.0f);
    Variant none;
    beginFrame();
    // The return value tells whether the user changed the value in this frame. Without input it is
    // false for both kinds.
    EXPECT_FALSE(editor::inspectVariant("value", vec2));
    EXPECT_FALSE(editor::inspectVariant("empty", none));
    endFrame();

    // The vec2 field is a two-component drag: dragging its first part changes x only.
    bool changed = false;
    mouse = row(0, 20.0f);
    // Step 0 only hovers, step 1 presses, and steps 2 and 3 each drag 20 pixels to the right.
    for (int step = 0; step < 4; ++step) {
        down = step > 0;
        mouse.x += step > 1 ? 20.0f : 0.0f;
        beginFrame();
        // The |= evaluates the call in each round, so the field is drawn even after a change was
        // seen. A || with the flag first would skip it and break off the drag.
        changed |= editor::inspectVariant("value", vec2);
        EXPECT_FALSE(editor::inspectVariant("empty", none));
        endFrame();
    }
    down = false;
    beginFrame();
    editor::inspectVariant("value", vec2);
    endFrame();
    EXPECT_TRUE(changed);
    EXPECT_TRUE(vec2.holds<glm::vec2>()) << "the kind never changes";
    EXPECT_GT(vec2.get<glm::vec2>().x, 1.0f);
    EXPECT_FLOAT_EQ(vec2.get<glm::vec2>().y, 2.0f);
    EXPECT_TRUE(none.isNone());
}

// The whole editor drawn at the program's GUI font, the Timeline Editor
// opened for the first time with an active and an inactive track: every
// label of the track list shows whole, the time line gets real width, and
// the window leaves the Inspector and the Game View to be seen.
TEST_F(EditorTimeline, OpensAtTheGuiFontWithWholeLabelsAndAWideTimeLineBesideTheInspector) {
    Entity* mover = make("Mover");
    ed().select(mover);
    ASSERT_TRUE(editor::attachTimeline(info(), game.engine(), mover));
    Timeline& timeline = *info().timeline;
    for (const char* path : {kPositionX, "Entity/transform/scale/y"})
        ASSERT_NE(editor::addTrackFromGenerator(timeline, tweens(), path), nullptr) << path;
    // The inactive track is drawn with fewer buttons, which the counts of REC and KEY below depend
    // on.
    editor::timelineToggleTrack(info(), 1);
    ASSERT_FALSE(timeline.isTrackActive(1));
    const std::vector<std::string> names{timeline.getTrack(0)->name, timeline.getTrack(1)->name};

    editor::EditorWindow& inspectorEntry = ed().windows[editor::WINDOW_INSPECTOR];
    // The record is shared with other tests, so the inspector's state is noted here and put back
    // at the end.
    const bool inspectorWasOpen = inspectorEntry.open;
    editor::openWindow(ed().windows, editor::WINDOW_INSPECTOR);
    editor::tiledLayout() = true;
    const auto rectOf = [](const ImGuiWindow* w) {
        return Rect2f{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
    };
    // Edges that merely touch count as apart, since tiled windows share them.
    const auto apart = [](const Rect2f& a, const Rect2f& b) {
        return a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
    };
    // The large display gives the strip below the game view plenty of room, and the small one
    // shows that the minimum width still holds.
    for (const ImVec2 display : {ImVec2(1920.0f, 1080.0f), ImVec2(1280.0f, 720.0f)}) {
        SCOPED_TRACE(display.x);
        EditorGui gui(display, EditorGui::Font::Program);
        const auto draw = [&] { editor::drawEditor(game.engine()); };
        // Opened from the menu bar: the work area is below it by then.
        editor::EditorWindow& entry = ed().windows[editor::WINDOW_TIMELINE_EDITOR];
        // Closed for one frame first, so the window opens into a layout that already knows the
        // menu bar's height.
        entry.open = entry.openRequest = false;
        gui.frame(draw);
        editor::openWindow(ed().windows, editor::WINDOW_TIMELINE_EDITOR);
        for (int i = 0; i < 3; ++i) gui.frame(draw);

        ImGuiWindow* timelineWindow = mainWindow();
        ImGuiWindow* inspector = ImGui::FindWindowByName(inspectorEntry.title);
        ImGuiWindow* gameView = ImGui::FindWindowByName("Game View");
        ImGuiWindow* list = window("/Track List_");
        ImGuiWindow* view = window("/Timeline View_");
        ASSERT_TRUE(timelineWindow && inspector && gameView && list && view);
        const Rect2f r = rectOf(timelineWindow);
        EXPECT_TRUE(apart(r, rectOf(inspector))) << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1;
        EXPECT_TRUE(apart(r, rectOf(gameView))) << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1;

        // Glyphs cut by a widget's edge are not among the rendered lines.
        std::string shown;
        // The line breaks keep text from two widgets from joining into a match that is not on the
        // screen.
        for (const EditorGui::RenderedLine& line : EditorGui::renderedLines(list)) shown += line.text + "\n";
        std::size_t recs = 0, keys = 0;
        for (std::size_t at = shown.find("REC"); at != std::string::npos; at = shown.find("REC", at + 1)) ++recs;
        for (std::size_t at = shown.find("KEY"); at != std::string::npos; at = shown.find("KEY", at + 1)) ++keys;
        // The active track shows REC and KEY, the inactive one KEY alone. A label cut off at an
        // edge would be missing from the count.
        EXPECT_EQ(recs, 1u) << shown;
        EXPECT_EQ(keys, 2u) << shown;
        for (const std::string& name : names) {
            std::string glyphs;  // spaces draw nothing
            for (const char c : name)
                if (c != ' ') glyphs += c;
            EXPECT_NE(shown.find(glyphs), std::string::npos) << name << " in\n" << shown;
        }

        // The time line: wider than the track list where the strip below the
        // Game View has the room, and some 16 characters at the least.
        const float fontSize = ImGui::GetFontSize();
        // Half a pixel of slack covers sizes rounded to whole pixels.
        EXPECT_GE(view->Size.x, 16.0f * fontSize - 0.5f);
        if (display.x >= 1920.0f) {
            EXPECT_GT(view->Size.x, list->Size.x);
        }
        EXPECT_LE(r.x1, display.x);
        EXPECT_LE(r.y1, display.y);
    }
    inspectorEntry.open = inspectorEntry.openRequest = inspectorWasOpen;
}

}  // namespace
}  // namespace oska::test
