#pragma once
// A behaviour's fields, described once: the JSON key it is stored under, how
// a missing key is read, the inspector's label, widget and limits. Reading
// (readFields), writing (writeFields) and the editor's inspector
// (editor::inspectFields, in game/editor/oska_editor_behavior_fields.h) all
// walk the same table, so a field cannot be stored and forgotten by the
// inspector, or shown and never saved.
//
// A behaviour lists its fields in a static function, in the order they are
// written to JSON:
//     static auto fields() {
//         return std::make_tuple(
//             game::field("Up_Time", &Shield::upTime).orDefault(3.0f).shown("Up Time"),
//             game::shownOnly("Current Number of Shots", &PlayerShootStun::sharedShots));
//     }
// The inspector draws the shown fields in table order unless a field says
// otherwise with shownAt(n): fields are drawn by their place, which is that
// number, or for a field without one its index in the table; of two fields
// with the same place the one given it by shownAt comes first.
//
// A field is reached through a member pointer, a class-wide variable or a
// function returning a reference (for a member of a member). Records that
// read and write themselves under a key (read(key, parent), write(key,
// parent), inspect(label)) are fields too: they handle their own key. A
// record lists its own fields the same way and stores them in an object of
// their own under its key (readRecord, writeRecord).
// A field whose stored form the table cannot express gets a hand-written
// reader or writer (readWith, writeWith) in its place in the table.
// A field that keeps an asset's name to look it up later (a sound, a prefab,
// a particle effect) says which kind it names (naming, namingFile): a name of
// another kind is refused as it is read, with the line the asset manager
// gives for it, and the field left empty; a name of that kind naming nothing
// (no such sound, no such file) is said as it is read and kept. Asset names
// read for a field are reported under its key.
//
// This header holds no editor code: gameplay sources include it freely.

#include <concepts>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>
#include <string_view>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/data_structures/oska_json.h"

namespace game {

// The kind of asset a field names: a registered type, or a kind of file read
// by its path (oska::kPrefabKind, oska::kParticleEffectKind).
struct NamedAssetKind {
    oska::AssetType type = oska::AssetType::MATERIAL;
    const char* fileKind = nullptr;
};

// Empties the name when it names an asset of another kind than the one
// wanted (logged by the asset manager); without an engine nothing is checked.
void refuseNameOfOtherKind(const NamedAssetKind& wanted, std::string& name);
// Says a name of the kind wanted that names nothing (no such sound, no such
// file) where it is read; the name is kept, so that a save writes it back.
// True when it names nothing; without an engine nothing is checked.
bool sayNameOfNothing(const NamedAssetKind& wanted, const std::string& name);

// The inspector widget, where the value type allows more than one.
enum class FieldWidget : std::uint8_t {
    Plain,     // the type's own widget
    Bitfield,  // a 32-bit mask as the collision-family tree
    Text,      // a string as a single-line text field
    Unsigned,  // a signed integer edited as an unsigned one (never below 0 by dragging)
};

// A record that stores itself under a key of its parent object.
template <typename T>
concept SelfStoringRecord = requires(T& record, const T& constRecord, const oska::JsonValue& in, oska::JsonValue& out) {
    record.read("", in);
    constRecord.write("", out);
};

// A value that holds an asset's name: a string, or a prefab link's path.
template <typename T>
concept HoldsAssetName = std::is_same_v<T, std::string> || requires(T& value) {
    { value.prefab_path } -> std::same_as<std::string&>;
};

template <typename B, typename T>
struct BehaviorField {
    using Owner = B;
    using Value = T;
    using Reader = void (*)(B&, const oska::JsonValue& parent);
    using Writer = void (*)(const B&, oska::JsonValue& parent);
    using Setter = void (B::*)(const T&);
    using ValueSetter = void (B::*)(T);

    const char* key = nullptr;    // JSON key; null when the field is not stored
    const char* label = nullptr;  // inspector label; null when the field is not shown
    T B::*member = nullptr;
    T* shared = nullptr;         // a class-wide value
    T& (*access)(B&) = nullptr;  // a value reached through the behaviour
    // A missing key leaves the field as it is, or gives the fallback. A value
    // of another kind than the field is written as counts as missing, and is
    // named in one line (see oska::readJsonValue).
    T fallback{};
    bool hasFallback = false;
    bool read = true;  // false: written, never read back
    Reader reader = nullptr;
    Writer writer = nullptr;
    // The inspector edits a copy and hands a changed value to the setter.
    Setter setter = nullptr;
    ValueSetter valueSetter = nullptr;
    // Inspector: drag speed, drag limits (min == max == 0: none), a floor the
    // value is raised to whenever it is not above it, the widget and the place.
    float speed = 0.01f;
    float min = 0.0f;
    float max = 0.0f;
    float floor = 0.0f;
    bool hasFloor = false;
    bool floorKeepsNaN = false;        // only a value below the floor is raised
    bool floorOnlyWhenEdited = false;  // raised only on the update it was edited
    FieldWidget widget = FieldWidget::Plain;
    int position = -1;
    // Set for a field naming an asset (a string, or a prefab link's path).
    bool namesAsset = false;
    NamedAssetKind named;

