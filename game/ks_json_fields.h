#pragma once
// Reading behaviour data: a key's value, or the behaviour's default when the
// key is absent or holds another kind of value.

#include "engine/data_structures/oska_json.h"

namespace game {

inline float numberOr(const oska::JsonValue& data, const char* key, float fallback) {
    const oska::JsonValue* member = data.find(key);
    return member && member->isNumber() ? static_cast<float>(member->getNumber()) : fallback;
}

inline bool boolOr(const oska::JsonValue& data, const char* key, bool fallback) {
    const oska::JsonValue* member = data.find(key);
    return member && member->isBool() ? member->getBool() : fallback;
}

}  // namespace game
