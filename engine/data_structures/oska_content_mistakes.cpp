#include "engine/data_structures/oska_content_mistakes.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

std::atomic<SaidOnce*> g_current{nullptr};

std::string_view cut(std::string_view text) { return text.substr(0, SaidOnce::kLongest); }

// What keeping a source, a place, a message and a counted entity costs beyond
// their texts (the nodes and tables that hold them), near enough.
constexpr std::size_t kSourceCost = 160;
constexpr std::size_t kPlaceCost = 160;
constexpr std::size_t kSaidCost = 128;
constexpr std::size_t kCountedCost = 32;

// When the file was last written; the earliest time for a file that is not
// there.
std::filesystem::file_time_type fileStamp(const std::string& path) {
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(path, error);
    return error ? std::filesystem::file_time_type::min() : stamp;
}

void logLines(const std::vector<std::string>& lines, const char* function = "oska::SaidOnce::sayCounts") {
    for (const std::string& line : lines) logContentLine(LOG_ERROR, function, __LINE__, line);
}

std::string where(std::string_view source, std::string_view place) {
    std::string text = "[" + std::string(source) + "]";
    if (!place.empty()) text += " " + std::string(place);
    return text;
}

// The source is one of the script's lines ("script:12").
bool isLineOf(std::string_view source, std::string_view script) {
    if (source.size() <= script.size() + 1 || source.compare(0, script.size(), script) != 0) return false;
    if (source[script.size()] != ':') return false;
    for (std::size_t i = script.size() + 1; i < source.size(); ++i) {
        if (source[i] < '0' || source[i] > '9') return false;
    }
    return true;
}

}  // namespace

SaidOnce* SaidOnce::current() { return g_current.load(std::memory_order_acquire); }
void SaidOnce::setCurrent(SaidOnce* memory) { g_current.store(memory, std::memory_order_release); }

bool SaidOnce::say(const char* function, int line, const Mistake& mistake, std::string_view who,
                   std::string_view text, std::uint32_t level) {
    if (mistake.source.empty()) {
        logContentLine(level, function, line, text);
        return true;
    }
    const std::string_view what = cut(mistake.what);
    std::vector<std::string> before;  // lines said ahead of this mistake's
    std::string closing;              // a line said in place of this mistake's
    bool sayIt = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Source& source = sourceFor(cut(mistake.source));
        Place& place = placeFor(source, cut(mistake.place));
        if (Said* said = find(place, what)) {
            count(place, *said, who);
        } else if (place.said.size() >= kMessagesPerPlace) {
            if (!place.closed) {
                place.closed = true;
                closing = where(source.name, place.name) + ": " + std::to_string(kMessagesPerPlace) +
                          " different mistakes have been said at this place; further ones here are not logged.";
            }
        } else {
            place.said.push_back(Said{std::string(what), std::string(cut(who)), {}, false, 0});
            const std::size_t bytes = what.size() + place.said.back().first.size() + kSaidCost;
            place.bytes += bytes;
            m_bytes += bytes;
            sayIt = true;
        }
        trim(&place, &source, before);
    }
    logLines(before, "oska::SaidOnce::say");
    if (sayIt) {
        logContentLine(level, function, line, text);
    } else if (!closing.empty()) {
        logContentLine(level, function, line, closing);
    }
    return sayIt;
}

SaidOnce::Source& SaidOnce::sourceFor(std::string_view name) {
    auto found = m_sources.find(name);
    if (found == m_sources.end()) {
        found = m_sources.emplace(std::string(name), Source{}).first;
        Source& source = found->second;
        source.name = found->first;
        m_recentSources.push_front(&source);
        source.recent = m_recentSources.begin();
        m_bytes += name.size() * 2 + kSourceCost;
        return source;
    }
    meet(found->second);
    return found->second;
}

SaidOnce::Place& SaidOnce::placeFor(Source& source, std::string_view name) {
    auto found = source.places.find(name);
    if (found == source.places.end()) {
        found = source.places.emplace(std::string(name), Place{}).first;
        Place& place = found->second;
        place.source = &source;
        place.name = found->first;
        place.order = ++m_order;
        place.bytes = name.size() * 2 + kPlaceCost;
        m_bytes += place.bytes;
        ++m_places;
        m_recentPlaces.push_front(&place);
        place.recent = m_recentPlaces.begin();
        return place;
    }
    meet(found->second);
    return found->second;
}

void SaidOnce::meet(Source& source) { m_recentSources.splice(m_recentSources.begin(), m_recentSources, source.recent); }

void SaidOnce::meet(Place& place) { m_recentPlaces.splice(m_recentPlaces.begin(), m_recentPlaces, place.recent); }

SaidOnce::Said* SaidOnce::find(Place& place, std::string_view what) {
    for (Said& said : place.said) {
        if (said.what == what) return &said;
    }
    return nullptr;
}

void SaidOnce::count(Place& place, Said& said, std::string_view who) {
    who = cut(who);
    if (who.empty() || who == said.first) return;
    const std::uint64_t key = std::hash<std::string_view>{}(who);
    if (said.others.count(key)) return;
    if (m_counted < kCountedEntities) {
        said.others.insert(key);
        ++m_counted;
        place.bytes += kCountedCost;
        m_bytes += kCountedCost;
    } else {
        said.uncounted = true;
    }
}

