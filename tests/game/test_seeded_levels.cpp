// Seeded changes to the shipped levels (*.area.json) and prefabs
// (*.prefab.json), which hold the game's behaviours: each round takes one
// shipped file, changes one thing at one of all its places at random (a key
// misspelt at any depth, a value of another kind, out of range, not finite,
// a name naming nothing, a key removed or written twice, a list where an
// object is wanted), reads it as the game reads it — a level loaded into an
// area, a prefab read and made an instance of — and writes back what was
// read through the tables a save uses (a level's save; the instance copied
// into a prefab, as the editor applies one). Then either a line names the
// file and the key or field changed, or the value read is the value
// written; and every value no line spoke of is written back as it was.
// What a save adds of its own (defaults for keys left out, the engine's own
// keys) is not looked at. The other kinds of content are changed by the
// engine's seeded content test.
//
// A failure prints its seed. OSKA_CONTENT_SEED=<seed> replays that one
// round; OSKA_CONTENT_COUNT=<n> runs n rounds (from OSKA_CONTENT_FIRST, 1
// unless given) for long runs. A level round costs far more than a prefab
// round (the main level has thousands of lines), so a level is changed in
// one round of eight.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/ecs/oska_entity.h"
#include "support/oska_seeded_content.h"
#include "support/oska_world_fixture.h"

using namespace oska;
namespace seeded = oska::test::seeded;
namespace fs = std::filesystem;

namespace {

enum class Kind { Level, Prefab };

struct Shipped {
    Kind kind;
    std::string path;  // below the source tree
    JsonValue json;
    std::vector<seeded::Place> places;
};

std::vector<Shipped> shippedFiles() {
    std::vector<Shipped> out;
    const fs::path root = fs::path(OSKA_TEST_SOURCE_DIR) / "assets";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        const bool level = name.ends_with(".area.json"), prefab = name.ends_with(kPrefabFileSuffix);
        if (!level && !prefab) continue;
        Shipped s{level ? Kind::Level : Kind::Prefab, fs::relative(entry.path(), OSKA_TEST_SOURCE_DIR).string(), {},
                  {}};
        JsonValue::parse(s.json, test::readTextFile(entry.path().string()));
        if (!s.json.isObject()) continue;
        s.places = seeded::placesOf(s.json);
        if (!s.places.empty()) out.push_back(std::move(s));
    }
    std::sort(out.begin(), out.end(), [](const Shipped& a, const Shipped& b) { return a.path < b.path; });
    return out;
}

// A collider's polygon is kept as its hull, counter-clockwise from a vertex
// of its own choosing and moved onto its centroid: the vertices saved are
// the written ones that make the hull, in any order, all moved by one
// offset, within a float's precision of the polygon's largest coordinate.
bool samePolygon(const std::string& path, const JsonValue& written, const JsonValue& saved, bool& same) {
    if (!path.ends_with("polygon_vertices") || !written.isArray()) return false;
    using Point = std::pair<double, double>;
    std::vector<Point> a, b;
    auto points = [](const JsonValue& list, std::vector<Point>& out) {
        for (const JsonValue& v : list.getArray()) {
            // A coordinate left out is 0, as a vector's are.
            const JsonValue* x = v.isObject() ? v.find("x") : nullptr;
            const JsonValue* y = v.isObject() ? v.find("y") : nullptr;
            if (!v.isObject() || (x && !x->isNumber()) || (y && !y->isNumber())) return false;
            out.push_back({x ? x->getNumber() : 0.0, y ? y->getNumber() : 0.0});
        }
        return true;
    };
    if (!points(written, a) || a.size() < 3) return false;
    same = false;
    if (!saved.isArray() || !points(saved, b) || b.size() < 3 || b.size() > a.size()) return true;
    double largest = 1.0;
    for (const auto& [x, y] : a) largest = std::max({largest, std::fabs(x), std::fabs(y)});
    const auto near = [&](const Point& p, const Point& q, const Point& offset) {
        return std::fabs(p.first - offset.first - q.first) <= 1e-5 * largest &&
               std::fabs(p.second - offset.second - q.second) <= 1e-5 * largest;
    };
    for (const Point& first : a) {
        const Point offset{b[0].first - first.first, b[0].second - first.second};
        bool all = true;
        for (const Point& p : b) {
            bool found = false;
            for (const Point& q : a) found = found || near(p, q, offset);
            all = all && found;
        }
        if (all) {
            same = true;
            break;
        }
    }
    return true;
}

