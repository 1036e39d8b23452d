// Seeded changes to the shipped content files the engine reads on its own:
// each round takes one shipped file of one kind — a material
// (*.material.json), a sprite sheet (*.spritesheet.json), a particle effect
// (*.pfx), the project's settings (engine_init.json), a sound description
// (*.audiosfx.json, *.audiostream.json) or a font (*.fnt) — changes one
// thing in it at random and reads it as the game reads it. A JSON file gets
// a key misspelt at any depth, a value of another kind, out of range, not
// finite, a name naming nothing, a key removed or written twice, or a list
// where an object is wanted; a font gets, in one line, a key misspelt, a
// value of another kind, out of range or not finite, or the line cut short,
// removed or given twice. What was read is written back through the tables a
// save uses (a font: its metrics back in the descriptor's pixels). Then
// either a line names the file and the key, field or line changed, or the
// value read is the value written; and every value no line spoke of is
// written back as it was. Levels and prefabs, which hold the game's
// behaviours, are changed by the game's own seeded test.
//
// A failure prints its seed. OSKA_CONTENT_SEED=<seed> replays that one
// round; OSKA_CONTENT_COUNT=<n> runs n rounds (from OSKA_CONTENT_FIRST, 1
// unless given) for long runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/asset_io/oska_project_settings.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "support/oska_seeded_content.h"
#include "support/oska_world_fixture.h"

using namespace oska;
namespace seeded = oska::test::seeded;
namespace fs = std::filesystem;

namespace {

enum class Kind { Material, SpriteSheet, Effect, Settings, SoundEffect, MusicStream, Font };
constexpr int kKinds = 7;

struct Shipped {
    Kind kind;
    std::string path;  // below the source tree
    std::string text;
    JsonValue json;    // a JSON file's value
    std::vector<seeded::Place> places;
};

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Material: return "material";
        case Kind::SpriteSheet: return "sprite sheet";
        case Kind::Effect: return "particle effect";
        case Kind::Settings: return "settings";
        case Kind::SoundEffect: return "sound effect";
        case Kind::MusicStream: return "music stream";
        case Kind::Font: return "font";
    }
    return "";
}

bool endsWith(const std::string& name, const std::string& tail) {
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<Shipped> shippedFiles() {
    std::vector<Shipped> out;
    const fs::path root = fs::path(OSKA_TEST_SOURCE_DIR) / "assets";
    auto add = [&](Kind kind, const fs::path& file) {
        Shipped s{kind, fs::relative(file, OSKA_TEST_SOURCE_DIR).string(), test::readTextFile(file.string()), {}, {}};
        if (kind != Kind::Font) {
            JsonValue::parse(s.json, s.text);
            if (!s.json.isObject()) return;
            s.places = seeded::placesOf(s.json);
        }
        out.push_back(std::move(s));
    };
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (endsWith(name, ".material.json")) add(Kind::Material, entry.path());
        if (endsWith(name, ".spritesheet.json")) add(Kind::SpriteSheet, entry.path());
        if (endsWith(name, ".pfx")) add(Kind::Effect, entry.path());
        if (endsWith(name, ".audiosfx.json")) add(Kind::SoundEffect, entry.path());
        if (endsWith(name, ".audiostream.json")) add(Kind::MusicStream, entry.path());
        if (endsWith(name, ".fnt")) add(Kind::Font, entry.path());
    }
    add(Kind::Settings, root / "engine_init.json");
    std::sort(out.begin(), out.end(), [](const Shipped& a, const Shipped& b) { return a.path < b.path; });
    return out;
}

// ---- a font descriptor as values ---------------------------------------------

// A font line's key in the values below: the line's first word, and a
// character's id ("<char 65>"), so that no key is inside another.
std::string fontLineKey(const std::string& line) {
    const std::size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    if (kind != "char") return "<" + kind + ">";
    const std::size_t id = line.find(" id=");
    if (id == std::string::npos) return "<char>";
    const std::size_t end = line.find(' ', id + 4);
    return "<char " + line.substr(id + 4, end == std::string::npos ? std::string::npos : end - id - 4) + ">";
}

