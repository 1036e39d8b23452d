// The Inspector window, the material inspector and saving, and the two
// creation popups of the Assets menu (New Material, Generator).

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/graphics/oska_material.h"
#include "game/editor/oska_editor_inspector_window.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_state.h"
#include "support/oska_gui_frames.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so two missing files would
// compare as equal; callers check first that the save succeeded.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys are sorted so that a test can compare them with a fixed list whatever order the object
// holds them in. A value that is not an object gives an empty list.
std::vector<std::string> keysOf(const JsonValue& value) {
    std::vector<std::string> keys;
    if (!value.isObject()) return keys;
    for (const auto& bucket : value.getObject()) keys.push_back(bucket.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The result of the parse is not looked at here: a missing or malformed file shows only in what
// the caller then checks on the value.
JsonValue readJson(const std::string& path) {
    JsonValue value;
    JsonValue::parse(value, readText(path));
    return value;
}

// Counts the calls of onInspect, which tells a test whether this behaviour's section was drawn
// open. The text from getName is also hashed into the section's ID by the test below, so the two
// must stay equal.
class Counter final : public Behavior {
public:
    explicit Counter(Entity* owner) : Behavior(owner) {}
    const char* getName() const override { return "Counter"; }
    void onInspect() override { ++inspected; }
    int inspected = 0;
};

// The scripted save dialog.
struct Dialog {
    // The state is static because save has no object to keep it in, and so it outlives a test.
    // SetUp resets only the counter; a test that opens the dialog sets the answer and the path
    // itself.
    static inline bool answer = false;
    static inline std::string path;
    static inline int asked = 0;
    // Answers at once, before it returns. A cancelled dialog is one that never calls the callback,
    // not one that passes an empty path: the empty path is a case of its own in the popup test.
    static void save(const editor::FileDialogRequest&, editor::FileChosenFn chosen) {
        ++asked;
        if (answer) chosen(path);
    }
};

class InspectorWindow : public EditorFixture, protected GuiFrames {
protected:
    // The GUI is opened before its display size is set, since GetIO needs a current context. The
    // material and the audio form live outside the fixture, so they are reset here and again in
    // TearDown to keep one test's edits out of the next.
    void SetUp() override {
        EditorFixture::SetUp();
        openGui();
        ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 720.0f);
        editor::resetNewMaterial();
        editor::resetAudioSourceForm();
        editor::editorServices().saveFile = &Dialog::save;
        Dialog::asked = 0;
    }
    // Also runs after a failed assertion, when a popup may still be requested: both requests are
    // cleared and the scripted dialog is taken out of the services before the context closes.
    void TearDown() override {
        editor::resetEditorServices();
        ed().openNewMaterialPopup = false;
        ed().openNewAudioSourcePopup = false;
        editor::resetNewMaterial();
        editor::resetAudioSourceForm();
        closeGui();
        EditorFixture::TearDown();
    }
    // One frame of the whole editor; `before` runs inside the frame first.
    void editorFrame(const std::function<void()>& before = {}) {
        // The mouse state goes in before NewFrame, which is where ImGui reads its input. The
        // callback runs after it, so it may submit widgets of its own.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        if (before) before();
        editor::drawEditor(game.engine());
        ImGui::Render();
    }
    // Presses the button of that label in the named window.
    void pressIn(const char* window, const char* label) {
        // The window must have been drawn once, or it is not found. The label is hashed from the
        // window's own ID, so this reaches only buttons outside any pushed ID or tree node.
        // ActivateItem merely queues the press: a later frame carries it out, and the further
        // frames let its effects show. The assertion leaves this helper only, not the calling
        // test.
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        ASSERT_NE(w, nullptr) << window;
        ImGui::ActivateItem(w->GetID(label));
        editorFrame();
        editorFrame();
        editorFrame();
    }
    // With the error code, a missing folder gives an empty list instead of an exception. Folders
    // themselves are not listed, and each path starts with the folder as it was passed, so "."
    // gives "./assets/...". Sorting is needed because the iteration order is unspecified.
    static std::vector<std::string> filesUnder(const std::string& folder) {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(folder, error))
            if (entry.is_regular_file()) files.push_back(entry.path().generic_string());
        std::sort(files.begin(), files.end());
        return files;
    }
};

