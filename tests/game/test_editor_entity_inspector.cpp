// The entity inspector and the component add/remove undo steps, driven in
// headless GUI frames: typing into fields, pressing buttons, opening sections.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glm/gtc/constants.hpp>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_component_types.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/scripting/oska_behavior_system.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/ai/ks_boss_drone.h"
#include "game/ai/ks_gatling_drone.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_health.h"
#include "game/behaviors/ks_turret.h"
#include "game/behaviors/player_behavior.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_entity_inspector.h"
#include "game/editor/oska_editor_given.h"
#include "game/editor/oska_editor_lua.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_undo.h"
#include "game/ks_looked_up_names.h"
#include "support/oska_gui_frames.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// A behaviour that notes what its inspector saw.
struct ProbeLog {
    int inspected = 0;
    bool sawOther = false;  // the other probe was listed (since last cleared)
};

template <int N>
class Probe final : public Behavior {
public:
    explicit Probe(Entity* owner) : Behavior(owner) {}
    const char* getName() const override { return N == 0 ? "Probe A" : "Probe B"; }
    void onInspect() override {
        ++log->inspected;
        if (other && owner()->get<Probe<1 - N>>()) log->sawOther = true;
    }
    ProbeLog* log = nullptr;
    bool other = false;
};

class EntityInspector : public EditorFixture, protected GuiFrames {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        openGui();
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = 1;
        io.KeyMap[ImGuiKey_Backspace] = 2;
        draw();
    }
    void TearDown() override {
        closeGui();
        editor::scaleUniformly() = false;
        EditorFixture::TearDown();
    }

    // One frame drawing the inspector of target in the fixed window.
    void draw() {
        beginFrame();
        for (const auto& [id, open] : openStates) ImGui::GetStateStorage()->SetInt(id, open ? 1 : 0);
        openStates.clear();
        if (target) changedSeen |= editor::inspect("entity", target);
        endFrame();
    }
    // The ID of a widget: body pushes IDs and returns GetID of the widget.
    ImGuiID idOf(const std::function<ImGuiID()>& body) {
        ImGuiID id = 0;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, 700.0f));
        ImGui::Begin("Fields", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const int depth = window->IDStack.Size;
        id = body();
        window->IDStack.resize(depth);
        ImGui::End();
        ImGui::Render();
        return id;
    }
    // An ID under the target entity's scope, through the given scopes.
    ImGuiID idIn(std::vector<const void*> pointers, std::vector<std::string> names, const char* item) {
        return idOf([&] {
            ImGui::PushID(target);
            for (const void* p : pointers) ImGui::PushID(p);
            for (const std::string& n : names) ImGui::PushID(n.c_str());
            return ImGui::GetID(item);
        });
    }
    void setOpen(ImGuiID id, bool open) { openStates.emplace_back(id, open); }
    // Activates the item as a click would, in the next frame.
    void press(ImGuiID id) {
        ImGui::ActivateItem(id);
        draw();
        draw();
        draw();
    }
    // Starts text input on the item (a drag field turns into a text field),
    // types the text over what it held and presses Enter. `whileTyping` runs
    // after the last character, before Enter.
    void typeInto(ImGuiID id, const std::string& text, const std::function<void()>& whileTyping = {}) {
        // The request is made again for a few frames: once in many runs on a
        // loaded machine one went by without the field taking the keyboard.
        for (int frame = 0; frame < 5 && ImGui::GetActiveID() != id; ++frame) {
            GImGui->NavNextActivateId = id;
            GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
            draw();
        }
        ASSERT_EQ(ImGui::GetActiveID(), id) << "the field did not take the keyboard";
        // Select everything, so that the typed text replaces it.
        ImGuiInputTextState* state = ImGui::GetInputTextState(id);
        ASSERT_NE(state, nullptr);
        state->SelectAll();
        for (char c : text) {
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
            draw();
        }
        if (whileTyping) whileTyping();
        ImGui::GetIO().KeysDown[1] = true;
        draw();
        ImGui::GetIO().KeysDown[1] = false;
        draw();
    }
    // The ID of a component of a three-float drag field.
    ImGuiID vec3Component(const char* field, int component) {
        return idOf([&] {
            ImGui::PushID(target);
            ImGui::PushID("transform");
            ImGui::PushID(field);
            ImGui::PushID(component);
            return ImGui::GetID("");
        });
    }
    void openTransform() {
        setOpen(idIn({}, {}, "transform"), true);
        draw();
    }
    // The middle of the item as the last frame drew it, checked by hovering
    // it: the GUI's navigation notes the rectangle of the item it is on.
    bool locate(ImGuiID id, ImVec2* at) {
        ImGuiWindow* window = ImGui::FindWindowByName("Fields");
        if (!window) return false;
        ImGui::SetFocusID(id, window);
        draw();
        ImRect rect = window->NavRectRel[0];
        rect.Translate(window->Pos);
        mouse = rect.GetCenter();
        draw();
        const bool hovered = ImGui::GetCurrentContext()->HoveredId == id;
        *at = mouse;
        mouse = kAway;
        draw();
        return hovered;
    }
    // Presses on the item, moves right by `steps` x `pixels`, one step per
    // frame, then lets go.
    void dragItem(ImGuiID id, int steps, float pixels) {
        ImVec2 at;
        ASSERT_TRUE(locate(id, &at)) << "the item is not drawn";
        mouse = at;
        draw();
        down = true;
        draw();
        for (int i = 1; i <= steps; ++i) {
            mouse = ImVec2(at.x + pixels * static_cast<float>(i), at.y);
            draw();
        }
        down = false;
        draw();
        mouse = kAway;
        draw();
    }
    // The text one frame of the inspector draws, its sections as they are.
    std::string drawnText() {
        // One file per process: ctest runs other tests beside this one.
        const std::string path =
            ::testing::TempDir() + "oska_inspector_text_" + std::to_string(::getpid()) + ".txt";
        std::remove(path.c_str());  // the GUI appends to a log file
        beginFrame();
        ImGui::LogToFile(0, path.c_str());
        if (target) editor::inspect("entity", target);
        ImGui::LogFinish();
        endFrame();
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    Entity* target = nullptr;
    bool changedSeen = false;  // the inspector reported a change since cleared
    std::vector<std::pair<ImGuiID, bool>> openStates;
};

