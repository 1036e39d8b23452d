// Seeded changes to the shipped content files: each round takes one shipped
// file (a material, a sprite sheet, a particle effect, the project's
// settings), changes one thing in it at random (a key misspelt at any
// depth, a value of another kind, out of range, not finite, a name naming
// nothing, a key removed or written twice, a list where an object is
// wanted), reads it as the game reads it, and writes back what was read
// through the same tables a save uses. Then either a line names the file and
// the key or field changed, or the value read is the value written; and
// every value no line spoke of is written back as it was.
//
// A failure prints its seed. OSKA_CONTENT_SEED=<seed> replays that one
// round; OSKA_CONTENT_COUNT=<n> runs n rounds (from seed 1) for long runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/asset_io/oska_project_settings.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

enum class Kind { Material, SpriteSheet, Effect, Settings };

struct Shipped {
    Kind kind;
    std::string path;  // below the source tree
    JsonValue json;
};

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Material: return "material";
        case Kind::SpriteSheet: return "sprite sheet";
        case Kind::Effect: return "particle effect";
        case Kind::Settings: return "settings";
    }
    return "";
}

std::vector<Shipped> shippedFiles() {
    namespace fs = std::filesystem;
    std::vector<Shipped> out;
    const fs::path root = fs::path(OSKA_TEST_SOURCE_DIR) / "assets";
    auto add = [&](Kind kind, const fs::path& file) {
        Shipped s{kind, fs::relative(file, OSKA_TEST_SOURCE_DIR).string(), {}};
        JsonValue::parse(s.json, test::readTextFile(file.string()));
        if (s.json.isObject()) out.push_back(std::move(s));
    };
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        auto ends = [&](const std::string& tail) {
            return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (ends(".material.json")) add(Kind::Material, entry.path());
        if (ends(".spritesheet.json")) add(Kind::SpriteSheet, entry.path());
        if (ends(".pfx")) add(Kind::Effect, entry.path());
    }
    add(Kind::Settings, root / "engine_init.json");
    std::sort(out.begin(), out.end(), [](const Shipped& a, const Shipped& b) { return a.path < b.path; });
    return out;
}

// A place in a JSON value: the keys and indices from the root.
struct Step {
    std::string key;  // empty for an index
    std::size_t index = 0;
};
using Place = std::vector<Step>;

void placesOf(const JsonValue& value, Place& at, std::vector<Place>& out) {
    if (value.isObject()) {
        for (const auto& member : value.getObject()) {
            at.push_back({member.key, 0});
            out.push_back(at);
            placesOf(member.value, at, out);
            at.pop_back();
        }
    } else if (value.isArray()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            at.push_back({"", i});
            out.push_back(at);
            placesOf(value.getArray()[i], at, out);
            at.pop_back();
        }
    }
}

JsonValue* at(JsonValue& root, const Place& place, std::size_t depth) {
    JsonValue* v = &root;
    for (std::size_t i = 0; i < depth && v; ++i) {
        v = place[i].key.empty() ? (v->isArray() && place[i].index < v->size() ? &v->getArray()[place[i].index]
                                                                                : nullptr)
                                 : (v->isObject() ? v->find(place[i].key) : nullptr);
    }
    return v;
}

std::string joined(const Place& place) {
    std::string out;
    for (const Step& s : place) {
        if (!out.empty()) out += '/';
        out += s.key.empty() ? std::to_string(s.index) : s.key;
    }
    return out;
}

// The nearest key on the place, from its end: what a line names.
std::string lastKey(const Place& place) {
    for (auto it = place.rbegin(); it != place.rend(); ++it) {
        if (!it->key.empty()) return it->key;
    }
    return {};
}

struct Change {
    std::string text;  // the changed file
    JsonValue json;    // as read back by the parser (the later of keys written twice)
    std::string what;  // for a failure's message
    std::string key;   // the key a line must name when the value is not read as written
    Place place;       // where the change is
};

