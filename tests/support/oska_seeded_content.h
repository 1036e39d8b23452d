#pragma once
// Seeded changes to content files, shared by the seeded content tests: one
// thing changed at random in a JSON file (a key misspelt at any depth, a
// value of another kind, out of range, not finite, a name naming nothing, a
// key removed or written twice, a list in place of a value) or in a line of
// a text file (a key misspelt, a value of another kind, out of range, not
// finite, a line cut short, removed or given twice); the fields a file's
// lines name; and the check that every value no line named is kept.
//
// The rounds: OSKA_CONTENT_SEED=<seed> replays one round; otherwise
// OSKA_CONTENT_COUNT=<n> rounds (the test's own number unless given) run
// from OSKA_CONTENT_FIRST (1 unless given), so that a long run can be split
// over several processes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/data_structures/oska_json.h"

namespace oska::test::seeded {

// A place in a JSON value: the keys and indices from the root.
struct Step {
    std::string key;  // empty for an index
    std::size_t index = 0;
};
using Place = std::vector<Step>;

inline void placesOf(const JsonValue& value, Place& at, std::vector<Place>& out) {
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

inline std::vector<Place> placesOf(const JsonValue& value) {
    std::vector<Place> out;
    Place scratch;
    placesOf(value, scratch, out);
    return out;
}

inline JsonValue* at(JsonValue& root, const Place& place, std::size_t depth) {
    JsonValue* v = &root;
    for (std::size_t i = 0; i < depth && v; ++i) {
        v = place[i].key.empty() ? (v->isArray() && place[i].index < v->size() ? &v->getArray()[place[i].index]
                                                                                : nullptr)
                                 : (v->isObject() ? v->find(place[i].key) : nullptr);
    }
    return v;
}

inline std::string joined(const Place& place) {
    std::string out;
    for (const Step& s : place) {
        if (!out.empty()) out += '/';
        out += s.key.empty() ? std::to_string(s.index) : s.key;
    }
    return out;
}

// The nearest key on the place, from its end: what a line names.
inline std::string lastKey(const Place& place) {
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

// One change at one of the places (placesOf(original), given so that a big
// file's places are found once).
inline Change change(const JsonValue& original, const std::vector<Place>& places, std::mt19937& random) {
    Change out;
    const Place place = places[random() % places.size()];
    out.json = original;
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

// One change to one line of a text file of `key=value` words after a first
// word naming the line (a font descriptor): the changed text, the changed
// line's number (from 1) and what was done.
struct LineChange {
    std::string text;
    int line = 0;
    std::string what;
};

// The lines of a text, without their ends.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, (end == std::string::npos ? text.size() : end) - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

inline LineChange changeLine(const std::string& original, std::mt19937& random) {
    std::vector<std::string> lines = linesOf(original);
    LineChange out;
    const std::size_t n = random() % lines.size();
    out.line = static_cast<int>(n) + 1;
    std::string& line = lines[n];
    // The words holding a value, as [start, end) of the line.
    std::vector<std::pair<std::size_t, std::size_t>> words;
    for (std::size_t i = line.find(' '); i != std::string::npos && i < line.size();) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t j = i;
        bool quoted = false;
        for (; j < line.size() && (quoted || line[j] != ' '); ++j)
            if (line[j] == '"') quoted = !quoted;
        if (j > i && line.find('=', i) < j) words.push_back({i, j});
        i = j;
    }
    const int kind = words.empty() ? 4 + static_cast<int>(random() % 3) : static_cast<int>(random() % 7);
    const auto word = words.empty() ? std::pair<std::size_t, std::size_t>{} : words[random() % words.size()];
    const std::size_t eq = words.empty() ? 0 : line.find('=', word.first);
    auto setValue = [&](const std::string& value) { line.replace(eq + 1, word.second - eq - 1, value); };
    const std::string key = words.empty() ? std::string() : line.substr(word.first, eq - word.first);
    switch (kind) {
        case 0: {  // a key misspelt
            const std::size_t i = word.first + random() % (key.size() + 1);
            line.insert(i, 1, static_cast<char>('a' + random() % 26));
            out.what = "the key \"" + key + "\" misspelt";
            break;
        }
        case 1: {  // a value of another kind
            const bool text = line[eq + 1] == '"';
            setValue(text ? "7" : "seven");
            out.what = "the value of \"" + key + "\" of another kind";
            break;
        }
        case 2:  // out of range
            setValue(random() % 2 ? "-1e30" : "12884901888");
            out.what = "the value of \"" + key + "\" out of range";
            break;
        case 3:  // not finite
            setValue("1e400");
            out.what = "the value of \"" + key + "\" not finite";
            break;
        case 4:  // cut short
            line.resize(random() % (line.size() + 1));
            out.what = "the line cut short to \"" + line + "\"";
            break;
        case 5:  // removed
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(n));
            out.what = "the line removed";
            break;
        case 6:  // given twice
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(n), line);
            out.what = "the line given twice";
            break;
    }
    out.what += " (line " + std::to_string(out.line) + ")";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out.text += lines[i];
        if (i + 1 < lines.size() || (!original.empty() && original.back() == '\n')) out.text += '\n';
    }
    return out;
}