// Two entities of one name and a material: one node each, keyed by the item
// itself; an invalid item is reported.
TEST_F(InspectorWindow, EverySelectedItemIsANodeOfItsOwn) {
    AssertCapture asserts;
    Entity* first = make("Twin");
    Entity* second = make("Other");
    // From here both entities are called "Twin", so node IDs made from the name would collide.
    second->setName("Twin");
    auto* firstCounter = first->add<Counter>();
    auto* secondCounter = second->add<Counter>();
    AssetHandle<RenderMaterial2> material =
        game.engine().assets().createMaterial("window test material", COLORED, ALPHA_BLENDING);
    // The order matters: the first entity takes index 0, from which its node's ID is built below.
    // The invalid item goes last and shifts no other index.
    ed().select(first);
    ed().select(second);
    ed().selectMaterial(material);
    ed().selection.items.emplace_back();  // of kind none

    editorFrame();
    editorFrame();
    ImGuiWindow* window = ImGui::FindWindowByName(ed().windows[editor::WINDOW_INSPECTOR].title);
    ASSERT_NE(window, nullptr);
    // Open the first entity's node and, inside it, its behaviour's section.
    const ImGuiID item0 = window->GetID(0);
    // Repeats the chain of IDs that the Inspector pushes: window, index 0, entity pointer for the
    // node, the same pointer again for the entity's scope, behaviour pointer, then the title
    // "Counter". What is hashed is the pointer's own bytes, hence the address of the variable. A
    // change to the Inspector's ID scopes must be made here too.
    const ImGuiID node0 = ImHashData(&first, sizeof(first), item0);
    const ImGuiID scope = ImHashData(&first, sizeof(first), node0);
    const ImGuiID counter = ImHashData(&firstCounter, sizeof(firstCounter), scope);
    // ImGui keeps the open state of a tree node under its ID, and 1 means open. Both are needed,
    // because the section is submitted only while the entity's node is open.
    window->StateStorage.SetInt(node0, 1);
    window->StateStorage.SetInt(ImHashStr("Counter", 0, counter), 1);
    editorFrame();
    // Exactly one: the two frames before had the node closed, and only the last one drew the
    // section.
    EXPECT_EQ(firstCounter->inspected, 1);
    EXPECT_EQ(secondCounter->inspected, 0) << "the other entity of that name stays closed";
    // The debug drawing flag goes with the open section, so the behaviour whose node stayed closed
    // must not have it.
    EXPECT_TRUE(firstCounter->hasFlags(DEBUG_DRAW));
    EXPECT_FALSE(secondCounter->hasFlags(DEBUG_DRAW));

    bool reported = false;
    // The message may occur once for each frame and among others, so any match counts.
    for (const auto& entry : asserts.entries())
        reported |= entry.message == "An invalid Item should not have been selected.";
    EXPECT_TRUE(reported);
    ed().clearSelection();
}

TEST_F(InspectorWindow, TheBloomMapFieldShowsOnlyForTheBloomMappedShader) {
    RenderMaterial2 material(TEXTURED, ALPHA_BLENDING);
    // Draws the material alone in a frame and returns the lower edge of the last item, which moves
    // down when a field is added. It has to be read before the frame ends, while that item is
    // still the last one.
    auto bottom = [&] {
        beginFrame();
        editor::inspectMaterial(material);
        const float y = ImGui::GetItemRectMax().y;
        endFrame();
        return y;
    };
    const float textured = bottom();
    material.shader = BLOOM_MAPPED;
    const float bloom = bottom();
    EXPECT_GT(bloom, textured + 1.0f) << "one more field";
    // Going back to a shader without the field must give the first height again, so the field is
    // seen to leave as well as to come.
    material.shader = COLORED;
    EXPECT_FLOAT_EQ(bottom(), textured);
}

