#include "game/editor/oska_editor_entity_inspector.h"

#include <imgui.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_component_types.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_transform.h"
#include "engine/scripting/oska_behavior_system.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_component_inspectors.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_given.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_prefab_masters.h"
#include "game/editor/oska_editor_undo.h"
#include "game/editor/oska_editor_unsaved.h"
#include "game/ks_looked_up_names.h"

namespace editor {

namespace {

// The component kinds in section order.
template <typename... T>
struct KindList {};
using SectionKinds =
    KindList<oska::SpriteComponent, oska::RigidBodyComponent, oska::ColliderComponent, oska::ParticleEmitterComponent,
             oska::AnimationComponent, oska::CameraTargetComponent, oska::LightComponent, oska::AudioComponent,
             oska::ParallaxComponent, oska::TextComponent, oska::CombatComponent>;

template <typename F, typename... T>
void forEachSection(KindList<T...>, F&& f) {
    (f.template operator()<T>(), ...);
}
template <typename F>
void forEachSection(F&& f) {
    forEachSection(SectionKinds{}, std::forward<F>(f));
}

template <typename T>
const char* sectionTitle() {
    // The JSON key of the kind: the names run Sprite first, the handle
    // indices Combat first.
    return oska::componentNames[oska::kComponentKinds - 1 - T::kComponentIndex];
}

// The entity is read back from its prefab, not from its own object, when an
// area holding it is loaded: an instance of a prefab file, or a child its
// prefab gives. An instance whose prefab file was not there to read is kept
// as it was saved, and a child put under an instance is read whole.
bool rebuiltFromPrefab(const oska::Entity& entity) { return givingInstanceOf(entity) != nullptr; }

// The template the entity is rebuilt from.
const oska::Prefab* templateOf(const oska::Entity& entity) { return givingTemplateOf(entity); }

void notKeptNote(const char* note) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.72f, 0.25f, 1.0f));
    ImGui::TextWrapped("%s", note);
    ImGui::PopStyleColor();
}

template <typename T>
bool componentKeptOnReload(const oska::Entity& entity) {
    if (!rebuiltFromPrefab(entity)) return true;
    const oska::Prefab* prefab = templateOf(entity);
    return prefab && prefab->component<T>().present;
}

bool behaviorKeptOnReload(const oska::Entity& entity, const oska::Behavior& behavior) {
    if (!rebuiltFromPrefab(entity)) return true;
    const oska::Prefab* prefab = templateOf(entity);
    if (!prefab) return false;
    oska::Engine* engine = oska::getEngine();
    const oska::BehaviorSystem* system = engine ? engine->findSystem<oska::BehaviorSystem>() : nullptr;
    // Stored under the name its factory is registered by, as a save writes it.
    const char* key = system ? system->displayNameOf(behavior) : behavior.getName();
    return key && prefab->behavior_data.findValue(key) != nullptr;
}

template <typename T>
void componentSection(oska::Entity& entity) {
    const char* title = sectionTitle<T>();
    ImGui::PushID(title);
    if (T* component = entity.getComponent<T>()) {
        const bool open = ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_Bullet);
        if (!componentKeptOnReload<T>(entity)) notKeptNote(kComponentNotKeptNote);
        if (open) {
            // What the prefab gives is shown as the prefab's: read-only.
            const ReadOnlyGiven given(entity, componentGiven(entity, title), std::string("The ") + title);
            const LabelColumn column("##fields");
            inspect(entity, component);
            const std::string removeLabel = std::string("Remove ") + title;
            if (ImGui::Button(removeLabel.c_str())) {
                if (const std::string* refused = refusedEditHere())
                    showStatus(*refused);
                else
                    removeComponentWithUndo<T>(&entity);
            }
            ImGui::Separator();
        }
    }
    ImGui::PopID();
}

oska::BehaviorSystem* behaviorSystem() {
    oska::Engine* engine = oska::getEngine();
    return engine ? engine->findSystem<oska::BehaviorSystem>() : nullptr;
}

