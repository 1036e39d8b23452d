// The level objects' data: every field survives a save and a load, and data
// without a key gives the behaviour's data default, which may differ from
// what its constructor gives.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_raycast_test.h"
#include "game/behaviors/ks_turret.h"
#include "game/behaviors/ks_utilities.h"
#include "support/oska_behaviour_data.h"
#include "support/oska_headless_game.h"

using namespace oska;

using test::the;
using DataCase = test::BehaviourDataCase;
using LevelBehaviourData = test::BehaviourDataTest;

TEST_F(LevelBehaviourData, SaveAndLoadKeepEveryField) {
    // A case names the behaviour, gives a function that builds it with chosen values on one
    // entity, and one that compares that entity (a) with the one loaded from its data (b). Most of
    // the chosen values differ from the defaults, so a field lost on the way shows up.
    const DataCase cases[] = {
        {"Turret",
         [](Entity& e) -> Behavior* {
             auto* t = e.add<game::Turret>();
             t->setDegrees(135.0f);
             // Code and data both default to a period of 1 and a distance of 100, so 0.4 and 17.5
             // can only come through the saved data.
             t->setPeriod(0.4f);
             t->setTriggerDistance(17.5f);
             t->bulletData().bullet_prefab.prefab_path = "tests/data/prefabs/bullet_plain.prefab.json";
             t->bulletData().speed = 6.5f;
             t->bulletData().life_time = 2.25f;
             t->bulletData().spawn_offset = {0.5f, -1.0f};
             return t;
         },
         [](Entity& a, Entity& b) {
             game::Turret& x = the<game::Turret>(a);
             game::Turret& y = the<game::Turret>(b);
             // Floats are compared exactly, though 0.4 has no exact binary form: the saved text
             // has to hold enough digits to read back the same float.
             EXPECT_EQ(y.degrees(), x.degrees());
             EXPECT_EQ(y.period(), x.period());
             EXPECT_EQ(y.triggerDistance(), x.triggerDistance());
             EXPECT_EQ(y.bulletData().bullet_prefab.prefab_path, x.bulletData().bullet_prefab.prefab_path);
             EXPECT_EQ(y.bulletData().speed, x.bulletData().speed);
             EXPECT_EQ(y.bulletData().life_time, x.bulletData().life_time);
             EXPECT_EQ(y.bulletData().spawn_offset, x.bulletData().spawn_offset);
             // The owner has to be the entity the loaded turret sits on, not the one it was saved
             // from.
             EXPECT_EQ(y.bulletData().owner, &b);
         }},
        {"ArenaStarterBehavior",
         [](Entity& e) -> Behavior* {
             auto* s = e.add<game::ArenaStarterBehavior>();
             s->setOffset({1.5f, -2.0f});
             // 7.25 differs from both fallbacks, 5 in the constructor and 3 in the data, so it
             // can't be mistaken for either.
             s->setRadius(7.25f);
             s->setBlockThickness(0.75f);
             return s;
         },
         [](Entity& a, Entity& b) {
             auto& x = the<game::ArenaStarterBehavior>(a);
             auto& y = the<game::ArenaStarterBehavior>(b);
             EXPECT_EQ(y.offset(), x.offset());
             EXPECT_EQ(y.radius(), x.radius());
             EXPECT_EQ(y.blockThickness(), x.blockThickness());
             // Compared as text, since the names are C strings and EXPECT_EQ would compare their
             // addresses.
             EXPECT_STREQ(y.blockMaterial().name(), x.blockMaterial().name());
         }},
        {"Auto Tiler",
         [](Entity& e) -> Behavior* {
             auto* t = e.add<game::AutoTiler>();
             // Differs from (1, 1), the size taken when the data has none.
             t->setTileSize({2.5f, 0.75f});
             t->setUpdateCollider(false);
             return t;
         },
         [](Entity& a, Entity& b) {
             EXPECT_EQ(the<game::AutoTiler>(b).tileSize(), the<game::AutoTiler>(a).tileSize());
             EXPECT_EQ(the<game::AutoTiler>(b).updatesCollider(), the<game::AutoTiler>(a).updatesCollider());
         }},
        {"SpriteColorInterp",
         [](Entity& e) -> Behavior* {
             auto* c = e.add<game::SpriteColorInterp>();
             c->gradient() = ColorInterpolation(Color(0.5f, 0.25f, 1.0f, 1.0f));
             // Adds a second key to the one the gradient was made with. Its red of 2.0 is above 1,
             // so a clamp in the save or the load would show as a mismatch.
             c->gradient().addKey(Color(2.0f, 0.0f, 0.0f, 0.5f), 0.6f, false);
             c->setCurrentTime(0.35f);
             c->setTimescale(-0.5f);
             return c;
         },
         [](Entity& a, Entity& b) {
             auto& x = the<game::SpriteColorInterp>(a);
             auto& y = the<game::SpriteColorInterp>(b);
             EXPECT_EQ(y.currentTime(), x.currentTime());
             EXPECT_EQ(y.timescale(), x.timescale());
             // Stops here on a wrong count, because the loop below indexes two keys.
             ASSERT_EQ(y.gradient().colors.size(), 2u);
             for (std::size_t i = 0; i < 2; ++i) {
                 EXPECT_EQ(y.gradient().colors[i].c, x.gradient().colors[i].c);
                 EXPECT_EQ(y.gradient().colors[i].t, x.gradient().colors[i].t);
                 EXPECT_EQ(y.gradient().colors[i].i, x.gradient().colors[i].i);
             }
             EXPECT_EQ(y.gradient().uid_track, x.gradient().uid_track);
         }},
        {"AudioToEntity",
         [](Entity& e) -> Behavior* {
             auto* a = e.add<game::AudioToEntity>();
             JsonValue data;
             JsonValue::parse(data, R"({"inner radius": 2.5, "outer radius": 11, "max_volume": 55,
                                        "sound name": "arenasound"})");
             // Set through its own load instead of setters, so the values make two trips: from
             // this text into a, then from a's saved data into b.
             a->load(&data, false);
             return a;
         },
         [](Entity& a, Entity& b) {
             auto& x = the<game::AudioToEntity>(a);
             auto& y = the<game::AudioToEntity>(b);
             EXPECT_EQ(y.innerRadius(), x.innerRadius());
             EXPECT_EQ(y.outerRadius(), x.outerRadius());
             EXPECT_EQ(y.maxVolume(), x.maxVolume());
             // Checked against the text itself: if the first load had lost the name, a and b could
             // still agree.
             EXPECT_EQ(y.soundName(), "arenasound");
         }},
        {"RaycastTestBehavior",
         [](Entity& e) -> Behavior* { return e.add<game::RaycastTest>(glm::vec2(0.0f, -2.0f), 9.5f, 1u | 8u); },
         [](Entity& a, Entity& b) {
             // The direction went in as (0, -2) and has to come back with unit length, so it is
             // checked against a literal and not against a.
             EXPECT_EQ(the<game::RaycastTest>(b).direction(), glm::vec2(0.0f, -1.0f));
             EXPECT_EQ(the<game::RaycastTest>(b).length(), the<game::RaycastTest>(a).length());
             // 1 | 8 = 9: two separate bits, neither of them the default 4.
             EXPECT_EQ(the<game::RaycastTest>(b).mask(), 9u);
         }},
        {"Attach To Camera", [](Entity& e) -> Behavior* { return e.add<game::AttachToCamera>(); },
         [](Entity&, Entity& b) { EXPECT_EQ(the<game::AttachToCamera>(b).offset(), glm::vec2(1.0f, 1.0f)); }},
        {"Gif Stream Control", [](Entity& e) -> Behavior* { return e.add<game::GifStreamingControl>(); },
         [](Entity&, Entity& b) { EXPECT_TRUE(the<game::GifStreamingControl>(b).isPaused()); }},
    };

    for (const DataCase& c : cases) expectRoundTrip(c);
}

