#include "engine/data_structures/oska_json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "engine/data_structures/oska_log.h"

namespace oska {

// ---------------------------------------------------------------------------
// Object

namespace {
std::uint64_t keyHash(std::string_view key) { return fnv1a(key); }

// The first free bucket (empty or removed) in the window of the hash, or null.
std::uint32_t* firstFree(std::uint32_t* buckets, std::size_t capacity, std::uint64_t hash) {
    const std::size_t home = static_cast<std::size_t>(hash & (capacity - 1));
    const std::size_t end = home + JsonObject::kWindow < capacity ? home + JsonObject::kWindow : capacity;
    for (std::size_t i = home; i < end; ++i)
        if (buckets[i] < 2) return &buckets[i];
    return nullptr;
}
}  // namespace

JsonObject::JsonObject(const JsonObject& other) {
    if (other.m_capacity == 0) return;
    reserve(other.m_size);
    m_buckets = new std::uint32_t[other.m_capacity];
    m_capacity = other.m_capacity;
    std::copy(other.m_buckets, other.m_buckets + other.m_capacity, m_buckets);
    for (std::uint32_t i = 0; i < other.m_size; ++i) {
        new (&m_entries[i]) Entry(other.m_entries[i]);
        ++m_size;
    }
}

JsonObject::JsonObject(JsonObject&& other) noexcept
    : m_entries(other.m_entries),
      m_buckets(other.m_buckets),
      m_size(other.m_size),
      m_entryCapacity(other.m_entryCapacity),
      m_capacity(other.m_capacity) {
    other.m_entries = nullptr;
    other.m_buckets = nullptr;
    other.m_size = 0;
    other.m_entryCapacity = 0;
    other.m_capacity = 0;
}

JsonObject& JsonObject::operator=(const JsonObject& other) {
    if (this != &other) {
        JsonObject copy(other);
        swap(copy);
    }
    return *this;
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept {
    if (this != &other) {
        JsonObject taken(std::move(other));
        swap(taken);
    }
    return *this;
}

JsonObject::~JsonObject() { release(); }

void JsonObject::swap(JsonObject& other) noexcept {
    std::swap(m_entries, other.m_entries);
    std::swap(m_buckets, other.m_buckets);
    std::swap(m_size, other.m_size);
    std::swap(m_entryCapacity, other.m_entryCapacity);
    std::swap(m_capacity, other.m_capacity);
}

void JsonObject::release() noexcept {
    for (std::uint32_t i = 0; i < m_size; ++i) m_entries[i].~Entry();
    ::operator delete(m_entries);
    delete[] m_buckets;
    m_entries = nullptr;
    m_buckets = nullptr;
    m_size = 0;
    m_entryCapacity = 0;
    m_capacity = 0;
}

void JsonObject::reserve(std::size_t members) {
    if (members <= m_entryCapacity) return;
    Entry* entries = static_cast<Entry*>(::operator new(members * sizeof(Entry)));
    for (std::uint32_t i = 0; i < m_size; ++i) {
        new (&entries[i]) Entry(std::move(m_entries[i]));
        m_entries[i].~Entry();
    }
    ::operator delete(m_entries);
    m_entries = entries;
    m_entryCapacity = static_cast<std::uint32_t>(members);
}

std::uint32_t* JsonObject::findBucket(std::string_view key) {
    if (m_capacity == 0) return nullptr;
    const std::size_t home = static_cast<std::size_t>(keyHash(key) & (m_capacity - 1));
    const std::size_t end = home + kWindow < m_capacity ? home + kWindow : static_cast<std::size_t>(m_capacity);
    for (std::size_t i = home; i < end; ++i) {
        const std::uint32_t state = m_buckets[i];
        if (state == kEmpty) return nullptr;
        if (state >= kFirstUsed && m_entries[state - kFirstUsed].key == key) return &m_buckets[i];
    }
    return nullptr;
}

JsonObject::Entry* JsonObject::find(std::string_view key) {
    std::uint32_t* bucket = findBucket(key);
    return bucket ? &m_entries[*bucket - kFirstUsed] : nullptr;
}

JsonValue* JsonObject::findValue(std::string_view key) {
    std::uint32_t* bucket = findBucket(key);
    return bucket ? &m_entries[*bucket - kFirstUsed].value : nullptr;
}

std::size_t JsonObject::indexOf(const Entry* entry) const { return entry ? entry->bucket : m_capacity; }

// Moves every used bucket of source, in index order, to the first free bucket
// of its window in a new array of `capacity` buckets; when one finds none, the
// new array itself is moved to one twice its size first (the moves the
// engine's hash table makes, so members land in the same buckets).
std::uint32_t* JsonObject::migrate(const std::uint32_t* source, std::size_t sourceCapacity,
                                   std::size_t& capacity) const {
    std::uint32_t* target = new std::uint32_t[capacity]();
    for (std::size_t i = 0; i < sourceCapacity; ++i) {
        const std::uint32_t state = source[i];
        if (state < kFirstUsed) continue;
        const std::uint64_t hash = keyHash(m_entries[state - kFirstUsed].key);
        std::uint32_t* slot = firstFree(target, capacity, hash);
        while (!slot) {
            std::size_t bigger = capacity * 2;
            std::uint32_t* regrown = migrate(target, capacity, bigger);
            delete[] target;
            target = regrown;
            capacity = bigger;
            slot = firstFree(target, capacity, hash);
        }
        *slot = state;
    }
    return target;
}

void JsonObject::growBuckets() {
    std::size_t capacity = m_capacity * 2;
    std::uint32_t* fresh = migrate(m_buckets, m_capacity, capacity);
    delete[] m_buckets;
    m_buckets = fresh;
    m_capacity = capacity;
    for (std::size_t i = 0; i < m_capacity; ++i)
        if (m_buckets[i] >= kFirstUsed) m_entries[m_buckets[i] - kFirstUsed].bucket = static_cast<std::uint32_t>(i);
}

std::uint32_t* JsonObject::insertSlot(std::uint64_t hash) {
    if (m_capacity == 0) {
        m_buckets = new std::uint32_t[kInitialSize]();
        m_capacity = kInitialSize;
    }
    for (;;) {
        if (std::uint32_t* slot = firstFree(m_buckets, m_capacity, hash)) return slot;
        growBuckets();
    }
}

JsonObject::Entry& JsonObject::append(std::uint32_t* bucket, std::string_view key, JsonValue&& value) {
    const std::size_t bucketIndex = static_cast<std::size_t>(bucket - m_buckets);
    if (m_size == m_entryCapacity) reserve(m_entryCapacity ? m_entryCapacity * 2 : 4);
    Entry* entry = new (&m_entries[m_size]) Entry{std::string(key), std::move(value), static_cast<std::uint32_t>(bucketIndex)};
    m_buckets[bucketIndex] = m_size + kFirstUsed;
    ++m_size;
    return *entry;
}

JsonValue& JsonObject::findOrInsert(std::string_view key) {
    if (JsonValue* found = findValue(key)) return *found;
    return append(insertSlot(keyHash(key)), key, JsonValue()).value;
}

void JsonObject::insert(std::string_view key, JsonValue value) {
    if (JsonValue* found = findValue(key)) {
        *found = std::move(value);
        return;
    }
    append(insertSlot(keyHash(key)), key, std::move(value));
}

void JsonObject::emplace(std::string_view key, JsonValue value) {
    if (findBucket(key)) return;
    append(insertSlot(keyHash(key)), key, std::move(value));
}

void JsonObject::remove(std::string_view key) {
    std::uint32_t* bucket = findBucket(key);
    if (!bucket) return;
    const std::uint32_t index = *bucket - kFirstUsed;
    *bucket = kRemoved;
    // The last member moves into the freed place.
    const std::uint32_t last = m_size - 1;
    if (index != last) {
        m_entries[index] = std::move(m_entries[last]);
        m_buckets[m_entries[index].bucket] = index + kFirstUsed;
    }
    m_entries[last].~Entry();
    --m_size;
}

void JsonObject::clear() {
    for (std::size_t i = 0; i < m_capacity; ++i)
        if (m_buckets[i] >= kFirstUsed) m_buckets[i] = kRemoved;
    for (std::uint32_t i = 0; i < m_size; ++i) m_entries[i].~Entry();
    m_size = 0;
}

// ---------------------------------------------------------------------------
// Value

JsonValue::JsonValue(std::initializer_list<std::pair<std::string, JsonValue>> members) : m_data(ObjectType()) {
    ObjectType& object = std::get<ObjectType>(m_data);
    for (const auto& member : members) object.emplace(member.first, member.second);
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        JsonValue copy(other);
        m_data = std::move(copy.m_data);
    }
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
        // Take the content out first: other may live inside this value.
        auto taken = std::move(other.m_data);
        m_data = std::move(taken);
    }
    return *this;
}

