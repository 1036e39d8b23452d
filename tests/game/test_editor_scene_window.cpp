#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_prefab_masters.h"
#include "game/editor/oska_editor_scene_window.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_state.h"
#include "support/oska_pointer.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

using EditorScene = EditorFixture;

TEST(EditorSceneRules, PlayButtonCycleTimeScaleAndSearch) {
    EXPECT_EQ(editor::nextPlayMode(MODE_PLAYING), MODE_EDITOR);
    EXPECT_EQ(editor::nextPlayMode(MODE_EDITOR), MODE_PAUSED);
    EXPECT_EQ(editor::nextPlayMode(MODE_PAUSED), MODE_PLAYING);

    struct Search {
        const char* name;
        const char* search;
        bool passes;
    };
    const Search cases[] = {
        {"BomberDrone", "drone", true},  {"Turret_Left", "turret,door", true}, {"Big Door", "turret,door", true},
        {"Platform", "turret,door", false}, {"Anything", "", true},           {"Anything", ",", false},
        {"Crate", "a, b", true},           {"xyz", "a, b", false},
    };
    for (const Search& c : cases) EXPECT_EQ(editor::passesSearch(c.name, c.search, 0.65f), c.passes) << c.name << " / " << c.search;
}

TEST_F(EditorScene, TimeScaleIsClampedAndStepFrameRunsOneStepThenPauses) {
    Engine& engine = game.engine();
    for (const auto& [in, out] : {std::pair{25.0f, 10.0f}, {-1.0f, 0.0f}, {2.5f, 2.5f}}) {
        editor::setTimeScale(engine, in);
        EXPECT_FLOAT_EQ(engine.timeScale(), out);
    }
    editor::setTimeScale(engine, 1.0f);

    engine.setPendingMode(MODE_EDITOR);
    game.step();
    EXPECT_FALSE(editor::serveStepFrame(engine)) << "nothing requested";
    editor::requestStepFrame();
    EXPECT_TRUE(editor::serveStepFrame(engine));
    EXPECT_EQ(engine.getMode(), MODE_PLAYING) << "the step ran in play mode";
    EXPECT_EQ(engine.getPendingMode(), MODE_PAUSED);
    game.step();
    EXPECT_EQ(engine.getMode(), MODE_PAUSED);
}

TEST_F(EditorScene, NewEntityIsPlacedAtTheViewCentreAndSelected) {
    area->camera.setPosition(glm::vec3(2.0f, 1.0f, 0.0f));
    ASSERT_FALSE(area->unsavedEdits());
    Entity* entity = editor::newEntityAtViewCentre(*area);
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(area->unsavedEdits());
    EXPECT_EQ(entity->name(), "New Entity");
    EXPECT_EQ(entity->transform().localPosition(), glm::vec3(6.0f, 3.5f, 0.0f));
    EXPECT_TRUE(ed().isSelected(entity));
    // One step: undo takes it away, redo brings it back where it stood,
    // selected, as the same entity.
    ASSERT_EQ(editor::getUndoStack().size(), 1u);
    const EntityHandle made(entity);
    editor::undo();
    EXPECT_EQ(made.get(), nullptr);
    EXPECT_TRUE(ed().isSelectionEmpty());
    game.step();
    editor::redo();
    ASSERT_NE(made.get(), nullptr);
    EXPECT_EQ(made.get()->name(), "New Entity");
    EXPECT_EQ(made.get()->transform().localPosition(), glm::vec3(6.0f, 3.5f, 0.0f));
    EXPECT_TRUE(ed().isSelected(made.get()));
}

