#include "engine/scripting/oska_lua.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "engine/core/oska_stop_signals.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"

namespace oska::lua {

namespace {

constexpr const char* kMarker = "__oska";
constexpr const char* kMethods = "__methods";
constexpr const char* kFields = "__fields";
constexpr const char* kFieldHolder = "oska.FieldAccess";

int panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    log(LOG_ERROR, "oska::lua::State::panic", __LINE__, "ERR: (%s)",
        message ? message : "An unexpected error occurred and panic has been invoked");
    return 0;
}

// The error object as text: a string, what its __tostring gives, or a note
// that it is neither. Whole: a NUL byte in it does not end it.
std::string_view errorText(lua_State* L) {
    std::size_t length = 0;
    if (const char* message = lua_tolstring(L, 1, &length)) return {message, length};
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
        const char* message = lua_tolstring(L, -1, &length);
        return {message, length};
    }
    return "(error object is not a string)";
}

int traceback(lua_State* L) {
    const std::string message(errorText(L));
    luaL_traceback(L, L, message.c_str(), 1);
    return 1;
}

int messageOnly(lua_State* L) {
    const std::string_view message = errorText(L);
    lua_pushlstring(L, message.data(), message.size());
    return 1;
}

// Whether the message starts with a place, "chunk:line:" (a chunk name
// without spaces, or one in brackets).
bool startsWithPlace(const char* message) {
    const char* p = message;
    if (*p == '[') {
        p = std::strchr(p, ']');
        if (!p) return false;
        ++p;
    } else {
        while (*p && *p != ':' && *p != ' ' && *p != '\n') ++p;
        if (p == message) return false;
    }
    if (*p != ':' || !std::isdigit(static_cast<unsigned char>(p[1]))) return false;
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    return *p == ':';
}