bool stillListed(const oska::Entity& entity, const oska::Behavior* behavior) {
    for (const auto& bucket : entity.behaviors())
        if (bucket.value == behavior) return true;
    return false;
}

// The name being typed: the field shows it until it is left, and only then
// does the entity take it. Its entity by identity (none for none): another
// entity made in the memory of one deleted meanwhile is not it.
oska::EntityHandle g_nameOwner;
std::string g_nameEdit;

// The pending edit of the entity's name.
EditTarget nameEditOf(const oska::Entity& entity) { return EditTarget{oska::EntityHandle(&entity), &g_nameEdit}; }

// Entities renamed here away from a name the game finds them by, by
// identity: the name they had.
std::unordered_map<oska::EntityHandle, std::string, oska::EntityHandleHash> g_renamedFrom;

// The entity takes the name being typed (as one undo step).
void finishNameEdit(const oska::EntityHandle& key) {
    g_nameOwner.reset();
    oska::Entity* entity = key.get();
    if (!entity) return;
    const std::string before = entity->name();
    renameWithUndo(*entity, g_nameEdit);
    if (entity->name() != before && game::lookedUpNameAt(*entity, before)) g_renamedFrom[oska::EntityHandle(entity)] = before;
}

// Beside the name: what the game finds the entity by its name for, and, once
// a rename left no entity of the name it had, what the game now goes without.
void lookedUpNameNotes(const oska::Entity& entity) {
    if (const game::LookedUpName* entry = game::lookedUpNameOf(entity))
        notKeptNote(lookedUpNameNote(*entry).c_str());
    const auto renamed = g_renamedFrom.find(oska::EntityHandle(&entity));
    if (renamed == g_renamedFrom.end() || renamed->second == entity.name()) return;
    const game::LookedUpName* entry = game::lookedUpNameAt(entity, renamed->second);
    if (entry && !game::lookedUpNameFound(*entry, entity)) notKeptNote(missingLookedUpNameNote(*entry).c_str());
}

bool inspectName(oska::Entity& entity) {
    std::string text = g_nameOwner.refersTo(&entity) ? g_nameEdit : entity.name();
    inspect("name", &text, ImGuiInputTextFlags_None);
    const std::string before = entity.name();
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        // An edit that ends on the name it started from (Escape) renames nothing.
        g_nameEdit = text;
        if (isPendingEdit(nameEditOf(entity))) {
            finishPendingEdit();
        } else {
            finishNameEdit(oska::EntityHandle(&entity));
        }
        g_nameOwner.reset();
    } else if (ImGui::IsItemActive()) {
        g_nameOwner = oska::EntityHandle(&entity);
        g_nameEdit = text;
        // A name typed and not yet confirmed is kept when its field goes away
        // (another entity selected meanwhile) or another step is recorded.
        const int frame = ImGui::GetFrameCount();
        if (isPendingEdit(nameEditOf(entity))) {
            markPendingEditDrawn(frame);
        } else if (text != entity.name()) {
            beginPendingEdit(nameEditOf(entity), ImGui::GetItemID(), frame,
                             [key = oska::EntityHandle(&entity)] { finishNameEdit(key); });
        }
    } else if (g_nameOwner.refersTo(&entity)) {
        g_nameOwner.reset();
    }
    return entity.name() != before;
}

// Whether the prefab gives the entity any component or behaviour.
bool holdsGivenValues(oska::Entity& entity) {
    bool given = false;
    forEachSection([&]<typename T>() {
        if (entity.hasComponent<T>() && componentGiven(entity, sectionTitle<T>())) given = true;
    });
    for (const auto& bucket : entity.behaviors())
        if (bucket.value && behaviorGiven(entity, *bucket.value)) given = true;
    return given;
}

