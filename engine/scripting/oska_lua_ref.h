#pragma once
// A value held in the Lua registry; releasing it removes the reference.

#include <memory>
#include <utility>

#include <lua.hpp>

namespace oska {

// True while the state lives; null for a state the engine's binding layer
// did not make (such states must outlive their references).
std::shared_ptr<const bool> luaStateAliveToken(lua_State* L);

class LuaRef {
public:
    static constexpr int kNone = -2;  // LUA_NOREF

    LuaRef() = default;
    // Takes the value on top of the stack (popping it).
    static LuaRef fromTop(lua_State* L) {
        LuaRef ref;
        ref.m_state = L;
        ref.m_alive = luaStateAliveToken(L);
        ref.m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
        return ref;
    }
    LuaRef(const LuaRef& other) : m_state(other.m_state), m_alive(other.m_alive) {
        if (other.valid()) {
            other.push();
            m_ref = luaL_ref(m_state, LUA_REGISTRYINDEX);
        }
    }
    LuaRef(LuaRef&& other) noexcept
        : m_state(std::exchange(other.m_state, nullptr)),
          m_alive(std::move(other.m_alive)),
          m_ref(std::exchange(other.m_ref, kNone)) {}
    LuaRef& operator=(LuaRef other) noexcept {
        std::swap(m_state, other.m_state);
        std::swap(m_alive, other.m_alive);
        std::swap(m_ref, other.m_ref);
        return *this;
    }
    ~LuaRef() { release(); }

    // Gives the reference back; nothing to do once the state is closed.
    void release() {
        if (valid() && m_ref != LUA_REFNIL) luaL_unref(m_state, LUA_REGISTRYINDEX, m_ref);
        m_ref = kNone;
    }
    bool valid() const { return m_state && m_ref != kNone && (!m_alive || *m_alive); }
    // Pushes the value (nil when there is none).
    void push() const {
        if (valid()) lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref); else if (m_state) lua_pushnil(m_state);
    }
    int type() const {
        if (!valid()) return LUA_TNONE;
        push();
        const int t = lua_type(m_state, -1);
        lua_pop(m_state, 1);
        return t;
    }
    lua_State* state() const { return m_state; }
    int ref() const { return m_ref; }

private:
    lua_State* m_state = nullptr;
    std::shared_ptr<const bool> m_alive;
    int m_ref = kNone;
};

}  // namespace oska
