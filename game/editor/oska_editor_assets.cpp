#include "game/editor/oska_editor_assets.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/graphics/oska_texture.h"
#include "engine/input/oska_input.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_scene_window.h"

namespace editor {

const char* const kAssetTabNames[oska::kAssetTypeCount] = {"MATERIAL", "TEXTURE",      "SHADER",     "AUDIO_SOURCE",
                                                           "AREA",     "SPRITE_SHEET", "LUA_SCRIPT", "BITMAP_FONT"};

namespace {

bool g_showFullNames = false;
std::string g_search;
bool g_dropCancelled = false;

// The asset drag in flight, followed from frame to frame until its release.
struct DropWatch {
    bool dragging = false;
    // The drop made something (or said already why it did not).
    bool handled = false;
    // What the designer is told when the drop lands where nothing takes it;
    // empty for drags that carry no asset.
    std::string unused;
};
DropWatch g_dropWatch;

// The message for a drag of this payload that lands where nothing takes it.
std::string unusedDropMessage(const ImGuiPayload& payload) {
    if (payload.IsDataType(kPrefabDropPayload)) {
        const PrefabTree* node = nullptr;
        if (payload.Data && payload.DataSize == static_cast<int>(sizeof(node)))
            std::memcpy(&node, payload.Data, sizeof(node));
        const std::string name = node ? node->name : std::string("?");
        return "Nothing was made from the prefab \"" + name + "\": drop it on the Game View.";
    }
    static const struct {
        DropPayloadKind kind;
        const char* what;
    } kKinds[] = {{DROP_PAYLOAD_TEXTURE, "texture"}, {DROP_PAYLOAD_AUDIO, "sound"}, {DROP_PAYLOAD_MATERIAL, "material"}};
    for (const auto& kind : kKinds) {
        if (!payload.IsDataType(DropPayload[kind.kind])) continue;
        const char* data = static_cast<const char*>(payload.Data);
        const std::string name = data ? std::string(data, strnlen(data, static_cast<std::size_t>(payload.DataSize))) : "";
        return std::string("The ") + kind.what + " \"" + shortAssetName(name) +
               "\" was dropped where nothing takes it: drop it on a " + kind.what + " field in the Inspector.";
    }
    return {};
}

// The library's drag sources: no hover disabling, no hold-to-open, null IDs allowed.
constexpr int kLibraryDragFlags = ImGuiDragDropFlags_SourceNoDisableHover |
                                  ImGuiDragDropFlags_SourceNoHoldToOpenOthers | ImGuiDragDropFlags_SourceAllowNullID;

void dragSource(const char* type, const char* tooltip, const char* name, std::size_t length, const std::string& label,
                int flags) {
    if (!ImGui::BeginDragDropSource(flags)) return;
    if (!(flags & ImGuiDragDropFlags_SourceNoPreviewTooltip)) ImGui::Text(tooltip, label.c_str());
    if (name && length != 0) ImGui::SetDragDropPayload(type, name, length);
    ImGui::EndDragDropSource();
}

// The texture's image as wide as the content region, keeping its aspect.
void previewImage(const oska::Texture2D* texture) {
    if (!texture || texture->width == 0 || texture->height == 0) {
        ImGui::TextDisabled("(no image data yet)");
        return;
    }
    const float width = ImGui::GetContentRegionAvail().x;
    if (width <= 0.0f) return;
    const float height = width * static_cast<float>(texture->height) / static_cast<float>(texture->width);
    const glm::vec4& uv = texture->uvRect;
    ImGui::Image(static_cast<ImTextureID>(const_cast<oska::Texture2D*>(texture)), ImVec2(width, height),
                 ImVec2(uv.x, uv.y), ImVec2(uv.z, uv.w), ImVec4(1.0f, 1.0f, 1.0f, 1.0f),
                 ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
}

void drawPrefabTab(oska::Area* area) {
    ImGui::BeginChild("Catalog List", ImVec2(0.0f, 0.0f), true);
    ImGui::BeginChild("Cancel Instantiate Area", ImVec2(0.0f, 0.0f), false);
    for (PrefabTree& child : getPrefabTree().children) drawPrefabCatalogNode(area, child);
    ImGui::EndChild();
    // A prefab hovering the catalog is accepted before it is released, so that
    // letting go of it here instantiates nothing.
    g_dropCancelled = false;
    if (ImGui::BeginDragDropTarget()) {
        if (ImGui::AcceptDragDropPayload(kPrefabDropPayload, ImGuiDragDropFlags_AcceptBeforeDelivery))
            g_dropCancelled = true;
        ImGui::EndDragDropTarget();
    }
    ImGui::EndChild();
}

// One tab of registered assets of a kind, in two columns. Returns the entry
// clicked, if any (previewing it may load it, so it is done after the list).
oska::AssetEntry* drawAssetTab(oska::Assets& assets, oska::AssetType type) {
    oska::AssetEntry* clicked = nullptr;
    ImGui::BeginChild("Catalog List", ImVec2(0.0f, 0.0f), true);
    ImGui::Columns(2, "Asset Columns", true);
    for (oska::AssetEntry* entry = assets.firstOfType(type); entry; entry = entry->next) {
        if (!passesSearch(entry->name, g_search, 0.65f)) continue;
        // Entries are told apart by their address: two files of one short name
        // in different folders are two entries.
        ImGui::PushID(entry);
        const bool loaded = isAssetLoaded(*entry);
        if (loaded && type == oska::AssetType::AUDIO) {
            auto* sound = static_cast<oska::AudioStream*>(entry->payload());
            ImGui::Checkbox("is looping", &sound->looping);
            ImGui::SameLine();
        }
        if (loaded && type == oska::AssetType::LUA_SCRIPT) {
            if (ImGui::Button("Refresh")) {
                const oska::AssetHandle<oska::LuaRef> script = assets.loadScript(entry->name);
                assets.reloadScript(script);
            }
            ImGui::SameLine();
        }
        const std::string label = g_showFullNames ? entry->name : shortAssetName(entry->name);
        if (loaded) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.0f, 0.7f, 0.4f, 1.0f));
        if (ImGui::Button(label.c_str())) clicked = entry;
        if (loaded) ImGui::PopStyleColor(1);
        const std::size_t length = entry->name.size() + 1;
        switch (type) {
            case oska::AssetType::TEXTURE:
                dragSourceTexture(entry->name.c_str(), length, entry->name, kLibraryDragFlags);
                break;
            case oska::AssetType::AUDIO:
                dragSourceSoundFx(entry->name.c_str(), length, entry->name, kLibraryDragFlags);
                break;
            case oska::AssetType::MATERIAL:
                dragSourceMaterial(entry->name.c_str(), length, entry->name, kLibraryDragFlags);
                break;
            default:
                break;
        }
        if (loaded) {
            ImGui::SameLine();
            ImGui::TextColored(ImVec4(0.6f, 0.6f, 0.6f, 1.0f), "Ref Count: %i", static_cast<int>(entry->count()));
            if (type == oska::AssetType::TEXTURE) {
                const auto* texture = static_cast<const oska::Texture2D*>(entry->payload());
                ImGui::SameLine();
                ImGui::TextColored(ImVec4(0.7f, 0.7f, 0.7f, 1.0f), "(%i, %i)", static_cast<int>(texture->width),
                                   static_cast<int>(texture->height));
            }
        }
        ImGui::NextColumn();
        ImGui::PopID();
    }
    ImGui::Columns(1);
    ImGui::EndChild();
    return clicked;
}

// Whether the mouse was over the Game View (or one of its child windows) in
// the last frame. The hover flag the Game View keeps is false all through a
// drag, as the dragged item stays the GUI's active item; this one is not.
bool mouseOverGameView() {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context || !context->HoveredWindow) return false;
    const ImGuiWindow* view = ImGui::FindWindowByName("Game View");
    return view && context->HoveredWindow->RootWindow == view;
}

}  // namespace

