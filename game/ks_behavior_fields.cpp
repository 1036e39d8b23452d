#include "game/ks_behavior_fields.h"

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"

namespace game {

void refuseNameOfOtherKind(const NamedAssetKind& wanted, std::string& name) {
    oska::Engine* engine = oska::getEngine();
    if (!engine || name.empty()) return;
    oska::Assets& assets = engine->assets();
    const bool accepted =
        wanted.fileKind ? assets.acceptsFileName(name, wanted.fileKind) : assets.acceptsName(name, wanted.type);
    if (!accepted) name.clear();
}

}  // namespace game