// The children a behaviour of their parent finds by name (a player's trail,
// a drone's eye, an enemy's shield, a station's prompt, the boss's beams)
// get the same note, and their rename the same warning; the same name under
// a parent that looks for no such child gets none.
TEST_F(EntityInspector, AChildTheParentsBehaviourFindsByNameSaysWhatARenameBreaks) {
    const auto has = [](const std::string& text, const std::string& note) {
        return text.find(note) != std::string::npos;
    };
    const struct {
        const char* child;
        std::function<void(Entity*)> drive;
        const char* usedFor;  // a word of what the note says breaks
    } cases[] = {
        {"Jump Trail", [](Entity* e) { e->add<game::PlayerMovement>(); }, "trail"},
        {"Eye", [](Entity* e) { e->add<game::GatlingDrone>(); }, "eye"},
        {"Eye", [](Entity* e) { e->add<game::BossDrone>(); }, "eye"},
        {"Shield", [](Entity* e) { e->add<game::EnemyShield>(); }, "shield"},
        {"Prompt", [](Entity* e) { e->add<game::HealthStationBehavior>(); }, "prompt"},
        {"bm1", [](Entity* e) { e->add<game::BossDrone>(); }, "beam"},
        {"bm2", [](Entity* e) { e->add<game::BossDrone>(); }, "beam"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        Entity* parent = make("Holder " + std::to_string(++n));
        c.drive(parent);
        Entity* child = parent->findChild(c.child);
        if (!child) child = parent->addChild(c.child);
        target = child;
        std::string text = drawnText();
        EXPECT_TRUE(has(text, "The game finds this entity by its name")) << text;
        const game::LookedUpName* entry = game::lookedUpNameOf(*child);
        ASSERT_NE(entry, nullptr);
        EXPECT_NE(std::string(entry->usedFor).find(c.usedFor), std::string::npos) << entry->usedFor;

        draw();
        typeInto(idIn({}, {}, "name"), "Renamed");
        ASSERT_EQ(child->name(), "Renamed");
        text = drawnText();
        EXPECT_TRUE(has(text, editor::missingLookedUpNameNote(*entry))) << text;

        Entity* plain = make("Plain " + std::to_string(n))->addChild(c.child);
        target = plain;
        EXPECT_FALSE(has(drawnText(), "The game finds this entity by its name"));
    }
}

TEST_F(EntityInspector, ARenameTakesEffectWhenTheFieldIsLeftAndEndsUnique) {
    Entity* parent = make("Shelf");
    target = parent->addChild("Box");
    Entity* sibling = parent->addChild("Box2");
    draw();
    EXPECT_FALSE(changedSeen);
    typeInto(idIn({}, {}, "name"), "Box2",
             [&] { EXPECT_EQ(target->name(), "Box") << "the entity keeps its name while the field is edited"; });
    EXPECT_TRUE(changedSeen) << "a rename is reported";
    EXPECT_NE(target->name(), "Box");
    EXPECT_NE(target->name(), sibling->name()) << "the edited name is made unique among the siblings";
    EXPECT_EQ(target->name().rfind("Box2", 0), 0u) << target->name();
    EXPECT_EQ(sibling->name(), "Box2");
}

// Beside the name of an entity the game finds by its name, the Inspector
// says what for; after a rename that leaves no entity of that name where the
// game looks, it says what is broken, until the name is back (undo) or
// another entity takes it. Other entities, and a looked-up name where the
// game does not look for it (a "mask" that is no player's child), get no note.
TEST_F(EntityInspector, ANameTheGameLooksUpSaysWhatARenameBreaks) {
    const auto has = [](const std::string& text, const std::string& note) {
        return text.find(note) != std::string::npos;
    };
    Entity* one = make("Player One");
    Entity* two = make("Player Two");
    Entity* mask = one->addChild("mask");
    Entity* crate = make("Crate");
    Entity* strayMask = crate->addChild("mask");
    const game::LookedUpName* oneEntry = game::lookedUpNameOf(*one);
    ASSERT_NE(oneEntry, nullptr);
    ASSERT_NE(game::lookedUpNameOf(*two), nullptr);
    const struct {
        Entity* entity;
        const game::LookedUpName* entry;
    } cases[] = {{one, oneEntry}, {two, game::lookedUpNameOf(*two)}, {mask, game::lookedUpNameOf(*mask)},
                 {crate, nullptr}, {strayMask, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entity->name());
        target = c.entity;
        const std::string text = drawnText();
        EXPECT_EQ(has(text, "The game finds this entity by its name"), c.entry != nullptr) << text;
        if (c.entry) {
            EXPECT_TRUE(has(text, editor::lookedUpNameNote(*c.entry))) << text;
            EXPECT_FALSE(std::string(c.entry->usedFor).empty());
        }
        EXPECT_FALSE(has(text, "No entity is named")) << text;
    }
    EXPECT_NE(std::string(oneEntry->usedFor).find("tether"), std::string::npos) << oneEntry->usedFor;

    // Player One renamed: what the game now goes without.
    target = one;
    draw();
    typeInto(idIn({}, {}, "name"), "Hero");
    ASSERT_EQ(one->name(), "Hero");
    const std::string broken = editor::missingLookedUpNameNote(*oneEntry);
    EXPECT_NE(broken.find("\"Player One\""), std::string::npos) << broken;
    std::string text = drawnText();
    EXPECT_TRUE(has(text, broken)) << text;
    EXPECT_FALSE(has(text, "The game finds this entity by its name")) << text;
    // The mask, still its player's child, is found no more either: it is no
    // longer under a player.
    target = mask;
    EXPECT_FALSE(has(drawnText(), "The game finds this entity by its name"));

    // Undone, the name is back and with it the first note.
    target = one;
    editor::undo();
    ASSERT_EQ(one->name(), "Player One");
    text = drawnText();
    EXPECT_FALSE(has(text, broken)) << text;
    EXPECT_TRUE(has(text, editor::lookedUpNameNote(*oneEntry))) << text;
    // Redone, broken again, until another entity takes the name.
    editor::redo();
    ASSERT_EQ(one->name(), "Hero");
    EXPECT_TRUE(has(drawnText(), broken));
    make("Player One");
    EXPECT_FALSE(has(drawnText(), broken));

    // A rename of an entity the game does not look up says nothing.
    target = crate;
    draw();
    typeInto(idIn({}, {}, "name"), "Box");
    ASSERT_EQ(crate->name(), "Box");
    EXPECT_FALSE(has(drawnText(), "No entity is named"));
}

TEST_F(EntityInspector, PositionRotationAndScaleAreSetThroughTheTransform) {
    target = make("Mover", 1.0f, 2.0f);
    openTransform();

    changedSeen = false;
    typeInto(vec3Component("position", 0), "3.5");
    EXPECT_TRUE(changedSeen);
    EXPECT_FLOAT_EQ(target->transform().localPosition().x, 3.5f);
    EXPECT_FLOAT_EQ(target->transform().localPosition().y, 2.0f);

    typeInto(vec3Component("rotation", 2), "90");
    EXPECT_NEAR(target->transform().localRotation().z, glm::half_pi<float>(), 1e-4f);

    typeInto(vec3Component("scale", 0), "3");
    EXPECT_EQ(target->transform().localScale(), glm::vec3(3.0f, 1.0f, 1.0f)) << "not uniform: only x moves";

    typeInto(vec3Component("origin", 1), "0.5");
    EXPECT_FLOAT_EQ(target->transform().origin().y, 0.5f);
}

TEST_F(EntityInspector, ScaleUniformlyKeepsTheRatioOfXToY) {
    target = make("Stretch");
    target->transform().setScale(glm::vec3(1.0f, 2.0f, 1.0f));
    openTransform();
    press(idOf([&] {
        ImGui::PushID(target);
        ImGui::PushID("transform");
        return ImGui::GetID("Scale Uniformly");
    }));
    ASSERT_TRUE(editor::scaleUniformly());
    typeInto(vec3Component("scale", 1), "4");
    EXPECT_EQ(target->transform().localScale(), glm::vec3(2.0f, 4.0f, 1.0f));

    struct Case {
        glm::vec3 previous, edited, expected;
    };
    const Case cases[] = {
        {{1, 2, 1}, {1, 4, 1}, {2, 4, 1}},  // y edited: x follows
        {{2, 1, 1}, {6, 1, 1}, {6, 3, 1}},  // x edited: y follows
        {{1, 0, 1}, {1, 5, 1}, {1, 5, 1}},  // previous y of 0: as edited
        {{0, 2, 1}, {3, 2, 1}, {3, 2, 1}},  // previous x of 0: as edited
        {{1, 2, 1}, {1, 2, 7}, {1, 2, 7}},  // only z: left as edited
    };
    for (const Case& c : cases) EXPECT_EQ(editor::uniformScale(c.previous, c.edited), c.expected);
}

TEST_F(EntityInspector, AddComponentListsTheMissingKindsInSectionOrder) {
    target = make("Bare");
    const std::vector<std::string> all = {"Sprite",    "RigidBody",    "Collider", "ParticleEmitter",
                                          "Animation", "CameraTarget", "Light",    "Audio",
                                          "Parallax",  "Text",         "Combat"};
    auto titles = [&] {
        std::vector<std::string> out;
        for (const char* t : editor::missingComponentTitles(*target)) out.push_back(t);
        return out;
    };
    EXPECT_EQ(titles(), all);
    // Picking the first entry of the combo adds a sprite, as one undo step.
    draw();
    press(idIn({}, {}, "Add Component"));
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(popup && popup->Active) << "the combo did not open";
    const ImVec2 first = popup->DC.CursorStartPos;
    mouse = ImVec2(first.x + 10.0f, first.y + ImGui::GetFontSize() * 0.5f);
    draw();
    down = true;
    draw();
    down = false;
    draw();
    mouse = kAway;
    draw();
    EXPECT_TRUE(target->hasComponent<SpriteComponent>());
    EXPECT_EQ(editor::getUndoStack().size(), 1u);

    for (const std::string& title : all) editor::addComponentByTitle(*target, title);
    EXPECT_TRUE(titles().empty());
    draw();  // every section closed: nothing to draw but the headers
}

TEST_F(EntityInspector, EveryKindIsAddedAndRemovedWithUndoAndRedo) {
    target = make("Kinds");
    for (const char* title : editor::componentSectionTitles()) {
        SCOPED_TRACE(title);
        auto has = [&] {
            const auto missing = editor::missingComponentTitles(*target);
            return std::find_if(missing.begin(), missing.end(),
                                [&](const char* t) { return std::string(t) == title; }) == missing.end();
        };
        ASSERT_TRUE(editor::addComponentByTitle(*target, title));
        EXPECT_TRUE(has());
        EXPECT_FALSE(editor::addComponentByTitle(*target, title)) << "present: nothing to add";
        editor::undo();
        EXPECT_FALSE(has());
        editor::redo();
        EXPECT_TRUE(has());
        ASSERT_TRUE(editor::removeComponentByTitle(*target, title));
        EXPECT_FALSE(has());
        editor::undo();
        EXPECT_TRUE(has()) << "the removal is undone";
        editor::redo();
        EXPECT_FALSE(has());
        editor::undo();
        EXPECT_TRUE(has());
    }
    // A collider added again after an add was undone is the default circle.
    editor::clearUndoRedo();
    target->removeComponent<ColliderComponent>();
    editor::addComponentWithUndo<ColliderComponent>(target);
    editor::undo();
    EXPECT_FALSE(target->hasComponent<ColliderComponent>());
    editor::redo();
    ASSERT_TRUE(target->hasComponent<ColliderComponent>());
}

TEST_F(EntityInspector, UndoOfARemovalRestoresTheComponentAsItWas) {
    target = make("Rich");
    Assets& assets = game.engine().assets();
    AssetHandle<RenderMaterial2> material =
        assets.createMaterial("inspector test material", COLORED, ADDITIVE_BLENDING);
    AssetEntry* fontEntry = assets.addAsset(AssetType::FONT, "inspector test font", kInternalAssetPath);

    SpriteComponent* sprite = target->addComponent<SpriteComponent>();
    sprite->material = material;
    sprite->color = Color(0.25f, 0.5f, 0.75f, 0.5f);
    sprite->flags = SpriteComponent::MASKED;
    sprite->mask_layers = {"Default", "Water"};
    sprite->transform.setPosition(glm::vec3(0.5f, 0.25f, 0.0f));

    ParallaxComponent* parallax = target->addComponent<ParallaxComponent>();
    parallax->layers.resize(3);
    parallax->layers[2].speed = glm::vec2(0.3f, 0.1f);

    TextComponent* text = target->addComponent<TextComponent>();
    text->font = AssetHandle<BitmapFont>(fontEntry);
    text->alignment = 5;  // centred
    text->font_size = 2.5f;

    CombatComponent* combat = target->addComponent<CombatComponent>();
    combat->health = 37.0f;
    combat->targetHealth = 37.0f;
    combat->max_health = 80.0f;

    for (const char* title : {"Sprite", "Parallax", "Text", "Combat"}) editor::removeComponentByTitle(*target, title);
    EXPECT_EQ(editor::getUndoStack().size(), 4u);
    EXPECT_FALSE(target->hasComponent<SpriteComponent>());
    for (int i = 0; i < 4; ++i) editor::undo();

    sprite = target->getComponent<SpriteComponent>();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->material.entry(), material.entry());
    EXPECT_EQ(sprite->color.r, 0.25f);
    EXPECT_EQ(sprite->color.a, 0.5f);
    EXPECT_EQ(sprite->flags, SpriteComponent::MASKED);
    EXPECT_EQ(sprite->mask_layers, (std::vector<std::string>{"Default", "Water"}));
    EXPECT_EQ(sprite->transform.localPosition(), glm::vec3(0.5f, 0.25f, 0.0f));
    target->transform().setPosition(glm::vec3(4.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(sprite->transform.worldPosition().x, 4.5f) << "the restored sprite follows its entity";

    parallax = target->getComponent<ParallaxComponent>();
    ASSERT_NE(parallax, nullptr);
    ASSERT_EQ(parallax->layers.size(), 3u) << "no fresh layer is added to a restored copy";
    EXPECT_EQ(parallax->layers[2].speed, glm::vec2(0.3f, 0.1f));
    EXPECT_EQ(parallax->owner(), target);

    text = target->getComponent<TextComponent>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font.entry(), fontEntry) << "not the default font";
    EXPECT_EQ(text->alignment, 5);
    EXPECT_FLOAT_EQ(text->font_size, 2.5f);

    combat = target->getComponent<CombatComponent>();
    ASSERT_NE(combat, nullptr);
    EXPECT_FLOAT_EQ(combat->health, 37.0f) << "not reset to the maximum";
    EXPECT_FLOAT_EQ(combat->max_health, 80.0f);
    EXPECT_EQ(combat->owner(), target);

    // Redo removes again, and a second undo restores again.
    editor::redo();
    EXPECT_FALSE(target->hasComponent<SpriteComponent>());
    editor::undo();
    ASSERT_TRUE(target->hasComponent<SpriteComponent>());
    EXPECT_EQ(target->getComponent<SpriteComponent>()->material.entry(), material.entry());
}

TEST_F(EntityInspector, ARemovalIsUndoneIntoThePoolOfTheEntitysActiveFlagAndLosesToAReAdd) {
    target = make("Sleeper");
    target->addComponent<CombatComponent>()->health = 12.0f;
    ASSERT_TRUE(editor::removeComponentWithUndo<CombatComponent>(target));
    target->setActive(false);
    editor::undo();
    ASSERT_TRUE(target->hasComponent<CombatComponent>());
    EXPECT_EQ(area->inactiveComponents.pool<CombatComponent>().size(), 1u);
    EXPECT_EQ(area->activeComponents.pool<CombatComponent>().size(), 0u);
    EXPECT_FLOAT_EQ(target->getComponent<CombatComponent>()->health, 12.0f);
    target->setActive(true);

    // Removed, then a new one added by other means: undo keeps the new one.
    editor::removeComponentWithUndo<CombatComponent>(target);
    target->addComponent<CombatComponent>()->health = 99.0f;
    editor::undo();
    EXPECT_FLOAT_EQ(target->getComponent<CombatComponent>()->health, 99.0f);

    // A new step empties the redo stack.
    editor::removeComponentWithUndo<CombatComponent>(target);
    editor::undo();
    ASSERT_TRUE(editor::canRedo());
    editor::addComponentWithUndo<SpriteComponent>(target);
    EXPECT_FALSE(editor::canRedo());
}

TEST_F(EntityInspector, AKeptCopyOutlivesItsEntity) {
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    target = make("Doomed");
    target->transform().setPosition(glm::vec3(3.0f, 4.0f, 0.0f));
    auto* sprite = target->addComponent<SpriteComponent>();
    sprite->color = red;
    sprite->transform.localPosition() = glm::vec3(0.25f, 0.5f, 0.0f);
    ASSERT_TRUE(editor::removeComponentWithUndo<SpriteComponent>(target));
    ASSERT_EQ(editor::getUndoStack().size(), 1u);
    auto* removal =
        dynamic_cast<editor::RemoveComponentAction<SpriteComponent>*>(editor::getUndoStack().back().get());
    ASSERT_NE(removal, nullptr);
    // The copy is the sprite as it was, tied to no transform node of the entity's.
    EXPECT_EQ(removal->saved.color, red);
    EXPECT_EQ(removal->saved.transform.parentNode(), nullptr);

    target->deleteSelf();
    target = nullptr;
    flush();
    // The entity is gone and the step forgot it; its copy is whole.
    EXPECT_EQ(removal->entity.get(), nullptr);
    EXPECT_EQ(removal->saved.color, red);
    EXPECT_EQ(removal->saved.transform.localPosition(), glm::vec3(0.25f, 0.5f, 0.0f));
    EXPECT_EQ(removal->saved.transform.parentNode(), nullptr);

    // Entities made afterwards (one may take the freed entity's place) get
    // nothing from the step, however often it is undone and redone.
    Entity* successors[] = {make("Successor A"), make("Successor B")};
    for (int i = 0; i < 2; ++i) {
        editor::undo();
        editor::redo();
    }
    for (Entity* e : successors) EXPECT_FALSE(e->hasComponent<SpriteComponent>()) << e->name();
    for (Entity* e = area->activeEntities.head(); e; e = e->next())
        EXPECT_FALSE(e->hasComponent<SpriteComponent>()) << e->name();
    // Destroying the step destroys the copy alone.
    editor::clearUndoRedo();
    for (Entity* e : successors) EXPECT_EQ(e->transform().localPosition(), glm::vec3(0.0f));
}

TEST_F(EntityInspector, RemoveButtonOfASectionRemovesTheComponentWithUndo) {
    target = make("Lit");
    target->addComponent<LightComponent>();
    draw();
    setOpen(idIn({}, {"Light"}, "Light"), true);
    draw();
    press(idIn({}, {"Light"}, "Remove Light"));
    EXPECT_FALSE(target->hasComponent<LightComponent>());
    editor::undo();
    EXPECT_TRUE(target->hasComponent<LightComponent>());
}

TEST_F(EntityInspector, TheDebugDrawFlagFollowsTheOpenStateOfABehavioursSection) {
    target = make("Watched");
    ProbeLog log;
    auto* probe = target->add<Probe<0>>();
    probe->log = &log;
    draw();
    EXPECT_FALSE(probe->hasFlags(DEBUG_DRAW));
    EXPECT_EQ(log.inspected, 0);
    const ImGuiID header = idIn({probe}, {}, "Probe A");
    setOpen(header, true);
    draw();
    EXPECT_TRUE(probe->hasFlags(DEBUG_DRAW));
    EXPECT_EQ(log.inspected, 1);
    setOpen(header, false);
    draw();
    EXPECT_FALSE(probe->hasFlags(DEBUG_DRAW)) << "cleared in the frame the section closed";
    EXPECT_EQ(log.inspected, 1);

    // "advanced" holds the update frequency.
    setOpen(header, true);
    setOpen(idIn({probe}, {}, "advanced"), true);
    draw();
    typeInto(idIn({probe}, {"advanced"}, "update frequency"), "5");
    EXPECT_EQ(probe->getUpdateFrequency(), 5);
}

TEST_F(EntityInspector, ABehaviourIsRemovedOnlyAfterEverySectionWasDrawn) {
    target = make("Pair");
    ProbeLog logA, logB;
    auto* a = target->add<Probe<0>>();
    auto* b = target->add<Probe<1>>();
    a->log = &logA;
    b->log = &logB;
    a->other = b->other = true;
    // Remove whichever comes first in the table, so the other is drawn after it.
    Behavior* first = nullptr;
    for (const auto& bucket : target->behaviors())
        if (bucket.value && !first) first = bucket.value;
    ProbeLog& laterLog = first == a ? logB : logA;
    draw();
    setOpen(idIn({a}, {}, "Probe A"), true);
    setOpen(idIn({b}, {}, "Probe B"), true);
    draw();
    const ImGuiID button = idIn({first}, {}, first == a ? "Remove 'Probe A'" : "Remove 'Probe B'");
    ImGui::ActivateItem(button);
    laterLog.sawOther = false;
    draw();
    draw();
    EXPECT_TRUE(laterLog.sawOther) << "the removed behaviour was still listed while the loop ran";
    int left = 0;
    for (const auto& bucket : target->behaviors()) left += bucket.value != nullptr;
    EXPECT_EQ(left, 1);
    EXPECT_EQ(first == a ? target->get<Probe<0>>() : nullptr, nullptr);
}

TEST_F(EntityInspector, AnOverLongBehaviourNameIsCutAndReported) {
    AssertCapture asserts;
    const std::string name(200, 'n');
    const std::string label = editor::removeBehaviorLabel(name.c_str());
    EXPECT_EQ(label.size(), 127u);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "Buffer overflow error");
    EXPECT_EQ(editor::removeBehaviorLabel("Jump"), "Remove 'Jump'");
}

