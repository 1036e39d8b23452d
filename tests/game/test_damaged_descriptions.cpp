// A damaged description — a font's descriptor cut short or with a line of
// garbage, a sound description that is not JSON, a prefab file that is not
// JSON — is said once, naming its file and where in it the damage is. Before,
// a damaged font gave no line and the text set in it vanished; a damaged
// sound description gave its parse error, and then a misleading line about
// its strings, for every entity and handle naming it; a damaged prefab gave
// its parse error, a line of its own and one more line per instance.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/asset_io/oska_font_stand_in.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/audio/oska_audio_decoder.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_text_component.h"
#include "support/oska_audio_test_support.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A whole descriptor of three letters; `advance` tells fonts apart. Its page
// line names no file: the font draws with the texture of its own name,
// whatever name it is written under.
std::string descriptor(int advance) {
    const std::string a = std::to_string(advance);
    return "info face=\"t\" size=32 bold=0\n"
           "common lineHeight=32 base=26 scaleW=256 scaleH=256 pages=1 packed=0\n"
           "page id=0\n"
           "chars count=3\n"
           "char id=65 x=0 y=0 width=16 height=24 xoffset=1 yoffset=4 xadvance=" + a + " page=0 chnl=15\n" +
           "char id=66 x=20 y=0 width=16 height=24 xoffset=1 yoffset=4 xadvance=" + a + " page=0 chnl=15\n" +
           "char id=67 x=40 y=0 width=16 height=24 xoffset=1 yoffset=4 xadvance=" + a + " page=0 chnl=15\n" +
           "kernings count=0\n";
}

// The descriptor with line `at` (from 1) replaced by `text`; an empty text
// removes the line.
std::string withLine(const std::string& whole, int at, const std::string& text) {
    std::string out;
    std::size_t start = 0;
    for (int line = 1; start < whole.size(); ++line) {
        const std::size_t end = whole.find('\n', start) + 1;
        if (line == at) {
            if (!text.empty()) out += text + "\n";
        } else {
            out += whole.substr(start, end - start);
        }
        start = end;
    }
    return out;
}

// Bytes of no text file: every byte value, in a scrambled order, with a
// few line ends among them.
std::string binaryContent() {
    std::string bytes;
    for (int i = 0; i < 1024; ++i) bytes += static_cast<char>((i * 151 + 7) % 256);
    return bytes;
}

// Whether the line is printable ASCII, save its line end.
bool printable(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '\n' && i + 1 == line.size()) continue;
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// The font text is set in unless it names another.
constexpr const char* kDefaultFont = "liberation_mono";

struct DamagedDescriptions : test::InitializedWorldFixture {
    void SetUp() override {
        InitializedWorldFixture::SetUp();
        previous = Camera::resolutionType();
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
    }
    void TearDown() override {
        Camera::setResolutionType(previous);
        InitializedWorldFixture::TearDown();
    }
    std::int32_t previous = 0;

    // Each case is read as at a level's first second, when every line is
    // shown: on a slow build the cases run past the first second, after
    // which lines are held to a few a second.
    static void levelStarts() {
        if (SaidOnce* memory = SaidOnce::current()) memory->levelStarted();
    }
};

}  // namespace

