// Seeded random sequences of the editor's own operations, on the main level
// and on small made-up levels: New Entity, Add Child, copy and paste, delete
// (one and several), undo, redo, rename, re-parenting by drop, switching on
// and off in the Inspector, placing a prefab (dropped, or from the Prefabs
// menu), a timeline preview, a short trial run, a long trial run with both
// players on gamepads and edits during it, Ctrl+O to another level and
// back, an entity dropped on a reference field in the Inspector, and copies
// of groups holding references, pasted in the same level and in another
// level opened with Ctrl+O (then the level saved before is opened again,
// and the sequence goes on from it). And every way a value changes: any
// item of the Inspector, reached as the keyboard reaches it (a field typed
// over, a box, combo or button pressed), over plain entities, prefab
// instances and the children their prefab gives; deletes and drops of
// given children; "break prefab" and its undo; Ctrl+P over several
// entities holding references; "is serializable" ticked on a namesake of a
// saved root; a prefab applied again from Lua; pad buttons held as a trial
// run ends. The kinds are listed in kKinds, each on or off.
//
// After every operation each stored reference (a door button's door, a
// sprite's or a particle emitter's mask) names the entity it named: the
// entity of the identity it held while that entity lives, nothing once it is
// gone, and the path where it stood last; and a save, a read and a save give
// the same text, the same tree and the same targets, and the Inspector over
// what the operation edited shows what it shows over the same entity read.
// After the sequence undoing every step gives back the opening file byte for
// byte, and redoing every step gives back the file saved before the undo.
//
// OSKA_EDIT_SEED=<n> replays that seed alone; OSKA_EDIT_SEQUENCES=<n> runs n
// sequences, seeds 1 to n (from OSKA_EDIT_FIRST_SEED=<n>); OSKA_EDIT_KINDS
// switches kinds on (see kKinds). A failure names its seed and lists the
// operations; with OSKA_EDIT_DUMP set, an Inspector that differs from the
// read leaves both texts in /tmp/oska-inspector-here.txt and -there.txt.

#include <cxxabi.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/animation/oska_easing.h"
#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/behaviors/ks_door_button.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_looked_up_names.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_entity_inspector.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_scene_window.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_timeline.h"
#include "game/editor/oska_editor_undo.h"
#include "game/ks_game_states.h"
#include "engine/input/oska_input.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_unsaved.h"
#include "support/oska_fake_pads.h"
#include "support/oska_random_seeds.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

namespace fs = std::filesystem;
using Rng = std::mt19937_64;

// ---- the kinds of operation on or off -----------------------------------------------------------

// The kinds of operation below that find faults not mended yet are off (see
// kKinds): set one to true, or name it in OSKA_EDIT_KINDS, to draw it.
constexpr bool kOnInspectorEdit = true;
constexpr bool kOnInspectorEditKept = true;
constexpr bool kOnInspectorEditGiven = true;
constexpr bool kOnDeleteGivenChild = true;
constexpr bool kOnDropGivenChild = true;
// "break prefab" is no undo step.
constexpr bool kOnBreakPrefab = true;
constexpr bool kOnMakePrefabOfSeveral = true;
constexpr bool kOnSerializableNamesake = true;
// Finds nothing of its own now; drawn, its sequences meet faults of other
// kinds not mended yet (the selection after a trial run whose pads are held
// as it ends; a root switched out of the saved ones by "is serializable" and
// not back in after every step is undone).
constexpr bool kOnSetPrefabFromLua = false;
constexpr bool kOnPadsHeldAsRunEnds = true;
constexpr bool kOnSwitchGameDrivenGivenChild = true;
// Whether the Inspector's "Not kept on reload" notes are compared with
// those over the level read: after a trial run they are shown where a read
// shows none.
constexpr bool kNotKeptNotesChecked = true;
// Whether a body's velocity, acceleration, angular velocity and torque are
// compared (the Inspector shows them, a read gives them at rest).
constexpr bool kBodyMotionChecked = true;
// Whether a drone's "Spawn Position" is compared.
constexpr bool kSpawnPositionChecked = true;

// ---- the level's entities ----------------------------------------------------------------

// Whether the entity reaches a file: its root is serializable.
bool saved(const Entity* e) {
    while (e->parent()) e = e->parent();
    return e->isSerializable();
}

void collect(Entity* e, std::vector<Entity*>& out) {
    out.push_back(e);
    for (Entity* child : e->children())
        if (!child->isDeleted()) collect(child, out);
}

// The live entities a save writes, depth first from the roots in their order.
std::vector<Entity*> savedEntities(const Area& area) {
    std::vector<Entity*> out;
    for (const auto& [key, root] : area.roots())
        if (root->isSerializable() && !root->isDeleted()) collect(root, out);
    return out;
}

// Every live entity of the area, saved or not, in its lists' order.
std::vector<Entity*> liveEntities(const Area& area) {
    std::vector<Entity*> out;
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities})
        for (Entity* e = list->head(); e; e = e->next())
            if (!e->isDeleted()) out.push_back(e);
    return out;
}

std::string describe(const Entity* e) {
    if (!e) return "nothing";
    return "[" + EntityRef::pathOf(e) + "] #" + std::to_string(e->serial());
}

// Whether a read of a file makes the entity again from a prefab, whatever
// was done to it: a child its instance's prefab gives (deleted, the read
// gives it back). Its name, transform and switched-off state are read from
// the file, and so are the children put under it or under the instance.
bool rebuiltByRead(const Entity* e) { return e->isGivenByPrefab(); }

// A child its prefab gives that the game finds by its name (a health
// station's "Prompt", a drone's "Eye"): a health station's prompt switched
// on is saved so and read back switched off.
bool gameDrivenGivenChild(const Entity& e) { return rebuiltByRead(&e) && game::lookedUpNameOf(e) != nullptr; }

// Whether a child put under the entity is left out by a read of a file:
// never (an instance's own children are saved and read back).
bool rebuildsChildren(const Entity*) { return false; }

// Whether a read makes a player otherwise than it stands: a player without
// a "Jump Trail" child makes one, and a player takes its trail's colour and
// its sounds from the name it is read under.
bool playerRemadeByRead(const Area& area) {
    for (const Entity* e : savedEntities(area)) {
        const auto* movement = const_cast<Entity*>(e)->get<game::PlayerMovement>();
        if (!movement) continue;
        if (!e->findChild(game::kJumpTrailName) || (e->name() == game::kPlayerOneName) != movement->is_zivi) return true;
    }
    return false;
}

// The saved entities in tree order with their identities and activity.
std::string identityDump(const Area& area) {
    std::string out;
    for (const Entity* e : savedEntities(area))
        out += "#" + std::to_string(e->serial()) + " " + EntityRef::pathOf(e) + (e->isActive() ? "" : " [off]") + "\n";
    return out;
}

// One line an entity: its index among its live siblings (a root's among the
// saved roots, in their order), its path and whether it is switched off.
void dumpTree(const Entity& e, std::size_t index, std::string& out) {
    out += std::to_string(index) + " " + EntityRef::pathOf(&e) + (e.isActive() ? "" : " [off]") + "\n";
    std::size_t i = 0;
    for (const Entity* child : e.children())
        if (!child->isDeleted()) dumpTree(*child, i++, out);
}

std::string treeDump(const Area& area) {
    std::string out;
    std::size_t i = 0;
    for (const auto& [key, root] : area.roots())
        if (root->isSerializable() && !root->isDeleted()) dumpTree(*root, i++, out);
    return out;
}

// What a path names, walked by the test itself: the saved root of its first
// name, then the first live child of each next name.
Entity* walk(const Area& area, const std::string& path) {
    if (path.empty()) return nullptr;
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        names.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    Entity* at = nullptr;
    for (const auto& [key, root] : area.roots()) {
        if (!root->isDeleted() && root->isSerializable() && root->name() == names.front()) {
            at = root;
            break;
        }
    }
    for (std::size_t i = 1; at && i < names.size(); ++i) {
        Entity* next = nullptr;
        for (Entity* child : at->children()) {
            if (!child->isDeleted() && child->name() == names[i]) {
                next = child;
                break;
            }
        }
        at = next;
    }
    return at;
}

// Whether two texts the Inspector showed are the same, a number shown
// rounded to its last digit otherwise (an angle in degrees, kept in
// radians) aside.
bool sameShown(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::size_t i = 0, j = 0;
    const auto numberAt = [](const std::string& text, std::size_t& at, double& value) {
        const char* start = text.c_str() + at;
        char* end = nullptr;
        value = std::strtod(start, &end);
        if (end == start || !(std::isdigit(static_cast<unsigned char>(*start)) || *start == '-')) return false;
        at += static_cast<std::size_t>(end - start);
        return true;
    };
    while (i < a.size() && j < b.size()) {
        double x = 0.0, y = 0.0;
        const std::size_t si = i, sj = j;
        if (numberAt(a, i, x) && numberAt(b, j, y)) {
            if (std::abs(x - y) > 0.0015) return false;
            continue;
        }
        i = si;
        j = sj;
        if (a[i] != b[j]) return false;
        ++i;
        ++j;
    }
    return i == a.size() && j == b.size();
}