// An error raised by a C function (the engine's refusals, error() with level
// 0 or a value that is not text) names no place: it gets the place of the Lua
// line that called it. Errors Lua itself raises at a line, and those raised
// by a hook while a Lua line ran, have theirs already.
int placedMessage(lua_State* L) {
    const std::string_view message = errorText(L);
    const std::string text(message);
    lua_Debug ar;
    if (!startsWithPlace(text.c_str()) && lua_getstack(L, 1, &ar) && lua_getinfo(L, "S", &ar) &&
        ar.what[0] == 'C') {
        for (int level = 2; lua_getstack(L, level, &ar); ++level) {
            lua_getinfo(L, "Sl", &ar);
            if (ar.currentline > 0) {
                lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
                lua_pushlstring(L, text.data(), text.size());
                lua_concat(L, 2);
                return 1;
            }
        }
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// ---- metamethods shared by every box type ---------------------------------

int indexBody(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TUSERDATA) {
        FieldAccess* access = *static_cast<FieldAccess**>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        access->get(L, 1);
        return 1;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int newIndexBody(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TUSERDATA) {
        FieldAccess* access = *static_cast<FieldAccess**>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        access->set(L, 1, 3);
        return 0;
    }
    lua_pop(L, 1);
    const Box* box = toBox(L, 1);
    const char* key = lua_tostring(L, 2);
    throw Error(std::string("no field '") + (key ? key : "?") + "' to assign in " + (box ? box->tag->name : "?"));
}

int gcBody(lua_State* L) {
    Box* box = toBox(L, 1);
    if (box && box->destroy) {
        void (*destroy)(Box*) = box->destroy;
        box->destroy = nullptr;
        destroy(box);
    }
    return 0;
}

int toStringBody(lua_State* L) {
    const Box* box = toBox(L, 1);
    char text[128];
    std::snprintf(text, sizeof text, "%s: %p", box ? box->tag->name : "?", static_cast<const void*>(box));
    lua_pushstring(L, text);
    return 1;
}

// Same object: the same address when both still resolve, else the same way
// of reaching it.
int equalBody(lua_State* L) {
    const Box* a = toBox(L, 1);
    const Box* b = toBox(L, 2);
    bool equal = false;
    if (a && b && a->tag == b->tag) {
        if (a == b) {
            equal = true;
        } else if (a->step == b->step && a->parent == b->parent && a->ptr == b->ptr && a->arg == b->arg) {
            equal = true;
        } else {
            try {
                equal = resolve(a) == resolve(b);
            } catch (const Error&) {
                equal = false;
            }
        }
    }
    lua_pushboolean(L, equal);
    return 1;
}

int pairsNext(lua_State* L) {
    const lua_Integer i = lua_tointeger(L, 2) + 1;
    lua_pushinteger(L, i);
    if (lua_geti(L, 1, i) == LUA_TNIL) {
        lua_pushnil(L);
        return 1;
    }
    return 2;
}

int pairsBody(lua_State* L) {
    lua_pushcfunction(L, &trampoline<&pairsNext>);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

int fieldHolderGc(lua_State* L) {
    auto** slot = static_cast<FieldAccess**>(lua_touserdata(L, 1));
    if (slot && *slot) {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

// ---- limits -------------------------------------------------------------------

// Every state's allocations pass here. While an engine call into Lua runs, an
// allocation that would take the state past its limit fails: Lua collects
// and, when that frees too little, raises "not enough memory" in the script.
// Outside those calls the engine's own pushes never fail on the limit (an
// error there would have no protected call to land in).
void* allocate(void* user, void* block, std::size_t oldSize, std::size_t newSize) {
    auto* budget = static_cast<State::Budget*>(user);
    const std::size_t old = block ? oldSize : 0;  // without a block oldSize is a type code
    if (newSize == 0) {
        std::free(block);
        budget->memoryUsed -= old;
        return nullptr;
    }
    if (newSize > old && budget->callDepth > 0 && budget->memoryUsed - old + newSize > budget->memoryLimit) {
        return nullptr;
    }
    void* grown = std::realloc(block, newSize);
    if (!grown) return nullptr;
    budget->memoryUsed = budget->memoryUsed - old + newSize;
    return grown;
}

// How often the count hook looks at the clock and the stop signal.
constexpr int kHookInstructions = 1000;

// Whether the stop check asks for the running call to end (asked at most
// every kStopCheckEvery seconds once the call has run kStopCheckAfter).
bool stopAskedOf(State::Budget& budget, std::chrono::steady_clock::time_point now) {
    if (budget.stopAsked) return true;
    if (!budget.stopCheck || now < budget.nextStopCheck) return false;
    budget.nextStopCheck = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(State::kStopCheckEvery));
    budget.stopAsked = budget.stopCheck(budget.stopCheckUser);
    return budget.stopAsked != nullptr;
}

// Ends the running script with a Lua error when its call has used up its time,
// the program was asked to end, or the stop check asked for it. The time stays
// used up (and a stop asked for stays asked), and from then on the hook runs at
// every instruction: a script that catches the error (pcall, a coroutine)
// raises it again at its first instruction outside the catch.
void limitHook(lua_State* L, lua_Debug* ar) {
    State::Budget* budget = State::budgetOf(L);
    if (!budget || budget->callDepth == 0) return;
    const auto now = std::chrono::steady_clock::now();
    const int signal = receivedStopSignal();
    const bool graceOver = signal && now - budget->started >= std::chrono::duration<double>(State::kStopGrace);
    const bool asked = !graceOver && now < budget->deadline && stopAskedOf(*budget, now);
    if (!graceOver && !asked && now < budget->deadline) {
        if (lua_gethookcount(L) != kHookInstructions) lua_sethook(L, &limitHook, LUA_MASKCOUNT, kHookInstructions);
        return;
    }
    if (lua_gethookcount(L) != 1) lua_sethook(L, &limitHook, LUA_MASKCOUNT, 1);
    lua_getinfo(L, "Sl", ar);
    const std::string script = ar->source && ar->source[0] == '@' ? ar->source + 1 : ar->short_src;
    if (graceOver) {
        lua_pushfstring(L, "the script [%s] was stopped at line %d: the program is ending (%s)", script.c_str(),
                        ar->currentline, stopSignalName(signal));
        ++budget->endingStops;
    } else if (asked) {
        char ran[32];
        std::snprintf(ran, sizeof ran, "%.1f", std::chrono::duration<double>(now - budget->started).count());
        lua_pushfstring(L, "the script [%s] was stopped at line %d after %s seconds: %s", script.c_str(),
                        ar->currentline, ran, budget->stopAsked);
        ++budget->askedStops;
    } else {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", budget->callTimeLimit);
        lua_pushfstring(L, "the script [%s] ran longer than %s seconds and was stopped at line %d", script.c_str(),
                        limit, ar->currentline);
        ++budget->timeLimitStops;
    }
    lua_error(L);
}

// ---- text chunks only -----------------------------------------------------------

// load(chunk [, chunkname [, mode [, env]]]) with the mode fixed to text; the
// original load is the upvalue. An absent env stays absent.
int textLoadBody(lua_State* L) {
    const bool hasEnv = lua_gettop(L) >= 4;
    lua_settop(L, hasEnv ? 4 : 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_pushliteral(L, "t");
    if (hasEnv) lua_replace(L, 4);  // the mode's place, before env
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// loadfile([filename [, mode [, env]]]) with the mode fixed to text.
int textLoadFileBody(lua_State* L) {
    const bool hasEnv = lua_gettop(L) >= 3;
    lua_settop(L, hasEnv ? 3 : 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_pushliteral(L, "t");
    if (hasEnv) lua_replace(L, 3);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// dofile([filename]) through a text-only load.
int textDoFileBody(lua_State* L) {
    const char* file = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, file, "t") != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// require's searcher of Lua files, loading them as text; the package table
// is the upvalue.
int textSearcherBody(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "searchpath");
    lua_pushvalue(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2)) return 1;  // why no file was found
    lua_pop(L, 1);
    const std::string file = lua_tostring(L, -1);
    if (luaL_loadfilex(L, file.c_str(), "t") != LUA_OK) {
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file.c_str(),
                          lua_tostring(L, -1));
    }
    lua_pushlstring(L, file.data(), file.size());
    return 2;
}

// Replaces the global function by body, which gets the original as upvalue.
void wrapGlobal(lua_State* L, const char* name, lua_CFunction body) {
    lua_getglobal(L, name);
    lua_pushcclosure(L, body, 1);
    lua_setglobal(L, name);
}

int protectedBody(lua_State* L) {
    auto* body = static_cast<const std::function<void(lua_State*)>*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    (*body)(L);
    return 0;
}

// ---- entities -----------------------------------------------------------------

// An entity's box holds its serial number in place of an address, and
// finds the entity by it at every use: gone, it no longer exists for the
// script; brought back by an undo, it is there again.
void* entityStep(void* serial, void*) {
    Entity* entity = Entity::withSerial(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(serial)));
    return entity && !entity->isDying() ? entity : nullptr;
}

}  // namespace

namespace {
const char kStateKey = 0;
}

State::State() {
    m_L = lua_newstate(&allocate, &m_budget);
    if (!m_L) throw Error("not enough memory for a Lua state");
    static_assert(LUA_EXTRASPACE >= sizeof(Budget*), "each Lua thread keeps its state's budget");
    // Threads made later copy this space.
    *static_cast<Budget**>(lua_getextraspace(m_L)) = &m_budget;
    lua_sethook(m_L, &limitHook, LUA_MASKCOUNT, kHookInstructions);
    lua_pushlightuserdata(m_L, this);
    lua_rawsetp(m_L, LUA_REGISTRYINDEX, &kStateKey);
    lua_atpanic(m_L, panic);
}

State::~State() {
    lua_close(m_L);
    *m_alive = false;
}

State::Budget* State::budgetOf(lua_State* L) { return *static_cast<Budget**>(lua_getextraspace(L)); }

State* State::of(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateKey);
    auto* state = static_cast<State*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return state;
}

void State::openStandardLibraries() {
    static const luaL_Reg libraries[] = {
        {"_G", luaopen_base},           {LUA_LOADLIBNAME, luaopen_package}, {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_STRLIBNAME, luaopen_string}, {LUA_OSLIBNAME, luaopen_os},      {LUA_MATHLIBNAME, luaopen_math},
        {LUA_TABLIBNAME, luaopen_table}, {LUA_DBLIBNAME, luaopen_debug},    {LUA_IOLIBNAME, luaopen_io},
        {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const luaL_Reg& lib : libraries) {
        luaL_requiref(m_L, lib.name, lib.func, 1);
        lua_pop(m_L, 1);
    }
    wrapGlobal(m_L, "load", &textLoadBody);
    wrapGlobal(m_L, "loadfile", &textLoadFileBody);
    lua_pushcfunction(m_L, &textDoFileBody);
    lua_setglobal(m_L, "dofile");
    lua_getglobal(m_L, LUA_LOADLIBNAME);
    if (lua_getfield(m_L, -1, "searchers") == LUA_TTABLE) {
        lua_pushvalue(m_L, -2);
        lua_pushcclosure(m_L, &textSearcherBody, 1);
        lua_rawseti(m_L, -2, 2);
    }
    lua_pop(m_L, 2);
}

void State::runFile(const std::string& path) {
    if (luaL_loadfilex(m_L, path.c_str(), "t") != LUA_OK) {
        std::string message = lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : "cannot load " + path;
        lua_pop(m_L, 1);
        throw Error(message);
    }
    call(m_L, 0, 0);
}

void State::collectGarbage() { lua_gc(m_L, LUA_GCCOLLECT, 0); }

std::string callerLocation(lua_State* L) {
    luaL_where(L, 1);
    std::string where = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    while (!where.empty() && (where.back() == ':' || where.back() == ' ')) where.pop_back();
    return where.empty() ? std::string("(a Lua script)") : where;
}

namespace {

// How long a text value is quoted in a line before it is cut.
constexpr std::size_t kQuotedText = 40;

std::string withArticle(const std::string& name) {
    // By the sound: "a userdata", "a UIElement"; "an Entity", "an AudioComponent".
    const bool you = name.size() > 1 && (name[0] == 'u' || name[0] == 'U') &&
                     (name.compare(1, 2, "se") == 0 || name[1] == 'I' || name.compare(1, 3, "ser") == 0);
    const bool vowel = !name.empty() && std::strchr("aeiouAEIOU", name.front()) != nullptr && !you;
    return (vowel ? "an " : "a ") + name;
}

// The kind of a value that is quoted by its kind alone ("a table", "a Vec3").
std::string kindOfValue(lua_State* L, int index) {
    if (const Box* box = toBox(L, index)) return withArticle(box->tag->name);
    switch (lua_type(L, index)) {
        case LUA_TTABLE: return "a table";
        case LUA_TFUNCTION: return "a function";
        case LUA_TTHREAD: return "a coroutine";
        case LUA_TNONE: return "nothing";
        default: return "a userdata";
    }
}

}  // namespace

std::string typeWanted(const TypeTag& tag) { return withArticle(tag.name); }

std::string valueAsWritten(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TSTRING: {
            std::size_t size = 0;
            const char* text = lua_tolstring(L, index, &size);
            return "\"" + printableExcerpt(std::string_view(text, size), kQuotedText) + "\"";
        }
        case LUA_TNUMBER: {
            if (lua_isinteger(L, index)) return std::to_string(lua_tointeger(L, index));
            return numberAsWritten(static_cast<double>(lua_tonumber(L, index)));
        }
        case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TNIL: return "nil";
        default: return kindOfValue(L, index);
    }
}

std::string valueIsNot(lua_State* L, int index, const std::string& wanted) {
    switch (lua_type(L, index)) {
        case LUA_TSTRING: return "the value " + valueAsWritten(L, index) + " is text, not " + wanted;
        case LUA_TNUMBER:
        case LUA_TBOOLEAN:
        case LUA_TNIL: return "the value " + valueAsWritten(L, index) + " is not " + wanted;
        default: return kindOfValue(L, index) + " is not " + wanted;
    }
}

std::string argumentIsNot(lua_State* L, int index, int number, const std::string& wanted) {
    std::string is;
    switch (lua_type(L, index)) {
        case LUA_TSTRING: is = "text " + valueAsWritten(L, index); break;
        case LUA_TNUMBER: is = "the number " + valueAsWritten(L, index); break;
        case LUA_TBOOLEAN:
        case LUA_TNIL: is = valueAsWritten(L, index); break;
        default: is = kindOfValue(L, index); break;
    }
    return "argument " + std::to_string(number) + " is " + is + ", not " + wanted;
}

namespace detail {

namespace {

// "true or false", "text or an Entity": each wanted once, in order.
std::string anyOf(const std::vector<std::string>& wanted) {
    std::string out;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (i != 0) out += i + 1 == wanted.size() ? " or " : ", ";
        out += wanted[i];
    }
    return out;
}

// "takes 1 argument", "takes 0 or 2 arguments".
std::string takes(const Overload* overloads, std::size_t count, int skipped) {
    std::vector<int> arities;
    for (std::size_t i = 0; i < count; ++i) {
        const int arity = overloads[i].arity - skipped;
        if (arity >= 0 && std::find(arities.begin(), arities.end(), arity) == arities.end()) arities.push_back(arity);
    }
    std::sort(arities.begin(), arities.end());
    std::vector<std::string> numbers;
    for (int arity : arities) numbers.push_back(std::to_string(arity));
    const bool one = arities.size() == 1 && arities[0] == 1;
    return "takes " + anyOf(numbers) + (one ? " argument" : " arguments");
}

}  // namespace

std::string noOverloadFits(lua_State* L, const Overload* overloads, std::size_t count) {
    const char* named =
        lua_type(L, lua_upvalueindex(1)) == LUA_TSTRING ? lua_tostring(L, lua_upvalueindex(1)) : nullptr;
    const bool method = named && lua_toboolean(L, lua_upvalueindex(2));
    const std::string prefix = named ? std::string(named) + ": " : std::string(kNoMatchingCall) + ": ";
    const int given = lua_gettop(L);
    const int skipped = method ? 1 : 0;
    // A method's object first: called with '.', it is missing or another value.
    if (method && count > 0 && overloads[0].arity > 0) {
        const Parameter& self = overloads[0].parameters[0];
        if (given == 0 || !self.check(L, 1)) {
            return prefix + "called on " + (given == 0 ? std::string("nothing") : valueAsWritten(L, 1)) + ", not on " +
                   self.wanted() + " (a method is called with ':')";
        }
    }
    // The overloads taking as many arguments as were given: the one that
    // takes the most of them in order says which argument fits none.
    int furthest = -1;
    std::vector<std::string> wanted;
    for (std::size_t o = 0; o < count; ++o) {
        const Overload& overload = overloads[o];
        if (overload.arity != given) continue;
        int at = 0;
        while (at < overload.arity && overload.parameters[at].check(L, at + 1)) ++at;
        if (at == overload.arity) continue;  // fits after all (a value that changed meanwhile)
        if (at > furthest) {
            furthest = at;
            wanted.clear();
        }
        if (at == furthest) {
            const std::string w = overload.parameters[at].wanted();
            if (std::find(wanted.begin(), wanted.end(), w) == wanted.end()) wanted.push_back(w);
        }
    }
    if (furthest < 0) return prefix + takes(overloads, count, skipped) + ", " + std::to_string(given - skipped) + " given";
    return prefix + argumentIsNot(L, furthest + 1, furthest + 1 - skipped, anyOf(wanted));
}

}  // namespace detail

void protect(lua_State* L, const std::function<void(lua_State*)>& body) {
    lua_pushcfunction(L, &trampoline<&protectedBody>);
    lua_pushlightuserdata(L, const_cast<std::function<void(lua_State*)>*>(&body));
    call(L, 1, 0);
}

void call(lua_State* L, int nargs, int nresults, ErrorText text) {
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, text == ErrorText::TRACEBACK ? traceback
                         : text == ErrorText::MESSAGE ? messageOnly
                                                      : placedMessage);
    lua_insert(L, base);
    // The outermost call sets the deadline every call nested in it shares.
    State::Budget* budget = State::budgetOf(L);
    if (budget && budget->callDepth++ == 0) {
        budget->started = std::chrono::steady_clock::now();
        budget->deadline = budget->started +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(std::clamp(budget->callTimeLimit, 0.0, 1e6)));
        budget->nextStopCheck = budget->started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(State::kStopCheckAfter));
        budget->stopAsked = nullptr;
    }
    const unsigned timeLimitStops = budget ? budget->timeLimitStops : 0;
    const unsigned endingStops = budget ? budget->endingStops : 0;
    const unsigned askedStops = budget ? budget->askedStops : 0;
    const int status = lua_pcall(L, nargs, nresults, base);
    if (budget) --budget->callDepth;
    lua_remove(L, base);
    if (status != LUA_OK) {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        std::string message = text ? std::string(text, length) : "(error object is not a string)";
        lua_pop(L, 1);
        // The message travels as C text (what()): a NUL byte in it, which
        // would end it there, is written out; the log shows the rest escaped.
        for (std::size_t at = message.find('\0'); at != std::string::npos; at = message.find('\0', at + 4)) {
            message.replace(at, 1, "\\x00");
        }
        // The hook stopped this call because the program is ending, because a
        // stop was asked, or for its time (maybe more than once, when the script caught the error):
        // whatever error ended it, that is why it ended.
        if (budget && budget->endingStops != endingStops) throw ProgramEndingError(message);
        if (budget && budget->askedStops != askedStops) throw StopAskedError(message);
        if (budget && budget->timeLimitStops != timeLimitStops) throw TimeLimitError(message);
        throw Error(message);
    }
}

