// The editor as a level designer uses it: open over the game in a 1920 × 1080
// window, drawn by the engine's own GUI layer at the frame rate of a software
// renderer, and driven by mouse and key events that arrive between frames.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_timeline_track.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_ui.h"
#include "engine/memory/oska_allocator.h"
#include "engine/data_structures/oska_json.h"
#include "game/behaviors/ks_utilities.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_dialogs.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_prefab_masters.h"
#include "game/editor/oska_editor_scene_window.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_state.h"
#include "game/editor/oska_editor_timeline.h"
#include "game/editor/oska_editor_tool_windows.h"
#include "game/editor/oska_editor_unsaved.h"
#include "game/editor/oska_editor_undo.h"
#include "game/ks_game_module.h"
#include "game/ks_game_states.h"
#include "support/oska_fake_pads.h"
#include "support/oska_pointer.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

class EditorInUse : public EditorFixture {
protected:
    // A timeline attached to the entity in the Timeline Editor, with one key
    // not saved.
    void keyANewTimelineOn(Entity* e) {
        ASSERT_TRUE(editor::attachTimeline(editor::timelineEditorInfo(), game.engine(), e));
        TweenAnimationSystem& tweens = *game.engine().getSystem<TweenAnimationSystem>();
        editor::addTrackFromGenerator(*editor::timelineEditorInfo().timeline, tweens, "Entity/transform/position/x")
            ->addKeyframe(EaseType::LINEAR, 1.0f, 0.0f);
    }
    void SetUp() override {
        EditorFixture::SetUp();
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{1920, 1080};
        game.send(size);
        game.engine().toggleEditor();
        frames(3);
        ASSERT_TRUE(game.engine().isEditorOpen());
    }
    void TearDown() override {
        if (game.engine().isEditorOpen()) {
            game.engine().toggleEditor();
            frames(2);
        }
        EditorFixture::TearDown();
    }

    // One frame at 5 fps: the events sent since the last one, four fixed
    // steps, then the GUI drawn and rendered as the engine's render does it
    // (without the GL work).
    void frame() {
        Engine& engine = game.engine();
        engine.setFrameTime(200.0f);
        game.step(4);
        Event draw(EVENT_DRAW_GUI);
        draw.engine = &engine;
        engine.eventQueue().dispatch(draw);
        ImGuiBackend::render();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    void mouse(std::uint8_t type, ImVec2 at, std::uint8_t held) {
        Event e(type);
        e.mouse = MouseEvent{0, static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y),
                             static_cast<std::uint8_t>(type == EVENT_MOUSE_MOVE ? 0 : 1), held};
        game.send(e);
    }
    void moveTo(ImVec2 at) { mouse(EVENT_MOUSE_MOVE, at, 0); }
    // A click shorter than a frame: the move, press and release arrive together.
    void clickAt(ImVec2 at) {
        moveTo(at);
        mouse(EVENT_MOUSE_PRESS, at, 1);
        mouse(EVENT_MOUSE_RELEASE, at, 0);
    }

