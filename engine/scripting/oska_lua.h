#pragma once
// The engine's own Lua binding layer: engine objects reach Lua as userdata
// "boxes", converted by type, with usertypes (methods, fields, properties),
// ordered overload sets and container proxies.
//
// A box refers to an object in one of three ways:
//  - a plain reference (ptr is the object; the owner keeps it alive);
//  - an owned value (the object lives inside the userdata; __gc destroys it),
//    or a shared one (the userdata holds a std::shared_ptr to it);
//  - a resolved reference: the object is found again on every access by
//    applying `step` to the parent box's object (or to ptr). Components,
//    members of components and entities use this, so a script never holds an
//    address into a pool that may move, nor an entity that was destroyed:
//    such an access raises a Lua error instead.
//
// Every C function this layer makes runs its body through `trampoline`, which
// turns a C++ exception into a Lua error once the body's locals are gone and
// lets Lua's own errors (thrown by the C++ build of Lua) pass untouched.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "engine/scripting/oska_lua_ref.h"

namespace oska {
class Entity;
}

namespace oska::lua {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A call the count hook stopped because it ran longer than the state's call
// time limit (see State): the script is stuck rather than wrong.
struct TimeLimitError : Error {
    using Error::Error;
};

// A call the count hook stopped because the engine's stop check asked it to
// (the user pressed Shift+Escape while it ran long): the user's own request,
// said as a stop is, not as a mistake; counted with the stops for time.
struct StopAskedError : TimeLimitError {
    using TimeLimitError::TimeLimitError;
};

// A call the count hook stopped because the program is ending (SIGTERM or
// SIGINT came while it ran): no mistake of the script's, and no reason to
// switch it off.
struct ProgramEndingError : Error {
    using Error::Error;
};

inline constexpr const char* kNoMatchingCall =
    "oska.lua: no matching function call takes this number of arguments and the specified types";

// ---------------------------------------------------------------------------
// Type tags and boxes

struct TypeTag {
    const char* name = "userdata";
};
template <typename T>
TypeTag& tagOf() {
    static TypeTag tag;
    return tag;
}

struct Box {
    const TypeTag* tag = nullptr;
    void* ptr = nullptr;
    Box* parent = nullptr;
    void* (*step)(void* base, void* arg) = nullptr;
    void* arg = nullptr;
    void (*destroy)(Box* box) = nullptr;
    // The name of the member this reference reaches inside its parent's
    // object ("color" for a sprite's colour); null for an object that is no
    // member of another (an entity, a component, a value of its own). A
    // refused assignment names its field by these names: "color.r".
    const char* member = nullptr;

    void* storage() { return reinterpret_cast<unsigned char*>(this) + sizeof(Box); }
};

// The object a box stands for; throws Error when it no longer exists.
// A reference whose object went away has a null ptr and no step.
inline void* resolve(const Box* box) {
    void* object = box->ptr;
    if (box->step) {
        void* base = box->parent ? resolve(box->parent) : box->ptr;
        object = base ? box->step(base, box->arg) : nullptr;
    }
    if (!object) throw Error(std::string("the ") + box->tag->name + " this value refers to no longer exists");
    return object;
}

// The box at the index, or null when the value is not one of ours.
Box* toBox(lua_State* L, int index);
// The box at the index when its type is exactly T.
template <typename T>
Box* toBoxOf(lua_State* L, int index) {
    Box* box = toBox(L, index);
    return box && box->tag == &tagOf<T>() ? box : nullptr;
}

// ---------------------------------------------------------------------------
// The state

class State {
public:
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    lua_State* raw() const { return m_L; }
    static State* of(lua_State* L);

    // What a script may take. While the engine calls into Lua (lua::call),
    // the state may hold at most the memory limit (a larger allocation fails
    // and Lua raises "not enough memory"), and a count hook ends the call
    // with a Lua error naming the script once the outermost call has run
    // longer than the time limit, or, once SIGTERM or SIGINT has come, longer
    // than a short grace (kStopGrace): a script that never returns cannot
    // keep the program from ending, and short ones still finish.
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t{512} << 20;
    static constexpr double kDefaultCallTimeLimit = 5.0;
    static constexpr double kStopGrace = 0.05;
    void setMemoryLimit(std::size_t bytes) { m_budget.memoryLimit = bytes; }
    void setCallTimeLimit(double seconds) { m_budget.callTimeLimit = seconds; }
    std::size_t memoryUsed() const { return m_budget.memoryUsed; }

    // Asked while a call runs long whether it is to be stopped: once the
    // outermost call has run kStopCheckAfter seconds, the count hook calls
    // `check` every kStopCheckEvery seconds (the program's window polls its
    // events there, so it keeps answering). A reason (text that lives on)
    // stops the call with an error naming the script, the line and the
    // reason, raised again as the time limit's is for a script that catches
    // it, and counted as a stop for time (StopAskedError, a TimeLimitError):
    // the script was running long. Null switches the checks off.
    using StopCheck = const char* (*)(void* user);
    static constexpr double kStopCheckAfter = 0.1;
    static constexpr double kStopCheckEvery = 0.05;
    void setStopCheck(StopCheck check, void* user) {
        m_budget.stopCheck = check;
        m_budget.stopCheckUser = user;
    }