TEST_F(InspectorWindow, AMaterialIsSavedWithItsFourKeysAndReadsBackTheSame) {
    TempWorkingDirectory dir;
    RenderMaterial2 material(BLOOM_MAPPED, ADDITIVE_BLENDING);
    ASSERT_TRUE(editor::saveOutObject(&material, "glow.material.json"));
    const JsonValue json = readJson("glow.material.json");
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"blendMode", "bloomMap", "diffuse", "shader"}));
    // A texture that is not set keeps its key and is written as the text "<null>".
    EXPECT_EQ(json.find("bloomMap")->getString(), "<null>");
    EXPECT_EQ(json.find("shader")->getString(), "BLOOM_MAPPED");
    EXPECT_EQ(json.find("blendMode")->getString(), "ADDITIVE_BLENDING");

    AssetHandle<RenderMaterial2> loaded = game.engine().assets().loadMaterial("glow", "glow.material.json");
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_EQ(loaded->shader, BLOOM_MAPPED);
    EXPECT_EQ(loaded->blendMode, ADDITIVE_BLENDING);
    // Saving the loaded copy and comparing the whole text also covers what is not checked field by
    // field, such as the unset textures and the layout.
    ASSERT_TRUE(editor::saveOutObject(loaded.get(), "again.material.json"));
    EXPECT_EQ(readText("again.material.json"), readText("glow.material.json"));

    LogCapture log;
    // Missing folders are not created: the save returns false, logs the path and leaves nothing
    // behind.
    EXPECT_FALSE(editor::saveOutObject(&material, "no/such/folder/x.material.json"));
    EXPECT_TRUE(log.contains("Failed to write file [no/such/folder/x.material.json]"));
    EXPECT_FALSE(fs::exists("no"));
}