void prefabSection(oska::Entity& entity) {
    if (!entity.isPrefabInstance()) return;
    // A child its prefab gives is edited, and broken, with its instance.
    oska::Entity* instance = givingInstanceOf(entity);
    if (!instance) instance = &entity;
    if (givenValuesRefused(entity) && holdsGivenValues(entity)) notKeptNote(givenValuesNote(entity).c_str());
    const std::string path = instance->prefab().prefab_path;
    if (!path.empty() && !entity.prefabInstanceOf()) {
        // The link leads to no prefab: say which file, and why.
        oska::Engine* engine = oska::getEngine();
        const std::string problem = engine ? engine->assets().prefabLinkProblem(path) : std::string();
        if (!problem.empty()) {
            const std::string note = "The prefab file [" + path + "] " + problem +
                                     ": this instance is kept as it was saved, link included.";
            notKeptNote(note.c_str());
        }
    }
    if (!ImGui::CollapsingHeader("Prefab")) return;
    if (ImGui::Button("edit")) getEditor().editPrefab(path);
    ImGui::SameLine();
    ImGui::Text("[%s]", prefabDisplayName(path).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path.c_str());
    if (ImGui::Button("break prefab")) breakPrefabWithUndo(*instance);
    ImGui::Separator();
}

void behaviorSections(oska::Entity& entity) {
    // A behaviour's own inspector may add or remove behaviours: walk a copy
    // of the table and skip what has left it since.
    std::vector<oska::Behavior*> listed;
    for (const auto& bucket : entity.behaviors())
        if (bucket.value) listed.push_back(bucket.value);
    std::vector<oska::Behavior*> toRemove;
    for (oska::Behavior* behavior : listed) {
        if (!stillListed(entity, behavior)) continue;
        if (inspectBehaviorSection(entity, *behavior)) toRemove.push_back(behavior);
    }
    // Removal destroys the behaviour: only once nobody walks the table.
    for (oska::Behavior* behavior : toRemove) {
        if (!stillListed(entity, behavior)) continue;
        entity.removeBehavior(behavior);
        noteLevelEdit();
    }
}

void addBehaviorCombo(oska::Entity& entity) {
    const std::string shown = fitLabel("Add Behavior");
    if (!ImGui::BeginCombo(shown.c_str(), "<choose behavior>")) return;
    std::string chosen;
    const std::vector<std::string> names = behaviorFactoryNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(names[i].c_str())) chosen = names[i];
        ImGui::PopID();
    }
    ImGui::EndCombo();
    if (chosen.empty()) return;
    // An instance's behaviours are its prefab's: a read makes no other.
    if (additionRefused(entity, "The behaviour " + chosen)) return;
    if (addBehaviorByName(entity, chosen)) noteLevelEdit();
}

void addLuaScriptCombo(oska::Entity& entity) {
    const std::string shown = fitLabel("Add Lua Script");
    if (!ImGui::BeginCombo(shown.c_str(), "<choose script>")) return;
    std::string chosen;
    const std::vector<std::string> names = luaScriptNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(names[i].c_str())) chosen = names[i];
        ImGui::PopID();
    }
    ImGui::EndCombo();
    if (chosen.empty()) return;
    // Scripts go into the entity's Lua behaviour, which an instance's prefab
    // gives or not.
    if (additionRefused(entity, "The Lua script " + chosen)) return;
    entity.addLuaBehavior(chosen);
    noteLevelEdit();
}

void childrenSection(oska::Entity& entity) {
    if (!ImGui::CollapsingHeader("Children")) return;
    const std::vector<oska::Entity*> children = entity.children();
    for (std::size_t i = 0; i < children.size(); ++i) {
        oska::Entity* child = children[i];
        if (!child) continue;
        if (ImGui::TreeNodeEx(static_cast<const void*>(child), ImGuiTreeNodeFlags_None, "Element [%i]",
                              static_cast<int>(i))) {
            inspect("child", child);
            ImGui::TreePop();
        }
    }
}

bool g_scaleUniformly = false;

}  // namespace

bool& scaleUniformly() { return g_scaleUniformly; }

glm::vec3 uniformScale(const glm::vec3& previous, const glm::vec3& edited) {
    glm::vec3 result = edited;
    if (edited.x == previous.x) {
        if (previous.y != 0.0f) result.x = previous.x / previous.y * edited.y;
    } else if (previous.x != 0.0f) {
        result.y = previous.y / previous.x * edited.x;
    }
    return result;
}