// Made by name from an empty object each behaviour takes its data defaults;
// made in code it takes its constructor values.
TEST_F(LevelBehaviourData, DataDefaultsAndConstructorValues) {
    Entity* inCode = area.createEntity("In Code");
    // Has to come before AutoTiler is added: its constructor takes the tile size from the scale of
    // the sprite already there, here (4, 2).
    inCode->addComponent<SpriteComponent>()->transform.setScale({4.0f, 2.0f, 1.0f});
    const game::Turret* turret = inCode->add<game::Turret>();
    const game::ArenaStarterBehavior* arena = inCode->add<game::ArenaStarterBehavior>();
    const game::AutoTiler* tiler = inCode->add<game::AutoTiler>();
    game::SpriteColorInterp* interp = inCode->add<game::SpriteColorInterp>();
    const game::AudioToEntity* audio = inCode->add<game::AudioToEntity>();
    const game::RaycastTest* ray = inCode->add<game::RaycastTest>();

    EXPECT_FLOAT_EQ(turret->degrees(), 0.0f);
    EXPECT_FLOAT_EQ(turret->period(), 1.0f);
    EXPECT_FLOAT_EQ(turret->triggerDistance(), 100.0f);
    // Compared as a whole, so an extra flag fails as much as a missing one.
    EXPECT_EQ(turret->flags(), FRAME_HOOKS);
    // 5 in code, but 3 when loaded from empty data below; the two defaults are separate values, so
    // changing one must not be taken to change the other.
    EXPECT_FLOAT_EQ(arena->radius(), 5.0f);
    EXPECT_FLOAT_EQ(arena->blockThickness(), 0.5f);
    EXPECT_EQ(arena->offset(), glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(tiler->tileSize(), glm::vec2(4.0f, 2.0f));
    // No keys from the constructor, whereas an empty object gives one.
    EXPECT_TRUE(interp->gradient().colors.empty());
    EXPECT_FLOAT_EQ(interp->timescale(), 1.0f);
    // 100 here and 0 for the outer radius; from empty data the volume and both radii are 3.
    EXPECT_FLOAT_EQ(audio->maxVolume(), 100.0f);
    EXPECT_FLOAT_EQ(audio->outerRadius(), 0.0f);
    EXPECT_EQ(ray->direction(), glm::vec2(1.0f, 0.0f));
    EXPECT_FLOAT_EQ(ray->length(), 4.0f);
    EXPECT_EQ(ray->mask(), 4u);

    Entity* fromData = area.createEntity("From Data");
    // These are the names data uses, which can differ from the class: AutoTiler is "Auto Tiler"
    // and RaycastTest is "RaycastTestBehavior".
    for (const char* name : {"Turret", "ArenaStarterBehavior", "Auto Tiler", "SpriteColorInterp", "AudioToEntity",
                             "RaycastTestBehavior", "Attach To Camera", "Gif Stream Control"}) {
        JsonValue empty;
        // Makes it an object without keys, so lookups miss and the data defaults apply.
        empty.setObject();
        behaviors().createBehavior(name, *fromData, empty, false);
    }
    // A name that creates nothing fails the test here, before the pointer is used.
    ASSERT_NE(fromData->get<game::Turret>(), nullptr);
    EXPECT_FLOAT_EQ(fromData->get<game::Turret>()->period(), 1.0f);
    EXPECT_FLOAT_EQ(fromData->get<game::Turret>()->triggerDistance(), 100.0f);
    ASSERT_NE(fromData->get<game::ArenaStarterBehavior>(), nullptr);
    EXPECT_FLOAT_EQ(fromData->get<game::ArenaStarterBehavior>()->radius(), 3.0f);
    EXPECT_FLOAT_EQ(fromData->get<game::ArenaStarterBehavior>()->blockThickness(), 0.5f);
    ASSERT_NE(fromData->get<game::AutoTiler>(), nullptr);
    // No sprite was added to this entity, and the size is (1, 1) instead of the (4, 2) seen in
    // code.
    EXPECT_EQ(fromData->get<game::AutoTiler>()->tileSize(), glm::vec2(1.0f, 1.0f));
    ASSERT_NE(fromData->get<game::SpriteColorInterp>(), nullptr);
    EXPECT_EQ(fromData->get<game::SpriteColorInterp>()->gradient().colors.size(), 1u);
    ASSERT_NE(fromData->get<game::AudioToEntity>(), nullptr);
    EXPECT_FLOAT_EQ(fromData->get<game::AudioToEntity>()->maxVolume(), 3.0f);
    EXPECT_FLOAT_EQ(fromData->get<game::AudioToEntity>()->innerRadius(), 3.0f);
    EXPECT_FLOAT_EQ(fromData->get<game::AudioToEntity>()->outerRadius(), 3.0f);
    ASSERT_NE(fromData->get<game::RaycastTest>(), nullptr);
    EXPECT_EQ(fromData->get<game::RaycastTest>()->direction(), glm::vec2(1.0f, 0.0f));
    EXPECT_FLOAT_EQ(fromData->get<game::RaycastTest>()->length(), 4.0f);
    EXPECT_EQ(fromData->get<game::RaycastTest>()->mask(), 4u);
    EXPECT_NE(fromData->get<game::AttachToCamera>(), nullptr);
    EXPECT_NE(fromData->get<game::GifStreamingControl>(), nullptr);
}

// Values of the wrong kind never throw out of a load: each falls back to its
// default.
TEST_F(LevelBehaviourData, WrongKindsLoadWithDefaults) {
    Entity* e = area.createEntity("Odd Data");
    for (const char* name : {"Turret", "ArenaStarterBehavior", "Auto Tiler", "SpriteColorInterp", "AudioToEntity",
                             "RaycastTestBehavior"}) {
        SCOPED_TRACE(name);
        JsonValue odd;
        // One text serves all six behaviours, with keys for each of them. It has to parse, so that
        // what is tested is a well-formed value of the wrong kind and not broken JSON.
        ASSERT_TRUE(JsonValue::parse(odd, R"({"Degrees": "x", "Timer": [], "Distance": {}, "m_BulletData": 4,
            "offset": 3, "radius": "r", "block thickness": null, "block material": 7, "x": "a", "y": true,
            "colors": "red", "time": "t", "timescale": {}, "inner radius": [], "outer radius": "o",
            "max_volume": null, "sound name": 5, "Direction": "left", "Length": false, "RaycastAgainst": "all"})"));
        // Returning at all is part of the check: an exception leaving this call would fail the
        // test.
        behaviors().createBehavior(name, *e, odd, false);
    }
    EXPECT_FLOAT_EQ(e->get<game::Turret>()->period(), 1.0f);
    EXPECT_FLOAT_EQ(e->get<game::Turret>()->triggerDistance(), 100.0f);
    // 3, not the constructor's 5: a value of the wrong kind counts like a missing key.
    EXPECT_FLOAT_EQ(e->get<game::ArenaStarterBehavior>()->radius(), 3.0f);
    EXPECT_FLOAT_EQ(e->get<game::ArenaStarterBehavior>()->blockThickness(), 0.5f);
    EXPECT_EQ(e->get<game::AutoTiler>()->tileSize(), glm::vec2(1.0f, 1.0f));
    EXPECT_FLOAT_EQ(e->get<game::SpriteColorInterp>()->timescale(), 1.0f);
    EXPECT_FLOAT_EQ(e->get<game::AudioToEntity>()->outerRadius(), 3.0f);
    // The false given for the length isn't read as 0, nor does the text given for the mask clear
    // it; both keep their defaults.
    EXPECT_FLOAT_EQ(e->get<game::RaycastTest>()->length(), 4.0f);
    EXPECT_EQ(e->get<game::RaycastTest>()->mask(), 4u);
    EXPECT_EQ(e->get<game::RaycastTest>()->direction(), glm::vec2(1.0f, 0.0f));
}
