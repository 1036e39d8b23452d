#pragma once
// Reflected members: one fixed, ordered table of named members per reflected
// type, and the generic JSON walk over such tables.
//
// A MemberDescriptor<O, T> says how to reach one member (value type T) of an
// owner O: through the member's storage (a pointer to data member), through
// accessor member functions of O, or both. Every user of a table (JSON, Lua,
// timelines, the editor's inspectors) goes through the same access rules and
// never needs to know how a member is stored.
//
// A type becomes reflected by giving it a table, either as a static member
// function of the type:
//     static auto members() { return std::make_tuple(oska::makeMember("gravity", &Settings::gravity)); }
// or, for types we do not own, by specialising oska::MemberTable:
//     template <> struct oska::MemberTable<Foo> { static auto make() { return std::make_tuple(...); } };
// getMembers<T>() builds the table once, on first use, and keeps it.
//
// JSON: a reflected record is an object keyed by its member names, read and
// written in table order. Reading leaves members whose keys are absent alone,
// decodes a present key into a copy of the current value and stores it through
// the member's setter when it has one (so the owner's logic runs), else into
// its storage. Value types without a table add their JSON form by specialising
// oska::JsonCodec (see oska_json.h).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/asset_io/oska_asset_source.h"
#include "engine/data_structures/oska_json.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

template <typename O, typename T>
struct MemberDescriptor {
    using Owner = O;
    using Value = T;
    using Field = T O::*;
    using ConstRefGetter = const T& (O::*)() const;
    using ConstRefSetter = void (O::*)(const T&);
    using ValueGetter = T (O::*)() const;
    using ValueSetter = void (O::*)(T);
    using RefGetter = T& (O::*)();
    using RefSetter = void (O::*)(T&);
    using Condition = bool (O::*)() const;
    using JsonReader = void (*)(O&, const JsonValue&);
    using JsonWriter = void (*)(const O&, JsonValue&);

    // The member's name: JSON key, Lua key, inspector label and timeline path
    // element. Not owned (a string literal).
    const char* name = nullptr;
    // The member's storage inside O, or null when it is reached through
    // accessors only (the "no offset" case).
    Field field = nullptr;
    ConstRefGetter constRefGetter = nullptr;
    ConstRefSetter constRefSetter = nullptr;
    ValueGetter valueGetter = nullptr;
    ValueSetter valueSetter = nullptr;
    RefGetter refGetter = nullptr;
    RefSetter refSetter = nullptr;  // no builder fills it; kept for completeness of the access rules
    // When set, a record's JSON holds the member only while this is true (an
    // optional key: reading a record without it leaves the member as it is).
    Condition savedWhen = nullptr;
    // Storage with a setter but no getter, bound in Lua as a plain field on
    // purpose: scripts read and write the storage, JSON reading and the
    // editor run the setter. Lua registration warns of every other member
    // with a setter and no getter, which is more likely a getter forgotten.
    bool luaStorage = false;
    // Scripts read the member and cannot assign it, and timelines do not
    // animate it: it says how other members are kept, and only the owner's
    // own code (JSON reading, the editor) may change it.
    bool scriptsReadOnly = false;
    // Reads the member from its JSON value in place of the value type's own
    // codec, for a member that checks what it is given before anything is
    // decoded (it can then name the value as it was written).
    JsonReader jsonReader = nullptr;
    // Writes the member's JSON value in place of the value type's own codec,
    // for a member that keeps more of what was read than its value holds (a
    // name as written that named nothing).
    JsonWriter jsonWriter = nullptr;

    constexpr MemberDescriptor(const char* memberName, Field storage) : name(memberName), field(storage) {}
    constexpr explicit MemberDescriptor(const char* memberName) : name(memberName) {}

