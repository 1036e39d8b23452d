#pragma once
// What a script may store in an engine field, one rule per kind of field.
// Every store from Lua into an engine field goes through FieldKind<F>: the
// plain fields of the member tables (MemberFieldAccess below), the
// properties bound as getter/setter methods (oska_lua_reflection.h) and the
// engine's setter methods (the transform's, in oska_lua_api.cpp). A value
// that does not fit is refused in one line naming the script's line, the
// field (its whole path, "color.r"), the entity and the value as written
// (refuseAssignment), and the field keeps what it held: nothing is made 0,
// wrapped or turned into true.
//
//   kind of field             takes                        holds
//   ------------------------  ---------------------------  -----------------------------------
//   true or false             a boolean                    -
//   a number (float, double)  a number                     finite; within a float's range
//                                                          for a float
//   a whole number            a number (rounded half away  the type's range (from 0 for an
//                             from zero)                   unsigned type)
//   an enumeration            a whole number               its list (JsonEnumNames)
//   text                      a string                     -
//   a record (Vec2, Vec3,     a value of its type          every number in it as a number
//   Vec4, Color, Rect2f, ...)                              field of its type holds
//   any other engine type     a value of its type          -

#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/data_structures/oska_json.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_reflection.h"

namespace oska::lua {

namespace fields {

// Where a number inside a record does not fit its field: the member path
// inside the record ("x", "position.x") and why.
struct Misfit {
    std::string path;
    std::string why;
};

// The first number inside a value that a field of its type could not hold
// (see numberRefusal): the value itself when it is a number, the members of
// a reflected record, the elements of a list. False when every one fits.
template <typename V>
bool firstMisfit(const V& value, Misfit& out);

template <typename V>
bool recordMisfit(const V& record, Misfit& out) {
    bool found = false;
    visitMembers<V>([&](const auto& member) {
        if (found) return;
        using M = typename std::remove_cvref_t<decltype(member)>::Value;
        const M inner = member.get(record);
        Misfit misfit;
        if (firstMisfit(inner, misfit)) {
            out.path = std::string(member.name) + (misfit.path.empty() ? "" : "." + misfit.path);
            out.why = misfit.why;
            found = true;
        }
    });
    return found;
}

template <typename V>
bool firstMisfit(const V& value, Misfit& out) {
    if constexpr (std::is_floating_point_v<V>) {
        out.why = numberRefusal(static_cast<double>(value), std::is_same_v<V, float>);
        return !out.why.empty();
    } else if constexpr (detail::IsVector<V>::value) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            Misfit misfit;
            if (firstMisfit(value[i], misfit)) {
                out.path = "[" + std::to_string(i + 1) + "]" + (misfit.path.empty() ? "" : "." + misfit.path);
                out.why = misfit.why;
                return true;
            }
        }
        return false;
    } else if constexpr (Reflected<V>) {
        return recordMisfit(value, out);
    } else {
        (void)value;
        (void)out;
        return false;
    }
}

// "the value's x is NaN, not a finite number; it is ignored." from the
// number's own refusal ("the value NaN is not a finite number; ...").
std::string memberRefusal(const Misfit& misfit);

// "one of 0 ("Polygon") or 1 ("Circle")".
std::string enumerationWanted(const char* const* names, std::size_t count);

}  // namespace fields

// The rule of one kind of field: `refusal` says why the Lua value at the
// index does not fit the field (empty when it fits), `store` puts a value
// that fits into the field.
template <typename F>
struct FieldKind;

template <>
struct FieldKind<bool> {
    static std::string refusal(lua_State* L, int i) {
        if (lua_type(L, i) == LUA_TBOOLEAN) return {};
        return valueIsNot(L, i, "true or false") + "; it is ignored.";
    }
    static void store(lua_State* L, int i, bool& place) { place = lua_toboolean(L, i) != 0; }
};

template <typename F>
    requires std::is_floating_point_v<F>
struct FieldKind<F> {
    static std::string refusal(lua_State* L, int i) {
        if (!isNumber(L, i)) return valueIsNot(L, i, "a number") + "; it is ignored.";
        return numberRefusal(static_cast<double>(lua_tonumber(L, i)), std::is_same_v<F, float>);
    }
    static void store(lua_State* L, int i, F& place) {
        // A float takes the numbers that round to it (3.4028235e38 is the
        // largest), never an undefined conversion.
        if constexpr (std::is_same_v<F, float>)
            place = json_detail::toFloat(static_cast<double>(lua_tonumber(L, i)));
        else
            place = static_cast<F>(lua_tonumber(L, i));
    }
};

// Integers take what a file's integer field takes: a whole number in range,
// and of a fraction its whole part, said (remark) as a file's read says it.
template <typename F>
    requires(std::is_integral_v<F> && !std::is_same_v<F, bool>)
struct FieldKind<F> {
    static std::string refusal(lua_State* L, int i) {
        F value{};
        if (wholePartIn(L, i, &value)) return {};
        return valueIsNot(L, i, wholeNumberWanted<F>()) + "; it is ignored.";
    }
    static void store(lua_State* L, int i, F& place) { wholePartIn(L, i, &place); }
    static std::string remark(lua_State* L, int i) {
        if (lua_isinteger(L, i)) return {};
        const double number = lua_tonumber(L, i);
        if (number == std::trunc(number)) return {};
        return fractionRemark(number);
    }

private:
    // The number's whole part (toward zero) as F; false when it is no finite
    // number or its whole part is beyond F.
    static bool wholePartIn(lua_State* L, int i, F* out) {
        if (lua_type(L, i) != LUA_TNUMBER) return false;
        if (lua_isinteger(L, i)) return toIntegerIn(L, i, out);
        const double whole = std::trunc(lua_tonumber(L, i));
        using Limits = std::numeric_limits<F>;
        if (!(whole >= static_cast<double>(Limits::min()) && whole < static_cast<double>(Limits::max()) + 1.0))
            return false;
        *out = static_cast<F>(whole);
        return true;
    }
};

