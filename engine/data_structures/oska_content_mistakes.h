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
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace oska {

class SaidOnce {
public:
    // The places remembered at once, over every source. Past them one line
    // says that mistakes at further places are not logged, until a source
    // with mistakes is read again.
    static constexpr std::size_t kPlaces = 1024;
    // The sources (files, scripts) known at once: those with mistakes, and
    // those read whose version is kept. Past them a source read again has
    // its mistakes said again.
    static constexpr std::size_t kSources = 4096;
    // The different messages said at one place (a message with a counter in
    // it is new at every step). Past them one line says so for that place;
    // a new place is said all the same.
    static constexpr std::size_t kMessagesPerPlace = 10;
    // The entities told apart (by their paths) over every mistake; past them
    // a count says "at least".
    static constexpr std::size_t kCountedEntities = 65536;
    // Longer sources, places and messages are kept cut to this length.
    static constexpr std::size_t kLongest = 400;

    struct Mistake {
        std::string_view source;  // a file or a script; empty when not known
        std::string_view place;   // where in it; may be empty (the whole source)
        std::string_view what;    // the message
    };

    SaidOnce() = default;
    SaidOnce(const SaidOnce&) = delete;
    SaidOnce& operator=(const SaidOnce&) = delete;

    // Logs `text` as one error line (from function and line) the first time
    // the mistake is met; true then. Met again it says nothing, and when
    // `who` (an entity's path; empty for none) differs from the first entity
    // that met it, that entity is counted. A mistake without a source is
    // said every time.
    bool say(const char* function, int line, const Mistake& mistake, std::string_view who, std::string_view text);

    // For each mistake whose count of other entities grew since it was last
    // said, one line saying how many other entities met it.
    void sayCounts();
    // The source is being read again: unless it is the same version (of its
    // text, say) as when its mistakes were said, its counts are said and its
    // mistakes forgotten, so that they are said again when met.
    void reading(std::string_view source, std::uint64_t version);
    // The source was changed (a script read again): its counts are said and
    // its mistakes forgotten.
    void forget(std::string_view source);
    // Forgets everything, saying the counts first.
    void clear();

    // Files that could not be read: a reader tries such a file again, and
    // says its failure again, only once it has been written since, so a
    // damaged file named many times is said once, and one mended is read at
    // the next try.
    // The file failed before and has not been written since.
    bool unreadAndUnchanged(const std::string& path) const;
    // The file failed before.
    bool unread(const std::string& path) const;
    // Notes that the file failed as it is now (its failure was said).
    void failedToRead(const std::string& path);
    // Notes that the file was read.
    void read(const std::string& path);

    // The places remembered now (for tests and benchmarks).
    std::size_t placesRemembered() const;

    // The memory of the live engine; null when there is none, and then every
    // mistake is said. The engine sets it while it lives.
    static SaidOnce* current();
    static void setCurrent(SaidOnce* memory);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    struct Said {
        std::string what;
        std::string first;  // the first entity that met it; empty for none
        std::unordered_set<std::uint64_t> others;
        bool uncounted = false;     // more others than the budget took
        std::size_t countSaid = 0;  // the count given in the last count line
    };
    struct Place {
        std::string place;
        std::vector<Said> said;
        bool closed = false;  // its line about too many messages was said
    };
    struct Source {
        std::uint64_t version = 0;
        bool versioned = false;
        std::vector<Place> places;
        std::unordered_map<std::string, std::size_t, Hash, Equal> index;  // place -> its position
        bool unread = false;
        std::filesystem::file_time_type unreadStamp{};
    };

    // The place, remembered from now on when it is new; null when the bound
    // is reached (then closing holds the line that says so, the first time).
    Place* placeFor(std::string_view source, std::string_view place, std::string& closing);
    static Said* find(Place& place, std::string_view what);
    void count(Said& said, std::string_view who);
    std::string fullLine();
    void countsOf(const std::string& name, Source& source, std::vector<std::string>& lines);
    void erase(std::unordered_map<std::string, Source, Hash, Equal>::iterator found);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Source, Hash, Equal> m_sources;
    std::vector<std::string> m_order;  // sources in order of first mistake
    std::size_t m_places = 0;
    std::size_t m_counted = 0;
    bool m_fullSaid = false;
};

// A 64-bit digest of a text: the version of a source read from it.
std::uint64_t textVersion(std::string_view text);

// Text from content (a line of a damaged file) as a line of the log shows
// it: bytes that are no printable ASCII escaped ("\x00", "\n"), cut after
// `longest` characters of the content with "..." after it.
std::string printableExcerpt(std::string_view text, std::size_t longest);

// ---- where the content being read comes from --------------------------------

struct KeptInstance;
using KeptInstances = std::vector<KeptInstance>;

struct AssetSourceState {
    static constexpr std::uint32_t kMaxFields = 16;
    std::string_view file;
    std::string_view fields[kMaxFields];
    // May exceed kMaxFields: the deeper names are counted, not kept.
    std::uint32_t depth = 0;
    // The entity whose data is being read or set, when it is not in the
    // field path (a script's assignment); empty otherwise.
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

// The file marked now, or "(no file)".
std::string assetSourceFile();
// The field path marked now, its levels joined by '/', or "(no field)".
std::string assetSourceField();

// Logs a mistake in the content being read as one error line: where it is
// ("[file] field "path": ", or only the field, or nothing when neither is
// marked; with an entity marked, " of the entity [path]" after the field)
// and the text, whose first letter is made a capital when the line starts
// with it. Each mistake is said once (SaidOnce: the file, the field and the
// text; the entity marked is counted); one without a file is said every time.
// True when the line was logged.
bool reportContentMistake(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace oska