// Looking around the level moves the editor's view, never the camera a save
// writes: panning with the right button and zooming with the wheel in the
// Game View, double-clicking an entity in the Scene list, Prefab Masters'
// "Go To Instance". None of them is an unsaved edit of the level, and a save
// after them writes the camera the file had.
TEST_F(EditorScene, MovingTheViewChangesNothingASaveWrites) {
    area->camera.setWindowSize(1600, 900);
    area->camera.setPosition(glm::vec3(-8.0f, -1.0f, 0.0f));
    make("Far", 30.0f, 12.0f);
    auto cameraSaved = [&] {
        JsonValue written;
        area->write(written);
        return JsonValue::toString(*written.find("camera"), false);
    };
    const std::string before = cameraSaved();

    EditorGui gui;
    ImGui::GetIO().MouseDoubleClickTime = 0.3f;
    const std::function<void()> draw = [&] { editor::drawEditor(game.engine()); };
    gui.frame(draw);
    gui.frame(draw);  // the layout settles once the menu bar has a height

    const struct {
        const char* name;
        std::function<void()> move;
    } moves[] = {
        {"a pan with the right button in the Game View",
         [&] {
             editor::onMouseButton(pointerAt(area->camera, {2.0f, 2.0f}, 2), false);
             editor::onMouseMove(pointerAt(area->camera, {4.0f, 3.0f}, 2), false);
             editor::onMouseRelease(pointerAt(area->camera, {4.0f, 3.0f}, 0), false);
         }},
        {"a zoom with the wheel in the Game View", [&] { editor::onScroll(ScrollEvent{0.0, 4.0}, false); }},
        {"a double-click on an entity in the Scene list",
         [&] {
             ImGuiWindow* list = nullptr;
             for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                 if (w->Active && std::strstr(w->Name, "Entity List Drop Area")) list = w;
             ASSERT_NE(list, nullptr);
             const ImVec2 row(list->DC.CursorStartPos.x + 40.0f,
                              list->DC.CursorStartPos.y + ImGui::GetFontSize() * 0.5f);
             gui.click(row, draw);
             gui.click(row, draw);
             gui.mouse = EditorGui::GuiAway();
             gui.frame(draw);
         }},
        {"Go To Instance", [&] { editor::goToInstance(*area, *make("Other", -20.0f, 5.0f)); }},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        const Area::CameraPlacement view = Area::placementOf(area->camera);
        m.move();
        EXPECT_NE(Area::placementOf(area->camera), view) << "the view moved";
        EXPECT_EQ(cameraSaved(), before);
        EXPECT_FALSE(area->unsavedEdits());
    }
    EXPECT_EQ(area->levelCamera().position, glm::vec3(-8.0f, -1.0f, 0.0f));
}

// A double click on an entity in the Scene list leaves exactly that entity
// selected, whatever was selected before (that entity among others, or
// alone, whose first click takes it out of the selection), and puts it in
// the middle of the view, zoomed or not.
TEST_F(EditorScene, ADoubleClickSelectsExactlyThatEntityAndCentresTheViewOnIt) {
    area->camera.setWindowSize(1600, 900);
    Entity* a = make("A", 3.0f, 2.0f);
    Entity* b = make("B", 30.0f, 12.0f);
    Entity* c = make("C", -7.0f, 4.0f);
    EditorGui gui;
    ImGui::GetIO().MouseDoubleClickTime = 0.3f;
    const std::function<void()> draw = [&] { editor::drawEditor(game.engine()); };
    gui.frame(draw);
    gui.frame(draw);  // the layout settles once the menu bar has a height
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, "Entity List Drop Area")) list = w;
    ASSERT_NE(list, nullptr);
    const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    // B is the second root listed.
    const ImVec2 start = list->DC.CursorStartPos;
    const ImVec2 rowB(start.x + 40.0f, start.y + ImGui::GetFontSize() * 0.5f + line);

    struct Case {
        const char* what;
        std::vector<Entity*> before;
        float zoom;
    };
    const Case cases[] = {
        {"nothing selected", {}, 1.0f},
        {"that entity alone selected", {b}, 1.0f},
        {"others selected", {a, c}, 1.0f},
        {"that entity among others", {a, b, c}, 1.0f},
        {"nothing selected, the view zoomed out", {}, 0.5f},
        {"that entity alone selected, the view zoomed in", {b}, 2.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ed().clearSelection();
        for (Entity* e : k.before) ed().select(e);
        area->camera.setPosition(glm::vec3(0.0f));
        area->camera.setZoom(glm::vec3(k.zoom, k.zoom, 1.0f));
        gui.click(rowB, draw);
        gui.click(rowB, draw);
        gui.mouse = EditorGui::GuiAway();
        gui.frame(draw);
        gui.frame(draw);
        ASSERT_EQ(ed().selection.items.size(), 1u);
        EXPECT_TRUE(ed().isSelected(b));
        const glm::vec2 centre = area->camera.viewToWorld(8.0f, 4.5f);
        EXPECT_NEAR(centre.x, 30.0f, 1e-3f);
        EXPECT_NEAR(centre.y, 12.0f, 1e-3f);
        // Long enough after, a single click is a click again: it takes B out.
        for (int i = 0; i < 30; ++i) gui.frame(draw);
    }
    gui.click(rowB, draw);
    EXPECT_FALSE(ed().isSelected(b)) << "a single click still toggles";
}