struct SeededLevels : test::LevelWorldFixture {
    void SetUp() override {
        // The fonts are there before the engine starts, as in the game: the
        // texts of the shipped levels name them.
        fs::create_directories("assets");
        fs::create_directory_symlink(fs::path(OSKA_TEST_SOURCE_DIR) / "assets" / "fonts", "assets/fonts");
        LevelWorldFixture::SetUp();
        // The shipped assets, as the game finds them: their names lead into
        // the source tree's assets folder (the init script the fixture wrote
        // stays the working folder's own).
        const fs::path source = fs::path(OSKA_TEST_SOURCE_DIR) / "assets";
        for (const auto& entry : fs::directory_iterator(source)) {
            const fs::path here = fs::path("assets") / entry.path().filename();
            if (fs::exists(here)) continue;
            if (entry.is_directory())
                fs::create_directory_symlink(entry.path(), here);
            else
                fs::create_symlink(entry.path(), here);
        }
        assets().scanAssetFolders();
        files = shippedFiles();
    }

    // The behaviours' data of `from` (an entity and its children) in place of
    // the one `to` holds.
    static void takeBehaviourData(JsonValue& to, JsonValue& from) {
        if (!to.isObject() || !from.isObject()) return;
        if (JsonValue* data = from.find("behavior_data")) to["behavior_data"] = *data;
        JsonValue* toChildren = to.find("children");
        JsonValue* fromChildren = from.find("children");
        if (!toChildren || !fromChildren || !toChildren->isArray() || !fromChildren->isArray()) return;
        for (std::size_t i = 0; i < std::min(toChildren->size(), fromChildren->size()); ++i)
            takeBehaviourData(toChildren->getArray()[i], fromChildren->getArray()[i]);
    }

    // Reads the changed file as the game reads its kind, and writes back
    // what was read as a save writes it.
    JsonValue readAndSave(Kind kind, const std::string& path) {
        JsonValue saved;
        saved.setObject();
        if (kind == Kind::Level) {
            if (area->load(path)) area->write(saved);
        } else {
            // What the prefab holds as read, with its behaviours' data (kept
            // as written until an instance is made) as its instance's
            // behaviours read it and write it back.
            Entity* instance = assets().instantiatePrefab(*area, path);
            Prefab::writeJson(*assets().findPrefab(path), saved);
            if (instance) {
                Prefab copy;
                Prefab::copyFrom(copy, *instance);
                JsonValue behaviours;
                Prefab::writeJson(copy, behaviours);
                takeBehaviourData(saved, behaviours);
            }
        }
        area->clearEntities();
        area->flushDestroyed();
        return saved;
    }

    // The value at a line's field of its entity in a level's or a prefab's
    // saved form (the field's first part names a member of the entity, a
    // component or a behaviour); null where it cannot be found.
    static const JsonValue* fieldOf(const JsonValue& saved, Kind kind, const seeded::SaidLine& line) {
        std::vector<std::string> names;
        for (std::size_t start = 0; start <= line.entity.size();) {
            const std::size_t end = std::min(line.entity.find('/', start), line.entity.size());
            names.push_back(line.entity.substr(start, end - start));
            start = end + 1;
        }
        const auto named = [](const JsonValue* list, const std::string& name) -> const JsonValue* {
            if (!list || !list->isArray()) return nullptr;
            for (const JsonValue& e : list->getArray()) {
                const JsonValue* n = e.find("name");
                if (n && n->isString() && n->getString() == name) return &e;
            }
            return nullptr;
        };
        const JsonValue* entity = nullptr;
        if (kind == Kind::Level) {
            entity = named(saved.find("entities"), names[0]);
        } else if (const JsonValue* n = saved.find("name"); n && n->isString() && n->getString() == names[0]) {
            entity = &saved;
        }
        for (std::size_t i = 1; entity && i < names.size(); ++i) entity = named(entity->find("children"), names[i]);
        if (!entity) return nullptr;
        const std::string head = line.field.substr(0, line.field.find('/'));
        for (const char* within : {"", "components", "behaviors", "behavior_data"}) {
            const JsonValue* container = *within ? entity->find(within) : entity;
            if (container && container->isObject() && container->find(head))
                return seeded::atPath(*container, line.field);
        }
        return nullptr;
    }