TEST_F(EntityInspector, AddBehaviorListsEveryFactoryOnceAndAddsTheChosenOne) {
    target = make("Hero");
    const std::vector<std::string> names = editor::behaviorFactoryNames();
    ASSERT_GT(names.size(), 1u);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a name listed twice";
    EXPECT_NE(std::find(names.begin(), names.end(), "Lua Behavior"), names.end());

    EXPECT_FALSE(editor::addBehaviorByName(*target, "No Such Behaviour"));
    // Every factory adds its behaviour with defaults and a null value.
    for (const std::string& name : names) {
        if (name == "Lua Behavior") continue;
        Entity* host = make("Host");
        ASSERT_TRUE(editor::addBehaviorByName(*host, name)) << name;
        int count = 0;
        for (const auto& bucket : host->behaviors()) count += bucket.value != nullptr;
        EXPECT_GE(count, 1) << name;
    }

    // Through the combo: its first entry.
    draw();
    press(idIn({}, {}, "Add Behavior"));
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(popup && popup->Active);
    const ImVec2 first = popup->DC.CursorStartPos;
    mouse = ImVec2(first.x + 10.0f, first.y + ImGui::GetFontSize() * 0.5f);
    draw();
    down = true;
    draw();
    down = false;
    draw();
    mouse = kAway;
    draw();
    int count = 0;
    for (const auto& bucket : target->behaviors()) count += bucket.value != nullptr;
    EXPECT_EQ(count, 1);
}

