// A mistake in a file of any kind but a level (a material, a sprite sheet, a
// sound description, a particle effect, the project's settings, a timeline)
// is said in one line that names the file, the field path inside it and the
// value as written, as a level's mistakes are said. Each of these passed in
// silence before (a material naming a shader that is none drew a plain white
// box; a sheet whose frame index was past its rectangles showed nothing new;
// a misspelt key was dropped), or was said without its field ("Failed to
// read spritesheet").

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "engine/asset_io/oska_project_settings.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

// Picks both the path a row's text is written to and the loader that reads it back, so a new kind
// needs a case in pathOf and another in ContentFileMistakes::read.
enum class Kind { Material, SpriteSheet, Sound, Effect, Settings };

struct Row {
    // Printed when the row fails and also turned into the test's name, where characters other than
    // letters and digits become underscores. Two rows must still differ after that, since gtest
    // wants unique names.
    const char* mistake;
    Kind kind;
    std::string text;
    // Every piece is in one line, which names the file and the field.
    std::string field;
    // Holds what is particular to the row. The test adds the file's path and the field itself, so
    // neither is repeated here.
    std::vector<std::string> pieces;
};

// The settings path is the project's own constant because ProjectSettings::load takes no path: the
// text has to be written where load will look.
const char* pathOf(Kind kind) {
    switch (kind) {
        case Kind::Material: return "assets/materials/crate.material.json";
        case Kind::SpriteSheet: return "assets/animations/hero.spritesheet.json";
        case Kind::Sound: return "assets/audio/sfx_json/hum.audiosfx.json";
        case Kind::Effect: return "assets/particle_fx/spark.pfx";
        case Kind::Settings: return ProjectSettings::kPath;
    }
    // With no default in the switch, a compiler that warns of unhandled enumerators can point at a
    // kind left out. This return gives a value to the path after the switch.
    return "";
}

// The left and right halves of an image, as a bare JSON member without outer braces so that sheet
// can splice it in. Two rectangles make 0 and 1 the valid frame indexes, which is why the row with
// index 9 expects "the sheet has 2".
constexpr const char* kTwoRects =
    R"("frame_uvs": [{"x": 0, "y": 0, "width": 0.5, "height": 1}, {"x": 0.5, "y": 0, "width": 0.5, "height": 1}])";

// Both arguments are raw JSON, pasted in unchecked. run may be of a wrong kind on purpose, as the
// text "none" is, but rest must not be empty: a comma is put before it. sheet("[]", "\"a\": 1")
// gives {"animations": {"Run": []}, "a": 1}.
std::string sheet(const std::string& run, const std::string& rest = kTwoRects) {
    return R"({"animations": {"Run": )" + run + "}, " + rest + "}";
}

