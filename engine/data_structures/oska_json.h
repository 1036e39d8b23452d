#pragma once
// The engine's JSON value, its reader of standard JSON text and its
// fixed-layout writer, plus the typed decoding and encoding of values
// (JsonCodec) that the field readers, the reflection walk and the asset
// readers share.
//
// Kinds: 0 null, 1 string, 2 array, 3 object, 4 number (double), 5 bool.
// Objects are hash tables (32 buckets to start); written objects list their
// keys in an order that reads back into the same order (see
// JsonObject::writtenOrder), so writing, reading and writing again gives the
// same text. Typed access of the wrong kind throws std::bad_cast.
//
// An object (JsonObject) places its keys exactly as a
// HashTable<std::string, JsonValue, 32> does (same hash, window, growth and
// removal marks, so the same bucket order), but nothing is allocated before
// the first member, and it keeps only a packed array of members plus, while
// it has its first 32 buckets, a 32-bit mask of the used ones (the members
// then stay in bucket order and are found by a scan); once grown, its buckets
// are 4-byte indices into the members.
//
// The members of the objects a parse makes are carved out of larger chunks
// shared by that parse (JsonEntryArena): a chunk counts the objects still
// using it and is freed with the last one, so values copied or moved out of a
// parsed document, and edits that move an object's members elsewhere, need no
// care about the document's lifetime.

#include <cmath>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/data_structures/oska_hash_table.h"

namespace oska {

class JsonValue;
class JsonEntryArena;

// Where and why a read stopped: the line and the column (characters, from 1)
// and the byte offset of the first thing that is not JSON, and what it is.
struct JsonParseFault {
    int line = 0;
    int column = 0;
    std::size_t offset = 0;
    std::string what;
    // Keys written twice in one object, where the later one is (its value
    // is the one read), for the caller to say: the read itself succeeds.
    struct RepeatedKey {
        int line = 0;
        int column = 0;
        std::string key;
    };
    std::vector<RepeatedKey> repeatedKeys = {};
};

// Runs numbered tasks for a reader that spreads its work over threads.
class JsonTaskRunner {
public:
    using Task = void (*)(void* context, std::size_t index);
    // How many tasks can run at the same time (1: no other thread helps).
    virtual std::size_t ways() const = 0;
    // Runs task(context, i) for every i below count, possibly at the same
    // time on other threads, and returns once every one has returned.
    virtual void run(Task task, void* context, std::size_t count) = 0;

protected:
    ~JsonTaskRunner() = default;
};

// A member's key. Keys of up to 15 bytes are kept inside it, longer ones in
// a block of their own; either way the text is followed by a NUL. It also
// records which bucket of its object holds the member.
class JsonKey {
public:
    JsonKey() noexcept { m_text.local[0] = '\0'; }
    explicit JsonKey(std::string_view text) { assign(text); }
    JsonKey(const JsonKey& other) : m_bucket(other.m_bucket) { assign(other.view()); }
    JsonKey(JsonKey&& other) noexcept : m_text(other.m_text), m_size(other.m_size), m_bucket(other.m_bucket) {
        other.m_size = 0;
        other.m_text.local[0] = '\0';
    }
    JsonKey& operator=(const JsonKey& other);
    JsonKey& operator=(JsonKey&& other) noexcept;
    ~JsonKey() {
        if (isLong()) delete[] m_text.remote;
    }

    const char* c_str() const { return isLong() ? m_text.remote : m_text.local; }
    const char* data() const { return c_str(); }
    std::size_t size() const { return m_size; }
    std::size_t length() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view view() const { return std::string_view(c_str(), m_size); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }
    std::string str() const { return std::string(view()); }

    friend bool operator==(const JsonKey& a, const JsonKey& b) { return a.view() == b.view(); }
    friend bool operator==(const JsonKey& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const JsonKey& a, const std::string& b) { return a.view() == std::string_view(b); }
    friend bool operator==(const JsonKey& a, const char* b) { return a.view() == std::string_view(b ? b : ""); }
    friend auto operator<=>(const JsonKey& a, const JsonKey& b) { return a.view() <=> b.view(); }
    friend std::string operator+(std::string a, const JsonKey& b) { return a.append(b.view()); }
    friend std::string operator+(const JsonKey& a, std::string_view b) { return a.str().append(b); }
    friend std::string operator+(const char* a, const JsonKey& b) { return std::string(a ? a : "").append(b.view()); }