    // The window pixel that shows world point p in the Game View.
    ImVec2 pixelOf(glm::vec2 p) {
        const MouseEvent m = pointerAt(ed().editedArea->camera, p);
        const glm::ivec2 offset = game.engine().mouseEventOffset();
        return ImVec2(static_cast<float>(m.x + offset.x), static_cast<float>(m.y + offset.y));
    }
    // A press, moves over a few frames, and a release.
    void dragBetween(ImVec2 from, ImVec2 to) {
        moveTo(from);
        mouse(EVENT_MOUSE_PRESS, from, 1);
        frame();

        for (int i = 1; i <= 4; ++i) {
            const float t = static_cast<float>(i) / 4.0f;
            moveTo(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
            frame();

        }
        mouse(EVENT_MOUSE_RELEASE, to, 0);
        frames(2);
    }

    // The centre of a window the GUI drew in the last frame.
    static ImVec2 centreOf(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        EXPECT_NE(w, nullptr) << name;
        if (!w) return ImVec2(-100.0f, -100.0f);
        return ImVec2(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + w->Size.y * 0.5f);
    }

    // An entity with a sprite of the given world size centred on (x, y).
    Entity* sprite(const std::string& name, float x, float y, float w, float h, float z = 0.0f) {
        Entity* e = make(name);
        auto* s = e->addComponent<SpriteComponent>();
        s->transform.setOrigin(glm::vec3(0.5f, 0.5f, 0.0f));
        s->transform.setScale(glm::vec3(w, h, 1.0f));
        s->transform.setPosition(glm::vec3(x, y, z));
        return e;
    }
};

// The pointer rests on the Game View; in the next frame it moves onto another
// window and clicks there. The click is the other window's: the view picks
// nothing, however wide the sprite under the pointer's old place.
TEST_F(EditorInUse, AClickJustAfterLeavingTheGameViewIsNotTheViews) {
    Entity* sky = sprite("Sky", 0.0f, 0.0f, 100000.0f, 100000.0f, -95.0f);
    frames(2);
    moveTo(centreOf("Game View"));
    frames(2);
    ASSERT_TRUE(ed().gameViewHovered);

    for (int window : {editor::WINDOW_SCENE, editor::WINDOW_INSPECTOR}) {
        const char* other = ed().windows[window].title;
        clickAt(centreOf(other));
        frames(2);
        EXPECT_FALSE(ed().isSelected(sky)) << other;
        EXPECT_EQ(ed().selection.mode, editor::IDLE) << other;
        EXPECT_FALSE(editor::canUndo()) << other << ": nothing was moved";
        moveTo(centreOf("Game View"));
        frames(2);
    }

    // A click in the view itself still selects.
    clickAt(centreOf("Game View"));
    frames(2);
    EXPECT_TRUE(ed().isSelected(sky));
}

// The game's own menus drawn in the Game View take the clicks made on them:
// with the editor open over the game's quit question, a click on its "No"
// answers the question and leaves the editor's selection as it was (the
// sky under the dialog is not picked). Once the menus have gone, a click on
// the level selects again.
TEST_F(EditorInUse, AClickOnTheGamesOwnMenusInTheGameViewIsTheGames) {
    Entity* sky = sprite("Sky", 0.0f, 0.0f, 100000.0f, 100000.0f, -95.0f);
    frames(2);
    game::pushConfirmQuit(game.engine());
    frames(2);
    const int question = game.engine().numStates() - 1;
    ASSERT_NE(dynamic_cast<game::ConfirmQuitState*>(game.engine().getState(question)), nullptr);

    // "No" lies below "Yes", both 16 units wide from y = 3 of the 16 x 9 view.
    const float button = oska::ui::fontSizeToUnits(oska::ui::getFloat(oska::ui::TEXT_SIZE_NORMAL)) + 2.0f * 0.05f;
    const glm::vec2 no = ed().editedArea->camera.viewToWorld(8.0f, 3.0f + 1.5f * button);
    moveTo(pixelOf(no));
    frames(2);
    clickAt(pixelOf(no));
    frames(3);
    EXPECT_EQ(game.engine().numStates(), question) << "the click answered the game's question";
    EXPECT_TRUE(game.engine().isRunning());
    EXPECT_FALSE(ed().isSelected(sky)) << "the click was not the editor's";
    EXPECT_EQ(ed().selection.mode, editor::IDLE);

    clickAt(pixelOf(no));
    frames(2);
    EXPECT_TRUE(ed().isSelected(sky));
}

// A sky sprite behind the main level that fills the view (as a level may
// have). It takes a click on empty sky, but never a click on anything in
// front of it, and a drag that starts on it draws a box.
TEST_F(EditorInUse, ASkySpriteBehindTheMainLevelLetsClicksAndBoxesThrough) {
    Area& level = game.loadArea("assets/areas/NewMainLevel.area.json");
    Entity* sky = level.createEntity("Sky Sprite");
    auto* skySprite = sky->addComponent<SpriteComponent>();
    skySprite->transform.setOrigin(glm::vec3(0.5f, 0.5f, 0.0f));
    skySprite->transform.setScale(glm::vec3(100000.0f, 100000.0f, 1.0f));
    skySprite->transform.setPosition(glm::vec3(0.0f, 0.0f, -95.0f));
    editor::setEditedSpace(ed(), &level);
    frames(3);
    Entity* one = level.findEntity("Player One");
    ASSERT_TRUE(sky && one);
    const glm::vec3 skyAt = sky->transform().localPosition();

    // A spot of empty sky above and left of Player One: the sky is all that
    // is there.
    const glm::vec2 player(one->transform().worldPosition());
    const glm::vec2 empty = player - glm::vec2(1.5f, 3.5f);
    const std::vector<editor::PickCandidate> there =
        editor::pickEntities(&level, {empty.x, empty.y, empty.x + 0.05f, empty.y + 0.05f});
    ASSERT_EQ(there.size(), 1u);
    ASSERT_EQ(there[0].entity, sky);

    clickAt(pixelOf(empty));
    frames(2);
    EXPECT_EQ(ed().selectionCount(), 1u);
    EXPECT_TRUE(ed().isSelected(sky)) << "a click on empty sky selects the sky";

    // With the sky selected, a click on a player selects the player.
    clickAt(pixelOf(glm::vec2(one->transform().worldPosition()) + glm::vec2(0.02f, 0.02f)));
    frames(2);
    EXPECT_TRUE(ed().isSelected(one));
    EXPECT_FALSE(ed().isSelected(sky));

    // A drag from empty sky past the player selects the player, not the sky,
    // and moves nothing.
    clickAt(pixelOf(empty));
    frames(2);
    ASSERT_TRUE(ed().isSelected(sky));
    const glm::vec3 oneAt = one->transform().localPosition();
    dragBetween(pixelOf(empty), pixelOf(player + glm::vec2(2.5f, 1.0f)));
    EXPECT_TRUE(ed().isSelected(one));
    EXPECT_FALSE(ed().isSelected(sky));
    EXPECT_EQ(sky->transform().localPosition(), skyAt);
    EXPECT_EQ(one->transform().localPosition(), oneAt);
    EXPECT_EQ(ed().selection.mode, editor::IDLE);
}

// What the designer set on each entity of an area file: the update frequency
// of every behaviour and the sprite's flags, by entity name.
std::map<std::string, double> designerValues(const JsonValue& file) {
    std::map<std::string, double> out;
    const JsonValue* entities = file.find("entities");
    if (!entities || !entities->isArray()) return out;
    for (const JsonValue& entity : entities->getArray()) {
        const JsonValue* name = entity.find("name");
        if (!name || !name->isString()) continue;
        if (const JsonValue* behaviors = entity.find("behaviors"); behaviors && behaviors->isObject())
            for (const auto& b : behaviors->getObject())
                if (const JsonValue* f = b.value.find("m_UpdateFrequency"))
                    out[name->getString() + " / " + std::string(b.key) + " / m_UpdateFrequency"] = f->getNumber();
        if (const JsonValue* sprite = entity.find("components") ? entity.find("components")->find("Sprite") : nullptr)
            if (const JsonValue* flags = sprite->find("flags"))
                out[name->getString() + " / Sprite / flags"] = flags->getNumber();
    }
    return out;
}

// The main level played for ten seconds in the editor, stopped and saved:
// the file holds what the designer set, not what the engine derived while it
// ran (distance-throttled update frequencies, the culled bit of sprites off
// screen).
TEST_F(EditorInUse, ASaveAfterPlayingWritesTheDesignersValues) {
    const std::string levelPath = "assets/areas/NewMainLevel.area.json";
    JsonValue original;
    ASSERT_TRUE(JsonValue::parse(original, readTextFile(levelPath)));
    const std::map<std::string, double> designed = designerValues(original);
    ASSERT_GT(designed.size(), 100u);

    Area& level = game.loadArea(levelPath);
    editor::setEditedSpace(ed(), &level);
    frames(2);
    editor::actionPlayMode(ed(), game.engine());
    // Ten seconds of fixed steps, drawn as frames of a quarter second.
    for (int i = 0; i < 40; ++i) {
        game.step(15);
        frame();
    }
    ASSERT_EQ(game.engine().getMode(), MODE_PLAYING);
    editor::actionEditorMode(ed(), game.engine());
    frames(2);

    const std::string saved = (std::filesystem::temp_directory_path() /
                               ("oska-played-" + std::to_string(::getpid()) + ".area.json")).string();
    ASSERT_TRUE(level.save(saved));
    JsonValue written;
    ASSERT_TRUE(JsonValue::parse(written, readTextFile(saved)));
    std::filesystem::remove(saved);
    const std::map<std::string, double> after = designerValues(written);

    std::size_t compared = 0;
    for (const auto& [key, value] : designed) {
        const auto found = after.find(key);
        if (found == after.end()) continue;  // gone in play (a pickup taken, a drone shot down)
        ++compared;
        EXPECT_EQ(found->second, value) << key;
    }
    EXPECT_GT(compared, designed.size() * 3 / 4) << "most of the level is still there";
}

// The first line where two texts differ, with its number, for a short report.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            const std::size_t endA = a.find('\n', i), endB = b.find('\n', i);
            return "line " + std::to_string(line) + ": \"" + a.substr(start, endA - start) + "\" became \"" +
                   b.substr(start, endB - start) + "\"";
        }
        if (a[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    return a.size() == b.size() ? std::string() : "one text ends at line " + std::to_string(line);
}

// Playing the main level from the editor is a trial run. The designer moves
// a ledge, plays ten seconds (the players fall and walk, drones patrol and
// behaviours derive their values), saves while it plays, and stops: both the
// save made while it played and one made after it stopped hold exactly what
// the designer had, the moved ledge included.
TEST_F(EditorInUse, PlayAndStopLeaveTheDesignersAreaAsItWas) {
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("oska-trial-" + std::to_string(::getpid()))).string();
    auto savedText = [&](const std::string& path) {
        const std::string text = readTextFile(path);
        std::filesystem::remove(path);
        return text;
    };
    Area& level = game.loadArea("assets/areas/NewMainLevel.area.json");
    ASSERT_TRUE(level.save(base + "-loaded.area.json"));
    const std::string loaded = savedText(base + "-loaded.area.json");
    editor::setEditedSpace(ed(), &level);
    frames(2);
    ASSERT_EQ(game.engine().getMode(), MODE_EDITOR);
    // Showing the level in editor mode changes nothing that is saved (the
    // lights' drawn colours among it).
    ASSERT_TRUE(level.save(base + "-shown.area.json"));
    EXPECT_EQ(firstDifference(loaded, savedText(base + "-shown.area.json")), "");

    Entity* ledge = level.findEntity("Ledge 1");
    ASSERT_NE(ledge, nullptr);
    ledge->transform().setPosition(ledge->transform().localPosition() + glm::vec3(1.5f, 0.5f, 0.0f));
    frames(1);
    ASSERT_TRUE(level.save(base + "-designed.area.json"));
    const std::string designed = savedText(base + "-designed.area.json");
    // The designer looks elsewhere before playing: the saves below still
    // write the level's camera, and the view comes back where it was.
    editor::moveView(level, level.camera.position() + glm::vec3(5.0f, 2.0f, 0.0f));
    const glm::vec3 looked = level.camera.position();

    editor::actionPlayMode(ed(), game.engine());
    for (int i = 0; i < 40; ++i) {
        game.step(15);
        frame();
    }
    ASSERT_EQ(game.engine().getMode(), MODE_PLAYING);
    ASSERT_TRUE(level.save(base + "-running.area.json"));
    EXPECT_NE(savedText(base + "-running.area.json"), designed) << "the run changes the live area";

    // The editor's own save, made while the level plays.
    static std::string chosen;
    chosen = base + "-saved-in-play.area.json";
    editor::editorServices().saveFile = [](const editor::FileDialogRequest&, editor::FileChosenFn onChosen) {
        onChosen(chosen);
    };
    editor::actionSaveArea(ed(), game.engine());
    editor::resetEditorServices();
    EXPECT_EQ(firstDifference(designed, savedText(base + "-saved-in-play.area.json")), "");

    editor::actionEditorMode(ed(), game.engine());
    frames(2);
    ASSERT_EQ(game.engine().getMode(), MODE_EDITOR);
    ASSERT_TRUE(level.save(base + "-stopped.area.json"));
    EXPECT_EQ(firstDifference(designed, savedText(base + "-stopped.area.json")), "");
    EXPECT_TRUE(ed().isSelectionEmpty());
    EXPECT_EQ(level.camera.position(), looked) << "the view is back where the designer was looking";
}