Change change(const JsonValue& original, std::mt19937& random) {
    Change out;
    out.json = original;
    std::vector<Place> places;
    Place scratch;
    placesOf(out.json, scratch, places);
    const Place place = places[random() % places.size()];
    out.place = place;
    out.key = lastKey(place);
    JsonValue* value = at(out.json, place, place.size());
    JsonValue* parent = at(out.json, place, place.size() - 1);
    const bool keyed = !place.back().key.empty();
    const int kind = static_cast<int>(random() % 8);
    std::string duplicate;  // a key written twice: the text is made by hand
    switch (kind) {
        case 0: {  // a key misspelt
            if (!keyed) break;
            std::string misspelt = place.back().key;
            const std::size_t i = random() % (misspelt.size() + 1);
            misspelt.insert(i, 1, static_cast<char>('a' + random() % 26));
            JsonValue rebuilt;
            rebuilt.setObject();
            for (const auto& m : parent->getObject())
                rebuilt[m.key == place.back().key ? misspelt : std::string(m.key)] = m.value;
            *parent = rebuilt;
            out.key = misspelt;
            out.what = "the key \"" + place.back().key + "\" misspelt \"" + misspelt + "\"";
            break;
        }
        case 1:  // a value of another kind
            if (value->isString())
                value->setNumber(7);
            else if (value->isNumber())
                value->setString("seven");
            else if (value->isBool())
                value->setNumber(1);
            else
                value->setString("text");
            out.what = "a value of another kind";
            break;
        case 2:  // out of range
            value->setNumber(random() % 2 ? -1e30 : 4294967296.0 * 3);
            out.what = "a number out of range";
            break;
        case 3:  // not finite: 1e400 reads as an infinity
            value->setNumber(HUGE_VAL);
            out.what = "a number not finite";
            break;
        case 4:  // a name naming nothing
            value->setString("assets/nothing/here_" + std::to_string(random() % 1000) + ".png");
            out.what = "a name naming nothing";
            break;
        case 5:  // a key removed
            if (!keyed) break;
            {
                JsonValue rebuilt;
                rebuilt.setObject();
                for (const auto& m : parent->getObject())
                    if (!(m.key == place.back().key)) rebuilt[std::string(m.key)] = m.value;
                *parent = rebuilt;
            }
            out.what = "the key \"" + place.back().key + "\" removed";
            break;
        case 6:  // a key written twice, with the same value: read once, saved once
            if (!keyed) break;
            duplicate = place.back().key;
            out.what = "the key \"" + duplicate + "\" written twice";
            break;
        case 7:  // a list where an object is wanted
            value->setArray();
            out.what = "a list in place of the value";
            break;
    }
    if (out.what.empty()) {  // an index had no key to change: change its value's kind
        value->setString("text");
        out.what = "a value of another kind";
    }
    if (duplicate.empty()) {
        out.text = JsonValue::toString(out.json, true);
    } else {
        // Marked under a name of its own, then written out twice by hand.
        const std::string mark = "@@written twice@@";
        JsonValue marked = out.json;
        JsonValue* markedParent = at(marked, place, place.size() - 1);
        JsonValue rebuilt;
        rebuilt.setObject();
        for (const auto& m : markedParent->getObject())
            rebuilt[m.key == duplicate ? mark : std::string(m.key)] = m.value;
        *markedParent = rebuilt;
        out.text = JsonValue::toString(marked, true);
        JsonValue name(duplicate);
        const std::string key = JsonValue::toString(name, false) + ": ";
        const std::size_t found = out.text.find("\"" + mark + "\"");
        const std::size_t colon = out.text.find(':', found);
        out.text.replace(found, colon + 1 - found, key + JsonValue::toString(*value, false) + ", " + key);
    }
    out.what += " at \"" + joined(place) + "\"";
    return out;
}