    // One round; an empty text when it holds.
    std::string round(std::uint64_t seed) {
        std::mt19937 random(static_cast<std::uint32_t>(seed));
        const Kind kind = random() % 8 == 0 ? Kind::Level : Kind::Prefab;
        std::vector<const Shipped*> ofKind;
        for (const Shipped& s : files)
            if (s.kind == kind) ofKind.push_back(&s);
        if (ofKind.empty()) return kind == Kind::Level ? "no shipped level" : "no shipped prefab";
        const Shipped& file = *ofKind[random() % ofKind.size()];
        const seeded::Change changed = seeded::change(file.json, file.places, random);
        // Each round's file is new to the said-once memory: a mistake met in
        // an earlier round is said again here.
        const std::string path = "changed/" + std::to_string(seed) + "/" + fs::path(file.path).filename().string();
        test::writeTextFile(path, changed.text);
        if (SaidOnce* memory = SaidOnce::current()) {
            memory->forget(path);
            memory->levelStarted();
        }
        test::LogCapture log;
        const JsonValue saved = readAndSave(kind, path);
        const std::vector<std::string> lines = test::mistakeLines(log);
        ++kinds[static_cast<int>(kind)];

        // What each line says its field holds is what it holds; what a field
        // keeps as its default is what a read without the changed key saves.
        JsonValue withoutKey;
        bool readWithout = false;
        const auto heldAt = [&](const seeded::SaidLine& l) { return fieldOf(saved, kind, l); };
        const auto byDefault = [&](const seeded::SaidLine& l) -> const JsonValue* {
            if (changed.place.empty() || changed.place.back().key.empty() ||
                seeded::lastKey(changed.place) != changed.key)
                return nullptr;
            const std::size_t slash = l.field.rfind('/');
            if (l.field.substr(slash == std::string::npos ? 0 : slash + 1) != changed.key) return nullptr;
            if (!readWithout) {
                readWithout = true;
                JsonValue without = changed.json;
                JsonValue* parent = seeded::at(without, changed.place, changed.place.size() - 1);
                if (!parent || !parent->isObject()) return nullptr;
                parent->getObject().remove(changed.key);
                const std::string again =
                    "changed/" + std::to_string(seed) + "/default/" + fs::path(file.path).filename().string();
                test::writeTextFile(again, JsonValue::toString(without, true));
                if (SaidOnce* memory = SaidOnce::current()) memory->forget(again);
                withoutKey = readAndSave(kind, again);
            }
            return fieldOf(withoutKey, kind, l);
        };
        const std::string untrue = seeded::falseLine(lines, path, heldAt, {}, byDefault, linesChecked);
        fs::remove_all("changed/" + std::to_string(seed));
        if (!untrue.empty())
            return std::string(kind == Kind::Level ? "level " : "prefab ") + file.path + ", " + changed.what + ": " +
                   untrue + "\n" + test::joinedLines(lines);

        bool whole = false;
        const std::vector<std::string> named = seeded::fieldsNamed(lines, path, whole);
        if (whole) return {};  // the file as a whole was said
        // Where a save writes a value in a form of its own. (An instance's
        // component and behaviour values are checked like any others: where
        // they are not its prefab's, a line says so.)
        const auto equivalent = [&](const std::string& where, const JsonValue& written, const JsonValue& kept,
                                    bool& same) {
            // A level without entities is saved with "entities" null.
            if (where == "entities" && written.isArray() && written.size() == 0 && kept.isNull()) {
                same = true;
                return true;
            }
            return samePolygon(where, written, kept, same);
        };
        const std::string failure = seeded::checkRound(changed.json, saved, named, changed.key, equivalent);
        if (failure.empty()) return {};
        return std::string(kind == Kind::Level ? "level " : "prefab ") + file.path + ", " + changed.what + ": " +
               failure + "\n" + test::joinedLines(lines);
    }

    std::vector<Shipped> files;
    int kinds[2] = {};
    std::size_t linesChecked = 0;  // lines whose words were checked against what was read
};

TEST_F(SeededLevels, EachChangeIsSaidOrReadAsWrittenAndASaveKeepsTheRest) {
    ASSERT_FALSE(files.empty());
    seeded::runRounds(300, [&](std::uint64_t seed) { return round(seed); });
    std::printf("changed files read: %d (levels %d, prefabs %d), lines checked against what was read: %zu\n",
                kinds[0] + kinds[1], kinds[0], kinds[1], linesChecked);
}

// The unchanged shipped files read as they are written: the check holds
// for them, so a failure of a changed one is the change's.
TEST_F(SeededLevels, EachShippedFileReadsAsWritten) {
    for (const Shipped& file : files) {
        const std::string path = "unchanged/" + fs::path(file.path).filename().string();
        test::writeTextFile(path, JsonValue::toString(file.json, true));
        test::LogCapture log;
        const JsonValue saved = readAndSave(file.kind, path);
        EXPECT_EQ(test::mistakeLines(log), std::vector<std::string>{}) << file.path;
        EXPECT_EQ(seeded::checkRound(file.json, saved, {}, "", samePolygon), "") << file.path;
    }
}

}  // namespace
