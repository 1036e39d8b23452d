#include "engine/scripting/oska_lua_behavior.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/asset_io/oska_asset_source.h"
#include "engine/core/oska_activity.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/input/oska_event.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_lua_api.h"
#include "engine/scripting/oska_script_environment.h"

namespace oska {

struct CollisionEvent;

namespace {

ScriptEnvironment* environment() {
    Engine* engine = getEngine();
    return engine ? engine->scriptEnvironment() : nullptr;
}

int pushNumber(lua_State* L, const void* data) {
    lua_pushnumber(L, *static_cast<const float*>(data));
    return 1;
}
int pushKeyEvent(lua_State* L, const void* data) {
    lua::pushReference(L, static_cast<const KeyEvent*>(data));
    return 1;
}
int pushEvent(lua_State* L, const void* data) {
    lua::pushReference(L, static_cast<const Event*>(data));
    return 1;
}
int pushCollision(lua_State* L, const void* data) {
    lua::pushOpaqueReference(L, static_cast<const CollisionEvent*>(data));
    return 1;
}

// onIO's arguments: the script's JSON object and io.load or io.save.
struct IoArguments {
    JsonValue* data;
    const char* function;
};
int pushIoArguments(lua_State* L, const void* data) {
    const auto* io = static_cast<const IoArguments*>(data);
    lua::pushReference(L, io->data);
    lua_getglobal(L, "io");
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_getfield(L, -1, io->function);
        lua_remove(L, -2);
    } else {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 2;
}

std::string scriptPath(const AssetHandle<LuaRef>& script) { return script.entry() ? script.entry()->path : ""; }

// A script switched off still reads and writes its data, so that saving the
// entity keeps what the designer gave it; none of its game hooks runs.
bool runsWhenSwitchedOff(const char* hook) { return std::strcmp(hook, "onIO") == 0; }

// The first line of a Lua error message (the traceback follows it).
std::string firstLine(const char* message) {
    const char* end = std::strchr(message, '\n');
    return end ? std::string(message, end) : std::string(message);
}

}  // namespace

std::string scriptPathInsideAssets(std::string given) {
    std::replace(given.begin(), given.end(), '\\', '/');
    const std::filesystem::path path(given);
    if (given.empty() || path.is_absolute() || path.has_root_name()) return {};
    const std::filesystem::path normal = path.lexically_normal();
    if (normal.empty() || *normal.begin() != "assets") return {};
    for (const std::filesystem::path& part : normal) {
        if (part == "..") return {};
    }
    const std::string text = normal.generic_string();
    return text.back() == '/' ? std::string() : text;
}

LuaBehavior::LuaBehavior(Entity* owner) : Behavior(owner) { setFlags(0xFFFF); }

LuaBehavior::~LuaBehavior() {
    if (m_destroyedFlag) *m_destroyedFlag = true;
    m_destroyedFlag = nullptr;
    // Hook errors are logged inside callHook; nothing leaves the destructor.
    callHook("onDeInit");
    m_instances.clear();
    m_scripts.clear();
    m_switchedOff.clear();
}

bool LuaBehavior::scriptHasFunction(std::size_t index, const char* name) const {
    ScriptEnvironment* env = environment();
    if (!env || index >= m_scripts.size() || !m_scripts[index].isLoaded()) return false;
    lua_State* L = env->state();
    m_scripts[index].get()->push();
    bool found = false;
    if (lua_type(L, -1) == LUA_TTABLE) {
        found = lua_getfield(L, -1, name) == LUA_TFUNCTION;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

bool LuaBehavior::callHookOn(std::size_t index, const char* name, ArgumentPusher push, const void* data,
                             bool* completed) {
    if (completed) *completed = false;
    ScriptEnvironment* env = environment();
    if (!env || index >= m_scripts.size()) return true;
    if (m_switchedOff[index] && !runsWhenSwitchedOff(name)) return true;
    const AssetHandle<LuaRef>& script = m_scripts[index];
    if (script.entry() &&
        (env->hookSwitchedOff(script.entry()->path, name) || env->heldForEnding(script.entry()->path, name)))
        return true;
    if (!OSKA_ASSERT(script.isLoaded() && script.get()->valid(), "An invalid script should NOT be attached.")) {
        return true;
    }
    lua_State* L = env->state();
    const int top = lua_gettop(L);
    script.get()->push();
    if (lua_type(L, -1) != LUA_TTABLE) {  // reported once, when attached
        lua_settop(L, top);
        return true;
    }
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_settop(L, top);
        return true;
    }
    // The hook's own arguments live only for the call: references to them
    // that a script keeps stop working afterwards.
    lua::Box* arguments[4] = {};
    int argumentCount = 0;
    bool ok = true;
    // The hook may destroy this behaviour and its entity: what the messages
    // need is taken first, and the flag says whether this is still there.
    const std::string path = scriptPath(script);
    const std::string entityName = owner() ? owner()->name() : std::string();
    bool* const destroyed = m_destroyedFlag;
    ActivityScope activity(ActivityScope::FORMAT, "the script [%s] %s of the entity [%s]", path.c_str(), name,
                           entityName.c_str());
    try {
        lua::pushEntity(L, owner());
        m_instances[index].push();
        int nargs = 2;
        if (push) {
            const int pushed = push(L, data);
            for (int i = 0; i < pushed && argumentCount < 4; ++i) {
                if (lua::Box* box = lua::toBox(L, -pushed + i)) arguments[argumentCount++] = box;
            }
            nargs += pushed;
        }
        // One line names the failure: no traceback is made for it.
        lua::call(L, nargs, 0, lua::ErrorText::PLACED);
        if (completed) *completed = true;
    } catch (const lua::ProgramEndingError& e) {
        // A normal stop: said as the stop is, and the script stays as it was.
        // The hook waits at every entity while the program ends.
        lua_settop(L, top);
        env->holdForEnding(path, name);
        const std::string function = std::string("oska::LuaBehavior::") + name;
        log(LOG_VERBOSE, function.c_str(), __LINE__, "%s (%s of the entity [%s]).", firstLine(e.what()).c_str(), name,
            entityName.c_str());
        ok = false;
    } catch (const lua::StopAskedError& e) {
        // The user asked for the stop (Shift+Escape): said as a stop by a
        // signal is, no mistake. The hook is switched off as for its time, so
        // that a quit held to ask first and answered no does not stop the
        // game at it again.
        lua_settop(L, top);
        const bool gone = destroyed && *destroyed;
        const std::string function = std::string("oska::LuaBehavior::") + name;
        log(LOG_VERBOSE, function.c_str(), __LINE__, "%s (%s of the entity [%s]); its %s is switched off.",
            firstLine(e.what()).c_str(), name, entityName.c_str(), name);
        env->switchOffHook(path, name);
        if (!gone && index < m_switchedOff.size()) m_switchedOff[index] = true;
        ok = false;
    } catch (const lua::TimeLimitError& e) {
        // Stuck rather than wrong: it would stop the game for the whole time
        // limit again at every call, and at every entity that runs it.
        lua_settop(L, top);
        const bool gone = destroyed && *destroyed;
        const std::string function = std::string("oska::LuaBehavior::") + name;
        log(LOG_ERROR, function.c_str(), __LINE__,
            "ERR: (%s); the script [%s] is switched off for the entity [%s], and its %s for every entity.",
            firstLine(e.what()).c_str(), path.c_str(), gone ? entityName.c_str() : EntityRef::pathOf(owner()).c_str(),
            name);
        env->switchOffHook(path, name);
        if (!gone && index < m_switchedOff.size()) m_switchedOff[index] = true;
        ok = false;
    } catch (const lua::Error& e) {
        // A hook that fails at every step is said once, not at every step.
        lua_settop(L, top);
        const bool gone = destroyed && *destroyed;
        const std::string function = std::string("oska::LuaBehavior::") + name;
        const std::string doing = std::string("in ") + name + " of";
        env->reportScriptFailure(function.c_str(), __LINE__, doing.c_str(), path,
                                 gone ? entityName : EntityRef::pathOf(owner()), e.what());
        ok = false;
    }
    for (int i = 0; i < argumentCount; ++i) arguments[i]->ptr = nullptr;
    return ok;
}

bool LuaBehavior::callHookGuarded(std::size_t index, const char* name, ArgumentPusher push, const void* data,
                                  bool* ran) {
    bool destroyed = false;
    bool* outer = m_destroyedFlag;
    m_destroyedFlag = &destroyed;
    callHookOn(index, name, push, data, ran);
    if (destroyed) {
        if (outer) *outer = true;
        return false;
    }
    m_destroyedFlag = outer;
    return true;
}

bool LuaBehavior::callHook(const char* name, ArgumentPusher push, const void* data) {
    bool destroyed = false;
    bool* outer = m_destroyedFlag;
    m_destroyedFlag = &destroyed;
    bool ok = true;
    // The count is read again before every script: a hook may attach more.
    // A script that fails stops its own call alone: the scripts after it
    // still run theirs.
    for (std::size_t i = 0; i < m_scripts.size(); ++i) {
        ok = callHookOn(i, name, push, data) && ok;
        if (destroyed) {
            if (outer) *outer = true;
            return false;
        }
    }
    m_destroyedFlag = outer;
    return ok;
}

void LuaBehavior::addScript(const AssetHandle<LuaRef>& script) {
    for (const AssetHandle<LuaRef>& held : m_scripts) {
        if (held.entry() == script.entry()) return;
    }
    ScriptEnvironment* env = environment();
    if (!env || !script.entry()) return;
    if (script.isLoaded() && script.get()->type() != LUA_TTABLE) {
        log(LOG_WARNING, "oska::LuaBehavior::addScript", __LINE__,
            "The script [%s] did not make a table; it has no hooks.", scriptPath(script).c_str());
    }
    m_scripts.push_back(script);
    m_switchedOff.push_back(false);
    lua_newtable(env->state());
    m_instances.push_back(LuaRef::fromTop(env->state()));
    callHookGuarded(m_scripts.size() - 1, "onInit", nullptr, nullptr);
}

std::string LuaBehavior::scriptFilePath(std::size_t index) const {
    return index < m_scripts.size() ? scriptPath(m_scripts[index]) : std::string();
}

bool LuaBehavior::removeScript(std::size_t index) {
    if (index >= m_scripts.size()) return true;
    if (!callHookGuarded(index, "onDeInit", nullptr, nullptr)) return false;
    if (index >= m_scripts.size()) return true;
    m_scripts[index] = std::move(m_scripts.back());
    m_scripts.pop_back();
    m_instances[index] = std::move(m_instances.back());
    m_instances.pop_back();
    m_switchedOff[index] = m_switchedOff.back();
    m_switchedOff.pop_back();
    return true;
}

void LuaBehavior::onKeyDown(const KeyEvent& key) { callHook("onKeyDown", pushKeyEvent, &key); }
void LuaBehavior::onKeyHeld(const KeyEvent& key) { callHook("onKeyHeld", pushKeyEvent, &key); }
void LuaBehavior::onKeyUp(const KeyEvent& key) { callHook("onKeyUp", pushKeyEvent, &key); }
void LuaBehavior::onUpdate(float dt) { callHook("onUpdate", pushNumber, &dt); }
void LuaBehavior::onCollisionEnter(const CollisionEvent& e) { callHook("onCollisionEnter", pushCollision, &e); }
void LuaBehavior::onCollisionStay(const CollisionEvent& e) { callHook("onCollisionStay", pushCollision, &e); }
void LuaBehavior::onCollisionExit(const CollisionEvent& e) { callHook("onCollisionExit", pushCollision, &e); }
void LuaBehavior::onEvent(const Event& event) { callHook("onEvent", pushEvent, &event); }

namespace {

constexpr const char* kScriptList = "__scriptList__";

// Records the keys io.load reads until the scope ends (none when null).
class KeysReadScope {
public:
    explicit KeysReadScope(std::vector<std::string>* keys) : m_outer(lua_api::t_ioKeysRead) {
        lua_api::t_ioKeysRead = keys;
    }
    ~KeysReadScope() { lua_api::t_ioKeysRead = m_outer; }
    KeysReadScope(const KeysReadScope&) = delete;
    KeysReadScope& operator=(const KeysReadScope&) = delete;

private:
    std::vector<std::string>* m_outer;
};

// The scripts a behaviour's data lists, in order. Read from content (a file
// marked), what does not fit is said where it is, and what can be kept is:
// a single path given as text is a list of one; an element that is no text
// is left out. A key that is neither the list nor a script's own data (a
// script's path, "....lua") is a slip for the list, said with its name.
std::vector<std::string> scriptListOf(const JsonValue& data) {
    std::vector<std::string> names;
    if (!data.isObject()) return names;
    const bool content = !t_assetSource.file.empty();
    if (content) {
        static constexpr std::string_view kKnown[] = {kScriptList};
        for (const auto& entry : data.getObject()) {
            const std::string_view key(entry.key);
            // "m_UpdateFrequency" is read for every behaviour by Behavior itself.
            if (key == kScriptList || key == "m_UpdateFrequency" ||
                (key.size() > 4 && key.substr(key.size() - 4) == ".lua"))
                continue;
            reportUnknownJsonKey(key, "field", kKnown, 1);
        }
    }
    const JsonValue* list = data.find(kScriptList);
    if (!list || list->isNull()) return names;
    const AssetSourceField field(kScriptList);
    if (list->isString()) {
        if (content) {
            reportContentMistake("oska::LuaBehavior::deserialize", __LINE__,
                                 "the value %s is text, not a list of scripts; it is read as a list of that one "
                                 "script.",
                                 jsonValueAsWritten(*list).c_str());
        }
        names.push_back(list->getString());
        return names;
    }
    if (!list->isArray()) {
        if (content) {
            reportContentMistake("oska::LuaBehavior::deserialize", __LINE__,
                                 "the value %s is %s, not a list of scripts; no script is attached.",
                                 jsonValueAsWritten(*list).c_str(), jsonKindName(list->kind()));
        }
        return names;
    }
    for (const JsonValue& name : list->getArray()) {
        if (name.isString()) {
            names.push_back(name.getString());
        } else if (content) {
            reportContentMistake("oska::LuaBehavior::deserialize", __LINE__,
                                 "the value %s is %s, not a script's path; it is left out.",
                                 jsonValueAsWritten(name).c_str(), jsonKindName(name.kind()));
        }
    }
    return names;
}

}  // namespace

void LuaBehavior::deserialize(JsonValue& data) {
    Entity* entity = owner();
    // Names first: attaching may run hooks that change the data's owner.
    const std::vector<std::string> names = scriptListOf(data);
    if (entity) {
        // Entity::addLuaBehavior refuses a path outside the assets folder.
        const AssetSourceField field("__scriptList__");
        for (const std::string& name : names) {
            bool destroyed = false;
            bool* outer = m_destroyedFlag;
            m_destroyedFlag = &destroyed;
            entity->addLuaBehavior(name);
            if (destroyed) {
                if (outer) *outer = true;
                return;
            }
            m_destroyedFlag = outer;
        }
    }
    // Read from content, every key of a script's data that its onIO does
    // not read is said, and so is the data of a script not listed.
    const bool content = !t_assetSource.file.empty();
    if (content) sayDataOfUnlistedScripts(data, names);
    for (std::size_t i = 0; i < m_scripts.size(); ++i) {
        const std::string path = scriptPath(m_scripts[i]);
        JsonValue* member = data.find(path);
        if (!member) continue;
        // What the script reads is reported under its data's key.
        const AssetSourceField field(path);
        if (!scriptHasFunction(i, "onIO")) {
            if (content && member->isObject()) sayKeysNotRead(*member, {});
            continue;
        }
        std::vector<std::string> keysRead;
        bool ran = false;
        {
            const KeysReadScope recording(content ? &keysRead : nullptr);
            IoArguments arguments{member, "load"};
            if (!callHookGuarded(i, "onIO", pushIoArguments, &arguments, &ran)) return;
        }
        // A call that failed, was stopped or did not run (its hook switched
        // off) may have read only some keys.
        if (content && ran && member->isObject()) sayKeysNotRead(*member, keysRead);
    }
}

void LuaBehavior::sayDataOfUnlistedScripts(const JsonValue& data, const std::vector<std::string>& listed) const {
    if (!data.isObject()) return;
    for (const auto& entry : data.getObject()) {
        const std::string_view key(entry.key);
        if (key.size() <= 4 || key.substr(key.size() - 4) != ".lua") continue;
        const bool isListed = std::find(listed.begin(), listed.end(), key) != listed.end() ||
                              std::any_of(m_scripts.begin(), m_scripts.end(),
                                          [&](const AssetHandle<LuaRef>& s) { return scriptPath(s) == key; });
        if (isListed) continue;
        const AssetSourceField field(key);
        reportContentMistake("oska::LuaBehavior::deserialize", __LINE__,
                             "the script [%s] is not in \"__scriptList__\"; its data is not read, and a save leaves "
                             "it out.",
                             printableExcerpt(key, SaidOnce::kLongest).c_str());
    }
}

void LuaBehavior::sayKeysNotRead(const JsonValue& member, const std::vector<std::string>& keysRead) {
    std::vector<std::string_view> names(keysRead.begin(), keysRead.end());
    for (const auto& entry : member.getObject()) {
        const std::string_view key(entry.key);
        if (std::find(names.begin(), names.end(), key) != names.end()) continue;
        reportUnknownJsonKey(key, "field", names.data(), names.size());
    }
}

void LuaBehavior::serialize(JsonValue& out) {
    if (!out.isObject()) out.setObject();
    for (std::size_t i = 0; i < m_scripts.size(); ++i) {
        if (!scriptHasFunction(i, "onIO")) continue;
        IoArguments arguments{&out[scriptPath(m_scripts[i])], "save"};
        if (!callHookGuarded(i, "onIO", pushIoArguments, &arguments)) return;
    }
    JsonValue list;
    list.setArray();
    for (const AssetHandle<LuaRef>& script : m_scripts) {
        if (script.entry()) list.append(JsonValue(script.entry()->path));
    }
    out["__scriptList__"] = std::move(list);
}

}  // namespace oska
