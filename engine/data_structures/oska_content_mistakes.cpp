/*
 * Says a mistake found in content once, counts its repeats, and builds the texts that tell where
 * it stands. The reporting functions at the end compose a line and hand it to SaidOnce::say, which
 * looks it up by source, place and kind, then counts it, drops it because a digest remembers it,
 * or stores it and logs it if the rate limit allows. Sources hold places and places hold messages;
 * two recency lists, newest in front, decide what trim forgets when a limit is passed. Shared
 * state is guarded by m_mutex: helpers such as trim, mayLog and erasePlace expect it held, and
 * lines are gathered first and logged after its release.
 */
#include "engine/data_structures/oska_content_mistakes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

// While this is null the reporting functions below log their lines directly and remember nothing.
std::atomic<SaidOnce*> g_current{nullptr};

// Digests of the whole texts that printableExcerpt cut on this thread since
// the last mistake was met: a message is known by the texts it shows cut,
// whole.
thread_local std::uint64_t t_cutTexts = 0;

// What keeping a source, a place, a message, a counted entity or value and a
// digest slot costs beyond their texts (the nodes and tables that hold
// them), near enough.
constexpr std::size_t kSourceCost = 160;
constexpr std::size_t kPlaceCost = 160;
constexpr std::size_t kSaidCost = 256;
constexpr std::size_t kCountedCost = 48;
// Must be a power of two, because the probing masks with slots.size() - 1. Being half full at most
// also guarantees the free slot that ends a search.
constexpr std::size_t kDigestSlots = SaidOnce::kForgotten * 2;  // per generation: half full at most
constexpr std::size_t kDigestBytes = kDigestSlots * sizeof(std::uint64_t);

// std::hash promises equal results only within one run, so digests built on it must not be stored
// and compared in a later one.
std::uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The order of the arguments matters, so a source and a place swapped give another digest.
std::uint64_t mixed(std::uint64_t a, std::uint64_t b) {
    a ^= b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2);
    a ^= a >> 31;
    a *= 0xbf58476d1ce4e5b9ull;
    a ^= a >> 29;
    return a;
}

// The key a text is known by: the text itself up to kLongest characters;
// past that its first kLongest characters, then a mark, the digest of the
// whole text and its length.
std::string longKeyOf(std::string_view text) {
    // Room for the mark, 16 hexadecimal digits, the slash, up to 20 digits of length and the
    // terminator: 39 characters.
    char digest[48];
    std::snprintf(digest, sizeof digest, "\x1f%016llx/%zu", static_cast<unsigned long long>(hashOf(text)),
                  text.size());
    return std::string(text.substr(0, SaidOnce::kLongest)) + digest;
}

// A long text's key is itself longer than kLongest, so a key must not be passed through here
// again: it would be cut and digested a second time.
std::string keyOf(std::string_view text) {
    if (text.size() <= SaidOnce::kLongest) return std::string(text);
    return longKeyOf(text);
}

// The key of a text: the text itself, or (past kLongest characters) its key
// kept in `store`.
std::string_view keyView(std::string_view text, std::string& store) {
    // The view points into `text` or into `store`, so both must outlive it. Short texts cost no
    // allocation.
    if (text.size() <= SaidOnce::kLongest) return text;
    store = longKeyOf(text);
    return store;
}

// A key as a line shows it: cut where the digest starts, "..." after it.
std::string shownKey(std::string_view key) {
    const std::size_t mark = key.find('\x1f');
    if (mark == std::string_view::npos) return std::string(key);
    return std::string(key.substr(0, mark)) + "...";
}

// Plain comparisons instead of the <cctype> functions: the result does not depend on the locale,
// and a negative char is harmless.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordCharacter(char c) { return isDigit(c) || isLetter(c) || c == '_'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A digest fed piece by piece (FNV-1a).
struct Digest {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(char c) {
        // Without the cast a negative char would be sign-extended and flip the upper bits as well.
        value ^= static_cast<unsigned char>(c);
        value *= 0x100000001b3ull;
    }
    // Pieces leave no boundary: adding "ab" and then "c" gives the same digest as adding "abc".
    void add(std::string_view text) {
        for (const char c : text) add(c);
    }
};