    // Builders: each fills one slot and returns the descriptor, so calls chain.
    using Self = MemberDescriptor;
    constexpr Self withConstRefGetter(ConstRefGetter getter) const { return with(&Self::constRefGetter, getter); }
    constexpr Self withConstRefSetter(ConstRefSetter setter) const { return with(&Self::constRefSetter, setter); }
    constexpr Self withValueGetter(ValueGetter getter) const { return with(&Self::valueGetter, getter); }
    constexpr Self withValueSetter(ValueSetter setter) const { return with(&Self::valueSetter, setter); }
    constexpr Self withRefGetter(RefGetter getter) const { return with(&Self::refGetter, getter); }
    constexpr Self savedOnlyWhen(Condition condition) const { return with(&Self::savedWhen, condition); }
    constexpr Self withLuaStorage() const { return with(&Self::luaStorage, true); }
    constexpr Self readOnlyForScripts() const { return with(&Self::scriptsReadOnly, true); }
    constexpr Self withJsonReader(JsonReader reader) const { return with(&Self::jsonReader, reader); }
    constexpr Self withJsonWriter(JsonWriter writer) const { return with(&Self::jsonWriter, writer); }

    // A copy of this descriptor with one slot set.
    template <typename S>
    constexpr Self with(S Self::*slot, S value) const {
        Self d = *this;
        d.*slot = value;
        return d;
    }

    const char* getName() const { return name; }
    bool hasSetter() const { return constRefSetter || valueSetter || refSetter; }

    // The member can be reached by reference: a reference getter, a
    // const-reference getter or storage.
    bool hasReference() const { return refGetter || constRefGetter || field; }

    // A copy of the member: value getter, const-reference getter, reference
    // getter, storage — the first present.
    T get(const O& o) const {
        if (valueGetter) return (o.*valueGetter)();
        if (constRefGetter) return (o.*constRefGetter)();
        if (refGetter) return (const_cast<O&>(o).*refGetter)();
        return o.*field;
    }

    // A reference for taking a working copy: reference getter, const-reference
    // getter, storage. Only when hasReference().
    T& getRef(O& o) const {
        if (refGetter) return (o.*refGetter)();
        if (constRefGetter) return const_cast<T&>((o.*constRefGetter)());
        return o.*field;
    }

    // A reference for reading: const-reference getter, storage, reference
    // getter. Only when hasReference().
    const T& getConstRef(const O& o) const {
        if (constRefGetter) return (o.*constRefGetter)();
        if (field) return o.*field;
        return (const_cast<O&>(o).*refGetter)();
    }

    // Stores a value: const-reference setter, value setter, reference setter,
    // assignment through the reference getter, assignment to the storage — the
    // first present; with none of them nothing happens.
    void set(O& o, const T& value) const {
        if (constRefSetter) {
            (o.*constRefSetter)(value);
        } else if (valueSetter) {
            (o.*valueSetter)(value);
        } else if (refSetter) {
            T copy(value);
            (o.*refSetter)(copy);
        } else if (refGetter) {
            (o.*refGetter)() = value;
        } else if (field) {
            o.*field = value;
        }
    }
};

// A member reached through its storage (accessors can be chained on).
template <typename O, typename T>
constexpr MemberDescriptor<O, T> makeMember(const char* name, T O::* field) {
    return MemberDescriptor<O, T>(name, field);
}
// A member with no storage of its own; chain the accessors on.
template <typename O, typename T>
constexpr MemberDescriptor<O, T> makeMember(const char* name) {
    return MemberDescriptor<O, T>(name);
}

// ---------------------------------------------------------------------------
// Member tables

// Specialise for types that cannot carry a static members() of their own.
template <typename T>
struct MemberTable {};

template <typename T>
concept HasMemberTableSpecialization = requires { MemberTable<T>::make(); };
template <typename T>
concept HasStaticMembers = requires { T::members(); };
template <typename T>
concept Reflected = HasMemberTableSpecialization<T> || HasStaticMembers<T>;

// T's member table (a tuple of descriptors), built on the first call and kept
// unchanged until the program ends. Safe against concurrent first calls.
template <Reflected T>
const auto& getMembers() {
    if constexpr (HasMemberTableSpecialization<T>) {
        static const auto table = MemberTable<T>::make();
        return table;
    } else {
        static const auto table = T::members();
        return table;
    }
}