    // The limits and the use of one state (reached from every thread of it).
    struct Budget {
        std::size_t memoryUsed = 0;
        std::size_t memoryLimit = kDefaultMemoryLimit;
        double callTimeLimit = kDefaultCallTimeLimit;
        int callDepth = 0;  // engine calls into Lua now running, nested
        unsigned timeLimitStops = 0;  // errors the hook has raised for time used up
        unsigned endingStops = 0;     // errors the hook has raised for the program ending
        unsigned askedStops = 0;      // errors the hook has raised for a stop the stop check asked
        std::chrono::steady_clock::time_point started{};  // of the outermost call
        std::chrono::steady_clock::time_point deadline{};
        StopCheck stopCheck = nullptr;
        void* stopCheckUser = nullptr;
        std::chrono::steady_clock::time_point nextStopCheck{};
        const char* stopAsked = nullptr;  // why the outermost call is being stopped, once asked
    };
    static Budget* budgetOf(lua_State* L);

    // base, package, coroutine, string, os, math, table, debug, io, utf8.
    // load, loadfile, dofile and require take text chunks only: a binary
    // chunk is not checked by Lua and a damaged one crashes the program.
    void openStandardLibraries();
    // Loads the file in text mode and calls it with no arguments; throws
    // Error with Lua's message on failure.
    void runFile(const std::string& path);
    void collectGarbage();

private:
    friend std::shared_ptr<const bool> oska::luaStateAliveToken(lua_State* L);
    Budget m_budget;  // before the state, which allocates through it
    lua_State* m_L = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The line of the Lua function that called the running C function, as
// "path:line" ("(a Lua script)" when Lua cannot tell).
std::string callerLocation(lua_State* L);

// The value at the index as a line quotes it: text in quotes, its bytes that
// are no printable ASCII escaped ("\x00") and cut after 40 characters with
// "..."; a number as written ("1e+20", "NaN", "-1"); true, false, nil; any
// other value by its kind ("a table", "a function", "a Vec3").
std::string valueAsWritten(lua_State* L, int index);
// Why a value assigned is refused for its kind: "the value "heavy" is text,
// not a number", "the value true is not a number", "a table is not a Vec3".
std::string valueIsNot(lua_State* L, int index, const std::string& wanted);
// The same for an argument of an engine call: "argument 1 is text "x", not
// a Vec3", "argument 2 is the number 5, not text", "argument 1 is nil, not
// true or false".
std::string argumentIsNot(lua_State* L, int index, int number, const std::string& wanted);

// Runs body(L) protected: a Lua error or C++ exception inside becomes Error.
void protect(lua_State* L, const std::function<void(lua_State*)>& body);
// What the message of a failed call holds.
enum class ErrorText {
    TRACEBACK,  // Lua's message and its traceback
    MESSAGE,    // Lua's message alone
    // Lua's message alone, after the place ("chunk:line: ") of the Lua line
    // that called the C function which raised it, when it names none
    PLACED,
};

// Calls the function below nargs arguments; throws Error with the message on
// failure, TimeLimitError when the call failed after running out of time.
// The message is made only when the call fails.
void call(lua_State* L, int nargs, int nresults, ErrorText text = ErrorText::TRACEBACK);

template <int (*Body)(lua_State*)>
int trampoline(lua_State* L) {
    {
        std::string message;
        try {
            return Body(L);
        } catch (const std::exception& e) {
            message = e.what();
        }
        lua_pushlstring(L, message.data(), message.size());
    }
    return lua_error(L);
}

// ---------------------------------------------------------------------------
// Metatables (created on first use per C++ type)

namespace detail {

void pushMetatable(lua_State* L, TypeTag& tag, void (*setup)(lua_State* L));
// The same metatable without __gc, for boxes that own nothing: Lua keeps a
// value whose metatable has __gc for one more collection to run it, so a
// script that is handed a new reference at every call (its entity, a
// component) would have Lua's memory climb far past what it holds.
void pushPlainMetatable(lua_State* L, TypeTag& tag, void (*setup)(lua_State* L));
void setupCommon(lua_State* L);   // __index/__newindex/__gc/__tostring/__eq on the metatable on top
void setupContainer(lua_State* L, int (*index)(lua_State*), int (*newindex)(lua_State*), int (*len)(lua_State*));
void setEqualityFunction(lua_State* L, lua_CFunction eq);

template <typename T>
struct IsVector : std::false_type {};
template <typename E, typename A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <typename T>
struct Comparable : std::bool_constant<requires(const T& a, const T& b) {
    { a == b } -> std::convertible_to<bool>;
}> {};
template <typename E, typename A>
struct Comparable<std::vector<E, A>> : Comparable<E> {};

template <typename T>
int equalValues(lua_State* L);
template <typename T>
int containerIndex(lua_State* L);
template <typename T>
int containerNewIndex(lua_State* L);
template <typename T>
int containerLength(lua_State* L);

template <typename T>
void setupMetatable(lua_State* L) {
    setupCommon(L);
    if constexpr (Comparable<T>::value) {
        setEqualityFunction(L, &trampoline<&equalValues<T>>);
    }
    if constexpr (IsVector<T>::value) {
        setupContainer(L, &trampoline<&containerIndex<T>>, &trampoline<&containerNewIndex<T>>,
                       &trampoline<&containerLength<T>>);
    }
}

}  // namespace detail

template <typename T>
void pushMetatable(lua_State* L) {
    detail::pushMetatable(L, tagOf<T>(), &detail::setupMetatable<T>);
}

// A box of type T; `owns` when its storage holds something to destroy
// (Box::destroy), which only then is run by __gc.
template <typename T>
Box* newBox(lua_State* L, std::size_t extra, bool owns) {
    void* memory = lua_newuserdata(L, sizeof(Box) + extra);
    Box* box = new (memory) Box();
    box->tag = &tagOf<T>();
    if (owns) {
        pushMetatable<T>(L);
    } else {
        detail::pushPlainMetatable(L, tagOf<T>(), &detail::setupMetatable<T>);
    }
    lua_setmetatable(L, -2);
    return box;
}

// A reference to an object its owner keeps alive.
template <typename T>
void pushReference(lua_State* L, T* object) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    newBox<std::remove_cv_t<T>>(L, 0, false)->ptr = const_cast<std::remove_cv_t<T>*>(object);
}

// A reference to an object of a type Lua only hands on (it may be
// incomplete here).
template <typename T>
void pushOpaqueReference(lua_State* L, const T* object) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    void* memory = lua_newuserdata(L, sizeof(Box));
    Box* box = new (memory) Box();
    box->tag = &tagOf<T>();
    box->ptr = const_cast<T*>(object);
    detail::pushPlainMetatable(L, tagOf<T>(), &detail::setupCommon);
    lua_setmetatable(L, -2);
}

