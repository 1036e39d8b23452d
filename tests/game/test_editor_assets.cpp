#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_texture.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_combat_component.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_game_view.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_prefab_masters.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_state.h"
#include "support/oska_gui_frames.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

TEST(EditorAssetRules, ShortNamesAndTheLoadedRule) {
    struct Case {
        const char* name;
        const char* shortName;
    };
    const Case cases[] = {{"assets/animations/player/run.png", "run.png"},
                          {"assets\\audio\\boom.audiosfx.json", "boom.audiosfx.json"},
                          {"mixed/dir\\file.lua", "file.lua"},
                          {"plain", "plain"},
                          {"trailing/", ""}};
    for (const Case& c : cases) EXPECT_EQ(editor::shortAssetName(c.name), c.shortName) << c.name;
}

using EditorAssetPreview = EditorFixture;

TEST_F(EditorAssetPreview, SettersReleaseTheOldHandleAndTheWrongKindThrows) {
    Assets& assets = game.engine().assets();
    editor::AssetPreview preview;
    EXPECT_EQ(preview.kind(), editor::AssetPreview::None);
    EXPECT_THROW(preview.texture(), std::bad_cast);

    AssetHandle<RenderMaterial2> material = assets.createMaterial("preview material", TEXTURED, ALPHA_BLENDING);
    AssetEntry* materialEntry = material.entry();
    ASSERT_NE(materialEntry, nullptr);
    preview.setMaterial(material);
    EXPECT_EQ(materialEntry->count(), 2);
    EXPECT_TRUE(editor::isAssetLoaded(*materialEntry));
    EXPECT_EQ(preview.kind(), editor::AssetPreview::Material);
    EXPECT_EQ(preview.material(), material);
    EXPECT_THROW(preview.soundFx(), std::bad_cast);

    // The preview holds the only handle left: a texture in its place frees the
    // material.
    material.release();
    EXPECT_EQ(materialEntry->count(), 1);
    AssetHandle<Texture2D> texture = assets.createTexture("preview texture", false);
    preview.setTexture(texture);
    EXPECT_EQ(materialEntry->count(), 0);
    EXPECT_EQ(materialEntry->payload(), nullptr);
    EXPECT_FALSE(editor::isAssetLoaded(*materialEntry));
    EXPECT_EQ(texture.entry()->count(), 2);
    EXPECT_THROW(preview.material(), std::bad_cast);

    // Setting the asset it holds again keeps it alive.
    preview.setTexture(preview.texture());
    EXPECT_EQ(texture.entry()->count(), 2);
    preview.name = "x";
    preview.clear();
    EXPECT_EQ(preview.kind(), editor::AssetPreview::None);
    EXPECT_TRUE(preview.name.empty());
    EXPECT_EQ(texture.entry()->count(), 1);
}

TEST_F(EditorAssetPreview, ClickingAnEntryTwiceClearsTheNameButKeepsTheAsset) {
    Assets& assets = game.engine().assets();
    AssetHandle<Texture2D> first = assets.createTexture("assets/graphics/one.png", false);
    AssetHandle<Texture2D> second = assets.createTexture("assets/graphics/two.png", false);
    AssetEntry* shader = assets.addAsset(AssetType::SHADER, "assets/shaders/s", "assets/shaders/s");
    editor::AssetPreview& preview = ed().preview;

    editor::previewAssetEntry(ed(), game.engine(), AssetType::TEXTURE, *first.entry());
    EXPECT_EQ(preview.name, "assets/graphics/one.png");
    EXPECT_EQ(preview.texture(), first);
    editor::previewAssetEntry(ed(), game.engine(), AssetType::TEXTURE, *first.entry());
    EXPECT_EQ(preview.name, "");
    EXPECT_EQ(preview.texture(), first) << "the asset stays shown";
    editor::previewAssetEntry(ed(), game.engine(), AssetType::TEXTURE, *second.entry());
    EXPECT_EQ(preview.name, "assets/graphics/two.png");
    EXPECT_EQ(preview.texture(), second);
    EXPECT_EQ(first.entry()->count(), 1);
    // Kinds the preview does not take leave its asset alone.
    editor::previewAssetEntry(ed(), game.engine(), AssetType::SHADER, *shader);
    EXPECT_EQ(preview.name, "assets/shaders/s");
    EXPECT_EQ(preview.texture(), second);
    preview.clear();
}

// The drag sources alone: what a target receives, and the tooltip.
class EditorDragSources : public EditorFixture, protected GuiFrames {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        openGui();
    }
    void TearDown() override {
        closeGui();
        EditorFixture::TearDown();
    }
    // Drags from a source button to a target button; returns the bytes the
    // target accepted under `type` (empty when none), and whether a tooltip
    // window was up while dragging.
    std::string dragAndDrop(const std::function<void()>& source, const char* type, bool* tooltip) {
        std::string received;
        const ImVec2 from(40.0f, 40.0f), to(40.0f, 240.0f);
        const auto draw = [&] {
            beginFrame();
            ImGui::SetCursorScreenPos(ImVec2(from.x - 20.0f, from.y - 10.0f));
            ImGui::Button("source", ImVec2(40.0f, 20.0f));
            source();
            ImGui::SetCursorScreenPos(ImVec2(to.x - 20.0f, to.y - 10.0f));
            ImGui::Button("target", ImVec2(40.0f, 20.0f));
            if (ImGui::BeginDragDropTarget()) {
                if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(type))
                    received.assign(static_cast<const char*>(payload->Data),
                                    static_cast<std::size_t>(payload->DataSize));
                ImGui::EndDragDropTarget();
            }
            endFrame();
            for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                if (w->Active && std::strstr(w->Name, "##Tooltip")) *tooltip = true;
        };
        mouse = from;
        down = false;
        draw();
        down = true;
        draw();
        for (int i = 1; i <= 6; ++i) {
            mouse = ImVec2(from.x, from.y + (to.y - from.y) * static_cast<float>(i) / 6.0f);
            draw();
        }
        down = false;
        draw();
        mouse = kAway;
        draw();
        return received;
    }
};