// The fields the lines name for the file (between `field "` and `": `).
std::vector<std::string> fieldsNamed(const std::vector<std::string>& lines, const std::string& file, bool& whole) {
    std::vector<std::string> out;
    whole = false;
    const std::string marker = "[" + file + "]";
    for (const std::string& line : lines) {
        const std::size_t m = line.find(marker);
        if (m == std::string::npos) continue;
        const std::size_t f = line.find(" field \"", m);
        if (f == std::string::npos || f > m + marker.size() + 1) {
            whole = true;
            continue;
        }
        const std::size_t start = f + 8;
        const std::size_t end = line.find("\": ", start);
        if (end != std::string::npos) out.push_back(line.substr(start, end - start));
    }
    return out;
}

// Numbers within a float's precision; the rest exactly.
bool sameValue(const JsonValue& a, const JsonValue& b) {
    if (a.isNumber() && b.isNumber()) {
        const double x = a.getNumber(), y = b.getNumber();
        return x == y || std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(x));
    }
    if (a.kind() != b.kind()) return false;
    if (a.isString()) return a.getString() == b.getString();
    if (a.isBool()) return a.getBool() == b.getBool();
    if (a.isArray()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a.getArray()[i], b.getArray()[i])) return false;
        return true;
    }
    if (a.isObject()) {
        for (const auto& m : a.getObject()) {
            const JsonValue* other = b.find(m.key);
            if (!other || !sameValue(m.value, *other)) return false;
        }
        return true;
    }
    return true;
}

// Every leaf of `written` whose path no named field is on (and which is not
// below a key the file's lines name) is in `saved` as written; the first
// that is not, or empty.
std::string firstLost(const JsonValue& written, const JsonValue& saved, const std::vector<std::string>& named,
                      Place& place) {
    const std::string path = joined(place);
    for (const std::string& field : named) {
        if (path.find(field) != std::string::npos || field.find(path) != std::string::npos) return {};
    }
    if (written.isObject()) {
        if (!saved.isObject()) return path + " (not an object when saved)";
        for (const auto& m : written.getObject()) {
            const JsonValue* s = saved.find(m.key);
            place.push_back({m.key, 0});
            const std::string lost = s ? firstLost(m.value, *s, named, place) : joined(place) + " (left out)";
            place.pop_back();
            if (!lost.empty()) return lost;
        }
        return {};
    }
    if (written.isArray()) {
        if (!saved.isArray() || saved.size() != written.size()) return path + " (another length when saved)";
        for (std::size_t i = 0; i < written.size(); ++i) {
            place.push_back({"", i});
            const std::string lost = firstLost(written.getArray()[i], saved.getArray()[i], named, place);
            place.pop_back();
            if (!lost.empty()) return lost;
        }
        return {};
    }
    if (!sameValue(written, saved)) {
        return path + " (written " + jsonValueAsWritten(written) + ", saved " + jsonValueAsWritten(saved) + ")";
    }
    return {};
}

struct SeededContent : test::WorldFixture {
    void SetUp() override {
        // The shipped assets, as the game finds them: their names lead into
        // the source tree's assets folder.
        std::filesystem::create_directory_symlink(std::filesystem::path(OSKA_TEST_SOURCE_DIR) / "assets", "assets");
        assets().scanAssetFolders();
        files = shippedFiles();
    }