// The table is built on the first call and then kept, so it is ready for test registration
// whatever order the namespace's objects are initialised in.
const std::vector<Row>& rows() {
    // A field path joins keys and list positions, counted from 0, with slashes:
    // animations/Run/1/frame_time is the second frame's time. The loopbar rows name the key alone
    // even when one bar is at fault. An empty field stands for a mistake of the whole file, and
    // the test then asks for no field.
    static const std::vector<Row> table = {
        {"a shader that is none", Kind::Material, R"({"shader": "TEXTUED", "blendMode": "ALPHA_BLENDING"})",
         "shader", {"the value \"TEXTUED\" is not one of \"COLORED\"", "\"TEXTURED\""}},
        {"a blend mode that is none", Kind::Material, R"({"shader": "COLORED", "blendMode": "ALPHA_BLENDNG"})",
         "blendMode", {"the value \"ALPHA_BLENDNG\"", "\"ALPHA_BLENDING\""}},
        {"a shader of another kind", Kind::Material, R"({"shader": 5})", "shader", {"the value 5 is not one of"}},
        {"a misspelt material key", Kind::Material, R"({"shader": "TEXTURED", "difuse": "a.png"})", "difuse",
         {"did you mean \"diffuse\"?"}},
        {"a diffuse texture whose file is missing", Kind::Material,
         R"({"shader": "TEXTURED", "diffuse": "assets/graphics/gone.png"})", "diffuse",
         {"[assets/graphics/gone.png] names no texture: the file is missing"}},
        {"a material that is a list", Kind::Material, R"([1, 2])", "",
         {"the file holds an array, not a material's object"}},
        {"a frame index past the rectangles", Kind::SpriteSheet, sheet(R"([{"frame_index": 9, "frame_time": 0.1}])"),
         "animations/Run/0/frame_index", {"the value 9 names no frame rectangle: the sheet has 2"}},
        {"a frame time of 0", Kind::SpriteSheet, sheet(R"([{"frame_index": 1, "frame_time": 0}])"),
         "animations/Run/0/frame_time", {"the value 0 is no time a frame can show for"}},
        {"a frame time of -1", Kind::SpriteSheet,
         sheet(R"([{"frame_index": 0, "frame_time": 0.1}, {"frame_index": 1, "frame_time": -1}])"),
         "animations/Run/1/frame_time", {"the value -1 is no time a frame can show for"}},
        {"a misspelt top-level sheet key", Kind::SpriteSheet,
         R"({"animations": {"Run": [{"frame_index": 0, "frame_time": 0.1}]}, "frame_uv": []})", "frame_uv",
         {"did you mean \"frame_uvs\"?"}},
        {"an animation given as text", Kind::SpriteSheet, sheet(R"("none")"), "animations/Run",
         {"the value \"none\" is text, not a list of frames"}},
        {"a misspelt frame key", Kind::SpriteSheet, sheet(R"([{"frame_index": 0, "frame_tme": 0.1}])"),
         "animations/Run/0/frame_tme", {"did you mean \"frame_time\"?"}},
        {"a sheet without animations", Kind::SpriteSheet, std::string("{") + kTwoRects + "}", "animations",
         {"the sheet gives no animations"}},
        {"a misspelt sound path", Kind::Sound, R"({"name": "hum", "paht": "hum.wav"})", "paht",
         {"did you mean \"path\"?"}},
        {"a music loop bar as text", Kind::Sound, R"({"name": "hum", "path": "hum.wav", "loopbar": ["one", 2]})",
         "loopbar", {"the value \"one\" is text, not a number"}},
        {"a music loop with no bars", Kind::Sound, R"({"name": "hum", "path": "hum.wav", "loopbar": []})", "loopbar",
         {"the value [] gives 0 bars, not 2 (the start bar and the loop bar); a bar not given is 0."}},
        {"a music loop with three bars", Kind::Sound, R"({"name": "hum", "path": "hum.wav", "loopbar": [1, 2, 3]})",
         "loopbar", {"the value [1, 2, 3] gives 3 bars, not 2 (the start bar and the loop bar); the bars after the "
                     "second are not read."}},
        {"a misspelt effect key", Kind::Effect, R"({"max_particles": 12, "min_lifetme": 0.2})", "min_lifetme",
         {"did you mean \"min_lifetime\"?"}},
        {"an effect value of another kind", Kind::Effect, R"({"max_particles": "many"})", "max_particles",
         {"the value \"many\" is text, not a number"}},
        {"a misspelt key inside an effect's vector", Kind::Effect, R"({"direction": {"x": 1, "yy": 2}})",
         "direction/yy", {"did you mean \"y\"?"}},
        {"settings that are a list", Kind::Settings, R"([25, ["Default"]])", "",
         {"the file holds an array, not the project's settings"}},
        {"a layer name given twice", Kind::Settings,
         R"({"gravity": 25, "sprite mask layers": ["Default", "Decal", "Default"]})", "sprite mask layers",
         {"the layer name [Default] is given twice (layers 0 and 2)"}},
        {"a misspelt setting", Kind::Settings, R"({"gravty": 25})", "gravty", {"did you mean \"gravity\"?"}},
        // A number past any double is named as written, never as "infinity".
        {"a frame time past any number", Kind::SpriteSheet, sheet(R"([{"frame_index": 1, "frame_time": 1e400}])"),
         "animations/Run/0/frame_time", {"the value 1e400 is"}},
        {"a loop bar past any number", Kind::Sound, R"({"name": "hum", "path": "hum.wav", "loopbar": [-1e400, 2]})",
         "loopbar", {"the value -1e400 is"}},
        {"an effect value past any number", Kind::Effect, R"({"max_lifetime": 1e99999})", "max_lifetime",
         {"the value 1e99999 is not a finite number"}},
        {"a setting past any number", Kind::Settings, R"({"gravity": -1e400})", "gravity",
         {"the value -1e400 is not a finite number"}},
    };
    return table;
}