TEST_F(EditorDragSources, EachKindTravelsUnderItsOwnTypeWithItsNameAndZero) {
    const std::string name = "assets/graphics/crate.png";
    const std::size_t length = name.size() + 1;
    struct Case {
        void (*source)(const char*, std::size_t, const std::string&, int);
        const char* type;
    };
    const Case cases[] = {{editor::dragSourceTexture, "DROP_AUDIO"},
                          {editor::dragSourceSoundFx, "DROP_TEXTURE"},
                          {editor::dragSourceMaterial, "DROP_MATERIAL"}};
    for (const Case& c : cases) {
        bool tooltip = false;
        const std::string got = dragAndDrop([&] { c.source(name.c_str(), length, name, 0); }, c.type, &tooltip);
        EXPECT_EQ(got, std::string(name.c_str(), length)) << c.type;
        EXPECT_TRUE(tooltip) << c.type;
        // Another kind's target takes nothing.
        const char* other = std::strcmp(c.type, "DROP_MATERIAL") == 0 ? "DROP_AUDIO" : "DROP_MATERIAL";
        EXPECT_EQ(dragAndDrop([&] { c.source(name.c_str(), length, name, 0); }, other, &tooltip), "") << c.type;
    }
    bool tooltip = false;
    EXPECT_EQ(
        dragAndDrop(
            [&] { editor::dragSourceTexture(name.c_str(), length, name, ImGuiDragDropFlags_SourceNoPreviewTooltip); },
            "DROP_AUDIO", &tooltip),
        std::string(name.c_str(), length));
    EXPECT_FALSE(tooltip) << "no tooltip with the no-preview flag";
}

// The whole editor drawn in frames of a GUI context of its own, mouse input
// set between frames; events reach the editor through the engine.
class EditorAssetWindows : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        gui.emplace();
        m_previous = gui->previous();
        m_context = gui->context();
        for (int index : {editor::WINDOW_ASSET_LIBRARY, editor::WINDOW_ASSET_PREVIEW, editor::WINDOW_PREFAB_MASTERS})
            ed().windows[index].open = ed().windows[index].openRequest = true;
        editor::tiledLayout() = true;
    }
    void TearDown() override {
        ed().preview.clear();
        ed().editedPrefab.clear();
        editor::getPrefabTree().children.clear();
        editor::closeWindow(ed().windows, editor::WINDOW_PREFAB_MASTERS);
        ed().windows[editor::WINDOW_PREFAB_MASTERS].open = false;
        editor::resetEditorServices();
        gui.reset();
        EditorFixture::TearDown();
    }

    // One frame of the editor (and of `extra`, drawn after it).
    void frame(ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        editor::drawEditor(game.engine());
        if (extra) extra();
        ImGui::Render();
    }
    // Engine steps run in the engine's own GUI context (its back end starts a
    // frame there); queued events are delivered in this one, where the
    // editor's drag is.
    void engineStep(int steps = 1) {
        ImGui::SetCurrentContext(m_previous);
        game.step(steps);
        ImGui::SetCurrentContext(m_context);
    }
    void deliverEvents() { game.engine().drainEvents(); }
    void settle() {
        frame(kAway, false);
        frame(kAway, false);
    }
    void click(ImVec2 at) {
        frame(at, false);
        frame(at, true);
        frame(at, false);
        frame(kAway, false);
    }
    // Presses at `from` and moves to `to` in eight frames, the button held.
    void dragTo(ImVec2 from, ImVec2 to) {
        frame(from, false);
        frame(from, true);
        for (int i = 1; i <= 8; ++i) {
            const float t = static_cast<float>(i) / 8.0f;
            frame(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), true);
        }
        frame(to, true);
    }

    // The window drawn in the last frame whose name holds the text (child
    // windows are named after their parents, so the last match is the deepest).
    ImGuiWindow* window(const char* text) const {
        ImGuiWindow* found = nullptr;
        for (ImGuiWindow* w : m_context->Windows)
            if (w->Active && std::strstr(w->Name, text)) found = w;
        return found;
    }
    // The middle of the first row of a window's content, `x` pixels in.
    ImVec2 firstRow(const ImGuiWindow* w, float x = 12.0f) const {
        return ImVec2(w->DC.CursorStartPos.x + x, w->DC.CursorStartPos.y + ImGui::GetFrameHeight() * 0.5f);
    }
    // Clicks the tab of the library's tab bar with that label.
    void selectTab(const char* label) {
        ImVec2 at = kAway;
        for (int i = 0; i < m_context->TabBars.GetMapSize(); ++i) {
            ImGuiTabBar* bar = m_context->TabBars.TryGetMapData(i);
            if (!bar) continue;
            for (ImGuiTabItem& tab : bar->Tabs) {
                if (std::strcmp(bar->GetTabName(&tab), label) != 0) continue;
                at = ImVec2(bar->BarRect.Min.x + tab.Offset - bar->ScrollingAnim + tab.Width * 0.5f,
                            (bar->BarRect.Min.y + bar->BarRect.Max.y) * 0.5f);
            }
        }
        ASSERT_NE(at.x, kAway.x) << label;
        click(at);
    }

    static inline const ImVec2 kAway{-100.0f, -100.0f};
    std::function<void()> extra;
    std::optional<EditorGui> gui;
    ImGuiContext* m_previous = nullptr;
    ImGuiContext* m_context = nullptr;
};