Box* toBox(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    const bool ours = lua_getfield(L, -1, kMarker) == LUA_TBOOLEAN;
    lua_pop(L, 2);
    return ours ? static_cast<Box*>(lua_touserdata(L, index)) : nullptr;
}

void pushEntity(lua_State* L, Entity* entity) {
    if (!entity) {
        lua_pushnil(L);
        return;
    }
    Box* box = newBox<Entity>(L, 0, false);
    // A dying entity gives a reference that already no longer exists.
    if (entity->isDying()) return;
    box->ptr = reinterpret_cast<void*>(static_cast<std::uintptr_t>(entity->serial()));
    box->step = &entityStep;
}

namespace {

// The entity a boxed object belongs to: the entity itself, or the one its
// reference is found through (a component through its entity).
Entity* owningEntity(const Box* box) {
    for (; box; box = box->parent) {
        if (box->tag != &tagOf<Entity>()) continue;
        try {
            return static_cast<Entity*>(resolve(box));
        } catch (const Error&) {
            return nullptr;
        }
    }
    return nullptr;
}

// The field's path from the outermost object the script reached it through
// that is no member of another: "color.r", "polygon_vertices[2]".
std::string fieldPath(const Box* box, const char* field) {
    std::string path = field;
    for (; box && box->member; box = box->parent) {
        path = std::string(box->member) + (path.front() == '[' ? "" : ".") + path;
    }
    return path;
}

// The script and line of the Lua function that called the running C function.
void callerScript(lua_State* L, std::string& script, int& line) {
    lua_Debug ar;
    script = "(a Lua script)";
    line = 0;
    if (!lua_getstack(L, 1, &ar) || !lua_getinfo(L, "Sl", &ar)) return;
    if (ar.source && (ar.source[0] == '@' || ar.source[0] == '=')) {
        script = ar.source + 1;
    } else {
        script = ar.short_src;
    }
    line = ar.currentline;
}

}  // namespace