// A copy owned by Lua.
template <typename T, typename... Args>
T* pushOwned(lua_State* L, Args&&... args) {
    using U = std::remove_cvref_t<T>;
    static_assert(alignof(U) <= alignof(Box), "over-aligned types cannot live in a box");
    constexpr bool owns = !std::is_trivially_destructible_v<U>;
    Box* box = newBox<U>(L, sizeof(U), owns);
    U* object = new (box->storage()) U(std::forward<Args>(args)...);
    box->ptr = object;
    if constexpr (owns) box->destroy = [](Box* b) { static_cast<U*>(b->ptr)->~U(); };
    return object;
}

namespace detail {
template <typename T>
void destroyShared(Box* box) {
    static_cast<std::shared_ptr<T>*>(box->storage())->~shared_ptr();
}
}  // namespace detail

// A shared object: the userdata keeps one owner until it is collected.
template <typename T>
void pushShared(lua_State* L, std::shared_ptr<T> object) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    using U = std::remove_cv_t<T>;
    Box* box = newBox<U>(L, sizeof(std::shared_ptr<T>), true);
    auto* held = new (box->storage()) std::shared_ptr<T>(std::move(object));
    box->ptr = const_cast<U*>(held->get());
    box->destroy = &detail::destroyShared<T>;
}

// A reference found again on every access: step(object of the box at
// parentIndex, arg). The parent box stays alive as long as this one. `member`
// names what it reaches inside the parent's object, when it is a member of it.
template <typename T>
void pushResolved(lua_State* L, int parentIndex, void* (*step)(void*, void*), void* arg,
                  const char* member = nullptr) {
    parentIndex = lua_absindex(L, parentIndex);
    Box* parent = toBox(L, parentIndex);
    Box* box = newBox<std::remove_cv_t<T>>(L, 0, false);
    box->parent = parent;
    box->step = step;
    box->arg = arg;
    box->member = member;
    lua_pushvalue(L, parentIndex);
    lua_setuservalue(L, -2);
}

// ---------------------------------------------------------------------------
// Entities

void pushEntity(lua_State* L, Entity* entity);
// The entity at the index: null for nil or a value that is not an entity;
// throws Error for an entity that was destroyed.
Entity* toEntity(lua_State* L, int index);

// ---------------------------------------------------------------------------
// Conversions

template <typename T>
struct Stack;

template <typename T>
using Bare = std::remove_cvref_t<T>;

template <typename T>
concept Arithmetic = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

inline bool isNumber(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }

// A value of the type as a message names what is wanted: "a Vec3", "an Entity".
std::string typeWanted(const TypeTag& tag);