TEST_F(EditorAssetWindows, EveryTabDrawsAndAClickPreviewsTheEntryUnderTheMouse) {
    Assets& assets = game.engine().assets();
    // Two textures of one short name in two folders, listed newest first.
    AssetHandle<Texture2D> older = assets.createTexture("assets/graphics/a/run.png", false);
    AssetHandle<Texture2D> newer = assets.createTexture("assets/graphics/b/run.png", false);
    AssetHandle<RenderMaterial2> material =
        assets.createMaterial("assets/materials/m.material.json", TEXTURED, ALPHA_BLENDING);
    material->diffuse = older;
    assets.addAsset(AssetType::AUDIO, "assets/audio/boom.audiosfx.json", "assets/audio/boom.audiosfx.json");
    assets.addAsset(AssetType::SPRITE_SHEET, "sheet", "no/such/sheet.json");
    assets.addAsset(AssetType::LUA_SCRIPT, "assets/scripts/x.lua", "assets/scripts/x.lua");
    editor::getPrefabTree().children = {
        {"Folder", "assets/prefabs/Folder", {{"Inner.prefab", "assets/prefabs/Folder/Inner.prefab.json", {}}}},
        {"Drone.prefab", "assets/prefabs/Drone.prefab.json", {}}};
    settle();
    ASSERT_NE(window("Asset Library"), nullptr);
    ASSERT_NE(window("Asset Preview"), nullptr);
    ASSERT_NE(window("Prefab Masters"), nullptr);
    for (const char* tab : editor::kAssetTabNames) selectTab(tab);

    selectTab("TEXTURE");
    ImGuiWindow* list = window("Catalog List");
    ASSERT_NE(list, nullptr);
    // First column: the newer texture; second column: the older one.
    const ImVec2 left = firstRow(list);
    const ImVec2 right(list->Pos.x + list->Size.x * 0.5f + 14.0f, left.y);
    click(left);
    EXPECT_EQ(ed().preview.name, "assets/graphics/b/run.png");
    EXPECT_EQ(ed().preview.texture(), newer);
    click(right);
    EXPECT_EQ(ed().preview.name, "assets/graphics/a/run.png") << "entries of one label are told apart";
    EXPECT_EQ(ed().preview.texture(), older);
    click(right);
    EXPECT_EQ(ed().preview.name, "");
    EXPECT_EQ(ed().preview.texture(), older);

    // The preview window draws each kind it can hold.
    selectTab("MATERIAL");
    click(firstRow(window("Catalog List")));
    EXPECT_EQ(ed().preview.material(), material);
    ed().preview.setSpriteSheet(assets.getSpriteSheet("sheet"));
    settle();
    // "Clear Preview" empties it (with Prefab Masters, a tool window below
    // the Game View, out of its way).
    editor::closeWindow(ed().windows, editor::WINDOW_PREFAB_MASTERS);
    settle();
    ImGuiWindow* preview = window("Asset Preview");
    ASSERT_NE(preview, nullptr);
    // Below the quoted name: the "Clear Preview" button.
    const float buttonY = preview->DC.CursorStartPos.y + ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    click(ImVec2(preview->DC.CursorStartPos.x + 20.0f, buttonY + ImGui::GetFrameHeight() * 0.5f));
    EXPECT_EQ(ed().preview.kind(), editor::AssetPreview::None);
    editor::openWindow(ed().windows, editor::WINDOW_PREFAB_MASTERS);
    selectTab("Prefabs");
    settle();

    // Without an area every window still draws.
    game.engine().setArea(nullptr);
    editor::setEditedSpace(ed(), nullptr);
    for (const char* tab : {"Prefabs", "TEXTURE"}) selectTab(tab);
    ASSERT_NE(window("Prefab Masters"), nullptr);
    game.engine().setArea(area);
    editor::setEditedSpace(ed(), area);
}

TEST_F(EditorAssetWindows, DraggingATextureOrMaterialOntoFieldsSetsThem) {
    Assets& assets = game.engine().assets();
    AssetHandle<Texture2D> texture = assets.createTexture("assets/graphics/crate.png", false);
    AssetHandle<RenderMaterial2> material =
        assets.createMaterial("assets/materials/crate.material.json", TEXTURED, ALPHA_BLENDING);
    AssetHandle<Texture2D> textureField;
    AssetHandle<AudioStream> soundField;
    AssetHandle<RenderMaterial2> materialField;
    ImVec2 textureAt, soundAt, materialAt;
    extra = [&] {
        // A field window over the Game View.
        ImGui::SetNextWindowPos(ImVec2(400.0f, 60.0f));
        ImGui::SetNextWindowSize(ImVec2(400.0f, 200.0f));
        ImGui::Begin("Fields", nullptr, ImGuiWindowFlags_NoMove);
        editor::inspect("texture", &textureField);
        textureAt = ImGui::GetItemRectMin();
        editor::inspect("sound", &soundField);
        soundAt = ImGui::GetItemRectMin();
        editor::inspect("material", &materialField);
        materialAt = ImGui::GetItemRectMin();
        ImGui::End();
    };
    const auto over = [](ImVec2 min) { return ImVec2(min.x + 10.0f, min.y + ImGui::GetFrameHeight() * 0.5f); };
    settle();
    selectTab("TEXTURE");
    const ImVec2 entry = firstRow(window("Catalog List"));
    editor::showStatus("");
    dragTo(entry, over(soundAt));
    frame(over(soundAt), false);
    settle();
    EXPECT_EQ(soundField.entry(), nullptr) << "a sound field refuses a texture";
    EXPECT_EQ(editor::statusText(),
              "The texture \"crate.png\" was dropped where nothing takes it: drop it on a texture field in the "
              "Inspector.");
    editor::showStatus("");
    dragTo(entry, over(textureAt));
    frame(over(textureAt), false);
    settle();
    EXPECT_EQ(editor::statusText(), "") << "a drop a field takes says nothing";
    EXPECT_EQ(textureField, texture);
    EXPECT_EQ(texture.entry()->count(), 2);

    selectTab("MATERIAL");
    dragTo(firstRow(window("Catalog List")), over(materialAt));
    frame(over(materialAt), false);
    settle();
    EXPECT_EQ(materialField, material);
    EXPECT_EQ(textureField, texture) << "other fields keep their values";
}

