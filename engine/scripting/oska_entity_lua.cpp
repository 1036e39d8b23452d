#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_script_environment.h"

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
    std::string failure;
    AssetHandle<LuaRef> script = engine->assets().loadScript(path, &failure);
    // A script that does not load is said once for the entity that wanted
    // it; it is attached all the same (with no hooks), so saving keeps it.
    if (!failure.empty()) {
        if (ScriptEnvironment* env = engine->scriptEnvironment()) {
            env->reportScriptFailure("oska::Entity::addLuaBehavior", __LINE__, "while loading", path,
                                     EntityRef::pathOf(this), failure);
        }
    }
    behavior->addScript(script);
    return behavior;
}

}  // namespace oska