// Integers: an integer is taken unchanged, another number rounds half away
// from zero.
inline lua_Integer toIntegerRounded(lua_State* L, int i) {
    int isInt = 0;
    const lua_Integer v = lua_tointegerx(L, i, &isInt);
    if (isInt) return v;
    const double d = lua_tonumber(L, i);
    if (!std::isfinite(d)) return 0;
    return static_cast<lua_Integer>(std::llround(d));
}

// The number at the index as an integer of type I, taken as toIntegerRounded
// takes it; false, *out untouched, when it is no number or the result does
// not fit I: NaN, an infinity, a number beyond I's range (-1 for an unsigned
// type of fewer than 64 bits). Nothing is wrapped or made 0. A 64-bit
// unsigned value goes to Lua as the integer of its bits (those past 2^63 as
// negative integers), and such an integer comes back as the same value.
template <typename I>
bool toIntegerIn(lua_State* L, int i, I* out) {
    static_assert(std::is_integral_v<I>);
    if (lua_type(L, i) != LUA_TNUMBER) return false;
    using Limits = std::numeric_limits<I>;
    int isInt = 0;
    const lua_Integer v = lua_tointegerx(L, i, &isInt);
    if (isInt) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) == sizeof(lua_Integer)) {
            // every integer is the bits of one value
        } else if constexpr (std::is_unsigned_v<I>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(Limits::max())) return false;
        } else {
            if (v < static_cast<lua_Integer>(Limits::min()) || v > static_cast<lua_Integer>(Limits::max()))
                return false;
        }
        *out = static_cast<I>(v);
        return true;
    }
    const double rounded = std::round(lua_tonumber(L, i));  // NaN and infinities fail below
    // The bounds are powers of two or 0, exact as doubles: a 64-bit maximum
    // reads as its bound, so the test is "below the bound".
    if (!(rounded >= static_cast<double>(Limits::min()) && rounded < static_cast<double>(Limits::max()) + 1.0))
        return false;
    *out = static_cast<I>(rounded);
    return true;
}

// What an engine call's parameter or a field of integer type I takes, as a
// message names it: "a whole number from 0 to 255".
template <typename I>
std::string wholeNumberWanted() {
    using Limits = std::numeric_limits<I>;
    if constexpr (sizeof(I) >= sizeof(lua_Integer)) {
        return "a whole number";
    } else {
        return "a whole number from " + std::to_string(Limits::min()) + " to " + std::to_string(Limits::max());
    }
}

// Each conversion says what it takes (`wanted`, as a message names it) for
// the line that names an engine call's argument of another kind.

template <>
struct Stack<bool> {
    static void push(lua_State* L, bool v) { lua_pushboolean(L, v); }
    static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static bool get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static std::string wanted() { return "true or false"; }
};

// Numbers; an integer type (or an enumeration's) takes only what it holds
// (see toIntegerIn).
template <typename T>
    requires Arithmetic<T> || std::is_enum_v<T>
struct Stack<T> {
    static void push(lua_State* L, T v) {
        if constexpr (std::is_floating_point_v<T>)
            lua_pushnumber(L, static_cast<lua_Number>(v));
        else
            lua_pushinteger(L, static_cast<lua_Integer>(v));
    }
    static bool check(lua_State* L, int i) {
        if constexpr (std::is_floating_point_v<T>) {
            return isNumber(L, i);
        } else {
            Integer value{};
            return toIntegerIn(L, i, &value);
        }
    }
    static T get(lua_State* L, int i) {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(lua_tonumber(L, i));
        } else {
            Integer value{};
            toIntegerIn(L, i, &value);
            return static_cast<T>(value);
        }
    }
    static std::string wanted() {
        if constexpr (std::is_floating_point_v<T>)
            return "a number";
        else
            return wholeNumberWanted<Integer>();
    }

private:
    using Integer = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                                std::type_identity<T>>::type;
};

template <>
struct Stack<std::string> {
    static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
    static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string wanted() { return "text"; }
    static std::string get(lua_State* L, int i) {
        std::size_t size = 0;
        const char* s = lua_tolstring(L, i, &size);
        return s ? std::string(s, size) : std::string();
    }
};

template <>
struct Stack<const char*> {
    static void push(lua_State* L, const char* v) {
        if (v) lua_pushstring(L, v); else lua_pushnil(L);
    }
    static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || lua_isnil(L, i); }
    static std::string wanted() { return "text or nil"; }
};

template <>
struct Stack<Entity*> {
    static void push(lua_State* L, Entity* e) { lua::pushEntity(L, e); }
    static bool check(lua_State* L, int i) { return lua_isnil(L, i) || toBoxOf<Entity>(L, i); }
    static Entity* get(lua_State* L, int i) { return lua::toEntity(L, i); }
    static std::string wanted() { return "an Entity or nil"; }
};