// A Lua behaviour's onInspect draws its fields inside the behaviour's
// section, and an edit there reaches the script's instance.
TEST_F(EntityInspector, ALuaScriptIsAddedAndItsInspectorEditsTheScript) {
    TempWorkingDirectory dir;
    writeTextFile("assets/scripts/tuning.lua", R"(
function onInit(owner, inst) inst.speed = 2.0 end
function onInspect(owner, inst)
    local changed, value = editor.inspectFlt('speed', inst.speed)
    if changed then inst.speed = value end
end
)");
    ScriptEnvironment& scripts = *game.engine().scriptEnvironment();
    editor::bindLua(scripts);
    game.engine().assets().loadScript("assets/scripts/tuning.lua");
    const std::vector<std::string> scriptNames = editor::luaScriptNames();
    EXPECT_NE(std::find(scriptNames.begin(), scriptNames.end(), "assets/scripts/tuning.lua"), scriptNames.end());

    target = make("Scripted");
    draw();
    press(idIn({}, {}, "Add Lua Script"));
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(popup && popup->Active);
    // The newest registration is listed first.
    const ImVec2 first = popup->DC.CursorStartPos;
    mouse = ImVec2(first.x + 10.0f, first.y + ImGui::GetFontSize() * 0.5f);
    draw();
    down = true;
    draw();
    down = false;
    draw();
    mouse = kAway;
    draw();
    LuaBehavior* lua = target->get<LuaBehavior>();
    ASSERT_NE(lua, nullptr);
    ASSERT_EQ(lua->instances().size(), 1u);

    setOpen(idIn({lua}, {}, "Lua Behavior"), true);
    setOpen(idOf([&] {
                ImGui::PushID(target);
                ImGui::PushID(lua);
                ImGui::PushID(0);
                return ImGui::GetID("assets/scripts/tuning.lua");
            }),
            true);
    draw();
    typeInto(idOf([&] {
                 ImGui::PushID(target);
                 ImGui::PushID(lua);
                 ImGui::PushID(0);
                 ImGui::PushID("assets/scripts/tuning.lua");
                 return ImGui::GetID("speed");
             }),
             "7.5");
    lua_State* L = scripts.state();
    lua->instances()[0].push();
    lua_getfield(L, -1, "speed");
    EXPECT_DOUBLE_EQ(lua_tonumber(L, -1), 7.5);
    lua_pop(L, 2);
    target->removeAllBehaviors();
}

