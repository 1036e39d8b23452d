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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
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
    // whose version is kept) and bytes (the texts kept, the entities told
    // apart, the digests of forgotten mistakes, with what keeping them
    // costs). Past any of them the least recently met places and sources are
    // forgotten, one line saying so the first time. A forgotten mistake
    // leaves a digest of itself (source, place and kind): met again it is
    // not said again while the digest is kept. A new mistake is always said.
    static constexpr std::size_t kPlaces = 1024;
    static constexpr std::size_t kSources = 4096;
    static constexpr std::size_t kBytes = std::size_t{1} << 20;
    // The kinds of mistake told apart at one place. A kind is the message
    // with its values left out: numbers, texts in double quotes and names in
    // square brackets. A value that changes at every step is one mistake,
    // said once with its first value; the other values are counted. Past
    // this many kinds at one place the least recently met is forgotten
    // (its digest kept), so a new kind there is still said.
    static constexpr std::size_t kMessagesPerPlace = 10;
    // The entities and values told apart over every mistake; past them a
    // count says "at least".
    static constexpr std::size_t kCountedEntities = 8192;
    // Digests of forgotten mistakes kept, in two generations of this many
    // each: the older generation goes when the newer is full.
    static constexpr std::size_t kForgotten = 8192;
    // Longer sources, places and messages are kept cut to this length, with
    // a digest of the whole text beside the cut: two texts that differ past
    // the cut are two. The entity named is kept cut.
    static constexpr std::size_t kLongest = 400;
    // The log never floods: in the first second of a level at most
    // kFirstSecondLines lines of mistakes, then at most kLinesPerSecond in
    // each second; the lines held back are counted, and the next line shown
    // (or the level's end) says how many were not shown.
    static constexpr std::size_t kFirstSecondLines = 2000;
    static constexpr std::size_t kLinesPerSecond = 5;

    struct Mistake {
        std::string_view source;  // a file or a script; empty when not known
        std::string_view place;   // where in it; empty for the whole source
        std::string_view what;    // the message
    };

    // Seconds from any fixed start; steady.
    using Clock = double (*)();

    SaidOnce();
    SaidOnce(const SaidOnce&) = delete;
    SaidOnce& operator=(const SaidOnce&) = delete;

    // Logs `text` as one line of the level (from function and line; no
    // location when function is null), shown through printableLogText, the
    // first time the mistake is met; true then. A mistake is known by its
    // source, its place and its kind (see kMessagesPerPlace); a whole-source
    // mistake (no place) by its whole message, each its own place. Met again
    // it says nothing: when `who` (an entity's path; empty for none) is
    // another entity than the first that met it, that entity is counted, and
    // when the first meets it again with another value, the value is. An
    // entity is known by `identity` (its serial number, or where it stands in
    // the file being read) when not 0, else by its path. A mistake without a
    // source is said every time. Every line goes through the bound on lines
    // a second (kLinesPerSecond).
    bool say(const char* function, int line, const Mistake& mistake, std::string_view who, std::string_view text,
             std::uint32_t level = LOG_ERROR, std::uint64_t identity = 0);

    // For each mistake whose count of other entities or values grew since it
    // was last said, one line saying how many; and a line for the lines held
    // back, if any were.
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
    // A level starts (it is read, or shown): its first second may say up to
    // kFirstSecondLines lines.
    void levelStarted();
    // The clock the bound on lines a second reads (for tests); the steady
    // clock by default.
    void setClock(Clock clock);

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
    // Lines of mistakes not shown so far, over the memory's life.
    std::uint64_t linesHeldBack() const;

    // The memory of the live engine; null when there is none, and then every
    // mistake is said. The engine sets it while it lives.
    static SaidOnce* current();
    static void setCurrent(SaidOnce* memory);