void refuseAssignment(lua_State* L, int selfIndex, const char* field, const char* function, const std::string& why) {
    const Box* self = toBox(L, selfIndex);
    const std::string entity = EntityRef::pathOf(owningEntity(self));
    std::string script;
    int line = 0;
    callerScript(L, script, line);
    const std::string what = "field \"" + fieldPath(self, field) + "\": " + why;
    std::string text = "[" + script + (line > 0 ? ":" + std::to_string(line) : std::string()) + "] field \"" +
                       fieldPath(self, field) + "\"";
    if (!entity.empty()) text += " of the entity [" + entity + "]";
    text += ": " + why;
    // Known by the line and the field; the value refused is no part of it.
    const std::string place =
        (line > 0 ? "at line " + std::to_string(line) + ", " : std::string()) + "field \"" + fieldPath(self, field) + "\"";
    const Entity* owner = owningEntity(self);
    if (SaidOnce* memory = SaidOnce::current()) {
        memory->say(function, __LINE__, SaidOnce::Mistake{script, place, what}, entity, text, LOG_ERROR,
                    owner ? owner->serial() : 0);
    } else {
        log(LOG_ERROR, function, __LINE__, "%s", text.c_str());
    }
}

std::string numberRefusal(double value, bool toFloat) {
    if (!std::isfinite(value)) return "the value " + numberAsWritten(value) + " is not a finite number; it is ignored.";
    if (toFloat && !json_detail::fitsFloat(value)) {
        return "the value " + numberAsWritten(value) + " is too large for this field; it is ignored.";
    }
    return {};
}