// The damage is said once, with the file and the line; the font takes the
// metrics of another font that reads whole — the default font, or, when the
// default font is the damaged one, another — so text set in it still shows.
TEST_F(DamagedDescriptions, ADamagedFontIsSaidOnceAndAnotherFontStandsIn) {
    struct Case {
        const char* what;
        std::string text;
        const char* where;  // the line named
        const char* says;
    };
    const std::string whole = descriptor(18);
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.find("char id=66") + 20), "line 6", "cut short"},
        {"cut inside a value", whole.substr(0, whole.find("char id=66") + 12), "line 6", "cut short"},
        {"a line of garbage", withLine(whole, 3, "#%&! 0xdeadbeef garbage"), "line 3", "not a font line"},
        {"a value that is no number", withLine(whole, 2, "common lineHeight=32 base=26 scaleW=2x6 scaleH=256"),
         "line 2", "\"scaleW=2x6\" is not a number"},
        {"no common line", withLine(whole, 2, ""), "line 7", "no \"common\" line"},
        {"cut after its first two lines", whole.substr(0, whole.find("page id")), "line 2", "gives no characters"},
        {"binary content", binaryContent(), "line 1", "is not a font line"},
        {"a character outside its page",
         withLine(whole, 6, "char id=66 x=99999 y=0 width=16 height=24 xoffset=1 yoffset=4 xadvance=18 page=0"),
         "line 6", "is not inside its 256 by 256 page"},
        {"a character of negative width",
         withLine(whole, 7, "char id=67 x=40 y=0 width=-7 height=24 xoffset=1 yoffset=4 xadvance=18 page=0"),
         "line 7", "is not inside its 256 by 256 page"},
    };
    for (const char* damaged : {"other", kDefaultFont}) {
        const std::string standIn = std::string(damaged) == kDefaultFont ? "other" : kDefaultFont;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(damaged) + ", " + c.what);
            test::TempWorkingDirectory dir;
            test::writeTextFile("assets/fonts/" + standIn + ".fnt", descriptor(24));
            test::writeTextFile("assets/fonts/" + standIn + ".png", "");
            test::writeTextFile("assets/fonts/" + std::string(damaged) + ".fnt", c.text);
            test::writeTextFile("assets/fonts/" + std::string(damaged) + ".png", "");
            levelStarts();
            Assets assets(&engine.generalAllocator());
            test::LogCapture log;
            AssetHandle<BitmapFont> font = assets.loadFont(damaged);
            ASSERT_TRUE(font.isLoaded());
            const std::vector<std::string> lines = log.errorLines();
            ASSERT_EQ(lines.size(), 1u) << joined(lines);
            const std::string file = "[assets/fonts/" + std::string(damaged) + ".fnt] " + c.where + ": ";
            EXPECT_TRUE(has(lines[0], file)) << lines[0];
            EXPECT_TRUE(has(lines[0], c.says)) << lines[0];
            EXPECT_TRUE(has(lines[0], "the font " + standIn + " stands in for it")) << lines[0];
            // The log stays text: what is quoted of the file is escaped and cut short.
            EXPECT_TRUE(printable(lines[0])) << lines[0];
            EXPECT_LT(lines[0].size(), 300u) << lines[0];

            // Every letter shows, as wide as the stand-in draws it.
            AssetHandle<BitmapFont> whole = assets.loadFont(standIn);
            for (int letter = 'A'; letter <= 'C'; ++letter) {
                EXPECT_GT(font->glyphs[letter].xAdvance, 0.0f) << letter;
                EXPECT_EQ(font->glyphs[letter].xAdvance, whole->glyphs[letter].xAdvance) << letter;
            }
            EXPECT_EQ(font->lineHeight, whole->lineHeight);
            EXPECT_EQ(font->material.entry(), whole->material.entry());

            // Looked up again it says nothing more.
            log.clear();
            EXPECT_TRUE(assets.getFont(damaged).isLoaded());
            EXPECT_TRUE(assets.loadFont(damaged).isLoaded());
            EXPECT_TRUE(log.errorLines().empty()) << joined(log.errorLines());
        }
    }
}

// With no font that reads whole, what could be read of the damaged one is
// kept: the letters before a cut still show.
TEST_F(DamagedDescriptions, AFontCutShortWithNoOtherKeepsWhatItGives) {
    test::TempWorkingDirectory dir;
    const std::string whole = descriptor(18);
    test::writeTextFile("assets/fonts/only.fnt", whole.substr(0, whole.find("char id=66") + 20));
    test::writeTextFile("assets/fonts/only.png", "");
    Assets assets(&engine.generalAllocator());
    test::LogCapture log;
    AssetHandle<BitmapFont> font = assets.loadFont("only");
    const std::vector<std::string> lines = log.errorLines();
    ASSERT_EQ(lines.size(), 1u) << joined(lines);
    EXPECT_TRUE(has(lines[0], "[assets/fonts/only.fnt] line 6: ")) << lines[0];
    EXPECT_TRUE(has(lines[0], "no other font reads whole")) << lines[0];
    EXPECT_GT(font->glyphs['A'].xAdvance, 0.0f);
    EXPECT_GT(font->lineHeight, 0.0f);
}

// A font whose descriptor file is missing is treated as a damaged one: one
// line names the file and the font that stands in, whose metrics and page it
// takes, so every text naming it draws; each text naming it is said, once
// for the file and field (the later ones counted), and a save keeps the name.
// With no font that reads whole, the line says its texts draw nothing.
struct MissingFont : DamagedDescriptions {
    void SetUp() override {
        // The default font is there before the engine starts; the health
        // bars' small font is not.
        test::writeTextFile(std::string("assets/fonts/") + kDefaultFont + ".fnt", descriptor(24));
        test::writeTextFile(std::string("assets/fonts/") + kDefaultFont + ".png", "");
        DamagedDescriptions::SetUp();
    }
};