template <>
struct Stack<const Entity*> {
    static void push(lua_State* L, const Entity* e) { lua::pushEntity(L, const_cast<Entity*>(e)); }
    static bool check(lua_State* L, int i) { return lua_isnil(L, i) || toBoxOf<Entity>(L, i); }
    static const Entity* get(lua_State* L, int i) { return lua::toEntity(L, i); }
    static std::string wanted() { return "an Entity or nil"; }
};

// Matches nil only.
template <>
struct Stack<std::nullptr_t> {
    static void push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
    static bool check(lua_State* L, int i) { return lua_isnil(L, i); }
    static std::nullptr_t get(lua_State*, int) { return nullptr; }
    static std::string wanted() { return "nil"; }
};

template <>
struct Stack<LuaRef> {
    static void push(lua_State*, const LuaRef& ref) { ref.push(); }
    static bool check(lua_State* L, int i) { return !lua_isnone(L, i); }
    static LuaRef get(lua_State* L, int i) {
        lua_pushvalue(L, i);
        return LuaRef::fromTop(L);
    }
    static std::string wanted() { return "a value"; }
};

// Records: by reference, by pointer (nil allowed) or by value (a copy).
template <typename T>
    requires std::is_class_v<T>
struct Stack<T> {
    static void push(lua_State* L, const T& v) { pushOwned<T>(L, v); }
    static bool check(lua_State* L, int i) { return toBoxOf<T>(L, i) != nullptr; }
    static T& get(lua_State* L, int i) { return *static_cast<T*>(resolve(toBoxOf<T>(L, i))); }
    static std::string wanted() { return typeWanted(tagOf<T>()); }
};

template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, Entity> && !std::is_same_v<std::remove_cv_t<T>, char>)
struct Stack<T*> {
    static void push(lua_State* L, T* v) { pushReference(L, v); }
    static bool check(lua_State* L, int i) { return lua_isnil(L, i) || toBoxOf<std::remove_cv_t<T>>(L, i); }
    static T* get(lua_State* L, int i) {
        Box* box = toBoxOf<std::remove_cv_t<T>>(L, i);
        return box ? static_cast<T*>(resolve(box)) : nullptr;
    }
    static std::string wanted() { return typeWanted(tagOf<std::remove_cv_t<T>>()) + " or nil"; }
};

// Shared objects: pushed as a shared box; read back from a shared box of T.
template <typename T>
struct Stack<std::shared_ptr<T>> {
    static void push(lua_State* L, std::shared_ptr<T> v) { pushShared(L, std::move(v)); }
    static bool check(lua_State* L, int i) {
        Box* box = toBoxOf<std::remove_cv_t<T>>(L, i);
        return lua_isnil(L, i) || (box && box->destroy == &detail::destroyShared<T>);
    }
    static std::shared_ptr<T> get(lua_State* L, int i) {
        Box* box = toBoxOf<std::remove_cv_t<T>>(L, i);
        if (!box || box->destroy != &detail::destroyShared<T>) return nullptr;
        return *static_cast<std::shared_ptr<T>*>(box->storage());
    }
    static std::string wanted() { return typeWanted(tagOf<std::remove_cv_t<T>>()) + " or nil"; }
};

// A parameter of type P: the check, the fetched value and what it takes.
template <typename P>
struct Arg {
    using S = Stack<Bare<P>>;
    static bool check(lua_State* L, int i) {
        if constexpr (std::is_same_v<Bare<P>, Entity>) return toBoxOf<Entity>(L, i) != nullptr;
        else return S::check(L, i);
    }
    static std::string wanted() {
        if constexpr (std::is_same_v<Bare<P>, Entity>) return "an Entity";
        else if constexpr (requires { S::wanted(); }) return S::wanted();
        else return "a value of another kind";
    }
    static decltype(auto) get(lua_State* L, int i) {
        if constexpr (std::is_same_v<Bare<P>, Entity>) {
            Entity* e = lua::toEntity(L, i);
            return static_cast<Entity&>(*e);
        } else {
            return S::get(L, i);
        }
    }
};

template <typename T>
struct IsTuple : std::false_type {};
template <typename... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

// How many Lua values a result of type R is: a tuple gives one per element.
template <typename R>
constexpr int resultCount() {
    if constexpr (IsTuple<Bare<R>>::value)
        return static_cast<int>(std::tuple_size_v<Bare<R>>);
    else
        return 1;
}

// Pushes a result.
template <typename R>
void pushResult(lua_State* L, R&& r) {
    using B = Bare<R>;
    if constexpr (IsTuple<B>::value) {
        // Elements go to Lua as values, never as references into the tuple.
        std::apply([L](auto&&... values) { (pushResult(L, Bare<decltype(values)>(values)), ...); }, r);
    } else if constexpr (std::is_same_v<B, Entity*>) {
        lua::pushEntity(L, r);
    } else if constexpr (std::is_same_v<B, Entity>) {
        lua::pushEntity(L, &r);
    } else if constexpr (std::is_pointer_v<B> && std::is_class_v<std::remove_pointer_t<B>>) {
        pushReference(L, r);
    } else if constexpr (std::is_class_v<B> && std::is_lvalue_reference_v<R&&> && !std::is_same_v<B, std::string> &&
                         !std::is_same_v<B, LuaRef>) {
        pushReference(L, &r);
    } else {
        Stack<B>::push(L, std::forward<R>(r));
    }
}