// Folds the case of `word` alone; `lower` must already be in lower case.
bool sameLetters(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The kind of a message: its digest with the values left out: every number
// (and the words nan, inf and infinity) and every text in double quotes
// given as a value ("the value \"lots\"", "text \"abc\""). Names (of
// assets, scripts, paths, keys) stay: a name that names nothing is a mistake
// of its own.
std::uint64_t kindOf(std::string_view what) {
    // For example "speed 12 is above 3.5" and "speed 7 is above 3.5" are both digested as "speed #
    // is above #", so they are one kind.
    Digest digest;
    std::string_view word;  // the last word read
    std::size_t i = 0;
    const std::size_t n = what.size();
    while (i < n) {
        const char c = what[i];
        // A value in double quotes: after "value" or "text" and a space.
        if (c == '"' && i > 0 && what[i - 1] == ' ' && (word == "value" || word == "text")) {
            // Ends at the next quote; without one the rest of the message is taken as the value.
            const std::size_t close = what.find('"', i + 1);
            digest.add("\"~\"");
            i = close == std::string_view::npos ? n : close + 1;
            word = {};
            continue;
        }
        const bool startsWord = i == 0 || !isWordCharacter(what[i - 1]);
        // A sign or point belongs to the number only when a digit follows and no word character
        // stands before it: "-5" becomes "#", while "a-5" becomes "a-#".
        if (startsWord && (isDigit(c) || ((c == '-' || c == '+' || c == '.') && i + 1 < n && isDigit(what[i + 1])))) {
            std::size_t j = i + 1;
            while (j < n) {
                const char d = what[j];
                // Hexadecimal letters and exponents are taken along, so "0x1F" and "1e-05" leave
                // one mark each. The "px" of "12px" stays: "#px".
                if (isHexDigit(d) || d == '.' || d == 'x' || d == 'X') {
                    ++j;
                } else if ((d == '+' || d == '-') && (what[j - 1] == 'e' || what[j - 1] == 'E')) {
                    ++j;
                } else {
                    break;
                }
            }
            digest.add('#');
            i = j;
            word = {};
            continue;
        }
        if (startsWord && isLetter(c)) {
            std::size_t j = i;
            while (j < n && isWordCharacter(what[j])) ++j;
            // The whole word is taken at once, so the digit in a name such as "door2" is not
            // mistaken for a number.
            word = what.substr(i, j - i);
            if (sameLetters(word, "nan") || sameLetters(word, "inf") || sameLetters(word, "infinity")) {
                digest.add('#');
            } else {
                digest.add(word);
            }
            i = j;
            continue;
        }
        // Spaces leave the last word standing, which is how the quote in `value "lots"` is
        // recognised. Another character in between, such as the colon in `value: "lots"`, clears
        // it, and the quoted text stays in the digest.
        if (c != ' ') word = {};
        digest.add(c);
        ++i;
    }
    return digest.value;
}

double steadySeconds() {
    // The steady clock does not jump when the system time is set, so the limits per second hold.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// When the file was last written; the earliest time for a file that is not
// there.
std::filesystem::file_time_type fileStamp(const std::string& path) {
    // The error_code overload does not throw. Two failed queries give the same earliest time, so a
    // file that stays missing compares as unchanged.
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(path, error);
    return error ? std::filesystem::file_time_type::min() : stamp;
}

// Called after m_mutex has been released, so that writing to the log does not hold up other
// threads that report mistakes.
void logLines(const std::vector<std::string>& lines, const char* function = "oska::SaidOnce::sayCounts") {
    for (const std::string& line : lines) logContentLine(LOG_ERROR, function, __LINE__, line);
}

// Takes keys rather than raw texts; an empty place leaves just the source in brackets.
std::string where(std::string_view source, std::string_view place) {
    std::string text = "[" + shownKey(source) + "]";
    if (!place.empty()) text += " " + shownKey(place);
    return text;
}

// The source is one of the script's lines ("script:12").
bool isLineOf(std::string_view source, std::string_view script) {
    // With the script "door.lua" (8 characters), "door.lua:12" passes, while "door.lua:" is too
    // short (9 is not above 9) and "door.lua:12b" fails at the letter.
    if (source.size() <= script.size() + 1 || source.compare(0, script.size(), script) != 0) return false;
    if (source[script.size()] != ':') return false;
    for (std::size_t i = script.size() + 1; i < source.size(); ++i) {
        if (source[i] < '0' || source[i] > '9') return false;
    }
    return true;
}

}  // namespace

SaidOnce* SaidOnce::current() { return g_current.load(std::memory_order_acquire); }
// Takes no ownership: the memory must outlive its use through current(). The release pairs with
// the acquire there, so a thread that sees the pointer also sees the object fully built.
void SaidOnce::setCurrent(SaidOnce* memory) { g_current.store(memory, std::memory_order_release); }

// The level starts at construction, so mistakes met before the first levelStarted already have the
// first second's allowance.
SaidOnce::SaidOnce() : m_clock(&steadySeconds), m_levelStart(steadySeconds()) {}

// Linear probing from the slot given by the digest's low bits. A slot of 0 is free, so 0 itself
// must not be asked for; remember and remembered turn it into 1.
bool SaidOnce::Digests::contains(std::uint64_t digest) const {
    if (slots.empty()) return false;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = digest & mask;; at = (at + 1) & mask) {
        if (slots[at] == digest) return true;
        // Digests are not removed one by one, so a free slot proves that the digest is not further
        // along.
        if (slots[at] == 0) return false;
    }
}

void SaidOnce::Digests::insert(std::uint64_t digest) {
    // The table's size is added to m_bytes by remember, not here, so inserting from elsewhere
    // would leave it out of the total.
    if (slots.empty()) slots.assign(kDigestSlots, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = digest & mask;; at = (at + 1) & mask) {
        if (slots[at] == digest) return;
        if (slots[at] == 0) {
            slots[at] = digest;
            ++count;
            return;
        }
    }
}