// The first line two texts differ in, with its number, for a short message.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        if (expected[i] != actual[i]) {
            const auto lineOf = [&](const std::string& text) {
                const std::size_t end = text.find('\n', start);
                return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            };
            return "line " + std::to_string(line) + ": expected \"" + lineOf(expected) + "\", found \"" +
                   lineOf(actual) + "\"";
        }
        if (expected[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    return expected.size() == actual.size() ? std::string("(the same)")
                                            : "one text ends at line " + std::to_string(line);
}

// Names unique among live siblings and among the saved roots, parents that
// hold their children, switched-off parents over switched-off children, and
// every root where the roots' order keeps it.
std::string checkTree(const Area& area) {
    std::map<std::string, const Entity*> rootNames;
    for (const auto& [key, root] : area.roots()) {
        if (root->isDeleted() || root->parent() || root->rootKey() != key)
            return "the roots' order holds " + describe(root) + ", which is no live root at its place";
        if (!root->isSerializable()) continue;
        if (const auto [at, added] = rootNames.emplace(root->name(), root); !added)
            return "two roots are named \"" + root->name() + "\": " + describe(at->second) + " and " + describe(root);
    }
    for (Entity* e : liveEntities(area)) {
        if (!e->parent()) {
            const auto found = area.roots().find(e->rootKey());
            if (found == area.roots().end() || found->second != e)
                return describe(e) + " has no parent and is not among the roots";
            continue;
        }
        const auto& siblings = e->parent()->children();
        if (std::find(siblings.begin(), siblings.end(), e) == siblings.end())
            return describe(e) + " is not among its parent's children";
        if (e->parent()->isDeleted()) return describe(e) + " is live under a deleted parent";
        if (!e->parent()->isActive() && e->isActive())
            return describe(e) + " is switched on under a switched-off parent";
        for (const Entity* other : siblings)
            if (other != e && !other->isDeleted() && other->name() == e->name())
                return "two children of " + describe(e->parent()) + " are named \"" + e->name() + "\"";
    }
    return {};
}

// ---- references ---------------------------------------------------------------------------

enum RefKind : int { REF_DOOR, REF_SPRITE_MASK, REF_EMITTER_MASK };
constexpr RefKind kRefKinds[] = {REF_DOOR, REF_SPRITE_MASK, REF_EMITTER_MASK};
constexpr const char* kRefKindNames[] = {"door", "sprite mask", "emitter mask"};

EntityRef* refOf(Entity& e, RefKind kind) {
    switch (kind) {
        case REF_DOOR:
            if (auto* button = e.get<game::DoorButton>()) return &button->door();
            return nullptr;
        case REF_SPRITE_MASK:
            if (auto* sprite = e.getComponent<SpriteComponent>()) return &sprite->entity_mask;
            return nullptr;
        case REF_EMITTER_MASK:
            if (auto* emitter = e.getComponent<ParticleEmitterComponent>()) return &emitter->entity_mask;
            return nullptr;
    }
    return nullptr;
}

// What the test knows of the references: for each (owner, kind) the
// identity the reference held when it was first seen (0: it held nothing).
struct RefModel {
    std::map<std::pair<std::uint64_t, int>, std::uint64_t> held;
};

std::string refLabel(const Entity& owner, RefKind kind) {
    return std::string("the ") + kRefKindNames[kind] + " of " + describe(&owner);
}

// Every reference of a live entity names the entity of the identity it held,
// while that entity lives; nothing once it is gone, keeping the identity and
// writing no path. References first seen are taken in.
std::string checkReferences(Area& area, RefModel& model) {
    for (Entity* owner : liveEntities(area)) {
        for (const RefKind kind : kRefKinds) {
            EntityRef* ref = refOf(*owner, kind);
            if (!ref) continue;
            const auto key = std::make_pair(owner->serial(), static_cast<int>(kind));
            const auto known = model.held.find(key);
            if (known == model.held.end()) {
                // A path naming nothing yet is not followed: it may come to name an entity.
                if (!ref->hasPath() || ref->isSet()) model.held[key] = ref->isSet() ? ref->handle().serial() : 0;
                continue;
            }
            const std::uint64_t serial = known->second;
            Entity* expected = serial ? EntityHandle::ofSerial(serial).get() : nullptr;
            if (expected && &expected->area() != &area) expected = nullptr;
            Entity* actual = ref->get(area);
            if (actual != expected)
                return refLabel(*owner, kind) + " names " + describe(actual) + ", not " + describe(expected) +
                       (serial && !expected ? " (#" + std::to_string(serial) + ", gone)" : std::string());
            if (serial == 0) continue;
            if (ref->handle().serial() != serial)
                return refLabel(*owner, kind) + " holds #" + std::to_string(ref->handle().serial()) + ", not #" +
                       std::to_string(serial);
            // Gone, it is saved as naming nothing, as the editor shows it:
            // never by the path where it stood, which a namesake may hold.
            if (!expected && !ref->path().empty())
                return refLabel(*owner, kind) + " would write \"" + ref->path() + "\" for #" +
                       std::to_string(serial) + ", which is gone";
        }
    }
    return {};
}

// What the references of the saved entities name, by owner path: the
// target's path, or for a reference that names nothing the path it writes
// when that path names an entity (a read finds it there), else "none".
std::map<std::string, std::string> referenceDump(Area& area) {
    std::map<std::string, std::string> out;
    for (Entity* owner : savedEntities(area)) {
        for (const RefKind kind : kRefKinds) {
            EntityRef* ref = refOf(*owner, kind);
            if (!ref) continue;
            std::string target = "none";
            if (Entity* e = ref->get(area)) {
                target = saved(e) ? EntityRef::pathOf(e) : "(not saved)";
            } else if (Entity* named = walk(area, ref->path())) {
                target = EntityRef::pathOf(named);
            }
            out[EntityRef::pathOf(owner) + " " + kRefKindNames[kind]] = target;
        }
    }
    return out;
}

std::string firstDifference(const std::map<std::string, std::string>& expected,
                            const std::map<std::string, std::string>& actual) {
    for (const auto& [owner, target] : expected) {
        const auto found = actual.find(owner);
        if (found == actual.end()) return owner + ": missing after the read";
        if (found->second != target) return owner + ": " + target + " before, " + found->second + " after the read";
    }
    for (const auto& [owner, target] : actual)
        if (!expected.count(owner)) return owner + ": only after the read";
    return {};
}

// ---- made-up levels -----------------------------------------------------------------------

Entity* withSprite(Entity* e) {
    e->addComponent<SpriteComponent>();
    return e;
}
Entity* masked(Entity* e, Entity* by) {
    e->addComponent<SpriteComponent>()->entity_mask.set(by);
    return e;
}
Entity* button(Entity* e, Entity* door) {
    e->add<game::DoorButton>()->door().set(door);
    return e;
}
void place(Entity* e, glm::vec3 position, float turn, glm::vec3 scale) {
    e->transform().setPosition(position);
    e->transform().setRotationDegf(turn);
    e->transform().setScale(scale);
}

// Pieces every made-up level has: namesakes ("Door", "Door (1)", a child
// "Door" under a parent), a turned and scaled parent, a switched-off root
// with children, a switched-off child, door buttons and masks that name
// roots, children and grandchildren; then a few random roots around them.
void buildMadeUpLevel(Area& area, Rng& rng) {
    Entity* door = withSprite(area.createEntity("Door"));
    Entity* door1 = withSprite(area.createEntity("Door (1)"));
    Entity* gate = area.createEntity("Gate");
    place(gate, {4.0f, 2.0f, 0.0f}, 30.0f, {2.0f, 0.5f, 1.0f});
    Entity* gateDoor = withSprite(gate->addChild("Door"));
    gateDoor->transform().setPosition({1.0f, 0.5f, 0.0f});
    gate->addChild("Hinge");
    Entity* panel = area.createEntity("Panel");
    Entity* knob = panel->addChild("Knob");
    button(panel->addChild("Door Button"), gateDoor);
    masked(panel->addChild("Screen"), door)->setActive(false);
    Entity* shed = area.createEntity("Shed");
    button(shed->addChild("Door Button"), door1);
    masked(shed->addChild("Lamp"), gateDoor);
    shed->addChild("Door")->addChild("Latch");
    shed->setActive(false);
    Entity* crane = area.createEntity("Crane");
    place(crane, {-3.0f, 6.0f, 0.0f}, -50.0f, {1.5f, 0.75f, 1.0f});
    Entity* arm = crane->addChild("Arm");
    arm->transform().setPosition({0.5f, 1.0f, 0.0f});
    masked(arm->addChild("Claw"), knob);
    masked(crane->addChild("Hook"), arm);
    button(area.createEntity("Door Button"), door);
    area.createEntity("Smoke")->addComponent<ParticleEmitterComponent>()->entity_mask.set(crane);

    static const char* const kNames[] = {"Box", "Lamp", "Door", "Door (2)", "Hinge", "Crate", "Eye", "Knob", "Gate"};
    const auto pick = [&rng] { return std::string(kNames[rng() % std::size(kNames)]); };
    std::vector<Entity*> all = savedEntities(area);
    const int extra = 2 + static_cast<int>(rng() % 5);
    for (int i = 0; i < extra; ++i) {
        Entity* root = area.createEntity(pick());
        if (rng() % 3 == 0)
            place(root, {static_cast<float>(rng() % 20) - 10.0f, static_cast<float>(rng() % 8), 0.0f},
                  static_cast<float>(rng() % 360), {1.0f + static_cast<float>(rng() % 3), 1.0f, 1.0f});
        std::vector<Entity*> made{root};
        for (std::uint64_t c = rng() % 4; c > 0; --c) made.push_back(made[rng() % made.size()]->addChild(pick()));
        for (Entity* e : made) {
            const std::uint64_t roll = rng() % 6;
            if (roll == 0) button(e, all[rng() % all.size()]);
            if (roll == 1) masked(e, all[rng() % all.size()]);
            if (roll == 2) withSprite(e);
        }
        if (made.size() > 1 && rng() % 3 == 0) made[1 + rng() % (made.size() - 1)]->setActive(false);
        if (rng() % 5 == 0) root->setActive(false);
        all.insert(all.end(), made.begin(), made.end());
    }
}

// ---- the GUI the Inspector and the Timeline Editor draw in ---------------------------------

// A GUI context of the test's own, current only while it draws: the engine's
// steps run with the engine's.
class TestGui {
public:
    TestGui() {
        ImGuiContext* engine = ImGui::GetCurrentContext();
        m_context = ImGui::CreateContext();
        ImGui::SetCurrentContext(m_context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        io.KeyMap[ImGuiKey_Enter] = kEnterKey;
        // Lists past 65,536 vertices are drawn as the program's renderer draws
        // them, from each command's vertex offset (a whole Inspector of drones).
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::SetCurrentContext(engine);
    }
    ~TestGui() { ImGui::DestroyContext(m_context); }

    // What f gives, run with this GUI's context current.
    template <typename F>
    auto in(F&& f) {
        struct Restore {
            ImGuiContext* engine;
            ~Restore() { ImGui::SetCurrentContext(engine); }
        } restore{ImGui::GetCurrentContext()};
        ImGui::SetCurrentContext(m_context);
        return f();
    }

    // One frame of the Inspector over the entity as the editor draws it, in
    // a window tall enough that nothing is clipped, every header and tree
    // node open (as while its text is logged: the open states the designer
    // left are not touched). `before` runs first in the window; `text`, when
    // given, receives the text the frame showed.
    // With `asFirstShown`, the open states of the headers inside sections (a
    // view, no value) are those of an Inspector never used, for this frame.
    void inspectorFrame(const EntityHandle& key, const std::function<void()>& before = {},
                        std::string* text = nullptr, bool asFirstShown = false) {
        ImGuiContext* engine = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(m_context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, kInspectorHeight);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, kInspectorHeight));
        ImGui::Begin("Whole Inspector", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToBuffer(kOpenDepth);
        ImGuiStorage openStates;
        if (asFirstShown) openStates.Data.swap(ImGui::GetStateStorage()->Data);
        if (Entity* e = key.get()) openSections(*e);
        if (before) before();
        if (Entity* e = key.get()) editor::inspect("entity", e);
        m_itemsCounted = kCountAll + 1 - GImGui->NavTabbingCounter;
        if (text) *text = GImGui->LogBuffer.c_str();
        if (asFirstShown) openStates.Data.swap(ImGui::GetStateStorage()->Data);
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        ImGui::SetCurrentContext(engine);
    }
    // The Inspector's sections over the entity and the children it shows
    // (the headers logging leaves as they are) open, as the designer opens
    // them: the prefab's, each component's and behaviour's, the children's.
    static void openSections(Entity& e) {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        ImGui::PushID(&e);
        storage->SetInt(ImGui::GetID("Prefab"), 1);
        storage->SetInt(ImGui::GetID("Children"), 1);
        for (const char* title : editor::componentSectionTitles()) {
            ImGui::PushID(title);
            storage->SetInt(ImGui::GetID(title), 1);
            ImGui::PopID();
        }
        for (const auto& bucket : e.behaviors()) {
            if (!bucket.value) continue;
            ImGui::PushID(bucket.value);
            const char* title = bucket.value->getName();
            storage->SetInt(ImGui::GetID(title ? title : ""), 1);
            ImGui::PopID();
        }
        // A child's inspector is drawn in its tree node's scope.
        for (Entity* child : e.children()) {
            if (!child) continue;
            ImGui::PushID(child);
            openSections(*child);
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    // How many items the Inspector over the entity lets the keyboard reach
    // (fields, boxes, combos, buttons, tree nodes), in its order.
    int inspectorItems(const EntityHandle& key) {
        inspectorFrame(key, [] {
            // Counting starts again at the item the keyboard is on: it is on none.
            GImGui->NavId = 0;
            ImGui::SetKeyboardFocusHere(kCountAll);
        });
        return m_itemsCounted;
    }
    // What happens to item `index` of the Inspector over the entity as a
    // keyboard reaches it: a field takes the keyboard and `typed` is typed
    // over what it held, then Enter; a box, combo or button is pressed (a
    // combo then has one of its rows, `row` of them down, clicked). Returns
    // what was done: "typed", "pressed", "chose" or "" (nothing reached).
    std::string actOnInspectorItem(const EntityHandle& key, int index, const std::string& typed, float row) {
        inspectorFrame(key, [index] {
            GImGui->NavId = 0;
            ImGui::SetKeyboardFocusHere(index);
        });
        ImGuiID id = 0;
        for (int frame = 0; frame < 4; ++frame) {
            inspectorFrame(key);
            id = in([] { return GImGui->NavId; });
            if (id && in([] { return ImGui::GetActiveID(); }) == id) break;
        }
        if (!id) return {};
        std::string done;
        const bool field = in([id] {
            ImGuiInputTextState* state = ImGui::GetInputTextState(id);
            if (!state || ImGui::GetActiveID() != id) return false;
            state->SelectAll();
            return true;
        });
        if (field) {
            for (const char c : typed) {
                in([c] { ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c)); });
                inspectorFrame(key);
            }
            in([] { ImGui::GetIO().KeysDown[kEnterKey] = true; });
            inspectorFrame(key);
            in([] { ImGui::GetIO().KeysDown[kEnterKey] = false; });
            inspectorFrame(key);
            done = "typed";
        } else {
            in([id] {
                GImGui->NavNextActivateId = id;
                GImGui->NavNextActivateFlags = ImGuiActivateFlags_None;
            });
            for (int frame = 0; frame < 3; ++frame) inspectorFrame(key);
            done = "pressed";
            const std::optional<ImVec2> at = in([row]() -> std::optional<ImVec2> {
                ImGuiWindow* popup = GImGui->OpenPopupStack.Size > 0 ? GImGui->OpenPopupStack.back().Window : nullptr;
                if (!popup) return std::nullopt;
                const float line = GImGui->FontSize + GImGui->Style.ItemSpacing.y;
                const float rows = std::max(1.0f, std::floor(popup->ContentSize.y / line));
                return ImVec2(popup->DC.CursorStartPos.x + 10.0f,
                              popup->DC.CursorStartPos.y + line * std::floor(row * rows) + GImGui->FontSize * 0.5f);
            });
            if (at) {
                done = "chose";
                click(key, *at);
            }
        }
        // Whatever is still open or held is let go, away from every item.
        click(key, ImVec2(1200.0f, 10.0f));
        return done;
    }
    // The item of that label directly in the entity's scope (its "is
    // active" and "is serializable" boxes, its "break prefab" button)
    // pressed through the Inspector's own drawing.
    void pressInInspector(const EntityHandle& key, const char* label) {
        ImGuiID id = 0;
        inspectorFrame(key, [&] {
            if (Entity* e = key.get()) {
                ImGui::PushID(e);
                id = ImGui::GetID(label);
                ImGui::PopID();
            }
        });
        in([id] { ImGui::ActivateItem(id); });
        for (int frame = 0; frame < 3; ++frame) inspectorFrame(key);
    }
    // The text the Inspector over the entity shows, everything open.
    std::string inspectorText(const EntityHandle& key) {
        std::string text;
        inspectorFrame(key, {}, &text, true);
        return text;
    }
    TestGui(const TestGui&) = delete;
    TestGui& operator=(const TestGui&) = delete;

    // n frames drawing `draw`; the item `press` (when not 0) is activated
    // as a click would before the first.
    void frames(int n, const std::function<void()>& draw, ImGuiID press = 0) {
        ImGuiContext* engine = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(m_context);
        if (press) ImGui::ActivateItem(press);
        for (int i = 0; i < n; ++i) {
            ImGui::NewFrame();
            draw();
            ImGui::Render();
        }
        ImGui::SetCurrentContext(engine);
    }
    // An entity dragged from outside the window and let go at `at`, over
    // what `draw` draws there: the mouse pressed there with the drag under
    // way for one frame, then released for another. True when the drop was
    // taken (by what `taken` says after it).
    bool dropAt(ImVec2 at, Entity& dragged, const std::function<void()>& draw, const std::function<bool()>& taken) {
        ImGuiContext* engine = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(m_context);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = true;
        ImGui::NewFrame();
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern | ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
            editor::setEntityDragPayload(dragged);
            ImGui::EndDragDropSource();
        }
        draw();
        ImGui::Render();
        io.MouseDown[0] = false;
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        // The pointer leaves, so that nothing stays hovered.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        ImGui::SetCurrentContext(engine);
        return taken();
    }
    // The ID of the item labelled `label` at the top of the window `title`
    // (0 when the window was not drawn).
    ImGuiID itemIn(const char* title, const char* label) {
        ImGuiContext* engine = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(m_context);
        const ImGuiWindow* window = ImGui::FindWindowByName(title);
        const ImGuiID id = window ? ImHashStr(label, 0, window->ID) : 0;
        ImGui::SetCurrentContext(engine);
        return id;
    }

private:
    static constexpr float kInspectorHeight = 30000.0f;
    static constexpr int kOpenDepth = 16;
    static constexpr int kCountAll = 1000000;
    static constexpr int kEnterKey = 1;
    // A click at `at` over the Inspector, then the pointer leaves.
    void click(const EntityHandle& key, ImVec2 at) {
        in([at] { ImGui::GetIO().MousePos = at; });
        inspectorFrame(key);
        in([] { ImGui::GetIO().MouseDown[0] = true; });
        inspectorFrame(key);
        in([] { ImGui::GetIO().MouseDown[0] = false; });
        inspectorFrame(key);
        in([] { ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); });
        inspectorFrame(key);
    }

    ImGuiContext* m_context;
    int m_itemsCounted = 0;
};