TEST_F(EditorAssetWindows, OnlyALoadedSoundShowsItsLoopingSwitch) {
    Assets& assets = game.engine().assets();
    AssetEntry* idle = assets.addAsset(AssetType::AUDIO, "assets/audio/idle.audiosfx.json", "no/such/idle.json");
    AssetEntry* playing = assets.addAsset(AssetType::AUDIO, "assets/audio/loop.audiosfx.json", "no/such/loop.json");
    auto* stream = playing->setPayload(payloadKind(AssetType::AUDIO), new AudioStream());
    AssetHandle<AudioStream> held(playing);
    ASSERT_TRUE(editor::isAssetLoaded(*playing));
    ASSERT_FALSE(editor::isAssetLoaded(*idle));
    settle();
    selectTab("AUDIO_SOURCE");
    ImGuiWindow* list = window("Catalog List");
    ASSERT_NE(list, nullptr);
    // The newest entry first: the loaded one, whose row starts with the switch.
    click(firstRow(list, 6.0f));
    EXPECT_TRUE(stream->looping);
    EXPECT_TRUE(ed().preview.empty()) << "the switch is not the name button";
    click(firstRow(list, 6.0f));
    EXPECT_FALSE(stream->looping);
    // The idle one's row starts with its name button.
    click(ImVec2(list->Pos.x + list->Size.x * 0.5f + 10.0f, firstRow(list).y));
    EXPECT_EQ(ed().preview.name, "assets/audio/idle.audiosfx.json");
    EXPECT_FALSE(stream->looping);
}

// A prefab file in a working folder of its own; the editor is open on the
// fixture's area.
class EditorPrefabDrop : public EditorAssetWindows {
protected:
    void SetUp() override {
        EditorAssetWindows::SetUp();
        dir = std::make_unique<TempWorkingDirectory>();
        writeTextFile(kCrate, R"({"name": "Crate",
                                  "components": {"Combat": {"max_health": 40}}})");
        game.engine().toggleEditor();
        engineStep(2);
        ASSERT_EQ(ed().editedArea, area);
        ASSERT_EQ(editor::getPrefabTree().children.size(), 1u);
    }
    void TearDown() override {
        game.engine().toggleEditor();
        engineStep(2);
        EditorAssetWindows::TearDown();
        dir.reset();
    }

    // The mouse event the engine hands on to the states, at a window pixel.
    void sendMouse(std::uint8_t type, ImVec2 at) {
        Event event(type);
        event.mouse = MouseEvent{0, static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y), 1, 0};
        game.send(event);
    }
    // Drags the catalog's prefab to `to` and releases it there: the release
    // reaches the editor through the engine before the next GUI frame.
    void dropPrefabAt(ImVec2 to) {
        settle();
        ImGuiWindow* catalog = window("Cancel Instantiate Area");
        ASSERT_NE(catalog, nullptr);
        dragTo(firstRow(catalog), to);
        engineStep();  // the engine learns that the Game View is shown
        sendMouse(EVENT_MOUSE_MOVE, to);
        sendMouse(EVENT_MOUSE_RELEASE, to);
        deliverEvents();
        frame(to, false);
        settle();
    }
    std::vector<Entity*> crates() const {
        std::vector<Entity*> out;
        for (Entity* e = area->activeEntities.head(); e; e = e->next())
            if (!e->isDeleted() && e->prefab().prefab_path == kCrate) out.push_back(e);
        return out;
    }

    static constexpr const char* kCrate = "assets/prefabs/Crate.prefab.json";
    std::unique_ptr<TempWorkingDirectory> dir;
};

TEST_F(EditorPrefabDrop, APrefabDroppedOnTheGameViewIsMadeAtTheCursorSelectedAndUndoable) {
    Entity* other = make("Other");
    ed().select(other);
    settle();
    ImGuiWindow* view = window("Game View");
    ASSERT_NE(view, nullptr);
    const ImVec2 to(view->Pos.x + view->Size.x * 0.6f, view->Pos.y + view->Size.y * 0.4f);
    editor::showStatus("");
    dropPrefabAt(to);
    EXPECT_EQ(editor::statusText(), "") << "a drop that makes something says nothing";

    const std::vector<Entity*> made = crates();
    ASSERT_EQ(made.size(), 1u);
    Entity* crate = made.front();
    EXPECT_EQ(crate->name(), "Crate");
    ASSERT_NE(crate->getComponent<CombatComponent>(), nullptr);
    EXPECT_EQ(crate->getComponent<CombatComponent>()->max_health, 40.0f);
    // At the cursor's world position: the pixel inside the shown image.
    // The Game View has no padding and no title bar: its image fills it, letterboxed.
    const Rect2i image =
        editor::gameViewImageRect(view->Size.x, view->Size.y, 0.0f, Camera::renderWidth(), Camera::renderHeight());
    const glm::vec2 expected = area->camera.screenToWorld(std::floor(to.x) - std::floor(view->Pos.x) - image.x0,
                                                          std::floor(to.y) - std::floor(view->Pos.y) - image.y0);
    EXPECT_NEAR(crate->transform().localPosition().x, expected.x, 0.05f);
    EXPECT_NEAR(crate->transform().localPosition().y, expected.y, 0.05f);
    EXPECT_TRUE(ed().isSelected(crate));
    EXPECT_TRUE(ed().isSelected(other)) << "added to the selection";
    ASSERT_TRUE(editor::canUndo());

    const glm::vec3 placed = crate->transform().localPosition();
    editor::undo();
    engineStep();
    EXPECT_TRUE(crates().empty());
    EXPECT_FALSE(ed().isSelected(crate));
    EXPECT_TRUE(ed().isSelected(other));
    editor::redo();
    ASSERT_EQ(crates().size(), 1u);
    EXPECT_EQ(crates().front()->transform().localPosition(), placed);
    EXPECT_TRUE(ed().isSelected(crates().front()));
}