    // Reads the changed file as the game reads its kind, and writes back
    // what was read through the tables a save uses.
    JsonValue readAndSave(Kind kind, const std::string& path, std::uint64_t round) {
        JsonValue saved;
        switch (kind) {
            case Kind::Material: {
                AssetHandle<RenderMaterial2> m = assets().loadMaterial("round " + std::to_string(round), path);
                if (m.isLoaded()) writeJsonMembers(*m.get(), saved);
                break;
            }
            case Kind::SpriteSheet: {
                AssetHandle<SpriteSheet> s = assets().loadSpriteSheet("round " + std::to_string(round), path);
                saved.setObject();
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
        }
        return saved;
    }

    // One round; an empty text when it holds.
    std::string round(std::uint64_t seed) {
        std::mt19937 random(static_cast<std::uint32_t>(seed));
        // A kind first, then one of its files: every kind is changed as often.
        const Kind kind = static_cast<Kind>(random() % 4);
        std::vector<const Shipped*> ofKind;
        for (const Shipped& s : files)
            if (s.kind == kind) ofKind.push_back(&s);
        const Shipped& file = *ofKind[random() % ofKind.size()];
        const Change changed = change(file.json, random);
        // Each round's file is new to the said-once memory: a mistake met in
        // an earlier round is said again here.
        const std::string path = file.kind == Kind::Settings
                                     ? std::string(ProjectSettings::kPath)
                                     : "changed/" + std::to_string(seed) + "/" +
                                           std::filesystem::path(file.path).filename().string();
        if (file.kind == Kind::Settings) {
            std::filesystem::remove("assets");
            std::filesystem::create_directories("assets");
        }
        test::writeTextFile(path, changed.text);
        // ... and read as a level's first second is: a slow build's rounds
        // are not held to the lines a second of a level played on.
        if (SaidOnce* memory = SaidOnce::current()) {
            memory->forget(path);
            memory->levelStarted();
        }
        test::LogCapture log;
        const JsonValue saved = readAndSave(file.kind, path, seed);
        const std::vector<std::string> lines = test::mistakeLines(log);
        if (file.kind == Kind::Settings) {
            std::filesystem::remove_all("assets");
            std::filesystem::create_directory_symlink(std::filesystem::path(OSKA_TEST_SOURCE_DIR) / "assets",
                                                      "assets");
        }
        ++kinds[static_cast<int>(file.kind)];

        bool whole = false;
        const std::vector<std::string> named = fieldsNamed(lines, path, whole);
        if (whole) return {};  // the file as a whole was said
        std::string failure;
        // The key changed is named, or its value is read as written.
        bool keyNamed = false;
        for (const std::string& field : named) keyNamed = keyNamed || field.find(changed.key) != std::string::npos;
        if (!keyNamed) {
            Place place;
            const std::string lost = firstLost(changed.json, saved, named, place);
            if (!lost.empty()) failure = "a value was not read as written and no line named it: " + lost;
        } else {
            Place place;
            const std::string lost = firstLost(changed.json, saved, named, place);
            if (!lost.empty()) failure = "a value no line spoke of was not written back: " + lost;
        }
        if (failure.empty()) return {};
        return "seed " + std::to_string(seed) + " (OSKA_CONTENT_SEED=" + std::to_string(seed) + "): " + kindName(file.kind) +
               " " + file.path + ", " + changed.what + ": " + failure + "\n" + test::joinedLines(lines) + "\n" +
               changed.text.substr(0, 2000);
    }

    std::vector<Shipped> files;
    int kinds[4] = {};
};

TEST_F(SeededContent, EachChangeIsSaidOrReadAsWrittenAndASaveKeepsTheRest) {
    ASSERT_FALSE(files.empty());
    std::uint64_t first = 1, count = 400;
    if (const char* seed = std::getenv("OSKA_CONTENT_SEED")) {
        first = std::strtoull(seed, nullptr, 10);
        count = 1;
    } else if (const char* n = std::getenv("OSKA_CONTENT_COUNT")) {
        count = std::strtoull(n, nullptr, 10);
    }
    std::size_t failures = 0;
    for (std::uint64_t seed = first; seed < first + count && failures < 5; ++seed) {
        const std::string failure = round(seed);
        if (failure.empty()) continue;
        ++failures;
        ADD_FAILURE() << failure;
    }
    std::printf("changed files read: %llu (materials %d, sprite sheets %d, particle effects %d, settings %d)\n",
                static_cast<unsigned long long>(count), kinds[0], kinds[1], kinds[2], kinds[3]);
}

}  // namespace
