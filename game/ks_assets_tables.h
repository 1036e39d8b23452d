#pragma once
// Materials and sounds that game code picks by a small index when it builds
// entities in code, the game's static asset handles, and the assets that main
// loads before the first game state and releases at shutdown.

#include <array>
#include <cstdint>

#include "engine/asset_io/oska_asset_handle.h"

namespace oska {
class AudioComponent;
class AudioStream;
class RenderMaterial2;
class SpriteSheet;
}  // namespace oska

namespace game {

inline constexpr std::int32_t kMaterialCount = 26;
inline constexpr std::int32_t kSoundCount = 5;
// The row of the material table that names no material.
inline constexpr std::int32_t kNoMaterialIndex = 18;

// The file that names the material of that row (also the name under which the
// asset manager knows it); null for row 18 and for indices outside the table.
const char* materialPath(std::int32_t index);
// The registered name of the sound effect of that row; null outside the table.
const char* soundName(std::int32_t index);

// The material of that row, loaded on first use; an empty handle for row 18
// and outside the table (the asset manager is not asked then).
oska::AssetHandle<oska::RenderMaterial2> getMaterial(std::int32_t index);
// The sound effect of that row, with the looping flag passed on to the asset
// manager; an empty handle outside the table.
oska::AssetHandle<oska::AudioStream> getSound(std::int32_t index, bool loop = false);

// Adds the effect name to the audio component (when it lacks it) and gives it
// the registered sound effect of that name; without an engine the effect stays
// without a sound.
void mapEffectSound(oska::AudioComponent& audio, const char* effect, const char* sound);

// The game's static handles: the sprite sheets (entry 0 Player One's, entry 1
// Player Two's) and the sound effects (entry 0 Player One's footstep) that the
// code-built player archetypes read. They start empty.
using SpriteSheetHandles = std::array<oska::AssetHandle<oska::SpriteSheet>, 26>;
using SoundHandles = std::array<oska::AssetHandle<oska::AudioStream>, 4>;
SpriteSheetHandles& spriteSheetHandles();
SoundHandles& soundHandles();

// Registers the gas sprite sheet under "NebulousGas_Spritesheet" before the
// first game state. No reference is kept: the sheet is loaded again by the
// first lookup that needs it.
void preloadAssets();
// Releases the static handles (sprite sheets in index order, then the sounds)
// before the engine shuts down, so none outlives the asset manager.
void releasePreloadedAssets();

}  // namespace game