TEST_F(MissingFont, AMissingFontIsStoodInForAndEachTextNamingItIsSaid) {
    // Loaded as the engine started: the small font draws in the default one.
    const AssetHandle<BitmapFont> small = assets().getFont("liberation_mono_small");
    ASSERT_TRUE(small.isLoaded());
    std::string standIn;
    EXPECT_TRUE(fontFileMissing("liberation_mono_small", &standIn));
    EXPECT_EQ(standIn, kDefaultFont);
    const AssetHandle<BitmapFont> whole = assets().getFont(kDefaultFont);
    ASSERT_TRUE(whole.isLoaded());
    EXPECT_EQ(small->material.entry(), whole->material.entry());
    EXPECT_EQ(small->glyphs['A'].xAdvance, whole->glyphs['A'].xAdvance);

    levelStarts();
    test::LogCapture log;
    const AssetHandle<BitmapFont> gone = assets().loadFont("gone");
    ASSERT_TRUE(gone.isLoaded());
    std::vector<std::string> lines = log.errorLines();
    ASSERT_EQ(lines.size(), 1u) << joined(lines);
    EXPECT_TRUE(has(lines[0], "[assets/fonts/gone.fnt] the file is missing; the font " + std::string(kDefaultFont) +
                                  " stands in for it."))
        << lines[0];
    EXPECT_TRUE(fontFileMissing("gone", &standIn));
    EXPECT_EQ(standIn, kDefaultFont);
    EXPECT_EQ(gone->material.entry(), whole->material.entry());
    EXPECT_FLOAT_EQ(gone->lineHeight, whole->lineHeight);

    // Three texts name it, one names the default font: one line for the
    // field, naming the first text, and every text draws in the stand-in.
    log.clear();
    std::string level = R"({"entities": [)";
    for (int i = 0; i < 3; ++i) {
        level += R"({"name": "Sign )" + std::to_string(i) +
                 R"(", "components": {"Text": {"text": "ABC", "font": "gone"}}}, )";
    }
    level += R"({"name": "Plain", "components": {"Text": {"text": "ABC", "font": ")" + std::string(kDefaultFont) +
             R"("}}}]})";
    test::writeTextFile("assets/areas/signs.area.json", level);
    {
        Area area(&engine.generalAllocator());
        area.load("assets/areas/signs.area.json");
        lines = log.errorLines();
        ASSERT_EQ(lines.size(), 1u) << joined(lines);
        EXPECT_TRUE(has(lines[0],
                        "[assets/areas/signs.area.json] field \"Text/font\" of the entity [Sign 0]: the "
                        "font [gone] has no file (assets/fonts/gone.fnt is missing); the text is drawn in "
                        "the font " +
                            std::string(kDefaultFont) + ", which stands in for it"))
            << lines[0];
        for (int i = 0; i < 3; ++i) {
            Entity* sign = area.findEntity("Sign " + std::to_string(i));
            ASSERT_NE(sign, nullptr);
            const TextComponent* text = sign->getComponent<TextComponent>();
            ASSERT_NE(text, nullptr);
            ASSERT_TRUE(text->font.isLoaded());
            EXPECT_EQ(text->font->material.entry(), whole->material.entry());
            EXPECT_GT(text->font->textWidth("ABC", 1.0f), 0.0f);
            // A save keeps the name written.
            JsonValue saved;
            writeJsonValue(*text, saved);
            EXPECT_EQ(saved.find("font")->asString(), "gone");
        }
        area.clearEntities();
    }

    // With no font that reads whole, the line says the texts draw nothing.
    test::writeTextFile(std::string("assets/fonts/") + kDefaultFont + ".fnt", "garbage\n");
    Assets alone(&engine.generalAllocator());
    log.clear();
    alone.loadFont("none_here");
    lines = log.errorLines();
    ASSERT_EQ(lines.size(), 1u) << joined(lines);
    EXPECT_TRUE(has(lines[0],
                    "[assets/fonts/none_here.fnt] the file is missing; no other font reads whole, so the "
                    "texts set in it draw nothing."))
        << lines[0];
}