// What the editor's services were asked to show and save, for the tests
// below.
struct ScriptedServices {
    static inline std::vector<std::string> errors;
    static inline std::string chosen;
    ScriptedServices() {
        errors.clear();
        editor::editorServices().showError = [](const char*, const char* text) { errors.emplace_back(text); };
        editor::editorServices().saveFile = [](const editor::FileDialogRequest&, editor::FileChosenFn onChosen) {
            onChosen(chosen);
        };
        editor::editorServices().openFile = [](const editor::FileDialogRequest&, editor::FileChosenFn onChosen) {
            onChosen(chosen);
        };
    }
    ~ScriptedServices() { editor::resetEditorServices(); }
};

// The designer edits in three ways after leaving editor mode; only an edit
// made once the level has played is a trial run's, and goes when the
// designer returns to editor mode, with the notice saying so.
TEST_F(EditorInUse, EditsArePartOfATrialRunOnlyOnceTheLevelHasPlayed) {
    struct Case {
        const char* what;
        std::vector<EngineMode> modes;  // each for a few frames, before the edit
        bool kept;
    };
    const Case cases[] = {
        {"Ctrl+2, an edit, Ctrl+1", {MODE_PAUSED}, true},
        {"the Scene window's play button once, an edit, Ctrl+1", {editor::nextPlayMode(MODE_EDITOR)}, true},
        {"Ctrl+3, Ctrl+2, an edit, Ctrl+1", {MODE_PLAYING, MODE_PAUSED}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area& level = game.loadArea("assets/areas/NewMainLevel.area.json");
        editor::setEditedSpace(ed(), &level);
        editor::actionEditorMode(ed(), game.engine());
        frames(2);
        ASSERT_EQ(game.engine().getMode(), MODE_EDITOR);
        EXPECT_FALSE(editor::trialRunOn(game.engine()));
        const float before = level.findEntity("Ledge 1")->transform().localPosition().x;

        for (EngineMode mode : c.modes) {
            game.engine().setPendingMode(mode);
            frames(2);
            ASSERT_EQ(game.engine().getMode(), mode);
        }
        EXPECT_EQ(editor::trialRunOn(game.engine()), !c.kept);
        Entity* ledge = level.findEntity("Ledge 1");
        ASSERT_NE(ledge, nullptr);
        ledge->transform().setPosition(ledge->transform().localPosition() + glm::vec3(1.5f, 0.0f, 0.0f));
        frames(1);

        editor::actionEditorMode(ed(), game.engine());
        frames(2);
        ASSERT_EQ(game.engine().getMode(), MODE_EDITOR);
        EXPECT_FALSE(editor::trialRunOn(game.engine()));
        ledge = level.findEntity("Ledge 1");
        ASSERT_NE(ledge, nullptr);
        EXPECT_FLOAT_EQ(ledge->transform().localPosition().x, c.kept ? before + 1.5f : before);
        if (!c.kept) {
            EXPECT_EQ(editor::statusText(), editor::kTrialRunStoppedNotice);
        }
    }
}

// Pausing from editor mode and coming back, with no edit, leaves nothing of
// the paused steps in what a save writes.
TEST_F(EditorInUse, PausingFromEditorModeChangesNothingSaved) {
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("oska-paused-" + std::to_string(::getpid()))).string();
    Area& level = game.loadArea("assets/areas/NewMainLevel.area.json");
    editor::setEditedSpace(ed(), &level);
    frames(2);
    ASSERT_TRUE(level.save(base + "-shown.area.json"));
    editor::actionPausedMode(ed(), game.engine());
    frames(8);
    ASSERT_EQ(game.engine().getMode(), MODE_PAUSED);
    editor::actionEditorMode(ed(), game.engine());
    frames(2);
    ASSERT_TRUE(level.save(base + "-back.area.json"));
    const std::string shown = readTextFile(base + "-shown.area.json");
    const std::string back = readTextFile(base + "-back.area.json");
    std::filesystem::remove(base + "-shown.area.json");
    std::filesystem::remove(base + "-back.area.json");
    EXPECT_EQ(firstDifference(shown, back), "");
}

// The main level's grounds are drawn tiled in the editor as in play, in
// editor mode and paused from it, with or without the tilers' Inspector
// sections open (their debug drawing on); the editor's save still writes
// the file's own text.
TEST_F(EditorInUse, TiledGroundsShowTiledAndSaveAsTheFile) {
    const std::string levelPath = "assets/areas/NewMainLevel.area.json";
    const std::string file = readTextFile(levelPath);
    const struct {
        const char* what;
        EngineMode mode;
        bool debugDraw;
    } cases[] = {
        {"editor mode", MODE_EDITOR, false},
        {"editor mode, the tilers inspected", MODE_EDITOR, true},
        {"paused from editor mode, the tilers inspected", MODE_PAUSED, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Area& level = game.loadFreshArea(levelPath);
        editor::setEditedSpace(ed(), &level);
        editor::actionEditorMode(ed(), game.engine());
        frames(2);
        std::vector<std::pair<const game::AutoTiler*, const SpriteComponent*>> tiled;
        for (Behavior* b : level.activationList) {
            auto* tiler = dynamic_cast<game::AutoTiler*>(b);
            if (!tiler || !tiler->owner()->getComponent<SpriteComponent>()) continue;
            if (c.debugDraw) tiler->setFlags(DEBUG_DRAW);
            tiled.emplace_back(tiler, tiler->owner()->getComponent<SpriteComponent>());
        }
        ASSERT_GT(tiled.size(), 3u) << "the grounds are tiled";
        if (c.mode == MODE_PAUSED) editor::actionPausedMode(ed(), game.engine());
        frames(4);
        ASSERT_EQ(game.engine().getMode(), c.mode);

        for (const auto& [tiler, sprite] : tiled) {
            const glm::vec3 scale = sprite->transform.localScale();
            const Rect2f drawn = sprite->shownUVs();
            EXPECT_NEAR(drawn.x1 - drawn.x0, scale.x / tiler->tileSize().x, 1e-4f) << tiler->owner()->name();
            EXPECT_NEAR(drawn.y1 - drawn.y0, scale.y / tiler->tileSize().y, 1e-4f) << tiler->owner()->name();
        }
        ScriptedServices services;
        ScriptedServices::chosen = (std::filesystem::temp_directory_path() /
                                    ("oska-tiled-" + std::to_string(::getpid()) + ".area.json")).string();
        editor::actionSaveArea(ed(), game.engine());
        const std::string saved = readTextFile(ScriptedServices::chosen);
        std::filesystem::remove(ScriptedServices::chosen);
        EXPECT_TRUE(ScriptedServices::errors.empty());
        EXPECT_EQ(firstDifference(file, saved), "");
    }
}

// A level file that does not read is never replaced: opening it shows why
// and leaves the level shown as it was; saving over it is refused with the
// damage named, however the damaged file was opened. Another name saves.
TEST_F(EditorInUse, ADamagedLevelIsShownWhyAndNeverSavedOver) {
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("oska-damaged-" + std::to_string(::getpid()))).string();
    const std::string damaged = base + ".area.json";
    std::string text = readTextFile("assets/areas/NewMainLevel.area.json");
    text.resize(text.size() - 3);
    writeTextFile(damaged, text);
    const std::string elsewhere = base + "-elsewhere.area.json";
    ScriptedServices services;

    struct Case {
        const char* what;
        bool overALevel;  // opened with Ctrl+O over the main level, or read into a new area as -l does
    };
    for (const Case c : {Case{"Ctrl+O over a level", true}, Case{"a level read at start-up", false}}) {
        SCOPED_TRACE(c.what);
        ScriptedServices::errors.clear();
        Area& level = c.overALevel ? game.loadArea("assets/areas/NewMainLevel.area.json") : game.createArea();
        editor::setEditedSpace(ed(), &level);
        frames(1);
        const std::string pathBefore = level.path();
        std::size_t entitiesBefore = 0;
        for (Entity* e = level.activeEntities.head(); e; e = e->next()) ++entitiesBefore;

        ScriptedServices::chosen = damaged;
        if (c.overALevel) {
            editor::actionOpenArea(ed(), game.engine());
        } else {
            EXPECT_FALSE(level.load(damaged));
        }
        frames(1);
        ASSERT_EQ(ScriptedServices::errors.size(), 1u);
        const std::string& shown = ScriptedServices::errors[0];
        EXPECT_NE(shown.find(damaged), std::string::npos) << shown;
        EXPECT_NE(shown.find("line 1"), std::string::npos) << shown;
        EXPECT_NE(shown.find("column"), std::string::npos) << shown;
        EXPECT_EQ(level.path(), pathBefore);
        std::size_t entitiesAfter = 0;
        for (Entity* e = level.activeEntities.head(); e; e = e->next()) ++entitiesAfter;
        EXPECT_EQ(entitiesAfter, entitiesBefore);

        // Ctrl+S onto the damaged file: refused, the file as it was.
        editor::actionSaveArea(ed(), game.engine());
        ASSERT_EQ(ScriptedServices::errors.size(), 2u);
        EXPECT_NE(ScriptedServices::errors[1].find("Not saved"), std::string::npos) << ScriptedServices::errors[1];
        EXPECT_NE(ScriptedServices::errors[1].find("line 1"), std::string::npos) << ScriptedServices::errors[1];
        EXPECT_TRUE(readTextFile(damaged) == text);

        // Elsewhere it saves.
        ScriptedServices::chosen = elsewhere;
        editor::actionSaveArea(ed(), game.engine());
        EXPECT_EQ(ScriptedServices::errors.size(), 2u);
        EXPECT_TRUE(std::filesystem::exists(elsewhere));
        std::filesystem::remove(elsewhere);
    }
    std::filesystem::remove(damaged);
}

