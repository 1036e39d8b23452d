#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_lua_behavior.h"

namespace oska {

LuaBehavior* Entity::addLuaBehavior(const std::string& scriptName) {
    const std::string path = scriptPathInsideAssets(scriptName);
    if (path.empty()) {
        reportContentMistake("oska::Entity::addLuaBehavior", __LINE__,
                             "the script path [%s] is refused: scripts are read from inside the assets folder.",
                             scriptName.c_str());
        return nullptr;
    }
    LuaBehavior* behavior = add<LuaBehavior>();
    Engine* engine = getEngine();
    if (!behavior || !engine) return behavior;
    // A file of another kind (a prefab, a material) is refused by its name
    // rather than read as Lua.
    if (!engine->assets().acceptsName(path, AssetType::LUA_SCRIPT)) return behavior;
    behavior->addScript(engine->assets().loadScript(path));
    return behavior;
}

}  // namespace oska