    // The longest key kept inside the key itself.
    static constexpr std::size_t kLocal = 15;

private:
    friend class JsonObject;
    bool isLong() const { return m_size > kLocal; }
    void assign(std::string_view text);

    union Text {
        char local[kLocal + 1];
        char* remote;
    } m_text;
    std::uint32_t m_size = 0;
    std::uint32_t m_bucket = 0;  // the bucket of the member's object that holds it
};

class JsonObject {
public:
    static constexpr std::size_t kInitialSize = 32;
    static constexpr std::size_t kWindow = 16;

    // One member; bucket is the index of the bucket that holds it.
    struct Entry;

    template <bool Const>
    class Iterator {
    public:
        using ObjectPtr = std::conditional_t<Const, const JsonObject*, JsonObject*>;
        using EntryType = std::conditional_t<Const, const Entry, Entry>;
        Iterator(ObjectPtr object, std::size_t at) : m_object(object), m_at(at) { skip(); }
        EntryType& operator*() const;
        EntryType* operator->() const { return &**this; }
        Iterator& operator++() {
            ++m_at;
            skip();
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        void skip() {
            if (m_object->isSmall()) return;
            while (m_at < m_object->m_capacity && m_object->m_buckets.array[m_at] < kFirstUsed) ++m_at;
        }
        ObjectPtr m_object;
        std::size_t m_at;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    JsonObject() noexcept = default;
    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&& other) noexcept;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&& other) noexcept;
    ~JsonObject();
    void swap(JsonObject& other) noexcept;

    // The bucket count (32 until the first growth).
    std::uint64_t capacity() const { return m_capacity ? m_capacity : kInitialSize; }

    // The member of that key, or null.
    Entry* find(std::string_view key) {
        m_plainMembers = false;  // the caller may change the member
        return const_cast<Entry*>(std::as_const(*this).find(key));
    }
    const Entry* find(std::string_view key) const;
    JsonValue* findValue(std::string_view key);
    const JsonValue* findValue(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // The key's value; an absent key is inserted as null.
    JsonValue& findOrInsert(std::string_view key);
    // Stores the value under the key; an existing key gets the new value.
    void insert(std::string_view key, JsonValue value);
    // Stores the value under an absent key; an existing key keeps its old value.
    void emplace(std::string_view key, JsonValue value);
    // Removes the key's member; its bucket is marked removed.
    void remove(std::string_view key);
    // Removes every member; the used buckets become removed.
    void clear();
    // Room for that many members without moving them again.
    void reserve(std::size_t members);

    std::size_t countEntries() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The bucket index of a member found by find.
    std::size_t indexOf(const Entry* entry) const;

    // The members in the order they are written: the order in which an
    // object that gets them inserted in that very order holds them in its
    // buckets. Read back, the text makes an object that writes it again
    // unchanged. For most objects it is simply the bucket order (objects
    // filled by insertions alone that never grew, and objects a read made
    // from such text); objects that lost members or grew may place their
    // keys otherwise, and get the order worked out.
    void writtenOrder(std::vector<const Entry*>& out) const;
    // Whether the bucket order already is the written order.
    bool bucketOrderIsWritten() const { return m_orderStable; }

    iterator begin() {
        m_plainMembers = false;  // the caller may change the members
        return iterator(this, 0);
    }
    iterator end() { return iterator(this, endPosition()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, endPosition()); }

private:
    friend class JsonEntryArena;

    // Bucket states: 0 empty, 1 removed, anything else the member's index + 2.
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kRemoved = 1;
    static constexpr std::uint32_t kFirstUsed = 2;

    // While the object has its first 32 buckets, the used ones are bits of
    // a mask and the members are kept in bucket order; after the first growth
    // the buckets are an array of states.
    bool isSmall() const { return m_capacity == kInitialSize; }
    std::size_t endPosition() const { return isSmall() ? m_size : static_cast<std::size_t>(m_capacity); }
    // The index of the member of that key, or m_size.
    std::uint32_t findIndex(std::string_view key) const;
    const std::uint32_t* findBucket(std::string_view key) const;
    // The index of a free bucket (empty or removed) in the key's window,
    // growing as needed.
    std::size_t insertSlot(std::uint64_t hash);
    Entry& append(std::size_t bucket, std::string_view key, JsonValue&& value);
    void growBuckets();
    // Moves every used bucket of source, in index order, to the first free
    // bucket of its window in a new array of `capacity` buckets (growing that
    // array as needed); hashOf(state) gives a used bucket's hash.
    template <typename HashOf>
    static std::uint32_t* migrate(const std::uint32_t* source, std::size_t sourceCapacity, std::size_t& capacity,
                                  const HashOf& hashOf);
    // The order members inserted in `order` (indices of m_entries) into a
    // fresh object take in its buckets.
    void freshOrder(const std::vector<std::uint32_t>& order, const std::vector<std::uint64_t>& hashes,
                    std::vector<std::uint32_t>& out) const;
    void release() noexcept;
    // Gives the member block back to the heap or to its chunk.
    void freeEntries() noexcept;

    union Buckets {
        std::uint32_t* array;  // grown: one state per bucket
        std::uint64_t used;    // first 32 buckets: bit i set when bucket i is used
    };

    Entry* m_entries = nullptr;
    Buckets m_buckets{nullptr};
    std::uint32_t m_size = 0;
    std::uint32_t m_entryCapacity = 0;
    std::uint32_t m_capacity = 0;
    bool m_chunked = false;  // the member block was carved from a JsonEntryArena chunk
    // Every member is a null, number or bool under a key short enough to be
    // kept inside the key itself, so the members need no destruction. Set when a
    // parse fills the object; cleared once anything may change a member.
    bool m_plainMembers = false;
    // The bucket order is the written order (see writtenOrder): the object is
    // empty, was filled by insertions alone while it had its first 32
    // buckets, or was read from text in its bucket order.
    bool m_orderStable = true;
};

class JsonValue {
public:
    enum Kind : std::uint64_t { Null = 0, String = 1, Array = 2, Object = 3, Number = 4, Bool = 5 };
    using ArrayType = std::vector<JsonValue>;
    using ObjectType = JsonObject;