TEST_F(EditorPrefabDrop, APrefabReleasedOverTheCatalogOrAnotherWindowMakesNothing) {
    settle();
    ImGuiWindow* catalog = window("Cancel Instantiate Area");
    ASSERT_NE(catalog, nullptr);
    const ImVec2 inCatalog(catalog->Pos.x + catalog->Size.x * 0.5f, catalog->Pos.y + catalog->Size.y * 0.7f);
    dragTo(firstRow(catalog), inCatalog);
    EXPECT_TRUE(editor::prefabDropCancelled()) << "hovering the catalog accepts the drag";
    frame(inCatalog, false);
    settle();
    EXPECT_FALSE(editor::prefabDropCancelled());

    // Let go over the catalog, the drag is taken back: nothing to report.
    editor::showStatus("");
    dropPrefabAt(inCatalog);
    EXPECT_EQ(editor::statusText(), "");
    // Let go over any other window, the designer is told nothing was made.
    const std::string told = "Nothing was made from the prefab \"Crate.prefab\": drop it on the Game View.";
    for (const char* other : {"Scene", "Inspector", "Asset Preview"}) {
        SCOPED_TRACE(other);
        editor::showStatus("");
        ImGuiWindow* w = window(other);
        ASSERT_NE(w, nullptr);
        dropPrefabAt(ImVec2(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + w->Size.y * 0.5f));
        EXPECT_EQ(editor::statusText(), told);
        EXPECT_TRUE(editor::statusShown());
    }
    EXPECT_TRUE(crates().empty());
    EXPECT_FALSE(editor::canUndo());
    // The menu bar shows the line.
    ImGuiWindow* bar = window("##MainMenuBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->DC.CursorMaxPos.x, bar->Pos.x + ImGui::CalcTextSize(told.c_str()).x);
    editor::showStatus("");
}

TEST_F(EditorPrefabDrop, ClosingTheEditorLetsGoOfThePreviewedAsset) {
    AssetHandle<Texture2D> texture = game.engine().assets().createTexture("assets/graphics/shown.png", false);
    ed().preview.setTexture(texture);
    ed().preview.name = "assets/graphics/shown.png";
    EXPECT_EQ(texture.entry()->count(), 2);
    game.engine().toggleEditor();
    engineStep(2);
    EXPECT_TRUE(ed().preview.empty());
    EXPECT_TRUE(ed().preview.name.empty());
    EXPECT_EQ(texture.entry()->count(), 1);
    game.engine().toggleEditor();  // open again for the fixture to close
    engineStep(2);
}

// The save dialog answers with the prefab folder's "MyLedge".
void chooseMyLedge(const editor::FileDialogRequest&, editor::FileChosenFn chosen) { chosen("assets/prefabs/MyLedge"); }

// The error lines about prefabs (textures the working folder lacks are
// reported meanwhile, by other threads too).
std::vector<std::string> prefabErrors(const LogCapture& log) {
    std::vector<std::string> out;
    for (const LogCapture::Entry& entry : log.entries())
        if (entry.level == LOG_ERROR && entry.text.find("prefab") != std::string::npos) out.push_back(entry.text);
    return out;
}

// Whether the prefab catalog and the Prefabs menu list the prefab's name.
bool listedByName(const editor::PrefabTree& node, const std::string& name) {
    for (const editor::PrefabTree& child : node.children)
        if (child.name == name || listedByName(child, name)) return true;
    return false;
}

// A prefab made with Ctrl+P is listed at once, in the library and the Prefabs
// menu, without an error line; "Refresh Library" lists prefab files written
// since the editor opened.
TEST_F(EditorPrefabDrop, AMadePrefabIsListedAtOnceAndRefreshFindsNewPrefabFiles) {
    editor::editorServices().saveFile = chooseMyLedge;
    Entity* ledge = make("Ledge");
    ed().select(ledge);
    LogCapture log;
    editor::actionMakePrefab(ed(), game.engine());
    ASSERT_TRUE(std::filesystem::exists("assets/prefabs/MyLedge.prefab.json"));
    EXPECT_EQ(prefabErrors(log), std::vector<std::string>{});
    EXPECT_TRUE(listedByName(editor::getPrefabTree(), "MyLedge.prefab"));

    const auto draw = [&] { editor::drawEditor(game.engine()); };
    settle();
    selectTab("Prefabs");
    settle();
    ImGuiWindow* catalog = window("Cancel Instantiate Area");
    ASSERT_NE(catalog, nullptr);
    std::string shown;
    for (const EditorGui::RenderedLine& line : EditorGui::renderedLines(catalog)) shown += line.text + "\n";
    EXPECT_NE(shown.find("MyLedge.prefab"), std::string::npos) << "in the library's catalog:\n" << shown;
    ASSERT_TRUE(gui->openMenu("Prefabs", draw));
    EXPECT_NE(gui->capture({draw}).find("MyLedge.prefab"), std::string::npos) << "in the Prefabs menu";
    gui->click(EditorGui::GuiAway(), draw);

    // A file put in the prefab folder by other means shows after a refresh.
    writeTextFile("assets/prefabs/Later.prefab.json", R"({"name": "Later"})");
    settle();
    EXPECT_FALSE(listedByName(editor::getPrefabTree(), "Later.prefab"));
    ImGuiWindow* library = ImGui::FindWindowByName(ed().windows[editor::WINDOW_ASSET_LIBRARY].title);
    ASSERT_NE(library, nullptr);
    click(firstRow(library));  // "Refresh Library"
    EXPECT_TRUE(listedByName(editor::getPrefabTree(), "Later.prefab"));
    EXPECT_TRUE(listedByName(editor::getPrefabTree(), "MyLedge.prefab"));
    EXPECT_EQ(prefabErrors(log), std::vector<std::string>{});
}

// The catalog listed anew while one of its prefabs is being dragged: the drag
// (which carries a node of the old list) is let go, and its release over the
// game makes nothing.
TEST_F(EditorPrefabDrop, ListingThePrefabsAgainLetsGoOfAPrefabDragUnderWay) {
    settle();
    ImGuiWindow* catalog = window("Cancel Instantiate Area");
    ImGuiWindow* view = window("Game View");
    ASSERT_NE(catalog, nullptr);
    ASSERT_NE(view, nullptr);
    const ImVec2 to(view->Pos.x + view->Size.x * 0.5f, view->Pos.y + view->Size.y * 0.5f);
    dragTo(firstRow(catalog), to);
    ASSERT_NE(ImGui::GetDragDropPayload(), nullptr);
    editor::refreshPrefabTree();
    EXPECT_EQ(ImGui::GetDragDropPayload(), nullptr);
    ASSERT_EQ(editor::getPrefabTree().children.size(), 1u) << "the folder is listed again";

    editor::showStatus("");
    engineStep();
    sendMouse(EVENT_MOUSE_MOVE, to);
    sendMouse(EVENT_MOUSE_RELEASE, to);
    deliverEvents();
    frame(to, false);
    settle();
    EXPECT_TRUE(crates().empty());
    EXPECT_FALSE(editor::canUndo());
    EXPECT_EQ(editor::statusText(), "");
}

// ---- Prefab Masters ------------------------------------------------------------------

using EditorPrefabMasters = EditorPrefabDrop;

float maxHealth(Entity* e) {
    auto* combat = e ? e->getComponent<CombatComponent>() : nullptr;
    return combat ? combat->max_health : -1.0f;
}

// The files of the prefab folder (an atomic write leaves no temporary behind).
std::vector<std::string> prefabFolder() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("assets/prefabs"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(EditorPrefabMasters, SaveChangesUpdatesTheActiveInstancesAndWritesThePrefabsOwnFile) {
    Assets& assets = game.engine().assets();
    Entity* first = assets.instantiatePrefab(*area, kCrate);
    Entity* second = assets.instantiatePrefab(*area, kCrate);
    Entity* sleeping = assets.instantiatePrefab(*area, kCrate);
    ASSERT_TRUE(first && second && sleeping);
    first->transform().setPosition(glm::vec3(1.0f, 2.0f, 0.0f));
    second->transform().setPosition(glm::vec3(5.0f, 6.0f, 0.5f));
    sleeping->setActive(false);
    Prefab* prefab = assets.findPrefab(kCrate);
    EXPECT_EQ(editor::prefabMasterInstance(*prefab, area), first) << "the oldest active instance";

    first->getComponent<CombatComponent>()->max_health = 99.0f;
    std::string message;
    ASSERT_TRUE(editor::savePrefabChanges(assets, *prefab, *first, prefab->path, message)) << message;
    EXPECT_NE(message.find(kCrate), std::string::npos) << message;
    EXPECT_EQ(maxHealth(second), 99.0f);
    EXPECT_EQ(second->transform().localPosition(), glm::vec3(5.0f, 6.0f, 0.5f));
    EXPECT_EQ(first->transform().localPosition(), glm::vec3(1.0f, 2.0f, 0.0f));
    EXPECT_EQ(maxHealth(sleeping), 40.0f) << "inactive instances are left as they were";

    // The prefab's own file holds the change, written whole.
    EXPECT_EQ(prefabFolder(), std::vector<std::string>{"Crate.prefab.json"});
    EXPECT_FALSE(std::filesystem::exists("Crate")) << "nothing is written under the bare name";
    JsonValue written;
    ASSERT_TRUE(JsonValue::parse(written, readTextFile(kCrate)));
    EXPECT_EQ(written["components"]["Combat"]["max_health"].getNumber(), 99.0);

    // Read again from the file, the prefab and its new instances show the change.
    assets.clearPrefabs();
    EXPECT_EQ(assets.findPrefab(kCrate)->component<CombatComponent>().value.max_health, 99.0f);
    EXPECT_EQ(maxHealth(assets.instantiatePrefab(*area, kCrate)), 99.0f);
}

// "Save Changes?" carries the components and behaviours over, nothing else:
// each instance keeps its name and placement, and the template keeps its own
// name, flags and transform however the instance it is edited through stands.
TEST_F(EditorPrefabMasters, SaveChangesKeepsNamesPlacesAndTheTemplatesTransform) {
    constexpr const char* kPickup = "assets/prefabs/Pickup.prefab.json";
    writeTextFile(kPickup, R"({"name": "Pickup", "flags": 1,
                              "transform": {"position": {"x": 0, "y": 0, "z": -1}},
                              "components": {"Combat": {"max_health": 10}}})");
    Assets& assets = game.engine().assets();
    struct Placed {
        const char* name;
        glm::vec3 position;
        glm::vec3 scale;
    };
    const Placed places[] = {{"Pickup", {30.0f, -2.0f, -12.0f}, {1.0f, 1.0f, 1.0f}},
                             {"Pickup (1)", {334.0f, 1.1f, -12.0f}, {2.0f, 2.0f, 1.0f}},
                             {"Pickup (2)", {400.0f, 3.6f, -11.0f}, {1.0f, 0.5f, 1.0f}}};
    std::vector<Entity*> instances;
    for (const Placed& p : places) {
        Entity* e = assets.instantiatePrefab(*area, kPickup);
        ASSERT_NE(e, nullptr);
        e->setName(p.name);
        e->transform().setPosition(p.position);
        e->transform().setScale(p.scale);
        instances.push_back(e);
    }
    Prefab* prefab = assets.findPrefab(kPickup);
    ASSERT_NE(prefab, nullptr);
    instances[0]->getComponent<CombatComponent>()->max_health = 25.0f;

    std::string message;
    ASSERT_TRUE(editor::savePrefabChanges(assets, *prefab, *instances[0], prefab->path, message)) << message;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        EXPECT_EQ(instances[i]->name(), places[i].name);
        EXPECT_EQ(instances[i]->transform().localPosition(), places[i].position) << places[i].name;
        EXPECT_EQ(instances[i]->transform().localScale(), places[i].scale) << places[i].name;
        EXPECT_EQ(maxHealth(instances[i]), 25.0f) << places[i].name;
    }
    EXPECT_EQ(prefab->name, "Pickup");
    EXPECT_EQ(prefab->flags, 1u);
    EXPECT_EQ(prefab->transform.localPosition(), glm::vec3(0.0f, 0.0f, -1.0f));

    JsonValue written;
    ASSERT_TRUE(JsonValue::parse(written, readTextFile(kPickup)));
    EXPECT_EQ(written["name"].getString(), "Pickup");
    EXPECT_EQ(written["flags"].getNumber(), 1.0);
    EXPECT_EQ(written["transform"]["position"]["z"].getNumber(), -1.0);
    EXPECT_EQ(written["transform"]["position"]["x"].getNumber(), 0.0);
    EXPECT_EQ(written["components"]["Combat"]["max_health"].getNumber(), 25.0);
}