// Applies the visitor to every descriptor of T's table, first entry first.
template <Reflected T, typename Visitor>
void visitMembers(Visitor&& visitor) {
    std::apply([&](const auto&... member) { (visitor(member), ...); }, getMembers<T>());
}

template <Reflected T>
constexpr std::size_t memberCount() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(getMembers<T>())>>;
}

// ---------------------------------------------------------------------------
// JSON walk

// Reads one member from the JSON object `in`: an absent key (or an `in` that
// is not an object) leaves the member alone and calls no setter; otherwise the
// member's current value is copied, the JSON value decoded into the copy with
// the value type's own codec and the copy stored through set() — or, for a
// member with a JSON reader of its own, the value is handed to that. A value
// of another kind than the member is written as is reported (see
// checkJsonKind) and leaves the member alone, its setter not called.
// readJsonMemberFrom does the same with the member's value already found.
// Types read straight into a member that has no setter (through its
// reference getter or its storage) instead of into a working copy: for them
// a copy is costly and the result is the same.
template <typename T>
struct JsonReadsInPlace : std::false_type {};
// A transform is a node of the tree: a working copy would be a node made,
// parented beside the member's own and freed again. Read in place it ends the
// same: the same values, parent and place among the parent's children.
class Transform;
template <>
struct JsonReadsInPlace<Transform> : std::true_type {};

template <typename O, typename T>
void readJsonMemberFrom(const MemberDescriptor<O, T>& member, O& object, const JsonValue& found) {
    // Names of assets read below are reported under this member's name.
    const AssetSourceField field(member.name);
    if (member.jsonReader) {
        member.jsonReader(object, found);
        return;
    }
    // A value of another kind is named, and the member keeps what it holds.
    if (!checkJsonKind<T>(found)) return;
    if constexpr (JsonReadsInPlace<T>::value) {
        if (!member.hasSetter() && (member.refGetter || member.field)) {
            JsonCodec<T>::read(member.getRef(object), found);
            return;
        }
    }
    T working = member.hasReference() ? T(member.getRef(object)) : member.get(object);
    JsonCodec<T>::read(working, found);
    member.set(object, working);
}
template <typename O, typename T>
void readJsonMember(const MemberDescriptor<O, T>& member, O& object, const JsonValue& in) {
    if (const JsonValue* found = in.find(member.name)) readJsonMemberFrom(member, object, *found);
}

// Writes one member into `out` (made an object when it is not one) under its
// name, replacing what the key held.
template <typename O, typename T>
void writeJsonMember(const MemberDescriptor<O, T>& member, const O& object, JsonValue& out) {
    JsonValue& slot = out[member.name];
    if (member.jsonWriter) {
        member.jsonWriter(object, slot);
        return;
    }
    // A value getter says what is saved, also for a member with storage.
    if (member.hasReference() && !member.valueGetter) {
        JsonCodec<T>::write(member.getConstRef(object), slot);
    } else {
        const T value = member.get(object);
        JsonCodec<T>::write(value, slot);
    }
}

template <typename O>
struct JsonMemberWriter {
    const O& object;
    JsonValue& json;
    template <typename T>
    void operator()(const MemberDescriptor<O, T>& member) const {
        if (member.savedWhen && !(object.*member.savedWhen)()) {
            json.getObject().remove(member.name);
            return;
        }
        writeJsonMember(member, object, json);
    }
};

// The order member names are looked up in: shorter names first, names of
// one length by their bytes (most comparisons end at the length or the first
// byte, without a call to compare the rest).
struct MemberNameOrder {
    static bool before(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return a.size() < b.size();
        if (a.empty() || a[0] != b[0])
            return !a.empty() && static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return a.compare(b) < 0;
    }
};

// T's member names sorted in MemberNameOrder, each with its place in the
// table (built once).
template <Reflected T>
const auto& membersByName() {
    static const auto table = [] {
        std::array<std::pair<std::string_view, std::uint32_t>, memberCount<T>()> byName{};
        std::uint32_t i = 0;
        std::apply([&](const auto&... member) { ((byName[i] = {member.name, i}, ++i), ...); }, getMembers<T>());
        std::sort(byName.begin(), byName.end(), [](const auto& a, const auto& b) {
            if (MemberNameOrder::before(a.first, b.first)) return true;
            if (MemberNameOrder::before(b.first, a.first)) return false;
            return a.second < b.second;
        });
        return byName;
    }();
    return table;
}

