/*
 * Draws the Inspector window for the current selection and the two popups that create material and
 * audio description files. Edits go straight into the selected objects or into file-level state,
 * namely one new material and one generator form, which lasts between frames until its popup
 * closes. onEditorInspect draws a popup while its flag in Editor is up, and the popup's own
 * closing step lowers the flag and resets that state. Saving checks the name, builds the JSON and
 * writes it, in that order. A failure leaves its reason in a file-level string, because a button
 * reports a click for one frame only and the message must be drawn in the frames after it.
 */
#include "game/editor/oska_editor_inspector_window.h"

#include <algorithm>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/asset_io/oska_asset_json.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_material.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_entity_inspector.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_shortcuts.h"

namespace editor {

namespace {

constexpr const char* kMaterialExtension = ".material.json";
const ImVec4 kErrorColour(1.0f, 0.35f, 0.35f, 1.0f);

// The save dialog's callback keeps a pointer to this object until the dialog answers, so it must
// not become a local of the popup.
oska::RenderMaterial2 g_newMaterial(oska::TEXTURED, oska::ALPHA_BLENDING);
std::string g_newMaterialError;
AudioSourceForm g_form;
std::string g_generatorError;
// The dropped path seen last. generatorPopup compares against it so that one drop fills the file
// name once and does not overwrite what the user types afterwards.
std::string g_lastDroppedPath;
// The material whose Inspector "Save" failed last, and why.
const void* g_failedMaterial = nullptr;
std::string g_materialSaveError;

// The size test must come first: the sizes are unsigned, so a text shorter than the suffix would
// wrap the start index. With "a.material.json" (15 characters) and ".material.json" (14) the
// comparison starts at index 1.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Draws nothing for an empty text, so callers can call it in every frame. The text goes through
// "%s" because a path in it may hold a percent sign.
void showError(const std::string& text) {
    if (text.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor(1);
}

// The asset entry's address is the tree node's ID, so two materials with the same name open and
// close separately. A closed node pushes nothing, which is why the early return skips TreePop.
void inspectSelectedMaterial(const SelectionItem& item) {
    const SelectionItem::MaterialHandle& handle = item.material();
    oska::RenderMaterial2* material = handle.get();
    const oska::AssetEntry* entry = handle.entry();
    if (!ImGui::TreeNodeEx(static_cast<const void*>(entry), ImGuiTreeNodeFlags_None, "[%s](RenderMaterial)",
                           handle.name()))
        return;
    if (material) {
        inspectMaterial(*material);
        if (ImGui::Button("Save")) {
            // Marked as failed before the attempt; the last branch takes the mark back on success,
            // so the failing branches only have to set the text.
            g_failedMaterial = entry;
            if (!entry || entry->path.empty() || entry->path == oska::kInternalAssetPath)
                g_materialSaveError = "This material is built in code and has no file to save to.";
            else if (!saveOutObject(material, entry->path))
                g_materialSaveError = "Could not write [" + entry->path + "].";
            else
                g_failedMaterial = nullptr;
        }
        // Comparing entries keeps the message under the material whose save failed when several
        // are selected.
        if (g_failedMaterial == entry) showError(g_materialSaveError);
    } else {
        ImGui::TextDisabled("(not loaded)");
    }
    ImGui::TreePop();
}

}  // namespace

// ---- Inspector window ------------------------------------------------------------------

void windowInspector(Editor& editor) {
    if (beginWindow(editor.windows, WINDOW_INSPECTOR, 0)) {
        // An edit may change the selection; the index is checked each time.
        for (std::size_t i = 0; i < editor.selection.items.size(); ++i) {
            // A copy, not a reference: an edit below may change the selection, and a vector that
            // grows or shrinks would leave a reference dangling while the item is still in use.
            const SelectionItem item = editor.selection.items[i];
            // The index scopes the IDs, so widgets with equal labels in different items, such as
            // "Save", do not collide.
            ImGui::PushID(static_cast<int>(i));
            switch (item.kind()) {
                case SelectionItem::Entity: {
                    oska::Entity* entity = item.entity();
                    if (entity && ImGui::TreeNodeEx(static_cast<const void*>(entity), ImGuiTreeNodeFlags_None,
                                                    "[%s](Entity)", entity->name().c_str())) {
                        inspect("entity", entity);
                        ImGui::TreePop();
                    }
                    break;
                }
                case SelectionItem::Material:
                    inspectSelectedMaterial(item);
                    break;
                default:
                    ::oska::assertHandler("game/editor/oska_editor_window", 655,
                                          "An invalid Item should not have been selected.");
                    ImGui::TextDisabled("(invalid item)");
                    break;
            }
            ImGui::PopID();
            ImGui::Separator();
        }
    }
    endWindow(editor.windows, WINDOW_INSPECTOR);
}

// Uses |= on the calls rather than ||, which would stop drawing the remaining fields once one had
// changed. The shader is read after its own combo, so the bloomMap field appears in the very frame
// BLOOM_MAPPED is chosen; choosing another shader hides the field but leaves its handle as it was.
bool inspectMaterial(oska::RenderMaterial2& material) {
    bool changed = inspect("shader", &material.shader);
    changed |= inspect("blendMode", &material.blendMode);
    changed |= inspect("diffuse", &material.diffuse);
    if (material.shader == oska::BLOOM_MAPPED) changed |= inspect("bloomMap", &material.bloomMap);
    return changed;
}

// ---- saving --------------------------------------------------------------------------------

bool saveOutObject(oska::RenderMaterial2* material, const std::string& path) {
    if (!material) return false;
    oska::JsonValue json;
    json.setObject();
    // Visited from the last member to the first; the writer orders the keys.
    const auto members = oska::RenderMaterial2::members();
    // The indices are written out by hand, so an entry of members() past index 3 is not saved
    // until it gets a line here.
    oska::writeJsonMember(std::get<3>(members), *material, json);
    oska::writeJsonMember(std::get<2>(members), *material, json);
    oska::writeJsonMember(std::get<1>(members), *material, json);
    oska::writeJsonMember(std::get<0>(members), *material, json);
    const std::string text = oska::JsonValue::toString(json, true);
    if (!oska::writeFileAtomically(path.c_str(), text)) {
        oska::log(oska::LOG_ERROR, "editor::saveOutObject", __LINE__, "Failed to write file [%s]: %s", path.c_str(),
                  std::strerror(errno));
        return false;
    }
    return true;
}

std::string withMaterialExtension(const std::string& path) {
    // "rock" becomes "rock.material.json", and a path that already ends so is returned unchanged.
    // "rock.json" becomes "rock.json.material.json", since only the full extension counts.
    return endsWith(path, kMaterialExtension) ? path : path + kMaterialExtension;
}

// The first broken rule gives the reason. why may be null and is left alone when the name is
// accepted. ".." is refused anywhere in the name, so "a..b" fails too.
bool checkOutputName(const std::string& name, std::string* why) {
    const char* reason = nullptr;
    if (name.empty())
        reason = "The name is empty.";
    else if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        reason = "The name may not hold '/' or '\\'.";
    else if (name.find("..") != std::string::npos)
        reason = "The name may not hold \"..\".";
    if (reason && why) *why = reason;
    return reason == nullptr;
}

bool checkSavePath(const std::string& path, const std::string& extension, std::string* why) {
    if (path.find('\\') != std::string::npos) {
        if (why) *why = "The path may not hold '\\'.";
        return false;
    }
    // Looks at each piece between slashes. For "a/../b" the pieces are [0,1) "a" and [2,4) "..",
    // which is refused. The last piece has no slash after it, so min turns npos into the path's
    // size; start then becomes size + 1 and ends the loop. Only a whole piece counts here, so a
    // folder called "a..b" passes.
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0) {
            if (why) *why = "The path may not lead out of its folder with \"..\".";
            return false;
        }
        start = end + 1;
    }
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The extension is cut off before the name is checked, so that
    // "assets/materials/.material.json" counts as an empty name and is refused.
    if (endsWith(name, extension)) name.resize(name.size() - extension.size());
    return checkOutputName(name, why);
}

