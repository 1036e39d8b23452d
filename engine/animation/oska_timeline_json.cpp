/*
 * Reads and writes Variant and TrackData as objects with a numeric "type" and a "value" payload,
 * where the type decides which C++ type the payload is converted to. Both readers first call
 * taggedIndex, which checks the tag against the number of alternatives and hands back the payload,
 * so the switches see only numbers in range. Input that fails the check leaves the destination as
 * it was. The writers create both keys for every kind, because the readers reject an object that
 * lacks either.
 */
#include "engine/animation/oska_timeline_json.h"

#include <cmath>

namespace oska {

namespace timeline_json_detail {

bool taggedIndex(const JsonValue& json, std::uint64_t count, std::uint64_t* index, const JsonValue** value) {
    const JsonValue* type = json.find("type");
    const JsonValue* found = json.find("value");
    if (type == nullptr || found == nullptr) return false;
    // A tag that is not a number counts as 0, and fractions are dropped: 2.9 selects 2, and -0.5
    // selects 0.
    const double number = type->isNumber() ? std::trunc(type->getNumber()) : 0.0;
    // The negated comparison also rejects NaN. The bound is tested before the cast because
    // converting an out-of-range double to an integer is undefined.
    if (!(number >= 0.0) || number >= static_cast<double>(count)) return false;
    *index = static_cast<std::uint64_t>(number);
    *value = found;
    return true;
}

}  // namespace timeline_json_detail

namespace {

// A number truncated toward zero to 32 bits, of which the kind keeps its low bits.
template <typename I>
I readNarrowInteger(const JsonValue& json) {
    // Any other JSON type gives 0. For signed char, 300.7 becomes 300, whose low 8 bits give 44.
    if (!json.isNumber()) return I(0);
    return static_cast<I>(json_detail::truncateSaturated<std::int32_t>(json.getNumber()));
}

template <typename T>
void readInto(Variant& variant, const JsonValue& json) {
    readJsonValue(variant.get<T>(), json);
}

}  // namespace

void JsonCodec<Variant>::read(Variant& value, const JsonValue& json) {
    std::uint64_t kind = 0;
    const JsonValue* payload = nullptr;
    if (!timeline_json_detail::taggedIndex(json, Variant::kKindCount, &kind, &payload)) return;
    if (kind == Variant::None) return;
    // The kind has to be set before the switch, since readInto fetches a reference of that exact
    // type and reads the payload into it.
    value.emplaceKind(kind);
    switch (kind) {
        case Variant::Float: readInto<float>(value, *payload); break;
        case Variant::Vec2: readInto<glm::vec2>(value, *payload); break;
        case Variant::Vec3: readInto<glm::vec3>(value, *payload); break;
        case Variant::Vec4: readInto<glm::vec4>(value, *payload); break;
        case Variant::Int8: value = readNarrowInteger<signed char>(*payload); break;
        case Variant::Int16: value = readNarrowInteger<short>(*payload); break;
        case Variant::Int32: readInto<int>(value, *payload); break;
        case Variant::Int64: readInto<std::int64_t>(value, *payload); break;
        case Variant::ColorKind: readInto<Color>(value, *payload); break;
        case Variant::Rect2fKind: readInto<Rect2f>(value, *payload); break;
        case Variant::Bool: readInto<bool>(value, *payload); break;
        default: break;
    }
}

void JsonCodec<Variant>::write(const Variant& value, JsonValue& out) {
    out.setObject();
    out["type"].setNumber(static_cast<double>(value.kind()));
    // Taken only after "type" has been inserted, so no later insertion into out happens while this
    // reference is in use.
    JsonValue& payload = out["value"];
    switch (value.kind()) {
        case Variant::Float: writeJsonValue(value.get<float>(), payload); break;
        case Variant::Vec2: writeJsonValue(value.get<glm::vec2>(), payload); break;
        case Variant::Vec3: writeJsonValue(value.get<glm::vec3>(), payload); break;
        case Variant::Vec4: writeJsonValue(value.get<glm::vec4>(), payload); break;
        case Variant::Int8: payload.setNumber(value.get<signed char>()); break;
        case Variant::Int16: payload.setNumber(value.get<short>()); break;
        case Variant::Int32: payload.setNumber(value.get<int>()); break;
        case Variant::Int64: payload.setNumber(static_cast<double>(value.get<std::int64_t>())); break;
        case Variant::ColorKind: writeJsonValue(value.get<Color>(), payload); break;
        case Variant::Rect2fKind: writeJsonValue(value.get<Rect2f>(), payload); break;
        case Variant::Bool: payload.setBool(value.get<bool>()); break;
        default: break;  // none: stays null
    }
}

void JsonCodec<TrackData>::read(TrackData& value, const JsonValue& json) {
    std::uint64_t type = 0;
    const JsonValue* payload = nullptr;
    if (!timeline_json_detail::taggedIndex(json, 4, &type, &payload)) return;
    switch (static_cast<TrackType>(type)) {
        case TrackType::Clips: {
            // The items are read into a fresh list that then replaces the old one as a whole, so
            // nothing is merged with the items already there.
            TrackData::Clips list;
            readJsonValue(list, *payload);
            value.set(std::move(list));
            break;
        }
        case TrackType::Keyframes: {
            TrackData::Keyframes list;
            readJsonValue(list, *payload);
            value.set(std::move(list));
            break;
        }
        case TrackType::Markers: {
            TrackData::Markers list;
            readJsonValue(list, *payload);
            value.set(std::move(list));
            break;
        }
        default:
            break;  // none: nothing changes
    }
}

void JsonCodec<TrackData>::write(const TrackData& value, JsonValue& out) {
    out.setObject();
    // The reader casts this number straight to TrackType, so the order of the alternatives behind
    // index() must agree with the enum's values.
    out["type"].setNumber(static_cast<double>(value.index()));
    JsonValue& payload = out["value"];
    switch (value.type()) {
        case TrackType::Clips: writeJsonValue(value.clips(), payload); break;
        case TrackType::Keyframes: writeJsonValue(value.keyframes(), payload); break;
        case TrackType::Markers: writeJsonValue(value.markers(), payload); break;
        default: break;
    }
}

}  // namespace oska