// A sound file the device refused is not opened again while it stays as it
// was: the sound made anew (its last handle gone, the next entity naming
// it) is silent without a new try, and says nothing more. Written again,
// it is tried again.
TEST_F(DamagedDescriptions, ASoundFileRefusedIsOpenedOnceUntilItIsWritten) {
    int index = 0;
    for (const bool music : {false, true}) {
        SCOPED_TRACE(music ? "music" : "effect");
        const std::string name = "broken" + std::to_string(index++);
        // A damaged Ogg file of its own.
        test::writeTextFile(name + ".ogg", std::string("OggS\0\x02", 6) + std::string(200, '\x55'));
        const std::string path = music ? "assets/audio/music_json/" + name + ".audiostream.json"
                                       : "assets/audio/sfx_json/" + name + ".audiosfx.json";
        test::writeTextFile(path, R"({"name": ")" + name + R"(", "path": ")" + name + R"(.ogg"})");
        assets().addAsset(AssetType::AUDIO, name, path);
        test::LogCapture log;
        const std::uint64_t before = audio::AudioFile::opens();
        for (int i = 0; i < 50; ++i) {
            // Each handle is the only one: the sound is made anew each time.
            const AssetHandle<AudioStream> sound =
                music ? assets().getAudioSource(name) : assets().getAudioSfx(name, false);
            EXPECT_FALSE(sound.isLoaded() && sound->loaded);
        }
        EXPECT_EQ(audio::AudioFile::opens() - before, 1u);
        const std::vector<std::string> lines = log.errorLines();
        ASSERT_EQ(lines.size(), 1u) << joined(lines);
        EXPECT_TRUE(has(lines[0], "the sound [" + name + ".ogg] could not be read")) << lines[0];
    }
    // Mended, it is opened and plays.
    ASSERT_TRUE(test::writeSine("broken0.ogg", 440.0f, 0.5f, 0.1f));
    const std::uint64_t before = audio::AudioFile::opens();
    const AssetHandle<AudioStream> sound = assets().getAudioSfx("broken0", false);
    EXPECT_GT(audio::AudioFile::opens(), before);
    ASSERT_TRUE(sound.isLoaded());
    EXPECT_TRUE(sound->loaded);
}

// A sound description that is not JSON gives its parse error once, however
// many entities and handles name it, and no line about its strings; one
// that is JSON with a value of the wrong kind names the field and the value
// once. Mended, it is read.
TEST_F(DamagedDescriptions, ADamagedSoundDescriptionIsSaidOnce) {
    struct Case {
        const char* what;
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"not JSON", "{\"name\": \"footstep\", \"path\": \"footstep.wav\"", "JSON_PARSE_ERROR"},
        {"with a path of the wrong kind", "{\"name\": \"footstep\", \"path\": 5}",
         "field \"path\": the value 5 is not text"},
    };
    const std::string path = "assets/audio/sfx_json/footstep.audiosfx.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeTextFile(path, c.text);
        assets().addAsset(AssetType::AUDIO, "footstep", path);
        std::string level = R"({"entities": [)";
        for (int i = 0; i < 4; ++i) {
            level += std::string(i ? ", " : "") + R"({"name": "Floor )" + std::to_string(i) + R"(", "components": {"Audio": {"handles":
                {"step": {"name": "footstep", "isLooping": false}}}}})";
        }
        level += "]}";
        test::writeTextFile("assets/areas/steps.area.json", level);
        test::LogCapture log;
        Area area(&engine.generalAllocator());
        area.load("assets/areas/steps.area.json");
        for (int i = 0; i < 4; ++i) EXPECT_FALSE(assets().getAudioSfx("footstep", false).isLoaded());
        const std::vector<std::string> lines = log.errorLines();
        ASSERT_EQ(lines.size(), 1u) << joined(lines);
        EXPECT_TRUE(has(lines[0], path)) << lines[0];
        EXPECT_TRUE(has(lines[0], c.says)) << lines[0];
        if (std::string(c.says) == "JSON_PARSE_ERROR") {
            EXPECT_TRUE(has(lines[0], "Line: 1")) << lines[0];
        }
        area.clearEntities();

        // Mended, the file is read at the next lookup.
        test::writeTextFile(path, "{\"name\": \"footstep\", \"path\": \"footstep.wav\"}");
        log.clear();
        EXPECT_TRUE(assets().getAudioSfx("footstep", false).isLoaded());
        EXPECT_FALSE(has(joined(log.errorLines()), "JSON_PARSE_ERROR")) << joined(log.errorLines());
        EXPECT_FALSE(has(joined(log.errorLines()), "is not text")) << joined(log.errorLines());
    }
}