// ---- the sequence ---------------------------------------------------------------------------

// The clipboard and the delete question, scripted: the question is answered OK.
std::string g_clipboard;
void scriptEditorServices() {
    editor::EditorServices& services = editor::editorServices();
    services.getClipboard = []() -> const char* { return g_clipboard.empty() ? nullptr : g_clipboard.c_str(); };
    services.setClipboard = [](const char* text) { g_clipboard = text ? text : ""; };
    services.confirm = [](const char*, const char*, editor::AnswerFn answer) { answer(true); };
}

constexpr const char* kPrefabs[] = {
    "assets/prefabs/Level/HealthPickup.prefab.json",
    "assets/prefabs/Level/Turret.prefab.json",
    "assets/prefabs/Level/Checkpoint.prefab.json",
    "assets/prefabs/Enemies/Drone_Angled.prefab.json",
};

enum class Level { Main, MadeUp };

// Whether the kind of operation of that name is one the sequences draw
// from (see kKinds).
bool kindOn(const std::string& name);

// The main level for one seed in four, a made-up level for the others.
Level levelOf(std::uint64_t seed) { return seed % 4 == 1 ? Level::Main : Level::MadeUp; }

class EditSequence {
public:
    EditSequence(HeadlessGame& game, TestGui& gui, const fs::path& folder, std::uint64_t seed)
        : m_game(game), m_gui(gui), m_folder(folder), m_seed(seed), m_rng(seed) {}

    // Opens the level, runs the operations with their checks, then the
    // checks of the whole sequence; false at the first fault.
    bool run();
    std::string report() const;
    // The operations done, the opening and the checks at the end included.
    std::size_t operations() const { return m_done.size(); }

private:
    Engine& engine() { return m_game.engine(); }
    editor::Editor& ed() { return editor::getEditor(); }
    std::uint64_t below(std::uint64_t n) { return n ? m_rng() % n : 0; }
    bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
    float between(float low, float high) {
        return low + (high - low) * static_cast<float>(m_rng() >> 40) / static_cast<float>(1ull << 24);
    }
    void note(std::string line) { m_done.push_back(std::move(line)); }
    void fail(std::string fault) {
        if (m_fault.empty() && !fault.empty()) m_fault = std::move(fault);
    }

    void open();
    std::string savedText(const std::string& name);
    void operate();
    std::string checkAll();
    Entity* anyEntity();
    Entity* entityToEdit();
    Entity* entityToEdit(bool structural);
    Entity* parentToEdit();
    std::string nameFor(const Entity& e);
    void tookMade(Entity* made, std::size_t mark, const std::string& what);
    void followUndo();
    void followRefChange(const editor::EditorAction* action, bool undone);

public:
    // The operations (see kKinds).
    void newEntity();
    void addChild();
    void select(const std::vector<Entity*>& entities);
    std::vector<Entity*> someEntities(bool structural);
    void copy();
    void paste();
    std::string checkPastedReferences(Entity& pasted);
    // Copies and pastes of groups holding references.
    void noteCopied(const std::vector<Entity*>& chosen);
    void copyReferenceGroup();
    void pasteIntoAnotherLevel();
    void openWithCtrlO(const std::string& path);
    Entity* pastedRoot(const std::set<std::uint64_t>& before);
    void deleteOne();
    void deleteSeveral();
    void undoOne();
    void redoOne();
    void rename();
    void reparent();
    void switchOnOrOff();
    void switchGameDrivenGivenChild();
    void switchInInspector(Entity* e);
    void placePrefab();
    void previewTimeline();
    void trialRun();
    void dropOnReference();

    // The Prefabs menu, trial runs on gamepads, Ctrl+O away and back.
    void prefabsMenu();
    void trialRunOnPads();
    void padsRun(int steps, bool heldAsItEnds);
    void editDuringRun();
    void openAwayAndBack();

    // Every way a value changes: the Inspector's fields, boxes, combos and
    // buttons on plain entities, on prefab instances and on the children
    // their prefab gives; deletes and drops of given children; break
    // prefab; Ctrl+P of several entities; "is serializable" ticked on a
    // namesake; a prefab applied again from Lua; pads held as a run ends.
    Entity* instancePart(bool givenChildOnly);
    void inspectorEdit(Entity* e, bool keptValuesOnly);
    void inspectorEditPlain();
    void inspectorEditKept();
    void inspectorEditGiven();
    void deleteGivenChild();
    void dropGivenChild();
    void breakPrefab();
    void makePrefabOfSeveral();
    void serializableNamesake();
    void setPrefabFromLua();
    void padsHeldAsRunEnds();
    void touched(Entity* e) {
        if (e) m_touched.emplace_back(e);
    }

private:
    std::string inspectorShown(Entity& e);

    std::string checkRoundTrip();
    std::string undoEverything();
    std::string redoEverything(const std::string& beforeUndo, std::size_t redoBefore);

    HeadlessGame& m_game;
    TestGui& m_gui;
    fs::path m_folder;
    std::uint64_t m_seed;
    Rng m_rng;
    Area* m_area = nullptr;
    std::string m_opening;
    std::set<std::string> m_openingRootNames;
    RefModel m_refs;
    // Entities made by operations that record no step (New Entity, Add
    // Child, paste), each with the depth of the undo stack it was made
    // over: the steps above that depth were recorded after it.
    struct Made {
        EntityHandle entity;
        std::size_t mark;
    };
    std::vector<Made> m_made;
    // References changed by an Inspector drop, by the step that recorded it:
    // undo puts back `before`, redo `after` (in m_refs).
    struct RefChange {
        std::pair<std::uint64_t, int> key;
        std::optional<std::uint64_t> before;  // none: not followed before
        std::uint64_t after = 0;
    };
    std::map<const editor::EditorAction*, RefChange> m_refChanges;
    int m_madeCount = 0;
    // What the clipboard's entities held when copied, depth first from each
    // copied entity as the copy wrote it: the entity, its name, and for each
    // kind of reference the entity it named (0: nothing) and the path written.
    struct CopiedEntity {
        std::uint64_t serial = 0;
        std::string name;
        std::uint64_t targets[std::size(kRefKinds)] = {};
        std::string paths[std::size(kRefKinds)];
    };
    std::vector<std::vector<CopiedEntity>> m_copied;
    std::vector<std::string> m_copiedPaths;
    std::vector<std::string> m_done;
    std::string m_fault;
    AssertCapture m_asserts;
    // The entities the last operation edited: the Inspector over each shows
    // what a read of the saved file gives.
    std::vector<EntityHandle> m_touched;
    int m_prefabsMade = 0;
    bool m_notUndoable = false;
    // Entities with a field typed that the level does not save.
    std::set<std::uint64_t> m_unsavedFields;
};

std::string EditSequence::savedText(const std::string& name) {
    const std::string file = (m_folder / name).string();
    std::string reason;
    if (!m_area->save(file, &reason)) {
        fail("the level could not be saved: " + reason);
        return {};
    }
    return readTextFile(file);
}

void EditSequence::open() {
    editor::releaseEditedTimeline();
    editor::forgetAreaBeforePlay();
    std::string path = game::kMainLevelPath;
    if (levelOf(m_seed) == Level::MadeUp) {
        AssetHandle<Area> scratch = engine().assets().createArea("made-up level " + std::to_string(m_seed));
        buildMadeUpLevel(*scratch.get(), m_rng);
        path = (m_folder / ("made-up-" + std::to_string(m_seed) + ".area.json")).string();
        if (!scratch.get()->save(path)) fail("the made-up level could not be saved");
        scratch.get()->clearEntities();
        scratch.release();
    }
    m_area = &m_game.loadFreshArea(path);
    editor::setEditedSpace(ed(), m_area);
    engine().setPendingMode(MODE_EDITOR);
    m_game.step();
    m_opening = savedText("opening.area.json");
    for (const auto& [key, root] : m_area->roots()) m_openingRootNames.insert(root->name());
    note(std::string("open ") + (levelOf(m_seed) == Level::Main ? "the main level" : "a made-up level") + ": " +
         std::to_string(savedEntities(*m_area).size()) + " entities");
}

std::string EditSequence::checkAll() {
    if (!m_asserts.entries().empty()) {
        const AssertCapture::Entry& first = m_asserts.entries().front();
        return "an assertion failed: " + first.path + ":" + std::to_string(first.line) + ": " + first.message;
    }
    if (engine().getArea() != m_area || ed().editedArea != m_area) return "the editor edits another area";
    if (std::string fault = checkTree(*m_area); !fault.empty()) return fault;
    return checkReferences(*m_area, m_refs);
}

Entity* EditSequence::anyEntity() {
    const std::vector<Entity*> all = savedEntities(*m_area);
    return all.empty() ? nullptr : all[below(all.size())];
}

// An entity to edit; one to delete is a child a prefab gives only while
// deleting those is an operation of the test (see kKinds).
Entity* EditSequence::entityToEdit(bool deleting) {
    for (int tries = 0; tries < 8; ++tries) {
        Entity* e = entityToEdit();
        if (!e || !deleting || kindOn("delete a given child") || !rebuiltByRead(e)) return e;
    }
    return nullptr;
}

// A parent for an entity put under it.
Entity* EditSequence::parentToEdit() {
    for (int tries = 0; tries < 8; ++tries) {
        Entity* e = entityToEdit();
        if (!e || !rebuildsChildren(e)) return e;
    }
    return nullptr;
}

// Half the time an entity the references are about: an owner, a target or
// an ancestor of one; otherwise any.
Entity* EditSequence::entityToEdit() {
    if (chance(50)) {
        std::vector<Entity*> near;
        for (const auto& [key, serial] : m_refs.held)
            for (const std::uint64_t s : {key.first, serial})
                for (Entity* e = s ? EntityHandle::ofSerial(s).get() : nullptr; e; e = e->parent())
                    if (&e->area() == m_area && saved(e)) near.push_back(e);
        std::sort(near.begin(), near.end(), [](const Entity* a, const Entity* b) { return a->serial() < b->serial(); });
        near.erase(std::unique(near.begin(), near.end()), near.end());
        if (!near.empty()) return near[below(near.size())];
    }
    return anyEntity();
}

void EditSequence::tookMade(Entity* made, std::size_t mark, const std::string& what) {
    if (!made) {
        note(what + ": nothing made");
        return;
    }
    m_made.push_back({EntityHandle(made), mark});
    note(what + ": " + describe(made));
}

// An undo takes the stack below the depth entities were made over: the steps
// above it from now on were recorded after them.
void EditSequence::followUndo() {
    const std::size_t depth = editor::getUndoStack().size();
    for (Made& made : m_made) made.mark = std::min(made.mark, depth);
}


// The class of a step, for the list of operations ("ReparentAction").
std::string stepName(const editor::EditorAction& action) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(action).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(action).name();
    std::free(demangled);
    if (const std::size_t colons = name.rfind("::"); colons != std::string::npos) name = name.substr(colons + 2);
    return name;
}

// ---- the operations -----------------------------------------------------------------------

void EditSequence::newEntity() {
    const std::size_t mark = editor::getUndoStack().size();
    tookMade(editor::newEntityAtViewCentre(*m_area), mark, "New Entity");
}

void EditSequence::addChild() {
    Entity* parent = parentToEdit();
    if (!parent) return newEntity();
    const std::size_t mark = editor::getUndoStack().size();
    const std::string what = "Add Child under " + describe(parent);
    tookMade(editor::newChildWithUndo(parent), mark, what);
}

