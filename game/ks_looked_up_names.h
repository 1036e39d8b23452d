#pragma once
// The entities the game finds by their names, and what it finds each for.
// An entity renamed away from such a name (or a level without one) leaves the
// game without it: the game plays on, but what the entity was found for stops
// working. The editor's Inspector reads this table to say so beside the name
// field. Code that looks an entity up by one of these names takes the name
// from here, so the table and the game say the same.

#include <span>
#include <string_view>

namespace oska {
class Area;
class Entity;
}  // namespace oska

namespace game {

// In any level the game plays.
inline constexpr const char* kPlayerOneName = "Player One";
inline constexpr const char* kPlayerTwoName = "Player Two";
// Children of either player, found under their player.
inline constexpr const char* kPlayerMaskName = "mask";
inline constexpr const char* kPlayerCamTargetName = "ctrg";
// In the screens' own areas.
inline constexpr const char* kTitleLayerNames[3] = {"Ridizev", "Zivi", "Background"};
inline constexpr const char* kWinTitleName = "Title";
inline constexpr const char* kSplashLogoName = "Logo";

struct LookedUpName {
    const char* name;
    // The area file the game looks in; null for any level it plays.
    const char* areaFile;
    // The parent the game looks under: an entity of one of these names
    // (found as above); null for anywhere in the area.
    const char* parents[2];
    // What the game finds it for, as a short plain list ("the tether, enemy
    // aim").
    const char* usedFor;
    // Or the parent known by what drives it (a drone's behaviour, the
    // boss's): null when the names above say it.
    bool (*parentIs)(const oska::Entity& parent);
};

// Every name the game finds an entity by.
std::span<const LookedUpName> lookedUpNames();
// The entry the game would find this entity by, from its own name and where
// it stands (its area's file and its parent); null when none.
const LookedUpName* lookedUpNameOf(const oska::Entity& entity);
// The entry for `name` looked for where this entity stands, as if it bore
// that name; null when the game looks for no such name there.
const LookedUpName* lookedUpNameAt(const oska::Entity& entity, std::string_view name);
// The game finds an entity of that entry's name where it looks for it near
// `near` (in near's area; for a child, under near's parent).
bool lookedUpNameFound(const LookedUpName& entry, const oska::Entity& near);

}  // namespace game