    JsonValue() noexcept {}
    JsonValue(double number) noexcept : m_kind(Number) { m_store.number = number; }
    // Any other number is stored as a 64-bit float; a bool stays a bool.
    template <typename N>
        requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool> && !std::is_same_v<N, double>)
    JsonValue(N number) noexcept : JsonValue(static_cast<double>(number)) {}
    JsonValue(bool value) noexcept : m_kind(Bool) { m_store.flag = value; }
    JsonValue(std::string text) noexcept : m_kind(String) { new (&m_store.text) std::string(std::move(text)); }
    JsonValue(const char* text) : JsonValue(std::string(text ? text : "")) {}
    JsonValue(const ArrayType& array);
    JsonValue(ArrayType&& array) noexcept;
    JsonValue(const ObjectType& object);
    JsonValue(ObjectType&& object) noexcept : m_kind(Object) { new (&m_store.object) ObjectType(std::move(object)); }
    // An object of the listed members; of repeated keys the first one wins.
    // (A list of values becomes an array through ArrayType: JsonValue(JsonValue::ArrayType{a, b}).)
    JsonValue(std::initializer_list<std::pair<std::string, JsonValue>> members);

    JsonValue(const JsonValue& other);
    // The moved-from value keeps its kind, with its content moved out.
    JsonValue(JsonValue&& other) noexcept : m_kind(other.m_kind) {
        if (holdsPlain())
            copyPlain(other);
        else
            moveFrom(other);
    }
    // Copy through a temporary, so assigning a value's own member to it is safe.
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue() {
        if (!holdsPlain()) destroy();
    }

    template <typename N>
        requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>)
    JsonValue& operator=(N number) {
        return setNumber(static_cast<double>(number));
    }
    JsonValue& operator=(bool value) { return setBool(value); }
    JsonValue& operator=(std::string text) { return setString(std::move(text)); }
    JsonValue& operator=(const char* text) { return setString(text ? text : ""); }
    JsonValue& operator=(const ArrayType& array) { return assignArray(array); }
    JsonValue& operator=(const ObjectType& object) { return assignObject(object); }
    JsonValue& operator=(std::initializer_list<std::pair<std::string, JsonValue>> members);

    JsonValue& setNumber(double number);
    JsonValue& setBool(bool value);
    JsonValue& setString(std::string text);
    JsonValue& assignArray(ArrayType array);
    JsonValue& assignObject(ObjectType object);
    // An empty object of 32 buckets.
    JsonValue& setObject();
    // An empty array.
    JsonValue& setArray();
    JsonValue& setNull();