// ---------------------------------------------------------------------------
// Functions and overloads (stateless callables; the first parameter of a
// method is the object)

namespace detail {

template <typename F>
struct Signature : Signature<decltype(&F::operator())> {};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> {
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr int arity = sizeof...(A);
};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> : Signature<R (C::*)(A...) const> {};

template <typename F, std::size_t... I>
bool viable(lua_State* L, std::index_sequence<I...>) {
    using Args = typename Signature<F>::Args;
    return lua_gettop(L) == static_cast<int>(sizeof...(I)) &&
           (Arg<std::tuple_element_t<I, Args>>::check(L, static_cast<int>(I) + 1) && ...);
}

template <typename F, std::size_t... I>
int invoke(lua_State* L, std::index_sequence<I...>) {
    using Args = typename Signature<F>::Args;
    using R = typename Signature<F>::Result;
    F f{};
    if constexpr (std::is_void_v<R>) {
        f(Arg<std::tuple_element_t<I, Args>>::get(L, static_cast<int>(I) + 1)...);
        return 0;
    } else {
        pushResult(L, f(Arg<std::tuple_element_t<I, Args>>::get(L, static_cast<int>(I) + 1)...));
        return resultCount<R>();
    }
}

// One parameter of an overload, for the line about arguments that fit none.
struct Parameter {
    bool (*check)(lua_State* L, int index);
    std::string (*wanted)();
};
// One overload: its parameters (the object first, for a method).
struct Overload {
    int arity;
    const Parameter* parameters;
};

template <typename F, std::size_t... I>
const Parameter* parametersOf(std::index_sequence<I...>) {
    using Args = typename Signature<F>::Args;
    static const Parameter list[sizeof...(I) + 1] = {
        {&Arg<std::tuple_element_t<I, Args>>::check, &Arg<std::tuple_element_t<I, Args>>::wanted}...,
        {nullptr, nullptr}};
    return list;
}

// What a call whose arguments fit no overload is told, naming the function
// (the first upvalue of the running C function when it is text) and the
// first argument that fits none of the overloads taking that many:
// "setPosition: argument 1 is text "x", not a Vec3", "findChildByName: takes
// 1 argument, 0 given". A method's object is not counted among its
// arguments; one called without it (with '.' for ':') is told so.
std::string noOverloadFits(lua_State* L, const Overload* overloads, std::size_t count);

template <typename... F>
int overloadSet(lua_State* L) {
    int results = -1;
    (void)((viable<F>(L, std::make_index_sequence<Signature<F>::arity>())
                ? (results = invoke<F>(L, std::make_index_sequence<Signature<F>::arity>()), true)
                : false) ||
           ...);
    if (results < 0) {
        const Overload overloads[] = {
            Overload{Signature<F>::arity, parametersOf<F>(std::make_index_sequence<Signature<F>::arity>())}...};
        throw Error(noOverloadFits(L, overloads, sizeof...(F)));
    }
    return results;
}

}  // namespace detail

// Pushes one Lua function trying the callables in order.
template <typename... F>
void pushOverloads(lua_State* L, F...) {
    lua_pushcfunction(L, &trampoline<&detail::overloadSet<F...>>);
}

// The same, named for the line about arguments that fit none: "setPosition",
// or "Vec3.new". A method (the object first) is said as such: its object is
// not counted among its arguments.
template <typename... F>
void pushNamedOverloads(lua_State* L, const char* name, bool method, F...) {
    lua_pushstring(L, name);
    lua_pushboolean(L, method);
    lua_pushcclosure(L, &trampoline<&detail::overloadSet<F...>>, 2);
}

// ---------------------------------------------------------------------------
// Fields and properties

// How one field of a usertype is read and written (owned by the usertype).
class FieldAccess {
public:
    virtual ~FieldAccess() = default;
    // Pushes the field of the object boxed at selfIndex.
    virtual void get(lua_State* L, int selfIndex) = 0;
    // Stores the value at valueIndex into the field.
    virtual void set(lua_State* L, int selfIndex, int valueIndex) = 0;
};

// ---------------------------------------------------------------------------
// Usertypes

namespace detail {
// Stores the field accessor under the name in the metatable's field table.
void addField(lua_State* L, TypeTag& tag, void (*setup)(lua_State*), const char* name, FieldAccess* access);
// Pops the function on top into the metatable's method table (and the global
// table of the type, when it has one).
void addMethod(lua_State* L, TypeTag& tag, void (*setup)(lua_State*), const char* name);
// Sets the value on the top of the stack as the metamethod `name` ("__add"…)
// of the type's metatable, and pops it.
void addMetamethod(lua_State* L, TypeTag& tag, void (*setup)(lua_State*), const char* name);
void publish(lua_State* L, TypeTag& tag, void (*setup)(lua_State*), const char* name, lua_CFunction construct);

}  // namespace detail

