#include "game/editor/oska_editor_prefab_masters.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_entity_inspector.h"
#include "game/editor/oska_editor_given.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_prefab_edit.h"
#include "game/editor/oska_editor_scene_window.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_timeline.h"
#include "game/editor/oska_editor_unsaved.h"

namespace editor {

namespace {

// The outcome of the last "Save Changes?" per prefab name.
struct SaveStatus {
    std::string name;
    bool ok = false;
    std::string message;
};
SaveStatus g_status;

constexpr const char* kPrefabExtension = ".prefab.json";

bool endsWith(const std::string& text, const char* ending) {
    const std::size_t n = std::char_traits<char>::length(ending);
    return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

void setStatus(const std::string& name, bool ok, std::string message) {
    g_status.name = name;
    g_status.ok = ok;
    g_status.message = std::move(message);
}

void chooseWithSaveDialog(const std::function<void(const std::string& path)>& onChosen) {
    editorServices().saveFile(FileDialogRequest{"Save Prefab", "Prefab", kPrefabExtension, "assets/prefabs"},
                              [onChosen](const std::string& chosen) {
                                  if (chosen.empty()) return;
                                  std::string path = chosen;
                                  if (!endsWith(path, kPrefabExtension)) path += kPrefabExtension;
                                  onChosen(path);
                              });
}

oska::Prefab* findPrefab(oska::Engine& engine, const std::string& name) {
    const auto* bucket = engine.assets().prefabs().find(name);
    return bucket ? bucket->value.get() : nullptr;
}

// Saves the prefab of that name through the instance the edited area has now.
void saveNamedPrefab(oska::Engine& engine, const std::string& name, const std::string& path) {
    oska::Prefab* prefab = findPrefab(engine, name);
    oska::Entity* instance = prefab ? prefabMasterInstance(*prefab, getEditor().editedArea) : nullptr;
    if (!instance) {
        setStatus(name, false, "Not saved: the prefab has no instance to take the changes from.");
        return;
    }
    std::string message;
    const bool ok = savePrefabChanges(engine.assets(), *prefab, *instance, path, message);
    setStatus(name, ok, std::move(message));
}

// The template is edited through the instance "Save Changes?" copies back
// from, with the full entity inspector.
void drawTemplate(const std::string& name, oska::Entity& instance) {
    if (!ImGui::TreeNode("edit")) return;
    // The values the prefab gives are edited here, and saved to it.
    const EditingPrefab editing;
    if (inspect("Template", &instance)) editedPrefabs().insert(name);
    ImGui::TreePop();
}

oska::Entity* liveChildNamed(const oska::Entity& entity, const std::string& name) {
    for (oska::Entity* child : entity.children())
        if (!child->isDeleted() && child->name() == name) return child;
    return nullptr;
}

// The entity and everything below it are given by the prefab (a child
// template's instances): no link of their own.
void markGiven(oska::Entity& entity) {
    entity.breakPrefab();
    entity.prefab().prefab_path.clear();
    entity.setPrefabInstance(true);
    for (oska::Entity* child : entity.children())
        if (!child->isDeleted()) markGiven(*child);
}

// A child the edit added to the prefab is one it gives from now on, in
// every instance that has it.
void markAddedChildrenGiven(const PrefabEdit& edit, oska::Entity& entity) {
    for (const PrefabEdit::Child& child : edit.children) {
        oska::Entity* held = liveChildNamed(entity, child.name);
        if (!held) continue;
        if (child.change == PrefabEdit::Change::Added)
            markGiven(*held);
        else if (child.change == PrefabEdit::Change::Changed && child.below)
            markAddedChildrenGiven(*child.below, *held);
    }
}

}  // namespace

std::set<std::string>& editedPrefabs() {
    static std::set<std::string> names;
    return names;
}

oska::Entity* prefabMasterInstance(const oska::Prefab& prefab, const oska::Area* area) {
    const auto& instances = prefab.instances();
    if (instances.empty()) return nullptr;
    // The instance the designer works on: the first selected one.
    for (const SelectionItem& item : getEditor().selection.items) {
        if (item.kind() != SelectionItem::Entity) continue;
        oska::Entity* e = item.entity();
        if (e && !e->isDeleted() && instances.count(e) && (!area || &e->area() == area)) return e;
    }
    if (area) {
        // The active list is newest first: the last instance met is the oldest.
        oska::Entity* oldest = nullptr;
        for (oska::Entity* e = area->activeEntities.head(); e; e = e->next())
            if (!e->isDeleted() && instances.count(e)) oldest = e;
        if (oldest) return oldest;
    }
    for (oska::Entity* e : instances)
        if (e && !e->isDeleted()) return e;
    return nullptr;
}

bool savePrefabChanges(oska::Assets& assets, oska::Prefab& prefab, oska::Entity& instance, const std::string& path,
                       std::string& message) {
    if (path.empty()) {
        message = "Not saved: the prefab has no file.";
        return false;
    }
    // What the game changed as it ran (a light's current colour, a patrol
    // a boss switched to) is no edit of the designer's, and nothing tells
    // the two apart once both are in the instance.
    if (const oska::Engine* engine = oska::getEngine(); engine && trialRunOn(*engine)) {
        message = "Not saved: a trial run is on, and what the game changes in [" + instance.name() +
                  "] would go into the prefab. Stop the run, then save the prefab.";
        return false;
    }
    if (playedSinceOpened(instance.area())) {
        message = "Not saved: the level has been played, and what the game changed in [" + instance.name() +
                  "] would go into the prefab. Open the level again (Ctrl+O), make the edit there and save.";
        return false;
    }
    // A timeline shown on the instance is not part of it.
    endTimelinePreview();
    PrefabEdit edit;
    try {
        edit = prefabEditOf(assets, prefab, instance);
    } catch (const std::exception& error) {
        oska::log(oska::LOG_ERROR, "editor::savePrefabChanges", __LINE__, "Could not compare [%s] with the prefab: %s",
                  instance.name().c_str(), error.what());
        message = std::string("Not saved: the instance could not be compared with the prefab (") + error.what() + ").";
        return false;
    }
    // Nothing edited: the file is left as it was, byte for byte (a prefab
    // written by hand keeps its own form).
    if (edit.empty() && path == prefab.path && oska::fileExists(path.c_str())) {
        message = "No changes to save: [" + path + "] is left as it was.";
        return true;
    }
    // The file first: when it cannot be written, nothing changes.
    oska::Prefab updated(prefab);
    try {
        applyPrefabEdit(edit, updated);
    } catch (const std::exception& error) {
        oska::log(oska::LOG_ERROR, "editor::savePrefabChanges", __LINE__, "Could not apply the edit of [%s]: %s",
                  instance.name().c_str(), error.what());
        message = std::string("Not saved: the edit could not be made in the prefab (") + error.what() + ").";
        return false;
    }
    if (!assets.savePrefab(path, updated)) {
        message = "Could not write the prefab file [" + path + "].";
        return false;
    }
    // The prefab keeps its instance set.
    prefab = updated;
    prefab.path = path;
    // The children it gives now, added ones included, are its children
    // templates' instances in the edited instance, and in the others once
    // they have the edit.
    markAddedChildrenGiven(edit, instance);
    // The other active instances get the edit and keep their own values
    // (inactive ones are left as they are).
    const std::vector<oska::Entity*> instances(prefab.instances().begin(), prefab.instances().end());
    for (oska::Entity* entity : instances) {
        if (!entity || entity == &instance || entity->isDeleted() || !entity->isActive()) continue;
        try {
            applyPrefabEdit(edit, *entity);
        } catch (const std::exception& error) {
            oska::log(oska::LOG_ERROR, "editor::savePrefabChanges", __LINE__, "Could not give [%s] the edit: %s",
                      entity->name().c_str(), error.what());
        }
    }
    for (oska::Entity* entity : instances) {
        if (!entity || entity->isDeleted()) continue;
        if (entity != &instance && entity->isActive()) markAddedChildrenGiven(edit, *entity);
        oska::Prefab::linkGivenChildren(*entity, prefab);
    }
    // The level's instances changed: it holds an edit not yet saved.
    if (!edit.empty()) noteLevelEdit();
    for (const auto& bucket : assets.prefabs())
        if (bucket.value.get() == &prefab) editedPrefabs().erase(bucket.key);
    message = "Saved to [" + path + "].";
    return true;
}

PrefabFileChooser& prefabFileChooser() {
    static PrefabFileChooser chooser = chooseWithSaveDialog;
    return chooser;
}

const std::string& prefabSaveMessage(const std::string& name) {
    static const std::string kNone;
    return g_status.name == name ? g_status.message : kNone;
}

void requestSavePrefabChanges(Editor&, oska::Engine& engine, const std::string& name) {
    const oska::Prefab* prefab = findPrefab(engine, name);
    if (!prefab) return;
    // The prefab's own file: the one it was read from.
    if (!prefab->path.empty()) {
        saveNamedPrefab(engine, name, prefab->path);
        return;
    }
    setStatus(name, false, "The prefab has no file yet: choose where to save it.");
    oska::Engine* owner = &engine;
    prefabFileChooser()([owner, name](const std::string& path) { saveNamedPrefab(*owner, name, path); });
}

std::string prefabOutsideReferencesNote(const oska::Prefab& prefab) {
    const std::vector<std::string> outside = oska::Prefab::pathsOutside(prefab);
    if (outside.empty()) return {};
    std::string list;
    for (const std::string& path : outside) list += (list.empty() ? "[" : ", [") + path + "]";
    return "References to " + list + " name the level's " + (outside.size() == 1 ? "entity" : "entities") +
           " of that path in every instance: " + (outside.size() == 1 ? "it is" : "they are") +
           " not part of the prefab.";
}

std::string prefabDisplayName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (endsWith(name, kPrefabExtension) && name.size() > std::char_traits<char>::length(kPrefabExtension))
        name.resize(name.size() - std::char_traits<char>::length(kPrefabExtension));
    return name;
}

void goToInstance(oska::Area& area, const oska::Entity& entity) {
    const glm::vec3 p = entity.transform().worldPosition();
    moveView(area, glm::vec3(8.0f - p.x, 4.5f - p.y, area.camera.position().z));
}

void windowPrefabMasters(Editor& editor, oska::Engine& engine) {
    if (beginWindow(editor.windows, WINDOW_PREFAB_MASTERS, 0)) {
        ImGui::InputText("search", &editor.editedPrefab);
        if (!editor.editedPrefab.empty()) {
            ImGui::SameLine();
            if (ImGui::Button("clear")) editor.editedPrefab.clear();
        }
        // Saving may add prefabs to the table: it runs after the list.
        std::string toSave;
        for (const auto& bucket : engine.assets().prefabs()) {
            const std::string& name = bucket.key;
            oska::Prefab* prefab = bucket.value.get();
            if (!prefab || !passesSearch(name, editor.editedPrefab, 0.65f)) continue;
            ImGui::PushID(prefab);
            ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_Bullet;
            if (name == editor.editedPrefab) flags |= ImGuiTreeNodeFlags_DefaultOpen;
            // Known by its path, shown by its name.
            const bool open = ImGui::TreeNodeEx(name.c_str(), flags | ImGuiTreeNodeFlags_CollapsingHeader, "%s",
                                                prefabDisplayName(name).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", name.c_str());
            if (open) {
                if (oska::Entity* instance = prefabMasterInstance(*prefab, editor.editedArea)) {
                    ImGui::PushID(instance);
                    if (ImGui::Button("Save Changes?")) toSave = name;
                    ImGui::SameLine();
                    if (ImGui::Button("Go To Instance")) goToInstance(instance->area(), *instance);
                    // The edit is taken from this instance; the others keep
                    // their own places and get only what it changed.
                    ImGui::TextDisabled("Edits from [%s]%s", instance->name().c_str(),
                                        getEditor().isSelected(instance) ? " (selected)" : "");
                    drawTemplate(name, *instance);
                    ImGui::PopID();
                } else {
                    ImGui::TextUnformatted("To Edit A Prefab an instance of it must be instantiated.");
                    ImGui::TextUnformatted(
                        "A mix of because it was easier to program using existing code and why edit something you "
                        "cannot see.");
                }
                const std::string outside = prefabOutsideReferencesNote(*prefab);
                if (!outside.empty()) ImGui::TextWrapped("%s", outside.c_str());
                if (g_status.name == name && !g_status.message.empty()) {
                    const ImVec4 colour = g_status.ok ? ImVec4(0.4f, 1.0f, 0.4f, 1.0f) : ImVec4(1.0f, 0.4f, 0.4f, 1.0f);
                    ImGui::TextColored(colour, "%s", g_status.message.c_str());
                }
            }
            ImGui::PopID();
        }
        if (!toSave.empty()) requestSavePrefabChanges(editor, engine, toSave);
    }
    endWindow(editor.windows, WINDOW_PREFAB_MASTERS);
}

}  // namespace editor