TEST_F(InspectorWindow, NamesAndPathsAreChecked) {
    // An empty name, either kind of slash, and two dots in a row are refused, the dots even in the
    // middle of a name as in "x..y".
    for (const char* bad : {"", "a/b", "a\\b", "..", "x..y"}) {
        std::string why;
        EXPECT_FALSE(editor::checkOutputName(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
    EXPECT_TRUE(editor::checkOutputName("theme", nullptr));
    // The extension is added only when it is not there yet, so applying it twice changes nothing.
    EXPECT_EQ(editor::withMaterialExtension("a/b"), "a/b.material.json");
    EXPECT_EQ(editor::withMaterialExtension("a/b.material.json"), "a/b.material.json");
    const std::string ext = ".material.json";
    EXPECT_TRUE(editor::checkSavePath("assets/materials/glow.material.json", ext, nullptr));
    EXPECT_TRUE(editor::checkSavePath("/abs/assets/glow.material.json", ext, nullptr));
    // The first two are nothing but the extension, with no name before it. The others hold a
    // backslash or two dots in a row; an absolute path, as above, is no reason to refuse.
    for (const char* bad : {".material.json", "assets/materials/.material.json", "assets/../glow.material.json",
                            "assets\\glow.material.json", "assets/a..b.material.json", "../glow.material.json"})
        EXPECT_FALSE(editor::checkSavePath(bad, ext, nullptr)) << bad;
}

// Save in the popup: a refused name or a failed write keeps the popup open
// with the material and says why; a good path writes the file once.
TEST_F(InspectorWindow, NewMaterialPopupKeepsItsMaterialWhenTheSaveFails) {
    TempWorkingDirectory dir;
    fs::create_directories("assets/materials");
    ed().openNewMaterialPopup = true;
    editorFrame();
    // Its labels fit beside its fields at first use.
    ImGuiWindow* popup = ImGui::FindWindowByName("New Material");
    ASSERT_NE(popup, nullptr);
    EXPECT_GE(popup->Size.x, editor::newMaterialPopupWidth() - 1.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    // ImGui's default item width is 65% of the window, which leaves 35% for the label. At a width
    // of 300, with a padding of 8 and a spacing of 4, that is 105 - 16 - 4 = 85 pixels for the
    // text.
    EXPECT_GE(popup->Size.x * 0.35f - style.WindowPadding.x * 2.0f - style.ItemInnerSpacing.x,
              ImGui::CalcTextSize("blendMode").x);
    EXPECT_GE(popup->Size.x, 300.0f);
    // Neither value is the one a reset gives, so a material that was kept can be told from a fresh
    // one.
    editor::newMaterial().shader = BLOOM_MAPPED;
    editor::newMaterial().blendMode = MULTIPLY_BLENDING;

    struct Case {
        const char* path;
        const char* why;
    };
    // The first path is well formed and fails only at the write, for want of its folder; the
    // others are refused for the path itself. The second text is a part of the message expected in
    // each case.
    const Case refused[] = {
        {"assets/materials/missing/sub/glow", "Could not write"},
        {"", "empty"},
        {"assets/materials/a..b", ".."},
        {"assets/materials/x\\y", "\\"},
        {"assets/../glow", ".."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path);
        Dialog::answer = true;
        Dialog::path = c.path;
        pressIn("New Material", "Save");
        EXPECT_TRUE(ed().openNewMaterialPopup) << "the popup stays open";
        EXPECT_NE(editor::newMaterialError().find(c.why), std::string::npos) << editor::newMaterialError();
        EXPECT_EQ(editor::newMaterial().shader, BLOOM_MAPPED) << "the material is kept";
        EXPECT_EQ(editor::newMaterial().blendMode, MULTIPLY_BLENDING);
        // Only regular files are listed, so the folder made above does not count, while a partial
        // or temporary file would.
        EXPECT_TRUE(filesUnder(".").empty());
    }

    Dialog::path = "assets/materials/glow.material.json";
    pressIn("New Material", "Save");
    EXPECT_FALSE(ed().openNewMaterialPopup);
    EXPECT_EQ(filesUnder("."), (std::vector<std::string>{"./assets/materials/glow.material.json"}))
        << "the extension is not doubled and no temporary file is left";
    EXPECT_EQ(readJson("assets/materials/glow.material.json").find("blendMode")->getString(), "MULTIPLY_BLENDING");
    EXPECT_EQ(editor::newMaterial().shader, TEXTURED) << "a fresh material for the next time";
    EXPECT_TRUE(editor::newMaterialError().empty());

    // A cancelled dialog writes nothing and leaves the popup with its
    // material.
    ed().openNewMaterialPopup = true;
    editorFrame();
    editor::newMaterial().shader = COLORED;
    // The callback is not called this time; the one file counted below is the one saved before.
    Dialog::answer = false;
    pressIn("New Material", "Save");
    EXPECT_TRUE(ed().openNewMaterialPopup);
    EXPECT_EQ(editor::newMaterial().shader, COLORED);
    EXPECT_EQ(filesUnder(".").size(), 1u);

    // Cancel closes it and resets the material.
    ed().openNewMaterialPopup = true;
    editorFrame();
    editor::newMaterial().shader = COLORED;
    // The earlier presses have already raised the counter, so Cancel is checked against its value
    // just before.
    const int asked = Dialog::asked;
    pressIn("New Material", "Cancel");
    EXPECT_FALSE(ed().openNewMaterialPopup);
    EXPECT_EQ(Dialog::asked, asked);
    EXPECT_EQ(editor::newMaterial().shader, TEXTURED);
}

TEST_F(InspectorWindow, GeneratorDescriptionsByType) {
    editor::AudioSourceForm form;
    form.type = "Stream";
    form.fileName = "assets/audio/theme.ogg";
    form.outputName = "theme";
    form.bpm = 120;
    form.loopStart = 16;
    form.loopEnd = 48;
    std::string path;
    JsonValue json;
    ASSERT_TRUE(editor::audioDescription(form, path, json));
    // The type picks both the folder and the ending around the output name; the SFX case below
    // gives "sfx_json" and ".audiosfx.json" for the same "theme".
    EXPECT_EQ(path, "assets/audio/music_json/theme.audiostream.json");
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"bpm", "loopbar", "name", "path"}));
    EXPECT_EQ(json.find("path")->getString(), "assets/audio/theme.ogg");
    EXPECT_EQ(json.find("bpm")->getNumber(), 120.0);
    ASSERT_EQ(json.find("loopbar")->getArray().size(), 2u);
    EXPECT_EQ(json.find("loopbar")->getArray()[0].getNumber(), 16.0);
    EXPECT_EQ(json.find("loopbar")->getArray()[1].getNumber(), 48.0);

    // The form still holds its tempo and loop, and the JSON value still holds the stream's keys.
    // Two keys afterwards show that this type ignores the former and that the latter are cleared.
    form.type = "SFX";
    ASSERT_TRUE(editor::audioDescription(form, path, json));
    EXPECT_EQ(path, "assets/audio/sfx_json/theme.audiosfx.json");
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"name", "path"}));

    form.type = "";
    EXPECT_FALSE(editor::audioDescription(form, path, json));
}