// One constructor of a usertype's `new`: its parameter types.
template <typename... A>
struct Ctor {};

namespace detail {

template <typename... A, std::size_t... I>
bool constructorViable(lua_State* L, Ctor<A...>*, std::index_sequence<I...>) {
    return lua_gettop(L) == static_cast<int>(sizeof...(A)) && (Arg<A>::check(L, static_cast<int>(I) + 1) && ...);
}

template <typename T, typename... A, std::size_t... I>
void constructWith(lua_State* L, Ctor<A...>*, std::index_sequence<I...>) {
    pushOwned<T>(L, Arg<A>::get(L, static_cast<int>(I) + 1)...);
}

template <typename T, typename C>
struct ConstructorArity;
template <typename T, typename... A>
struct ConstructorArity<T, Ctor<A...>> : std::integral_constant<std::size_t, sizeof...(A)> {};

template <typename... A>
const Parameter* constructorParameters(Ctor<A...>*) {
    static const Parameter list[sizeof...(A) + 1] = {{&Arg<A>::check, &Arg<A>::wanted}..., {nullptr, nullptr}};
    return list;
}

// `new`: the first constructor whose parameters take the arguments. None
// taking them is said as a call that fits no overload: the function (its
// upvalue, "Vec3.new", when it has one) and the argument that fits none.
template <typename T, typename... Ctors>
int construct(lua_State* L) {
    const bool made =
        ((constructorViable(L, static_cast<Ctors*>(nullptr),
                            std::make_index_sequence<ConstructorArity<T, Ctors>::value>())
              ? (constructWith<T>(L, static_cast<Ctors*>(nullptr),
                                  std::make_index_sequence<ConstructorArity<T, Ctors>::value>()),
                 true)
              : false) ||
         ...);
    if (!made) {
        static const Overload overloads[] = {Overload{static_cast<int>(ConstructorArity<T, Ctors>::value),
                                                      constructorParameters(static_cast<Ctors*>(nullptr))}...};
        throw Error(noOverloadFits(L, overloads, sizeof...(Ctors)));
    }
    return 1;
}

// The constructors every usertype has: the default one and the copy.
template <typename T>
lua_CFunction implicitConstructors() {
    if constexpr (std::is_default_constructible_v<T> && std::is_copy_constructible_v<T>)
        return &trampoline<&construct<T, Ctor<>, Ctor<const T&>>>;
    else if constexpr (std::is_default_constructible_v<T>)
        return &trampoline<&construct<T, Ctor<>>>;
    else
        return nullptr;
}

}  // namespace detail

// Replaces the `new` of T's usertype by the constructors given, tried in
// order; arguments that fit none raise kNoMatchingCall.
template <typename T, typename... Ctors>
void setConstructors(lua_State* L) {
    const lua_CFunction construct = &trampoline<&detail::construct<T, Ctors...>>;
    // Named in its errors as "Vec3.new", as a function, not a method.
    lua_pushstring(L, (std::string(tagOf<T>().name ? tagOf<T>().name : "?") + ".new").c_str());
    lua_pushboolean(L, 0);
    lua_pushcclosure(L, construct, 2);
    detail::addMethod(L, tagOf<T>(), &detail::setupMetatable<T>, "new");
}

// Gives T's usertype an operator: `name` is the metamethod ("__add",
// "__unm"…); the overloads are tried in order, as for a method. Lua passes
// a unary operator's operand twice.
template <typename T, typename... F>
void setMetamethod(lua_State* L, const char* name, F... overloads) {
    pushOverloads(L, overloads...);
    detail::addMetamethod(L, tagOf<T>(), &detail::setupMetatable<T>, name);
}

template <typename T>
class Usertype {
public:
    // Names the type and publishes its global table under the name (with
    // `new` when T can be default-constructed: no arguments, or a T to copy;
    // setConstructors offers more).
    Usertype(lua_State* L, const char* name) : m_L(L) {
        tagOf<T>().name = name;
        detail::publish(L, tagOf<T>(), &detail::setupMetatable<T>, name, detail::implicitConstructors<T>());
    }