// An enumeration takes the numbers of its names, as it shows in Lua.
template <typename F>
    requires std::is_enum_v<F>
struct FieldKind<F> {
    static_assert(JsonNamedEnum<F>, "an enumeration a script may assign lists its names (JsonEnumNames)");
    static std::string refusal(lua_State* L, int i) {
        std::int64_t value = 0;
        if (toIntegerIn(L, i, &value) && value >= 0 && value < count()) return {};
        const std::string wanted =
            fields::enumerationWanted(JsonEnumNames<F>::names, std::size(JsonEnumNames<F>::names));
        return valueIsNot(L, i, wanted) + "; it is ignored.";
    }
    static void store(lua_State* L, int i, F& place) {
        std::int64_t value = 0;
        toIntegerIn(L, i, &value);
        place = static_cast<F>(value);
    }

private:
    static constexpr std::int64_t count() { return static_cast<std::int64_t>(std::size(JsonEnumNames<F>::names)); }
};

// Text; a number becomes its text as Lua writes it wherever text is wanted
// (10 -> "10", 2.5 -> "2.5").
template <>
struct FieldKind<std::string> {
    static std::string refusal(lua_State* L, int i) {
        if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) return {};
        return valueIsNot(L, i, "text") + "; it is ignored.";
    }
    static void store(lua_State* L, int i, std::string& place) { place = Stack<std::string>::get(L, i); }
};

// Records and every other engine type: a value of the type, whose numbers
// fit (firstMisfit).
template <typename F>
    requires std::is_class_v<F> && (!std::is_same_v<F, std::string>)
struct FieldKind<F> {
    static std::string refusal(lua_State* L, int i) {
        Box* box = toBoxOf<F>(L, i);
        if (!box) return valueIsNot(L, i, typeWanted(tagOf<F>())) + "; it is ignored.";
        fields::Misfit misfit;
        if (fields::firstMisfit(*static_cast<const F*>(resolve(box)), misfit)) return fields::memberRefusal(misfit);
        return {};
    }
    static void store(lua_State* L, int i, F& place) {
        if constexpr (std::is_copy_assignable_v<F>) {
            const F& value = *static_cast<F*>(resolve(toBoxOf<F>(L, i)));
            if (&value != &place) place = value;
        } else {
            (void)L;
            (void)i;
            (void)place;
            throw Error("this member cannot be assigned");
        }
    }
};

// Stores the Lua value at valueIndex into a field of the object boxed at
// selfIndex after its kind's check; a value that does not fit is refused
// (refuseAssignment, naming `field`) and the field keeps what it held. True
// when it was stored.
template <typename F>
bool assignField(lua_State* L, int selfIndex, int valueIndex, const char* field, F& place) {
    const std::string refusal = FieldKind<F>::refusal(L, valueIndex);
    if (!refusal.empty()) {
        refuseAssignment(L, selfIndex, field, "oska::lua::assign", refusal);
        return false;
    }
    std::string remark;
    if constexpr (requires { FieldKind<F>::remark(L, valueIndex); }) remark = FieldKind<F>::remark(L, valueIndex);
    FieldKind<F>::store(L, valueIndex, place);
    if (!remark.empty()) refuseAssignment(L, selfIndex, field, "oska::lua::assign", remark);
    return true;
}

// A data member, bound under its name; a read-only one raises an error that
// names it when assigned.
template <typename T, typename F>
class MemberFieldAccess final : public FieldAccess {
public:
    MemberFieldAccess(F T::* member, const char* name, bool readOnly)
        : m_member(member), m_name(name), m_readOnly(readOnly) {}
    void get(lua_State* L, int selfIndex) override {
        T& object = *static_cast<T*>(resolve(toBox(L, selfIndex)));
        if constexpr (std::is_class_v<F> && !std::is_same_v<F, std::string>) {
            (void)object;
            pushResolved<F>(L, selfIndex, &MemberFieldAccess::step, this, m_name);
        } else {
            pushResult(L, object.*m_member);
        }
    }
    void set(lua_State* L, int selfIndex, int valueIndex) override {
        if (m_readOnly)
            throw Error(std::string("the field '") + m_name + "' of " + tagOf<T>().name +
                        " is read-only: scripts cannot assign it");
        T& object = *static_cast<T*>(resolve(toBox(L, selfIndex)));
        assignField(L, selfIndex, valueIndex, m_name, object.*m_member);
    }

private:
    static void* step(void* base, void* arg) {
        auto* self = static_cast<MemberFieldAccess*>(arg);
        return &(static_cast<T*>(base)->*(self->m_member));
    }
    F T::* m_member;
    const char* m_name;
    bool m_readOnly;
};

template <typename T>
template <typename F>
Usertype<T>& Usertype<T>::field(const char* name, F T::* member) {
    return field(name, new MemberFieldAccess<T, F>(member, name, false));
}

template <typename T>
template <typename F>
Usertype<T>& Usertype<T>::readOnlyField(const char* name, F T::* member) {
    return field(name, new MemberFieldAccess<T, F>(member, name, true));
}

}  // namespace oska::lua