// The metrics a font reader keeps, as the descriptor writes them: the
// "common" line's and every character's. A value that is no number is
// kept as text.
const char* const kCommonKeys[] = {"lineHeight", "base", "scaleW", "scaleH", "pages"};
const char* const kCharKeys[] = {"x", "y", "width", "height", "xoffset", "yoffset", "xadvance", "page"};

JsonValue fontAsWritten(const std::string& text, int& nominal) {
    JsonValue out;
    out.setObject();
    nominal = 12;
    for (const std::string& line : seeded::linesOf(text)) {
        const std::string kind = line.substr(0, line.find(' '));
        if (kind != "common" && kind != "char" && kind != "info") continue;
        JsonValue values;
        values.setObject();
        for (std::size_t i = line.find(' '); i != std::string::npos && i < line.size();) {
            while (i < line.size() && line[i] == ' ') ++i;
            const std::size_t j = std::min(line.find(' ', i), line.size());
            const std::string word = line.substr(i, j - i);
            i = j;
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            const auto& keys = kind == "common" ? std::vector<std::string>(std::begin(kCommonKeys), std::end(kCommonKeys))
                                                : std::vector<std::string>(std::begin(kCharKeys), std::end(kCharKeys));
            if (kind == "info") {
                if (key == "size") nominal = std::atoi(value.c_str()) > 0 ? std::atoi(value.c_str()) : 12;
                continue;
            }
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
            char* end = nullptr;
            const double number = std::strtod(value.c_str(), &end);
            if (!value.empty() && end == value.c_str() + value.size())
                values[key] = number;
            else
                values[key] = value;
        }
        if (kind != "info") out[fontLineKey(line)] = values;
    }
    return out;
}

// What the font read holds, as the descriptor writes it (its metrics back
// in pixels of the page at its size): every character with a glyph.
JsonValue fontAsRead(const BitmapFont& font, int nominal) {
    JsonValue out;
    out.setObject();
    const double b = Camera::fontUnit() / static_cast<double>(nominal);
    const double perX = 16.0 / Camera::renderWidth(), perY = 9.0 / Camera::renderHeight();
    JsonValue& common = out["<common>"];
    common.setObject();
    common["lineHeight"] = font.lineHeight / perY / b;
    common["base"] = font.base;
    common["scaleW"] = font.scaleW;
    common["scaleH"] = font.scaleH;
    common["pages"] = font.pages;
    for (int c = 0; c < 256; ++c) {
        const BitmapFont::Glyph& g = font.glyphs[c];
        if (g.u == 0 && g.v == 0 && g.uvWidth == 0 && g.uvHeight == 0 && g.offsetX == 0 && g.offsetY == 0 &&
            g.xAdvance == 0 && g.page == 0)
            continue;
        JsonValue& values = out["<char " + std::to_string(c) + ">"];
        values.setObject();
        values["x"] = g.u * font.scaleW;
        values["y"] = g.v * font.scaleH;
        values["width"] = g.uvWidth * font.scaleW;
        values["height"] = g.uvHeight * font.scaleH;
        values["xoffset"] = g.offsetX / perX / b;
        values["yoffset"] = g.offsetY / perY / b;
        values["xadvance"] = g.xAdvance / perX / b;
        values["page"] = g.page;
    }
    return out;
}

// The lines a font's lines name ("[path] line 6: ..."), as the keys of
// those lines in the changed text; `whole` when a line says another font
// stands in, or that what could be read is used (the damage of the file).
std::vector<std::string> fontLinesNamed(const std::vector<std::string>& said, const std::string& path,
                                        const std::string& text, bool& whole) {
    std::vector<std::string> out;
    whole = false;
    const std::vector<std::string> lines = seeded::linesOf(text);
    const std::string marker = "[" + path + "] line ";
    for (const std::string& s : said) {
        const std::size_t m = s.find(marker);
        if (m == std::string::npos) continue;
        if (s.find("stands in for it") != std::string::npos || s.find("what could be read of it") != std::string::npos) {
            whole = true;
            continue;
        }
        const std::size_t n = std::strtoul(s.c_str() + m + marker.size(), nullptr, 10);
        if (n >= 1 && n <= lines.size()) out.push_back(fontLineKey(lines[n - 1]));
    }
    return out;
}

