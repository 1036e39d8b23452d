#include "engine/scripting/oska_lua_behavior.h"

#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_lua_values.h"
#include "engine/scripting/oska_script_environment.h"

namespace oska {

namespace {

ScriptEnvironment* environment() {
    Engine* engine = getEngine();
    return engine ? engine->scriptEnvironment() : nullptr;
}

int pushNumber(lua_State* L, const void* data) {
    lua_pushnumber(L, *static_cast<const float*>(data));
    return 1;
}
int pushPointer(lua_State* L, const void* data) {
    lua_pushlightuserdata(L, const_cast<void*>(data));
    return 1;
}

}  // namespace

LuaBehavior::LuaBehavior(Entity* owner) : Behavior(owner) { setFlags(0xFFFF); }

LuaBehavior::~LuaBehavior() {
    callHook("onDeInit");
    m_instances.clear();
    m_scripts.clear();
}

bool LuaBehavior::callHookOn(std::size_t index, const char* name, ArgumentPusher push, const void* data) {
    ScriptEnvironment* env = environment();
    if (!env || index >= m_scripts.size()) return true;
    const AssetHandle<LuaRef>& script = m_scripts[index];
    if (!OSKA_ASSERT(script.isLoaded() && script.get()->valid(), "An invalid script should NOT be attached.")) {
        return true;
    }
    lua_State* L = env->state();
    script.get()->push();
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_pop(L, 1);
        return true;
    }
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return true;
    }
    pushEntity(L, owner());
    m_instances[index].push();
    int nargs = 2;
    if (push) nargs += push(L, data);
    return env->protectedCall(nargs, 0);
}

bool LuaBehavior::callHook(const char* name, ArgumentPusher push, const void* data) {
    // The count is read again before every script: a hook may attach more.
    for (std::size_t i = 0; i < m_scripts.size(); ++i) {
        if (!callHookOn(i, name, push, data)) return false;
    }
    return true;
}

void LuaBehavior::addScript(const AssetHandle<LuaRef>& script) {
    for (const AssetHandle<LuaRef>& held : m_scripts) {
        if (held.entry() == script.entry()) return;
    }
    ScriptEnvironment* env = environment();
    if (!env) return;
    m_scripts.push_back(script);
    lua_newtable(env->state());
    m_instances.push_back(LuaRef::fromTop(env->state()));
    callHookOn(m_scripts.size() - 1, "onInit");
}

void LuaBehavior::removeScript(std::size_t index) {
    if (index >= m_scripts.size()) return;
    callHookOn(index, "onDeInit");
    m_scripts[index] = std::move(m_scripts.back());
    m_scripts.pop_back();
    m_instances[index] = std::move(m_instances.back());
    m_instances.pop_back();
}

void LuaBehavior::onKeyDown(const KeyEvent& key) { callHook("onKeyDown", pushPointer, &key); }
void LuaBehavior::onKeyHeld(const KeyEvent& key) { callHook("onKeyHeld", pushPointer, &key); }
void LuaBehavior::onKeyUp(const KeyEvent& key) { callHook("onKeyUp", pushPointer, &key); }
void LuaBehavior::onUpdate(float dt) { callHook("onUpdate", pushNumber, &dt); }
void LuaBehavior::onCollisionEnter(const CollisionEvent& e) { callHook("onCollisionEnter", pushPointer, &e); }
void LuaBehavior::onCollisionStay(const CollisionEvent& e) { callHook("onCollisionStay", pushPointer, &e); }
void LuaBehavior::onCollisionExit(const CollisionEvent& e) { callHook("onCollisionExit", pushPointer, &e); }
void LuaBehavior::onEvent(const Event& event) { callHook("onEvent", pushPointer, &event); }

void LuaBehavior::deserialize(JsonValue&) {
    // The script list and the scripts' own data come with the asset manager.
}

void LuaBehavior::serialize(JsonValue& out) {
    JsonValue list;
    list.setArray();
    for (const AssetHandle<LuaRef>& script : m_scripts) {
        if (script.entry()) list.append(JsonValue(script.entry()->path));
    }
    out["__scriptList__"] = std::move(list);
}

}  // namespace oska