// ---- New Material popup -----------------------------------------------------------------

oska::RenderMaterial2& newMaterial() { return g_newMaterial; }

void resetNewMaterial() {
    g_newMaterial = oska::RenderMaterial2(oska::TEXTURED, oska::ALPHA_BLENDING);
    g_newMaterialError.clear();
}

const std::string& newMaterialError() { return g_newMaterialError; }

namespace {

// Comparing addresses tells the popup's shared material, whose reset also clears the error text,
// from one a caller passed in.
void closeNewMaterialPopup(Editor& editor, oska::RenderMaterial2& material) {
    editor.openNewMaterialPopup = false;
    if (&material == &g_newMaterial)
        resetNewMaterial();
    else
        material = oska::RenderMaterial2(oska::TEXTURED, oska::ALPHA_BLENDING);
}

// The answer of the save dialog, in a later frame: a refused name or a failed
// write keeps the popup open with its material and says why.
void saveNewMaterial(Editor& editor, oska::RenderMaterial2& material, const std::string& chosen) {
    // The extension goes on before the check, so the path that is checked is exactly the one
    // written.
    const std::string path = withMaterialExtension(chosen);
    std::string why;
    if (!checkSavePath(path, kMaterialExtension, &why)) {
        g_newMaterialError = why;
    } else if (!saveOutObject(&material, path)) {
        g_newMaterialError = "Could not write [" + path + "]; nothing was saved.";
    } else {
        // Scans only after a successful write, when the new file is there to be found; without an
        // engine the save still counts.
        if (oska::Engine* engine = oska::getEngine()) engine->assets().scanAssetFolders();
        closeNewMaterialPopup(editor, material);
    }
}

}  // namespace