TEST_F(InspectorWindow, GeneratorWritesIndentedJsonAndRefusesUnsafeNames) {
    TempWorkingDirectory dir;
    editor::AudioSourceForm form;
    form.type = "Stream";
    form.fileName = "assets/audio/theme.ogg";
    form.outputName = "theme";
    form.loopStart = 16;
    form.loopEnd = 48;
    std::string why;
    EXPECT_EQ(editor::saveAudioDescription(form, &why), editor::GeneratorSave::Failed) << "no folder yet";
    EXPECT_NE(why.find("Could not write"), std::string::npos);

    fs::create_directories("assets/audio/music_json");
    fs::create_directories("assets/audio/sfx_json");
    ASSERT_EQ(editor::saveAudioDescription(form, &why), editor::GeneratorSave::Written);
    const std::string text = readText("assets/audio/music_json/theme.audiostream.json");
    // Parsing would accept any layout, so the indentation is looked for in the text: a new line
    // and four spaces before the key.
    EXPECT_NE(text.find("\n    \"path\""), std::string::npos) << "indent step 4:\n" << text;
    JsonValue expected;
    std::string ignored;
    // The expected value comes from the same function that the save relies on, so this checks the
    // writing and reading back; the contents are checked in the test before.
    editor::audioDescription(form, ignored, expected);
    EXPECT_TRUE(readJson("assets/audio/music_json/theme.audiostream.json") == expected);

    for (const char* bad : {"", "../theme", "a/b", "a\\b", ".."}) {
        form.outputName = bad;
        // Cleared for each name, so that a reason found afterwards comes from this call.
        why.clear();
        EXPECT_EQ(editor::saveAudioDescription(form, &why), editor::GeneratorSave::Failed) << bad;
        EXPECT_FALSE(why.empty());
    }
    // The one file is the theme written above. A name such as "../theme" would have landed in
    // assets/audio, which is inside the counted folder.
    EXPECT_EQ(filesUnder("assets").size(), 1u) << "nothing written for a refused name";
    // With no type there is nothing to describe, which is a result of its own and not a failure:
    // the popup closes on it but stays open on a failed save.
    form.type = "";
    form.outputName = "x";
    EXPECT_EQ(editor::saveAudioDescription(form, &why), editor::GeneratorSave::NothingToWrite);
}