// A level read without some of its entities (entity memory ran out) says so
// in the editor's box, and is never saved over its own file, which still
// holds them all. Another name saves.
TEST_F(EditorInUse, ALevelOpenedWithoutSomeEntitiesIsNeverSavedOverItsFile) {
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("oska-crowd-" + std::to_string(::getpid()))).string();
    const std::string crowd = base + ".area.json";
    std::string text = "{\"entities\": [";
    for (int i = 0; i < 200; ++i) text += std::string(i ? "," : "") + "{\"name\": \"E" + std::to_string(i) + "\"}";
    text += "]}";
    writeTextFile(crowd, text);
    const std::string elsewhere = base + "-elsewhere.area.json";
    ScriptedServices services;

    std::vector<unsigned char> region(40 * (sizeof(Entity) + 64));  // room for a few dozen
    FreeListAllocator small(region.data(), region.size());
    oska::Area* const editedBefore = ed().editedArea;
    {
        Area level(&small);
        ASSERT_TRUE(level.load(crowd));
        ASSERT_GT(level.droppedOnLoad(), 0u);
        editor::setEditedSpace(ed(), &level);
        frames(1);
        ASSERT_EQ(ScriptedServices::errors.size(), 1u);
        EXPECT_NE(ScriptedServices::errors[0].find("without " + std::to_string(level.droppedOnLoad()) + " of its entities"),
                  std::string::npos)
            << ScriptedServices::errors[0];
        frames(1);
        EXPECT_EQ(ScriptedServices::errors.size(), 1u);  // shown once

        ScriptedServices::chosen = crowd;
        editor::actionSaveArea(ed(), game.engine());
        ASSERT_EQ(ScriptedServices::errors.size(), 2u);
        EXPECT_NE(ScriptedServices::errors[1].find("Not saved"), std::string::npos) << ScriptedServices::errors[1];
        EXPECT_TRUE(readTextFile(crowd) == text);

        ScriptedServices::chosen = elsewhere;
        editor::actionSaveArea(ed(), game.engine());
        EXPECT_EQ(ScriptedServices::errors.size(), 2u);
        EXPECT_TRUE(std::filesystem::exists(elsewhere));
        // Saved under another name, the level is still not whole: its own
        // file is still refused.
        ScriptedServices::chosen = crowd;
        editor::actionSaveArea(ed(), game.engine());
        ASSERT_EQ(ScriptedServices::errors.size(), 3u);
        EXPECT_NE(ScriptedServices::errors[2].find("Not saved"), std::string::npos) << ScriptedServices::errors[2];
        EXPECT_TRUE(readTextFile(crowd) == text);
        editor::setEditedSpace(ed(), editedBefore);
        level.clearEntities();
    }
    std::filesystem::remove(crowd);
    std::filesystem::remove(elsewhere);
}

// A save that fails says why in its box, in the system's words.
TEST_F(EditorInUse, AFailedSaveSaysWhy) {
    ScriptedServices services;
    ScriptedServices::chosen = "/proc/oska-cannot-write-here.area.json";
    make("Anything");
    editor::actionSaveArea(ed(), game.engine());
    ASSERT_EQ(ScriptedServices::errors.size(), 1u);
    const std::string& shown = ScriptedServices::errors[0];
    EXPECT_NE(shown.find("Could not save the Area to [/proc/oska-cannot-write-here.area.json]: "), std::string::npos)
        << shown;
    EXPECT_GT(shown.size(), std::string("Could not save the Area to [/proc/oska-cannot-write-here.area.json]: .").size())
        << shown;
}