// "Save Changes?" with nothing edited leaves the prefab's file byte for byte:
// every prefab the game ships (written by hand, most keys left at their
// defaults) and the fixture's crate. An edit is written out, and a second
// save without an edit leaves that file as it is too.
TEST_F(EditorPrefabMasters, SaveChangesWithoutAnEditLeavesThePrefabFileByteForByte) {
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(dir->previous()) / "assets";
    ASSERT_TRUE(fs::is_directory(shipped / "prefabs")) << shipped;
    // The game's other assets as the prefabs name them, and copies of its
    // prefabs, so that nothing is written into the tree.
    for (const auto& entry : fs::directory_iterator(shipped))
        if (entry.path().filename() != "prefabs")
            fs::create_directory_symlink(entry.path(), fs::path("assets") / entry.path().filename());
    fs::copy(shipped / "prefabs", "assets/prefabs", fs::copy_options::recursive);
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator("assets/prefabs"))
        if (entry.is_regular_file() && entry.path().string().ends_with(".prefab.json"))
            paths.push_back(entry.path().generic_string());
    std::sort(paths.begin(), paths.end());
    ASSERT_GT(paths.size(), 10u);

    Assets& assets = game.engine().assets();
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string text = readTextFile(path);
        ASSERT_NE(assets.instantiatePrefab(*area, path), nullptr);
        editor::requestSavePrefabChanges(ed(), game.engine(), path);
        EXPECT_NE(editor::prefabSaveMessage(path).find("No changes"), std::string::npos)
            << editor::prefabSaveMessage(path);
        EXPECT_TRUE(readTextFile(path) == text) << "the file was written again";
    }

    // An edit is written, in full; saved again unchanged, that file stays.
    Entity* crate = editor::prefabMasterInstance(*assets.findPrefab(kCrate), area);
    ASSERT_NE(crate, nullptr);
    const std::string handWritten = readTextFile(kCrate);
    crate->getComponent<CombatComponent>()->max_health = 41.0f;
    editor::requestSavePrefabChanges(ed(), game.engine(), kCrate);
    EXPECT_NE(editor::prefabSaveMessage(kCrate).find("Saved"), std::string::npos) << editor::prefabSaveMessage(kCrate);
    const std::string edited = readTextFile(kCrate);
    EXPECT_NE(edited, handWritten);
    JsonValue written;
    ASSERT_TRUE(JsonValue::parse(written, edited));
    EXPECT_EQ(written["components"]["Combat"]["max_health"].getNumber(), 41.0);
    editor::requestSavePrefabChanges(ed(), game.engine(), kCrate);
    EXPECT_NE(editor::prefabSaveMessage(kCrate).find("No changes"), std::string::npos);
    EXPECT_TRUE(readTextFile(kCrate) == edited) << "the file was written again";
}