std::string fractionRemark(double value) {
    const double whole = std::trunc(value);
    return "the value " + numberAsWritten(value) + " is not a whole number; " +
           numberAsWritten(whole == 0.0 ? 0.0 : whole) + " is read.";
}

Entity* toEntity(lua_State* L, int index) {
    Box* box = toBoxOf<Entity>(L, index);
    return box ? static_cast<Entity*>(resolve(box)) : nullptr;
}

namespace detail {

void pushMetatable(lua_State* L, TypeTag& tag, void (*setup)(lua_State* L)) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &tag) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &tag);
    setup(L);
}

namespace {
// The registry key of a type's metatable without __gc: one byte into its tag.
const void* plainKey(const TypeTag& tag) { return reinterpret_cast<const unsigned char*>(&tag) + 1; }
}  // namespace

void pushPlainMetatable(lua_State* L, TypeTag& tag, void (*setup)(lua_State* L)) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, plainKey(tag)) == LUA_TTABLE) return;
    lua_pop(L, 1);
    pushMetatable(L, tag, setup);
    const int full = lua_gettop(L);
    lua_newtable(L);
    // The same entries, the methods' and fields' tables shared; metamethods
    // added later are set on both (addMetamethod).
    lua_pushnil(L);
    while (lua_next(L, full) != 0) {
        const bool gc = lua_type(L, -2) == LUA_TSTRING && std::string_view(lua_tostring(L, -2)) == "__gc";
        if (gc) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, full + 1);
    }
    lua_remove(L, full);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, plainKey(tag));
}