// The selection becomes these entities, as clicks in the Scene list make it.
void EditSequence::select(const std::vector<Entity*>& entities) {
    editor::selectOnlyWithUndo(entities.front());
    for (std::size_t i = 1; i < entities.size(); ++i)
        if (!ed().isSelected(entities[i])) editor::toggleSelectedWithUndo(entities[i]);
}

std::vector<Entity*> EditSequence::someEntities(bool structural) {
    std::vector<Entity*> chosen;
    for (std::uint64_t n = 1 + below(3); n > 0; --n)
        if (Entity* e = entityToEdit(structural); e && std::find(chosen.begin(), chosen.end(), e) == chosen.end())
            chosen.push_back(e);
    return chosen;
}

void EditSequence::copy() {
    const std::vector<Entity*> chosen = someEntities(false);
    if (chosen.empty()) {
        note("copy: nothing to copy");
        return;
    }
    select(chosen);
    editor::actionCopy(ed(), engine());
    noteCopied(chosen);
    std::string line = "copy";
    for (const Entity* e : chosen) line += " " + describe(e);
    note(line);
}

// Each reference a paste made names the copy of its entity when that entity
// was copied with it; otherwise the entity it named when copied, while that
// lives in this level; otherwise what its path names here, a path into the
// copied entities read as naming their copies.
std::string EditSequence::checkPastedReferences(Entity& pasted) {
    std::vector<Entity*> tops;
    if (m_copied.size() == 1) {
        tops.push_back(&pasted);
    } else {
        for (Entity* child : pasted.children())
            if (!child->isDeleted()) tops.push_back(child);
    }
    if (tops.size() != m_copied.size())
        return "the paste made " + std::to_string(tops.size()) + " entities of " + std::to_string(m_copied.size());
    // The copies, by the identities of their originals; a copy below a prefab
    // instance is made from its prefab, not from the copied text.
    std::map<std::uint64_t, Entity*> copyOf;
    std::vector<std::pair<Entity*, const CopiedEntity*>> pairs;
    for (std::size_t t = 0; t < tops.size(); ++t) {
        std::vector<Entity*> made;
        collect(tops[t], made);
        if (made.size() != m_copied[t].size()) continue;
        for (std::size_t i = 0; i < made.size(); ++i) {
            if (i > 0 && made[i]->name() != m_copied[t][i].name) break;
            copyOf[m_copied[t][i].serial] = made[i];
            if (!made[i]->isPrefabInstance() && !rebuiltByRead(made[i])) pairs.emplace_back(made[i], &m_copied[t][i]);
        }
    }
    for (const auto& [e, original] : pairs) {
        for (const RefKind kind : kRefKinds) {
            EntityRef* ref = refOf(*e, kind);
            if (!ref) continue;
            const std::uint64_t target = original->targets[kind];
            Entity* expected = nullptr;
            if (const auto copied = copyOf.find(target); target && copied != copyOf.end()) {
                expected = copied->second;
            } else if (Entity* kept = target ? EntityHandle::ofSerial(target).get() : nullptr;
                       kept && &kept->area() == m_area) {
                expected = kept;
            } else {
                std::string path = original->paths[kind];
                for (std::size_t t = 0; t < tops.size(); ++t) {
                    const std::string& base = m_copiedPaths[t];
                    if (path == base || path.rfind(base + "/", 0) == 0) {
                        path = EntityRef::pathOf(tops[t]) + path.substr(base.size());
                        break;
                    }
                }
                expected = walk(*m_area, path);
            }
            Entity* actual = ref->get(*m_area);
            if (actual != expected)
                return "the pasted " + refLabel(*e, kind) + " names " + describe(actual) + ", not " +
                       describe(expected) + " (copied naming #" + std::to_string(target) + ", written \"" +
                       original->paths[kind] + "\")";
        }
    }
    return {};
}

void EditSequence::paste() {
    if (g_clipboard.empty()) copy();
    editor::Editor::cursorWorld = {between(-10.0f, 10.0f), between(0.0f, 8.0f)};
    const std::size_t mark = editor::getUndoStack().size();
    std::set<std::uint64_t> before;
    for (const auto& [key, root] : m_area->roots()) before.insert(root->serial());
    editor::actionPaste(ed(), engine());
    Entity* pasted = pastedRoot(before);
    if (!pasted) {
        note("paste: nothing pasted");
        return;
    }
    fail(checkPastedReferences(*pasted));
    // Made entities record no step: undoing the steps before them leaves
    // them, and one holding the name a root of the opening level had would
    // have that root numbered when an undo brings it back. The copy is
    // given a name of its own.
    std::string what = "paste";
    if (m_openingRootNames.count(pasted->name())) {
        what += " (" + describe(pasted) + " renamed)";
        pasted->setName("Made " + std::to_string(++m_madeCount));
    }
    tookMade(pasted, mark, what);
}

void EditSequence::deleteOne() {
    Entity* e = entityToEdit(true);
    if (!e) {
        note("delete: nothing to delete");
        return;
    }
    const std::string what = describe(e);
    // "Remove Entity" in the Scene list.
    ed().deselect(e);
    editor::deleteEntity(e);
    note("delete " + what);
}

void EditSequence::deleteSeveral() {
    std::string line = "delete the selection:";
    if (chance(8)) {
        editor::actionSelectAll(ed(), engine());
        line = "select all roots and delete them:";
    } else {
        const std::vector<Entity*> chosen = someEntities(true);
        if (chosen.empty()) {
            note("delete: nothing to delete");
            return;
        }
        select(chosen);
    }
    for (const editor::SelectionItem& item : ed().selection.items)
        if (item.kind() == editor::SelectionItem::Entity && item.entity()) line += " " + describe(item.entity());
    editor::actionDeleteSelection(ed(), engine());
    note(line);
}

// A reference the step changed holds again what it held before it (undone)
// or after it (redone).
void EditSequence::followRefChange(const editor::EditorAction* action, bool undone) {
    const auto changed = m_refChanges.find(action);
    if (changed == m_refChanges.end()) return;
    if (!undone)
        m_refs.held[changed->second.key] = changed->second.after;
    else if (changed->second.before)
        m_refs.held[changed->second.key] = *changed->second.before;
    else
        m_refs.held.erase(changed->second.key);
}

void EditSequence::undoOne() {
    if (!editor::canUndo()) {
        note("undo: nothing to undo");
        return;
    }
    const editor::EditorAction* action = editor::getUndoStack().back().get();
    const std::string step = stepName(*action);
    editor::undo();
    followUndo();
    followRefChange(action, true);
    note("undo " + step);
}

void EditSequence::redoOne() {
    if (!editor::canRedo()) {
        note("redo: nothing to redo");
        return;
    }
    const editor::EditorAction* action = editor::getRedoStack().back().get();
    const std::string step = stepName(*action);
    editor::redo();
    followRefChange(action, false);
    note("redo " + step);
}

// A name for the entity: one held elsewhere, a root's for a child and a
// child's for a root, a sibling's, a numbered one, the made-up levels'
// namesakes, a new one, or a path (its '/' are dropped).
std::string EditSequence::nameFor(const Entity& e) {
    Entity* other = anyEntity();
    const std::string elsewhere = other ? other->name() : "Door";
    switch (below(8)) {
        case 0:
            return elsewhere;
        case 1: {
            std::vector<Entity*> pool;
            for (Entity* candidate : savedEntities(*m_area))
                if ((candidate->parent() == nullptr) == (e.parent() != nullptr)) pool.push_back(candidate);
            return pool.empty() ? elsewhere : pool[below(pool.size())]->name();
        }
        case 2: {
            const Entity* parent = e.parent();
            if (!parent || parent->children().size() < 2) return elsewhere;
            return parent->children()[below(parent->children().size())]->name();
        }
        case 3:
            return elsewhere + " (" + std::to_string(1 + below(3)) + ")";
        case 4: {
            static const char* const kNamesakes[] = {"Door", "Door (1)", "Door (2)", "Gate", "Door Button"};
            return kNamesakes[below(std::size(kNamesakes))];
        }
        case 5:
            return "Renamed " + std::to_string(below(100));
        case 6:
            return other ? EntityRef::pathOf(other) : "Gate/Door";
        default:
            return e.name() + " (1)";
    }
}

void EditSequence::rename() {
    Entity* e = entityToEdit();
    if (!e) {
        note("rename: nothing to rename");
        return;
    }
    const std::string name = nameFor(*e);
    const std::string what = describe(e);
    touched(e);
    const bool renamed = editor::renameWithUndo(*e, name);
    note("rename " + what + " to \"" + name + "\"" + (renamed ? ": now " + describe(e) : ": unchanged"));
}

void EditSequence::reparent() {
    Entity* e = entityToEdit(false);
    if (!e) {
        note("drop: nothing to drop");
        return;
    }
    Entity* parent = nullptr;
    if (!chance(20)) {
        std::vector<Entity*> pool;
        const std::uint64_t kind = below(3);
        for (Entity* candidate : savedEntities(*m_area)) {
            const Transform& t = candidate->transform();
            const bool turnedOrScaled = t.localRotation().z != 0.0f || t.localScale() != glm::vec3(1.0f);
            if ((kind == 0 && !candidate->isActive()) || (kind == 1 && turnedOrScaled)) pool.push_back(candidate);
        }
        parent = pool.empty() ? parentToEdit() : pool[below(pool.size())];
        if (parent && rebuildsChildren(parent)) parent = nullptr;
    }
    const std::string what = describe(e);
    touched(e);
    const std::string onto = parent ? describe(parent) + (parent->isActive() ? "" : " [off]") : "the empty area";
    const bool moved = editor::reparentWithUndo(e, parent);
    note("drop " + what + " on " + onto +
         (moved ? ": now " + describe(e) + (e->isActive() ? "" : " [off]") : std::string(": refused")));
}

// The Inspector's "is active" box, clicked. An entity switched off with its
// parent has its box disabled: the click changes nothing.
void EditSequence::switchOnOrOff() {
    Entity* e = nullptr;
    for (int tries = 0; tries < 8; ++tries) {
        e = entityToEdit(false);
        if (!e || !gameDrivenGivenChild(*e) || kindOn("switch a given child the game drives")) break;
        e = nullptr;
    }
    switchInInspector(e);
}

void EditSequence::switchGameDrivenGivenChild() {
    std::vector<Entity*> pool;
    for (Entity* e : savedEntities(*m_area))
        if (gameDrivenGivenChild(*e)) pool.push_back(e);
    switchInInspector(pool.empty() ? nullptr : pool[below(pool.size())]);
}

void EditSequence::switchInInspector(Entity* e) {
    if (!e) {
        note("switch: nothing to switch");
        return;
    }
    const std::string what = describe(e);
    touched(e);
    const bool was = e->isActive();
    const bool heldOff = !was && e->parent() && !e->parent()->isActive();
    const std::size_t steps = editor::getUndoStack().size();
    const EntityHandle key(e);
    ImGuiID box = 0;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, 700.0f));
        ImGui::Begin("Inspector", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        if (Entity* target = key.get()) {
            ImGui::PushID(target);
            box = ImGui::GetID("is active");
            ImGui::PopID();
            editor::inspect("entity", target);
        }
        ImGui::End();
    };
    m_gui.frames(2, draw);
    m_gui.frames(3, draw, box);
    // The switch of a child the game drives is the game's: refused.
    const bool driven = gameDrivenGivenChild(*e);
    note("switch " + what + (was ? " off" : " on") + (heldOff ? " (switched off with its parent)" : "") +
         (driven ? " (the game drives it)" : ""));
    if (driven) {
        if (e->isActive() != was) fail("the Inspector switched " + what + ", which the game drives");
        if (editor::getUndoStack().size() != steps) fail("switching " + what + ", which the game drives, was recorded");
        return;
    }
    if (e->isActive() != (heldOff ? was : !was))
        fail(heldOff ? "the Inspector switched on " + what + " under its switched-off parent"
                     : "the Inspector's \"is active\" box did not switch " + what);
    if (editor::getUndoStack().size() != steps + (heldOff ? 0 : 1))
        fail("switching " + what + " was not recorded as one step");
}

// A prefab whose references name its own entities: its sprite is masked by
// its own "Frame", its "Frame/Glow" emitter by the gate itself, its button
// opens its own "Door"; its emitter names the level's "Door", as every
// instance does. Written into the sequence's folder.
constexpr const char* kOwnReferencesPrefab = R"({
    "name": "Gate Kit", "flags": 1,
    "components": {"Sprite": {"entity_mask": {"ref_path": "Gate Kit/Frame"}},
                   "ParticleEmitter": {"entity_mask": {"ref_path": "Door"}}},
    "behavior_data": {"Door Button": {"m_DoorRef": {"ref_path": "Gate Kit/Door"}}},
    "children": [{"name": "Frame", "flags": 1,
                  "children": [{"name": "Glow", "flags": 1,
                                "components": {"ParticleEmitter": {"entity_mask": {"ref_path": "Gate Kit"}}}}]},
                 {"name": "Door", "flags": 1, "components": {"Sprite": {}}}]
})";