// Keeps forgotten mistakes in two generations: new digests go to [0], and when that holds
// kForgotten of them it becomes [1] and the former [1] is lost. A digest found just in [1] is
// inserted again, which carries it into the newer generation.
void SaidOnce::remember(std::uint64_t digest, std::string_view sourceKey) {
    if (digest == 0) digest = 1;
    if (m_forgotten[0].contains(digest)) return;
    if (m_forgotten[0].count >= kForgotten) {
        // The older generation goes; the newer becomes the older.
        const bool had = !m_forgotten[1].slots.empty();
        m_forgotten[1] = std::move(m_forgotten[0]);
        // A move need not reset the count or empty the containers, so the newer generation is
        // replaced by a fresh object.
        m_forgotten[0] = Digests{};
        // With two tables before, one is freed and one made, so the total stays. With one before,
        // there are now two and the total grows by one table.
        if (!had) m_bytes += kDigestBytes;
        m_forgotten[0].slots.assign(kDigestSlots, 0);
    } else if (m_forgotten[0].slots.empty()) {
        m_bytes += kDigestBytes;
    }
    m_forgotten[0].insert(digest);
    m_forgotten[0].sources.insert(hashOf(sourceKey));
    // A script's line ("script:12") goes with its script.
    const std::size_t colon = sourceKey.rfind(':');
    // Lets forget see from the script's name alone that one of its lines has a digest, even when
    // that line's source is gone.
    if (colon != std::string_view::npos && isLineOf(sourceKey, sourceKey.substr(0, colon)))
        m_forgotten[0].sources.insert(hashOf(sourceKey.substr(0, colon)));
}

// Names are kept as hashes, so two can collide. The answer is then yes without cause, and the
// callers drop digests they could have kept: a mistake may be said again, but none is lost.
bool SaidOnce::hasDigestsOf(std::string_view sourceKey) const {
    const std::uint64_t key = hashOf(sourceKey);
    return m_forgotten[0].sources.count(key) != 0 || m_forgotten[1].sources.count(key) != 0;
}

// A digest does not tell which source it came from, so both generations are emptied together. The
// tables stay allocated, which is why m_bytes is left as it is.
void SaidOnce::dropDigests() {
    for (Digests& digests : m_forgotten) {
        if (!digests.slots.empty()) std::fill(digests.slots.begin(), digests.slots.end(), 0);
        digests.count = 0;
        digests.sources.clear();
    }
}

bool SaidOnce::remembered(std::uint64_t digest) const {
    // The same replacement as in remember; a digest of 0 would match a free slot and seem
    // remembered.
    if (digest == 0) digest = 1;
    return m_forgotten[0].contains(digest) || m_forgotten[1].contains(digest);
}

namespace {
// Takes keys, not raw texts. say looks up with the same keys that eraseSaid and erasePlace store
// with; if they differed, a forgotten mistake would not be recognised.
std::uint64_t digestOf(std::string_view sourceKey, std::string_view placeKey, std::uint64_t kind) {
    return mixed(mixed(hashOf(sourceKey), hashOf(placeKey)), kind);
}
}  // namespace

// Gives or refuses one line and counts it against the allowance. `note` is filled only along with
// a permission, and the caller must then log it, because the held-back count has been reset by
// that time.
bool SaidOnce::mayLog(std::string& note) {
    const double now = m_clock();
    bool may = false;
    if (now < m_levelStart + 1.0) {
        may = m_firstSecondLines < kFirstSecondLines;
        if (may) ++m_firstSecondLines;
    } else {
        // Seconds are counted from the level's start: 2.9 s after it the second is 2, at 3.1 s it
        // is 3 and a new allowance begins.
        const auto second = static_cast<std::int64_t>(now - m_levelStart);
        if (second != m_second) {
            m_second = second;
            m_secondLines = 0;
        }
        may = m_secondLines < kLinesPerSecond;
        if (may) ++m_secondLines;
    }
    if (!may) {
        // The first counter is reset when it is reported; the second is the running total behind
        // linesHeldBack.
        ++m_heldBack;
        ++m_heldBackAll;
        return false;
    }
    // The note itself does not use up any of the allowance.
    if (m_heldBack != 0) note = heldBackLine();
    return true;
}

// Reading the line also resets the counter, so call it only when the text will be shown; the
// callers check first that the counter is not 0.
std::string SaidOnce::heldBackLine() {
    std::string line = std::to_string(m_heldBack) + " more line" + (m_heldBack == 1 ? " about mistakes in content was" : "s about mistakes in content were") +
                       " not shown (after a level's first second at most " + std::to_string(kLinesPerSecond) +
                       " are shown a second).";
    m_heldBack = 0;
    return line;
}

// Renews the allowance but keeps m_heldBack, so lines held back in the previous level are still
// reported. The -1 matches no second, so the first one counted starts afresh.
void SaidOnce::levelStarted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_levelStart = m_clock();
    m_firstSecondLines = 0;
    m_second = -1;
    m_secondLines = 0;
}