// T's member names, in table order (built once).
template <Reflected T>
const auto& memberNames() {
    static const auto names = [] {
        std::array<std::string_view, memberCount<T>()> out{};
        std::size_t i = 0;
        visitMembers<T>([&](const auto& member) { out[i++] = member.name; });
        return out;
    }();
    return names;
}

// A key of content being read (a file marked) that names no member of T
// and is not one of the keys its caller reads itself is said. Kept out of
// line: the reading loop stays as small as it was.
template <Reflected T>
[[gnu::noinline, gnu::cold]] void sayUnknownMemberKey(std::string_view key,
                                                     std::initializer_list<std::string_view> alsoRead) {
    if (t_assetSource.file.empty() || std::find(alsoRead.begin(), alsoRead.end(), key) != alsoRead.end()) return;
    reportUnknownJsonKey(key, "field", memberNames<T>().data(), memberCount<T>());
}

// Reads every member of T's table from value, in table order. The object's
// keys are matched to members in one pass over them; a member takes the
// first key of its name, the one a lookup would find. A key that names no
// member, read from content (a file marked), is said (reportUnknownJsonKey)
// unless it is one of `alsoRead`, the keys the caller reads itself.
template <Reflected T>
void readJsonMembers(T& object, const JsonValue& value, std::initializer_list<std::string_view> alsoRead = {}) {
    if (!value.isObject()) return;  // no member has a key to be read from
    const auto& byName = membersByName<T>();
    std::array<const JsonValue*, memberCount<T>()> found{};
    for (const auto& entry : value.getObject()) {
        const std::string_view key(entry.key);
        auto named = std::lower_bound(byName.begin(), byName.end(), key, [](const auto& member, std::string_view k) {
            return MemberNameOrder::before(member.first, k);
        });
        bool matched = false;
        for (; named != byName.end() && named->first == key; ++named) {
            matched = true;
            if (!found[named->second]) found[named->second] = &entry.value;
        }
        if (!matched) [[unlikely]]
            sayUnknownMemberKey<T>(key, alsoRead);
    }
    std::size_t i = 0;
    visitMembers<T>([&](const auto& member) {
        if (const JsonValue* json = found[i++]) readJsonMemberFrom(member, object, *json);
    });
}
template <Reflected T>
void readJsonMembers(T* object, const JsonValue* value) {
    if (object && value) readJsonMembers(*object, *value);
}

// Writes every member of T's table into out, in table order; out becomes an
// object when it is not one, and keys that are not members stay.
template <Reflected T>
void writeJsonMembers(const T& object, JsonValue& out) {
    if (!out.isObject()) out.setObject();
    visitMembers<T>(JsonMemberWriter<T>{object, out});
}
template <Reflected T>
void writeJsonMembers(const T* object, JsonValue* out) {
    if (object && out) writeJsonMembers(*object, *out);
}

// What a record's object is called in a line: "an object with "x" and "y""
// for a record of up to four members, else "an object".
template <Reflected T>
const char* jsonRecordWanted() {
    static const std::string text = [] {
        constexpr std::size_t count = memberCount<T>();
        if constexpr (count == 0 || count > 4) {
            return std::string("an object");
        } else {
            std::string out = "an object with ";
            std::size_t i = 0;
            visitMembers<T>([&](const auto& member) {
                if (i != 0) out += i + 1 == count ? " and " : ", ";
                out += '"';
                out += member.name;
                out += '"';
                ++i;
            });
            return out;
        }
    }();
    return text.c_str();
}

