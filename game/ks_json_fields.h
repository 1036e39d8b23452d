#pragma once
// Reading behaviour data: a key's value, or the behaviour's default when the
// key is absent or holds another kind of value (named in one line, see
// oska::readJsonValue).

#include "engine/data_structures/oska_json.h"

namespace game {

inline float numberOr(const oska::JsonValue& data, const char* key, float fallback) {
    float value = fallback;
    oska::readJsonFieldOr(&value, key, &data, fallback);
    return value;
}

inline bool boolOr(const oska::JsonValue& data, const char* key, bool fallback) {
    bool value = fallback;
    oska::readJsonFieldOr(&value, key, &data, fallback);
    return value;
}

}  // namespace game