JsonValue& JsonValue::operator=(std::initializer_list<std::pair<std::string, JsonValue>> members) {
    JsonValue value(members);
    return *this = std::move(value);
}

JsonValue& JsonValue::setNumber(double number) {
    m_data = number;
    return *this;
}

JsonValue& JsonValue::setBool(bool value) {
    m_data = value;
    return *this;
}

JsonValue& JsonValue::setString(std::string text) {
    m_data = std::move(text);
    return *this;
}

JsonValue& JsonValue::assignArray(ArrayType array) {
    m_data = std::move(array);
    return *this;
}

JsonValue& JsonValue::assignObject(ObjectType object) {
    m_data = std::move(object);
    return *this;
}

JsonValue& JsonValue::setObject() {
    m_data = ObjectType();
    return *this;
}

JsonValue& JsonValue::setArray() {
    m_data = ArrayType();
    return *this;
}

JsonValue& JsonValue::setNull() {
    m_data = std::monostate();
    return *this;
}

namespace {
template <typename T, typename Variant>
T& access(Variant& data) {
    if (T* value = std::get_if<T>(&data)) return *value;
    throw std::bad_cast();
}
template <typename T, typename Variant>
const T& access(const Variant& data) {
    if (const T* value = std::get_if<T>(&data)) return *value;
    throw std::bad_cast();
}
}  // namespace