void setupCommon(lua_State* L) {
    const int mt = lua_gettop(L);
    lua_pushboolean(L, 1);
    lua_setfield(L, mt, kMarker);
    lua_newtable(L);  // methods
    lua_pushvalue(L, -1);
    lua_setfield(L, mt, kMethods);
    lua_newtable(L);  // fields
    lua_pushvalue(L, -1);
    lua_setfield(L, mt, kFields);
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, &trampoline<&newIndexBody>, 1);
    lua_setfield(L, mt, "__newindex");
    lua_pushcclosure(L, &trampoline<&indexBody>, 2);
    lua_setfield(L, mt, "__index");
    lua_pushcfunction(L, &trampoline<&gcBody>);
    lua_setfield(L, mt, "__gc");
    lua_pushcfunction(L, &trampoline<&toStringBody>);
    lua_setfield(L, mt, "__tostring");
    lua_pushcfunction(L, &trampoline<&equalBody>);
    lua_setfield(L, mt, "__eq");
}

void setEqualityFunction(lua_State* L, lua_CFunction eq) {
    lua_pushcfunction(L, eq);
    lua_setfield(L, -2, "__eq");
}

void setupContainer(lua_State* L, int (*index)(lua_State*), int (*newindex)(lua_State*), int (*len)(lua_State*)) {
    lua_pushcfunction(L, index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, newindex);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, len);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, &trampoline<&pairsBody>);
    lua_setfield(L, -2, "__pairs");
}