// Null restores the steady clock. Another clock may count from another origin, so the level's
// start is taken anew from it.
void SaidOnce::setClock(Clock clock) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = clock ? clock : &steadySeconds;
    m_levelStart = m_clock();
    m_firstSecondLines = 0;
    m_second = -1;
    m_secondLines = 0;
}

// Returns whether the text was logged. `who` and `identity` do not take part in the lookup: they
// serve to count the entities that met the same mistake. An identity of 0 stands for the name's
// own hash.
bool SaidOnce::say(const char* function, int line, const Mistake& mistake, std::string_view who,
                   std::string_view text, std::uint32_t level, std::uint64_t identity) {
    std::string note;
    if (mistake.source.empty()) {
        // Without a source there is nothing to remember the mistake by and just the rate limit
        // applies. The cut texts are cleared so that they are not charged to the next mistake.
        t_cutTexts = 0;
        bool may;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            may = mayLog(note);
        }
        if (!note.empty()) logContentLine(LOG_ERROR, "oska::SaidOnce::say", __LINE__, note);
        if (may) logContentLine(level, function, line, text);
        return may;
    }
    // Takes the digest of the texts cut for this message and clears it for the next one. This
    // works only if the message was built on the thread that calls here.
    const std::uint64_t cutTexts = std::exchange(t_cutTexts, 0);
    std::string sourceStore, placeStore;
    const std::string_view sourceKey = keyView(mistake.source, sourceStore);
    // A whole-source mistake is a place of its own, known by its whole
    // message: different ones never share a place.
    std::string_view placeKey = keyView(mistake.place.empty() ? mistake.what : mistake.place, placeStore);
    // Two messages about a whole source can look alike because the parts that differ were cut
    // away. The digest of the uncut texts gives them separate places.
    if (mistake.place.empty() && cutTexts != 0) {
        char digest[24];
        std::snprintf(digest, sizeof digest, "\x1f%016llx", static_cast<unsigned long long>(cutTexts));
        // placeKey may point into placeStore. The right-hand side is built completely before the
        // assignment replaces that text.
        placeStore = std::string(placeKey) + digest;
        placeKey = placeStore;
    }
    // The kind leaves values out and the value digest keeps them: after `the value "fast" is no
    // number`, the same message with "slow" has the same kind but another value, so it is counted
    // instead of said. A whole-source mistake needs no kind of its own, since its place key is the
    // message.
    const std::uint64_t kind = mixed(mistake.place.empty() ? 0 : kindOf(mistake.what), cutTexts);
    const std::uint64_t value = mixed(hashOf(mistake.what), cutTexts);
    std::vector<std::string> before;  // lines said ahead of this mistake's
    bool sayIt = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto knownSource = m_sources.find(sourceKey);
        Place* known = nullptr;
        if (knownSource != m_sources.end()) {
            auto knownPlace = knownSource->second.places.find(placeKey);
            if (knownPlace != knownSource->second.places.end()) known = &knownPlace->second;
        }
        Said* said = known ? find(*known, kind) : nullptr;
        if (said) {
            meet(knownSource->second);
            meet(*known);
            count(*known, *said, who, identity, value);
            // Counting may have added bytes, so the limits are checked here too, sparing the place
            // and source in use.
            trim(known, &knownSource->second, before);
        } else if (remembered(digestOf(sourceKey, placeKey, kind))) {
            // Said before and forgotten for room: not said again.
        } else {
            Source& source = sourceFor(sourceKey);
            Place& place = placeFor(source, placeKey);
            // Tells countLine to leave the place out, since its key is the message that the line
            // quotes anyway.
            place.whole = mistake.place.empty();
            // The last message is the least recently met, because find moves hits to the front and
            // new ones are inserted there. Its digest keeps it from being said again.
            if (place.said.size() >= kMessagesPerPlace) eraseSaid(place, place.said.size() - 1, true);
            Said fresh;
            fresh.kind = kind;
            fresh.value = value;
            fresh.what = std::string(mistake.what.substr(0, kLongest));
            fresh.first = std::string(who.substr(0, kLongest));
            // The same fallback as in count, so that the first entity is recognised when it meets
            // the mistake again.
            fresh.firstIdentity = identity != 0 ? identity : hashOf(who);
            // Summed before the move empties the strings. eraseSaid subtracts the same sum, so the
            // two must change together.
            const std::size_t bytes = fresh.what.size() + fresh.first.size() + kSaidCost;
            place.said.insert(place.said.begin(), std::move(fresh));
            place.bytes += bytes;
            m_bytes += bytes;
            sayIt = true;
            trim(&place, &source, before);
            // A line held back here is not said later: the mistake is already stored, and meeting
            // it again can only raise its counts.
            if (!mayLog(note)) sayIt = false;
        }
    }
    logLines(before, "oska::SaidOnce::say");
    if (!note.empty()) logContentLine(LOG_ERROR, "oska::SaidOnce::say", __LINE__, note);
    if (sayIt) logContentLine(level, function, line, text);
    return sayIt;
}