// A save of a level the game has played outside a trial run (the editor
// closed, the level running for real, the editor opened again) asks first,
// saying so; its default answer keeps the file byte for byte. A level never
// played, played only in a trial run, or opened again from its file since,
// saves without a question.
TEST_F(EditorInUse, ASaveOfALevelPlayedOutsideATrialRunAsksAndKeepsTheFileByDefault) {
    const std::string copy = (std::filesystem::temp_directory_path() /
                              ("oska-played-save-" + std::to_string(::getpid()) + ".area.json")).string();
    const std::string original = readTextFile("assets/areas/NewMainLevel.area.json");
    auto playForReal = [this] {
        game.engine().toggleEditor();
        frames(2);
        ASSERT_FALSE(game.engine().isEditorOpen());
        game.engine().setPendingMode(MODE_PLAYING);
        frames(10);
        game.engine().toggleEditor();
        frames(2);
        ASSERT_TRUE(game.engine().isEditorOpen());
    };
    struct Case {
        const char* what;
        std::function<void()> before;
        bool asks;
    };
    const Case cases[] = {
        {"never played", [] {}, false},
        {"played in a trial run", [this] {
             editor::actionPlayMode(ed(), game.engine());
             frames(10);
             editor::actionEditorMode(ed(), game.engine());
             frames(2);
         }, false},
        {"played with the editor closed", playForReal, true},
        {"played with the editor closed, then opened again from its file", [this, &playForReal, &copy] {
             playForReal();
             ScriptedServices::chosen = copy;
             editor::actionOpenArea(ed(), game.engine());
             frames(2);
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeTextFile(copy, original);
        Area& level = game.loadFreshArea(copy);
        editor::setEditedSpace(ed(), &level);
        editor::actionEditorMode(ed(), game.engine());
        frames(2);
        ScriptedServices services;
        ScriptedCautions cautions;
        c.before();
        ASSERT_EQ(ed().editedArea, &level);

        ScriptedCautions::answer = false;  // what Enter answers
        ScriptedServices::chosen = copy;
        editor::actionSaveArea(ed(), game.engine());
        EXPECT_TRUE(ScriptedServices::errors.empty());
        EXPECT_EQ(ScriptedCautions::asked, c.asks ? 1 : 0);
        EXPECT_TRUE(readTextFile(copy) == original) << "the file is as it was";
        if (!c.asks) continue;
        EXPECT_EQ(ScriptedCautions::title, "Save Played Level");
        EXPECT_EQ(ScriptedCautions::label, "Save Played State");
        EXPECT_NE(ScriptedCautions::text.find("has been played since it was opened"), std::string::npos);
        EXPECT_NE(ScriptedCautions::text.find("played state into [" + copy + "]"), std::string::npos);

        ScriptedCautions::answer = true;
        editor::actionSaveArea(ed(), game.engine());
        EXPECT_FALSE(readTextFile(copy) == original) << "the played level is written when the designer says so";
        editor::actionSaveArea(ed(), game.engine());
        EXPECT_EQ(ScriptedCautions::asked, 2) << "saved once, its file holds the played level";
    }
    std::filesystem::remove(copy);
}

// Quitting drops what the editor holds: with an edit not saved, Shift+Escape
// and the window's close ask first, naming the file, and Cancel keeps the
// program running; without one, nothing is asked.
TEST_F(EditorInUse, QuittingWithAnUnsavedEditAsksFirst) {
    ScriptedServices services;
    ScriptedCautions cautions;
    area->setPath("assets/areas/quit_test.area.json");
    Entity* a = make("a");
    frames(2);
    auto shiftEscape = [this] {
        game.pressKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
        frame();
        game.releaseKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
        frame();
    };
    auto windowClose = [this] {
        game.send(Event(EVENT_WINDOW_CLOSE));
        frames(2);
    };
    struct Case {
        const char* what;
        bool edited;
        std::function<void()> quit;
    };
    // The last case quits.
    const Case cases[] = {
        {"the window's close, nothing edited", false, windowClose},
        {"Shift+Escape after a delete", true, shiftEscape},
        {"the window's close after a delete", true, windowClose},
        {"Shift+Escape, nothing edited", false, shiftEscape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.edited) {
            ed().select(a);
            editor::deleteEntities({a});
            ed().clearSelection();
            frames(2);
        }
        const int asked = ScriptedCautions::asked;
        c.quit();
        EXPECT_EQ(ScriptedCautions::asked - asked, c.edited ? 1 : 0);
        if (c.edited) {
            EXPECT_EQ(ScriptedCautions::title, "Unsaved Edits");
            EXPECT_EQ(ScriptedCautions::label, "Quit Without Saving");
            EXPECT_NE(ScriptedCautions::text.find("[assets/areas/quit_test.area.json]"), std::string::npos)
                << ScriptedCautions::text;
            EXPECT_TRUE(game.engine().isRunning()) << "nothing ends before the answer";
            c.quit();
            EXPECT_EQ(ScriptedCautions::asked - asked, 1) << "one question at a time";
            ASSERT_TRUE(ScriptedCautions::unanswered);
            std::exchange(ScriptedCautions::unanswered, nullptr)(false);
            frames(2);
            EXPECT_TRUE(game.engine().isRunning()) << "Cancel keeps the program";
            // Undone, the edit is still one: saved, the level has none.
            editor::undo();
            ScriptedServices::chosen = (std::filesystem::temp_directory_path() /
                                        ("oska-quit-" + std::to_string(::getpid()) + ".area.json")).string();
            editor::actionSaveArea(ed(), game.engine());
            std::filesystem::remove(ScriptedServices::chosen);
            area->setPath("assets/areas/quit_test.area.json");
            a = area->findEntity("a");
            ASSERT_NE(a, nullptr);
            continue;
        }
        const bool last = &c == &cases[std::size(cases) - 1];
        EXPECT_EQ(game.engine().isRunning(), !last);
    }
}

// Every unsaved edit the editor holds gets the question before a quit, not
// only the level's: Project Settings changed and not saved, a timeline with
// keys not saved. Cancel keeps the program; once saved, nothing is asked.
TEST_F(EditorInUse, QuittingAsksForUnsavedProjectSettingsAndTimelines) {
    ScriptedServices services;
    ScriptedCautions cautions;
    Entity* mover = make("Mover");
    frames(2);
    struct Unsave {
        ~Unsave() {
            editor::projectSettingsUnsaved() = false;
            editor::releaseEditedTimeline();
        }
    } unsave;
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::function<void()> save;
        const char* named;
    };
    const Case cases[] = {
        {"Project Settings", [] { editor::projectSettingsUnsaved() = true; },
         [] { editor::projectSettingsUnsaved() = false; }, "Project Settings"},
        {"a timeline",
         [&] { keyANewTimelineOn(mover); },
         [] { editor::releaseEditedTimeline(); }, "timeline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        ASSERT_FALSE(area->unsavedEdits()) << "the level holds none";
        for (const bool byKey : {true, false}) {
            const int asked = ScriptedCautions::asked;
            if (byKey) {
                game.pressKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
                frame();
                game.releaseKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
                frame();
            } else {
                game.send(Event(EVENT_WINDOW_CLOSE));
                frames(2);
            }
            EXPECT_EQ(ScriptedCautions::asked, asked + 1);
            EXPECT_NE(ScriptedCautions::text.find(c.named), std::string::npos) << ScriptedCautions::text;
            EXPECT_EQ(ScriptedCautions::label, "Quit Without Saving");
            ASSERT_TRUE(ScriptedCautions::unanswered);
            std::exchange(ScriptedCautions::unanswered, nullptr)(false);
            frames(2);
            EXPECT_TRUE(game.engine().isRunning()) << "Cancel keeps the program";
        }
        c.save();
        EXPECT_FALSE(editor::holdStopForUnsavedEdits(game.engine()));
    }
}

// Every way out asks before it drops an edit not saved, of any kind the
// editor holds: the level's, an instance's edit of its prefab not yet saved
// to the prefab (Prefab Masters' "Save Changes?"), a timeline's keys,
// Project Settings. A way out that keeps an edit asks nothing for it:
// closing the editor keeps the level's edits (and their unsaved mark) and
// the Project Settings; Ctrl+O keeps the timeline's keys in the Timeline
// Editor and the Project Settings; a new or loaded animation keeps all but
// the timeline's. Cancel changes nothing.
TEST_F(EditorInUse, EveryWayOutAsksForTheUnsavedEditsItDrops) {
    ScriptedServices services;
    ScriptedCautions cautions;
    // No file of that name: an Open that asks nothing opens nothing, a Load
    // Animation loads nothing, a New Animation writes it (removed after).
    ScriptedServices::chosen =
        (std::filesystem::temp_directory_path() / ("oska-ways-out-" + std::to_string(::getpid()))).string();
    struct Unsave {
        ~Unsave() {
            editor::projectSettingsUnsaved() = false;
            editor::releaseEditedTimeline();
            editor::editedPrefabs().clear();
            std::error_code ignored;
            std::filesystem::remove(ScriptedServices::chosen + ".timeline.json", ignored);
        }
    } unsave;
    Entity* mover = make("Mover");
    const std::string kPickup = "assets/prefabs/Level/HealthPickup.prefab.json";
    Entity* instance = editor::instantiatePrefabWithUndo(*area, kPickup, glm::vec2(2.0f, 1.0f));
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->getComponent<SpriteComponent>(), nullptr);
    const EntityHandle instanceKey(instance);
    frames(2);
    area->setUnsavedEdits(false);
    struct Kind {
        const char* what;
        std::function<void()> edit;
        std::function<void()> undo;
        const char* named;
    };
    const Kind kinds[] = {
        {"the level's", [&] { area->setUnsavedEdits(true); }, [&] { area->setUnsavedEdits(false); }, "The level"},
        // As Prefab Masters' "edit" makes it.
        {"a prefab's, in its instance",
         [&] {
             instanceKey.get()->getComponent<SpriteComponent>()->color.r = 0.25f;
             editor::editedPrefabs().insert(kPickup);
         },
         [&] {
             instanceKey.get()->getComponent<SpriteComponent>()->color.r = 1.0f;
             editor::editedPrefabs().clear();
         },
         "HealthPickup"},
        {"a timeline's",
         [&] { keyANewTimelineOn(mover); },
         [] { editor::releaseEditedTimeline(); }, "timeline"},
        {"the Project Settings'", [] { editor::projectSettingsUnsaved() = true; },
         [] { editor::projectSettingsUnsaved() = false; }, "Project Settings"},
    };
    struct Way {
        const char* what;
        std::function<void()> take;
        bool drops[4];  // level, prefab, timeline, Project Settings
    };
    const Way ways[] = {
        {"closing the editor (`)",
         [&] {
             game.pressKey(GLFW_KEY_GRAVE_ACCENT);
             frame();
             game.releaseKey(GLFW_KEY_GRAVE_ACCENT);
             frame();
         },
         {false, true, true, false}},
        {"Ctrl+O", [&] { editor::actionOpenArea(ed(), game.engine()); frame(); }, {true, true, false, false}},
        {"New Animation",
         [&] { editor::timelineNewAnimation(editor::timelineEditorInfo()); frame(); },
         {false, false, true, false}},
        {"Load Animation",
         [&] { editor::timelineLoadAnimation(editor::timelineEditorInfo()); frame(); },
         {false, false, true, false}},
        {"Shift+Escape",
         [&] {
             game.pressKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
             frame();
             game.releaseKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
             frame();
         },
         {true, true, true, true}},
        {"the window's close", [&] { game.send(Event(EVENT_WINDOW_CLOSE)); frames(2); }, {true, true, true, true}},
    };
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        const Kind& kind = kinds[k];
        SCOPED_TRACE(kind.what);
        kind.edit();
        for (const Way& way : ways) {
            SCOPED_TRACE(way.what);
            // A timeline always there, so that its New and Load have one to act on.
            if (!editor::timelineEditorInfo().timeline)
                ASSERT_TRUE(editor::attachTimeline(editor::timelineEditorInfo(), game.engine(), mover));
            const int asked = ScriptedCautions::asked;
            way.take();
            ASSERT_TRUE(game.engine().isRunning());
            const bool wasAsked = ScriptedCautions::asked != asked;
            EXPECT_EQ(wasAsked, way.drops[k]) << (wasAsked ? "asked: " + ScriptedCautions::text : "nothing asked");
            if (!wasAsked) {
                // What a way out that asks nothing did is taken back.
                if (!game.engine().isEditorOpen()) {
                    game.engine().toggleEditor();
                    frames(2);
                    area->setPlayedSteps(0);
                }
                editor::cancelAllDialogs();
                continue;
            }
            EXPECT_EQ(ScriptedCautions::asked, asked + 1);
            EXPECT_EQ(ScriptedCautions::title, "Unsaved Edits");
            EXPECT_NE(ScriptedCautions::text.find(kind.named), std::string::npos) << ScriptedCautions::text;
            ASSERT_TRUE(ScriptedCautions::unanswered);
            std::exchange(ScriptedCautions::unanswered, nullptr)(false);
            frames(2);
            EXPECT_TRUE(game.engine().isRunning()) << "Cancel keeps the program";
            EXPECT_TRUE(game.engine().isEditorOpen()) << "Cancel keeps the editor";
            EXPECT_NE(instanceKey.get(), nullptr) << "Cancel keeps the level";
        }
        kind.undo();
        frames(1);
        ASSERT_FALSE(area->unsavedEdits());
    }
}