// The JSON form of every reflected record: an object of its members. Reading a
// value that is not an object changes nothing; writing replaces out by an
// object holding exactly the member keys.
template <Reflected T>
struct JsonCodec<T> {
    static constexpr JsonValue::Kind kKind = JsonValue::Object;
    static const char* wanted() { return jsonRecordWanted<T>(); }
    static void read(T& value, const JsonValue& json) { readJsonMembers(value, json); }
    static void write(const T& value, JsonValue& out) {
        out.setObject();
        writeJsonMembers(value, out);
    }
};

// ---------------------------------------------------------------------------
// Value types: vec2, vec3, vec4, Color and Rect2f

template <>
struct MemberTable<glm::vec2> {
    static auto make() { return std::make_tuple(makeMember("x", &glm::vec2::x), makeMember("y", &glm::vec2::y)); }
};

template <>
struct MemberTable<glm::vec3> {
    static auto make() {
        return std::make_tuple(makeMember("x", &glm::vec3::x), makeMember("y", &glm::vec3::y),
                               makeMember("z", &glm::vec3::z));
    }
};

template <>
struct MemberTable<glm::vec4> {
    static auto make() {
        return std::make_tuple(makeMember("x", &glm::vec4::x), makeMember("y", &glm::vec4::y),
                               makeMember("z", &glm::vec4::z), makeMember("w", &glm::vec4::w));
    }
};

template <>
struct MemberTable<Color> {
    static auto make() {
        return std::make_tuple(makeMember("r", &Color::r), makeMember("g", &Color::g), makeMember("b", &Color::b),
                               makeMember("a", &Color::a));
    }
};

// A rectangle's size read from JSON: the maximum corner is moved, and a size
// the corners cannot hold apart (far from 0 floats lie further apart than it)
// is said with the size that is held.
template <float (Rect2f::*Get)() const, void (Rect2f::*Set)(float), float (Rect2f::*Corner)() const>
void readRectSize(Rect2f& rect, const JsonValue& json, const char* size, const char* corner) {
    float wanted = (rect.*Get)();
    if (!readJsonValue(wanted, json)) return;
    (rect.*Set)(wanted);
    // Corners a float's rounding apart from the size are the size.
    const float held = (rect.*Get)();
    if (!(std::fabs(held - wanted) <= 1e-6f * std::max(1.0f, std::fabs(wanted))))
        reportSizeNotHeld(size, json, corner, (rect.*Corner)(), held);
}
inline void readRectWidth(Rect2f& rect, const JsonValue& json) {
    readRectSize<&Rect2f::width, &Rect2f::setWidth, &Rect2f::x>(rect, json, "width", "x");
}
inline void readRectHeight(Rect2f& rect, const JsonValue& json) {
    readRectSize<&Rect2f::height, &Rect2f::setHeight, &Rect2f::y>(rect, json, "height", "y");
}

// The rectangle is reached through its value accessors only: "x" and "y" move
// it keeping its size, "width" and "height" move the maximum corner. Read in
// this order, a complete object gives the rectangle from (x, y) to
// (x + width, y + height) whatever it was before.
template <>
struct MemberTable<Rect2f> {
    static auto make() {
        return std::make_tuple(
            makeMember<Rect2f, float>("x").withValueGetter(&Rect2f::x).withValueSetter(&Rect2f::setX),
            makeMember<Rect2f, float>("y").withValueGetter(&Rect2f::y).withValueSetter(&Rect2f::setY),
            makeMember<Rect2f, float>("width")
                .withValueGetter(&Rect2f::width)
                .withValueSetter(&Rect2f::setWidth)
                .withJsonReader(&readRectWidth),
            makeMember<Rect2f, float>("height")
                .withValueGetter(&Rect2f::height)
                .withValueSetter(&Rect2f::setHeight)
                .withJsonReader(&readRectHeight));
    }
};

template <>
struct JsonEnumNames<ColorEffects> {
    static constexpr const auto& names = kColorEffectsNames;
};

// A quaternion has no JSON form: reading leaves it alone, writing gives an
// empty object.
template <>
struct JsonCodec<glm::quat> {
    static void read(glm::quat&, const JsonValue&) {}
    static void write(const glm::quat&, JsonValue& out) { out.setObject(); }
};

}  // namespace oska