SaidOnce::Source& SaidOnce::sourceFor(std::string_view name) {
    auto found = m_sources.find(name);
    if (found == m_sources.end()) {
        found = m_sources.emplace(std::string(name), Source{}).first;
        Source& source = found->second;
        source.name = found->first;
        // The recency list points at the stored entry, so the container must keep an entry's
        // address while others come and go.
        m_recentSources.push_front(&source);
        source.recent = m_recentSources.begin();
        // eraseSource subtracts this same sum.
        m_bytes += name.size() * 2 + kSourceCost;
        return source;
    }
    meet(found->second);
    return found->second;
}

// Finds or creates the place and makes it the most recently met. The reference holds until the
// place is erased, which is why trim is told which place to spare.
SaidOnce::Place& SaidOnce::placeFor(Source& source, std::string_view name) {
    auto found = source.places.find(name);
    if (found == source.places.end()) {
        found = source.places.emplace(std::string(name), Place{}).first;
        Place& place = found->second;
        place.source = &source;
        place.name = found->first;
        // A growing number given at the first meeting; count lines are sorted by it.
        place.order = ++m_order;
        // Grows with the messages and counted keys, so erasePlace can take one number off m_bytes
        // for everything the place holds.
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

// splice moves the node without copying it, so the iterator kept in `recent` stays good.
void SaidOnce::meet(Source& source) { m_recentSources.splice(m_recentSources.begin(), m_recentSources, source.recent); }

void SaidOnce::meet(Place& place) { m_recentPlaces.splice(m_recentPlaces.begin(), m_recentPlaces, place.recent); }

// The pointer holds until the place's messages are next inserted, erased or rotated. Finding C in
// [A, B, C] leaves [C, A, B].
SaidOnce::Said* SaidOnce::find(Place& place, std::uint64_t kind) {
    for (std::size_t i = 0; i < place.said.size(); ++i) {
        if (place.said[i].kind != kind) continue;
        // The most recently met kind first.
        if (i != 0) std::rotate(place.said.begin(), place.said.begin() + static_cast<std::ptrdiff_t>(i),
                                place.said.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return &place.said.front();
    }
    return nullptr;
}

// A repeat adds to at most one set, the entity before the value. After entity A was said with 3,
// entity B with 5 counts as another entity, while A with 5 counts as another value. A with 3 again
// changes nothing.
void SaidOnce::count(Place& place, Said& said, std::string_view who, std::uint64_t identity, std::uint64_t value) {
    if (identity == 0 && !who.empty()) identity = hashOf(who);
    std::unordered_set<std::uint64_t>* set = nullptr;
    std::uint64_t key = 0;
    if (!who.empty() && identity != said.firstIdentity) {
        set = &said.others;
        key = identity;
    } else if (value != said.value) {
        set = &said.values;
        key = value;
    } else {
        return;
    }
    // The sets make the counts those of different entities and values, not of meetings.
    if (set->count(key)) return;
    // The entities told apart are bounded over every mistake: the least
    // recently met places make room (forgotten with their counts, their
    // digests kept), the place met now never.
    while (m_counted >= kCountedEntities && m_recentPlaces.size() > 1) {
        Place* oldest = m_recentPlaces.back();
        if (oldest == &place) oldest = *std::prev(m_recentPlaces.end(), 2);
        // Taken before erasePlace, which destroys *oldest but leaves its source in place.
        Source& source = *oldest->source;
        erasePlace(*oldest, nullptr, true);
        if (&source != place.source) dropIfEmpty(m_sources.find(source.name));
    }
    if (m_counted < kCountedEntities) {
        set->insert(key);
        ++m_counted;
        place.bytes += kCountedCost;
        m_bytes += kCountedCost;
    } else {
        // Reached when this place alone fills the whole budget and no other can make room. The
        // count line then says "at least".
        said.uncounted = true;
    }
}

// Brings places, sources and bytes back within their limits, least recently met first. The caller
// still uses `keep` and `keepSource`, so they are spared even if a limit stays exceeded.
void SaidOnce::trim(const Place* keep, const Source* keepSource, std::vector<std::string>& lines) {
    const auto over = [&] { return m_places > kPlaces || m_sources.size() > kSources || m_bytes > kBytes; };
    if (!over()) return;
    // The notice is given once; clear allows it again.
    if (!m_fullSaid) {
        m_fullSaid = true;
        lines.push_back("Mistakes have been said at as many places as are remembered (" + std::to_string(kPlaces) +
                        " places, " + std::to_string(kSources) + " files or scripts, " +
                        std::to_string(kBytes >> 10) +
                        " kB); from now on the least recently met are forgotten, and a digest of each kept, so "
                        "that it is not said again while the digest is.");
    }
    // Places first, the least recently met; then sources.
    while (over() && !m_recentPlaces.empty()) {
        Place* oldest = m_recentPlaces.back();
        if (oldest == keep) {
            if (m_recentPlaces.size() == 1) break;
            oldest = *std::prev(m_recentPlaces.end(), 2);
        }
        Source& source = *oldest->source;
        // Forgotten with its count; its digests stay.
        erasePlace(*oldest, nullptr, true);
        if (&source != keepSource) dropIfEmpty(m_sources.find(source.name));
        // If only the number of sources is still too high, the loop below deals with it and no
        // further places are lost.
        if (!(m_places > kPlaces || m_bytes > kBytes)) break;
    }
    // Stays empty: with digests kept, eraseSource writes no count lines.
    std::vector<std::string> forgotten;
    while (over() && m_recentSources.size() > 1) {
        Source* oldest = m_recentSources.back();
        if (oldest == keepSource) oldest = *std::prev(m_recentSources.end(), 2);
        // Unlike dropIfEmpty, this also removes sources that carry a version or an unread mark,
        // and both are lost with them.
        eraseSource(m_sources.find(oldest->name), forgotten, true);
    }
}

// Writes one line for each message whose counts have grown since they were last said, then notes
// them as said. With "guard" first and two others after it, the line ends in "was met by 2 other
// entities as well."
void SaidOnce::countLine(Place& place, std::vector<std::string>& lines) {
    for (Said& said : place.said) {
        const std::size_t others = said.others.size();
        const std::size_t values = said.values.size();
        // The numbers shown are totals since the mistake was first met, not the growth since the
        // last line.
        if (others == said.countSaid && values == said.valuesSaid && !said.uncounted) continue;
        std::string line = where(place.source->name, place.whole ? std::string_view() : place.name) +
                           ": the mistake said ";
        if (!said.first.empty()) line += "for the entity [" + said.first + "] ";
        line += "(" + said.what + ") was met";
        const std::string atLeast = said.uncounted ? "at least " : "";
        if (others != 0) {
            line += " by " + atLeast + std::to_string(others) + (said.first.empty() ? "" : " other") +
                    (others == 1 && !said.uncounted ? " entity" : " entities") + " as well";
        }
        if (values != 0) {
            // "at least" is put before the first number alone and covers the second as well.
            line += std::string(others != 0 ? ", and" : " again") + " with " + (others != 0 ? "" : atLeast) +
                    std::to_string(values) + " other value" + (values == 1 && !said.uncounted ? "" : "s");
        }
        // Happens when the very first repeat found no room: both sets are empty and only the flag
        // is set.
        if (others == 0 && values == 0) line += " by more entities or with more values than are counted";
        line += ".";
        lines.push_back(std::move(line));
        said.countSaid = others;
        said.valuesSaid = values;
        said.uncounted = false;
    }
}

// Pairs the lines with the place's order, so that sayCounts can sort across sources.
void SaidOnce::countsOf(Place& place, std::vector<std::pair<std::uint64_t, std::string>>& lines) {
    std::vector<std::string> said;
    countLine(place, said);
    for (std::string& line : said) lines.emplace_back(place.order, std::move(line));
}

void SaidOnce::sayCounts() {
    // Places are walked source by source, so the lines need sorting afterwards. A stable sort
    // keeps lines of one place, which share an order, as countLine wrote them.
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    std::string held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [name, source] : m_sources) {
            for (auto& [placeName, place] : source.places) countsOf(place, ordered);
        }
        if (m_heldBack != 0) held = heldBackLine();
    }
    // In the order the mistakes were first met.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    lines.reserve(ordered.size() + 1);
    if (!held.empty()) lines.push_back(std::move(held));
    for (auto& entry : ordered) lines.push_back(std::move(entry.second));
    logLines(lines);
}

// The digest must be stored before the message is erased, since it needs its kind. The counts go
// without a line.
void SaidOnce::eraseSaid(Place& place, std::size_t index, bool keepDigest) {
    Said& said = place.said[index];
    if (keepDigest) remember(digestOf(place.source->name, place.name, said.kind), place.source->name);
    const std::size_t counted = said.others.size() + said.values.size();
    const std::size_t bytes = said.what.size() + said.first.size() + kSaidCost + counted * kCountedCost;
    m_counted -= counted;
    place.bytes -= bytes;
    m_bytes -= bytes;
    place.said.erase(place.said.begin() + static_cast<std::ptrdiff_t>(index));
}

// Destroys `place`, so the caller must not touch it afterwards. With `lines` null its unsaid
// counts are lost. The source stays even when this was its last place; dropIfEmpty is for that.
void SaidOnce::erasePlace(Place& place, std::vector<std::string>* lines, bool keepDigests) {
    if (lines) countLine(place, *lines);
    for (const Said& said : place.said) {
        m_counted -= said.others.size() + said.values.size();
        if (keepDigests) remember(digestOf(place.source->name, place.name, said.kind), place.source->name);
    }
    m_bytes -= place.bytes;
    --m_places;
    // The list entry goes first, while place.recent can still be read.
    m_recentPlaces.erase(place.recent);
    Source& source = *place.source;
    source.places.erase(source.places.find(place.name));
}

void SaidOnce::erasePlaces(Source& source, std::vector<std::string>& lines) {
    // The pointers are collected first because erasing changes the container being walked. Sorting
    // puts the count lines in the order the mistakes were first met.
    std::vector<Place*> places;
    for (auto& [name, place] : source.places) places.push_back(&place);
    std::sort(places.begin(), places.end(), [](const Place* a, const Place* b) { return a->order < b->order; });
    for (Place* place : places) erasePlace(*place, &lines, false);
}

// Accepts end(), so callers can pass a lookup's result unchecked. Keeping digests means forgetting
// silently for room; otherwise the counts are said and the mistakes may be said again.
void SaidOnce::eraseSource(Sources::iterator found, std::vector<std::string>& lines, bool keepDigests) {
    if (found == m_sources.end()) return;
    Source& source = found->second;
    if (keepDigests) {
        std::vector<Place*> places;
        for (auto& [name, place] : source.places) places.push_back(&place);
        for (Place* place : places) erasePlace(*place, nullptr, true);
    } else {
        erasePlaces(source, lines);
    }
    m_bytes -= source.name.size() * 2 + kSourceCost;
    m_recentSources.erase(source.recent);
    m_sources.erase(found);
}

void SaidOnce::dropIfEmpty(Sources::iterator found) {
    if (found == m_sources.end()) return;
    const Source& source = found->second;
    // A source without places still matters while it holds a version or an unread mark.
    if (!source.places.empty() || source.versioned || source.unread) return;
    std::vector<std::string> none;
    eraseSource(found, none, false);
}

// Call it before saying the mistakes of a text just read. An unchanged version keeps them known,
// so they are not repeated; a new one says the old counts and forgets them.
void SaidOnce::reading(std::string_view name, std::uint64_t version) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Source& source = sourceFor(keyOf(name));
        // The flag is checked as well because any number, 0 included, can be a version.
        if (!(source.versioned && source.version == version)) {
            // What is known of the file as it is on disk (unread) stays.
            const bool had = !source.places.empty();
            erasePlaces(source, lines);
            // Digests of its forgotten mistakes cannot be told from others':
            // a file that changed may say again what any file said. So
            // may one whose mistakes were all forgotten for room.
            if (had || source.versioned || hasDigestsOf(source.name)) dropDigests();
            source.versioned = true;
            source.version = version;
        }
        trim(nullptr, &source, lines);
    }
    logLines(lines);
}