// Ctrl+O over unsaved edits answered Cancel (a click on it, Escape, Enter;
// after a trial run that ended with a pad's button held, or not) leaves the
// history as it was: the same steps to undo and to redo, nothing recorded.
TEST_F(EditorInUse, CtrlOAnsweredCancelLeavesTheHistoryAsItWas) {
    Entity* a = make("a", 3.0f, 2.0f);
    frames(2);
    FakePads pads;
    Input::setJoystickSource(&pads);
    struct Unplug {
        ~Unplug() { Input::setJoystickSource(nullptr); }
    } unplug;
    struct Case {
        const char* what;
        bool padHeldAsRunEnds;
        int answer;  // 0: a click on Cancel, else the key
    };
    const Case cases[] = {
        {"a click on Cancel", false, 0},
        {"Escape", false, GLFW_KEY_ESCAPE},
        {"Enter", false, GLFW_KEY_ENTER},
        {"a click on Cancel after a run ended with a pad's button held", true, 0},
        {"Escape after a run ended with a pad's button held", true, GLFW_KEY_ESCAPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(editor::renameWithUndo(*a, "b"));
        ASSERT_TRUE(editor::renameWithUndo(*a, "c"));
        editor::undo();
        ed().clearSelection();
        ed().select(a);
        frames(2);
        if (c.padHeldAsRunEnds) {
            editor::actionPlayMode(ed(), game.engine());
            frames(2);
            ASSERT_TRUE(editor::trialRunOn(game.engine()));
            a = nullptr;  // the run stands for it with another entity
            pads.buttonValues[0][0] = 1;
            pads.buttonValues[1][1] = 1;
            game.step();
            editor::actionEditorMode(ed(), game.engine());
            frames(2);
            a = area->findEntity("b");
            ASSERT_NE(a, nullptr);
        }
        const auto steps = [] {
            std::vector<const editor::EditorAction*> undo, redo;
            for (const auto& action : editor::getUndoStack()) undo.push_back(action.get());
            for (const auto& action : editor::getRedoStack()) redo.push_back(action.get());
            return std::make_pair(undo, redo);
        };
        const auto before = steps();
        ASSERT_TRUE(area->unsavedEdits());
        game.pressKey(GLFW_KEY_O, MOD_CONTROL);
        frame();
        game.releaseKey(GLFW_KEY_O, MOD_CONTROL);
        frames(3);
        ASSERT_TRUE(editor::isDialogOpen()) << "Ctrl+O asked nothing";
        if (c.answer == 0) {
            ImVec2 min, max;
            ASSERT_TRUE(editor::dialogItemRect("Cancel", &min, &max));
            clickAt(ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f));
        } else {
            game.pressKey(c.answer);
            frame();
            game.releaseKey(c.answer);
        }
        frames(3);
        pads.buttonValues[0][0] = 0;
        pads.buttonValues[1][1] = 0;
        frames(4);
        EXPECT_FALSE(editor::isDialogOpen());
        EXPECT_EQ(area->findEntity("b"), a) << "the level is kept";
        const auto after = steps();
        EXPECT_EQ(after.first.size(), before.first.size()) << "steps to undo";
        EXPECT_EQ(after.second.size(), before.second.size()) << "steps to redo";
        EXPECT_TRUE(after == before) << "the history changed";
        editor::clearUndoRedo();
        editor::renameWithUndo(*a, "a");
        editor::clearUndoRedo();
    }
}

// With the editor closed, a request to quit over a level that holds edits
// made in the editor (Shift+Escape, or Yes in the game's own quit question)
// opens the editor to ask.
TEST_F(EditorInUse, AQuitRequestWithTheEditorClosedOpensItToAsk) {
    ScriptedServices services;
    ScriptedCautions cautions;
    area->setPath("assets/areas/closed_test.area.json");
    editor::deleteEntities({make("a")});
    frames(2);
    game.engine().toggleEditor();
    frames(2);
    ASSERT_FALSE(game.engine().isEditorOpen());
    game.pressKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
    frame();
    EXPECT_EQ(ScriptedCautions::asked, 1);
    EXPECT_NE(ScriptedCautions::text.find("[assets/areas/closed_test.area.json]"), std::string::npos);
    EXPECT_TRUE(game.engine().isRunning());
    frames(2);
    EXPECT_TRUE(game.engine().isEditorOpen()) << "the editor opened to ask";
    ASSERT_TRUE(ScriptedCautions::unanswered);
    std::exchange(ScriptedCautions::unanswered, nullptr)(true);
    EXPECT_FALSE(game.engine().isRunning()) << "the answer that drops the edits quits";
}

