#include "game/editor/oska_editor_scene_window.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_string.h"
#include "engine/ecs/oska_entity.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_component_inspectors.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_undo.h"
#include "game/editor/oska_editor_unsaved.h"

namespace editor {

const char* const kModeNames[3] = {"PAUSED", "EDITOR", "PLAYING"};

namespace {

bool g_stepRequested = false;
std::string g_search;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

oska::EngineMode nextPlayMode(oska::EngineMode mode) {
    switch (mode) {
        case oska::MODE_PAUSED: return oska::MODE_PLAYING;
        case oska::MODE_PLAYING: return oska::MODE_EDITOR;
        default: return oska::MODE_PAUSED;
    }
}

void setTimeScale(oska::Engine& engine, float scale) {
    if (!(scale >= 0.0f)) scale = 0.0f;
    if (scale > 10.0f) scale = 10.0f;
    engine.setTimeScale(scale);
}

void requestStepFrame() { g_stepRequested = true; }

bool serveStepFrame(oska::Engine& engine) {
    if (!g_stepRequested) return false;
    g_stepRequested = false;
    engine.setPendingMode(oska::MODE_PLAYING);
    engine.fixedUpdate(1.0f / 60.0f);
    engine.setPendingMode(oska::MODE_PAUSED);
    return true;
}

bool passesSearch(const std::string& name, const std::string& search, float threshold) {
    if (search.empty()) return true;
    std::vector<std::string> terms;
    oska::split(search.c_str(), ",", 1, terms);
    const std::string upperName = upper(name);
    for (const std::string& term : terms) {
        if (term.empty()) continue;
        if (upperName.find(upper(term)) != std::string::npos) return true;
        std::vector<std::string> words;
        oska::split(name.c_str(), " _.-", 4, words);
        for (const std::string& word : words)
            if (!word.empty() && oska::fuzzyMatch(word.c_str(), term.c_str()) > threshold) return true;
    }
    return false;
}

oska::Entity* newEntityAtViewCentre(oska::Area& area) {
    oska::Entity* entity = area.createEntity("New Entity");
    if (!entity) return nullptr;
    const glm::vec3& camera = area.camera.position();
    entity->transform().setPosition(glm::vec3(8.0f - camera.x, 4.5f - camera.y, 0.0f));
    // One step: undo takes the entity away, redo brings it back selected.
    recordMade(entity);
    getEditor().select(entity);
    return entity;
}

std::vector<oska::Entity*> hierarchyRoots(const oska::Area& area) {
    std::vector<oska::Entity*> roots;
    roots.reserve(area.roots().size());
    for (const auto& [key, root] : area.roots()) roots.push_back(root);
    return roots;
}

bool inspectLevelCamera(oska::Area& area) {
    // The fields show the camera a save writes, wherever the view was moved
    // to look around; an edit puts the view on that camera with the edit.
    oska::Camera level = area.camera;
    const oska::Area::CameraPlacement placement = area.levelCamera();
    level.setPosition(placement.position);
    level.setZoom(placement.scale);
    const oska::Area::CameraPlacement before = oska::Area::placementOf(level);
    const oska::Color colour = level.clearColor();
    if (!inspect("Camera", &level)) return false;
    area.camera = level;
    area.stopLookingAround();
    // What a save writes of the camera changed: the level holds an edit.
    if (oska::Area::placementOf(level) != before || level.clearColor() != colour) noteLevelEdit();
    return true;
}

void drawEntityNode(oska::Entity& entity) {
    Editor& editor = getEditor();
    // A row is known by its entity's serial number, which it keeps through a
    // trial run (not by where the entity sits in memory, which a row of
    // another entity may have held): it stays open or closed as the
    // designer left it.
    ImGui::PushID(static_cast<int>(entity.serial()));
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow;
    if (editor.isSelected(&entity)) flags |= ImGuiTreeNodeFlags_Selected;
    if (entity.children().empty()) flags |= ImGuiTreeNodeFlags_Bullet;
    // A switched-off entity is listed dimmed; its toggle brings it back.
    const bool dimmed = !entity.isActive();
    if (dimmed) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    const bool open = ImGui::TreeNodeEx("##node", flags, "%s", entity.name().c_str());
    if (dimmed) ImGui::PopStyleColor(1);

    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover |
                                   ImGuiDragDropFlags_SourceNoHoldToOpenOthers)) {
        setEntityDragPayload(entity);
        ImGui::Text("Moving \"%s\"", entity.name().c_str());
        ImGui::EndDragDropSource();
    }
    oska::Entity* dropped = nullptr;
    bool dropHere = false;
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(DropPayload[DROP_PAYLOAD_ENTITY])) {
            dropped = entityOfDragPayload(payload);
            dropHere = true;
        }
        ImGui::EndDragDropTarget();
    }
    if (ImGui::BeginPopupContextItem("entity right-click", ImGuiPopupFlags_MouseButtonRight)) {
        // One switched off with its parent is switched on with it (inspectActivity).
        const bool heldOff = !entity.isActive() && entity.parent() && !entity.parent()->isActive();
        if (ImGui::MenuItem("Toggle Active", nullptr, false, !heldOff)) setActiveWithUndo(entity, !entity.isActive());
        ImGui::EndPopup();
    }
    if (ImGui::IsItemHovered()) {
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            // Exactly this entity, whatever its first click did, in the
            // middle of the view.
            const glm::vec3 p = entity.transform().worldPosition();
            moveView(entity.area(), glm::vec3(8.0f - p.x, 4.5f - p.y, entity.area().camera.position().z));
            selectOnlyWithUndo(&entity);
        } else if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !dropHere &&
                   ImGui::GetIO().MouseClickedLastCount[ImGuiMouseButton_Left] < 2) {
            // (The release that drops an entity here is the drop's, and the
            // release of a double click leaves its selection as it made it.)
            toggleSelectedWithUndo(&entity);
        }
    }
    // Re-parenting, in place and as one step; refused for the entity itself
    // or one of its ancestors.
    if (dropped) reparentWithUndo(dropped, &entity);

    if (open) {
        const std::vector<oska::Entity*> children = entity.children();
        for (oska::Entity* child : children)
            if (child && !child->isDeleted()) drawEntityNode(*child);
        bool removed = false;
        if (ImGui::Button("Add Child")) newChildWithUndo(&entity);
        ImGui::SameLine();
        if (ImGui::Button("Remove Entity")) removed = true;
        ImGui::TreePop();
        ImGui::PopID();
        if (removed) {
            // A child its prefab gives stays (deleteEntity says why), selected.
            if (!entity.isGivenByPrefab() || !entity.parent()) editor.deselect(&entity);
            deleteEntity(&entity);
        }
        return;
    }
    ImGui::PopID();
}