// The fields the lines name for the file (between `field "` and `": ` or
// `" of the entity`);
// `whole` when a line names the file without a field.
inline std::vector<std::string> fieldsNamed(const std::vector<std::string>& lines, const std::string& file,
                                            bool& whole) {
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
        // The field ends its line's place: `": ` follows, or ` of the entity`.
        const std::size_t end = std::min(line.find("\": ", start), line.find("\" of ", start));
        if (end != std::string::npos) out.push_back(line.substr(start, end - start));
    }
    return out;
}

// Numbers within a float's precision; the rest exactly.
inline bool sameValue(const JsonValue& a, const JsonValue& b) {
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

// Where a reader keeps a value in a form of its own (a polygon's vertices in
// its own order), whether what was saved is the value written: true when it
// decides (`same` then says), false to compare as everywhere else.
using Equivalent =
    std::function<bool(const std::string& path, const JsonValue& written, const JsonValue& saved, bool& same)>;

// Every leaf of `written` whose path no named field is on (and which is not
// below a key the file's lines name) is in `saved` as written; the first
// that is not, or empty. What `saved` holds besides (defaults for keys left
// out, what the reader adds of its own) is not looked at; nor is an empty
// object written where nothing (null) is saved.
inline std::string firstLost(const JsonValue& written, const JsonValue& saved, const std::vector<std::string>& named,
                             Place& place, const Equivalent& equivalent = {}) {
    const std::string path = joined(place);
    for (const std::string& field : named) {
        if (path.find(field) != std::string::npos || field.find(path) != std::string::npos) return {};
    }
    bool same = false;
    if (equivalent && equivalent(path, written, saved, same)) {
        return same ? std::string() : path + " (written " + jsonValueAsWritten(written) + ", saved " +
                                          jsonValueAsWritten(saved) + ")";
    }
    if (written.isObject()) {
        if (written.size() == 0 && saved.isNull()) return {};
        if (!saved.isObject()) return path + " (not an object when saved)";
        for (const auto& m : written.getObject()) {
            const JsonValue* s = saved.find(m.key);
            place.push_back({m.key, 0});
            const std::string lost =
                s ? firstLost(m.value, *s, named, place, equivalent) : joined(place) + " (left out)";
            place.pop_back();
            if (!lost.empty()) return lost;
        }
        return {};
    }
    if (written.isArray()) {
        if (!saved.isArray() || saved.size() != written.size()) return path + " (another length when saved)";
        for (std::size_t i = 0; i < written.size(); ++i) {
            place.push_back({"", i});
            const std::string lost = firstLost(written.getArray()[i], saved.getArray()[i], named, place, equivalent);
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

// The check of one round: either a line named the file as a whole, or the
// changed key is named and every other value is kept, or every value is
// read as written. Empty when it holds.
inline std::string checkRound(const JsonValue& written, const JsonValue& saved, const std::vector<std::string>& named,
                              const std::string& changedKey, const Equivalent& equivalent = {}) {
    bool keyNamed = false;
    for (const std::string& field : named) keyNamed = keyNamed || field.find(changedKey) != std::string::npos;
    Place place;
    const std::string lost = firstLost(written, saved, named, place, equivalent);
    if (lost.empty()) return {};
    return keyNamed ? "a value no line spoke of was not written back: " + lost
                    : "a value was not read as written and no line named it: " + lost;
}

// ---- the truth of each line -----------------------------------------------------

// A line about a file, parted: the field path it names, the entity (empty
// for none) and its words after the place.
struct SaidLine {
    std::string field;
    std::string entity;
    std::string words;
};

// Parts a line naming `file` and a field; false for any other line.
inline bool partLine(const std::string& line, const std::string& file, SaidLine& out) {
    const std::string marker = "[" + file + "] field \"";
    const std::size_t m = line.find(marker);
    if (m == std::string::npos) return false;
    const std::size_t start = m + marker.size();
    const std::size_t plain = line.find("\": ", start), entity = line.find("\" of the entity [", start);
    if (entity != std::string::npos && (plain == std::string::npos || entity < plain)) {
        out.field = line.substr(start, entity - start);
        const std::size_t name = entity + 17;
        const std::size_t end = line.find("]: ", name);
        if (end == std::string::npos) return false;
        out.entity = line.substr(name, end - name);
        out.words = line.substr(end + 3);
    } else {
        if (plain == std::string::npos) return false;
        out.field = line.substr(start, plain - start);
        out.entity.clear();
        out.words = line.substr(plain + 3);
    }
    while (!out.words.empty() && (out.words.back() == '\n' || out.words.back() == '\r')) out.words.pop_back();
    return true;
}

// The value at a path of keys (indices in lists) joined by '/'; null where
// there is none.
inline const JsonValue* atPath(const JsonValue& root, const std::string& path) {
    const JsonValue* at = &root;
    std::size_t start = 0;
    while (at && start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string key = path.substr(start, end - start);
        if (at->isArray()) {
            char* stop = nullptr;
            const unsigned long index = std::strtoul(key.c_str(), &stop, 10);
            at = !key.empty() && *stop == '\0' && index < at->size() ? &at->getArray()[index] : nullptr;
        } else {
            at = at->isObject() ? at->find(key) : nullptr;
        }
        start = end + 1;
    }
    return at;
}

// A value as a line names it, read back: a number or JSON text; false when
// the words are no value.
inline bool valueNamed(const std::string& words, JsonValue& out) {
    JsonParseFault fault;
    return JsonValue::parse(out, words, fault);
}

// What a line's own words say a field holds after the read, checked
// against what the engine then holds: "...; 1 is read." names the value
// held; "the field keeps the value it held, 30." names it too; "the field
// keeps its default." names what a read without the key gives; "it is read
// as written." names the value written. `held`, `written` and `byDefault`
// give the value at a line's field (of its entity) in what was read and
// saved, in what was written, and in what a read without the changed key
// saves; null where it cannot be found (that line is then not checked).
// The first false line and why, or empty; `checked` counts the lines whose
// words were checked.
using FieldLookup = std::function<const JsonValue*(const SaidLine&)>;
inline std::string falseLine(const std::vector<std::string>& lines, const std::string& file, const FieldLookup& held,
                             const FieldLookup& written, const FieldLookup& byDefault, std::size_t& checked) {
    static const std::string kRead = " is read.", kHeld = "the field keeps the value it held, ",
                             kDefault = "the field keeps its default.", kAsWritten = "it is read as written.";
    for (const std::string& line : lines) {
        SaidLine said;
        if (!partLine(line, file, said)) continue;
        const std::string& w = said.words;
        JsonValue named;
        const JsonValue* expected = nullptr;
        std::string what;
        if (w.size() > kDefault.size() && w.compare(w.size() - kDefault.size(), kDefault.size(), kDefault) == 0) {
            expected = byDefault ? byDefault(said) : nullptr;
            what = "its default";
        } else if (const std::size_t h = w.rfind(kHeld); h != std::string::npos && w.back() == '.') {
            if (valueNamed(w.substr(h + kHeld.size(), w.size() - 1 - h - kHeld.size()), named)) expected = &named;
            what = "the value it held";
        } else if (w.size() > kAsWritten.size() &&
                   w.compare(w.size() - kAsWritten.size(), kAsWritten.size(), kAsWritten) == 0) {
            expected = written ? written(said) : nullptr;
            what = "the value written";
        } else if (w.size() > kRead.size() && w.compare(w.size() - kRead.size(), kRead.size(), kRead) == 0) {
            const std::size_t part = w.rfind("; ");
            if (part != std::string::npos &&
                valueNamed(w.substr(part + 2, w.size() - kRead.size() - part - 2), named) && named.isNumber())
                expected = &named;
            what = "the value read";
        }
        if (!expected) continue;
        const JsonValue* now = held(said);
        if (!now) continue;
        ++checked;
        if (!sameValue(*expected, *now) || !sameValue(*now, *expected)) {
            return "the line says the field holds " + what + ", " + jsonValueAsWritten(*expected) + ", and it holds " +
                   jsonValueAsWritten(*now) + ": " + line;
        }
    }
    return {};
}

// Runs the rounds (see the top of this file); `round` gives an empty text
// when the round holds, else the failure. The first five failures are
// reported in full, the others by their seeds.
inline void runRounds(std::uint64_t byDefault, const std::function<std::string(std::uint64_t)>& round) {
    std::uint64_t first = 1, count = byDefault;
    if (const char* seed = std::getenv("OSKA_CONTENT_SEED")) {
        first = std::strtoull(seed, nullptr, 10);
        count = 1;
    } else {
        if (const char* n = std::getenv("OSKA_CONTENT_COUNT")) count = std::strtoull(n, nullptr, 10);
        if (const char* f = std::getenv("OSKA_CONTENT_FIRST")) first = std::strtoull(f, nullptr, 10);
    }
    std::size_t failures = 0;
    std::string more;  // the seeds of the failures past the fifth
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const std::string failure = round(seed);
        if (failure.empty()) continue;
        if (++failures <= 5) {
            ADD_FAILURE() << "seed " << seed << " (OSKA_CONTENT_SEED=" << seed << "): " << failure;
        } else {
            more += " " + std::to_string(seed) + " (" + failure.substr(0, failure.find(':')) + ")";
        }
    }
    if (!more.empty()) ADD_FAILURE() << failures - 5 << " more rounds failed, by seed:" << more;
}

}  // namespace oska::test::seeded