// Ctrl+O on a file that does not read changes nothing: the level shown, the
// selection and the history stay, so a Delete made just before still undoes.
TEST_F(EditorInUse, AFailedOpenChangesNothingAndTheDeleteBeforeItStillUndoes) {
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("oska-failed-open-" + std::to_string(::getpid()))).string();
    struct Case {
        const char* what;
        std::string path;
        const char* text;  // null: a folder of that name
    };
    const Case cases[] = {
        {"text that is not JSON", base + "-broken.area.json", "{\"entities\": ["},
        {"JSON that is not an object", base + "-list.area.json", "[1, 2]"},
        {"an object with none of an area's members", base + "-x.area.json", "{\"x\": 1}"},
        {"entities that are no list", base + "-odd.area.json", "{\"entities\": {\"a\": 1}}"},
        {"a folder", base + "-folder.area.json", nullptr},
    };
    ScriptedServices services;
    ScriptedCautions cautions;
    ScriptedCautions::answer = true;  // the Delete is not saved: opening asks first
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.text)
            writeTextFile(c.path, c.text);
        else
            std::filesystem::create_directories(c.path);
        const std::string keepName = "keep " + std::to_string(index);
        const std::string goneName = "gone " + std::to_string(index++);
        Entity* keep = make(keepName);
        editor::deleteEntities({make(goneName)});  // what Delete does once confirmed
        frames(2);
        ASSERT_EQ(area->findEntity(goneName), nullptr);
        ed().clearSelection();
        ed().select(keep);
        const std::size_t steps = editor::getUndoStack().size();
        const std::size_t errors = ScriptedServices::errors.size();
        const int asked = ScriptedCautions::asked;
        const std::string path = area->path();
        ASSERT_TRUE(area->unsavedEdits());

        ScriptedServices::chosen = c.path;
        editor::actionOpenArea(ed(), game.engine());
        frames(2);
        EXPECT_EQ(ScriptedCautions::asked, asked + 1);
        EXPECT_EQ(ScriptedServices::errors.size(), errors + 1) << "the designer is told why";
        EXPECT_EQ(game.engine().getArea(), area);
        EXPECT_EQ(ed().editedArea, area);
        EXPECT_EQ(ed().selectionCount(), 1u);
        EXPECT_TRUE(ed().isSelected(keep));
        EXPECT_EQ(editor::getUndoStack().size(), steps);
        EXPECT_EQ(area->path(), path);
        EXPECT_TRUE(area->unsavedEdits()) << "the edit is still unsaved";
        EXPECT_EQ(area->findEntity(keepName), keep);

        editor::undo();
        frames(1);
        EXPECT_NE(area->findEntity(goneName), nullptr) << "the Delete undoes";
        EXPECT_NE(area->findEntity(keepName), nullptr);
        std::filesystem::remove(c.path);
    }
}

// An area file without entities, as a save of an empty level writes it
// ("entities" null) or with no "entities" at all, opens as an empty level:
// nothing of the level shown before stays under that file's name, and a
// save of it is again the empty level.
TEST_F(EditorInUse, AnEmptyLevelFileOpensAsAnEmptyLevel) {
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("oska-empty-open-" + std::to_string(::getpid()))).string();
    const std::string emptyLevel = base + "-saved.area.json";
    {
        Area empty(&game.engine().generalAllocator());
        ASSERT_TRUE(empty.save(emptyLevel));
    }
    const std::string savedText = readTextFile(emptyLevel);
    JsonValue saved;
    ASSERT_TRUE(JsonValue::parse(saved, savedText));
    ASSERT_TRUE(saved["entities"].isNull()) << savedText;
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"an empty level as the editor saves it", emptyLevel},
        {"a level without an entities member", base + "-camera.area.json"},
    };
    writeTextFile(cases[1].path, R"({"camera": {"position": {"x": 1, "y": 2, "z": 0}}})");
    ScriptedServices services;
    ScriptedCautions cautions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(area->load("assets/areas/NewMainLevel.area.json"));
        frames(2);
        ASSERT_NE(area->findEntity("HealthPickup"), nullptr);
        editor::selectAllRootsWithUndo();
        const std::size_t errors = ScriptedServices::errors.size();

        ScriptedServices::chosen = c.path;
        editor::actionOpenArea(ed(), game.engine());
        frames(2);
        EXPECT_EQ(ScriptedServices::errors.size(), errors);
        EXPECT_EQ(area->path(), c.path);
        EXPECT_EQ(area->activeEntities.head(), nullptr) << "the main level's entities are gone";
        EXPECT_EQ(area->inactiveEntities.head(), nullptr);
        EXPECT_TRUE(ed().isSelectionEmpty());
        EXPECT_FALSE(editor::canUndo());
        EXPECT_FALSE(area->unsavedEdits());

        const std::string resaved = base + "-resaved.area.json";
        ASSERT_TRUE(area->save(resaved));
        JsonValue written;
        ASSERT_TRUE(JsonValue::parse(written, readTextFile(resaved)));
        EXPECT_TRUE(written["entities"].isNull()) << "saved again as an empty level";
        if (c.path == emptyLevel) {
            EXPECT_EQ(readTextFile(resaved), savedText);
        }
        std::filesystem::remove(resaved);
    }
    for (const Case& c : cases) std::filesystem::remove(c.path);
}

// A shortcut pressed just after a dialog closes is the editor's: the
// keyboard is free again at once, not a frame later.
TEST_F(EditorInUse, AShortcutJustAfterADialogClosesIsTaken) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("oska-after-dialog-" + std::to_string(::getpid()) + ".area.json")).string();
    std::filesystem::remove(path);
    area->setPath(path);  // the save dialog offers it
    make("a");
    make("b");
    frames(2);
    editor::actionSaveArea(ed(), game.engine());
    frames(3);
    ASSERT_TRUE(editor::isDialogOpen());
    game.pressKey(GLFW_KEY_ENTER);
    frame();
    game.releaseKey(GLFW_KEY_ENTER);
    ASSERT_FALSE(editor::isDialogOpen());
    ASSERT_TRUE(std::filesystem::exists(path));

    game.pressKey(GLFW_KEY_A, MOD_CONTROL);
    frame();
    game.releaseKey(GLFW_KEY_A, MOD_CONTROL);
    frame();
    EXPECT_EQ(ed().selectionCount(), 2u) << "Ctrl+A selected every root";
    std::filesystem::remove(path);
}

// Edits made during a trial run go when it stops: they leave no unsaved
// edit behind, and quitting afterwards asks nothing.
TEST_F(EditorInUse, EditsMadeDuringATrialRunAreNotUnsavedEdits) {
    ScriptedServices services;
    ScriptedCautions cautions;
    Entity* a = make("a");
    frames(1);
    editor::actionPlayMode(ed(), game.engine());
    frames(3);
    ASSERT_TRUE(editor::trialRunOn(game.engine()));
    editor::deleteEntities({a});
    frames(1);
    editor::actionEditorMode(ed(), game.engine());
    frames(2);
    ASSERT_FALSE(editor::trialRunOn(game.engine()));
    EXPECT_NE(area->findEntity("a"), nullptr) << "the run's delete went with it";
    EXPECT_FALSE(area->unsavedEdits());
    game.pressKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
    frame();
    EXPECT_EQ(ScriptedCautions::asked, 0);
    EXPECT_FALSE(game.engine().isRunning());
}

// Two pads plugged in, in a window of the test's size.
class PadsInTheWindow : public FakePads {
public:
    void windowSize(int& width, int& height) override {
        width = 1920;
        height = 720 * 1920 / 1280;
    }
};

