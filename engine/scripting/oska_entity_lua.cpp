#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_lua_behavior.h"

namespace oska {

LuaBehavior* Entity::addLuaBehavior(const std::string& scriptName) {
    LuaBehavior* behavior = add<LuaBehavior>();
    Engine* engine = getEngine();
    if (!behavior || !engine) return behavior;
    behavior->addScript(engine->assets().loadScript(scriptName));
    return behavior;
}

}  // namespace oska
