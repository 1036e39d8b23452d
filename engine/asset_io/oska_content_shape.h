#pragma once
// The shape of an entity's object as levels and prefabs store it: what its
// lists and objects of parts must be, and the names they may hold. What does
// not fit is said once (reportContentMistake: the file, the field and the
// entity read) and left out, so the rest of the entity is still read.

#include "engine/data_structures/oska_json.h"

namespace oska {

// The member `key` of `object` when it is of the kind wanted; null when it
// is absent or null. Another kind is said ("the value [] is a list, not
// <wanted>; <consequence>.") and gives null.
const JsonValue* contentMember(const JsonValue& object, const char* key, JsonValue::Kind kind, const char* wanted,
                               const char* consequence);

// Says each key of a "components" object that names no kind of component.
void checkComponentNames(const JsonValue& components);

// True when an element of a list of entities ("entities", "children") is an
// object; another value is said, and no entity is made of it.
bool isEntityObject(const JsonValue& element, const char* list);

}  // namespace oska