// A trial run leaves the designer's work as it was, whatever the players do
// on their pads (whose sticks steer the pointer and whose button 0 clicks):
// a press and drag on an entity in the run, held past the run's end and let
// go after it, neither selects it nor moves it nor leaves a step; the undo
// history, the redo list and the selection come back, a selected entity the
// run deleted with them.
TEST_F(EditorInUse, ATrialRunLeavesTheHistoryTheRedoListAndTheSelectionAsTheyWere) {
    PadsInTheWindow pads;
    Input::setJoystickSource(&pads);
    struct Unplug {
        ~Unplug() { Input::setJoystickSource(nullptr); }
    } unplug;
    Entity* box = sprite("Box", -4.0f, 4.0f, 1.0f, 1.0f);
    Entity* crate = sprite("Crate", 3.0f, 4.0f, 2.0f, 2.0f);
    Entity* lamp = sprite("Lamp", 0.0f, 6.0f, 1.0f, 1.0f);
    frames(2);
    // The designer's work: a rename undone (the redo list holds it), a
    // selection of two.
    editor::selectOnlyWithUndo(box);
    editor::toggleSelectedWithUndo(lamp);
    ASSERT_TRUE(editor::renameWithUndo(*box, "Big Box"));
    editor::undo();
    const std::vector<const editor::EditorAction*> undoBefore = [] {
        std::vector<const editor::EditorAction*> out;
        for (const auto& a : editor::getUndoStack()) out.push_back(a.get());
        return out;
    }();
    const std::size_t redoBefore = editor::getRedoStack().size();
    ASSERT_EQ(redoBefore, 1u);
    const glm::vec3 crateAt = crate->transform().localPosition();
    // The run's end reads the level back: its entities are held by identity.
    const EntityHandle boxKey(box), crateKey(crate), lampKey(lamp);

    // The pointer rests on the crate when play begins.
    moveTo(pixelOf({3.0f, 4.0f}));
    frames(1);
    editor::actionPlayMode(ed(), game.engine());
    frames(2);
    ASSERT_TRUE(editor::trialRunOn(game.engine()));
    // Both players press button 0 and push their sticks: a press on the
    // crate and a drag.
    for (int pad = 0; pad < 2; ++pad) pads.buttonValues[pad][0] = 1;
    frames(1);
    for (int pad = 0; pad < 2; ++pad) pads.axisValues[pad][0] = pads.axisValues[pad][1] = 0.5f;
    frames(3);
    for (int pad = 0; pad < 2; ++pad) pads.axisValues[pad][0] = pads.axisValues[pad][1] = 0.0f;
    // The game deletes the selected lamp.
    if (Entity* l = lampKey.get()) l->deleteSelf();
    frames(2);
    // The run stops with the buttons still down; they are let go after.
    editor::actionEditorMode(ed(), game.engine());
    frames(2);
    ASSERT_FALSE(editor::trialRunOn(game.engine()));
    for (int pad = 0; pad < 2; ++pad) pads.buttonValues[pad][0] = 0;
    frames(3);

    box = boxKey.get();
    crate = crateKey.get();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->transform().localPosition(), crateAt) << "the players' drag moved nothing";
    ASSERT_EQ(editor::getUndoStack().size(), undoBefore.size()) << "no step was added or lost";
    for (std::size_t i = 0; i < undoBefore.size(); ++i)
        EXPECT_EQ(editor::getUndoStack()[i].get(), undoBefore[i]) << "step " << i;
    EXPECT_EQ(editor::getRedoStack().size(), redoBefore) << "the redo list is kept";
    ASSERT_NE(lampKey.get(), nullptr) << "the lamp came back with the level";
    EXPECT_TRUE(ed().isSelected(box));
    EXPECT_TRUE(ed().isSelected(lampKey.get())) << "the deleted lamp comes back selected";
    EXPECT_FALSE(ed().isSelected(crate));
    EXPECT_EQ(ed().selectionCount(), 2u);
    // The redo list still redoes what it held.
    editor::redo();
    EXPECT_EQ(box->name(), "Big Box");
}

// What a trial run says on the status line (a save made while it runs, its
// stop) is news, not a fault: it is logged as an ordinary line, and a run
// with nothing wrong logs no warning. (The headless build's texture uploads
// fail with error lines of their own.)
TEST_F(EditorInUse, ATrialRunsNoticesAreOrdinaryLines) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("oska-run-notes-" + std::to_string(::getpid()) + ".area.json")).string();
    Area& level = game.loadArea("assets/areas/test/RenderTest.area.json");
    editor::setEditedSpace(ed(), &level);
    frames(2);
    ScriptedServices services;
    ScriptedServices::chosen = path;

    LogCapture log;
    editor::actionPlayMode(ed(), game.engine());
    frames(3);
    ASSERT_TRUE(editor::trialRunOn(game.engine()));
    editor::actionSaveArea(ed(), game.engine());
    const std::string savedNotice = editor::statusText();
    EXPECT_NE(savedNotice.find("as it was when play began"), std::string::npos) << savedNotice;
    editor::actionEditorMode(ed(), game.engine());
    frames(2);
    ASSERT_EQ(editor::statusText(), editor::kTrialRunStoppedNotice);

    for (const std::string& notice : {savedNotice, std::string(editor::kTrialRunStoppedNotice)}) {
        SCOPED_TRACE(notice);
        int lines = 0;
        for (const LogCapture::Entry& e : log.entries()) {
            if (e.text.find(notice) == std::string::npos) continue;
            ++lines;
            EXPECT_EQ(e.level, LOG_VERBOSE);
        }
        EXPECT_EQ(lines, 1);
    }
    for (const LogCapture::Entry& e : log.entries()) EXPECT_NE(e.level, LOG_WARNING) << e.text;
    std::filesystem::remove(path);
}

// After a save under another name, a trial run and the editor name the new
// file: the level is that file from now on.
TEST_F(EditorInUse, ATrialRunAfterASaveUnderAnotherNameNamesTheNewFile) {
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("oska-renamed-" + std::to_string(::getpid()))).string();
    writeTextFile(base + "-old.area.json", readTextFile("assets/areas/test/RenderTest.area.json"));
    Area& level = game.loadFreshArea(base + "-old.area.json");
    editor::setEditedSpace(ed(), &level);
    frames(2);
    ScriptedServices services;
    ScriptedCautions cautions;
    ScriptedServices::chosen = base + "-new.area.json";
    editor::actionSaveArea(ed(), game.engine());
    EXPECT_EQ(level.path(), base + "-new.area.json");

    LogCapture log;
    editor::actionPlayMode(ed(), game.engine());
    frames(3);
    ASSERT_TRUE(editor::trialRunOn(game.engine()));
    editor::actionEditorMode(ed(), game.engine());
    frames(2);
    EXPECT_EQ(editor::statusText(), editor::kTrialRunStoppedNotice) << "the run's changes went";
    EXPECT_TRUE(log.contains("Editing the area [" + base + "-new.area.json]"));
    EXPECT_FALSE(log.contains("Editing the area [" + base + "-old.area.json]"));
    std::filesystem::remove(base + "-old.area.json");
    std::filesystem::remove(base + "-new.area.json");
}

// The cursor readout is the editor's: closing the editor takes it off the
// game's screen, opening it again brings it back.
TEST_F(EditorInUse, TheCursorReadoutGoesWithTheEditor) {
    const auto readout = game::gameModule().cursorReadout;
    ASSERT_NE(readout, nullptr);
    glm::vec2 view, world;
    editor::Editor::setDebugDraw(editor::Editor::CURSOR_POS, true);
    EXPECT_TRUE(readout(view, world));
    game.engine().toggleEditor();
    frames(2);
    ASSERT_FALSE(game.engine().isEditorOpen());
    EXPECT_FALSE(readout(view, world)) << "the game shows no readout";
    game.engine().toggleEditor();
    frames(2);
    EXPECT_TRUE(readout(view, world)) << "the switch is kept for the next time";
    editor::Editor::setDebugDraw(editor::Editor::CURSOR_POS, false);
    EXPECT_FALSE(readout(view, world));
}

}  // namespace
}  // namespace oska::test