    Kind kind() const { return static_cast<Kind>(m_kind); }
    bool isNull() const { return kind() == Null; }
    bool isString() const { return kind() == String; }
    bool isArray() const { return kind() == Array; }
    bool isObject() const { return kind() == Object; }
    bool isNumber() const { return kind() == Number; }
    bool isBool() const { return kind() == Bool; }

    // The stored alternative; any other kind throws std::bad_cast.
    std::string& getString() { return isString() ? m_store.text : badKind<std::string>(); }
    const std::string& getString() const { return isString() ? m_store.text : badKind<const std::string>(); }
    ArrayType& getArray() { return isArray() ? m_store.array : badKind<ArrayType>(); }
    const ArrayType& getArray() const { return isArray() ? m_store.array : badKind<const ArrayType>(); }
    ObjectType& getObject() { return isObject() ? m_store.object : badKind<ObjectType>(); }
    const ObjectType& getObject() const { return isObject() ? m_store.object : badKind<const ObjectType>(); }
    double& getNumber() { return isNumber() ? m_store.number : badKind<double>(); }
    // A number read from text past what a double holds ("1e400") is kept as
    // an infinity of its sign, and its text as written (cut after
    // kWrittenNumber characters, "..." ending the cut) for the lines that
    // name it. Empty for any other value.
    static constexpr std::size_t kWrittenNumber = 24;
    std::string_view writtenNumber() const {
        if (m_written == 0 || !isNumber() || !std::isinf(m_store.number)) return {};
        return std::string_view(m_store.written.text, m_written);
    }
    // Keeps the text the number was read from (see writtenNumber); only
    // for a number that is no finite one.
    void keepNumberAsWritten(std::string_view text) noexcept;
    double getNumber() const { return isNumber() ? m_store.number : badKind<const double>(); }
    bool& getBool() { return isBool() ? m_store.flag : badKind<bool>(); }
    bool getBool() const { return isBool() ? m_store.flag : badKind<const bool>(); }

    // A copy of the string, or an empty string for any other kind.
    std::string asString() const;

    // A copy of the member's value when this is an object holding the key with
    // that kind; otherwise a copy of the default.
    ObjectType getOr(std::string_view key, const ObjectType& fallback) const;
    ArrayType getOr(std::string_view key, const ArrayType& fallback) const;
    bool getOr(std::string_view key, bool fallback) const;
    std::string getOr(std::string_view key, const std::string& fallback) const;
    std::string getOr(std::string_view key, const char* fallback) const;

    // The member, or null when the key is absent or this is not an object.
    JsonValue* find(std::string_view key);
    const JsonValue* find(std::string_view key) const;

    // Makes this an object when it is not one (the old content is destroyed),
    // then finds the member or inserts it as null.
    JsonValue& operator[](const char* key);
    JsonValue& operator[](const std::string& key);
    JsonValue& operator[](std::string_view key);

    // Makes this an array when it is not one; the index must be below size().
    JsonValue& at(std::size_t index);
    // Bounds-tested: throws std::out_of_range for an index at or past the end
    // (and for a value that is not an array).
    JsonValue& checkedAt(std::size_t index);
    const JsonValue& checkedAt(std::size_t index) const;
    // Elements of an array; 0 for every other kind.
    std::size_t size() const;
    // Makes this an array when it is not one, then appends a copy.
    JsonValue& append(const JsonValue& value);

    // Reads the text, which must be exactly one JSON value (RFC 8259) with
    // nothing but white space around it, into out. \uXXXX escapes (surrogate
    // pairs too) become UTF-8. The first thing that is not JSON (a missing
    // comma, a stray word, an unterminated string, trailing text, invalid
    // UTF-8 ...) stops the read: one JSON_PARSE_ERROR line gives its line,
    // column and offset, out becomes null and the result is false. Reading
    // never throws.
    static bool parse(JsonValue& out, std::string_view text);
    // The same for text read from a file: every error line also names source
    // (the file's path), so a failed read says which file it was.
    static bool parse(JsonValue& out, std::string_view text, std::string_view source);
    // The same, with the elements of large arrays read on the runner's
    // threads: the same value, and on any mismatch the same error lines, as
    // the one-thread read (which it falls back to for small texts and for
    // text with errors).
    static bool parse(JsonValue& out, std::string_view text, std::string_view source, JsonTaskRunner* runner);
    // The same as the one-thread read, logging nothing: the first fault is
    // given back in `fault` (left as it was when the text reads).
    static bool parse(JsonValue& out, std::string_view text, JsonParseFault& fault);
    // The read with a runner, logging nothing: the first fault is given back
    // in `fault`, for a caller that reports the failure itself.
    static bool parse(JsonValue& out, std::string_view text, JsonTaskRunner* runner, JsonParseFault& fault);
    // Reads with a runner that were started over on one thread (text with
    // errors, or element starts the check turned down), since the program
    // started.
    static std::uint64_t parallelReadsRedone();
    // Appends the value's text to out. Indentation spaces are written in the
    // compact form too; only the line feeds depend on pretty. Strings escape
    // what JSON requires (quote, backslash, control characters) and nothing
    // else; bytes that are not UTF-8 are written as U+FFFD.
    static void write(const JsonValue& value, std::string& out, bool pretty, int step, int indent);
    // write() at step 2 from indent 0 into a new string.
    static std::string toString(const JsonValue& value, bool pretty);

