/*
 * Checks asset names for readField, which calls the two functions in this order on a name the data
 * gave. The first may empty the name, and the second then returns false at once, so a refused name
 * is not also reported as naming nothing.
 */
#include "game/ks_behavior_fields.h"

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"

namespace game {

void refuseNameOfOtherKind(const NamedAssetKind& wanted, std::string& name) {
    oska::Engine* engine = oska::getEngine();
    if (!engine || name.empty()) return;
    oska::Assets& assets = engine->assets();
    // The file kind decides whenever it is set: namingFile fills the type with MATERIAL only as a
    // placeholder, so the type must not be consulted then.
    const bool accepted =
        wanted.fileKind ? assets.acceptsFileName(name, wanted.fileKind) : assets.acceptsName(name, wanted.type);
    if (!accepted) name.clear();
}

bool sayNameOfNothing(const NamedAssetKind& wanted, const std::string& name) {
    oska::Engine* engine = oska::getEngine();
    if (!engine || name.empty()) return false;
    oska::Assets& assets = engine->assets();
    if (wanted.fileKind) {
        const std::string_view kind(wanted.fileKind);
        // Compares the text of the kinds, not their pointers.
        const char* outcome = kind == oska::kPrefabKind           ? "the name is kept, and nothing is spawned from it"
                              : kind == oska::kParticleEffectKind ? "the name is kept, and no effect is shown"
                                                                  : "the name is kept, and nothing is read from it";
        return assets.sayMissingFile(name, kind, outcome);
    }
    const char* outcome = wanted.type == oska::AssetType::AUDIO ? "the name is kept, and no sound plays"
                                                                : "the name is kept, and nothing is made from it";
    return assets.sayNamesNothing(name, wanted.type, outcome);
}

}  // namespace game
