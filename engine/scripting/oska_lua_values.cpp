/*
 * Passes entity pushes and lookups on to their namesakes in the lua namespace.
 */
#include "engine/scripting/oska_lua_values.h"

#include "engine/scripting/oska_lua.h"

namespace oska {

void pushEntity(lua_State* L, Entity* entity) { lua::pushEntity(L, entity); }

Entity* toEntity(lua_State* L, int index) {
    try {
        return lua::toEntity(L, index);
    } catch (const lua::Error&) {
        // Only lua::Error becomes null; any other exception still reaches the caller.
        return nullptr;
    }
}

}  // namespace oska