void addField(lua_State* L, TypeTag& tag, void (*setup)(lua_State*), const char* name, FieldAccess* access) {
    auto** slot = static_cast<FieldAccess**>(lua_newuserdata(L, sizeof(FieldAccess*)));
    *slot = access;
    if (luaL_newmetatable(L, kFieldHolder)) {
        lua_pushcfunction(L, fieldHolderGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    pushMetatable(L, tag, setup);
    lua_getfield(L, -1, kFields);
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, name);
    lua_pop(L, 3);
}

void addMethod(lua_State* L, TypeTag& tag, void (*setup)(lua_State*), const char* name) {
    pushMetatable(L, tag, setup);
    lua_getfield(L, -1, kMethods);
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, name);
    lua_pop(L, 3);
}

void addMetamethod(lua_State* L, TypeTag& tag, void (*setup)(lua_State*), const char* name) {
    pushMetatable(L, tag, setup);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, plainKey(tag)) == LUA_TTABLE && std::string_view(name) != "__gc") {
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 2);
}

void publish(lua_State* L, TypeTag& tag, void (*setup)(lua_State*), const char* name, lua_CFunction construct) {
    pushMetatable(L, tag, setup);
    lua_getfield(L, -1, kMethods);
    if (construct) {
        lua_pushcfunction(L, construct);
        lua_setfield(L, -2, "new");
    }
    lua_setglobal(L, name);
    lua_pop(L, 1);
}

}  // namespace detail

}  // namespace oska::lua

namespace oska {

std::shared_ptr<const bool> luaStateAliveToken(lua_State* L) {
    lua::State* state = L ? lua::State::of(L) : nullptr;
    return state ? state->m_alive : nullptr;
}

}  // namespace oska
