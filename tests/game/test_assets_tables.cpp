/*
 * Checks the game's index-based material and sound lookups against name lists written out here,
 * then what preloading and release do to handle counts. Most tests build their own headless game,
 * since the lookups need an engine to return anything; one leaves it out on purpose and counts the
 * asserts. The list position is the row number, so the loops pass the same index to the game's
 * table and to the expected list. The last two tests read the count on an asset's entry to tell an
 * asset that is merely registered from one that a handle still holds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "game/ks_assets_tables.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// The rows as the game's data names them (file names are case-sensitive).
const char* const kExpectedMaterials[] = {
    "assets/materials/Zivi.material.json",
    "assets/materials/girl.material.json",
    "assets/materials/drone.material.json",
    "assets/materials/eye.material.json",
    "assets/materials/bullet.material.json",
    "assets/materials/chargedhorns.material.json",
    "assets/materials/dronecharged.material.json",
    "assets/materials/eyecharged.material.json",
    "assets/materials/background_prison.material.json",
    "assets/materials/background_city.material.json",
    "assets/materials/background_prisonVS.material.json",
    "assets/materials/city_building1.material.json",
    "assets/materials/city_building2.material.json",
    "assets/materials/city_building3.material.json",
    "assets/materials/city_building4.material.json",
    "assets/materials/city_building5.material.json",
    "assets/materials/city_floatingplatform.material.json",
    "assets/materials/city_streetlamp.material.json",
    nullptr,
    "assets/materials/spin_crash.material.json",
    "assets/materials/cutter.material.json",
    "assets/materials/barbed_wire.material.json",
    "assets/materials/vending_machine_on.material.json",
    "assets/materials/vending_machine_off.material.json",
    "assets/materials/health_pickup.material.json",
    "assets/materials/shield.material.json",
};
// The null entry counts as a row: it keeps place 18, so spin_crash stays at 19 and the last row is
// 25. A size mismatch stops the build, which also keeps the loop over kMaterialCount inside this
// array.
static_assert(std::size(kExpectedMaterials) == game::kMaterialCount);

const char* const kExpectedSounds[] = {"footstep", "laser", "warningnoise", "droneexplosion", "droneidle"};
static_assert(std::size(kExpectedSounds) == game::kSoundCount);

}  // namespace

TEST(MaterialTable, EveryRowGivesItsRegisteredMaterial) {
    test::HeadlessGame game;
    for (int i = 0; i < game::kMaterialCount; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        AssetHandle<RenderMaterial2> material = game::getMaterial(i);
        // The null row has no entry, so it must leave the loop before the checks below read the
        // entry's name.
        if (!kExpectedMaterials[i]) {
            EXPECT_EQ(game::materialPath(i), nullptr);
            EXPECT_EQ(material.entry(), nullptr);
            EXPECT_FALSE(material.isLoaded());
            continue;
        }
        ASSERT_STREQ(game::materialPath(i), kExpectedMaterials[i]);
        ASSERT_TRUE(material.isLoaded());
        EXPECT_EQ(material.entry()->name, kExpectedMaterials[i]);
        // A second lookup holds the same registered material.
        EXPECT_EQ(game::getMaterial(i), material);
    }
}

TEST(MaterialTable, RowsOutsideTheTableAndRow18AreEmpty) {
    test::HeadlessGame game;
    // One index below the table, the empty row inside it, the first index past the last row (25),
    // and one far outside.
    for (int index : {-1, 18, 26, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(game::getMaterial(index).entry(), nullptr);
    }
    EXPECT_EQ(game::getMaterial(19).entry()->name, "assets/materials/spin_crash.material.json");
}

TEST(SoundTable, RowsNameTheSoundEffectsAndPassTheLoopFlagOn) {
    test::HeadlessGame game;
    // The first lookup loads the sound with the flag asked for (the audio
    // system then keeps it loaded).
    AssetHandle<AudioStream> looping = game::getSound(0, true);
    // An assert rather than an expect, because the next line reads through the handle.
    ASSERT_TRUE(looping.isLoaded());
    EXPECT_TRUE(looping->looping);
    AssetHandle<AudioStream> once = game::getSound(1, false);
    ASSERT_TRUE(once.isLoaded());
    EXPECT_FALSE(once->looping);

    for (int i = 0; i < game::kSoundCount; ++i) {
        SCOPED_TRACE(kExpectedSounds[i]);
        ASSERT_STREQ(game::soundName(i), kExpectedSounds[i]);
        // Row 0 was first asked for with looping on and is asked for here with it off, so this
        // loop checks names only, not the flag.
        AssetHandle<AudioStream> sound = game::getSound(i, false);
        ASSERT_TRUE(sound.isLoaded());
        EXPECT_EQ(sound.entry()->name, kExpectedSounds[i]);
    }
    for (int index : {-1, 5}) EXPECT_EQ(game::getSound(index, true).entry(), nullptr);
}

TEST(MaterialTable, WithoutAnEngineLookupsAreEmpty) {
    test::AssertCapture asserts;
    EXPECT_EQ(game::getMaterial(0).entry(), nullptr);
    EXPECT_EQ(game::getSound(0).entry(), nullptr);
    game::preloadAssets();
    // One assert from each of the three calls above: material lookup, sound lookup and preload.
    EXPECT_EQ(asserts.entries().size(), 3u);
}

TEST(PreloadedAssets, TheGasSheetIsRegisteredButNotHeld) {
    test::HeadlessGame game;
    game::preloadAssets();
    // Looks the entry up without taking a handle, so the count read below is not raised by the
    // test itself. It has to come before getSpriteSheet, whose handle would count.
    AssetEntry* entry = game.engine().assets().findEntry("NebulousGas_Spritesheet");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->path, "assets/animations/Nebulous_Gas.spritesheet.json");
    EXPECT_EQ(entry->count(), 0u);
    // The next lookup loads it again.
    AssetHandle<SpriteSheet> sheet = game.engine().assets().getSpriteSheet("NebulousGas_Spritesheet");
    EXPECT_TRUE(sheet.isLoaded());
}

TEST(PreloadedAssets, ReleaseEmptiesEveryStaticHandle) {
    test::HeadlessGame game;
    for (const auto& sheet : game::spriteSheetHandles()) EXPECT_EQ(sheet.entry(), nullptr);
    for (const auto& sound : game::soundHandles()) EXPECT_EQ(sound.entry(), nullptr);

    Assets& assets = game.engine().assets();
    game::preloadAssets();
    game::spriteSheetHandles()[0] = assets.getSpriteSheet("NebulousGas_Spritesheet");
    // A second slot shares the sheet, so its count is 2 and release must clear both slots to bring
    // it to 0.
    game::spriteSheetHandles()[25] = game::spriteSheetHandles()[0];
    game::soundHandles()[0] = game::getSound(0);
    // Slot and row need not match: slot 3 takes row 4, droneidle.
    game::soundHandles()[3] = game::getSound(4);
    // Plain entry pointers add nothing to the counts and still give access to them once the
    // handles are emptied.
    AssetEntry* sheet = game::spriteSheetHandles()[0].entry();
    AssetEntry* footstep = game::soundHandles()[0].entry();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(footstep, nullptr);
    EXPECT_EQ(sheet->count(), 2u);
    // The audio system keeps its own handle to every loaded sound.
    const std::uint16_t footstepCount = footstep->count();

    game::releasePreloadedAssets();
    for (const auto& handle : game::spriteSheetHandles()) EXPECT_EQ(handle.entry(), nullptr);
    for (const auto& handle : game::soundHandles()) EXPECT_EQ(handle.entry(), nullptr);
    EXPECT_EQ(sheet->count(), 0u);
    // Only slot 0 held the footstep among the static handles, so release takes away exactly one.
    EXPECT_EQ(footstep->count(), footstepCount - 1);
}