// ---- drag sources and preview selection ------------------------------------------------

void dragSourceTexture(const char* name, std::size_t length, const std::string& label, int flags) {
    dragSource(DropPayload[DROP_PAYLOAD_TEXTURE], "Texture \"%s\"", name, length, label, flags);
}
void dragSourceSoundFx(const char* name, std::size_t length, const std::string& label, int flags) {
    dragSource(DropPayload[DROP_PAYLOAD_AUDIO], "SoundFx \"%s\"", name, length, label, flags);
}
void dragSourceMaterial(const char* name, std::size_t length, const std::string& label, int flags) {
    dragSource(DropPayload[DROP_PAYLOAD_MATERIAL], "Material \"%s\"", name, length, label, flags);
}

std::string shortAssetName(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool isAssetLoaded(const oska::AssetEntry& entry) { return entry.payload() && entry.count() > 0; }

void previewAssetEntry(Editor& editor, oska::Engine& engine, oska::AssetType type, const oska::AssetEntry& entry) {
    AssetPreview& preview = editor.preview;
    // The entry may be reloaded below: keep its name.
    const std::string name = entry.name;
    if (preview.name == name)
        preview.name.clear();
    else
        preview.name = name;
    oska::Assets& assets = engine.assets();
    switch (type) {
        case oska::AssetType::MATERIAL:
            preview.setMaterial(assets.getMaterial(name));
            break;
        case oska::AssetType::TEXTURE:
            preview.setTexture(assets.getTexture(name));
            break;
        case oska::AssetType::AUDIO:
            preview.setSoundFx(assets.getAudioSfx(name, false));
            break;
        case oska::AssetType::SPRITE_SHEET:
            preview.setSpriteSheet(assets.getSpriteSheet(name));
            break;
        default:
            break;
    }
}

// ---- Asset Library ---------------------------------------------------------------------

void refreshPrefabTree() {
    if (ImGui::GetCurrentContext()) {
        const ImGuiPayload* drag = ImGui::GetDragDropPayload();
        if (drag && drag->IsDataType(kPrefabDropPayload)) ImGui::ClearDragDrop();
    }
    PrefabTree& tree = getPrefabTree();
    tree.children.clear();
    scanPrefabDirectory("assets/prefabs/", tree);
}

void drawPrefabCatalogNode(oska::Area* area, PrefabTree& node) {
    ImGui::PushID(&node);
    if (!node.children.empty()) {
        if (ImGui::TreeNode(node.name.c_str())) {
            for (PrefabTree& child : node.children) drawPrefabCatalogNode(area, child);
            ImGui::TreePop();
        }
    } else {
        ImGui::Selectable(node.name.c_str());
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover |
                                       ImGuiDragDropFlags_SourceNoHoldToOpenOthers)) {
            ImGui::Text("Instantiate \"%s\"", node.name.c_str());
            const PrefabTree* address = &node;
            ImGui::SetDragDropPayload(kPrefabDropPayload, &address, sizeof(address));
            ImGui::EndDragDropSource();
        }
    }
    ImGui::PopID();
}