// WorldFixture supplies assets(); WithParamInterface adds the row to a fixture that was not
// written as a parameterised one.
struct ContentFileMistakes : test::WorldFixture, ::testing::WithParamInterface<Row> {
    // What the loaders return is dropped, since a row is judged by the logged lines alone. The
    // caller must therefore have its LogCapture open already.
    void read(const Row& row) {
        const std::string path = pathOf(row.kind);
        test::writeTextFile(path, row.text);
        switch (row.kind) {
            case Kind::Material: assets().loadMaterial("crate", path); break;
            case Kind::SpriteSheet: assets().loadSpriteSheet("hero", path); break;
            case Kind::Sound: assets().loadAudioSource(path); break;
            // The braces are required: without them the jump to the Settings case would cross the
            // initialisation of effects, which C++ does not allow.
            case Kind::Effect: {
                ParticleRendererSystem effects;
                // Spawning by path is what makes the effect's file be read here.
                effects.spawnEffect(path, {}, 1.0f, 0.0f, false);
                break;
            }
            case Kind::Settings: ProjectSettings().load(); break;
        }
    }
};

TEST_P(ContentFileMistakes, IsSaidInOneLineNamingTheFileTheFieldAndTheValue) {
    const Row& row = GetParam();
    test::LogCapture log;
    read(row);
    const std::vector<std::string> lines = test::mistakeLines(log);
    std::vector<std::string> pieces = row.pieces;
    pieces.push_back(std::string("[") + pathOf(row.kind) + "]");
    // The quotes and the colon make the match exact: a line about "frame_uvs" cannot pass for one
    // about "frame_uv", nor a longer path for its last part.
    if (!row.field.empty()) pieces.push_back("field \"" + row.field + "\": ");
    // A count of 0 means the mistake went unsaid or its pieces were spread over several lines; 2
    // means it was said twice. Other mistake lines do not fail the row, as one misspelt key may
    // lead to a second complaint.
    EXPECT_EQ(test::linesWith(lines, pieces), 1u) << row.mistake << "\n" << test::joinedLines(lines);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ContentFileMistakes, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Test names may hold letters, digits and underscores. "a frame time
                             // of -1" becomes a_frame_time_of__1, the space and the minus giving
                             // one underscore apiece, so it stays apart from a_frame_time_of_0.
                             std::string name;
                             // isalnum is undefined for a negative char, hence the cast to
                             // unsigned char.
                             for (const char* c = info.param.mistake; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

using ContentFilesWrittenRight = test::WorldFixture;

// A correct file of each kind gives no line: the checks say only mistakes.
TEST_F(ContentFilesWrittenRight, GiveNoLine) {
    // One capture spans all four loads, so a line from any of them fails the test.
    test::LogCapture log;
    // The text <null> in a texture field must pass, unlike a path whose file is missing.
    test::writeTextFile("assets/materials/plain.material.json",
                        R"({"shader": "COLORED", "diffuse": "<null>", "bloomMap": "<null>", "blendMode": "NONE"})");
    assets().loadMaterial("plain", "assets/materials/plain.material.json");
    // Index 1 is the last that two rectangles allow, so a bound that is one too strict shows up
    // here.
    test::writeTextFile("assets/animations/ok.spritesheet.json",
                        sheet(R"([{"frame_index": 0, "frame_time": 0.1}, {"frame_index": 1, "frame_time": 0.2}])"));
    AssetHandle<SpriteSheet> read = assets().loadSpriteSheet("ok", "assets/animations/ok.spritesheet.json");
    // Keys left out, such as min_lifetime, are no mistake.
    test::writeTextFile("assets/particle_fx/ok.pfx", R"({"max_particles": 12, "direction": {"x": 3, "y": 1}})");
    ParticleRendererSystem effects;
    effects.spawnEffect("assets/particle_fx/ok.pfx", {}, 1.0f, 0.0f, false);
    // As a double, 3.4028235e38 lies slightly above the largest float, yet it rounds to that
    // float. A check that compared the double with the float's maximum would wrongly refuse it.
    test::writeTextFile(ProjectSettings::kPath, R"({"gravity": 3.4028235e38, "sprite mask layers": ["A", "B"]})");
    ProjectSettings settings;
    settings.load();
    EXPECT_EQ(settings.gravity, std::numeric_limits<float>::max()) << "the largest float's shortest text";
    EXPECT_TRUE(test::mistakeLines(log).empty()) << test::joinedLines(test::mistakeLines(log));
    // These two are ASSERTs because the lines after them dereference the handle and the pointer
    // find returns.
    ASSERT_TRUE(read.isLoaded());
    ASSERT_NE(read->find("Run"), nullptr);
    EXPECT_EQ(read->find("Run")->size(), 2u);
}

}  // namespace