    template <typename... F>
    Usertype& method(const char* name, F... overloads) {
        pushNamedOverloads(m_L, name, true, overloads...);
        detail::addMethod(m_L, tagOf<T>(), &detail::setupMetatable<T>, name);
        return *this;
    }
    // A raw C function (its body runs through the trampoline); its name is
    // its first upvalue, for the lines about its arguments.
    template <int (*Body)(lua_State*)>
    Usertype& raw(const char* name) {
        lua_pushstring(m_L, name);
        lua_pushcclosure(m_L, &trampoline<Body>, 1);
        detail::addMethod(m_L, tagOf<T>(), &detail::setupMetatable<T>, name);
        return *this;
    }
    Usertype& field(const char* name, FieldAccess* access) {
        detail::addField(m_L, tagOf<T>(), &detail::setupMetatable<T>, name, access);
        return *this;
    }
    // A data member read and written in place (oska_lua_fields.h).
    template <typename F>
    Usertype& field(const char* name, F T::* member);
    // A data member read in place; assigning it raises an error that names it
    // (oska_lua_fields.h).
    template <typename F>
    Usertype& readOnlyField(const char* name, F T::* member);
    lua_State* state() const { return m_L; }

private:
    lua_State* m_L;
};

// A script's assignment the engine refuses, said once: the script's line,
// the field (its path from the object the script holds a member of:
// "color.r"), the entity the object belongs to, and why ("the value infinity
// is not a finite number; it is ignored."). The field keeps what it held.
// The mistake is known by the script, the line and what is said of the
// field; another entity meeting it is counted (SaidOnce).
void refuseAssignment(lua_State* L, int selfIndex, const char* field, const char* function, const std::string& why);
// Why a number a script gives a field of floating type is refused: it is not
// finite, or a float (`toFloat`) cannot hold it. Empty when it is taken.
std::string numberRefusal(double value, bool toFloat);
// What is said of a fraction a script gives an integer field, which takes
// its whole part as a file's read does: "the value 2.5 is not a whole
// number; 2 is read."
std::string fractionRemark(double value);

// Fields bound from data members: MemberFieldAccess and Usertype::field are
// defined in oska_lua_fields.h, with the rules of what each kind of field
// takes.
template <typename T, typename F>
class MemberFieldAccess;

// ---------------------------------------------------------------------------
// Containers (std::vector): indexed from 1, nil out of range, n + 1 appends;
// record elements are read as copies.

namespace detail {

template <typename E>
void pushElement(lua_State* L, const E& element) {
    if constexpr (std::is_pointer_v<E> && !std::is_same_v<E, Entity*> && !std::is_same_v<E, const char*>) {
        pushReference(L, element);
    } else {
        pushResult(L, const_cast<E&>(element));
    }
}
template <typename E>
    requires std::is_class_v<E> && (!std::is_same_v<E, std::string>)
void pushElement(lua_State* L, const E& element) {
    pushOwned<E>(L, element);
}

template <typename T>
int containerIndex(lua_State* L) {
    T& v = *static_cast<T*>(resolve(toBox(L, 1)));
    if (!isNumber(L, 2)) {
        lua_pushnil(L);
        return 1;
    }
    const lua_Integer i = toIntegerRounded(L, 2);
    if (i < 1 || static_cast<std::size_t>(i) > v.size()) {
        lua_pushnil(L);
        return 1;
    }
    pushElement(L, v[static_cast<std::size_t>(i - 1)]);
    return 1;
}

template <typename T>
int containerNewIndex(lua_State* L) {
    using E = typename T::value_type;
    T& v = *static_cast<T*>(resolve(toBox(L, 1)));
    if (!isNumber(L, 2)) throw Error("a container is indexed by number");
    const lua_Integer i = toIntegerRounded(L, 2);
    if (i < 1 || static_cast<std::size_t>(i) > v.size() + 1) throw Error("container index out of range");
    if (!Arg<E>::check(L, 3)) {
        // An element of another kind is refused as an assignment to it is.
        refuseAssignment(L, 1, ("[" + std::to_string(i) + "]").c_str(), "oska::lua::assign",
                         valueIsNot(L, 3, Arg<E>::wanted()) + "; it is ignored.");
        return 0;
    }
    if constexpr (std::is_floating_point_v<E>) {
        const std::string refusal = numberRefusal(static_cast<double>(lua_tonumber(L, 3)), std::is_same_v<E, float>);
        if (!refusal.empty()) {
            refuseAssignment(L, 1, ("[" + std::to_string(i) + "]").c_str(), "oska::lua::assign", refusal);
            return 0;
        }
    }
    E value = Arg<E>::get(L, 3);
    if (static_cast<std::size_t>(i) == v.size() + 1)
        v.push_back(std::move(value));
    else
        v[static_cast<std::size_t>(i - 1)] = std::move(value);
    return 0;
}

template <typename T>
int containerLength(lua_State* L) {
    T& v = *static_cast<T*>(resolve(toBox(L, 1)));
    lua_pushinteger(L, static_cast<lua_Integer>(v.size()));
    return 1;
}

template <typename T>
int equalValues(lua_State* L) {
    Box* a = toBoxOf<T>(L, 1);
    Box* b = toBoxOf<T>(L, 2);
    lua_pushboolean(L, a && b && *static_cast<const T*>(resolve(a)) == *static_cast<const T*>(resolve(b)));
    return 1;
}

}  // namespace detail

}  // namespace oska::lua