// A sound description that cannot be read or played — not JSON, a value of
// the wrong kind, a path to an image or to no file — is said once, with its
// file (and the value written, for a wrong kind); playing it afterwards, an
// effect at every step or music at every jump, is silent.
TEST_F(DamagedDescriptions, ADamagedSoundDescriptionPlayedAHundredTimesIsSaidOnce) {
    ASSERT_TRUE(test::writeSine("tone.wav", 440.0f, 0.5f, 0.1f));
    test::writeTextFile("picture.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
    struct Case {
        const char* what;
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"not JSON", R"({"name": "step", "path": "tone.wav")", "JSON_PARSE_ERROR"},
        {"a name of the wrong kind", R"({"name": 5, "path": "tone.wav"})", "field \"name\": the value 5 is not text"},
        {"a path of the wrong kind", R"({"name": "step", "path": [1, 2]})",
         "field \"path\": the value [1, 2] is not text"},
        {"a path to an image", R"({"name": "step", "path": "picture.png"})",
         "field \"path\": the sound [picture.png] could not be read"},
        {"a path to no file", R"({"name": "step", "path": "missing.wav"})",
         "field \"path\": the sound [missing.wav] could not be read"},
    };
    AudioSystem* audio = engine.getSystem<AudioSystem>();
    ASSERT_NE(audio, nullptr);
    int index = 0;
    for (const Case& c : cases) {
        for (const bool music : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (music ? ", music" : ", effect"));
            const std::string name = "sound" + std::to_string(index++);
            const std::string path = music ? "assets/audio/music_json/" + name + ".audiostream.json"
                                           : "assets/audio/sfx_json/" + name + ".audiosfx.json";
            test::writeTextFile(path, c.text);
            assets().addAsset(AssetType::AUDIO, name, path);
            Area area(&engine.generalAllocator());
            Entity* walker = area.createEntity("Walker");
            AudioComponent* component = walker->addComponent<AudioComponent>();
            test::LogCapture log;
            const AssetHandle<AudioStream> sound =
                music ? assets().getAudioSource(name) : assets().getAudioSfx(name, false);
            component->handles.findOrInsert("step") = sound;
            for (int i = 0; i < 100; ++i) {
                if (music) {
                    audio->play(*component->findEffect("step"));
                } else {
                    component->playEffect("step");
                }
            }
            std::vector<std::string> lines;
            for (const auto& e : log.entries()) {
                if (e.level == LOG_ERROR || e.level == LOG_WARNING) lines.push_back(e.text);
            }
            ASSERT_EQ(lines.size(), 1u) << joined(lines);
            EXPECT_TRUE(has(lines[0], "[" + path + "]")) << lines[0];
            EXPECT_TRUE(has(lines[0], c.says)) << lines[0];
            component->handles.clear();
            area.clearEntities();
        }
    }
}

// A damaged prefab with seven instances in a level: its parse error, once,
// and one line naming the level, the prefab and every instance kept as it
// was saved. Spawning it in play adds nothing.
TEST_F(DamagedDescriptions, ADamagedPrefabIsSaidOnceAndItsInstancesInOneLine) {
    const std::string prefab = "assets/prefabs/Drone.prefab.json";
    const std::string level = "assets/areas/drones.area.json";
    test::writeTextFile(prefab, R"({"name": "Drone", "components": {"Sprite": )");
    std::string text = R"({"entities": [)";
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i) {
        names.push_back("Drone " + std::to_string(i));
        text += std::string(i ? ", " : "") + R"({"name": ")" + names.back() +
                R"(", "is instance": true, "prefab_link": {"prefab_path": ")" + prefab +
                R"("}, "components": {"Sprite": {}}})";
    }
    text += "]}";
    test::writeTextFile(level, text);
    Area area(&engine.generalAllocator());
    test::LogCapture log;
    ASSERT_TRUE(area.load(level));
    std::vector<std::string> lines = log.errorLines();
    ASSERT_EQ(lines.size(), 2u) << joined(lines);
    EXPECT_TRUE(has(lines[0], "JSON_PARSE_ERROR")) << lines[0];
    EXPECT_TRUE(has(lines[0], "[" + prefab + "]")) << lines[0];
    EXPECT_TRUE(has(lines[1], "[" + level + "]")) << lines[1];
    EXPECT_TRUE(has(lines[1], "the prefab [" + prefab + "] could not be read")) << lines[1];
    EXPECT_TRUE(has(lines[1], "kept as they were saved")) << lines[1];
    for (const std::string& name : names) EXPECT_TRUE(has(lines[1], "[" + name + "]")) << name << ": " << lines[1];
    for (const std::string& name : names) {
        Entity* e = area.findEntity(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_TRUE(e->hasComponent<SpriteComponent>());
        EXPECT_EQ(e->prefab().prefab_path, prefab);
    }

    log.clear();
    for (int i = 0; i < 3; ++i) assets().instantiatePrefab(area, prefab);
    EXPECT_TRUE(log.errorLines().empty()) << joined(log.errorLines());
    area.clearEntities();
}