// Forgets a script together with the sources named after its lines. Unlike reading, it removes the
// entries themselves, so version and unread mark go too.
void SaidOnce::forget(std::string_view name) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string script = keyOf(name);
        auto found = m_sources.find(script);
        bool erased = found != m_sources.end() && !found->second.places.empty();
        eraseSource(found, lines, false);
        // Its lines: "script:12" sorts after "script" and before "script;".
        const std::string after = script + ":";
        // For "door.lua" the walk starts at "door.lua:" and ends at the first key without that
        // prefix. A key such as "door.lua:x" lies in between and is skipped by isLineOf.
        auto at = m_sources.lower_bound(after);
        while (at != m_sources.end() && at->first.compare(0, after.size(), after) == 0) {
            // Taken before eraseSource, which makes `at` invalid.
            auto next = std::next(at);
            if (isLineOf(at->first, script)) {
                erased = erased || !at->second.places.empty();
                eraseSource(at, lines, false);
            }
            at = next;
        }
        // Said again when met: digests of its mistakes forgotten for room go
        // too (they cannot be told from other sources' digests), also when
        // the source itself was forgotten for room.
        if (erased || hasDigestsOf(script)) dropDigests();
    }
    logLines(lines);
}

void SaidOnce::clear() {
    // sayCounts locks the mutex itself, so it must run before the lock below; the mutex cannot be
    // locked twice by one thread.
    sayCounts();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sources.clear();
    m_recentPlaces.clear();
    m_recentSources.clear();
    // The digest tables are freed here, unlike in dropDigests, which fits m_bytes going back to 0.
    m_forgotten[0] = Digests{};
    m_forgotten[1] = Digests{};
    m_places = 0;
    m_bytes = 0;
    m_counted = 0;
    m_fullSaid = false;
}