namespace {

const char* tabLabel(int tab) { return tab == 0 ? "Prefabs" : kAssetTabNames[tab - 1]; }

// Where the rows of tabs start: tabs of these widths side by side, `spacing`
// apart, each row as full as `room` allows (a tab wider than that alone on
// its row).
std::vector<int> tabRowStarts(const std::vector<float>& widths, float room, float spacing) {
    std::vector<int> starts;
    float used = 0.0f;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (starts.empty() || used + spacing + widths[i] > room) {
            starts.push_back(static_cast<int>(i));
            used = widths[i];
        } else {
            used += spacing + widths[i];
        }
    }
    return starts;
}

// The search field after the last item, as wide as the rest of its line
// leaves beside the label; on a line of its own when that is too little.
void searchBesideLastItem(std::string* text) {
    constexpr const char* kLabel = "search";
    const float label = ImGui::CalcTextSize(kLabel).x + ImGui::GetStyle().ItemInnerSpacing.x;
    ImGui::SameLine();
    float room = ImGui::GetContentRegionAvail().x - label;
    if (room < ImGui::GetFontSize() * 6.0f) {
        ImGui::NewLine();
        room = ImGui::GetContentRegionAvail().x - label;
    }
    ImGui::SetNextItemWidth(std::max(room, 1.0f));
    ImGui::InputText(kLabel, text);
}