std::string& JsonValue::getString() { return access<std::string>(m_data); }
const std::string& JsonValue::getString() const { return access<std::string>(m_data); }
JsonValue::ArrayType& JsonValue::getArray() { return access<ArrayType>(m_data); }
const JsonValue::ArrayType& JsonValue::getArray() const { return access<ArrayType>(m_data); }
JsonValue::ObjectType& JsonValue::getObject() { return access<ObjectType>(m_data); }
const JsonValue::ObjectType& JsonValue::getObject() const { return access<ObjectType>(m_data); }
double& JsonValue::getNumber() { return access<double>(m_data); }
double JsonValue::getNumber() const { return access<double>(m_data); }
bool& JsonValue::getBool() { return access<bool>(m_data); }
bool JsonValue::getBool() const { return access<bool>(m_data); }

std::string JsonValue::asString() const {
    if (const std::string* text = std::get_if<std::string>(&m_data)) return *text;
    return std::string();
}

JsonValue::ObjectType JsonValue::getOr(std::string_view key, const ObjectType& fallback) const {
    const JsonValue* member = find(key);
    return member && member->isObject() ? member->getObject() : fallback;
}

JsonValue::ArrayType JsonValue::getOr(std::string_view key, const ArrayType& fallback) const {
    const JsonValue* member = find(key);
    return member && member->isArray() ? member->getArray() : fallback;
}

bool JsonValue::getOr(std::string_view key, bool fallback) const {
    const JsonValue* member = find(key);
    return member && member->isBool() ? member->getBool() : fallback;
}

std::string JsonValue::getOr(std::string_view key, const std::string& fallback) const {
    const JsonValue* member = find(key);
    return member && member->isString() ? member->getString() : fallback;
}

std::string JsonValue::getOr(std::string_view key, const char* fallback) const {
    const JsonValue* member = find(key);
    return member && member->isString() ? member->getString() : std::string(fallback ? fallback : "");
}

JsonValue* JsonValue::find(std::string_view key) {
    ObjectType* object = std::get_if<ObjectType>(&m_data);
    return object ? object->findValue(key) : nullptr;
}

const JsonValue* JsonValue::find(std::string_view key) const { return const_cast<JsonValue*>(this)->find(key); }

JsonValue& JsonValue::operator[](std::string_view key) {
    if (!isObject()) setObject();
    ObjectType& object = std::get<ObjectType>(m_data);
    if (JsonValue* member = object.findValue(key)) return *member;
    return object.findOrInsert(std::string(key));
}

JsonValue& JsonValue::operator[](const char* key) { return (*this)[std::string_view(key ? key : "")]; }
JsonValue& JsonValue::operator[](const std::string& key) { return (*this)[std::string_view(key)]; }