// ---- the fixture ---------------------------------------------------------------

struct SeededContent : test::WorldFixture {
    void SetUp() override {
        // The shipped assets, as the game finds them: their names lead into
        // the source tree's assets folder. The fonts folder and the settings
        // file are the working folder's own, so that a changed font and
        // changed settings can stand beside the shipped ones.
        const fs::path source = fs::path(OSKA_TEST_SOURCE_DIR) / "assets";
        fs::create_directory("assets");
        for (const auto& entry : fs::directory_iterator(source)) {
            const std::string name = entry.path().filename().string();
            if (name == "fonts" || name == "engine_init.json") continue;
            if (entry.is_directory())
                fs::create_directory_symlink(entry.path(), fs::path("assets") / name);
            else
                fs::create_symlink(entry.path(), fs::path("assets") / name);
        }
        fs::create_directory("assets/fonts");
        for (const auto& entry : fs::directory_iterator(source / "fonts"))
            fs::create_symlink(entry.path(), fs::path("assets/fonts") / entry.path().filename());
        fs::create_symlink(source / "engine_init.json", "assets/engine_init.json");
        // Sounds are made on a device of their own (nothing is played).
        audio = engine.addSystem<AudioSystem>();
        audio->outputMode = audio::OutputMode::Manual;
        audio->onInitialize(engine);
        assets().scanAssetFolders();
        files = shippedFiles();
    }
    void TearDown() override { audio->loadedSounds().clear(); }

    // Reads the changed file as the game reads its kind, and writes back
    // what was read through the tables a save uses.
    JsonValue readAndSave(const Shipped& file, const std::string& path, const std::string& text, std::uint64_t round) {
        JsonValue saved;
        saved.setObject();
        switch (file.kind) {
            case Kind::Material: {
                AssetHandle<RenderMaterial2> m = assets().loadMaterial("round " + std::to_string(round), path);
                if (m.isLoaded()) writeJsonMembers(*m.get(), saved);
                break;
            }
            case Kind::SpriteSheet: {
                AssetHandle<SpriteSheet> s = assets().loadSpriteSheet("round " + std::to_string(round), path);
                if (!s.isLoaded()) break;
                JsonValue& animations = saved["animations"];
                animations.setObject();
                for (const auto& entry : s->animations) writeJsonValue(entry.value, animations[entry.key]);
                writeJsonValue(s->frameUVs, saved["frame_uvs"]);
                break;
            }
            case Kind::Effect: {
                ParticleRendererSystem effects;
                writeJsonMembers(effects.spawnEffect(path, {}, 1.0f, 0.0f, false), saved);
                break;
            }
            case Kind::Settings: {
                ProjectSettings settings;
                settings.load();
                writeJsonMembers(settings, saved);
                break;
            }
            case Kind::SoundEffect:
            case Kind::MusicStream: {
                // As the editor writes a description: the name it is known
                // by, the sound's file (made from it, so read as written), and
                // a stream's tempo and loop.
                const AssetHandle<AudioStream> sound = file.kind == Kind::SoundEffect
                                                           ? assets().loadAudioSfx(path, false)
                                                           : assets().loadAudioSource(path);
                if (!sound.entry() || sound.entry()->path != path) break;
                const AudioStream* stream = sound.get();
                saved["name"] = sound.entry()->name;
                const JsonValue* written = writtenJson.find("path");
                if (stream && stream->loaded && written) saved["path"] = *written;
                if (stream && file.kind == Kind::MusicStream) {
                    saved["bpm"] = stream->bpm;
                    saved["loopbar"] = JsonValue(JsonValue::ArrayType{stream->startBar, stream->loopBar});
                }
                audio->loadedSounds().clear();
                break;
            }
            case Kind::Font: {
                const std::string name = fs::path(path).stem().string();
                const AssetHandle<BitmapFont> font = assets().loadFont(name);
                int nominal = 12;
                fontAsWritten(text, nominal);
                if (font.get()) saved = fontAsRead(*font.get(), nominal);
                break;
            }
        }
        return saved;
    }