// The stamp is copied out so that the file system is asked without holding the lock. A file that
// was missing and still is counts as unchanged.
bool SaidOnce::unreadAndUnchanged(const std::string& path) {
    std::filesystem::file_time_type stamp;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_sources.find(keyOf(path));
        if (found == m_sources.end() || !found->second.unread) return false;
        meet(found->second);
        stamp = found->second.unreadStamp;
    }
    return stamp == fileStamp(path);
}

bool SaidOnce::unread(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_sources.find(keyOf(path));
    if (found == m_sources.end() || !found->second.unread) return false;
    // Asking counts as meeting the source, which keeps it from being among the first forgotten for
    // room.
    meet(found->second);
    return true;
}

// Calling it again after another failure replaces the stamp, so later checks compare with the
// latest attempt.
void SaidOnce::failedToRead(const std::string& path) {
    const auto stamp = fileStamp(path);
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Source& source = sourceFor(keyOf(path));
        source.unread = true;
        source.unreadStamp = stamp;
        trim(nullptr, &source, lines);
    }
    logLines(lines);
}

void SaidOnce::read(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_sources.find(keyOf(path));
    if (found == m_sources.end() || !found->second.unread) return;
    found->second.unread = false;
    // Without the mark the entry may have nothing left to keep it for.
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
    // An estimate built from text lengths and the cost constants, not measured memory.
    return m_bytes;
}

