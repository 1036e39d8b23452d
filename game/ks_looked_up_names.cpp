#include "game/ks_looked_up_names.h"

#include <iterator>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"

namespace game {

namespace {

constexpr const char* kStartScreenFile = "assets/areas/_engine/StartScreen.area.json";
constexpr const char* kWinScreenFile = "assets/areas/_engine/WinScreen.area.json";
constexpr const char* kSplashScreenFile = "assets/areas/_engine/SplashScreen.area.json";

constexpr LookedUpName kNames[] = {
    {kPlayerOneName, nullptr, {nullptr, nullptr},
     "the tether, enemy aim, deaths, checkpoint restarts, the HUD, cheats"},
    {kPlayerTwoName, nullptr, {nullptr, nullptr}, "the tether, enemy aim, deaths, checkpoint restarts, cheats"},
    {kPlayerMaskName, nullptr, {kPlayerOneName, kPlayerTwoName}, "the mask's animation"},
    {kPlayerCamTargetName, nullptr, {kPlayerOneName, kPlayerTwoName}, "the camera following the aim"},
    {kTitleLayerNames[0], kStartScreenFile, {nullptr, nullptr}, "the title screen's moving layers"},
    {kTitleLayerNames[1], kStartScreenFile, {nullptr, nullptr}, "the title screen's moving layers"},
    {kTitleLayerNames[2], kStartScreenFile, {nullptr, nullptr}, "the title screen's moving layers"},
    {kWinTitleName, kWinScreenFile, {nullptr, nullptr}, "the win screen's title animation"},
    {kSplashLogoName, kSplashScreenFile, {nullptr, nullptr}, "the splash screen's logo fade"},
};

bool inAreaOf(const LookedUpName& entry, const oska::Entity& entity) {
    return !entry.areaFile || entity.area().path() == entry.areaFile;
}

bool underParentOf(const LookedUpName& entry, const oska::Entity* parent) {
    if (!entry.parents[0]) return true;
    if (!parent) return false;
    for (const char* name : entry.parents)
        if (name && parent->name() == name) return true;
    return false;
}

}  // namespace

std::span<const LookedUpName> lookedUpNames() {
    return std::span<const LookedUpName>(std::begin(kNames), std::end(kNames));
}

const LookedUpName* lookedUpNameAt(const oska::Entity& entity, std::string_view name) {
    for (const LookedUpName& entry : kNames) {
        if (name != entry.name || !inAreaOf(entry, entity)) continue;
        if (underParentOf(entry, entity.parent())) return &entry;
    }
    return nullptr;
}

const LookedUpName* lookedUpNameOf(const oska::Entity& entity) { return lookedUpNameAt(entity, entity.name()); }

bool lookedUpNameFound(const LookedUpName& entry, const oska::Entity& near) {
    if (!entry.parents[0]) return near.area().findEntity(entry.name) != nullptr;
    const oska::Entity* parent = near.parent();
    return parent && underParentOf(entry, parent) && parent->findChild(entry.name) != nullptr;
}

}  // namespace game