// The items the mouse hovers walking down a column of the window, row by row,
// each once, in order.
std::vector<ImGuiID> hoveredDown(EditorGui& gui, const ImGuiWindow& window, float x,
                                 const std::function<void()>& draw) {
    std::vector<ImGuiID> seen;
    const float step = ImGui::GetFontSize() * 0.5f;
    for (float y = window.Pos.y; y < window.Pos.y + window.Size.y; y += step) {
        gui.mouse = ImVec2(x, y);
        gui.frame(draw);
        const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
        if (id != 0 && std::find(seen.begin(), seen.end(), id) == seen.end()) seen.push_back(id);
    }
    gui.mouse = EditorGui::GuiAway();
    return seen;
}

TEST_F(EditorScene, TheWholeEditorDrawsHeadlessWithAHierarchy) {
    EditorGui gui;
    const std::function<void()> draw = [&] { editor::drawEditor(game.engine()); };
    Entity* parent = make("Parent");
    Entity* child = parent->addChild("Child");
    Entity* hidden = parent->addChild("Hidden");
    hidden->setActive(false);
    Entity* selected = make("Selected");
    ed().select(selected);
    editor::requestStepFrame();
    for (int frame = 0; frame < 3; ++frame) gui.frame(draw);
    EXPECT_FALSE(editor::serveStepFrame(game.engine())) << "the request was served by the drawing";
    for (const char* name : {"Game View", "##MainMenuBar"}) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        EXPECT_TRUE(w && w->Active) << name;
    }
    for (int index : {editor::WINDOW_SCENE, editor::WINDOW_INSPECTOR, editor::WINDOW_ASSET_LIBRARY,
                      editor::WINDOW_ASSET_PREVIEW}) {
        EXPECT_TRUE(ed().windows[index].open) << index;
        ImGuiWindow* w = ImGui::FindWindowByName(ed().windows[index].title);
        EXPECT_TRUE(w && w->Active) << ed().windows[index].title;
    }

    // The Scene window's entity list: a node per root entity, and under the
    // opened parent its children, the switched-off one too.
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, "Entity List Drop Area")) list = w;
    ASSERT_NE(list, nullptr);
    // A node's id: "##node" under its entity's serial number, under the list for a
    // root and under its parent's node otherwise (an open node pushes its id).
    std::function<ImGuiID(Entity*)> nodeId = [&](Entity* e) {
        const int serial = static_cast<int>(e->serial());
        const ImGuiID under = e->parent() ? nodeId(e->parent()) : list->ID;
        return ImHashStr("##node", 0, ImHashData(&serial, sizeof(serial), under));
    };
    list->StateStorage.SetInt(nodeId(parent), 1);
    gui.frame(draw);
    const std::vector<ImGuiID> rows = hoveredDown(gui, *list, list->Pos.x + 40.0f, draw);
    const auto row = [&](Entity* e) { return std::find(rows.begin(), rows.end(), nodeId(e)) - rows.begin(); };
    for (Entity* e : {parent, child, hidden, selected})
        EXPECT_LT(row(e), static_cast<std::ptrdiff_t>(rows.size())) << e->name() << " is not listed";
    EXPECT_EQ(row(child), row(parent) + 1) << "the children follow their parent";
    EXPECT_EQ(row(hidden), row(child) + 1);
    EXPECT_FALSE(rows.empty());
}

TEST_F(EditorScene, DroppingANodeOnAnotherMakesItAChild) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280.0f, 720.0f);
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    Entity* a = make("A");
    Entity* b = make("B");  // listed second: the list is walked from its end
    auto frame = [&](ImVec2 mouse, bool down) {
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        editor::drawEditor(game.engine());
        ImGui::Render();
    };
    frame(ImVec2(-1.0f, -1.0f), false);
    frame(ImVec2(-1.0f, -1.0f), false);  // the layout settles once the menu bar has a height
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* window : context->Windows)
        if (std::strstr(window->Name, "Entity List Drop Area")) list = window;
    ASSERT_NE(list, nullptr);
    const float row = context->FontSize + context->Style.ItemSpacing.y;
    const ImVec2 rowA(list->DC.CursorStartPos.x + 40.0f, list->DC.CursorStartPos.y + context->FontSize * 0.5f);
    const ImVec2 rowB(rowA.x, rowA.y + row);

    ASSERT_FALSE(area->unsavedEdits());
    frame(rowB, false);
    frame(rowB, true);
    for (int i = 1; i <= 4; ++i) frame(ImVec2(rowB.x, rowB.y + (rowA.y - rowB.y) * static_cast<float>(i) / 4.0f), true);
    frame(rowA, true);
    frame(rowA, false);
    frame(rowA, false);

    EXPECT_EQ(b->parent(), a);
    EXPECT_TRUE(area->unsavedEdits()) << "an edit of the level";

    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
}