JsonValue& JsonValue::at(std::size_t index) {
    if (!isArray()) setArray();
    return std::get<ArrayType>(m_data)[index];
}

JsonValue& JsonValue::checkedAt(std::size_t index) {
    ArrayType* array = std::get_if<ArrayType>(&m_data);
    if (!array || index >= array->size()) throw std::out_of_range("JsonValue::checkedAt: index out of range");
    return (*array)[index];
}

const JsonValue& JsonValue::checkedAt(std::size_t index) const {
    return const_cast<JsonValue*>(this)->checkedAt(index);
}

std::size_t JsonValue::size() const {
    const ArrayType* array = std::get_if<ArrayType>(&m_data);
    return array ? array->size() : 0;
}

JsonValue& JsonValue::append(const JsonValue& value) {
    JsonValue copy(value);  // value may be an element of this array
    if (!isArray()) setArray();
    ArrayType& array = std::get<ArrayType>(m_data);
    array.push_back(std::move(copy));
    return array.back();
}

bool JsonValue::operator==(const JsonValue& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Null: return true;
        case String: return getString() == other.getString();
        case Number: return getNumber() == other.getNumber();
        case Bool: return getBool() == other.getBool();
        case Array: return getArray() == other.getArray();
        case Object: {
            const ObjectType& a = getObject();
            const ObjectType& b = other.getObject();
            if (a.countEntries() != b.countEntries()) return false;
            for (const auto& bucket : a) {
                const JsonValue* match = b.findValue(bucket.key);
                if (!match || !(*match == bucket.value)) return false;
            }
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Reader

namespace {
// Deeper nesting than this reads the whole text as null (one error line)
// instead of running the reader's recursion off the stack.
constexpr int kMaxDepth = 512;
}  // namespace

class JsonTokenizer {
public:
    JsonTokenizer(std::string_view text, std::string_view source)
        : m_length(text.size()), m_text(new char[text.size() + 1]), m_source(source) {
        std::memcpy(m_text.get(), text.data(), text.size());
        m_text[m_length] = '\0';
    }

    char kind() const { return m_kind; }
    const char* token() const { return m_token; }
    std::size_t position() const { return m_position; }
    bool failed() const { return m_failed; }

    // One step of the position; moving onto a line feed or carriage return
    // counts a line. Never moves past the terminator.
    void advance() {
        if (atEnd()) return;
        ++m_position;
        const char c = m_text[m_position];
        if (c == '\n' || c == '\r') ++m_line;
    }

    void next() {
        m_token = nullptr;
        while (std::isspace(current())) advance();
        const unsigned char c = current();
        if (atEnd()) {
            m_kind = '!';
            return;
        }
        if (std::isalpha(c) || c == '_' || c == '(' || c == ')') {
            m_kind = static_cast<char>(c);
            while (isWordChar(current())) advance();
            return;
        }
        if (c == '+' || c == '-' || std::isdigit(c)) {
            m_kind = '#';
            m_token = m_text.get() + m_position;
            while (isNumberChar(current())) advance();
            if (current() == '.') advance();
            while (isNumberChar(current())) advance();
            m_tokenEnd = m_position;
            if (current() == 'f') advance();
            return;
        }
        if (c == '"') {
            m_kind = '"';
            advance();
            char* start = m_text.get() + m_position;
            m_token = start;
            while (!atEnd() && current() != '"') {
                if (current() == '\\' && m_text[m_position + 1] != '\0') advance();
                advance();
            }
            if (!atEnd()) {
                const std::size_t quote = m_position;
                advance();
                m_text[quote] = '\0';
            }
            decodeEscapes(start);
            return;
        }
        m_kind = static_cast<char>(c);
        advance();
    }

    // Consumes a token of the given kind. A required token that is missing is
    // logged, the position moves on by one character and the result is false.
    bool expect(char kind, bool optional = false) {
        if (m_kind == kind) {
            next();
            return true;
        }
        if (optional) return true;
        if (m_source.empty()) {
            logNoLocation(LOG_ERROR, "JSON_PARSE_ERROR Line: %i, Expected a '%c', got a '%c' at character#[%i]\n",
                          m_line, kind, m_kind, static_cast<int>(m_position));
        } else {
            logNoLocation(LOG_ERROR,
                          "JSON_PARSE_ERROR Line: %i, Expected a '%c', got a '%c' at character#[%i] in [%s]\n", m_line,
                          kind, m_kind, static_cast<int>(m_position), m_source.c_str());
        }
        m_failed = true;
        advance();
        return false;
    }

    // The current number token converted as the C library's strtod converts
    // it (longest valid prefix, out-of-range literals saturated): the common
    // forms go through std::from_chars, anything it does not take whole
    // (a leading '+', a value beyond the range, no digits) through strtod.
    double number() const {
        if (!m_token) return 0.0;
        const std::size_t begin = static_cast<std::size_t>(m_token - m_text.get());
        const std::size_t length = m_tokenEnd > begin ? m_tokenEnd - begin : 0;
        const char* first = m_token;
        const char* last = m_token + length;
        if (first != last && *first != '+') {
            double value = 0.0;
            const auto [end, error] = std::from_chars(first, last, value);
            if (error == std::errc()) return value;
        }
        const std::string digits(first, length);
        return std::strtod(digits.c_str(), nullptr);
    }

    void tooDeep() {
        if (!m_aborted && m_source.empty()) {
            logNoLocation(LOG_ERROR, "JSON_PARSE_ERROR Line: %i, nesting deeper than %i levels at character#[%i]\n",
                          m_line, kMaxDepth, static_cast<int>(m_position));
        } else if (!m_aborted) {
            logNoLocation(LOG_ERROR,
                          "JSON_PARSE_ERROR Line: %i, nesting deeper than %i levels at character#[%i] in [%s]\n",
                          m_line, kMaxDepth, static_cast<int>(m_position), m_source.c_str());
        }
        m_aborted = true;
        m_failed = true;
    }
    bool aborted() const { return m_aborted; }

private:
    // The text ends at its first NUL (the copy is always terminated).
    bool atEnd() const { return m_text[m_position] == '\0'; }
    unsigned char current() const { return static_cast<unsigned char>(m_text[m_position]); }
    static bool isWordChar(unsigned char c) { return std::isalpha(c) || c == '_' || c == '(' || c == ')'; }
    static bool isNumberChar(unsigned char c) {
        return std::isdigit(c) || c == '+' || c == '-' || c == 'e' || c == 'E';
    }

    static void decodeEscapes(char* text) {
        char* out = text;
        for (const char* in = text; *in; ++in) {
            if (*in != '\\' || in[1] == '\0') {
                *out++ = *in;
                continue;
            }
            ++in;
            switch (*in) {
                case 'a': *out++ = '\a'; break;
                case 'b': *out++ = '\b'; break;
                case 'f': *out++ = '\f'; break;
                case 'n': *out++ = '\n'; break;
                case 'r': *out++ = '\r'; break;
                case 't': *out++ = '\t'; break;
                case 'v': *out++ = '\v'; break;
                default: *out++ = *in; break;  // " ' ? \ and any other character stand for themselves
            }
        }
        *out = '\0';
    }

    std::size_t m_length;
    std::unique_ptr<char[]> m_text;
    std::string m_source;  // the file the text came from; empty when unknown
    char* m_token = nullptr;
    std::size_t m_tokenEnd = 0;
    char m_kind = '!';
    std::size_t m_position = 0;
    int m_line = 1;
    bool m_failed = false;
    bool m_aborted = false;
};

namespace {

JsonValue parseValue(JsonTokenizer& reader, int depth) {
    if (reader.aborted()) return JsonValue();
    switch (reader.kind()) {
        case '"': {
            JsonValue value(std::string(reader.token() ? reader.token() : ""));
            reader.expect('"');
            return value;
        }
        case '#': {
            JsonValue value(reader.number());
            reader.expect('#');
            return value;
        }
        case 't':
            reader.expect('t');
            return JsonValue(true);
        case 'f':
            reader.expect('f');
            return JsonValue(false);
        case 'n':
        case '!':
        case ',':
        case ':':
        case ']':
        case '}':
            reader.next();
            return JsonValue();
        case '[': {
            if (depth >= kMaxDepth) {
                reader.tooDeep();
                return JsonValue();
            }
            reader.expect('[');
            JsonValue array;
            array.setArray();
            while (reader.kind() != ']' && reader.kind() != '!') {
                const std::size_t before = reader.position();
                JsonValue element = parseValue(reader, depth + 1);
                if (reader.aborted()) return JsonValue();
                if (reader.position() == before) break;
                array.getArray().push_back(std::move(element));
                reader.expect(',', true);
            }
            if (!reader.expect(']')) return JsonValue();
            return array;
        }
        case '{': {
            if (depth >= kMaxDepth) {
                reader.tooDeep();
                return JsonValue();
            }
            reader.expect('{');
            JsonValue object;
            object.setObject();
            while (reader.kind() != '}') {
                std::string key = reader.kind() == '"' && reader.token() ? reader.token() : "";
                if (!reader.expect('"')) return JsonValue();
                if (!reader.expect(':')) return JsonValue();
                JsonValue member = parseValue(reader, depth + 1);
                if (reader.aborted()) return JsonValue();
                object[key] = std::move(member);
                reader.expect(',', true);
            }
            if (!reader.expect('}')) return JsonValue();
            return object;
        }
        default:
            return JsonValue();
    }
}

}  // namespace

bool JsonValue::parse(JsonValue& out, std::string_view text) { return parse(out, text, {}); }

bool JsonValue::parse(JsonValue& out, std::string_view text, std::string_view source) {
    JsonTokenizer reader(text, source);
    reader.next();
    out = parseValue(reader, 0);
    return !reader.failed();
}

// ---------------------------------------------------------------------------
// Writer

namespace {

void writeIndent(std::string& out, int count) {
    if (count > 0) out.append(static_cast<std::size_t>(count), ' ');
}

void writeString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\\': out += "\\\\"; break;
            default: out += c; break;
        }
    }
    out += '"';
}

