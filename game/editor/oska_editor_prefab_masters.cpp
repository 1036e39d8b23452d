#include "game/editor/oska_editor_prefab_masters.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <exception>
#include <functional>
#include <memory>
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
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_scene_window.h"
#include "game/editor/oska_editor_shortcuts.h"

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

// The prefab object a template is written as once the instance it is edited
// through has been copied into it (what "Save Changes?" writes), keeping the
// template's own name, flags and transform.
oska::JsonValue writtenAfterCopy(oska::Prefab& copy, const oska::Entity& instance, const oska::Prefab& own) {
    oska::Prefab::copyFrom(copy, instance);
    copy.name = own.name;
    copy.flags = own.flags;
    copy.transform = own.transform;
    oska::JsonValue out;
    oska::Prefab::writeJson(copy, out);
    return out;
}

// Whether the prefab file at path already holds what `written` would put
// there. The file is read as the game reads it and made into an instance in
// an area of its own, which is copied back as "Save Changes?" copies: a file
// written by hand (most keys left at their defaults, behaviours with only
// some of their fields) and the same prefab written out in full then compare
// equal. A file that cannot be read holds nothing, and neither does one whose
// behaviours fail to load or save (the file is then written).
bool fileHolds(oska::Assets& assets, const std::string& path, const oska::JsonValue& written) {
    if (!oska::fileExists(path.c_str())) return false;
    const oska::JsonValue value = assets.loadJson(path);
    if (!value.isObject()) return false;
    oska::Prefab stored;
    {
        const oska::AssetSourceFile source(path);
        oska::Prefab::readJson(stored, value);
    }
    stored.path = path;
    stored.flags = static_cast<std::uint8_t>(stored.flags | oska::ENTITY_ACTIVE);
    oska::JsonValue held;
    {
        oska::Area scratch(assets.allocator());
        oska::Entity* made = scratch.createEntity("__compared__");
        if (!made) return false;
        made->setPrefab(stored);
        oska::Prefab copy;
        held = writtenAfterCopy(copy, *made, stored);
        scratch.clearEntities();
        scratch.flushDestroyed();
    }
    return held == written;
}
bool fileAlreadyHolds(oska::Assets& assets, const std::string& path, const oska::JsonValue& written) {
    try {
        return fileHolds(assets, path, written);
    } catch (const std::exception& error) {
        oska::log(oska::LOG_WARNING, "editor::savePrefabChanges", __LINE__,
                  "Could not compare [%s] with the prefab; it is written: %s", path.c_str(), error.what());
        return false;
    }
}

// The template is edited through the instance "Save Changes?" copies back
// from, with the full entity inspector.
void drawTemplate(oska::Entity& instance) {
    if (!ImGui::TreeNode("edit")) return;
    inspect("Template", &instance);
    ImGui::TreePop();
}

}  // namespace

oska::Entity* prefabMasterInstance(const oska::Prefab& prefab, const oska::Area* area) {
    const auto& instances = prefab.instances();
    if (instances.empty()) return nullptr;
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
    // The template keeps what belongs to it rather than to the instance it is
    // edited through: its name, flags and transform.
    const std::string templateName = prefab.name;
    const std::uint8_t templateFlags = prefab.flags;
    const oska::Transform templateTransform = prefab.transform;
    try {
        oska::Prefab::copyFrom(prefab, instance);
        prefab.name = templateName;
        prefab.flags = templateFlags;
        prefab.transform = templateTransform;
    } catch (const std::exception& error) {
        oska::log(oska::LOG_ERROR, "editor::savePrefabChanges", __LINE__, "Could not copy [%s] into the prefab: %s",
                  instance.name().c_str(), error.what());
        message = std::string("Not saved: the instance could not be copied (") + error.what() + ").";
        return false;
    }
    // Applying the prefab changes the instance set: walk a copy of it.
    const std::vector<oska::Entity*> instances(prefab.instances().begin(), prefab.instances().end());
    // Each instance takes the prefab's components, children and behaviours
    // and keeps its own name and placement.
    for (oska::Entity* entity : instances) {
        if (!entity || entity->isDeleted() || !entity->isActive()) continue;
        const oska::Transform& own = entity->transform();
        const glm::vec3 position = own.localPosition(), origin = own.origin(), scale = own.localScale();
        const glm::vec3 rotation = own.localRotation();
        entity->setPrefab(prefab);
        oska::Transform& placed = entity->transform();
        placed.setPosition(position);
        placed.setOrigin(origin);
        placed.setScale(scale);
        placed.setRotationRad(rotation);
    }
    // Nothing changed: the file is left as it was, byte for byte (a prefab
    // written by hand keeps its own form).
    oska::JsonValue written;
    oska::Prefab::writeJson(prefab, written);
    if (path == prefab.path && fileAlreadyHolds(assets, path, written)) {
        message = "No changes to save: [" + path + "] is left as it was.";
        return true;
    }
    if (!assets.savePrefab(path, prefab)) {
        message = "Could not write the prefab file [" + path + "].";
        return false;
    }
    prefab.path = path;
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
                    drawTemplate(*instance);
                    ImGui::PopID();
                } else {
                    ImGui::TextUnformatted("To Edit A Prefab an instance of it must be instantiated.");
                    ImGui::TextUnformatted(
                        "A mix of because it was easier to program using existing code and why edit something you "
                        "cannot see.");
                }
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