// A switched-off entity, root or child, is still listed (dimmed), and its
// context menu switches it on again.
TEST_F(EditorScene, InactiveEntitiesAreListedAndCanBeSwitchedOnAgain) {
    Entity* parent = make("Parent");
    Entity* kid = parent->addChild("Kid");
    kid->setActive(false);
    Entity* sleeper = make("Sleeper");
    sleeper->setActive(false);
    Entity* gone = make("Gone");
    gone->setActive(false);
    gone->deleteSelf();
    EXPECT_EQ(editor::hierarchyRoots(*area), (std::vector<Entity*>{parent, sleeper}));

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280.0f, 720.0f);
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    auto frame = [&](ImVec2 mouse, bool left, bool right) {
        io.MousePos = mouse;
        io.MouseDown[0] = left;
        io.MouseDown[1] = right;
        ImGui::NewFrame();
        editor::drawEditor(game.engine());
        ImGui::Render();
    };
    auto click = [&](ImVec2 at, bool right) {
        frame(at, false, false);
        frame(at, !right, right);
        frame(at, false, false);
        frame(at, false, false);
    };
    const ImVec2 away(-1.0f, -1.0f);
    frame(away, false, false);
    frame(away, false, false);  // the layout settles once the menu bar has a height
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* window : context->Windows)
        if (std::strstr(window->Name, "Entity List Drop Area")) list = window;
    ASSERT_NE(list, nullptr);
    const float row = context->FontSize + context->Style.ItemSpacing.y;
    const ImVec2 start = list->DC.CursorStartPos;
    auto rowAt = [&](int index) {
        return ImVec2(start.x + 60.0f, start.y + context->FontSize * 0.5f + row * static_cast<float>(index));
    };
    // Right-click the row, then pick the menu's only entry.
    auto toggleActive = [&](ImVec2 at) {
        click(at, true);
        ImGuiWindow* menu = nullptr;
        for (ImGuiWindow* window : context->Windows)
            if ((window->Flags & ImGuiWindowFlags_Popup) && window->Active) menu = window;
        ASSERT_NE(menu, nullptr) << "no context menu";
        click(ImVec2(menu->DC.CursorStartPos.x + 10.0f, menu->DC.CursorStartPos.y + context->FontSize * 0.5f), false);
    };

    ASSERT_FALSE(area->unsavedEdits());
    toggleActive(rowAt(1));
    EXPECT_TRUE(sleeper->isActive());
    EXPECT_TRUE(area->unsavedEdits()) << "no step records it, but the level holds an edit";

    // Open the parent on its arrow: the inactive child is listed below it.
    click(ImVec2(start.x + context->FontSize * 0.5f, rowAt(0).y), false);
    toggleActive(rowAt(1));
    EXPECT_TRUE(kid->isActive());
    EXPECT_TRUE(parent->isActive());

    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
}

}  // namespace
}  // namespace oska::test

#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_undo.h"
#include "support/oska_test_support.h"