std::uint64_t SaidOnce::linesHeldBack() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A total since construction: neither a new level nor clear resets it.
    return m_heldBackAll;
}

// Equal texts give equal versions, so with this as the version a file written again with the same
// text keeps its mistakes known.
std::uint64_t textVersion(std::string_view text) { return std::hash<std::string_view>{}(text); }

// `longest` limits the characters read, not those written: a line feed becomes the four characters
// \x0a. Characters beyond ASCII are escaped byte by byte.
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
    if (text.size() > longest) {
        out += "...";
        // Leaves a digest of the whole text for the next say on this thread, so that two long
        // texts with the same beginning are not taken for one mistake.
        t_cutTexts = mixed(t_cutTexts, hashOf(text));
    }
    return out;
}

// ---- where the content being read comes from --------------------------------

std::string assetSourceFile() {
    const AssetSourceState& s = t_assetSource;
    return s.file.empty() ? std::string("(no file)") : std::string(s.file);
}

// Inside the entity "guard" the child "hand" gives "guard/hand"; outside an entity the name stands
// alone.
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
    // depth can go past kMaxFields while no more names than that are kept; the deeper ones are
    // shown as "/...". Two fields "body" and "mass" give "body/mass".
    const std::uint32_t kept = s.depth < AssetSourceState::kMaxFields ? s.depth : AssetSourceState::kMaxFields;
    for (std::uint32_t i = 0; i < kept; ++i) {
        if (!path.empty()) path += '/';
        path += s.fields[i];
    }
    if (s.depth > kept) path += "/...";
    return path.empty() ? std::string("(no field)") : path;
}

void sayParseError(std::string_view source, std::uint64_t version, std::string_view line) {
    SaidOnce* memory = source.empty() ? nullptr : SaidOnce::current();
    if (!memory) {
        logContentLine(LOG_ERROR, nullptr, 0, line);
        return;
    }
    memory->reading(source, version);
    // The empty place makes this a mistake of the whole source, known by its full line.
    memory->say(nullptr, 0, SaidOnce::Mistake{source, {}, line}, {}, line);
}

void sayRepeatedKey(std::string_view source, std::uint64_t version, int line, int column, std::string_view key) {
    const std::string what = "the key \"" + printableExcerpt(key, SaidOnce::kLongest) +
                             "\" is written twice in one object; the later value is read and the earlier one left "
                             "out.";
    // Known by the key: pasted into many objects it is one mistake, said
    // where it is met first.
    const std::string place = "key \"" + printableExcerpt(key, SaidOnce::kLongest) + "\"";
    // Line and column appear only in the shown text. In `what` they would make every occurrence
    // count as another value.
    const std::string whole =
        "[" + std::string(source) + "] line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
    SaidOnce* memory = SaidOnce::current();
    if (!memory) {
        logContentLine(LOG_ERROR, "oska::JsonValue::parse", __LINE__, whole);
        return;
    }
    memory->reading(source, version);
    memory->say("oska::JsonValue::parse", __LINE__, SaidOnce::Mistake{source, place, what}, {}, whole);
}

// Returns true when the line was logged, which without a file or a memory is every time.
bool reportContentMistake(const char* function, int line, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    // The arguments are walked twice, first to measure and then to write, and a va_list cannot be
    // reused after the first pass.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    // The terminator lands on the string's own final null. A negative size, meaning the format
    // failed, leaves the text empty.
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    const AssetSourceState& s = t_assetSource;
    const std::string field = s.depth > 0 ? "field \"" + assetSourceField() + "\"" : std::string();
    std::string place = field;
    // In the file "door.json" this leads to a line starting `[door.json] field "mass" of the
    // entity [guard]: `.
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
        // With nothing in front, the message starts the line and gets a capital. The cast is
        // needed because toupper is undefined for negative values.
        if (!whole.empty()) whole[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(whole[0])));
    }
    SaidOnce* memory = s.file.empty() ? nullptr : SaidOnce::current();
    if (!memory) {
        logContentLine(LOG_ERROR, function, line, whole);
        return true;
    }
    // Where it is: the file and the field, never the entity.
    // The entity by where it stands in the file: namesakes are told apart.
    const std::uint64_t identity =
        s.who.empty() ? 0 : std::hash<std::string_view>{}(s.who) ^ (s.whoIdentity * 0x9e3779b97f4a7c15ull);
    // `field` is passed as the place instead of `place`, which names the entity: the same mistake
    // in ten entities is then said once and counted for the others. Two entities named "guard"
    // with different whoIdentity values get different identities.
    return memory->say(function, line, SaidOnce::Mistake{s.file, field, text}, s.who, whole, LOG_ERROR, identity);
}

}  // namespace oska