TEST_F(EntityInspector, BreakPrefabDetachesTheInstanceAndTheSectionGoes) {
    std::string path;
    for (const auto& entry : std::filesystem::directory_iterator("assets/prefabs/Enemies"))
        if (path.empty() && entry.path().string().ends_with(".prefab.json")) path = entry.path().string();
    ASSERT_FALSE(path.empty());
    target = game.engine().assets().instantiatePrefab(*area, path);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->isPrefabInstance());
    draw();
    setOpen(idIn({}, {}, "Prefab"), true);
    draw();
    press(idIn({}, {}, "edit"));
    EXPECT_EQ(ed().editedPrefab, path);
    EXPECT_TRUE(ed().windows[editor::WINDOW_PREFAB_MASTERS].openRequest);
    press(idIn({}, {}, "break prefab"));
    EXPECT_FALSE(target->isPrefabInstance());
    ed().windows[editor::WINDOW_PREFAB_MASTERS].openRequest = false;
    ed().editedPrefab.clear();
}

// A component or behaviour a designer adds to a prefab instance is saved with
// it but gone once the area is read again (the instance is rebuilt from its
// prefab): its section says so under its title, whether open or closed. The
// prefab's own components and behaviours, a plain entity's and those of an
// instance whose prefab link was broken say nothing.
TEST_F(EntityInspector, WhatAPrefabInstanceLosesOnReloadSaysSo) {
    const std::string prefab = "assets/prefabs/Level/HealthPickup.prefab.json";
    const auto count = [](const std::string& text, const char* note) {
        std::size_t n = 0;
        for (std::size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1)) ++n;
        return n;
    };
    std::string added;
    for (const std::string& name : editor::behaviorFactoryNames())
        if (added.empty() && name != "HealthPickupBehavior") added = name;
    ASSERT_FALSE(added.empty());

    target = game.engine().assets().instantiatePrefab(*area, prefab);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->hasComponent<SpriteComponent>());
    ASSERT_FALSE(target->hasComponent<TextComponent>());
    const std::size_t behaviors = target->behaviors().countEntries();
    std::string text = drawnText();
    EXPECT_EQ(count(text, "Not kept on reload"), 0u) << "the prefab's own parts are kept";

    target->addComponent<TextComponent>()->text = "added";
    ASSERT_TRUE(editor::addBehaviorByName(*target, added));
    ASSERT_EQ(target->behaviors().countEntries(), behaviors + 1);
    text = drawnText();
    EXPECT_EQ(count(text, editor::kComponentNotKeptNote), 1u) << text;
    EXPECT_EQ(count(text, editor::kBehaviorNotKeptNote), 1u) << text;
    // The note follows the Text section's title.
    EXPECT_LT(text.find("Text"), text.find(editor::kComponentNotKeptNote));

    // What the notes say: saved, and read back without them.
    JsonValue saved;
    area->write(saved);
    // Beside the edited area, which stays.
    AssetHandle<Area> reread = game.engine().assets().createArea("reread");
    ASSERT_NE(reread.get(), nullptr);
    reread.get()->read(saved, "reread");
    Entity* back = reread.get()->findEntity(target->name());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isPrefabInstance());
    EXPECT_TRUE(back->hasComponent<SpriteComponent>());
    EXPECT_FALSE(back->hasComponent<TextComponent>());
    EXPECT_EQ(back->behaviors().countEntries(), behaviors);

    // A plain entity keeps what it is given; so does a broken instance.
    Entity* instance = target;
    target = make("Plain");
    target->addComponent<TextComponent>();
    EXPECT_EQ(count(drawnText(), "Not kept on reload"), 0u);
    target = instance;
    target->breakPrefab();
    EXPECT_EQ(count(drawnText(), "Not kept on reload"), 0u);
}