void windowScene(Editor& editor, oska::Engine& engine) {
    oska::Area* area = engine.getArea();
    if (!area) return;
    if (beginWindow(editor.windows, WINDOW_SCENE, 0)) {
        const oska::EngineMode mode = engine.getMode();
        static const ImVec4 kColours[3] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}};
        const bool known = mode >= 0 && mode <= 2;
        if (known) ImGui::PushStyleColor(ImGuiCol_Button, kColours[mode]);
        if (ImGui::ArrowButton("Play Engine", ImGuiDir_Right)) engine.setPendingMode(nextPlayMode(mode));
        if (known) ImGui::PopStyleColor(1);
        ImGui::SameLine();
        ImGui::Text("[%s]", known ? kModeNames[mode] : "?");
        ImGui::SameLine();
        if (ImGui::Button("Step Frame")) requestStepFrame();

        float scale = engine.timeScale();
        if (ImGui::DragFloat(fitLabel("Time Scale").c_str(), &scale, 0.05f)) setTimeScale(engine, scale);
        ImGui::Separator();

        inspectLevelCamera(*area);
        if (ImGui::TreeNode("Bounds")) {
            float rect[4] = {area->bounds.x0, area->bounds.y0, area->bounds.x1 - area->bounds.x0,
                             area->bounds.y1 - area->bounds.y0};
            if (ImGui::DragFloat4("##bounds", rect, 0.005f)) {
                area->bounds = {rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]};
                noteLevelEdit();
            }
            ImGui::TreePop();
        }
        ImGui::InputText("search", &g_search);
        if (ImGui::Button("New Entity")) newEntityAtViewCentre(*area);

        ImGui::BeginChild("Entity List Drop Area", ImVec2(0.0f, 0.0f), false);
        for (oska::Entity* e : hierarchyRoots(*area)) {
            if (passesSearch(e->name(), g_search, 0.65f) || editor.isSelected(e)) drawEntityNode(*e);
        }
        ImGui::EndChild();
        if (ImGui::BeginDragDropTarget()) {
            // A root, where it stands.
            if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(DropPayload[DROP_PAYLOAD_ENTITY]))
                if (oska::Entity* dropped = entityOfDragPayload(payload)) reparentWithUndo(dropped, nullptr);
            ImGui::EndDragDropTarget();
        }
    }
    endWindow(editor.windows, WINDOW_SCENE);
}

}  // namespace editor