private:
    struct Source;
    struct Said {
        std::uint64_t kind = 0;
        std::uint64_t value = 0;  // the first message, whole
        std::string what;         // the first message, cut
        std::string first;        // the first entity that met it; empty for none
        std::uint64_t firstIdentity = 0;
        std::unordered_set<std::uint64_t> others;  // other entities
        std::unordered_set<std::uint64_t> values;  // other values met by the first entity
        bool uncounted = false;     // more others or values than the budget took
        std::size_t countSaid = 0;  // the counts given in the last count line
        std::size_t valuesSaid = 0;
    };
    struct Place {
        Source* source = nullptr;
        std::string name;
        std::uint64_t order = 0;  // when it was first met, over every place
        std::vector<Said> said;   // the most recently met kind first
        bool whole = false;       // a whole-source mistake: its message is its place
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
    // Digests of forgotten mistakes: open addressing, 0 for a free slot; and
    // the digests of the sources they are of (a script's line's, its
    // script's too), so that a source that changes after it was forgotten
    // for room has its mistakes said again.
    struct Digests {
        std::vector<std::uint64_t> slots;
        std::size_t count = 0;
        std::unordered_set<std::uint64_t> sources;
        bool contains(std::uint64_t digest) const;
        void insert(std::uint64_t digest);
    };

    // The source, made when it is new, and met now.
    Source& sourceFor(std::string_view key);
    // The place in the source, made when it is new, and met now.
    Place& placeFor(Source& source, std::string_view key);
    void meet(Source& source);
    void meet(Place& place);
    static Said* find(Place& place, std::uint64_t kind);
    void count(Place& place, Said& said, std::string_view who, std::uint64_t identity, std::uint64_t value);
    void remember(std::uint64_t digest, std::string_view sourceKey);
    // Whether mistakes of the source (or of its lines) were forgotten for
    // room and their digests are kept.
    bool hasDigestsOf(std::string_view sourceKey) const;
    // Drops every digest kept: a source that changed may say again what any
    // source said (digests cannot be told apart).
    void dropDigests();
    bool remembered(std::uint64_t digest) const;
    // True when one more line may be logged now; otherwise it is counted as
    // held back. `note` gets the line saying how many were held back before
    // it, when some were.
    bool mayLog(std::string& note);
    std::string heldBackLine();
    // Past a bound, forgets the least recently met places and sources other
    // than the one met now (keep, with its source), with their counts; the
    // first time, the line saying so goes to `lines`.
    void trim(const Place* keep, const Source* keepSource, std::vector<std::string>& lines);
    void countsOf(Place& place, std::vector<std::pair<std::uint64_t, std::string>>& lines);
    void countLine(Place& place, std::vector<std::string>& lines);
    // Forgets the place or the source (its places too), its count lines
    // going to `lines` (for a place, when given); `keepDigests` leaves a
    // digest of each of its mistakes (a place forgotten for room, not
    // because its source changed).
    void erasePlace(Place& place, std::vector<std::string>* lines, bool keepDigests);
    void eraseSource(Sources::iterator found, std::vector<std::string>& lines, bool keepDigests);
    void erasePlaces(Source& source, std::vector<std::string>& lines);
    void dropIfEmpty(Sources::iterator found);
    void eraseSaid(Place& place, std::size_t index, bool keepDigest);

    mutable std::mutex m_mutex;
    Sources m_sources;
    std::list<Place*> m_recentPlaces;    // the most recently met first
    std::list<Source*> m_recentSources;  // the same
    std::size_t m_places = 0;
    std::size_t m_bytes = 0;
    std::size_t m_counted = 0;
    std::uint64_t m_order = 0;
    bool m_fullSaid = false;
    Digests m_forgotten[2];  // [0] the newer generation
    // The bound on lines a second.
    Clock m_clock;
    double m_levelStart = 0.0;
    std::size_t m_firstSecondLines = 0;
    std::int64_t m_second = -1;  // the second of the level whose lines are counted
    std::size_t m_secondLines = 0;
    std::uint64_t m_heldBack = 0;  // since the last line saying so
    std::uint64_t m_heldBackAll = 0;
};

// A 64-bit digest of a text: the version of a source read from it.
std::uint64_t textVersion(std::string_view text);

// Text from content (a line of a damaged file) as a line of the log shows
// it: bytes that are no printable ASCII escaped ("\x00", "\n"), cut after
// `longest` characters of the content with "..." after it.
std::string printableExcerpt(std::string_view text, std::size_t longest);

// Says a JSON parse error of a file (`line`, the whole line; `what` names
// the fault and where it is) once until the file's text changes: the memory
// is told the version of the text (textVersion) first. Said every time
// without a memory.
void sayParseError(std::string_view source, std::uint64_t version, std::string_view line);

// Says a key written twice in one object of a file (`line` and `column`
// where the later one is; its value is the one read) once until the file's
// text changes (`version`, its textVersion).
void sayRepeatedKey(std::string_view source, std::uint64_t version, int line, int column, std::string_view key);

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
    // The entity's identity within the file: where it stands among the
    // entities marked in the file (namesakes are told apart by it, and a
    // file read again gives the same), mixed with its path.
    std::uint64_t whoIdentity = 0;
    // The entities marked in the file so far.
    std::uint64_t entitiesMarked = 0;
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

// Marks a field path from the entity's own root in place of the fields
// marked now, until the scope ends: for a mistake one field makes of
// another (a behaviour's record that moves its entity names the entity's
// position). The fields marked now come back afterwards.
class AssetSourceFromEntity {
public:
    AssetSourceFromEntity() : m_depth(t_assetSource.depth) {
        std::copy(std::begin(t_assetSource.fields), std::end(t_assetSource.fields), std::begin(m_fields));
        t_assetSource.depth = 0;
    }
    ~AssetSourceFromEntity() {
        std::copy(std::begin(m_fields), std::end(m_fields), std::begin(t_assetSource.fields));
        t_assetSource.depth = m_depth;
    }
    AssetSourceFromEntity(const AssetSourceFromEntity&) = delete;
    AssetSourceFromEntity& operator=(const AssetSourceFromEntity&) = delete;

private:
    std::uint32_t m_depth;
    std::string_view m_fields[AssetSourceState::kMaxFields];
};

// Marks the entity (by its path) whose data is read until the scope ends:
// the fields marked inside it start from nothing, below the same file, and
// the outer entity and fields come back afterwards.
class AssetSourceEntity {
public:
    explicit AssetSourceEntity(std::string path) : m_path(std::move(path)), m_outer(t_assetSource) {
        t_assetSource.depth = 0;
        t_assetSource.who = m_path;
        t_assetSource.whoIdentity = ++t_assetSource.entitiesMarked;
    }
    // The entities marked inside it stay counted for the file.
    ~AssetSourceEntity() {
        const std::uint64_t marked = t_assetSource.entitiesMarked;
        t_assetSource = m_outer;
        t_assetSource.entitiesMarked = marked;
    }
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