// What a prefab gives an instance (its components and behaviours, and those
// of the children it gives) is shown as the prefab's: its fields take no
// edit, its Remove buttons remove nothing, and one note names the ways on
// ("edit", "break prefab"). A plain entity's fields take the edit, and so
// does the instance's while Prefab Masters edits the prefab through it;
// after "break prefab" the values are the entity's own.
TEST_F(EntityInspector, AnInstancesGivenValuesAreShownAsThePrefabsAndNotEdited) {
    // The middle of the item as the last frame drew it (disabled or not).
    const auto centreOf = [&](ImGuiID id) {
        ImGuiWindow* window = ImGui::FindWindowByName("Fields");
        EXPECT_NE(window, nullptr);
        if (!window) return kAway;
        ImGui::SetFocusID(id, window);
        draw();
        ImRect rect = window->NavRectRel[0];
        rect.Translate(window->Pos);
        return rect.GetCenter();
    };
    // What a designer does with the mouse: a drag to the right on the field,
    // a click on the button.
    const auto dragOn = [&](ImGuiID id) {
        const ImVec2 at = centreOf(id);
        mouse = at;
        draw();
        down = true;
        draw();
        for (int i = 1; i <= 10; ++i) {
            mouse = ImVec2(at.x + 8.0f * static_cast<float>(i), at.y);
            draw();
        }
        down = false;
        draw();
        mouse = kAway;
        draw();
    };
    const auto clickOn = [&](ImGuiID id) {
        mouse = centreOf(id);
        draw();
        down = true;
        draw();
        down = false;
        draw();
        mouse = kAway;
        draw();
    };
    const auto openCombat = [&] {
        draw();
        setOpen(idIn({}, {"Combat"}, "Combat"), true);
        draw();
    };
    const auto maxHealth = [&] { return idIn({}, {"Combat"}, "max health"); };
    const auto health = [&] { return target->getComponent<CombatComponent>()->max_health; };

    // A plain entity: the field is edited.
    target = make("Plain");
    target->addComponent<CombatComponent>()->max_health = 40.0f;
    openCombat();
    dragOn(maxHealth());
    EXPECT_GT(health(), 40.0f) << "the drag reaches the field";

    // An instance: its prefab's value stays, and the note says why and how.
    const std::string path = "assets/prefabs/Enemies/Drone_Angled.prefab.json";
    target = game.engine().assets().instantiatePrefab(*area, path);
    ASSERT_NE(target, nullptr);
    const float given = health();
    openCombat();
    dragOn(maxHealth());
    EXPECT_FLOAT_EQ(health(), given);
    clickOn(idIn({}, {"Combat"}, "Remove Combat"));
    ASSERT_TRUE(target->hasComponent<CombatComponent>());
    const std::string text = drawnText();
    EXPECT_NE(text.find("Given by the prefab [Drone_Angled]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"edit\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"break prefab\""), std::string::npos) << text;
    // A child the prefab gives: the same.
    Entity* instance = target;
    target = instance->children()[0];
    ASSERT_TRUE(target->isGivenByPrefab());
    ASSERT_TRUE(target->hasComponent<LightComponent>());
    draw();
    setOpen(idIn({}, {"Light"}, "Light"), true);
    draw();
    clickOn(idIn({}, {"Light"}, "Remove Light"));
    EXPECT_TRUE(target->hasComponent<LightComponent>());
    EXPECT_NE(drawnText().find("Given by the prefab [Drone_Angled]"), std::string::npos);

    // Through Prefab Masters the prefab's values are edited.
    target = instance;
    {
        const editor::EditingPrefab editing;
        openCombat();
        dragOn(maxHealth());
        EXPECT_GT(health(), given);
    }
    // Broken from its prefab, they are the entity's own.
    const float before = health();
    draw();
    setOpen(idIn({}, {}, "Prefab"), true);
    draw();
    press(idIn({}, {}, "break prefab"));
    ASSERT_FALSE(target->isPrefabInstance());
    openCombat();
    dragOn(maxHealth());
    EXPECT_GT(health(), before);
    EXPECT_EQ(drawnText().find("Given by the prefab"), std::string::npos);
}

TEST_F(EntityInspector, ChildrenAreInspectedRecursivelyWithTheWholeInspector) {
    target = make("Root");
    Entity* child = target->addChild("Child");
    Entity* grandchild = child->addChild("Grandchild");
    draw();
    setOpen(idIn({}, {}, "Children"), true);
    setOpen(idOf([&] {
                ImGui::PushID(target);
                return ImGui::GetID(static_cast<const void*>(child));
            }),
            true);
    draw();
    setOpen(idOf([&] {
                ImGui::PushID(target);
                ImGui::PushID(child);
                ImGui::PushID(child);
                return ImGui::GetID("Children");
            }),
            true);
    setOpen(idOf([&] {
                ImGui::PushID(target);
                ImGui::PushID(child);
                ImGui::PushID(child);
                return ImGui::GetID(static_cast<const void*>(grandchild));
            }),
            true);
    draw();
    typeInto(idOf([&] {
                 ImGui::PushID(target);
                 ImGui::PushID(child);
                 ImGui::PushID(child);
                 ImGui::PushID(grandchild);
                 ImGui::PushID(grandchild);
                 return ImGui::GetID("name");
             }),
             "Leaf");
    EXPECT_EQ(grandchild->name(), "Leaf");
}

// Edits made through the inspector, some undone and redone, then the area
// saved and read back: the file holds exactly the edited values.
TEST_F(EntityInspector, TheAreaSavedAfterEditsHoldsTheEditedValues) {
    TempWorkingDirectory dir;
    target = make("Crate", 1.0f, 2.0f);
    draw();
    typeInto(idIn({}, {}, "name"), "Barrel");
    openTransform();
    typeInto(vec3Component("position", 0), "3.5");
    typeInto(vec3Component("scale", 1), "2");
    ASSERT_TRUE(editor::addComponentByTitle(*target, "Sprite"));
    ASSERT_TRUE(editor::addComponentByTitle(*target, "Combat"));
    target->getComponent<CombatComponent>()->max_health = 40.0f;
    ASSERT_TRUE(editor::addComponentByTitle(*target, "Collider"));
    editor::undo();  // the collider goes again
    ASSERT_TRUE(editor::removeComponentByTitle(*target, "Combat"));
    editor::undo();  // the combat component comes back as it was
    editor::redo();
    editor::undo();
    ASSERT_EQ(target->name(), "Barrel");

    ASSERT_TRUE(area->save("edited.area.json"));
    Area fresh(&game.engine().generalAllocator());
    fresh.load("edited.area.json");
    std::vector<Entity*> read;
    for (Entity* e = fresh.activeEntities.head(); e; e = e->next()) read.push_back(e);
    ASSERT_EQ(read.size(), 1u);
    Entity* barrel = read[0];
    EXPECT_EQ(barrel->name(), "Barrel");
    EXPECT_EQ(barrel->transform().localPosition(), glm::vec3(3.5f, 2.0f, 0.0f));
    EXPECT_EQ(barrel->transform().localScale(), glm::vec3(1.0f, 2.0f, 1.0f));
    EXPECT_TRUE(barrel->hasComponent<SpriteComponent>());
    EXPECT_FALSE(barrel->hasComponent<ColliderComponent>());
    ASSERT_TRUE(barrel->hasComponent<CombatComponent>());
    EXPECT_FLOAT_EQ(barrel->getComponent<CombatComponent>()->max_health, 40.0f);
    EXPECT_EQ(editor::missingComponentTitles(*barrel).size(), 9u) << "nothing else was added";
    fresh.clearEntities();
}

// ---- undo of the inspector's own fields ------------------------------------------------

std::string vec3Text(const glm::vec3& v) {
    char text[96];
    std::snprintf(text, sizeof(text), "%.9g %.9g %.9g", v.x, v.y, v.z);
    return text;
}

