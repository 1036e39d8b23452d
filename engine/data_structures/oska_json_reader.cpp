// The JSON reader on one thread: values from the tokens.

#include "engine/data_structures/oska_json_reader.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/data_structures/oska_json.h"

namespace oska {

namespace json_detail {

namespace {
// Tells the reader of the first key of an object's `count` written again.
// Only a mistake costs the search; kept out of line, so the reading loop
// stays as small as it was.
[[gnu::noinline, gnu::cold]] void noteRepeatedKey(JsonTokenizer& reader, const std::string_view* keys,
                                                  std::size_t count) {
    // A small object is searched in place; a large one through a table, so
    // the search stays linear in its members.
    constexpr std::size_t kSearchedInPlace = 32;
    // Comparing each key with those before it costs at most 496 comparisons for 32 keys (1 + 2 +
    // ... + 31).
    if (count <= kSearchedInPlace) {
        // Starts at 1, since the first key has none before it. For keys a, b, a, b it stops at the
        // second a, so an object is reported once, not once per repeat.
        for (std::size_t later = 1; later < count; ++later) {
            if (std::find(keys, keys + later, keys[later]) != keys + later) {
                reader.repeatedKey(keys[later]);
                return;
            }
        }
        return;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A failed insert means the key is already in the table, so this branch picks the same key
        // as the search in place would.
        if (!seen.insert(keys[i]).second) {
            reader.repeatedKey(keys[i]);
            return;
        }
    }
}
}  // namespace

// Enters on the value's first token and leaves on the token after the value. A failed read returns
// null, which is also a valid value, so callers must ask reader.failed().
JsonValue parseValue(JsonTokenizer& reader, ParseStack& stack, int depth) {
    switch (reader.kind()) {
        case '"': {
            JsonValue value(std::string(reader.text()));
            reader.next();
            return value;
        }
        case '#': {
            JsonValue value(reader.number());
            // Must come before next(), which replaces the token that text() refers to.
            if (json_detail::keepsItsText(value.getNumber())) [[unlikely]]
                value.keepNumberAsWritten(reader.text());
            reader.next();
            return value;
        }
        case 't':
            reader.next();
            return JsonValue(true);
        case 'f':
            reader.next();
            return JsonValue(false);
        case 'n':
            reader.next();
            return JsonValue();
        case '[': {
            // The outermost value has depth 0, so 512 nested levels pass and the 513th bracket
            // fails.
            if (depth >= kMaxDepth) {
                reader.tooDeep();
                return JsonValue();
            }
            // Tried while the reader is still on the bracket, where the parallel reader expects
            // it; if that declines, the read below goes on from the same token.
            if (stack.parallel && depth < kParallelArrayDepth) {
                JsonValue array;
                if (parseArrayInParallel(reader, *stack.parallel, depth, array)) return array;
            }
            reader.next();
            // Nested arrays share one stack. In [1,[2,3]] the inner mark is 1: its array takes
            // slots 1 and 2, the mark cuts the stack back to one value, and the outer loop then
            // pushes the inner array. Early returns drop partial elements the same way.
            const StackMark mark(stack);
            if (reader.kind() != ']') {
                for (;;) {
                    // After a comma a value must follow, so [1,] fails here, with ']' reaching the
                    // default case.
                    JsonValue element = parseValue(reader, stack, depth + 1);
                    // Also catches a bad token right after the element, which parseValue has
                    // already read by the time it returns.
                    if (reader.failed()) return JsonValue();
                    stack.values.push_back(std::move(element));
                    if (reader.kind() == ']') break;
                    if (reader.kind() != ',') {
                        reader.unexpected("',' or ']' after an array element");
                        return JsonValue();
                    }
                    reader.next();
                }
            }
            reader.next();
            JsonValue::ArrayType array;
            array.reserve(stack.values.size() - mark.values());
            for (std::size_t i = mark.values(); i < stack.values.size(); ++i) array.push_back(std::move(stack.values[i]));
            return JsonValue(std::move(array));
        }
        case '{': {
            if (depth >= kMaxDepth) {
                reader.tooDeep();
                return JsonValue();
            }
            reader.next();
            const StackMark mark(stack);
            if (reader.kind() != '}') {
                for (;;) {
                    // Checked after a comma too, so {"a":1,} is refused at the brace.
                    if (reader.kind() != '"') {
                        reader.unexpected("a member name in double quotes");
                        return JsonValue();
                    }
                    // The view outlives next(): it points into the text itself or into a decoded
                    // copy that the tokenizer keeps in place.
                    const std::string_view key = reader.text();
                    reader.next();
                    if (reader.kind() != ':') {
                        reader.unexpected("':' after a member name");
                        return JsonValue();
                    }
                    reader.next();
                    JsonValue member = parseValue(reader, stack, depth + 1);
                    if (reader.failed()) return JsonValue();
                    // Key and value are pushed together, so the object's i-th key pairs with its
                    // i-th value. The two marks may differ, because array elements push no key: in
                    // [5,{"a":1}] the object starts at value 1 but key 0.
                    stack.keys.push_back(key);
                    stack.values.push_back(std::move(member));
                    if (reader.kind() == '}') break;
                    if (reader.kind() != ',') {
                        reader.unexpected("',' or '}' after an object member");
                        return JsonValue();
                    }
                    reader.next();
                }
            }
            reader.next();
            // Members go in in reading order; a repeated key takes the later value.
            JsonValue::ObjectType object;
            const std::string_view* keys = stack.keys.data() + mark.keys();
            const std::size_t count = stack.keys.size() - mark.keys();
            // The reader already stands on the token after the brace, and that is the position a
            // repeated key written with escapes gets.
            if (stack.arena.fill(object, keys, stack.values.data() + mark.values(), count)) [[unlikely]]
                noteRepeatedKey(reader, keys, count);
            return JsonValue(std::move(object));
        }
        case 'w':
            reader.invalidLiteral();
            return JsonValue();
        default:
            reader.unexpected("a value");
            return JsonValue();
    }
}

void JsonTokenizer::sayRepeatedKeys() {
    if (m_repeats.empty()) return;
    // Repeats are noted as objects close, inner ones first: in {"a":1,"a":{"c":1,"c":2}} c is
    // noted before a. The scan below moves only forward, so it needs ascending positions.
    std::stable_sort(m_repeats.begin(), m_repeats.end(), [](const Repeat& a, const Repeat& b) { return a.at < b.at; });
    // A fault record keeps a handful: the rest are the same slip.
    constexpr std::size_t kNoted = 16;
    const std::size_t wanted = m_fault ? std::min(m_repeats.size(), kNoted) : m_repeats.size();
    const std::uint64_t version = m_fault ? 0 : textVersion(std::string_view(m_text, m_length));
    // One pass: the line (a line feed, a carriage return, or the two
    // together end a line) and the column (characters, not bytes, from 1).
    std::size_t position = 0;
    int line = 1;
    int column = 1;
    for (std::size_t i = 0; i < wanted; ++i) {
        const std::size_t stop = std::min(m_repeats[i].at, m_length);
        for (; position < stop; ++position) {
            const char c = m_text[position];
            // In a CR LF pair the CR just adds a column, which the LF then resets.
            if (c == '\n' || (c == '\r' && (position + 1 >= m_length || m_text[position + 1] != '\n'))) {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++column;
            }
        }
        const std::string_view key = m_repeats[i].key;
        if (m_fault) {
            m_fault->repeatedKeys.push_back({line, column, std::string(key)});
        } else {
            sayRepeatedKey(m_source, version, line, column, key);
        }
    }
    m_repeats.clear();
}

JsonValue parseText(JsonTokenizer& reader, ParseStack& stack) {
    // Loads the first token; until then the kind is '!', which would read as an empty text.
    reader.next();
    JsonValue value = parseValue(reader, stack, 0);
    // Runs after a failed read as well, so repeats in objects closed before the fault are still
    // told.
    reader.sayRepeatedKeys();
    // For "1 2" the value 1 is complete, but the token after it is a number, not the end, so the
    // read fails and the value is dropped.
    if (!reader.failed() && reader.kind() != '!') reader.unexpected("the end of the text after the value");
    if (reader.failed()) return JsonValue();
    return value;
}

}  // namespace json_detail

using json_detail::JsonTokenizer;

using json_detail::ParseStack;

// With an empty source, errors are logged without a file name and repeated keys are not reported.
bool JsonValue::parse(JsonValue& out, std::string_view text) { return parse(out, text, {}); }

bool JsonValue::parse(JsonValue& out, std::string_view text, std::string_view source) {
    JsonTokenizer reader(text, source);
    ParseStack stack;
    out = json_detail::parseText(reader, stack);
    return !reader.failed();
}

// Logs nothing. A fault overwrites the record, while repeated keys are appended to it; a read that
// finds neither leaves the record as the caller passed it.
bool JsonValue::parse(JsonValue& out, std::string_view text, JsonParseFault& fault) {
    JsonTokenizer reader(text, fault);
    ParseStack stack;
    out = json_detail::parseText(reader, stack);
    return !reader.failed();
}

}  // namespace oska
