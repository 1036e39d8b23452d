#pragma once
// The shape of an entity's object as levels and prefabs store it: what its
// lists and objects of parts must be, and the names they may hold. What does
// not fit is said once (reportContentMistake: the file, the field and the
// entity read) and left out, so the rest of the entity is still read.

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/data_structures/oska_json.h"

namespace oska {

// The member `key` of `object` when it is of the kind wanted; null when it
// is absent or null. Another kind is said ("the value [] is a list, not
// <wanted>; <consequence>.") and gives null.
const JsonValue* contentMember(const JsonValue& object, const char* key, JsonValue::Kind kind, const char* wanted,
                               const char* consequence);

// Says each key of a "components" object that names no kind of component.
void checkComponentNames(const JsonValue& components);

// True when a component's value is an object of its fields; another value
// is said (the component is read with its defaults).
bool isComponentObject(const JsonValue& value);

// True when an element of a list of entities ("entities", "children") is an
// object; another value is said, and no entity is made of it.
bool isEntityObject(const JsonValue& element, const char* list);

// Says each key of an object read from a content file (a material, a sprite
// sheet, a sound description...) that is none of the `count` names the
// object may hold, with the nearest name when one is close
// (reportUnknownJsonKey): the key is not read.
void checkContentKeys(const JsonValue& object, const std::string_view* names, std::size_t count);
template <std::size_t N>
void checkContentKeys(const JsonValue& object, const std::array<std::string_view, N>& names) {
    checkContentKeys(object, names.data(), N);
}

// True when the whole of a content file is an object (`wanted`: "a
// material's object"). Any other value is said with the kind it is ("the
// file holds a list, not a material's object; <consequence>."); null, which
// a file that could not be read or parsed gives (said where it failed),
// gives false without a line.
bool isContentObject(const JsonValue& root, const char* wanted, const char* consequence);

// Where an object read from content is replaced by what something else
// gives (an instance's components by its prefab's, a child's particle
// emitter by the effect a behaviour sets on it): each leaf of `written` that
// `held` does not hold alike (numbers within a float's precision) is not
// read. The first is said once for the entity marked, with the value
// written, the value held and `why` ("an instance takes its components and
// behaviours from its prefab"), and how many more there are; what `held`
// holds besides is not looked at. Field paths start at `field` (empty: at
// the entity), or at the whole's own key where it is no object. Nothing is
// said outside a content file, or for a copy kept to bring entities back.
void sayValuesNotRead(const JsonValue& written, const JsonValue* held, std::string_view field, const char* why);

// A value read from a content file whose 0 makes what it belongs to vanish
// is read as written (a save keeps it), and said: a transform's scale of 0
// across or up (`transform` as written, `x` and `y` the scale held), and a
// text's font size of 0 (`text` the component as written). Nothing is said
// outside a content file.
void sayScaleOfZero(const JsonValue& transform, float x, float y);
void sayFontSizeOfZero(const JsonValue& text, float fontSize);

}  // namespace oska