    bool operator==(const JsonValue& other) const;

private:
    friend class JsonEntryArena;
    friend class JsonObject;

    // Null, numbers and bools hold no resource: they are copied bit for bit
    // and need no destruction.
    bool holdsPlain() const { return m_kind == Null || m_kind >= Number; }
    // Copies a plain value's content (the number's text as written too).
    void copyPlain(const JsonValue& other) noexcept {
        m_store.bits = other.m_store.bits;
        m_written = other.m_written;
        if (m_written != 0) std::memcpy(m_store.written.text, other.m_store.written.text, m_written);
    }
    // Moves other's content (a string, array or object) into this value's
    // raw storage, whose kind is already set.
    void moveFrom(JsonValue& other) noexcept;
    // Destroys the string, array or object held (the kind is left as it is).
    void destroy() noexcept;
    // Makes this an empty value of that kind (after destroying the content).
    void reset(Kind kind) noexcept;
    template <typename T>
    [[noreturn]] static T& badKind() {
        throw std::bad_cast();
    }

    union Store {
        Store() noexcept : bits(0) {}
        ~Store() {}
        std::uint64_t bits;
        double number;
        // A number with its text as written (see writtenNumber).
        struct {
            double number;
            char text[kWrittenNumber];
        } written;
        bool flag;
        std::string text;
        ArrayType array;
        ObjectType object;
    } m_store;
    std::uint8_t m_kind = Null;
    // The length of the number's text kept in m_store.written; 0 for none.
    std::uint8_t m_written = 0;
};

static_assert(std::is_nothrow_move_constructible_v<JsonValue::ObjectType>);

struct JsonObject::Entry {
    JsonKey key;
    JsonValue value;
};

template <bool Const>
typename JsonObject::Iterator<Const>::EntryType& JsonObject::Iterator<Const>::operator*() const {
    if (m_object->isSmall()) return m_object->m_entries[m_at];
    return m_object->m_entries[m_object->m_buckets.array[m_at] - kFirstUsed];
}

// ---------------------------------------------------------------------------
// Typed decoding and encoding.
//
// JsonCodec<T> holds the JSON form of one value type:
//   static void read(T& value, const JsonValue& json);   // decode json into value
//   static void write(const T& value, JsonValue& out);   // replace out by the encoding
// and, for a value that content files give, what a value must be to be read:
//   static constexpr JsonValue::Kind kKind = ...;        // the kind it is written as
//   static bool fits(const JsonValue& json);             // optional; else "of kind kKind"
//   static const char* wanted();                         // optional; else the kind's name
// A value of another kind is not decoded: the typed reads below (readJsonValue,
// readJsonField, the reflected members' walk) name it in one line, where it
// was read from, and leave the value as it was. A codec without kKind takes
// every value as it comes (read alone still decodes anything, as its
// comment says, for callers that checked the kind already).
// Scalars, strings, growable arrays and JsonValue itself are given here;
// enumerations stored by name get theirs from JsonEnumNames<T>, reflected
// records (oska_reflection.h) from their member tables, and any other type
// adds its own by specialising JsonCodec beside its definition.

template <typename T>
struct JsonCodec;

