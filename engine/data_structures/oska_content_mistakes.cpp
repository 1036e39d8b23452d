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

// When the file was last written; the earliest time for a file that is not
// there.
std::filesystem::file_time_type fileStamp(const std::string& path) {
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(path, error);
    return error ? std::filesystem::file_time_type::min() : stamp;
}

void logLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) log(LOG_ERROR, "oska::SaidOnce::sayCounts", __LINE__, "%s", line.c_str());
}

std::string where(std::string_view source, std::string_view place) {
    std::string text = "[" + std::string(source) + "]";
    if (!place.empty()) text += " " + std::string(place);
    return text;
}

}  // namespace

SaidOnce* SaidOnce::current() { return g_current.load(std::memory_order_acquire); }
void SaidOnce::setCurrent(SaidOnce* memory) { g_current.store(memory, std::memory_order_release); }

bool SaidOnce::say(const char* function, int line, const Mistake& mistake, std::string_view who,
                   std::string_view text) {
    if (mistake.source.empty()) {
        log(LOG_ERROR, function, line, "%.*s", static_cast<int>(text.size()), text.data());
        return true;
    }
    const std::string_view sourceName = cut(mistake.source);
    const std::string_view placeName = cut(mistake.place);
    const std::string_view what = cut(mistake.what);
    std::string closing;  // a line said in place of this mistake's
    bool sayIt = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Place* place = placeFor(sourceName, placeName, closing);
        if (!place) {
            // Not remembered: the line about the bound was said, or is in closing.
        } else if (Said* said = find(*place, what)) {
            count(*said, who);
        } else if (place->said.size() >= kMessagesPerPlace) {
            if (!place->closed) {
                place->closed = true;
                closing = where(sourceName, placeName) + ": " + std::to_string(kMessagesPerPlace) +
                          " different mistakes have been said at this place; further ones here are not logged.";
            }
        } else {
            place->said.push_back(Said{std::string(what), std::string(who), {}, false, 0});
            sayIt = true;
        }
    }
    if (sayIt) {
        log(LOG_ERROR, function, line, "%.*s", static_cast<int>(text.size()), text.data());
    } else if (!closing.empty()) {
        log(LOG_ERROR, function, line, "%s", closing.c_str());
    }
    return sayIt;
}

std::string SaidOnce::fullLine() {
    if (m_fullSaid) return {};
    m_fullSaid = true;
    return "Mistakes have been said at " + std::to_string(kPlaces) +
           " places, as many as are remembered; mistakes at further places are not logged until a file or script "
           "with mistakes is read again.";
}

SaidOnce::Place* SaidOnce::placeFor(std::string_view sourceName, std::string_view placeName, std::string& closing) {
    auto found = m_sources.find(sourceName);
    if (found == m_sources.end()) {
        if (m_places >= kPlaces || m_sources.size() >= kSources) {
            closing = fullLine();
            return nullptr;
        }
        found = m_sources.emplace(std::string(sourceName), Source{}).first;
        m_order.emplace_back(sourceName);
    }
    Source& source = found->second;
    auto at = source.index.find(placeName);
    if (at == source.index.end()) {
        if (m_places >= kPlaces) {
            closing = fullLine();
            return nullptr;
        }
        at = source.index.emplace(std::string(placeName), source.places.size()).first;
        source.places.push_back(Place{std::string(placeName), {}, false});
        ++m_places;
    }
    return &source.places[at->second];
}

SaidOnce::Said* SaidOnce::find(Place& place, std::string_view what) {
    for (Said& said : place.said) {
        if (said.what == what) return &said;
    }
    return nullptr;
}

void SaidOnce::count(Said& said, std::string_view who) {
    if (who.empty() || who == said.first) return;
    const std::uint64_t key = std::hash<std::string_view>{}(who);
    if (said.others.count(key)) return;
    if (m_counted < kCountedEntities) {
        said.others.insert(key);
        ++m_counted;
    } else {
        said.uncounted = true;
    }
}

void SaidOnce::countsOf(const std::string& name, Source& source, std::vector<std::string>& lines) {
    for (Place& place : source.places) {
        for (Said& said : place.said) {
            const std::size_t others = said.others.size();
            if (others == 0 && !said.uncounted) continue;
            if (others == said.countSaid && !said.uncounted) continue;
            std::string line = where(name, place.place) + ": the mistake said ";
            if (!said.first.empty()) line += "for the entity [" + said.first + "] ";
            line += "(" + said.what + ") was met by " + std::string(said.uncounted ? "at least " : "") +
                    std::to_string(others) + (said.first.empty() ? "" : " other") +
                    (others == 1 && !said.uncounted ? " entity" : " entities") + " as well.";
            lines.push_back(std::move(line));
            said.countSaid = others;
            said.uncounted = false;
        }
    }
}