// The library's tabs, each label whole, in as many rows as the width needs;
// returns the tab to show: 0 the prefabs, then one per asset kind. The
// choice is kept with the window's own state.
int drawTabRows() {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("shown tab");
    constexpr int kTabs = 1 + static_cast<int>(oska::kAssetTypeCount);
    std::vector<float> widths;
    for (int tab = 0; tab < kTabs; ++tab) widths.push_back(ImGui::TabItemCalcSize(tabLabel(tab), false).x);
    std::vector<int> starts =
        tabRowStarts(widths, ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemInnerSpacing.x);
    starts.push_back(kTabs);
    // Each row is a tab bar of tab buttons; the shown tab's button wears the
    // colour of a selected tab. A row too narrow for even one label scrolls
    // rather than shortening it.
    for (std::size_t row = 0; row + 1 < starts.size(); ++row) {
        ImGui::PushID(static_cast<int>(row));
        if (ImGui::BeginTabBar("Asset Tabs", ImGuiTabBarFlags_FittingPolicyScroll)) {
            for (int tab = starts[row]; tab < starts[row + 1]; ++tab) {
                const bool shown = tab == storage->GetInt(key, 0);
                if (shown) {
                    const ImVec4 selected = ImGui::GetStyleColorVec4(ImGuiCol_TabActive);
                    ImGui::PushStyleColor(ImGuiCol_Tab, selected);
                    ImGui::PushStyleColor(ImGuiCol_TabUnfocused, selected);
                }
                if (ImGui::TabItemButton(tabLabel(tab))) storage->SetInt(key, tab);
                if (shown) ImGui::PopStyleColor(2);
            }
            ImGui::EndTabBar();
        }
        ImGui::PopID();
    }
    return std::clamp(storage->GetInt(key, 0), 0, kTabs - 1);
}

}  // namespace

void windowAssetLibrary(Editor& editor, oska::Engine& engine) {
    // Only a catalog drawn in this frame cancels a drop.
    g_dropCancelled = false;
    if (beginWindow(editor.windows, WINDOW_ASSET_LIBRARY, 0)) {
        oska::Assets& assets = engine.assets();
        if (ImGui::Button("Refresh Library")) {
            assets.scanAssetFolders();
            refreshPrefabTree();
        }
        ImGui::SameLine();
        ImGui::Checkbox("full name", &g_showFullNames);
        searchBesideLastItem(&g_search);

        oska::AssetEntry* clicked = nullptr;
        oska::AssetType clickedType = oska::AssetType::MATERIAL;
        ImGui::BeginChild("Asset Catalog", ImVec2(0.0f, 0.0f), false);
        const int shown = drawTabRows();
        if (shown == 0) {
            drawPrefabTab(engine.getArea());
        } else {
            const auto type = static_cast<oska::AssetType>(shown - 1);
            if (oska::AssetEntry* entry = drawAssetTab(assets, type)) {
                clicked = entry;
                clickedType = type;
            }
        }
        ImGui::EndChild();
        if (clicked) previewAssetEntry(editor, engine, clickedType, *clicked);
    }
    endWindow(editor.windows, WINDOW_ASSET_LIBRARY);
}

// ---- Asset Preview -------------------------------------------------------------------

void windowAssetPreview(Editor& editor, oska::Engine& engine) {
    if (beginWindow(editor.windows, WINDOW_ASSET_PREVIEW, 0)) {
        AssetPreview& preview = editor.preview;
        if (preview.empty()) {
            ImGui::TextUnformatted("No Asset Selected");
        } else {
            ImGui::Text("\"%s\"", preview.name.c_str());
            const bool clear = ImGui::Button("Clear Preview");
            ImGui::Separator();
            switch (preview.kind()) {
                case AssetPreview::Material: {
                    const auto& handle = preview.material();
                    const oska::RenderMaterial2* material = handle.get();
                    if (material && material->shader == oska::TEXTURED && material->diffuse.isLoaded())
                        previewImage(material->diffuse.get());
                    else
                        ImGui::Text("Material [%s]", handle.name());
                    break;
                }
                case AssetPreview::Texture:
                    previewImage(preview.texture().get());
                    break;
                case AssetPreview::Shader:
                    ImGui::Text("Shader [%s]", preview.shader().name());
                    break;
                case AssetPreview::SoundFx: {
                    const auto& sound = preview.soundFx();
                    ImGui::Text("Audio Source [%s]", sound.name());
                    oska::AudioSystem* audio = engine.getSystem<oska::AudioSystem>();
                    if (ImGui::Button("Play") && audio) audio->play(sound);
                    ImGui::SameLine();
                    if (ImGui::Button("Stop") && audio) audio->stop(sound);
                    break;
                }
                case AssetPreview::SpriteSheet: {
                    ImGui::TextUnformatted("<SpriteSheet>");
                    if (const oska::SpriteSheet* sheet = preview.spriteSheet().get()) {
                        for (const auto& animation : sheet->animations) {
                            if (!ImGui::TreeNode(animation.key.c_str())) continue;
                            for (const oska::SpriteSheetFrame& frame : animation.value)
                                ImGui::Text("Frame Index(%i) Time(%fms)", static_cast<int>(frame.frame_index),
                                            static_cast<double>(frame.frame_time));
                            ImGui::TreePop();
                        }
                    }
                    break;
                }
                case AssetPreview::Area:
                    ImGui::TextUnformatted("<Area>");
                    break;
                case AssetPreview::LuaScript:
                    ImGui::TextUnformatted("<Lua Script>");
                    break;
                default:
                    break;
            }
            if (clear) preview.clear();
        }
    }
    endWindow(editor.windows, WINDOW_ASSET_PREVIEW);
}