// The kind of value a line names: "a number", "true or false", "text", "an
// array", "an object", "null".
const char* jsonKindName(JsonValue::Kind kind);
// A value as a line quotes it: text in quotes, numbers in their shortest
// exact form, arrays and objects in short JSON (long ones cut with "...").
std::string jsonValueAsWritten(const JsonValue& value);
// The shortest text that reads back as the number ("1e-50", "0.1", "-0");
// NaN and the infinities by name ("NaN", "infinity", "minus infinity"). A
// float is given as the float reads, not as its double would.
std::string numberAsWritten(double number);
std::string numberAsWritten(float number);

// Logs that the value written is not what the field wants (`wanted`, as a
// line names it; `textWanted` when what it wants is written as text), where
// it is being read from (reportContentMistake in oska_content_mistakes.h: the
// file and field marked, each mistake once): the field keeps its default.
void reportJsonKindMistake(const char* wanted, bool textWanted, const JsonValue& written);

// Name table of an enumeration stored by name. Specialise with
//   static constexpr const char* names[] = {"FIRST", "SECOND", ...};
// (index = enumerator value).
template <typename T>
struct JsonEnumNames;

template <typename T>
concept JsonNamedEnum = std::is_enum_v<T> && requires { JsonEnumNames<T>::names; };