// Finite numbers are written in the C library's "%f" form (six decimals),
// which files on disk rely on. "%f" has no form for the rest, so:
// - an infinity is written as the literal 1e999 (-1e999 for minus infinity).
//   The reader's conversion saturates every literal beyond the largest double
//   to an infinity of its sign, so the text reads back to the same infinity
//   and writes the same literal again (a literal like 3e333 in a file ends up
//   written as 1e999 and stays so).
// - NaN has no literal the reader turns back into NaN; it is written as the
//   number 0 in the ordinary form, which reads back as 0 and from then on is
//   written the same way every time.
void writeNumber(std::string& out, double number) {
    if (std::isinf(number)) {
        out += number > 0 ? "1e999" : "-1e999";
        return;
    }
    if (std::isnan(number)) number = 0.0;
    // std::to_chars in fixed form with a precision gives printf's "%f" text.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::fixed, 6);
    if (error == std::errc()) {
        out.append(buffer, static_cast<std::size_t>(end - buffer));
        return;
    }
    const int length = std::snprintf(nullptr, 0, "%f", number);
    if (length <= 0) return;
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(large.data(), large.size(), "%f", number);
    large.resize(static_cast<std::size_t>(length));
    out += large;
}

}  // namespace

void JsonValue::write(const JsonValue& value, std::string& out, bool pretty, int step, int indent) {
    switch (value.kind()) {
        case Null: out += "null"; return;
        case Bool: out += value.getBool() ? "true" : "false"; return;
        case Number: writeNumber(out, value.getNumber()); return;
        case String: writeString(out, value.getString()); return;
        case Array: {
            const ArrayType& array = value.getArray();
            out += '[';
            if (pretty) out += '\n';
            for (std::size_t i = 0; i < array.size(); ++i) {
                writeIndent(out, indent + step);
                write(array[i], out, pretty, step, indent + step);
                if (i + 1 < array.size()) {
                    out += ',';
                    if (pretty) out += '\n';
                }
            }
            if (pretty) out += '\n';
            writeIndent(out, indent);
            out += ']';
            return;
        }
        case Object: {
            const ObjectType& object = value.getObject();
            out += '{';
            if (pretty) out += '\n';
            bool first = true;
            for (const auto& bucket : object) {
                if (!first) {
                    out += ',';
                    if (pretty) out += '\n';
                }
                first = false;
                writeIndent(out, indent + step);
                writeString(out, bucket.key);
                out += " : ";
                write(bucket.value, out, pretty, step, indent + step);
            }
            if (pretty) out += '\n';
            writeIndent(out, indent);
            out += '}';
            return;
        }
    }
}

std::string JsonValue::toString(const JsonValue& value, bool pretty) {
    std::string out;
    write(value, out, pretty, 2, 0);
    return out;
}

}  // namespace oska