// Every finished edit of the entity's own fields and of a behaviour's fields
// is one undo step on top of the selection step before it: undo gives back
// the value the field had, redo exactly the edited one, and neither touches
// the selection step.
TEST_F(EntityInspector, EachFinishedEditIsOneStepAfterTheSelectionStep) {
    target = make("Crate", 1.0f, 2.0f, 0.5f);
    ASSERT_TRUE(editor::addBehaviorByName(*target, "Turret"));
    auto* turret = target->get<game::Turret>();
    ASSERT_NE(turret, nullptr);
    turret->setDegrees(10.0f);
    draw();
    openTransform();
    setOpen(idIn({turret}, {}, "Turret"), true);
    setOpen(idIn({turret}, {}, "advanced"), true);
    draw();

    const auto position = [&] { return vec3Text(target->transform().localPosition()); };
    const auto scale = [&] { return vec3Text(target->transform().localScale()); };
    const auto rotation = [&] { return vec3Text(target->transform().localRotation()); };
    const auto origin = [&] { return vec3Text(target->transform().origin()); };
    Entity* scratch = make("Scratch");
    scratch->transform().setRotationDeg(glm::vec3(0.0f, 0.0f, 90.0f));
    const std::string quarterTurn = vec3Text(scratch->transform().localRotation());
    struct Case {
        const char* name;
        std::function<void()> edit;
        std::function<std::string()> value;
        std::string edited;  // the value the edit gives
    };
    const std::vector<Case> cases = {
        {"name typed", [&] { typeInto(idIn({}, {}, "name"), "Barrel"); }, [&] { return target->name(); }, "Barrel"},
        {"position typed", [&] { typeInto(vec3Component("position", 0), "3.5"); }, position, "3.5 2 0.5"},
        // 60 pixels at 0.05 a pixel.
        {"position dragged", [&] { dragItem(vec3Component("position", 1), 12, 5.0f); }, position, "3.5 5 0.5"},
        {"scale typed", [&] { typeInto(vec3Component("scale", 1), "2"); }, scale, "1 2 1"},
        {"rotation typed", [&] { typeInto(vec3Component("rotation", 2), "90"); }, rotation, quarterTurn},
        {"origin typed", [&] { typeInto(vec3Component("origin", 0), "0.25"); }, origin, "0.25 0 0"},
        {"behaviour field typed", [&] { typeInto(idIn({turret}, {}, "Degrees"), "45"); },
         [&] { return std::to_string(turret->degrees()); }, std::to_string(45.0f)},
        {"update frequency typed", [&] { typeInto(idIn({turret}, {"advanced"}, "update frequency"), "4"); },
         [&] { return std::to_string(turret->getUpdateFrequency()); }, "4"},
        {"activity", [&] { press(idIn({}, {}, "is active")); },
         [&] { return std::string(target->isActive() ? "active" : "inactive"); }, "inactive"},
        {"serialisation", [&] { press(idIn({}, {}, "is serializable")); },
         [&] { return std::string(target->isSerializable() ? "saved" : "not saved"); }, "not saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor::clearUndoRedo();
        ed().clearSelection();
        editor::selectWithUndo(target);
        draw();
        ASSERT_EQ(editor::getUndoStack().size(), 1u);
        const std::string before = c.value();
        ASSERT_NE(before, c.edited);

        c.edit();
        draw();
        EXPECT_EQ(c.value(), c.edited);
        ASSERT_EQ(editor::getUndoStack().size(), 2u) << "the finished edit is one step";
        EXPECT_EQ(editor::getUndoStack().back()->kind, editor::FIELD_CHANGE);

        editor::undo();
        EXPECT_EQ(c.value(), before);
        ASSERT_EQ(editor::getUndoStack().size(), 1u);
        EXPECT_EQ(editor::getUndoStack().back()->kind, editor::SELECTION_CHANGED);
        EXPECT_TRUE(ed().isSelected(target)) << "the selection step is untouched";
        draw();
        editor::redo();
        EXPECT_EQ(c.value(), c.edited);
        draw();
        draw();
        EXPECT_EQ(editor::getUndoStack().size(), 2u) << "undo and redo record nothing";
        EXPECT_FALSE(editor::canRedo());
    }
}

// Ticking "is serializable" on a root named as a saved root is, joins the
// saved roots under a number, as any entity joining them is named: a path
// names one entity, and a save and a read give the same file. Undo gives the
// name back with the flag; redo numbers it again.
TEST_F(EntityInspector, TickingIsSerializableNumbersANameASavedRootHolds) {
    Entity* loose = make("Box");
    loose->setSerializable(false);
    Entity* kept = make("Box");
    ASSERT_EQ(kept->name(), "Box") << "a root not saved holds no saved root's name";
    target = loose;
    editor::clearUndoRedo();
    draw();
    press(idIn({}, {}, "is serializable"));
    draw();
    ASSERT_TRUE(loose->isSerializable());
    EXPECT_EQ(loose->name(), "Box (1)");
    EXPECT_EQ(kept->name(), "Box");
    EXPECT_EQ(EntityRef::findPath(*area, "Box"), kept);
    EXPECT_EQ(EntityRef::findPath(*area, "Box (1)"), loose);

    const std::string file =
        (std::filesystem::temp_directory_path() / ("oska-serializable-" + std::to_string(::getpid()) + ".area.json"))
            .string();
    ASSERT_TRUE(area->save(file));
    const std::string first = test::readTextFile(file);
    {
        Area read(&game.engine().generalAllocator());
        ASSERT_TRUE(read.load(file));
        EXPECT_TRUE(read.save(file));
        read.clearEntities();
        read.flushDestroyed();
    }
    EXPECT_EQ(test::readTextFile(file), first);
    std::filesystem::remove(file);

    ASSERT_EQ(editor::getUndoStack().size(), 1u);
    editor::undo();
    EXPECT_FALSE(loose->isSerializable());
    EXPECT_EQ(loose->name(), "Box");
    editor::redo();
    EXPECT_TRUE(loose->isSerializable());
    EXPECT_EQ(loose->name(), "Box (1)");
    EXPECT_EQ(EntityRef::findPath(*area, "Box"), kept);
}

// An edit still in progress when something else happens is recorded first:
// when another step is recorded (another entity selected in the Game View
// while the field still has the keyboard) and when its field goes away
// without being left (the Inspector shows another entity).
TEST_F(EntityInspector, AnEditInProgressIsRecordedBeforeWhatFollowsIt) {
    Entity* crate = make("Crate", 1.0f, 2.0f);
    Entity* other = make("Other");
    const auto position = [&] { return vec3Text(crate->transform().localPosition()); };
    struct Field {
        const char* name;
        std::function<ImGuiID()> id;
        std::string typed;
        std::function<std::string()> value;
        std::string edited;
    };
    const std::vector<Field> fields = {
        {"name", [&] { return idIn({}, {}, "name"); }, "Barrel", [&] { return crate->name(); }, "Barrel"},
        {"position", [&] { return vec3Component("position", 0); }, "3.5", position, "3.5 2 0"},
    };
    struct Ending {
        const char* name;
        std::function<void()> happen;
        std::size_t steps;  // on the undo stack afterwards
    };
    const std::vector<Ending> endings = {
        {"another step", [&] { editor::selectWithUndo(other); }, 3},
        {"field gone",
         [&] {
             target = other;
             draw();
             editor::finishUndrawnEdit(ImGui::GetFrameCount());
         },
         2},
    };
    for (const Field& field : fields) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(field.name) + ", " + ending.name);
            editor::clearUndoRedo();
            ed().clearSelection();
            editor::selectWithUndo(crate);
            target = crate;
            draw();
            openTransform();
            const std::string before = field.value();
            typeInto(field.id(), field.typed, [&] {
                EXPECT_EQ(editor::getUndoStack().size(), 1u) << "nothing is recorded while typing";
                ending.happen();
            });
            draw();
            EXPECT_EQ(field.value(), field.edited) << "what was typed is kept";
            ASSERT_EQ(editor::getUndoStack().size(), ending.steps);
            EXPECT_EQ(editor::getUndoStack()[1]->kind, editor::FIELD_CHANGE) << "the edit comes first";
            while (editor::getUndoStack().size() > 1) editor::undo();
            EXPECT_EQ(field.value(), before);
            EXPECT_TRUE(ed().isSelected(crate));
            while (editor::canRedo()) editor::redo();
            EXPECT_EQ(field.value(), field.edited);
            // Back to where it started for the next ending.
            crate->setName("Crate");
            crate->transform().setPosition(glm::vec3(1.0f, 2.0f, 0.0f));
        }
    }
}

