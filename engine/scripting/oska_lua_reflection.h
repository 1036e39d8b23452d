#pragma once
// Reflected types as Lua usertypes: registerClassT walks a type's member
// table once and binds every member it can map — storage without a getter as
// a field read and written in place, a getter with a setter as one method
// (object alone: read; object and value: write) — and warns about the rest,
// save storage with a setter that is marked as a Lua field on purpose. A
// member marked read-only for scripts is bound for reading alone: assigning
// it raises an error that names it.

#include <string>

#include "engine/data_structures/oska_log.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_lua_fields.h"
#include "engine/scripting/oska_reflection.h"
#include "engine/scripting/oska_script_environment.h"

namespace oska {

namespace lua_reflection {

enum class GetterKind { ConstRef, Ref, Value };
enum class SetterKind { ConstRef, Value };

inline constexpr const char* kRegisterFunction = "oska::registerClassT";

// One bound getter/setter pair of a member; lives in Lua as the method's
// upvalue (trivially destructible, points into the static member table).
template <typename T, typename F>
struct Property {
    const MemberDescriptor<T, F>* descriptor;
    GetterKind getter;
    SetterKind setter;
    bool readOnly;

    static void* step(void* base, void* arg) {
        const auto* self = static_cast<const Property*>(arg);
        T& object = *static_cast<T*>(base);
        const MemberDescriptor<T, F>& d = *self->descriptor;
        if (self->getter == GetterKind::Ref) return &(object.*d.refGetter)();
        return const_cast<F*>(&(object.*d.constRefGetter)());
    }

    static int call(lua_State* L) {
        auto* self = static_cast<Property*>(lua_touserdata(L, lua_upvalueindex(1)));
        const MemberDescriptor<T, F>& d = *self->descriptor;
        const int count = lua_gettop(L);
        lua::Box* box = lua::toBoxOf<T>(L, 1);
        if (!box || count < 1 || count > 2) {
            throw lua::Error(std::string(d.name) + ": " +
                             (box ? "takes 0 or 1 arguments, " + std::to_string(count - 1) + " given"
                                  : "called on " + lua::valueAsWritten(L, 1) + ", not on " +
                                        lua::typeWanted(lua::tagOf<T>()) + " (a method is called with ':')"));
        }
        T& object = *static_cast<T*>(lua::resolve(box));
        if (count == 1) {
            if (self->getter == GetterKind::Value) {
                lua::pushResult(L, (object.*d.valueGetter)());
            } else if constexpr (std::is_class_v<F> && !std::is_same_v<F, std::string>) {
                lua::pushResolved<F>(L, 1, &Property::step, self, d.name);
            } else {
                lua::pushResult(L, *static_cast<F*>(step(&object, self)));
            }
            return 1;
        }
        if (self->readOnly)
            throw lua::Error(std::string("'") + d.name + "' of " + lua::tagOf<T>().name +
                             " is read-only: scripts cannot assign it");
        // A property's setter takes what its field would: another value is
        // refused in one line, and the setter is not run.
        const std::string refusal = lua::FieldKind<F>::refusal(L, 2);
        if (!refusal.empty()) {
            lua::refuseAssignment(L, 1, d.name, "oska::lua::assign", refusal);
            return 0;
        }
        if constexpr (std::is_class_v<F> && !std::is_same_v<F, std::string>) {
            self->set(object, d, lua::Arg<const F&>::get(L, 2));
        } else {
            F value{};
            lua::FieldKind<F>::store(L, 2, value);
            self->set(object, d, value);
        }
        return 0;
    }

private:
    void set(T& object, const MemberDescriptor<T, F>& d, const F& value) const {
        if (setter == SetterKind::ConstRef)
            (object.*d.constRefSetter)(value);
        else
            (object.*d.valueSetter)(value);
    }
};

template <typename T>
struct MemberRegistrar {
    lua::Usertype<T>& usertype;
    const char* luaName;

    template <typename F>
    void bind(const MemberDescriptor<T, F>& d, GetterKind getter, SetterKind setter, bool readOnly = false) const {
        lua_State* L = usertype.state();
        auto* property = static_cast<Property<T, F>*>(lua_newuserdata(L, sizeof(Property<T, F>)));
        *property = Property<T, F>{&d, getter, setter, readOnly};
        lua_pushcclosure(L, &lua::trampoline<&Property<T, F>::call>, 1);
        lua::detail::addMethod(L, lua::tagOf<T>(), &lua::detail::setupMetatable<T>, d.name);
    }

    // The setter choice for a member with a getter.
    template <typename F>
    void bindMethod(const MemberDescriptor<T, F>& d, GetterKind getter) const {
        if (d.scriptsReadOnly) {
            bind(d, getter, SetterKind::ConstRef, true);
        } else if (d.constRefSetter) {
            bind(d, getter, SetterKind::ConstRef);
        } else if (d.refSetter) {
            log(LOG_WARNING, kRegisterFunction, 94,
                "\"%s->%s\" Non constant setters not supported for some god awful reason.", luaName, d.name);
        } else if (d.valueSetter) {
            bind(d, getter, SetterKind::Value);
        } else {
            log(LOG_WARNING, kRegisterFunction, 102, "\"%s->%s\" There is a getter but no setter for this field.",
                luaName, d.name);
        }
    }

    template <typename F>
    void operator()(const MemberDescriptor<T, F>& d) const {
        if (d.constRefGetter) {
            bindMethod(d, GetterKind::ConstRef);
        } else if (d.refGetter) {
            bindMethod(d, GetterKind::Ref);
        } else if (d.valueGetter) {
            bindMethod(d, GetterKind::Value);
        } else if (!d.field) {
            log(LOG_WARNING, kRegisterFunction, 129, "\"%s->%s\" There is a snothing for this field.", luaName,
                d.name);
        } else if (d.scriptsReadOnly) {
            usertype.readOnlyField(d.name, d.field);
        } else {
            // A setter without a getter is taken for a getter forgotten,
            // unless the member says Lua is meant to use its storage.
            if ((d.constRefSetter || d.valueSetter) && !d.luaStorage) {
                log(LOG_WARNING, kRegisterFunction, 122, "\"%s->%s\" There is a setter but no getter for this field.",
                    luaName, d.name);
            }
            usertype.field(d.name, d.field);
        }
    }
};

}  // namespace lua_reflection

// Creates the usertype of T under the global luaName and binds its members.
template <Reflected T>
void registerClassT(const char* luaName, lua_State* L) {
    const std::string name(luaName);
    lua::Usertype<T> usertype(L, luaName);
    visitMembers<T>(lua_reflection::MemberRegistrar<T>{usertype, name.c_str()});
}

template <Reflected T>
void registerClassT(const char* luaName, ScriptEnvironment& environment) {
    registerClassT<T>(luaName, environment.state());
}

}  // namespace oska