TEST_F(InspectorWindow, GeneratorPopupKeepsItsFormUntilTheSaveWorks) {
    TempWorkingDirectory dir;
    fs::create_directories("assets/audio/sfx_json");
    ed().openNewAudioSourcePopup = true;
    editorFrame();
    // The dropped path is absolute, while the form gets only the part from "assets/" on, which is
    // what ends up in the JSON.
    editor::onFileDrop("/home/someone/game/assets/audio/boom.wav");
    editorFrame();
    // This reference is used until the end of the test, so the form has to be reset in place for
    // the checks after the save to see it.
    editor::AudioSourceForm& form = editor::audioSourceForm();
    EXPECT_EQ(form.fileName, "assets/audio/boom.wav") << "a dropped file names the sound";
    form.type = "SFX";
    form.outputName = "boom/../../x";
    pressIn("Generator", "Save");
    EXPECT_TRUE(ed().openNewAudioSourcePopup);
    EXPECT_FALSE(editor::generatorError().empty());
    EXPECT_EQ(form.outputName, "boom/../../x") << "the form is kept";
    EXPECT_TRUE(filesUnder(".").empty());

    form.outputName = "boom";
    pressIn("Generator", "Save");
    EXPECT_FALSE(ed().openNewAudioSourcePopup);
    EXPECT_TRUE(form.type.empty() && form.fileName.empty() && form.outputName.empty()) << "reset after the save";
    const JsonValue written = readJson("assets/audio/sfx_json/boom.audiosfx.json");
    EXPECT_EQ(written.find("path")->getString(), "assets/audio/boom.wav");
    EXPECT_EQ(written.find("name")->getString(), "boom");

    // An empty type writes nothing and closes.
    ed().openNewAudioSourcePopup = true;
    editorFrame();
    // The type is still empty from the reset, so the output name alone must not lead to a file.
    form.outputName = "nothing";
    pressIn("Generator", "Save");
    EXPECT_FALSE(ed().openNewAudioSourcePopup);
    EXPECT_EQ(filesUnder(".").size(), 1u);
}

// "Save" under a selected material writes its file; a material built in code
// has none, which is said under the button.
TEST_F(InspectorWindow, ASelectedMaterialIsSavedToItsOwnFile) {
    TempWorkingDirectory dir;
    RenderMaterial2 start(TEXTURED, ALPHA_BLENDING);
    // The material is written first and then loaded, because only a loaded one has a file of its
    // own to be saved to.
    ASSERT_TRUE(editor::saveOutObject(&start, "crate.material.json"));
    AssetHandle<RenderMaterial2> material = game.engine().assets().loadMaterial("crate", "crate.material.json");
    ASSERT_NE(material.get(), nullptr);
    ed().selectMaterial(material);
    editorFrame();
    editorFrame();
    ImGuiWindow* window = ImGui::FindWindowByName(ed().windows[editor::WINDOW_INSPECTOR].title);
    ASSERT_NE(window, nullptr);
    const oska::AssetEntry* entry = material.entry();
    // A material's node is keyed by the asset entry behind its handle, not by the material object,
    // under the item's index 0.
    const ImGuiID node = ImHashData(&entry, sizeof(entry), window->GetID(0));
    window->StateStorage.SetInt(node, 1);
    editorFrame();
    // Changed in memory only: the file still says ALPHA_BLENDING, so the new value can reach it
    // only through the button.
    material->blendMode = ADDITIVE_BLENDING;
    // The button lies inside the material's node, so its ID is hashed from the node and not from
    // the window, which pressIn would do. The frame before has already drawn the node open.
    ImGui::ActivateItem(ImHashStr("Save", 0, node));
    editorFrame();
    editorFrame();
    EXPECT_EQ(readJson("crate.material.json").find("blendMode")->getString(), "ADDITIVE_BLENDING");
    ed().clearSelection();
}

}  // namespace
}  // namespace oska::test