namespace json_detail {
// A number truncated toward zero and saturated to [lo, hi]; NaN gives 0.
template <typename I>
I truncateSaturated(double number) {
    if (std::isnan(number)) return 0;
    const double t = std::trunc(number);
    if (t <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (t >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(t);
}
// A number narrowed to float; beyond float's range it becomes an infinity of
// the same sign rather than an undefined conversion.
// The least number that no longer rounds to the largest float: a number
// below it in size (3.4028235e38, the largest float's shortest text) reads
// as a float, rounding as a float's text does.
inline constexpr double kFloatRoundingLimit = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
inline float toFloat(double number) {
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    if (number >= kFloatRoundingLimit) return std::numeric_limits<float>::infinity();
    if (number <= -kFloatRoundingLimit) return -std::numeric_limits<float>::infinity();
    if (number > largest) return std::numeric_limits<float>::max();
    if (number < -largest) return -std::numeric_limits<float>::max();
    return static_cast<float>(number);
}
// Whether a finite number reads as a finite float.
inline bool fitsFloat(double number) { return std::fabs(number) < kFloatRoundingLimit; }
}  // namespace json_detail

template <>
struct JsonCodec<float> {
    static constexpr JsonValue::Kind kKind = JsonValue::Number;
    static void read(float& value, const JsonValue& json) {
        value = json.isNumber() ? json_detail::toFloat(json.getNumber()) : 0.0f;
    }
    static void write(const float& value, JsonValue& out) { out.setNumber(static_cast<double>(value)); }
};

template <>
struct JsonCodec<double> {
    static constexpr JsonValue::Kind kKind = JsonValue::Number;
    static void read(double& value, const JsonValue& json) { value = json.isNumber() ? json.getNumber() : 0.0; }
    static void write(const double& value, JsonValue& out) { out.setNumber(value); }
};

template <>
struct JsonCodec<bool> {
    static constexpr JsonValue::Kind kKind = JsonValue::Bool;
    static void read(bool& value, const JsonValue& json) { value = json.isBool() ? json.getBool() : false; }
    static void write(const bool& value, JsonValue& out) { out.setBool(value); }
};

// Signed integers: truncated toward zero (saturated at the type's range).
// Unsigned integers keep the low bits of the number truncated toward zero to a
// wider signed integer: 32-bit for 8- and 16-bit targets (300 -> 44, -1 -> 255),
// 64-bit for 32- and 64-bit targets (-1 -> 4294967295). Other kinds give 0.
template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct JsonCodec<T> {
    static constexpr JsonValue::Kind kKind = JsonValue::Number;
    static void read(T& value, const JsonValue& json) {
        if (!json.isNumber()) {
            value = 0;
        } else if constexpr (std::is_signed_v<T>) {
            value = json_detail::truncateSaturated<T>(json.getNumber());
        } else if constexpr (sizeof(T) < 4) {
            value = static_cast<T>(json_detail::truncateSaturated<std::int32_t>(json.getNumber()));
        } else if constexpr (sizeof(T) == 8) {
            // Past 2^63 a 64-bit unsigned value is read whole, not cut to
            // the signed maximum.
            const double number = json.getNumber();
            value = number >= 9223372036854775808.0 ? json_detail::truncateSaturated<T>(number)
                                                    : static_cast<T>(json_detail::truncateSaturated<std::int64_t>(number));
        } else {
            value = static_cast<T>(json_detail::truncateSaturated<std::int64_t>(json.getNumber()));
        }
    }
    static void write(const T& value, JsonValue& out) { out.setNumber(static_cast<double>(value)); }
};

template <>
struct JsonCodec<std::string> {
    static constexpr JsonValue::Kind kKind = JsonValue::String;
    static void read(std::string& value, const JsonValue& json) { value = json.asString(); }
    static void write(const std::string& value, JsonValue& out) { out.setString(value); }
};

template <>
struct JsonCodec<JsonValue> {
    static void read(JsonValue& value, const JsonValue& json) {
        if (&value != &json) value = json;
    }
    static void write(const JsonValue& value, JsonValue& out) {
        if (&value != &out) out = value;
    }
};

// Enumerations stored by name: the first name equal byte for byte gives its
// index; no match (or a value that is not a string) leaves the value alone.
// A value outside the table is written as nothing (the key stays null).
template <JsonNamedEnum T>
struct JsonCodec<T> {
    static constexpr JsonValue::Kind kKind = JsonValue::String;
    // One of the names.
    static bool fits(const JsonValue& json) {
        if (!json.isString()) return false;
        for (const char* candidate : JsonEnumNames<T>::names) {
            if (json.getString() == candidate) return true;
        }
        return false;
    }
    // "one of "A", "B" or "C"".
    static const char* wanted() {
        static const std::string text = [] {
            std::string out = "one of ";
            const std::size_t count = std::size(JsonEnumNames<T>::names);
            for (std::size_t i = 0; i < count; ++i) {
                if (i != 0) out += i + 1 == count ? " or " : ", ";
                out += '"';
                out += JsonEnumNames<T>::names[i];
                out += '"';
            }
            return out;
        }();
        return text.c_str();
    }
    static void read(T& value, const JsonValue& json) {
        const std::string name = json.asString();
        std::size_t index = 0;
        for (const char* candidate : JsonEnumNames<T>::names) {
            if (name == candidate) {
                value = static_cast<T>(index);
                return;
            }
            ++index;
        }
    }
    static void write(const T& value, JsonValue& out) {
        using Underlying = std::underlying_type_t<T>;
        const Underlying index = static_cast<Underlying>(value);
        bool inTable = static_cast<std::uint64_t>(index) < std::size(JsonEnumNames<T>::names);
        if constexpr (std::is_signed_v<Underlying>) inTable = inTable && index >= 0;
        if (inTable)
            out.setString(JsonEnumNames<T>::names[static_cast<std::size_t>(index)]);
        else
            out.setNull();
    }
};

// Growable arrays: the JSON array gives the length (any other kind empties the
// vector); surplus values are dropped, new ones start default-constructed, and
// element i is read into value i with the element's own codec, so records keep
// their members for keys the element lacks.
// Read through readJsonValue, an element of another kind is named and stays
// as it was (a new one default-constructed).
template <typename E, typename A>
struct JsonCodec<std::vector<E, A>> {
    static constexpr JsonValue::Kind kKind = JsonValue::Array;
    static void read(std::vector<E, A>& value, const JsonValue& json);
    static void write(const std::vector<E, A>& value, JsonValue& out) {
        JsonValue::ArrayType elements(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) JsonCodec<E>::write(value[i], elements[i]);
        out.assignArray(std::move(elements));
    }
};

// Whether T's codec says what kind of value it reads.
template <typename T>
concept JsonKindChecked = requires { JsonCodec<T>::kKind; };

// Whether json is of the form T is written in; any value for a codec that
// does not say.
template <typename T>
bool jsonFits(const JsonValue& json) {
    if constexpr (!JsonKindChecked<T>) {
        return true;
    } else if constexpr (requires { JsonCodec<T>::fits(json); }) {
        return JsonCodec<T>::fits(json);
    } else {
        return json.kind() == JsonCodec<T>::kKind;
    }
}

// For a field of floating type given a number: true when the number is
// finite and, for a float (`toFloat`), no larger than a float holds;
// otherwise the mistake is reported, naming the number as written ("the
// value 1e+39 is too large for this field; the field keeps its default.")
// and false.
bool checkJsonNumberFits(const JsonValue& number, bool toFloat);
// For a field of integer type given a number: false when its whole part is
// not from `lowest` to `highest` (or it is no finite number), the mistake
// reported with the number as written and the range ("the value -1 is
// outside what this field holds (whole numbers from 0 to 4294967295); the
// field keeps its default."): it is never wrapped or cut to the range. A
// fraction is read as its whole part, as the codec reads it, and said ("the
// value 1.5 is not a whole number; 1 is read.").
bool checkJsonIntegerFits(const JsonValue& number, double lowest, double highest);

// Says a size read from content that a rectangle's corners cannot hold
// apart where it stands (`corner`, its minimum corner on that axis, far
// from 0), naming the size as written and the size held.
void reportSizeNotHeld(const char* size, const JsonValue& written, const char* corner, float cornerValue,
                       float held);

// Says a key of an object read from content that names nothing the object
// may hold (`what`: "field", "component", "behaviour"), with the nearest of
// the `count` names it may hold when one is close: the key is not read and a
// save leaves it out. The key is marked as one more level of the field path.
void reportUnknownJsonKey(std::string_view key, const char* what, const std::string_view* names, std::size_t count);
// The name of the `count` that `key` is most likely a slip for (two edits
// at most, one for a key of up to four letters; letter case aside), or empty.
std::string_view nearestName(std::string_view key, const std::string_view* names, std::size_t count);

// True when json fits T; otherwise the mistake is reported (see
// reportJsonKindMistake) and false. A number a floating field cannot take
// whole (not finite, or too large for a float) is reported too.
template <typename T>
bool checkJsonKind(const JsonValue& json) {
    if (jsonFits<T>(json)) {
        if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
            return checkJsonNumberFits(json, std::is_same_v<T, float>);
        } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            // Never wrapped nor cut to the range: -1 in an unsigned field or
            // 1e20 is refused, as written.
            return checkJsonIntegerFits(json, static_cast<double>(std::numeric_limits<T>::min()),
                                        static_cast<double>(std::numeric_limits<T>::max()));
        }
        return true;
    }
    if constexpr (JsonKindChecked<T>) {
        const char* wanted = nullptr;
        if constexpr (requires { JsonCodec<T>::wanted(); }) {
            wanted = JsonCodec<T>::wanted();
        } else {
            wanted = jsonKindName(JsonCodec<T>::kKind);
        }
        reportJsonKindMistake(wanted, JsonCodec<T>::kKind == JsonValue::String, json);
    }
    return false;
}