bool inspect(const char* label, oska::Transform* transform) {
    if (!transform) return false;
    if (!ImGui::TreeNode(label)) return false;
    bool changed = false;

    glm::vec3 position = transform->localPosition();
    if (inspect("position", &position)) {
        transform->setPosition(position);
        changed = true;
    }

    ImGui::Checkbox("Scale Uniformly", &g_scaleUniformly);
    const glm::vec3 previousScale = transform->localScale();
    glm::vec3 scale = previousScale;
    if (inspect("scale", &scale)) {
        transform->setScale(scale);
        if (g_scaleUniformly) transform->setScale(uniformScale(previousScale, scale));
        changed = true;
    }

    glm::vec3 degrees = transform->localRotation() * 57.295776f;
    if (inspect("rotation", &degrees)) {
        transform->setRotationDeg(degrees);
        changed = true;
    }

    glm::vec3 origin = transform->origin();
    if (inspect("origin", &origin)) {
        transform->setOrigin(origin);
        changed = true;
    }
    ImGui::TreePop();
    return changed;
}

std::string lookedUpNameNote(const game::LookedUpName& entry) {
    return std::string("The game finds this entity by its name. Renaming it breaks: ") + entry.usedFor + ".";
}

std::string missingLookedUpNameNote(const game::LookedUpName& entry) {
    return std::string("No entity is named \"") + entry.name + "\" now. Broken: " + entry.usedFor + ".";
}

bool inspect(const char* label, oska::Prefab* prefab) {
    if (!prefab) return false;
    ImGui::PushID(label);
    if (!prefab->instances().empty()) {
        if (ImGui::TreeNode("edit")) {
            // The prefab is edited through it.
            const EditingPrefab editing;
            inspect("Template", *prefab->instances().begin());
            ImGui::TreePop();
        }
    }
    ImGui::PopID();
    return false;
}

bool inspect(const char*, oska::Entity* entity) {
    if (!entity) return false;
    ImGui::PushID(entity);
    // The entity's own fields and the add combos; each section has a column
    // of its own.
    const LabelColumn column("##entity");
    bool changed = inspectName(*entity);
    lookedUpNameNotes(*entity);
    changed |= inspectEntityFieldsWithUndo(*entity, [entity] {
        bool edited = inspectActivity(*entity);
        bool serializable = entity->isSerializable();
        // Whether a child its prefab gives is saved is the prefab's.
        const bool given = givenChild(*entity) && givenValuesRefused(*entity);
        ImGui::BeginDisabled(given);
        const bool clicked = ImGui::Checkbox("is serializable", &serializable);
        ImGui::EndDisabled();
        if (clicked && given) {
            showStatus(givenValueRefusal(*entity, "\"is serializable\""));
        } else if (clicked) {
            switchSerializable(*entity, serializable);
            edited = true;
        }
        edited |= inspect("transform", &entity->transform());
        return edited;
    });

    prefabSection(*entity);

    forEachSection([&]<typename T>() { componentSection<T>(*entity); });

    const std::string shown = fitLabel("Add Component");
    if (ImGui::BeginCombo(shown.c_str(), "+ Component", ImGuiComboFlags_HeightLarge)) {
        std::string chosen;
        for (const char* title : missingComponentTitles(*entity))
            if (ImGui::Selectable(title)) chosen = title;
        ImGui::EndCombo();
        if (!chosen.empty() && !additionRefused(*entity, std::string("The ") + chosen)) addComponentByTitle(*entity, chosen);
    }

    behaviorSections(*entity);
    addBehaviorCombo(*entity);
    addLuaScriptCombo(*entity);
    childrenSection(*entity);
    ImGui::PopID();
    return changed;
}

const std::vector<const char*>& componentSectionTitles() {
    static const std::vector<const char*> titles = [] {
        std::vector<const char*> list;
        forEachSection([&]<typename T>() { list.push_back(sectionTitle<T>()); });
        return list;
    }();
    return titles;
}