TEST_F(EditorPrefabMasters, APrefabWithoutAFileAsksWhereToSaveAndFailuresSayWhy) {
    Assets& assets = game.engine().assets();
    // The chooser answers later, as a dialog drawn in the next frames does.
    static std::function<void(const std::string&)> s_pending;
    static int s_asked = 0;
    s_asked = 0;
    s_pending = nullptr;
    const editor::PrefabFileChooser saved = editor::prefabFileChooser();
    editor::prefabFileChooser() = [](const std::function<void(const std::string&)>& onChosen) {
        ++s_asked;
        s_pending = onChosen;
    };
    Prefab* loose = assets.findPrefab("Loose");
    ASSERT_TRUE(loose->path.empty());
    Entity* instance = assets.instantiatePrefab(*area, "Loose");
    ASSERT_NE(instance, nullptr);
    instance->setActive(true);
    instance->addComponent<CombatComponent>()->max_health = 55.0f;
    EXPECT_EQ(editor::prefabMasterInstance(*loose, area), instance);

    // Asked, and cancelled: nothing changes, nothing is written.
    editor::requestSavePrefabChanges(ed(), game.engine(), "Loose");
    EXPECT_EQ(s_asked, 1);
    EXPECT_FALSE(editor::prefabSaveMessage("Loose").empty());
    EXPECT_FALSE(loose->component<CombatComponent>().present);
    EXPECT_FALSE(std::filesystem::exists("Loose")) << "the prefab's name is not a file";

    // Answered: saved there, with the instance the area has at that time.
    editor::requestSavePrefabChanges(ed(), game.engine(), "Loose");
    ASSERT_TRUE(s_pending);
    instance->getComponent<CombatComponent>()->max_health = 56.0f;
    s_pending("assets/prefabs/Loose.prefab.json");
    EXPECT_EQ(loose->path, "assets/prefabs/Loose.prefab.json");
    EXPECT_NE(editor::prefabSaveMessage("Loose").find("Saved"), std::string::npos)
        << editor::prefabSaveMessage("Loose");
    JsonValue written;
    ASSERT_TRUE(JsonValue::parse(written, readTextFile("assets/prefabs/Loose.prefab.json")));
    EXPECT_EQ(written["components"]["Combat"]["max_health"].getNumber(), 56.0);
    EXPECT_FALSE(std::filesystem::exists("Loose"));
    // The next save goes to the same file without asking.
    editor::requestSavePrefabChanges(ed(), game.engine(), "Loose");
    EXPECT_EQ(s_asked, 2);

    // A file that cannot be written is reported.
    std::string message;
    EXPECT_FALSE(editor::savePrefabChanges(assets, *loose, *instance, "no/such/folder/Loose.prefab.json", message));
    EXPECT_NE(message.find("no/such/folder/Loose.prefab.json"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists("no/such/folder"));
    EXPECT_EQ(loose->path, "assets/prefabs/Loose.prefab.json") << "the prefab keeps its file";
    EXPECT_FALSE(editor::savePrefabChanges(assets, *loose, *instance, "", message));
    editor::prefabFileChooser() = saved;
}

TEST(EditorPrefabNames, APrefabIsShownByItsFileNameWithoutFolderOrExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"assets/prefabs/Level/HealthPickup.prefab.json", "HealthPickup"},
        {"Crate.prefab.json", "Crate"},
        {"assets\\prefabs\\Drone.prefab.json", "Drone"},
        {"assets/prefabs/notes.txt", "notes.txt"},
        {"Loose", "Loose"},
        {"assets/prefabs/.prefab.json", ".prefab.json"},  // no name without it
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(editor::prefabDisplayName(path), name) << path;
}