    // A font's text copied under another name: its page names the copy's
    // texture, as it names its own in the shipped file.
    static std::string pageNamed(std::string text, const std::string& shippedStem, const std::string& name) {
        const std::string from = "file=\"" + shippedStem + ".png\"";
        const std::string to = "file=\"" + name + ".png\"";
        if (const std::size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }

    // One round; an empty text when it holds.
    std::string round(std::uint64_t seed) {
        std::mt19937 random(static_cast<std::uint32_t>(seed));
        // A kind first, then one of its files: every kind is changed as often.
        const Kind kind = static_cast<Kind>(random() % kKinds);
        std::vector<const Shipped*> ofKind;
        for (const Shipped& s : files)
            if (s.kind == kind) ofKind.push_back(&s);
        if (ofKind.empty()) return std::string("no shipped ") + kindName(kind) + " file";
        const Shipped& file = *ofKind[random() % ofKind.size()];
        std::string text, what, key;
        if (kind == Kind::Font) {
            const seeded::LineChange changed = seeded::changeLine(file.text, random);
            text = changed.text;
            what = changed.what;
            int nominal = 12;
            writtenJson = fontAsWritten(text, nominal);
            const std::vector<std::string> lines = seeded::linesOf(file.text);
            key = fontLineKey(lines[static_cast<std::size_t>(changed.line) - 1]);
        } else {
            const seeded::Change changed = seeded::change(file.json, file.places, random);
            text = changed.text;
            what = changed.what;
            key = changed.key;
            writtenJson = changed.json;
        }
        // Each round's file is new to the said-once memory: a mistake met in
        // an earlier round is said again here.
        const std::string stem = fs::path(file.path).filename().string();
        std::string path = "changed/" + std::to_string(seed) + "/" + stem;
        if (kind == Kind::Settings) path = ProjectSettings::kPath;
        if (kind == Kind::Font) {
            // A font is found by its name in the fonts folder, beside its page.
            const std::string name = "changed_" + std::to_string(seed) + "_" + fs::path(stem).stem().string();
            path = "assets/fonts/" + name + ".fnt";
            fs::create_symlink(fs::path(OSKA_TEST_SOURCE_DIR) / fs::path(file.path).replace_extension(".png"),
                               "assets/fonts/" + name + ".png");
            text = pageNamed(text, fs::path(stem).stem().string(), name);
        }
        fs::remove(path);
        test::writeTextFile(path, text);
        // ... and read as a level's first second is: a slow build's rounds
        // are not held to the lines a second of a level played on.
        if (SaidOnce* memory = SaidOnce::current()) {
            memory->forget(path);
            memory->levelStarted();
        }
        test::LogCapture log;
        const JsonValue saved = readAndSave(file, path, text, seed);
        const std::vector<std::string> lines = test::mistakeLines(log);
        if (kind == Kind::Settings) {
            fs::remove(path);
            fs::create_symlink(fs::path(OSKA_TEST_SOURCE_DIR) / "assets" / "engine_init.json", path);
        }
        if (kind == Kind::Font) {
            fs::remove(path);
            fs::remove(fs::path(path).replace_extension(".png"));
        }
        ++kinds[static_cast<int>(kind)];

        // What each line says the field holds is what it holds.
        std::string failure;
        if (kind != Kind::Font) failure = falseLine(file, seed, path, lines, saved);

        bool whole = false;
        const std::vector<std::string> named =
            kind == Kind::Font ? fontLinesNamed(lines, path, text, whole) : seeded::fieldsNamed(lines, path, whole);
        if (failure.empty() && !whole) failure = seeded::checkRound(writtenJson, saved, named, key);
        if (failure.empty()) return {};
        return std::string(kindName(kind)) + " " + file.path + ", " + what + ": " + failure + "\n" +
               test::joinedLines(lines) + "\n" + text.substr(0, 2000);
    }

    // The first line whose words about what its field holds are false (see
    // seeded::falseLine), or empty. What a field keeps as its default is
    // what a read of the file without that field's key saves.
    std::string falseLine(const Shipped& file, std::uint64_t seed, const std::string& path,
                          const std::vector<std::string>& lines, const JsonValue& saved) {
        const JsonValue written = writtenJson;
        std::vector<std::unique_ptr<JsonValue>> defaults;
        const auto heldAt = [&](const seeded::SaidLine& l) { return seeded::atPath(saved, l.field); };
        const auto writtenAt = [&](const seeded::SaidLine& l) { return seeded::atPath(written, l.field); };
        const auto byDefault = [&](const seeded::SaidLine& l) -> const JsonValue* {
            // The settings are read by their one name; a sound description
            // registers the name it gives once.
            if (file.kind == Kind::Settings || file.kind == Kind::SoundEffect || file.kind == Kind::MusicStream)
                return nullptr;
            const std::size_t slash = l.field.rfind('/');
            JsonValue without = written;
            JsonValue* parent = slash == std::string::npos
                                    ? &without
                                    : const_cast<JsonValue*>(seeded::atPath(without, l.field.substr(0, slash)));
            const std::string key = l.field.substr(slash == std::string::npos ? 0 : slash + 1);
            if (!parent || !parent->isObject() || !parent->find(key)) return nullptr;
            parent->getObject().remove(key);
            const std::string again = "changed/" + std::to_string(seed) + "/default" + std::to_string(defaults.size()) +
                                      "/" + fs::path(path).filename().string();
            test::writeTextFile(again, JsonValue::toString(without, true));
            if (SaidOnce* memory = SaidOnce::current()) memory->forget(again);
            defaults.push_back(std::make_unique<JsonValue>(readAndSave(
                file, again, JsonValue::toString(without, true), seed + ((std::uint64_t{1} + defaults.size()) << 40))));
            writtenJson = written;
            return seeded::atPath(*defaults.back(), l.field);
        };
        const std::string failure = seeded::falseLine(lines, path, heldAt, writtenAt, byDefault, linesChecked);
        writtenJson = written;
        return failure;
    }

    AudioSystem* audio = nullptr;
    std::vector<Shipped> files;
    JsonValue writtenJson;  // the changed file's values
    int kinds[kKinds] = {};
    std::size_t linesChecked = 0;  // lines whose words were checked against what was read
};

TEST_F(SeededContent, EachChangeIsSaidOrReadAsWrittenAndASaveKeepsTheRest) {
    ASSERT_FALSE(files.empty());
    seeded::runRounds(400, [&](std::uint64_t seed) { return round(seed); });
    int count = 0;
    for (const int n : kinds) count += n;
    std::printf("changed files read: %d (", count);
    for (int k = 0; k < kKinds; ++k) std::printf("%s%s %d", k ? ", " : "", kindName(static_cast<Kind>(k)), kinds[k]);
    std::printf("), lines checked against what was read: %zu\n", linesChecked);
}

// The unchanged shipped files read as they are written: the check holds
// for them, so a failure of a changed one is the change's.
TEST_F(SeededContent, EachShippedFileReadsAsWritten) {
    std::uint64_t each = 1u << 30;  // asset names no round takes
    for (const Shipped& file : files) {
        ++each;
        if (file.kind == Kind::Settings) continue;  // read by its fixed name, checked by the rounds
        const std::string stem = fs::path(file.path).filename().string();
        std::string path = "unchanged/" + stem;
        std::string text = file.text;
        if (file.kind == Kind::Font) {
            const std::string name = "unchanged_" + fs::path(stem).stem().string();
            path = "assets/fonts/" + name + ".fnt";
            fs::create_symlink(fs::path(OSKA_TEST_SOURCE_DIR) / fs::path(file.path).replace_extension(".png"),
                               fs::path(path).replace_extension(".png"));
            text = pageNamed(text, fs::path(stem).stem().string(), name);
        }
        test::writeTextFile(path, text);
        int nominal = 12;
        writtenJson = file.kind == Kind::Font ? fontAsWritten(text, nominal) : file.json;
        test::LogCapture log;
        const JsonValue saved = readAndSave(file, path, text, each);
        EXPECT_EQ(test::mistakeLines(log), std::vector<std::string>{}) << file.path;
        EXPECT_EQ(seeded::checkRound(writtenJson, saved, {}, ""), "") << file.path;
    }
}

}  // namespace