void SaidOnce::trim(const Place* keep, const Source* keepSource, std::vector<std::string>& lines) {
    const auto over = [&] { return m_places > kPlaces || m_sources.size() > kSources || m_bytes > kBytes; };
    if (!over()) return;
    if (!m_fullSaid) {
        m_fullSaid = true;
        lines.push_back("Mistakes have been said at as many places as are remembered (" + std::to_string(kPlaces) +
                        " places, " + std::to_string(kSources) + " files or scripts, " +
                        std::to_string(kBytes >> 10) +
                        " kB); from now on the least recently met are forgotten, and said again when met again.");
    }
    // Places first, the least recently met; then sources.
    while (over() && !m_recentPlaces.empty()) {
        Place* oldest = m_recentPlaces.back();
        if (oldest == keep) {
            if (m_recentPlaces.size() == 1) break;
            oldest = *std::prev(m_recentPlaces.end(), 2);
        }
        Source& source = *oldest->source;
        // Forgotten with its count: it is said again when met again.
        erasePlace(*oldest, nullptr);
        if (&source != keepSource) dropIfEmpty(m_sources.find(source.name));
        if (!(m_places > kPlaces || m_bytes > kBytes)) break;
    }
    std::vector<std::string> forgotten;
    while (over() && m_recentSources.size() > 1) {
        Source* oldest = m_recentSources.back();
        if (oldest == keepSource) oldest = *std::prev(m_recentSources.end(), 2);
        eraseSource(m_sources.find(oldest->name), forgotten);
    }
}

void SaidOnce::countLine(Place& place, std::vector<std::string>& lines) {
    for (Said& said : place.said) {
        const std::size_t others = said.others.size();
        if (others == 0 && !said.uncounted) continue;
        if (others == said.countSaid && !said.uncounted) continue;
        std::string line = where(place.source->name, place.name) + ": the mistake said ";
        if (!said.first.empty()) line += "for the entity [" + said.first + "] ";
        line += "(" + said.what + ") was met by " + std::string(said.uncounted ? "at least " : "") +
                std::to_string(others) + (said.first.empty() ? "" : " other") +
                (others == 1 && !said.uncounted ? " entity" : " entities") + " as well.";
        lines.push_back(std::move(line));
        said.countSaid = others;
        said.uncounted = false;
    }
}

void SaidOnce::countsOf(Place& place, std::vector<std::pair<std::uint64_t, std::string>>& lines) {
    std::vector<std::string> said;
    countLine(place, said);
    for (std::string& line : said) lines.emplace_back(place.order, std::move(line));
}

void SaidOnce::sayCounts() {
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [name, source] : m_sources) {
            for (auto& [placeName, place] : source.places) countsOf(place, ordered);
        }
    }
    // In the order the mistakes were first met.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    lines.reserve(ordered.size());
    for (auto& entry : ordered) lines.push_back(std::move(entry.second));
    logLines(lines);
}

void SaidOnce::erasePlace(Place& place, std::vector<std::string>* lines) {
    if (lines) countLine(place, *lines);
    for (const Said& said : place.said) m_counted -= said.others.size();
    m_bytes -= place.bytes;
    --m_places;
    m_recentPlaces.erase(place.recent);
    Source& source = *place.source;
    source.places.erase(source.places.find(place.name));
}

void SaidOnce::erasePlaces(Source& source, std::vector<std::string>& lines) {
    std::vector<Place*> places;
    for (auto& [name, place] : source.places) places.push_back(&place);
    std::sort(places.begin(), places.end(), [](const Place* a, const Place* b) { return a->order < b->order; });
    for (Place* place : places) erasePlace(*place, &lines);
}

void SaidOnce::eraseSource(Sources::iterator found, std::vector<std::string>& lines) {
    if (found == m_sources.end()) return;
    Source& source = found->second;
    erasePlaces(source, lines);
    m_bytes -= source.name.size() * 2 + kSourceCost;
    m_recentSources.erase(source.recent);
    m_sources.erase(found);
}

void SaidOnce::dropIfEmpty(Sources::iterator found) {
    if (found == m_sources.end()) return;
    const Source& source = found->second;
    if (!source.places.empty() || source.versioned || source.unread) return;
    std::vector<std::string> none;
    eraseSource(found, none);
}

void SaidOnce::reading(std::string_view name, std::uint64_t version) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Source& source = sourceFor(cut(name));
        if (!(source.versioned && source.version == version)) {
            // What is known of the file as it is on disk (unread) stays.
            erasePlaces(source, lines);
            source.versioned = true;
            source.version = version;
        }
        trim(nullptr, &source, lines);
    }
    logLines(lines);
}

void SaidOnce::forget(std::string_view name) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string_view script = cut(name);
        eraseSource(m_sources.find(script), lines);
        // Its lines: "script:12" sorts after "script" and before "script;".
        const std::string after = std::string(script) + ":";
        auto at = m_sources.lower_bound(after);
        while (at != m_sources.end() && at->first.compare(0, after.size(), after) == 0) {
            auto next = std::next(at);
            if (isLineOf(at->first, script)) eraseSource(at, lines);
            at = next;
        }
    }
    logLines(lines);
}