// A prefab's row shows its name; the row's tooltip shows its path.
TEST_F(EditorPrefabMasters, ARowShowsThePrefabsNameAndItsPathInATooltip) {
    ASSERT_NE(game.engine().assets().instantiatePrefab(*area, kCrate), nullptr);
    settle();
    ImGuiWindow* masters = window("Prefab Masters");
    ASSERT_NE(masters, nullptr);
    const auto texts = [](const ImGuiWindow* w) {
        std::vector<std::string> out;
        for (const EditorGui::RenderedLine& line : EditorGui::renderedLines(w)) out.push_back(line.text);
        return out;
    };
    // The row follows the search field.
    const ImVec2 row(
        masters->DC.CursorStartPos.x + 60.0f,
        masters->DC.CursorStartPos.y + ImGui::GetFrameHeightWithSpacing() + ImGui::GetFrameHeight() * 0.5f);
    frame(row, false);
    frame(row, false);
    const std::vector<std::string> shown = texts(masters);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Crate"), shown.end());
    for (const std::string& text : shown) EXPECT_EQ(text.find("prefab.json"), std::string::npos) << text;
    ImGuiWindow* tip = window("##Tooltip");
    ASSERT_NE(tip, nullptr) << "hovering the row shows a tooltip";
    EXPECT_EQ(texts(tip), std::vector<std::string>{kCrate});
}

TEST_F(EditorPrefabMasters, GoToInstanceCentresTheInstance) {
    Entity* target = make("Target", 3.0f, -2.0f, 0.0f);
    area->camera.setPosition(glm::vec3(0.0f, 0.0f, 7.0f));
    editor::goToInstance(*area, *target);
    EXPECT_EQ(area->camera.position(), glm::vec3(5.0f, 6.5f, 7.0f));
}

TEST_F(EditorPrefabMasters, TheWindowSavesThroughItsButtonOnlyUnderAnOpenHeader) {
    Assets& assets = game.engine().assets();
    Entity* first = assets.instantiatePrefab(*area, kCrate);
    Entity* second = assets.instantiatePrefab(*area, kCrate);
    ASSERT_TRUE(first && second);
    first->getComponent<CombatComponent>()->max_health = 77.0f;
    const std::string before = readTextFile(kCrate);
    const auto saveButton = [&] {
        ImGuiWindow* w = window("Prefab Masters");
        EXPECT_NE(w, nullptr);
        if (!w) return kAway;
        const float step = ImGui::GetFrameHeightWithSpacing();
        return ImVec2(w->DC.CursorStartPos.x + 20.0f,
                      w->DC.CursorStartPos.y + 2.0f * step + ImGui::GetFrameHeight() * 0.5f);
    };

    // A partial search lists the prefab with its header closed.
    ed().editedPrefab = "crate";
    settle();
    click(saveButton());
    EXPECT_EQ(readTextFile(kCrate), before);

    // The "edit" button of a prefab field puts the exact name in: open at once.
    editor::getEditor().editPrefab(kCrate);
    settle();
    click(saveButton());
    EXPECT_EQ(maxHealth(second), 77.0f);
    JsonValue written;
    ASSERT_TRUE(JsonValue::parse(written, readTextFile(kCrate)));
    EXPECT_EQ(written["components"]["Combat"]["max_health"].getNumber(), 77.0);

    // With every instance gone the window explains itself and draws no button.
    first->deleteSelf();
    second->deleteSelf();
    engineStep();
    settle();
    click(saveButton());
    EXPECT_EQ(prefabFolder(), std::vector<std::string>{"Crate.prefab.json"});
}

}  // namespace
}  // namespace oska::test
