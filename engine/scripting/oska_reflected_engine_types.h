#pragma once
// Member tables of the engine's own record types used in JSON and Lua:
// transforms and entity references.

#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_transform.h"
#include "engine/scripting/oska_reflection.h"

namespace oska {

// Each reached through its const-reference getter and setter, no storage.
template <>
struct MemberTable<Transform> {
    using Getter = const glm::vec3& (Transform::*)() const;
    static auto make() {
        return std::make_tuple(makeMember<Transform, glm::vec3>("origin")
                                   .withConstRefGetter(static_cast<Getter>(&Transform::origin))
                                   .withConstRefSetter(&Transform::setOrigin),
                               makeMember<Transform, glm::vec3>("position")
                                   .withConstRefGetter(static_cast<Getter>(&Transform::localPosition))
                                   .withConstRefSetter(&Transform::setPosition),
                               makeMember<Transform, glm::vec3>("rotation")
                                   .withConstRefGetter(static_cast<Getter>(&Transform::localRotation))
                                   .withConstRefSetter(&Transform::setRotationRad),
                               makeMember<Transform, glm::vec3>("scale")
                                   .withConstRefGetter(static_cast<Getter>(&Transform::localScale))
                                   .withConstRefSetter(&Transform::setScale));
    }
};

// Read as its member table reads it (each member present decoded over the
// current value), with the node and its subtree recomputed once at the end
// rather than once per member.
template <>
struct JsonCodec<Transform> {
    static constexpr JsonValue::Kind kKind = JsonValue::Object;
    static const char* wanted() { return jsonRecordWanted<Transform>(); }
    static void read(Transform& value, const JsonValue& json) {
        if (!json.isObject()) return;
        TransformNode& node = *value.node();
        // The keys found, in one pass over the object, then read in table order.
        const JsonValue* found[4] = {};
        for (const auto& entry : json.getObject()) {
            const std::string_view key(entry.key);
            const int member = key == "origin"     ? 0
                               : key == "position" ? 1
                               : key == "rotation" ? 2
                               : key == "scale"    ? 3
                                                   : -1;
            if (member < 0) [[unlikely]]
                sayUnknownMemberKey<Transform>(key, {});
            else if (!found[member])
                found[member] = &entry.value;
        }
        glm::vec3* members[4] = {&node.origin, &node.localPosition, &node.localRotation, &node.localScale};
        static constexpr const char* kNames[4] = {"origin", "position", "rotation", "scale"};
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            if (!found[i]) continue;
            const AssetSourceField field(kNames[i]);
            any |= readJsonValue(*members[i], *found[i]);
        }
        if (any) node.update();
    }
    static void write(const Transform& value, JsonValue& out) {
        out.setObject();
        writeJsonMembers(value, out);
    }
};

// An entity reference is stored as its path.
template <>
struct MemberTable<EntityRef> {
    using Getter = const std::string& (EntityRef::*)() const;
    static auto make() {
        return std::make_tuple(makeMember<EntityRef, std::string>("ref_path")
                                   .withConstRefGetter(static_cast<Getter>(&EntityRef::path))
                                   .withConstRefSetter(&EntityRef::setPath));
    }
};

// Its path; in a copy kept in memory (KeptReferences, which KeptIdentities
// implies) also its entity's serial number ("ref_serial"), which a read of
// the copy holds again. A file never holds one: there the key is unknown.
template <>
struct JsonCodec<EntityRef> {
    static constexpr JsonValue::Kind kKind = JsonValue::Object;
    static const char* wanted() { return jsonRecordWanted<EntityRef>(); }
    static void read(EntityRef& value, const JsonValue& json) {
        const bool kept = KeptReferences::on();
        if (kept)
            readJsonMembers(value, json, {"ref_serial"});
        else
            readJsonMembers(value, json);
        if (!kept || !json.isObject()) return;
        const JsonValue* serial = json.find("ref_serial");
        if (serial && serial->isNumber() && serial->getNumber() >= 1.0)
            value.holdSerial(static_cast<std::uint64_t>(serial->getNumber()));
        else
            value.keepPath();
    }
    static void write(const EntityRef& value, JsonValue& out) {
        out.setObject();
        writeJsonMembers(value, out);
        if (KeptReferences::on() && value.isSet())
            out["ref_serial"] = JsonValue(static_cast<double>(value.handle().serial()));
    }
};

}  // namespace oska
