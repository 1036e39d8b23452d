#pragma once
// Mistakes in content (levels, prefabs, scripts, fonts, sound descriptions)
// and how the log says them: where the content being read on this thread
// comes from, and the one memory that says each mistake once.
//
// A mistake is known by where it is and what it is: its source (a file or a
// script, by path), its place there (a line, a hook, a field) and its message.
// It is never known by the entity or the play that met it: the first entity
// is named in its line, the others are counted, and their count is said in
// one more line when the level ends (the engine's area changes or the engine
// stops) or when the source is read again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/data_structures/oska_log.h"

namespace oska {

class SaidOnce {
public:
    // What is remembered at once, over every source: at most this many
    // places, sources (files, scripts: those with mistakes, and those read
    // whose version is kept) and bytes (the texts kept, with what keeping them
    // costs). Past any of them the least recently met places and sources are
    // forgotten, one line saying so the first time: a mistake forgotten is
    // said again when it is met again, and a new mistake is always said.
    static constexpr std::size_t kPlaces = 1024;
    static constexpr std::size_t kSources = 4096;
    static constexpr std::size_t kBytes = std::size_t{1} << 20;
    // The different messages said at one place (a message with a counter in
    // it is new at every step). Past them one line says so for that place;
    // a new place is said all the same.
    static constexpr std::size_t kMessagesPerPlace = 10;
    // The entities told apart (by their paths) over every mistake; past them
    // a count says "at least".
    static constexpr std::size_t kCountedEntities = 65536;
    // Longer sources, places, messages and entity paths are kept cut to this
    // length.
    static constexpr std::size_t kLongest = 400;

    struct Mistake {
        std::string_view source;  // a file or a script; empty when not known
        std::string_view place;   // where in it; may be empty (the whole source)
        std::string_view what;    // the message
    };

    SaidOnce() = default;
    SaidOnce(const SaidOnce&) = delete;
    SaidOnce& operator=(const SaidOnce&) = delete;

    // Logs `text` as one line of the level (from function and line; no
    // location when function is null), shown through printableLogText, the
    // first time the mistake is met; true then. Met again it says nothing,
    // and when `who` (an entity's path; empty for none) differs from the
    // first entity that met it, that entity is counted. A mistake without a
    // source is said every time.
    bool say(const char* function, int line, const Mistake& mistake, std::string_view who, std::string_view text,
             std::uint32_t level = LOG_ERROR);

    // For each mistake whose count of other entities grew since it was last
    // said, one line saying how many other entities met it.
    void sayCounts();
    // The source is being read again: unless it is the same version (of its
    // text, say) as when its mistakes were said, its counts are said and its
    // mistakes forgotten, so that they are said again when met.
    void reading(std::string_view source, std::uint64_t version);
    // The source was changed (a script read again): its counts are said and
    // its mistakes forgotten, and so are those of the sources that are its
    // lines ("assets/scripts/a.lua:12", the source of what a script's line
    // does).
    void forget(std::string_view source);
    // Forgets everything, saying the counts first.
    void clear();

    // Files that could not be read: a reader tries such a file again, and
    // says its failure again, only once it has been written since, so a
    // damaged file named many times is said once, and one mended is read at
    // the next try.
    // The file failed before and has not been written since.
    bool unreadAndUnchanged(const std::string& path);
    // The file failed before.
    bool unread(const std::string& path);
    // Notes that the file failed as it is now (its failure was said).
    void failedToRead(const std::string& path);
    // Notes that the file was read.
    void read(const std::string& path);

    // What is remembered now (for tests and benchmarks).
    std::size_t placesRemembered() const;
    std::size_t sourcesRemembered() const;
    std::size_t bytesRemembered() const;

    // The memory of the live engine; null when there is none, and then every
    // mistake is said. The engine sets it while it lives.
    static SaidOnce* current();
    static void setCurrent(SaidOnce* memory);

private:
    struct Source;
    struct Said {
        std::string what;
        std::string first;  // the first entity that met it; empty for none
        std::unordered_set<std::uint64_t> others;
        bool uncounted = false;     // more others than the budget took
        std::size_t countSaid = 0;  // the count given in the last count line
    };
    struct Place {
        Source* source = nullptr;
        std::string name;
        std::uint64_t order = 0;  // when it was first met, over every place
        std::vector<Said> said;
        bool closed = false;  // its line about too many messages was said
        std::size_t bytes = 0;
        std::list<Place*>::iterator recent;
    };
    struct Source {
        std::string name;
        std::uint64_t version = 0;
        bool versioned = false;
        bool unread = false;
        std::filesystem::file_time_type unreadStamp{};
        std::map<std::string, Place, std::less<>> places;
        std::list<Source*>::iterator recent;
    };
    using Sources = std::map<std::string, Source, std::less<>>;