float newMaterialPopupWidth() {
    // Fields take 0.65 of a window's width and their labels what is left.
    const ImGuiStyle& style = ImGui::GetStyle();
    float label = 0.0f;
    // These must match the labels inspectMaterial draws. bloomMap is measured even while hidden,
    // so the window is already wide enough when it appears.
    for (const char* text : {"shader", "blendMode", "diffuse", "bloomMap"})
        label = std::max(label, ImGui::CalcTextSize(text).x);
    // Labels get 1 - 0.65 = 0.35 of the width. With a widest label of 120, an inner spacing of 4
    // and a padding of 8 this is (120 + 4 + 16) / 0.35 = 400, which beats the minimum of 24 * 13 =
    // 312 at font size 13; a label of 70 gives about 257, and the minimum wins.
    const float fromLabels = (label + style.ItemInnerSpacing.x + style.WindowPadding.x * 2.0f) / 0.35f;
    return std::max(fromLabels, ImGui::GetFontSize() * 24.0f);
}

void newMaterialPopup(Editor& editor, oska::RenderMaterial2& material) {
    const ImVec2 centre(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    // Wide enough for its fields and their labels at the GUI font; as tall as
    // its content.
    ImGui::SetNextWindowSize(ImVec2(newMaterialPopupWidth(), 0.0f), ImGuiCond_FirstUseEver);
    // Closing waits until after End, because it resets the material and error text that the rest
    // of the body still draws.
    bool close = false;
    if (ImGui::Begin("New Material")) {
        inspectMaterial(material);
        if (ImGui::Button("Cancel")) close = true;
        ImGui::SameLine();
        if (ImGui::Button("Save")) {
            // A cancelled dialog leaves the popup as it is.
            Editor* target = &editor;
            // Captured as plain pointers, so the editor and the material must both outlive the
            // dialog. The material is read when the answer arrives, so edits made while the dialog
            // is open are saved too.
            oska::RenderMaterial2* edited = &material;
            editorServices().saveFile(FileDialogRequest{"Save Material", "Material", kMaterialExtension, "assets/materials"},
                                      [target, edited](const std::string& path) {
                                          // The popup may have been closed meanwhile.
                                          if (!target->openNewMaterialPopup) return;
                                          saveNewMaterial(*target, *edited, path);
                                      });
        }
        showError(g_newMaterialError);
    }
    // Dear ImGui needs End after each Begin, even one that returned false.
    ImGui::End();
    if (close) closeNewMaterialPopup(editor, material);
}

// ---- Generator popup --------------------------------------------------------------------

AudioSourceForm& audioSourceForm() { return g_form; }

// The last dropped path is kept on purpose of the comparison in generatorPopup: a drop already
// taken does not fill the next form.
void resetAudioSourceForm() {
    g_form = AudioSourceForm{};
    g_generatorError.clear();
}

const std::string& generatorError() { return g_generatorError; }

// Only builds the path and the JSON; the output name goes into the path unchecked, so a caller
// must run checkOutputName before writing. A "Stream" named "boss" gives
// "assets/audio/music_json/boss.audiostream.json". For an unknown type it returns false with path
// untouched and description an empty object.
bool audioDescription(const AudioSourceForm& form, std::string& path, oska::JsonValue& description) {
    description = oska::JsonValue();
    description.setObject();
    if (form.type == "Stream") {
        description["path"] = form.fileName;
        description["name"] = form.outputName;
        description["bpm"] = form.bpm;
        description["loopbar"] = oska::JsonValue(oska::JsonValue::ArrayType{form.loopStart, form.loopEnd});
        path = "assets/audio/music_json/" + form.outputName + ".audiostream.json";
        return true;
    }
    if (form.type == "SFX") {
        description["path"] = form.fileName;
        description["name"] = form.outputName;
        path = "assets/audio/sfx_json/" + form.outputName + ".audiosfx.json";
        return true;
    }
    return false;
}

// An unknown type returns NothingToWrite before the name is looked at. why is filled only when the
// result is Failed.
GeneratorSave saveAudioDescription(const AudioSourceForm& form, std::string* why) {
    std::string path;
    oska::JsonValue description;
    if (!audioDescription(form, path, description)) return GeneratorSave::NothingToWrite;
    if (!checkOutputName(form.outputName, why)) return GeneratorSave::Failed;
    std::string text;
    oska::JsonValue::write(description, text, true, 4, 0);
    oska::log(oska::LOG_VERBOSE, "editor::onEditorInspect", __LINE__, "%s", text.c_str());
    if (!oska::writeFileAtomically(path.c_str(), text)) {
        // Copied at once, since building the message and logging may change errno.
        const std::string reason = std::strerror(errno);
        if (why) *why = "Could not write [" + path + "] (" + reason + "); nothing was saved.";
        oska::log(oska::LOG_ERROR, "editor::onEditorInspect", __LINE__, "Failed to write file [%s]: %s", path.c_str(),
                  reason.c_str());
        return GeneratorSave::Failed;
    }
    return GeneratorSave::Written;
}

void generatorPopup(Editor& editor) {
    // A file dropped on the window while the popup is up names the sound.
    if (getDroppedFilePath() != g_lastDroppedPath) {
        // An empty path is recorded too, so the same file counts as a new drop once the path has
        // been empty in between.
        g_lastDroppedPath = getDroppedFilePath();
        if (!g_lastDroppedPath.empty()) g_form.fileName = g_lastDroppedPath;
    }
    const ImVec2 centre(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(500.0f, 300.0f), ImGuiCond_FirstUseEver);
    bool close = false;
    if (ImGui::Begin("Generator")) {
        if (ImGui::BeginCombo("Type", g_form.type.c_str())) {
            // audioDescription compares these spellings exactly; a type added here needs a branch
            // there, or saving it writes nothing.
            for (const char* type : {"Stream", "SFX"}) {
                if (ImGui::Selectable(type, g_form.type == type)) g_form.type = type;
            }
            ImGui::EndCombo();
        }
        ImGui::InputText("Filename", &g_form.fileName);
        ImGui::InputText("Output Name", &g_form.outputName);
        if (g_form.type == "Stream") {
            ImGui::InputInt("BPM", &g_form.bpm, 1, 100);
            // InputInt2 edits two adjacent ints, so the two fields pass through an array and are
            // stored back only on a change.
            int loop[2] = {g_form.loopStart, g_form.loopEnd};
            if (ImGui::InputInt2("Loop Start/End", loop)) {
                g_form.loopStart = loop[0];
                g_form.loopEnd = loop[1];
            }
        }
        if (ImGui::Button("Cancel")) close = true;
        ImGui::SameLine();
        if (ImGui::Button("Save")) {
            std::string why;
            // Only Failed keeps the popup open; NothingToWrite closes it just as Written does.
            if (saveAudioDescription(g_form, &why) == GeneratorSave::Failed)
                g_generatorError = why;
            else
                close = true;
        }
        showError(g_generatorError);
    }
    ImGui::End();
    if (close) {
        editor.openNewAudioSourcePopup = false;
        resetAudioSourceForm();
    }
}

// Must run inside a GUI frame, once per frame. The flags are independent, so both popups can be up
// together.
void onEditorInspect(Editor& editor) {
    if (editor.openNewMaterialPopup) newMaterialPopup(editor, g_newMaterial);
    if (editor.openNewAudioSourcePopup) generatorPopup(editor);
}

}  // namespace editor