namespace oska::test {
namespace {

TEST_F(EditorScene, APrefabFromThePrefabsMenuLandsAtTheViewCentre) {
    TempWorkingDirectory dir;
    writeTextFile("assets/prefabs/crate.prefab.json", R"({"name": "Crate"})");
    Entity* crate = editor::instantiatePrefabAtViewCentre(*area, "assets/prefabs/crate.prefab.json");
    ASSERT_NE(crate, nullptr);
    EXPECT_FLOAT_EQ(crate->transform().localPosition().x, 8.0f);
    EXPECT_FLOAT_EQ(crate->transform().localPosition().y, 4.5f);
}

// Every way the editor makes something is one undo step and an edit not yet
// saved: undo takes the thing away, redo brings it back.
TEST_F(EditorScene, EveryWayOfMakingSomethingIsOneStepAndAnUnsavedEdit) {
    TempWorkingDirectory dir;
    writeTextFile("assets/prefabs/crate.prefab.json", R"({"name": "Crate"})");
    Entity* shelf = make("Shelf");
    const struct {
        const char* way;
        std::function<Entity*()> make;
    } cases[] = {
        {"New Entity", [&] { return editor::newEntityAtViewCentre(*area); }},
        {"Add Child", [&] { return editor::newChildWithUndo(shelf); }},
        {"the Prefabs menu", [&] { return editor::instantiatePrefabAtViewCentre(*area, "assets/prefabs/crate.prefab.json"); }},
        {"a prefab dropped on the Game View",
         [&] { return editor::instantiatePrefabWithUndo(*area, "assets/prefabs/crate.prefab.json", {1.0f, 2.0f}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        area->setUnsavedEdits(false);
        const std::size_t steps = editor::getUndoStack().size();
        Entity* made = c.make();
        ASSERT_NE(made, nullptr);
        const EntityHandle key(made);
        EXPECT_EQ(editor::getUndoStack().size(), steps + 1);
        EXPECT_TRUE(area->unsavedEdits());
        EXPECT_TRUE(ed().isSelected(made));
        area->setUnsavedEdits(false);
        editor::undo();
        flush();
        EXPECT_EQ(key.get(), nullptr) << "undo takes it away";
        EXPECT_TRUE(area->unsavedEdits());
        editor::redo();
        EXPECT_NE(key.get(), nullptr) << "redo brings it back";
    }
}

}  // namespace
}  // namespace oska::test

namespace oska::test {
namespace {

// The rows of the Scene list are as the designer left them through a trial
// run: a row opened before is open after it, and no other row opens by
// itself (the entities come back as new objects).
TEST_F(EditorScene, TheRowsStayAsTheDesignerLeftThemThroughATrialRun) {
    Entity* a = make("A");
    a->addChild("Achild");
    Entity* b = make("B");
    b->addChild("Bchild");
    game.engine().toggleEditor();
    game.step();
    ASSERT_TRUE(game.engine().isEditorOpen());
    EditorGui gui;
    const std::function<void()> draw = [&] { editor::drawEditor(game.engine()); };
    const auto list = [] {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strstr(w->Name, "Entity List Drop Area")) return w;
        return static_cast<ImGuiWindow*>(nullptr);
    };
    const auto rows = [&] {
        std::vector<std::string> out;
        if (ImGuiWindow* w = list())
            for (const EditorGui::RenderedLine& line : EditorGui::renderedLines(w)) out.push_back(line.text);
        return out;
    };
    // Steps run with the engine's own GUI context current.
    const auto step = [&](int n) {
        ImGui::SetCurrentContext(gui.previous());
        game.step(n);
        ImGui::SetCurrentContext(gui.context());
    };
    for (int i = 0; i < 3; ++i) gui.frame(draw);
    ASSERT_NE(list(), nullptr);
    const std::vector<std::string> closed = rows();
    const auto at = std::find(closed.begin(), closed.end(), "B");
    ASSERT_NE(at, closed.end()) << ::testing::PrintToString(closed);
    // B's row opened with a click on its arrow.
    const float rowHeight = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 arrow(list()->DC.CursorStartPos.x + ImGui::GetFontSize() * 0.5f,
                       list()->DC.CursorStartPos.y + ImGui::GetFontSize() * 0.5f +
                           rowHeight * static_cast<float>(at - closed.begin()));
    gui.click(arrow, draw);
    gui.mouse = EditorGui::GuiAway();
    for (int i = 0; i < 2; ++i) gui.frame(draw);
    const std::vector<std::string> before = rows();
    ASSERT_NE(std::find(before.begin(), before.end(), "Bchild"), before.end()) << ::testing::PrintToString(before);
    ASSERT_EQ(std::find(before.begin(), before.end(), "Achild"), before.end());

    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        editor::actionPlayMode(ed(), game.engine());
        step(1);
        ASSERT_TRUE(editor::trialRunOn(game.engine()));
        step(3);
        for (int i = 0; i < 2; ++i) gui.frame(draw);
        editor::actionEditorMode(ed(), game.engine());
        step(1);
        ASSERT_FALSE(editor::trialRunOn(game.engine()));
        for (int i = 0; i < 3; ++i) gui.frame(draw);
        EXPECT_EQ(rows(), before);
    }
    game.engine().toggleEditor();
    step(1);
}

}  // namespace
}  // namespace oska::test