void EditSequence::placePrefab() {
    std::string path = kPrefabs[below(std::size(kPrefabs))];
    if (chance(40)) {
        path = (m_folder / "Gate Kit.prefab.json").string();
        if (!fs::exists(path)) writeTextFile(path, kOwnReferencesPrefab);
    }
    const glm::vec2 at{between(-10.0f, 10.0f), between(0.0f, 8.0f)};
    Entity* placed = editor::instantiatePrefabWithUndo(*m_area, path, at);
    note("place " + path + ": " + describe(placed));
    touched(placed);
    if (!placed) {
        fail("the prefab " + path + " was not placed");
        return;
    }
    // Its references to its own entities name this instance's.
    if (path.find("Gate Kit") != std::string::npos) {
        const auto expect = [&](EntityRef* ref, Entity* own, const char* what) {
            if (!ref || !own || ref->get(*m_area) != own)
                fail(std::string("the placed gate's ") + what + " names " + describe(ref ? ref->get(*m_area) : nullptr) +
                     ", not its own " + describe(own));
        };
        expect(refOf(*placed, REF_SPRITE_MASK), EntityRef::findBelow(*placed, "Frame"), "sprite mask");
        expect(refOf(*placed, REF_DOOR), EntityRef::findBelow(*placed, "Door"), "door");
        if (Entity* glow = EntityRef::findBelow(*placed, "Frame/Glow"))
            expect(refOf(*glow, REF_EMITTER_MASK), placed, "glow's emitter mask");
    }
}

// A timeline moving the entity, previewed with the transport's ">>" in the
// Timeline Editor; the preview then ends ("Stop"), or its pose is kept
// ("Keep Pose", one step).
void EditSequence::previewTimeline() {
    Entity* e = entityToEdit();
    TweenAnimationSystem* tweens = engine().getSystem<TweenAnimationSystem>();
    editor::TimelineEditorInfo& info = editor::timelineEditorInfo();
    if (!e || !tweens || !editor::attachTimeline(info, engine(), e)) {
        note("timeline: nothing to attach to");
        return;
    }
    const glm::vec3 before = e->transform().localPosition();
    info.timeline->setLength(1.0f);
    const glm::vec2 by{between(0.5f, 3.0f), between(-3.0f, -0.5f)};
    const char* const tracks[] = {"Entity/transform/position/x", "Entity/transform/position/y"};
    for (int i = 0; i < 2; ++i) {
        TimelineTrack* track = editor::addTrackFromGenerator(*info.timeline, *tweens, tracks[i]);
        if (!track) return fail(std::string("no timeline track for ") + tracks[i]);
        track->addKeyframe(EaseType::LINEAR, before[i], 0.0f);
        track->addKeyframe(EaseType::LINEAR, before[i] + by[i], 1.0f);
    }
    editor::EditorWindow& window = ed().windows[editor::WINDOW_TIMELINE_EDITOR];
    window.open = window.openRequest = true;
    const auto draw = [&] { editor::windowTimelineEditor(ed(), engine()); };
    m_gui.frames(2, draw);
    m_gui.frames(3, draw, m_gui.itemIn(window.title, ">>"));
    const bool posed = editor::timelinePreviewOn() && e->transform().localPosition() != before;
    const std::string what = describe(e);
    const std::size_t steps = editor::getUndoStack().size();
    if (chance(50)) {
        editor::keepTimelinePose();
        note("preview a timeline on " + what + " and keep its pose");
        if (posed && editor::getUndoStack().size() != steps + 1) fail("the kept pose was not recorded as one step");
    } else {
        editor::endTimelinePreview();
        note("preview a timeline on " + what + " and stop it");
        if (e->transform().localPosition() != before) fail("the preview's end left " + what + " posed");
    }
    window.open = false;
    m_gui.frames(1, draw);
    if (!posed) fail("the preview did not pose " + what);
}

// An entity dragged onto a reference field in the Inspector (a door
// button's door, a sprite's or an emitter's mask), through the Inspector's
// own drawing: the reference names it, as one step.
void EditSequence::dropOnReference() {
    std::vector<Entity*> owners;
    // A reference a prefab gives an instance, or a child it gives, is a
    // given value: dropped on only while those edits are an operation.
    const bool givenToo = kindOn("Inspector edit of a given value");
    for (Entity* e : savedEntities(*m_area))
        for (const RefKind kind : kRefKinds)
            if (refOf(*e, kind) && (givenToo || !e->isPrefabInstance())) {
                owners.push_back(e);
                break;
            }
    Entity* target = anyEntity();
    if (owners.empty() || !target) {
        note("drop on a reference: no reference to drop on");
        return;
    }
    Entity* owner = owners[below(owners.size())];
    touched(owner);
    const std::string what = describe(owner);
    const EntityHandle key(owner);
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, 700.0f));
        ImGui::Begin("Inspector", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        if (Entity* e = key.get()) editor::inspect("entity", e);
        ImGui::End();
    };
    std::map<int, std::uint64_t> held;
    const auto heldNow = [&] {
        std::map<int, std::uint64_t> now;
        if (Entity* e = key.get())
            for (const RefKind kind : kRefKinds)
                if (EntityRef* ref = refOf(*e, kind)) now[kind] = ref->handle().serial();
        return now;
    };
    held = heldNow();
    m_gui.frames(2, draw);
    const std::size_t steps = editor::getUndoStack().size();
    bool dropped = false;
    // Down the fields' column, a line at a time, until a field takes it.
    for (float y = 4.0f; y < 700.0f && !dropped; y += 9.0f)
        dropped = m_gui.dropAt(ImVec2(150.0f, y), *target, draw, [&] { return heldNow() != held; });
    if (!dropped) {
        note("drop " + describe(target) + " on a reference of " + what + ": no field took it");
        return;
    }
    const std::map<int, std::uint64_t> now = heldNow();
    for (const auto& [kind, serial] : now) {
        if (held[kind] == serial) continue;
        note("drop " + describe(target) + " on the " + kRefKindNames[kind] + " of " + what);
        if (serial != target->serial()) fail("the " + std::string(kRefKindNames[kind]) + " of " + what + " holds #" +
                                             std::to_string(serial) + ", not the entity dropped on it");
        if (editor::getUndoStack().size() != steps + 1) {
            fail("the drop on the " + std::string(kRefKindNames[kind]) + " of " + what + " was not one step");
            return;
        }
        const auto modelKey = std::make_pair(owner->serial(), kind);
        std::optional<std::uint64_t> before;
        if (m_refs.held.count(modelKey)) before = m_refs.held[modelKey];
        m_refs.held[modelKey] = serial;
        m_refChanges[editor::getUndoStack().back().get()] = RefChange{modelKey, before, serial};
    }
}

// Play from editor mode for a few steps, then back to editor mode.
void EditSequence::trialRun() {
    const int steps = 1 + static_cast<int>(below(20));
    const std::string text = savedText("before-play.area.json");
    const std::string identities = identityDump(*m_area);
    editor::actionPlayMode(ed(), engine());
    m_game.step();
    const bool on = editor::trialRunOn(engine());
    m_game.step(steps);
    editor::actionEditorMode(ed(), engine());
    m_game.step();
    note("trial run of " + std::to_string(steps + 1) + " steps");
    if (!on) fail("playing from editor mode started no trial run");
    if (engine().getMode() != MODE_EDITOR) fail("the trial run did not stop");
    if (const std::string after = identityDump(*m_area); after != identities)
        fail("after the trial run the entities differ: " + firstDifference(identities, after));
    if (const std::string after = savedText("after-play.area.json"); after != text)
        fail("after the trial run the level saves otherwise: " + firstDifference(text, after));
}

// ---- copies of groups holding references ---------------------------------------------------

// What the copy just made holds (see m_copied): the entities the copy
// writes, the outermost of those chosen, each with its live descendants.
void EditSequence::noteCopied(const std::vector<Entity*>& chosen) {
    m_copied.clear();
    m_copiedPaths.clear();
    for (Entity* top : editor::outermostEntities(chosen)) {
        std::vector<Entity*> subtree;
        collect(top, subtree);
        std::vector<CopiedEntity>& list = m_copied.emplace_back();
        for (Entity* e : subtree) {
            CopiedEntity& copied = list.emplace_back();
            copied.serial = e->serial();
            copied.name = e->name();
            for (const RefKind kind : kRefKinds) {
                if (EntityRef* ref = refOf(*e, kind)) {
                    Entity* target = ref->get(*m_area);
                    copied.targets[kind] = target ? target->serial() : 0;
                    copied.paths[kind] = ref->path();
                }
            }
        }
        m_copiedPaths.push_back(EntityRef::pathOf(top));
    }
}

// A reference's owner and its target copied together, with at times one
// more entity, or the target's parent in place of the target.
void EditSequence::copyReferenceGroup() {
    std::vector<std::pair<Entity*, Entity*>> pairs;
    for (const auto& [key, serial] : m_refs.held) {
        Entity* owner = EntityHandle::ofSerial(key.first).get();
        Entity* target = serial ? EntityHandle::ofSerial(serial).get() : nullptr;
        if (owner && target && &owner->area() == m_area && &target->area() == m_area && saved(owner) && saved(target))
            pairs.emplace_back(owner, target);
    }
    if (pairs.empty()) return copy();
    auto [owner, target] = pairs[below(pairs.size())];
    if (target->parent() && chance(30)) target = target->parent();
    std::vector<Entity*> chosen{owner};
    if (target != owner) chosen.push_back(target);
    if (chance(40))
        if (Entity* more = anyEntity(); more && std::find(chosen.begin(), chosen.end(), more) == chosen.end())
            chosen.push_back(more);
    select(chosen);
    editor::actionCopy(ed(), engine());
    noteCopied(chosen);
    std::string line = "copy a group with a reference:";
    for (const Entity* e : chosen) line += " " + describe(e);
    note(line);
}

// The root a paste made: a new saved root (a pasted player makes its shield,
// a new root that is never saved, as well).
Entity* EditSequence::pastedRoot(const std::set<std::uint64_t>& before) {
    for (const auto& [key, root] : m_area->roots())
        if (!before.count(root->serial()) && root->isSerializable() && !root->isDeleted()) return root;
    return nullptr;
}

// Ctrl+O as the designer chooses it, the question on unsaved edits answered
// by opening all the same.
void EditSequence::openWithCtrlO(const std::string& path) {
    editor::EditorServices& services = editor::editorServices();
    const editor::EditorServices kept = services;
    static std::string s_chosen;
    s_chosen = path;
    services.openFile = [](const editor::FileDialogRequest&, editor::FileChosenFn chosen) { chosen(s_chosen); };
    services.caution = [](const char*, const char*, const char*, editor::AnswerFn answer) { answer(true); };
    editor::releaseEditedTimeline();
    editor::actionOpenArea(ed(), engine());
    services = kept;
    m_game.step();
}

// The group copied here is pasted into another level opened with Ctrl+O (one
// that holds some of the names the references give, and lacks others), where
// the paste says no error, and undo and redo of it bring back the same
// references; then the level saved before leaving is opened again, and the
// sequence goes on from it as from a level just opened.
void EditSequence::pasteIntoAnotherLevel() {
    copyReferenceGroup();
    if (g_clipboard.empty()) return;
    const std::string here = (m_folder / "here.area.json").string();
    const std::string left = savedText("here.area.json");
    const bool readAsShown = !playerRemadeByRead(*m_area);
    const std::string elsewhere = (m_folder / "elsewhere.area.json").string();
    writeTextFile(elsewhere, R"({"entities": [
        {"name": "Door", "components": {"Sprite": {}}},
        {"name": "Gate", "children": [{"name": "Door", "components": {"Sprite": {}}}, {"name": "Hinge"}]},
        {"name": "Crane", "children": [{"name": "Arm"}]}
    ]})");
    openWithCtrlO(elsewhere);
    if (EntityRef::findPath(*m_area, "Gate/Hinge") == nullptr) return fail("Ctrl+O did not open the other level");

    editor::Editor::cursorWorld = {between(-10.0f, 10.0f), between(0.0f, 8.0f)};
    std::set<std::uint64_t> before;
    for (const auto& [key, root] : m_area->roots()) before.insert(root->serial());
    LogCapture log;
    editor::actionPaste(ed(), engine());
    Entity* pasted = pastedRoot(before);
    note("open another level with Ctrl+O and paste there: " + describe(pasted));
    if (!pasted) return fail("the paste into another level made nothing");
    fail(checkPastedReferences(*pasted));
    // What each pasted reference names, by owner and kind, to compare after
    // undo and redo.
    const auto named = [this](Entity* top) {
        std::vector<std::string> out;
        std::vector<Entity*> all;
        if (top) collect(top, all);
        for (Entity* e : all)
            for (const RefKind kind : kRefKinds)
                if (EntityRef* ref = refOf(*e, kind)) out.push_back(refLabel(*e, kind) + " -> " + describe(ref->get(*m_area)));
        return out;
    };
    const EntityHandle made(pasted);
    const std::vector<std::string> first = named(pasted);
    editor::undo();
    m_game.step();
    if (made.get()) fail("undo left the paste into another level");
    editor::redo();
    m_game.step();
    if (named(made.get()) != first) fail("undo and redo of the paste into another level changed its references");
    if (const std::vector<std::string> errors = log.errorLines(); !errors.empty())
        fail("the paste into another level said an error: " + errors.front());
    if (mistakeLines(log).size() > 1) fail("the paste into another level said more than one warning");

    openWithCtrlO(here);
    note("open the level saved before with Ctrl+O");
    if (readAsShown)
        if (const std::string back = savedText("back.area.json"); back != left)
            fail("the level opened again saves otherwise than it was saved: " + firstDifference(left, back));
    // A level just opened: its history, its references and its entities start again.
    m_refs = RefModel{};
    m_refChanges.clear();
    m_made.clear();
    m_notUndoable = false;
    m_unsavedFields.clear();
    m_opening = savedText("opening.area.json");
    m_openingRootNames.clear();
    for (const auto& [key, root] : m_area->roots()) m_openingRootNames.insert(root->name());
    fail(checkAll());
}