    T& ref(B& behaviour) const {
        if (member) return behaviour.*member;
        if (shared) return *shared;
        return access(behaviour);
    }
    const T& ref(const B& behaviour) const { return ref(const_cast<B&>(behaviour)); }

    // ---- builders: each returns the changed copy, so calls chain ----
    // A missing key gives `value`.
    BehaviorField orIfMissing(const T& value) const {
        BehaviorField f = *this;
        f.fallback = value;
        f.hasFallback = true;
        return f;
    }
    // The same: a missing key, or one of another kind, gives `value`.
    BehaviorField orDefault(const T& value) const { return orIfMissing(value); }
    // The field holds the name of an asset of the type (a sound's name).
    BehaviorField naming(oska::AssetType type) const {
        static_assert(HoldsAssetName<T>);
        BehaviorField f = *this;
        f.namesAsset = true;
        f.named = NamedAssetKind{type, nullptr};
        return f;
    }
    // The field holds the path of a file of a kind read by path
    // (oska::kPrefabKind, oska::kParticleEffectKind).
    BehaviorField namingFile(const char* kind) const {
        static_assert(HoldsAssetName<T>);
        BehaviorField f = *this;
        f.namesAsset = true;
        f.named = NamedAssetKind{oska::AssetType::MATERIAL, kind};
        return f;
    }
    BehaviorField writtenOnly() const {
        BehaviorField f = *this;
        f.read = false;
        return f;
    }
    BehaviorField readWith(Reader function) const {
        BehaviorField f = *this;
        f.reader = function;
        return f;
    }
    BehaviorField writeWith(Writer function) const {
        BehaviorField f = *this;
        f.writer = function;
        return f;
    }
    BehaviorField editedThrough(Setter function) const {
        BehaviorField f = *this;
        f.setter = function;
        return f;
    }
    BehaviorField editedThrough(ValueSetter function) const {
        BehaviorField f = *this;
        f.valueSetter = function;
        return f;
    }
    BehaviorField shown(const char* text) const {
        BehaviorField f = *this;
        f.label = text;
        return f;
    }
    BehaviorField shown(const char* text, float dragSpeed) const {
        BehaviorField f = shown(text);
        f.speed = dragSpeed;
        return f;
    }
    BehaviorField limits(float low, float high) const {
        BehaviorField f = *this;
        f.min = low;
        f.max = high;
        return f;
    }
    BehaviorField atLeast(float value) const {
        BehaviorField f = *this;
        f.floor = value;
        f.hasFloor = true;
        return f;
    }
    // As atLeast, but a value that is not a number is left as it is.
    BehaviorField notBelow(float value) const {
        BehaviorField f = atLeast(value);
        f.floorKeepsNaN = true;
        return f;
    }
    // The floor applies to an edited value only, not to one drawn unchanged.
    BehaviorField raisedWhenEdited() const {
        BehaviorField f = *this;
        f.floorOnlyWhenEdited = true;
        return f;
    }
    BehaviorField as(FieldWidget kind) const {
        BehaviorField f = *this;
        f.widget = kind;
        return f;
    }
    BehaviorField shownAt(int place) const {
        BehaviorField f = *this;
        f.position = place;
        return f;
    }
    BehaviorField hidden() const {
        BehaviorField f = *this;
        f.label = nullptr;
        return f;
    }
};

// A stored field, shown under its key until shown() names it otherwise.
template <typename B, typename T>
BehaviorField<B, T> field(const char* key, T B::*member) {
    BehaviorField<B, T> f;
    f.key = key;
    f.label = key;
    f.member = member;
    return f;
}
// A stored class-wide value of B.
template <typename B, typename T>
BehaviorField<B, T> field(const char* key, T* shared) {
    BehaviorField<B, T> f;
    f.key = key;
    f.label = key;
    f.shared = shared;
    return f;
}
// A stored value reached through a function (a captureless lambda converts).
template <typename B, typename T>
BehaviorField<B, T> field(const char* key, T& (*access)(B&)) {
    BehaviorField<B, T> f;
    f.key = key;
    f.label = key;
    f.access = access;
    return f;
}
// A value the inspector shows but that is not stored.
template <typename B, typename T>
BehaviorField<B, T> shownOnly(const char* label, T B::*member) {
    BehaviorField<B, T> f = field(nullptr, member);
    f.label = label;
    return f;
}
template <typename B, typename T>
BehaviorField<B, T> shownOnly(const char* label, T* shared) {
    BehaviorField<B, T> f = field<B, T>(nullptr, shared);
    f.label = label;
    return f;
}
template <typename B, typename T>
BehaviorField<B, T> shownOnly(const char* label, T& (*access)(B&)) {
    BehaviorField<B, T> f = field<B, T>(nullptr, access);
    f.label = label;
    return f;
}

namespace detail {

template <HoldsAssetName T>
std::string& assetNameIn(T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else {
        return value.prefab_path;
    }
}

// Reads the field; true when the data gave its value (a hand-written
// reader's field counts as given when its key is there).
template <typename B, typename T>
bool readFieldValue(const BehaviorField<B, T>& f, B& owner, const oska::JsonValue& data) {
    if (f.reader) {
        f.reader(owner, data);
        return data.find(f.key) != nullptr;
    }
    T& value = f.ref(owner);
    if constexpr (SelfStoringRecord<T>) {
        value.read(f.key, data);
        return data.find(f.key) != nullptr;
    } else {
        const oska::JsonValue* found = data.find(f.key);
        if (found && oska::readJsonValue(value, *found)) return true;
        if (f.hasFallback) value = f.fallback;
        return false;
    }
}

}  // namespace detail

// Reads one field from the behaviour's JSON object.
template <typename B, typename T, typename Object>
void readField(const BehaviorField<B, T>& f, Object& behaviour, const oska::JsonValue& data) {
    if (!f.key || !f.read) return;
    B& owner = behaviour;
    const oska::AssetSourceField named(f.key);
    const bool given = detail::readFieldValue(f, owner, data);
    // A name given by the data is checked; a default is the code's own.
    if constexpr (HoldsAssetName<T>) {
        if (f.namesAsset && given) {
            std::string& name = detail::assetNameIn(f.ref(owner));
            refuseNameOfOtherKind(f.named, name);
            sayNameOfNothing(f.named, name);
        }
    }
}

// Writes one field into the behaviour's JSON object.
template <typename B, typename T, typename Object>
void writeField(const BehaviorField<B, T>& f, const Object& behaviour, oska::JsonValue& data) {
    if (!f.key) return;
    const B& owner = behaviour;
    if (f.writer) {
        f.writer(owner, data);
        return;
    }
    const T& value = f.ref(owner);
    if constexpr (SelfStoringRecord<T>) {
        value.write(f.key, data);
    } else {
        oska::writeJsonValue(value, data[f.key]);
    }
}

template <typename Object, typename Table>
void writeFields(const Object& behaviour, oska::JsonValue& data, const Table& table) {
    std::apply([&](const auto&... f) { (writeField(f, behaviour, data), ...); }, table);
}

namespace detail {

// "m_UpdateFrequency" is read for every behaviour by oska::Behavior itself.
template <typename Table>
bool tableHoldsKey(const Table& table, std::string_view key) {
    bool found = key == "m_UpdateFrequency";
    std::apply([&](const auto&... f) { ((found = found || (f.key && key == f.key)), ...); }, table);
    return found;
}

// A key of the data read from content that no field of the table stores
// (and that no hand-written writer stores beside its own, for its reader to
// read back) is said, with the nearest field's key: it is not read, and a
// save leaves it out. Kept out of the reading loop.
template <typename Object, typename Table>
[[gnu::noinline, gnu::cold]] void sayUnknownFieldKey(const Object& behaviour, std::string_view key,
                                                     const Table& table) {
    oska::JsonValue written;
    written.setObject();
    writeFields(behaviour, written, table);
    if (written.find(key)) return;
    std::vector<std::string_view> keys;
    std::apply([&](const auto&... f) { ((f.key ? keys.push_back(f.key) : void()), ...); }, table);
    oska::reportUnknownJsonKey(key, "field", keys.data(), keys.size());
}

}  // namespace detail

// Every stored field of the table, in table order. Read from content (a
// file marked), a key that names no field is said.
template <typename Object, typename Table>
void readFields(Object& behaviour, const oska::JsonValue& data, const Table& table) {
    if (!oska::t_assetSource.file.empty() && data.isObject()) {
        for (const auto& entry : data.getObject()) {
            if (!detail::tableHoldsKey(table, entry.key)) [[unlikely]]
                detail::sayUnknownFieldKey(behaviour, entry.key, table);
        }
    }
    std::apply([&](const auto&... f) { (readField(f, behaviour, data), ...); }, table);
}

// The behaviour's own table, built once.
template <typename B>
const auto& fieldsOf() {
    static const auto table = B::fields();
    return table;
}
template <typename B>
void readFields(B& behaviour, const oska::JsonValue& data) {
    readFields(behaviour, data, fieldsOf<B>());
}
template <typename B>
void writeFields(const B& behaviour, oska::JsonValue& data) {
    writeFields(behaviour, data, fieldsOf<B>());
}

// A record's fields in an object of their own under parent[key]: an absent
// key leaves the record as it is, and so does a value that is not an object
// (named as a mistake); a written object keeps the members it had.
template <typename R>
void readRecord(R& record, const char* key, const oska::JsonValue& parent) {
    const oska::JsonValue* object = parent.find(key);
    if (object && oska::checkJsonKind(*object, oska::JsonValue::Object)) readFields(record, *object);
}
template <typename R>
void writeRecord(const R& record, const char* key, oska::JsonValue& parent) {
    oska::JsonValue& object = parent[key];
    if (!object.isObject()) object.setObject();
    writeFields(record, object);
}

}  // namespace game