// ---- dropping prefabs into the game ------------------------------------------------------

bool prefabDropCancelled() { return g_dropCancelled; }

namespace {

// At the end of each GUI frame, after every window has had its chance to
// take the payload.
void followAssetDrag(ImGuiContext* gui, ImGuiContextHook*) {
    const ImGuiPayload* payload = gui->DragDropActive ? &gui->DragDropPayload : nullptr;
    if (!payload) {
        // Gone without a release seen here (the source went away).
        g_dropWatch.dragging = false;
        return;
    }
    if (gui->IO.MouseDown[gui->DragDropMouseButton]) {
        if (!g_dropWatch.dragging) g_dropWatch = DropWatch{true, false, unusedDropMessage(*payload)};
        return;
    }
    // The frame of the release: a target under the mouse took the payload in
    // it, or nothing did.
    if (!g_dropWatch.dragging) return;
    g_dropWatch.dragging = false;
    if (payload->Delivery || g_dropWatch.handled || g_dropWatch.unused.empty()) return;
    showStatus(g_dropWatch.unused);
}

}  // namespace

void watchAssetDrops() {
    ImGuiContext* gui = ImGui::GetCurrentContext();
    if (!gui) return;
    for (const ImGuiContextHook& hook : gui->Hooks)
        if (hook.Callback == followAssetDrag) return;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_EndFramePre;
    hook.Callback = followAssetDrag;
    ImGui::AddContextHook(gui, &hook);
}

void refuseDrop(const std::string& why) {
    g_dropWatch.handled = true;
    showStatus(why);
}

oska::Entity* dropPrefabAtCursor(Editor&, oska::Engine& engine) {
    oska::Area* area = engine.getArea();
    if (!area || !ImGui::GetCurrentContext()) return nullptr;
    // Only a release over the game makes an instance: over the catalog, or
    // any other editor window, the drag is dropped.
    if (g_dropCancelled || !mouseOverGameView()) return nullptr;
    const ImGuiPayload* drag = ImGui::GetDragDropPayload();
    if (!drag || !drag->IsDataType(kPrefabDropPayload) || !drag->Data ||
        drag->DataSize != static_cast<int>(sizeof(const PrefabTree*)))
        return nullptr;
    const PrefabTree* node = nullptr;
    std::memcpy(&node, drag->Data, sizeof(node));
    if (!node || node->path.empty()) return nullptr;
    // Made or not, the drop is answered here: a failure says why itself.
    g_dropWatch.handled = true;
    return instantiatePrefabWithUndo(*area, node->path, oska::Input::cursorWorldPosition());
}

oska::Entity* instantiatePrefabWithUndo(oska::Area& area, const std::string& path, glm::vec2 position) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) {
        OSKA_ERROR("No engine to instantiate the prefab [%s] with", path.c_str());
        return nullptr;
    }
    // Made where it stands, so that what it takes from there (a drone's
    // spawn point) is taken there, as a read of the level gives it.
    oska::Entity* entity = engine->assets().instantiatePrefab(area, path, glm::vec3(position, 0.0f));
    if (!entity) {
        showStatus("Could not make an instance of the prefab [" + path + "]: the area takes no more entities.");
        return nullptr;
    }
    getEditor().select(entity);
    recordMade(entity);
    return entity;
}

}  // namespace editor