// The steps hold the entity by key and the behaviour by its type: after the
// entity is deleted and the delete undone they act on the entity brought
// back, and a behaviour removed meanwhile makes its step do nothing.
TEST_F(EntityInspector, StepsFollowTheirEntityAndForgetARemovedBehaviour) {
    target = make("Gun");
    ASSERT_TRUE(editor::addBehaviorByName(*target, "Turret"));
    target->get<game::Turret>()->setDegrees(10.0f);
    draw();
    setOpen(idIn({target->get<game::Turret>()}, {}, "Turret"), true);
    draw();
    typeInto(idIn({target->get<game::Turret>()}, {}, "Degrees"), "45");
    typeInto(idIn({}, {}, "name"), "Cannon");
    ASSERT_EQ(editor::getUndoStack().size(), 2u);

    editor::deleteEntity(target);
    target = nullptr;
    flush();
    editor::undo();
    Entity* back = area->findEntity("Cannon");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->get<game::Turret>(), nullptr);
    EXPECT_FLOAT_EQ(back->get<game::Turret>()->degrees(), 45.0f);
    editor::undo();
    EXPECT_EQ(back->name(), "Gun");
    editor::undo();
    EXPECT_FLOAT_EQ(back->get<game::Turret>()->degrees(), 10.0f);
    editor::redo();
    EXPECT_FLOAT_EQ(back->get<game::Turret>()->degrees(), 45.0f);

    back->removeBehavior(back->get<game::Turret>());
    editor::undo();
    EXPECT_EQ(back->get<game::Turret>(), nullptr) << "nothing is added back";
    editor::redo();
}

// Only the section whose field is in use records a change: a rule that
// brings another section's values in line meanwhile is no edit, nor is the
// game moving the entity between frames.
TEST_F(EntityInspector, WhileOneFieldIsInUseOtherSectionsRecordNothing) {
    target = make("Sparks", 1.0f, 2.0f);
    auto* emitter = target->addComponent<ParticleEmitterComponent>();
    draw();
    openTransform();
    setOpen(idIn({}, {"ParticleEmitter"}, "ParticleEmitter"), true);
    draw();
    typeInto(idIn({}, {}, "name"), "Embers", [&] {
        // The emitter's section draws min lifetime down to max lifetime.
        emitter->min_lifetime = 5.0f;
        emitter->max_lifetime = 2.0f;
        draw();
        target->transform().setPosition(glm::vec3(4.0f, 2.0f, 0.0f));
        draw();
    });
    ASSERT_FLOAT_EQ(emitter->min_lifetime, 2.0f) << "the section's rule ran";
    ASSERT_EQ(editor::getUndoStack().size(), 1u);
    EXPECT_NE(dynamic_cast<editor::RenameAction*>(editor::getUndoStack().back().get()), nullptr);
    editor::undo();
    EXPECT_EQ(target->name(), "Sparks");
    EXPECT_FLOAT_EQ(emitter->min_lifetime, 2.0f);
    EXPECT_EQ(target->transform().localPosition(), glm::vec3(4.0f, 2.0f, 0.0f));
}

// The prefab node: "edit" inspects the prefab's first live instance.
TEST_F(EntityInspector, ThePrefabNodeInspectsItsFirstInstance) {
    std::string path;
    for (const auto& entry : std::filesystem::directory_iterator("assets/prefabs/Enemies"))
        if (path.empty() && entry.path().string().ends_with(".prefab.json")) path = entry.path().string();
    ASSERT_FALSE(path.empty());
    Prefab* prefab = game.engine().assets().findPrefab(path);
    ASSERT_NE(prefab, nullptr);
    Entity* instance = game.engine().assets().instantiatePrefab(*area, path);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(prefab->instances().size(), 1u);
    auto frame = [&] {
        beginFrame();
        for (const auto& [id, open] : openStates) ImGui::GetStateStorage()->SetInt(id, open ? 1 : 0);
        openStates.clear();
        EXPECT_FALSE(editor::inspect("master", prefab));
        endFrame();
    };
    frame();
    setOpen(idOf([&] {
                ImGui::PushID("master");
                return ImGui::GetID("edit");
            }),
            true);
    frame();
    const ImGuiID name = idOf([&] {
        ImGui::PushID("master");
        ImGui::PushID("edit");
        ImGui::PushID(instance);
        return ImGui::GetID("name");
    });
    GImGui->NavNextActivateId = name;
    GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    frame();
    EXPECT_EQ(ImGui::GetActiveID(), name) << "the template's name field is drawn";
    instance->deleteSelf();
    flush();
}

// A body's motion (velocity, acceleration, angular velocity, torque) is the
// game's as it runs, and no file keeps it: the Inspector shows it, takes no
// edit of it and says so, so that what it shows is what a read gives.
TEST_F(EntityInspector, ABodysMotionIsShownAndNotEdited) {
    target = make("Body");
    RigidBodyComponent* body = target->addComponent<RigidBodyComponent>();
    ASSERT_NE(body, nullptr);
    draw();
    setOpen(idIn({}, {"RigidBody"}, "RigidBody"), true);
    draw();
    const auto part = [&](const char* field, int component) {
        return idOf([&] {
            ImGui::PushID(target);
            ImGui::PushID("RigidBody");
            ImGui::PushID(field);
            ImGui::PushID(component);
            return ImGui::GetID("");
        });
    };
    for (const ImGuiID id : {part("velocity", 0), part("acceleration", 1), idIn({}, {"RigidBody"}, "angularVelocity"),
                             idIn({}, {"RigidBody"}, "torque")}) {
        for (int frame = 0; frame < 5 && ImGui::GetActiveID() != id; ++frame) {
            GImGui->NavNextActivateId = id;
            GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
            draw();
        }
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(id); state && ImGui::GetActiveID() == id) {
            state->SelectAll();
            ImGui::GetIO().AddInputCharacter('5');
            draw();
            ImGui::GetIO().KeysDown[1] = true;
            draw();
            ImGui::GetIO().KeysDown[1] = false;
            draw();
        }
    }
    EXPECT_EQ(body->velocity, glm::vec2(0.0f));
    EXPECT_EQ(body->force, glm::vec2(0.0f));
    EXPECT_EQ(body->angularVelocity, 0.0f);
    EXPECT_EQ(body->torque, 0.0f);
    const std::string text = drawnText();
    EXPECT_NE(text.find("a save does not keep it"), std::string::npos) << text;
}

// A drone's "Spawn Position" is where its entity stands while the level is
// edited, as a read of the level gives it: moved in the Inspector, the
// shown spawn position follows.
TEST_F(EntityInspector, ADronesSpawnPositionFollowsItsEntity) {
    // The editor's mode taken, in the engine's GUI context.
    closeGui();
    game.step();
    openGui();
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 1;
    ASSERT_EQ(game.engine().getMode(), MODE_EDITOR);
    target = make("Drone", 1.0f, 2.0f);
    ASSERT_TRUE(editor::addBehaviorByName(*target, "Gatling Drone"));
    Behavior* drone = *target->behaviors().findValue(std::type_index(typeid(game::GatlingDrone)));
    ASSERT_NE(drone, nullptr);
    const auto shown = [&] {
        const std::string path = ::testing::TempDir() + "oska_spawn_text_" + std::to_string(::getpid()) + ".txt";
        std::remove(path.c_str());
        setOpen(idIn({drone}, {}, drone->getName()), true);
        draw();
        beginFrame();
        ImGui::LogToFile(16, path.c_str());
        editor::inspect("entity", target);
        ImGui::LogFinish();
        endFrame();
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("Spawn Position");
        return at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(shown(), "Spawn Position {1.000000, 2.000000}");
    openTransform();
    typeInto(vec3Component("position", 0), "4");
    ASSERT_FLOAT_EQ(target->transform().localPosition().x, 4.0f);
    EXPECT_EQ(shown(), "Spawn Position {4.000000, 2.000000}");
}

}  // namespace
}  // namespace oska::test