std::vector<const char*> missingComponentTitles(const oska::Entity& entity) {
    std::vector<const char*> missing;
    forEachSection([&]<typename T>() {
        if (!entity.hasComponent<T>()) missing.push_back(sectionTitle<T>());
    });
    return missing;
}

bool addComponentByTitle(oska::Entity& entity, const std::string& title) {
    bool added = false;
    forEachSection([&]<typename T>() {
        if (added || title != sectionTitle<T>() || entity.hasComponent<T>()) return;
        added = addComponentWithUndo<T>(&entity) != nullptr;
    });
    return added;
}

bool removeComponentByTitle(oska::Entity& entity, const std::string& title) {
    bool removed = false;
    forEachSection([&]<typename T>() {
        if (!removed && title == sectionTitle<T>()) removed = removeComponentWithUndo<T>(&entity);
    });
    return removed;
}

std::string removeBehaviorLabel(const char* name) {
    char label[128];
    const int length = std::snprintf(label, sizeof(label), "Remove '%s'", name ? name : "");
    if (length >= static_cast<int>(sizeof(label)))
        ::oska::assertHandler("game/editor/oska_editor_inspect", 766, "Buffer overflow error");
    return label;
}

bool inspectBehaviorSection(oska::Entity& entity, oska::Behavior& behavior) {
    ImGui::PushID(&behavior);
    const char* title = behavior.getName();
    bool removeRequested = false;
    const bool open = ImGui::CollapsingHeader(title ? title : "");
    if (!behaviorKeptOnReload(entity, behavior)) notKeptNote(kBehaviorNotKeptNote);
    if (open) {
        // What the prefab gives is shown as the prefab's: read-only.
        const ReadOnlyGiven given(entity, behaviorGiven(entity, behavior),
                                  std::string("The behaviour ") + (title ? title : ""));
        const LabelColumn column("##fields");
        const std::string removeLabel = removeBehaviorLabel(title);
        behavior.setFlags(oska::DEBUG_DRAW);
        bool listed = true;
        inspectBehaviorWithUndo(entity, behavior, [&] {
            behavior.onInspect();
            // The behaviour's own fields may have removed it (a Lua behaviour
            // whose last script went).
            listed = stillListed(entity, &behavior);
            if (listed && ImGui::TreeNode("advanced")) {
                std::uint8_t frequency = behavior.getUpdateFrequency();
                if (inspect("update frequency", &frequency)) behavior.setUpdateFrequency(frequency);
                ImGui::TreePop();
            }
        });
        if (!listed) {
            ImGui::PopID();
            return false;
        }
        if (ImGui::Button(removeLabel.c_str())) {
            if (const std::string* refused = refusedEditHere())
                showStatus(*refused);
            else
                removeRequested = true;
        }
        ImGui::Separator();
    } else {
        behavior.clearFlags(oska::DEBUG_DRAW);
    }
    ImGui::PopID();
    return removeRequested;
}

std::vector<std::string> behaviorFactoryNames() {
    std::vector<std::string> names;
    if (oska::BehaviorSystem* system = behaviorSystem())
        for (const auto& bucket : system->factories()) names.push_back(bucket.key);
    return names;
}

std::vector<std::string> luaScriptNames() {
    std::vector<std::string> names;
    oska::Engine* engine = oska::getEngine();
    if (!engine) return names;
    for (oska::AssetEntry* entry = engine->assets().firstOfType(oska::AssetType::LUA_SCRIPT); entry;
         entry = entry->next)
        names.push_back(entry->name);
    return names;
}

bool addBehaviorByName(oska::Entity& entity, const std::string& name) {
    oska::BehaviorSystem* system = behaviorSystem();
    if (!system) return false;
    const oska::BehaviorFactory* factory = system->factories().findValue(name);
    if (!factory || !*factory) {
        OSKA_ERROR("There is no behaviour named [%s]", name.c_str());
        return false;
    }
    oska::JsonValue none;
    (*factory)(entity, none, false);
    return true;
}

}  // namespace editor