// ---- the Prefabs menu, trial runs on gamepads, Ctrl+O away and back --------------------------

// A prefab chosen from the menu bar's Prefabs menu: placed at the view's
// centre, selected, as one step and an edit not yet saved.
void EditSequence::prefabsMenu() {
    const std::string path = kPrefabs[below(std::size(kPrefabs))];
    const std::size_t steps = editor::getUndoStack().size();
    Entity* placed = editor::instantiatePrefabAtViewCentre(*m_area, path);
    note("Prefabs menu: " + path + ": " + describe(placed));
    if (!placed) return fail("the Prefabs menu did not place " + path);
    if (editor::getUndoStack().size() != steps + 1) fail("a prefab from the Prefabs menu was not one step");
    if (!editor::trialRunOn(engine()) && !m_area->unsavedEdits())
        fail("a prefab from the Prefabs menu left the level without unsaved edits");
    if (!ed().isSelected(placed)) fail("a prefab from the Prefabs menu was not selected");
}

// Both players' pads: their sticks steer the pointer and their button 0
// clicks (in the Game View, over the level) as well as moving, jumping and
// shooting.
FakePads g_pads;

void EditSequence::editDuringRun() {
    static constexpr void (EditSequence::*kEdits[])() = {
        &EditSequence::newEntity, &EditSequence::addChild,   &EditSequence::deleteOne,    &EditSequence::rename,
        &EditSequence::reparent,  &EditSequence::undoOne,    &EditSequence::redoOne,      &EditSequence::switchOnOrOff,
        &EditSequence::copy,      &EditSequence::paste,      &EditSequence::prefabsMenu,  &EditSequence::placePrefab,
    };
    note("  (during the run)");
    (this->*kEdits[below(std::size(kEdits))])();
}

// The selection, by identity, in order.
std::vector<std::uint64_t> selectionDump() {
    std::vector<std::uint64_t> out;
    for (const editor::SelectionItem& item : editor::getEditor().selection.items)
        if (item.kind() == editor::SelectionItem::Entity) out.push_back(item.entity() ? item.entity()->serial() : 0);
    return out;
}

std::vector<const editor::EditorAction*> stepsOf(const editor::ActionStack& stack) {
    std::vector<const editor::EditorAction*> out;
    for (const auto& action : stack) out.push_back(action.get());
    return out;
}

// Play for a few hundred steps with both players on pads, the designer
// editing now and then meanwhile; the run stops with buttons held, let go
// after. The level, the history, the redo list, the selection and whether
// the level holds unsaved edits are as before the run.
void EditSequence::trialRunOnPads() { padsRun(100 + static_cast<int>(below(201)), false); }

// A shorter run whose last step has buttons of both pads held (any of them,
// the sticks anywhere), held on for a few steps of the editor after it.
void EditSequence::padsHeldAsRunEnds() { padsRun(20 + static_cast<int>(below(41)), true); }

void EditSequence::padsRun(const int steps, const bool heldAsItEnds) {
    const std::string text = savedText("before-play.area.json");
    const std::string identities = identityDump(*m_area);
    const std::vector<const editor::EditorAction*> undoBefore = stepsOf(editor::getUndoStack());
    const std::vector<const editor::EditorAction*> redoBefore = stepsOf(editor::getRedoStack());
    const std::vector<std::uint64_t> selectedBefore = selectionDump();
    const bool unsavedBefore = m_area->unsavedEdits();
    const std::vector<Made> madeBefore = m_made;
    g_pads = FakePads{};
    Input::setJoystickSource(&g_pads);
    editor::actionPlayMode(ed(), engine());
    m_game.step();
    const bool on = editor::trialRunOn(engine());
    int edits = 0;
    for (int i = 0; i < steps && m_fault.empty(); ++i) {
        for (int pad = 0; pad < 2; ++pad) {
            if (!chance(8)) continue;
            for (int axis = 0; axis < 4; ++axis) g_pads.axisValues[pad][axis] = chance(50) ? 0.0f : between(-1.0f, 1.0f);
            g_pads.buttonValues[pad][0] = chance(50) ? 1 : 0;
            for (int button = 1; button < 6; ++button) g_pads.buttonValues[pad][button] = chance(15) ? 1 : 0;
        }
        m_game.step();
        if (chance(2)) {
            editDuringRun();
            ++edits;
            m_game.step();
            fail(checkAll());
        }
    }
    g_pads.buttonValues[0][0] = g_pads.buttonValues[1][0] = 1;
    if (heldAsItEnds) {
        for (int pad = 0; pad < 2; ++pad) {
            for (int axis = 0; axis < 4; ++axis) g_pads.axisValues[pad][axis] = between(-1.0f, 1.0f);
            g_pads.buttonValues[pad][0] = chance(70) ? 1 : 0;
            for (int button = 1; button < kGamepadButtons; ++button) g_pads.buttonValues[pad][button] = chance(30) ? 1 : 0;
        }
    }
    m_game.step();
    editor::actionEditorMode(ed(), engine());
    m_game.step();
    if (heldAsItEnds) m_game.step(1 + static_cast<int>(below(3)));
    g_pads = FakePads{};
    m_game.step(heldAsItEnds ? 6 : 2);
    Input::setJoystickSource(nullptr);
    m_made = madeBefore;
    note("trial run of " + std::to_string(steps + 1) + " steps on pads, " + std::to_string(edits) + " edits during it" +
         (heldAsItEnds ? ", buttons held as it ends" : ""));
    if (!on) fail("playing from editor mode started no trial run");
    if (engine().getMode() != MODE_EDITOR) fail("the trial run did not stop");
    if (stepsOf(editor::getUndoStack()) != undoBefore) fail("after the trial run the undo history differs");
    if (stepsOf(editor::getRedoStack()) != redoBefore) fail("after the trial run the redo list differs");
    if (const std::vector<std::uint64_t> selected = selectionDump(); selected != selectedBefore) {
        const auto list = [](const std::vector<std::uint64_t>& serials) {
            std::string out;
            for (const std::uint64_t serial : serials) out += " #" + std::to_string(serial);
            return out;
        };
        fail("after the trial run the selection differs: before" + list(selectedBefore) + ", after" + list(selected));
    }
    if (m_area->unsavedEdits() != unsavedBefore) fail("the trial run changed whether the level holds unsaved edits");
    if (const std::string after = identityDump(*m_area); after != identities)
        fail("after the trial run the entities differ: " + firstDifference(identities, after));
    if (const std::string after = savedText("after-play.area.json"); after != text)
        fail("after the trial run the level saves otherwise: " + firstDifference(text, after));
}

// Ctrl+S to a file of the test's, Ctrl+O to another level, Ctrl+O back to
// that file: the level read back is the one saved (its tree and what its
// references name), with an empty history, and it is the sequence's opening
// file from then on.
std::string g_openAnswer;
std::string g_saveAnswer;
void EditSequence::openAwayAndBack() {
    const std::string mine = (m_folder / "reopened.area.json").string();
    const std::string away = (m_folder / "away.area.json").string();
    writeTextFile(away, R"({"entities": [{"name": "Elsewhere"}]})");
    const std::string tree = treeDump(*m_area);
    const std::map<std::string, std::string> refs = referenceDump(*m_area);
    const bool comparable = !playerRemadeByRead(*m_area);
    editor::EditorServices& services = editor::editorServices();
    g_saveAnswer = mine;
    services.saveFile = [](const editor::FileDialogRequest&, editor::FileChosenFn chosen) { chosen(g_saveAnswer); };
    services.openFile = [](const editor::FileDialogRequest&, editor::FileChosenFn chosen) { chosen(g_openAnswer); };
    services.caution = [](const char*, const char*, const char*, editor::AnswerFn answer) { answer(true); };
    editor::actionSaveArea(ed(), engine());
    note("Ctrl+S to " + mine + ", Ctrl+O to another level and back");
    if (m_area->path() != mine || !fs::exists(mine)) return fail("Ctrl+S did not save to " + mine);
    if (editor::hasUnsavedEdits(*m_area)) return fail("the level saved still holds unsaved edits");
    const std::string saved = readTextFile(mine);
    g_openAnswer = away;
    editor::actionOpenArea(ed(), engine());
    m_game.step();
    if (!m_area->findEntity("Elsewhere")) return fail("Ctrl+O did not open the other level");
    if (editor::canUndo() || editor::canRedo()) fail("the history of one level was kept into another");
    g_openAnswer = mine;
    editor::actionOpenArea(ed(), engine());
    m_game.step();
    if (m_area->path() != mine || m_area->findEntity("Elsewhere")) return fail("Ctrl+O did not open the level again");
    if (comparable) {
        if (const std::string back = treeDump(*m_area); back != tree)
            return fail("the level opened again has another tree: " + firstDifference(tree, back));
        if (const std::string refsBack = firstDifference(refs, referenceDump(*m_area)); !refsBack.empty())
            return fail("a reference of the level opened again differs: " + refsBack);
        if (const std::string again = savedText("reopened-again.area.json"); again != saved)
            return fail("the level opened again saves otherwise: " + firstDifference(saved, again));
    }
    // A fresh start on the file: its entities are new ones.
    m_opening = savedText("opening.area.json");
    m_openingRootNames.clear();
    for (const auto& [key, root] : m_area->roots()) m_openingRootNames.insert(root->name());
    m_made.clear();
    m_notUndoable = false;
    m_unsavedFields.clear();
    m_refs = RefModel{};
    m_refChanges.clear();
}

// Every step undone redone, oldest first (the redo list held `redoBefore`
// steps before the undo): a save then gives the file saved before the undo.
std::string EditSequence::redoEverything(const std::string& beforeUndo, std::size_t redoBefore) {
    int redone = 0;
    while (editor::getRedoStack().size() > redoBefore) {
        const editor::EditorAction* action = editor::getRedoStack().back().get();
        const std::string step = stepName(*action);
        editor::redo();
        followRefChange(action, false);
        ++redone;
        m_game.step();
        if (std::string fault = checkAll(); !fault.empty())
            return "redoing everything, at " + step + " (" + std::to_string(redone) + " redone): " + fault;
    }
    m_game.step();
    note("redo everything: " + std::to_string(redone) + " steps");
    if (m_notUndoable) return {};
    const std::string back = savedText("redone.area.json");
    if (back != beforeUndo)
        return "redoing every step does not give back the file saved before the undo: " +
               firstDifference(beforeUndo, back);
    return {};
}

// The kinds of operation, each with its weight. A kind set `false` here is
// not drawn: it finds a fault not mended yet, named beside it. Switch it on
// by setting `true` on its line, or for one run with OSKA_EDIT_KINDS (names
// parted by commas, or "all"):
//     OSKA_EDIT_KINDS='break prefab,setPrefab from Lua' ./build/tests/oska_tests --gtest_filter='RandomEdits.*'
struct Kind {
    const char* name;
    int weight;
    void (EditSequence::*operation)();
    bool on;
};
constexpr Kind kKinds[] = {
    {"New Entity", 5, &EditSequence::newEntity, true},
    {"Add Child", 3, &EditSequence::addChild, true},
    {"copy", 5, &EditSequence::copy, true},
    {"paste", 5, &EditSequence::paste, true},
    {"delete", 8, &EditSequence::deleteOne, true},
    {"delete several", 3, &EditSequence::deleteSeveral, true},
    {"undo", 14, &EditSequence::undoOne, true},
    {"redo", 7, &EditSequence::redoOne, true},
    {"rename", 12, &EditSequence::rename, true},
    {"drop", 12, &EditSequence::reparent, true},
    {"switch", 7, &EditSequence::switchOnOrOff, true},
    {"place a prefab", 3, &EditSequence::placePrefab, true},
    {"timeline preview", 3, &EditSequence::previewTimeline, true},
    {"trial run", 2, &EditSequence::trialRun, true},
    {"drop on a reference", 6, &EditSequence::dropOnReference, true},
    // Copies of groups holding references, pasted here or into another level.
    {"copy a group with a reference", 4, &EditSequence::copyReferenceGroup, true},
    {"paste into another level", 2, &EditSequence::pasteIntoAnotherLevel, true},
    // The Prefabs menu, trial runs on gamepads, Ctrl+O away and back.
    {"Prefabs menu", 3, &EditSequence::prefabsMenu, true},
    {"trial run on pads", 1, &EditSequence::trialRunOnPads, true},
    {"Ctrl+O away and back", 1, &EditSequence::openAwayAndBack, true},
    // The Inspector's items, reached as the keyboard reaches them.
    {"Inspector edit", 8, &EditSequence::inspectorEditPlain, kOnInspectorEdit},
    {"Inspector edit of a kept value", 5, &EditSequence::inspectorEditKept, kOnInspectorEditKept},
    {"Inspector edit of a given value", 5, &EditSequence::inspectorEditGiven, kOnInspectorEditGiven},
    {"delete a given child", 3, &EditSequence::deleteGivenChild, kOnDeleteGivenChild},
    {"drop a given child", 3, &EditSequence::dropGivenChild, kOnDropGivenChild},
    {"break prefab", 2, &EditSequence::breakPrefab, kOnBreakPrefab},
    {"Ctrl+P of several", 2, &EditSequence::makePrefabOfSeveral, kOnMakePrefabOfSeveral},
    {"is serializable on a namesake", 2, &EditSequence::serializableNamesake, kOnSerializableNamesake},
    {"setPrefab from Lua", 2, &EditSequence::setPrefabFromLua, kOnSetPrefabFromLua},
    {"pads held as a run ends", 1, &EditSequence::padsHeldAsRunEnds, kOnPadsHeldAsRunEnds},
    {"switch a given child the game drives", 1, &EditSequence::switchGameDrivenGivenChild, kOnSwitchGameDrivenGivenChild},
};