    // The source, made when it is new, and met now.
    Source& sourceFor(std::string_view name);
    // The place in the source, made when it is new, and met now.
    Place& placeFor(Source& source, std::string_view name);
    void meet(Source& source);
    void meet(Place& place);
    static Said* find(Place& place, std::string_view what);
    void count(Place& place, Said& said, std::string_view who);
    // Past a bound, forgets the least recently met places and sources other
    // than the one met now (keep, with its source), with their counts; the
    // first time, the line saying so goes to `lines`.
    void trim(const Place* keep, const Source* keepSource, std::vector<std::string>& lines);
    void countsOf(Place& place, std::vector<std::pair<std::uint64_t, std::string>>& lines);
    void countLine(Place& place, std::vector<std::string>& lines);
    // Forgets the place or the source (its places too), its count lines
    // going to `lines` (for a place, when given).
    void erasePlace(Place& place, std::vector<std::string>* lines);
    void eraseSource(Sources::iterator found, std::vector<std::string>& lines);
    void erasePlaces(Source& source, std::vector<std::string>& lines);
    void dropIfEmpty(Sources::iterator found);

    mutable std::mutex m_mutex;
    Sources m_sources;
    std::list<Place*> m_recentPlaces;    // the most recently met first
    std::list<Source*> m_recentSources;  // the same
    std::size_t m_places = 0;
    std::size_t m_bytes = 0;
    std::size_t m_counted = 0;
    std::uint64_t m_order = 0;
    bool m_fullSaid = false;
};

// A 64-bit digest of a text: the version of a source read from it.
std::uint64_t textVersion(std::string_view text);

// Text from content (a line of a damaged file) as a line of the log shows
// it: bytes that are no printable ASCII escaped ("\x00", "\n"), cut after
// `longest` characters of the content with "..." after it.
std::string printableExcerpt(std::string_view text, std::size_t longest);

// Says a JSON parse error of a file (`line`, the whole line; `what` names
// the fault and where it is) once until the file's text changes: the memory
// is told the version of `text` first. Said every time without a memory.
void sayParseError(std::string_view source, std::string_view text, std::string_view line);

// Says a key written twice in one object of a file (`line` and `column`
// where the later one is; its value is the one read) once until the file's
// text changes.
void sayRepeatedKey(std::string_view source, std::string_view text, int line, int column, std::string_view key);

// ---- where the content being read comes from --------------------------------

struct KeptInstance;
using KeptInstances = std::vector<KeptInstance>;

struct AssetSourceState {
    static constexpr std::uint32_t kMaxFields = 16;
    std::string_view file;
    std::string_view fields[kMaxFields];
    // May exceed kMaxFields: the deeper names are counted, not kept.
    std::uint32_t depth = 0;
    // The entity whose data is being read or set, by its path (a child as
    // "Parent/Child"): named in a mistake's line and counted, never part of
    // where the mistake is (its field path starts at the entity); empty
    // when none is.
    std::string_view who;
    // Set while a level gathers its kept instances (oska_asset_source.h).
    KeptInstances* kept = nullptr;
};

inline thread_local AssetSourceState t_assetSource;

// Marks the file (or script line) being read until the scope ends; the fields
// marked inside it start from nothing, and the outer file and fields come
// back afterwards.
class AssetSourceFile {
public:
    explicit AssetSourceFile(std::string file) : m_file(std::move(file)), m_outer(t_assetSource) {
        t_assetSource = AssetSourceState{};
        t_assetSource.file = m_file;
    }
    ~AssetSourceFile() { t_assetSource = m_outer; }
    AssetSourceFile(const AssetSourceFile&) = delete;
    AssetSourceFile& operator=(const AssetSourceFile&) = delete;

private:
    std::string m_file;
    AssetSourceState m_outer;
};

// Marks one more level of the field path until the scope ends. The name must
// outlive the scope.
class AssetSourceField {
public:
    explicit AssetSourceField(std::string_view name) {
        AssetSourceState& s = t_assetSource;
        if (s.depth < AssetSourceState::kMaxFields) s.fields[s.depth] = name;
        ++s.depth;
    }
    ~AssetSourceField() { --t_assetSource.depth; }
    AssetSourceField(const AssetSourceField&) = delete;
    AssetSourceField& operator=(const AssetSourceField&) = delete;
};

// Marks the entity (by its path) whose data is read until the scope ends:
// the fields marked inside it start from nothing, below the same file, and
// the outer entity and fields come back afterwards.
class AssetSourceEntity {
public:
    explicit AssetSourceEntity(std::string path) : m_path(std::move(path)), m_outer(t_assetSource) {
        t_assetSource.depth = 0;
        t_assetSource.who = m_path;
    }
    ~AssetSourceEntity() { t_assetSource = m_outer; }
    AssetSourceEntity(const AssetSourceEntity&) = delete;
    AssetSourceEntity& operator=(const AssetSourceEntity&) = delete;
    // The entity's path changed (its name was read).
    void rename(std::string path) {
        m_path = std::move(path);
        t_assetSource.who = m_path;
    }

private:
    std::string m_path;
    AssetSourceState m_outer;
};

// The path of an entity named `name` below the entity marked now (the name
// alone when none is).
std::string assetSourceChild(std::string_view name);

// The file marked now, or "(no file)".
std::string assetSourceFile();
// The field path marked now, its levels joined by '/', or "(no field)".
std::string assetSourceField();

// Logs a mistake in the content being read as one error line: where it is
// ("[file] field "path": ", or only the field, or nothing when neither is
// marked; with an entity marked, " of the entity [path]" after the field)
// and the text, whose first letter is made a capital when the line starts
// with it. Each mistake is said once (SaidOnce: the file, the field and the
// text; the entity marked is named in the line and counted, never part of
// where the mistake is); one without a file is said every time. True when
// the line was logged.
bool reportContentMistake(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace oska