void SaidOnce::sayCounts() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& name : m_order) {
            auto found = m_sources.find(name);
            if (found != m_sources.end()) countsOf(found->first, found->second, lines);
        }
    }
    logLines(lines);
}

void SaidOnce::erase(std::unordered_map<std::string, Source, Hash, Equal>::iterator found) {
    Source& source = found->second;
    for (const Place& place : source.places) {
        for (const Said& said : place.said) m_counted -= said.others.size();
    }
    m_places -= source.places.size() + (source.unread ? 1 : 0);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), found->first), m_order.end());
    m_sources.erase(found);
    if (m_places < kPlaces) m_fullSaid = false;
}

void SaidOnce::reading(std::string_view name, std::uint64_t version) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_sources.find(cut(name));
        if (found != m_sources.end() && found->second.versioned && found->second.version == version) return;
        if (found != m_sources.end()) {
            countsOf(found->first, found->second, lines);
            // What is known of the file as it is on disk stays.
            const bool unread = found->second.unread;
            const auto stamp = found->second.unreadStamp;
            erase(found);
            if (unread || m_sources.size() < kSources) {
                Source& source = m_sources[std::string(cut(name))];
                m_order.emplace_back(cut(name));
                source.unread = unread;
                source.unreadStamp = stamp;
                source.versioned = true;
                source.version = version;
                m_places += unread ? 1 : 0;
            }
        } else if (m_sources.size() < kSources) {
            Source& source = m_sources[std::string(cut(name))];
            m_order.emplace_back(cut(name));
            source.versioned = true;
            source.version = version;
        }
    }
    logLines(lines);
}

void SaidOnce::forget(std::string_view name) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_sources.find(cut(name));
        if (found == m_sources.end()) return;
        countsOf(found->first, found->second, lines);
        erase(found);
    }
    logLines(lines);
}

void SaidOnce::clear() {
    sayCounts();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sources.clear();
    m_order.clear();
    m_places = 0;
    m_counted = 0;
    m_fullSaid = false;
}

bool SaidOnce::unreadAndUnchanged(const std::string& path) const {
    std::filesystem::file_time_type stamp;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_sources.find(cut(path));
        if (found == m_sources.end() || !found->second.unread) return false;
        stamp = found->second.unreadStamp;
    }
    return stamp == fileStamp(path);
}

bool SaidOnce::unread(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_sources.find(cut(path));
    return found != m_sources.end() && found->second.unread;
}

void SaidOnce::failedToRead(const std::string& path) {
    const auto stamp = fileStamp(path);
    std::string closing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_sources.find(cut(path));
        if (found != m_sources.end() && found->second.unread) {
            found->second.unreadStamp = stamp;
            return;
        }
        if (m_places >= kPlaces || (found == m_sources.end() && m_sources.size() >= kSources)) {
            closing = fullLine();
        } else {
            if (found == m_sources.end()) {
                found = m_sources.emplace(std::string(cut(path)), Source{}).first;
                m_order.emplace_back(cut(path));
            }
            found->second.unread = true;
            found->second.unreadStamp = stamp;
            ++m_places;
        }
    }
    if (!closing.empty()) log(LOG_ERROR, "oska::SaidOnce::failedToRead", __LINE__, "%s", closing.c_str());
}

void SaidOnce::read(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_sources.find(cut(path));
    if (found == m_sources.end() || !found->second.unread) return;
    found->second.unread = false;
    --m_places;
    if (m_places < kPlaces) m_fullSaid = false;
    if (found->second.places.empty() && !found->second.versioned) {
        m_order.erase(std::remove(m_order.begin(), m_order.end(), found->first), m_order.end());
        m_sources.erase(found);
    }
}

std::size_t SaidOnce::placesRemembered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_places;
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
    const std::string field = s.depth > 0 ? assetSourceField() : std::string();
    std::string place;
    if (s.depth > 0) place = "field \"" + field + "\"";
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
        log(LOG_ERROR, function, line, "%s", whole.c_str());
        return true;
    }
    const std::string fieldPlace = s.depth > 0 ? "field \"" + field + "\"" : std::string();
    return memory->say(function, line, SaidOnce::Mistake{s.file, fieldPlace, text}, s.who, whole);
}

}  // namespace oska