void SaidOnce::clear() {
    sayCounts();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sources.clear();
    m_recentPlaces.clear();
    m_recentSources.clear();
    m_places = 0;
    m_bytes = 0;
    m_counted = 0;
    m_fullSaid = false;
}

bool SaidOnce::unreadAndUnchanged(const std::string& path) {
    std::filesystem::file_time_type stamp;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_sources.find(cut(path));
        if (found == m_sources.end() || !found->second.unread) return false;
        meet(found->second);
        stamp = found->second.unreadStamp;
    }
    return stamp == fileStamp(path);
}

bool SaidOnce::unread(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_sources.find(cut(path));
    if (found == m_sources.end() || !found->second.unread) return false;
    meet(found->second);
    return true;
}

void SaidOnce::failedToRead(const std::string& path) {
    const auto stamp = fileStamp(path);
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Source& source = sourceFor(cut(path));
        source.unread = true;
        source.unreadStamp = stamp;
        trim(nullptr, &source, lines);
    }
    logLines(lines);
}

void SaidOnce::read(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_sources.find(cut(path));
    if (found == m_sources.end() || !found->second.unread) return;
    found->second.unread = false;
    dropIfEmpty(found);
}

std::size_t SaidOnce::placesRemembered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_places;
}

std::size_t SaidOnce::sourcesRemembered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sources.size();
}

std::size_t SaidOnce::bytesRemembered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

std::uint64_t textVersion(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::string printableExcerpt(std::string_view text, std::size_t longest) {
    std::string out;
    const std::size_t shown = std::min(text.size(), longest);
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    if (text.size() > longest) out += "...";
    return out;
}

// ---- where the content being read comes from --------------------------------

std::string assetSourceFile() {
    const AssetSourceState& s = t_assetSource;
    return s.file.empty() ? std::string("(no file)") : std::string(s.file);
}

std::string assetSourceChild(std::string_view name) {
    const AssetSourceState& s = t_assetSource;
    if (s.who.empty()) return std::string(name);
    std::string path(s.who);
    path += '/';
    path += name;
    return path;
}

std::string assetSourceField() {
    const AssetSourceState& s = t_assetSource;
    std::string path;
    const std::uint32_t kept = s.depth < AssetSourceState::kMaxFields ? s.depth : AssetSourceState::kMaxFields;
    for (std::uint32_t i = 0; i < kept; ++i) {
        if (!path.empty()) path += '/';
        path += s.fields[i];
    }
    if (s.depth > kept) path += "/...";
    return path.empty() ? std::string("(no field)") : path;
}

void sayParseError(std::string_view source, std::string_view text, std::string_view line) {
    SaidOnce* memory = source.empty() ? nullptr : SaidOnce::current();
    if (!memory) {
        logContentLine(LOG_ERROR, nullptr, 0, line);
        return;
    }
    memory->reading(source, textVersion(text));
    memory->say(nullptr, 0, SaidOnce::Mistake{source, {}, line}, {}, line);
}

void sayRepeatedKey(std::string_view source, std::string_view text, int line, int column, std::string_view key) {
    const std::string what = "the key \"" + printableExcerpt(key, SaidOnce::kLongest) +
                             "\" is written twice in one object; the later value is read and the earlier one left "
                             "out.";
    // Known by the key: pasted into many objects it is one mistake, said
    // where it is met first.
    const std::string place = "key \"" + printableExcerpt(key, SaidOnce::kLongest) + "\"";
    const std::string whole =
        "[" + std::string(source) + "] line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
    SaidOnce* memory = SaidOnce::current();
    if (!memory) {
        logContentLine(LOG_ERROR, "oska::JsonValue::parse", __LINE__, whole);
        return;
    }
    memory->reading(source, textVersion(text));
    memory->say("oska::JsonValue::parse", __LINE__, SaidOnce::Mistake{source, place, what}, {}, whole);
}

bool reportContentMistake(const char* function, int line, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    const AssetSourceState& s = t_assetSource;
    const std::string field = s.depth > 0 ? "field \"" + assetSourceField() + "\"" : std::string();
    std::string place = field;
    if (!s.who.empty()) place += (place.empty() ? "" : " ") + std::string("of the entity [") + std::string(s.who) + "]";
    std::string whole;
    if (!s.file.empty()) {
        whole = "[" + std::string(s.file) + "]" + (place.empty() ? "" : " ") + place;
    } else {
        whole = place;
    }
    if (!whole.empty()) {
        whole += ": " + text;
    } else {
        whole = text;
        if (!whole.empty()) whole[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(whole[0])));
    }
    SaidOnce* memory = s.file.empty() ? nullptr : SaidOnce::current();
    if (!memory) {
        logContentLine(LOG_ERROR, function, line, whole);
        return true;
    }
    // Where it is: the file and the field, never the entity.
    return memory->say(function, line, SaidOnce::Mistake{s.file, field, text}, s.who, whole);
}

}  // namespace oska