bool kindOn(const std::string& name) {
    static const std::string chosen = [] {
        const char* text = std::getenv("OSKA_EDIT_KINDS");
        return "," + std::string(text ? text : "") + ",";
    }();
    if (chosen == ",all," || chosen.find("," + name + ",") != std::string::npos) return true;
    for (const Kind& kind : kKinds)
        if (name == kind.name) return kind.on;
    ADD_FAILURE() << "no kind of operation is named \"" << name << "\"";
    return false;
}

void EditSequence::operate() {
    int total = 0;
    for (const Kind& kind : kKinds)
        if (kindOn(kind.name)) total += kind.weight;
    int roll = static_cast<int>(below(static_cast<std::uint64_t>(total)));
    for (const Kind& kind : kKinds) {
        if (!kindOn(kind.name)) continue;
        if (roll < kind.weight) return (this->*kind.operation)();
        roll -= kind.weight;
    }
}

// ---- every way a value changes ---------------------------------------------------------------

// A prefab instance or a child its prefab gives (only such a child when
// asked); a prefab is placed first when the level has none.
Entity* EditSequence::instancePart(bool givenChildOnly) {
    const auto pool = [&] {
        std::vector<Entity*> out;
        for (Entity* e : savedEntities(*m_area))
            if (givenChildOnly ? rebuiltByRead(e) : e->isPrefabInstance()) out.push_back(e);
        return out;
    };
    std::vector<Entity*> parts = pool();
    if (parts.empty()) {
        placePrefab();
        parts = pool();
    }
    return parts.empty() ? nullptr : parts[below(parts.size())];
}

// The Inspector's items above the prefab's and the components' sections:
// the name, "is active", "is serializable", the transform's node, its
// position, "Scale Uniformly", its scale, rotation and origin. What the
// file keeps of an instance and of a child its prefab gives.
constexpr int kHeaderItems = 17;
constexpr int kActiveItem = 1;
constexpr int kSerializableItem = 2;

// One item of the Inspector over the entity, reached as the keyboard
// reaches it: a field typed over, a box, combo or button pressed (a combo's
// row then chosen). Only the header's items when keptValuesOnly.
void EditSequence::inspectorEdit(Entity* e, bool keptValuesOnly) {
    if (!e) {
        note("Inspector: nothing to inspect");
        return;
    }
    // A player's children take their looks from the player at a read (its
    // trail's colour from the name it is read under), as the README says.
    for (const Entity* up = e; up; up = up->parent())
        if (const_cast<Entity*>(up)->get<game::PlayerMovement>()) return note("Inspector over a player's part: left alone");
    touched(e);
    const EntityHandle key(e);
    const std::string what = describe(e);
    const int items = m_gui.inspectorItems(key);
    if (items <= 0) return fail("the Inspector over " + what + " lets the keyboard reach nothing");
    int index = static_cast<int>(below(static_cast<std::uint64_t>(keptValuesOnly ? std::min(items, kHeaderItems) : items)));
    // "is serializable" of a given child is the prefab's (the read takes it from there).
    if (keptValuesOnly && index == kSerializableItem) index = 0;
    if (keptValuesOnly && index == kActiveItem && gameDrivenGivenChild(*e) && !kindOn("switch a given child the game drives")) index = 0;
    static const char* const kTyped[] = {"0", "1", "2.5", "-3", "40", "0.125", "7", "99"};
    const std::string typed = index == 0 ? nameFor(*e) : kTyped[below(std::size(kTyped))];
    const std::size_t steps = editor::getUndoStack().size();
    const std::string before = savedText("before-inspector.area.json");
    // The references below the entity, which the edit may change ("clear",
    // a combo): by owner and kind, the identity each holds.
    const auto heldBelow = [&] {
        std::map<std::pair<std::uint64_t, int>, std::uint64_t> held;
        std::vector<Entity*> below;
        if (Entity* now = key.get()) collect(now, below);
        for (Entity* owner : below)
            for (const RefKind kind : kRefKinds)
                if (EntityRef* ref = refOf(*owner, kind))
                    held[{owner->serial(), kind}] = ref->handle().serial();
        return held;
    };
    const auto heldBefore = heldBelow();
    const std::string done = m_gui.actOnInspectorItem(key, index, typed, between(0.0f, 1.0f));
    // A prefab opened with "edit" in Prefab Masters is put away again.
    ed().windows[editor::WINDOW_PREFAB_MASTERS].open = false;
    std::string line = "Inspector over " + what + ": item " + std::to_string(index) + " of " + std::to_string(items);
    line += done == "typed" ? " typed \"" + typed + "\"" : done.empty() ? " not reached" : " " + done;
    for (const auto& [refKey, now] : heldBelow()) {
        const auto was = heldBefore.find(refKey);
        if (was == heldBefore.end() || was->second == now) continue;
        line += ", " + std::string(kRefKindNames[refKey.second]) + " now #" + std::to_string(now);
        std::optional<std::uint64_t> followed;
        if (const auto known = m_refs.held.find(refKey); known != m_refs.held.end()) followed = known->second;
        if (editor::getUndoStack().size() == steps + 1)
            m_refChanges[editor::getUndoStack().back().get()] = RefChange{refKey, followed, now};
        m_refs.held[refKey] = now;
    }
    if (editor::getUndoStack().size() != steps) {
        line += ", recorded " + stepName(*editor::getUndoStack().back());
    } else if (savedText("after-inspector.area.json") != before) {
        // Adding or removing a behaviour or a Lua script, a Lua behaviour's
        // fields: no step, as the README says. Undoing every step no longer
        // gives the opening file.
        line += ", no step (not undoable)";
        m_notUndoable = true;
    } else if (done == "typed") {
        // A behaviour field the level does not save ("Current Number of
        // Shots"), as the README says: shown as typed until a read.
        line += ", not saved";
        m_unsavedFields.insert(e->serial());
    }
    if (Entity* now = key.get(); now && describe(now) != what) line += ", now " + describe(now);
    else if (!now) line += ", gone";
    note(line);
}

// Plain entities: neither an instance nor a child its prefab gives.
void EditSequence::inspectorEditPlain() {
    const auto plain = [](Entity* e) {
        std::vector<Entity*> below;
        collect(e, below);
        return std::none_of(below.begin(), below.end(), [](const Entity* each) { return each->isPrefabInstance(); });
    };
    for (int tries = 0; tries < 8; ++tries)
        if (Entity* e = entityToEdit(); e && plain(e)) return inspectorEdit(e, false);
    note("Inspector: no plain entity");
}

// What the file keeps of an instance and of a child its prefab gives.
void EditSequence::inspectorEditKept() { inspectorEdit(instancePart(false), true); }

// Any item over an instance or a child its prefab gives, the values the
// prefab gives included.
void EditSequence::inspectorEditGiven() { inspectorEdit(instancePart(false), false); }

// A child its prefab gives deleted with "Remove Entity" in the Scene list,
// or selected and deleted with the Delete key.
void EditSequence::deleteGivenChild() {
    Entity* e = instancePart(true);
    if (!e) return note("delete a given child: none");
    Entity* parent = e->parent();
    touched(parent);
    const std::string what = describe(e);
    const EntityHandle key(e);
    if (chance(50)) {
        ed().deselect(e);
        editor::deleteEntity(e);
        note("Remove Entity on the given child " + what + (key.get() ? ": refused" : ": deleted"));
    } else {
        select({e});
        editor::actionDeleteSelection(ed(), engine());
        note("Delete key on the given child " + what + (key.get() ? ": refused" : ": deleted"));
    }
}

// A child its prefab gives dropped on another entity or on the empty area
// (it stays where its prefab gives it), or another entity dropped on it.
void EditSequence::dropGivenChild() {
    Entity* given = instancePart(true);
    if (!given) return note("drop a given child: none");
    touched(given);
    const bool onto = chance(40);
    Entity* other = chance(20) ? nullptr : parentToEdit();
    Entity* e = onto ? other : given;
    Entity* parent = onto ? given : other;
    if (!e) return note("drop on a given child: nothing to drop");
    touched(e);
    const std::string what = describe(e);
    const std::string target = parent ? describe(parent) : "the empty area";
    const bool moved = editor::reparentWithUndo(e, parent);
    note("drop " + what + " on " + target + (moved ? ": now " + describe(e) : ": refused"));
}

// "break prefab" in the Inspector over an instance; at times undone at once.
void EditSequence::breakPrefab() {
    Entity* e = nullptr;
    for (int tries = 0; tries < 8 && (!e || rebuiltByRead(e)); ++tries) e = instancePart(false);
    if (!e || rebuiltByRead(e)) return note("break prefab: no instance");
    touched(e);
    const std::string what = describe(e);
    const EntityHandle key(e);
    const std::size_t steps = editor::getUndoStack().size();
    m_gui.pressInInspector(key, "break prefab");
    note("break prefab of " + what + (e->isPrefabInstance() ? ": still an instance" : ": now a plain entity"));
    if (e->isPrefabInstance()) return fail("\"break prefab\" left " + what + " an instance");
    if (editor::getUndoStack().size() != steps + 1) return fail("breaking the prefab of " + what + " was not one step");
    if (chance(50)) {
        undoOne();
        if (!e->isPrefabInstance()) fail("undoing \"break prefab\" left " + what + " a plain entity");
    }
}

// Ctrl+P over two or three saved roots, one holding a reference to
// another's entities where there is one; the prefab then placed twice. A
// placed instance is named as a designer would name it, and its references
// name its own entities, never those it was made from.
void EditSequence::makePrefabOfSeveral() {
    std::vector<Entity*> roots;
    const auto rootOf = [](Entity* e) {
        while (e->parent()) e = e->parent();
        return e;
    };
    const auto add = [&](Entity* e) {
        if (e && saved(e) && std::find(roots.begin(), roots.end(), rootOf(e)) == roots.end()) roots.push_back(rootOf(e));
    };
    for (const auto& [key, serial] : m_refs.held) {
        Entity* owner = EntityHandle::ofSerial(key.first).get();
        Entity* target = serial ? EntityHandle::ofSerial(serial).get() : nullptr;
        if (owner && target && &owner->area() == m_area && &target->area() == m_area && rootOf(owner) != rootOf(target) &&
            chance(30)) {
            add(owner);
            add(target);
            break;
        }
    }
    for (int tries = 0; tries < 6 && roots.size() < 2 + below(2); ++tries) add(anyEntity());
    if (roots.size() < 2) return note("Ctrl+P: fewer than two roots");
    std::set<std::uint64_t> made;
    for (Entity* root : roots) {
        std::vector<Entity*> subtree;
        collect(root, subtree);
        for (Entity* e : subtree) made.insert(e->serial());
    }
    select(roots);
    const std::string path = (m_folder / ("Made Pair " + std::to_string(++m_prefabsMade))).string();
    editor::EditorServices& services = editor::editorServices();
    const editor::EditorServices kept = services;
    static std::string s_chosen;
    s_chosen = path;
    services.saveFile = [](const editor::FileDialogRequest&, editor::FileChosenFn chosen) { chosen(s_chosen); };
    editor::actionMakePrefab(ed(), engine());
    services = kept;
    std::string line = "Ctrl+P over";
    for (const Entity* e : roots) line += " " + describe(e);
    const std::string file = path + ".prefab.json";
    note(line + " to " + file);
    if (!fs::exists(file)) return fail("Ctrl+P made no prefab file " + file);
    for (int i = 0; i < 2; ++i) {
        Entity* placed =
            editor::instantiatePrefabWithUndo(*m_area, file, {between(-10.0f, 10.0f), between(0.0f, 8.0f)});
        note("place " + file + ": " + describe(placed));
        if (!placed) return fail("the prefab Ctrl+P made was not placed");
        touched(placed);
        if (placed->name().find(".prefab.json") != std::string::npos || placed->name().find("prefabs") != std::string::npos)
            fail("the instance of the prefab Ctrl+P made is named \"" + placed->name() + "\", after a file");
        std::vector<Entity*> own;
        collect(placed, own);
        for (Entity* e : own)
            for (const RefKind kind : kRefKinds)
                if (EntityRef* ref = refOf(*e, kind); ref && ref->get(*m_area) && made.count(ref->get(*m_area)->serial()))
                    fail("the placed " + refLabel(*e, kind) + " names " + describe(ref->get(*m_area)) +
                         ", one of the entities its prefab was made from");
    }
}