// The same for a value read by hand: true when json is of the kind wanted.
bool checkJsonKind(const JsonValue& json, JsonValue::Kind wanted);

// Decodes json into value by T's JSON form; a value of another kind is
// reported and leaves value as it was (false).
template <typename T>
bool readJsonValue(T& value, const JsonValue& json) {
    if (!checkJsonKind<T>(json)) return false;
    JsonCodec<T>::read(value, json);
    return true;
}
template <typename T>
bool readJsonValue(T* value, const JsonValue* json) {
    return value && json && readJsonValue(*value, *json);
}

template <typename E, typename A>
void JsonCodec<std::vector<E, A>>::read(std::vector<E, A>& value, const JsonValue& json) {
    if (!json.isArray()) {
        value.clear();
        return;
    }
    const auto& elements = json.getArray();
    value.resize(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) readJsonValue(value[i], elements[i]);
}

// Replaces out by the encoding of value.
template <typename T>
void writeJsonValue(const T& value, JsonValue& out) {
    JsonCodec<T>::write(value, out);
}
template <typename T>
void writeJsonValue(const T* value, JsonValue* out) {
    if (value && out) JsonCodec<T>::write(*value, *out);
}

// Reads the member `key` of an object into *out. False (out untouched) when
// object is not an object or lacks the key, or when the member is of another
// kind than T is written as (reported, see readJsonValue); otherwise true.
template <typename T>
bool readJsonField(T* out, const char* key, const JsonValue* object) {
    if (!out || !key || !object) return false;
    const JsonValue* member = object->find(key);
    return member && readJsonValue(*out, *member);
}

// As readJsonField; on every false path *out becomes a copy of the fallback.
template <typename T>
bool readJsonFieldOr(T* out, const char* key, const JsonValue* object, const std::type_identity_t<T>& fallback) {
    if (readJsonField(out, key, object)) return true;
    if (out) *out = fallback;
    return false;
}
template <typename T>
bool readJsonFieldOr(T* out, const char* key, const JsonValue* object, const std::type_identity_t<T>* fallback) {
    if (readJsonField(out, key, object)) return true;
    if (out && fallback) *out = *fallback;
    return false;
}

}  // namespace oska