// A new root switched out of the saved ones with "is serializable", named
// as a saved root is, then switched in again: the names of the saved roots
// stay unique.
void EditSequence::serializableNamesake() {
    std::vector<Entity*> roots;
    for (const auto& [key, root] : m_area->roots())
        if (root->isSerializable() && !root->isDeleted()) roots.push_back(root);
    if (roots.empty()) return note("is serializable: no saved root");
    const std::size_t mark = editor::getUndoStack().size();
    Entity* e = editor::newEntityAtViewCentre(*m_area);
    tookMade(e, mark, "New Entity");
    if (!e) return;
    const EntityHandle key(e);
    m_gui.pressInInspector(key, "is serializable");
    if (e->isSerializable()) return fail("the Inspector's \"is serializable\" box did not switch " + describe(e));
    const std::string name = roots[below(roots.size())]->name();
    editor::renameWithUndo(*e, name);
    m_gui.pressInInspector(key, "is serializable");
    touched(e);
    note("\"is serializable\" off, renamed \"" + name + "\", on again: " + describe(e));
}

// A prefab applied again from Lua (e:setPrefab) to its own instance, beside
// a child of the instance's own named as a given child is numbered: every
// given child keeps its name.
void EditSequence::setPrefabFromLua() {
    Entity* e = nullptr;
    for (int tries = 0; tries < 8 && (!e || rebuiltByRead(e) || !e->prefabInstanceOf()); ++tries) e = instancePart(false);
    if (!e || rebuiltByRead(e) || !e->prefabInstanceOf()) return note("setPrefab: no instance");
    ScriptEnvironment* scripts = engine().scriptEnvironment();
    if (!scripts) return fail("no Lua to run e:setPrefab in");
    touched(e);
    std::vector<std::pair<EntityHandle, std::string>> given;
    for (Entity* child : e->children())
        if (!child->isDeleted() && rebuiltByRead(child)) given.emplace_back(EntityHandle(child), child->name());
    std::string line = "e:setPrefab from Lua on " + describe(e);
    if (!given.empty() && chance(70)) {
        const std::size_t mark = editor::getUndoStack().size();
        Entity* own = editor::newChildWithUndo(e);
        tookMade(own, mark, "Add Child under " + describe(e));
        if (own) editor::renameWithUndo(*own, given[below(given.size())].second + " (1)");
        if (own) line += " beside its own " + describe(own);
    }
    const std::string before = savedText("before-set-prefab.area.json");
    lua::pushReference(scripts->state(), e);
    lua_setglobal(scripts->state(), "edited_entity");
    lua::pushReference(scripts->state(), e->prefabInstanceOf());
    lua_setglobal(scripts->state(), "edited_prefab");
    const bool ran = scripts->runString("edited_entity:setPrefab(edited_prefab)", "=random edits");
    // A script's change is no step of the editor's history (what it put
    // back of the prefab's, a given child's place or switch, stays when
    // the steps before are undone).
    if (savedText("after-set-prefab.area.json") != before) {
        line += ", no step (not undoable)";
        m_notUndoable = true;
    }
    note(line);
    if (!ran) return fail("e:setPrefab raised an error");
    for (const auto& [child, name] : given)
        if (child.get() && child.get()->name() != name)
            fail("applying the prefab again renamed the given child \"" + name + "\" to \"" + child.get()->name() + "\"");
}

// What the Inspector over the entity shows, all open; the flags drawing
// sets on its behaviours (a section open draws the behaviour's gizmos) are
// put back, so that the user sees nothing of the check.
std::string EditSequence::inspectorShown(Entity& e) {
    std::vector<Entity*> all;
    collect(&e, all);
    std::vector<std::pair<Behavior*, std::uint16_t>> flags;
    for (Entity* each : all)
        for (const auto& bucket : each->behaviors())
            if (bucket.value) flags.emplace_back(bucket.value, bucket.value->flags());
    const std::string text = m_gui.inspectorText(EntityHandle(&e));
    for (const auto& [behavior, was] : flags) {
        behavior->clearFlags(0xffff);
        behavior->setFlags(was);
    }
    // Left out: what the engine works out as it runs and no file holds (a
    // body's place, which follows its transform at the next step, and the
    // lights' counts of what they drew, a sprite's drawn rectangle), and the
    // notes not yet true at every moment (see kNotKeptNotesChecked).
    std::string out;
    std::string section;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (const std::size_t title = line.find("### "); title != std::string::npos) section = line.substr(title);
        const bool counted = line.find(" Drawn: ") != std::string::npos || line.find("Lights: ") != std::string::npos;
        const auto endsWith = [&line](const std::string& label) {
            return line.size() >= label.size() && line.compare(line.size() - label.size(), label.size(), label) == 0;
        };
        const bool bodyPlace = section == "### RigidBody ###" &&
                               (endsWith(" position") || (!kBodyMotionChecked && (endsWith(" velocity") || endsWith(" acceleration") ||
                                                                                endsWith(" angularVelocity") || endsWith(" torque"))));
        const bool drawn = line.size() >= 11 && line.compare(line.size() - 11, 11, ", not saved") == 0;
        const bool note = !kNotKeptNotesChecked && line.find("Not kept on reload") != std::string::npos;
        const bool spawn = !kSpawnPositionChecked && line.find("Spawn Position") != std::string::npos;
        // What a rename in this Inspector left the game without: said after the rename only.
        const bool renamed = line.find("No entity is named ") != std::string::npos;
        if (!counted && !bodyPlace && !drawn && !note && !spawn && !renamed) out += line + "\n";
    }
    return out;
}

// ---- the checks of the whole sequence -------------------------------------------------------

// A save, a read of it and a save of what was read give the same text; the
// level read has the same tree, and its references the same targets.
std::string EditSequence::checkRoundTrip() {
    static int reads = 0;
    const std::string first = savedText("saved.area.json");
    AssetHandle<Area> handle =
        engine().assets().loadArea("random edits, read " + std::to_string(++reads), (m_folder / "saved.area.json").string());
    Area* again = handle.get();
    if (!again) return "the saved level could not be read";
    std::string fault;
    const std::string againFile = (m_folder / "saved-again.area.json").string();
    if (!again->loadError().empty()) {
        fault = "the saved level could not be read: " + again->loadError();
    } else if (!again->save(againFile)) {
        fault = "the level read could not be saved";
    } else if (const std::string second = readTextFile(againFile); second != first) {
        fault = "the save of the level read differs from the file it was read from: " + firstDifference(first, second);
    } else if (const std::string tree = treeDump(*m_area); tree != treeDump(*again)) {
        fault = "the tree read differs: " + firstDifference(tree, treeDump(*again));
    } else if (std::string refs = firstDifference(referenceDump(*m_area), referenceDump(*again)); !refs.empty()) {
        fault = "a reference read differs: " + refs;
    } else {
        // The Inspector over what the operation edited (and over one prefab
        // instance) shows what it shows over the same entity read.
        std::vector<EntityHandle> shown = m_touched;
        std::vector<Entity*> instances;
        for (Entity* e : savedEntities(*m_area))
            if (e->isPrefabInstance() && !rebuiltByRead(e)) instances.push_back(e);
        if (!instances.empty()) shown.emplace_back(instances[below(instances.size())]);
        for (const EntityHandle& key : shown) {
            Entity* e = key.get();
            if (!e || &e->area() != m_area || !saved(e)) continue;
            const std::string path = EntityRef::pathOf(e);
            Entity* read = walk(*again, path);
            if (!read) {
                fault = "[" + path + "] is not in the level read";
                break;
            }
            // A reference to an entity deleted here is shown as such (and
            // what it hides with it), the read shows none.
            std::vector<Entity*> below;
            collect(e, below);
            bool namesGone = false;
            for (Entity* each : below)
                for (const RefKind kind : kRefKinds)
                    if (EntityRef* ref = refOf(*each, kind); ref && (ref->hasPath() || ref->handle().serial()) && !ref->get(*m_area))
                        namesGone = true;
            if (namesGone || m_unsavedFields.count(e->serial())) continue;
            const std::string here = inspectorShown(*e);
            // A collider's vertices edited and not yet committed show as edited.
            if (here.find("[ commit changes? ]") != std::string::npos) continue;
            if (const std::string there = inspectorShown(*read); !sameShown(here, there)) {
                if (std::getenv("OSKA_EDIT_DUMP")) {
                    writeTextFile("/tmp/oska-inspector-here.txt", here);
                    writeTextFile("/tmp/oska-inspector-there.txt", there);
                }
                fault = "the Inspector over " + describe(e) + " shows otherwise than over the level read: " +
                        firstDifference(here, there);
                break;
            }
        }
    }
    again->clearEntities();
    handle.release();
    return fault;
}

// Every step undone, newest first: the entities made by operations that
// record no step are taken out once the steps after them are undone. Then
// a save gives the opening file.
std::string EditSequence::undoEverything() {
    editor::releaseEditedTimeline();
    int undone = 0;
    for (;;) {
        const std::size_t depth = editor::getUndoStack().size();
        for (const Made& made : m_made) {
            if (made.mark != depth) continue;
            if (Entity* e = made.entity.get()) {
                ed().deselect(e);
                e->deleteSelf();
            }
        }
        if (!editor::canUndo()) break;
        const editor::EditorAction* action = editor::getUndoStack().back().get();
        const std::string step = stepName(*action);
        editor::undo();
        followRefChange(action, true);
        ++undone;
        m_game.step();
        if (std::string fault = checkAll(); !fault.empty())
            return "undoing everything, at " + step + " (" + std::to_string(undone) + " undone): " + fault;
    }
    m_game.step();
    note("undo everything: " + std::to_string(undone) + " steps");
    if (m_notUndoable) return {};
    const std::string back = savedText("undone.area.json");
    if (back != m_opening)
        return "undoing every step does not give back the opening file: " + firstDifference(m_opening, back);
    return {};
}

bool EditSequence::run() {
    try {
        open();
        fail(checkAll());
        const int operations = 30 + static_cast<int>(below(31));
        for (int i = 0; i < operations && m_fault.empty(); ++i) {
            m_touched.clear();
            operate();
            m_game.step();
            fail(checkAll());
            // A save, a read and a save agree after every operation.
            if (m_fault.empty() && !playerRemadeByRead(*m_area))
                if (std::string fault = checkRoundTrip(); !fault.empty()) fail("after the operation: " + fault);
        }
        m_touched.clear();
        if (playerRemadeByRead(*m_area))
            note("(a player without its trail or renamed, which a read makes otherwise: no round trip through a file)");
        else if (m_fault.empty())
            fail(checkRoundTrip());
        if (m_fault.empty()) {
            const std::string beforeUndo = savedText("before-undo.area.json");
            const std::size_t redoBefore = editor::getRedoStack().size();
            fail(undoEverything());
            if (m_fault.empty()) fail(redoEverything(beforeUndo, redoBefore));
        }
    } catch (const std::exception& e) {
        fail(std::string("an exception: ") + e.what());
    }
    // Nothing of the sequence is left for the next one.
    editor::releaseEditedTimeline();
    ed().windows[editor::WINDOW_TIMELINE_EDITOR].open = false;
    if (engine().getMode() != MODE_EDITOR) {
        editor::actionEditorMode(ed(), engine());
        m_game.step();
    }
    editor::clearUndoRedo();
    ed().clearSelection();
    g_clipboard.clear();
    m_copied.clear();
    return m_fault.empty();
}

std::string EditSequence::report() const {
    std::string out = "seed " + std::to_string(m_seed) + " (replay: OSKA_EDIT_SEED=" + std::to_string(m_seed) + ")\n";
    for (std::size_t i = 0; i < m_done.size(); ++i) out += "  " + std::to_string(i) + ". " + m_done[i] + "\n";
    return out + "fault: " + (m_fault.empty() ? std::string("none") : m_fault);
}

// ---- the test -----------------------------------------------------------------------------

// The sequences CI runs: seeds 1 to this (two on the main level). A save, a
// read and a save follow every operation, which makes a sequence about ten
// times as long as the operations alone; long runs are for OSKA_EDIT_SEQUENCES.
constexpr std::uint64_t kCiSequences = 8;

class RandomEdits : public ::testing::Test {
protected:
    void SetUp() override {
        scriptEditorServices();
        folder = fs::temp_directory_path() / ("oska-random-edits-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        openEditorOverFreshArea(game);
    }
    void TearDown() override {
        closeEditorAfterTest(game);
        editor::resetEditorServices();
        std::error_code ignored;
        if (!std::getenv("OSKA_EDIT_KEEP")) fs::remove_all(folder, ignored);
    }

    HeadlessGame game;
    TestGui gui;
    fs::path folder;
};

TEST_F(RandomEdits, EditorOperationsKeepReferencesFilesAndTheHistory) {
    const std::vector<std::uint64_t> seeds = seedsToRun("OSKA_EDIT", kCiSequences);
    const bool replay = environmentNumber("OSKA_EDIT_SEED").has_value();
    std::size_t operations = 0;
    std::size_t failed = 0;
    for (const std::uint64_t seed : seeds) {
        EditSequence sequence(game, gui, folder, seed);
        const bool passed = sequence.run();
        operations += sequence.operations();
        if (!passed) {
            ++failed;
            ADD_FAILURE() << sequence.report();
        }
        if (passed && replay) std::printf("%s\n", sequence.report().c_str());
    }
    std::printf("random edits: %zu sequences, %zu operations, %zu failed\n", seeds.size(), operations, failed);
}

}  // namespace
}  // namespace oska::test
