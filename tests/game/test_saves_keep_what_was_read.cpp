// A save writes back what was read: a value the file held is written back
// as it was unless a line said why not. Before, an Animation's "current
// animation" naming an animation its sheet lacks was saved as "", a
// drone without way-point data was saved at (0, 0) and read back there,
// and a Text's "font" was never read, so a save wrote the default font over
// the author's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_text_component.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

constexpr const char* kLevel = "assets/areas/kept.area.json";

struct SavesKeepWhatWasRead : test::LevelWorldFixture {
    // Reads the level of these entities and writes what was read.
    JsonValue readAndWrite(const std::string& entities, test::LogCapture& log) {
        test::writeTextFile(kLevel, "{\"entities\": [" + entities + "]}");
        log.clear();
        area->load(kLevel);
        JsonValue written;
        area->write(written);
        return written;
    }
    const JsonValue* entityNamed(const JsonValue& level, const std::string& name) {
        const JsonValue* entities = level.find("entities");
        if (!entities || !entities->isArray()) return nullptr;
        for (const JsonValue& e : entities->getArray()) {
            const JsonValue* n = e.find("name");
            if (n && n->isString() && n->getString() == name) return &e;
        }
        return nullptr;
    }
};

TEST_F(SavesKeepWhatWasRead, AnAnimationNamingNoAnimationOfItsSheetIsSaidAndKept) {
    registerSpriteSheet("walker", R"({"Walk": [{"frame_index": 0, "frame_time": 0.1}]})");
    test::LogCapture log;
    const JsonValue written = readAndWrite(
        R"({"name": "Walker", "components": {"Animation": {"spritesheet": "walker", "current animation": "Run"}}})",
        log);
    const std::vector<std::string> lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) + "] field \"Animation/current animation\" of the entity "
                                      "[Walker]: the name [Run] names no animation of the sprite sheet [walker]"}),
              1u)
        << test::joinedLines(lines);
    const JsonValue* walker = entityNamed(written, "Walker");
    ASSERT_NE(walker, nullptr);
    const JsonValue* animation = walker->find("components")->find("Animation");
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->find("current animation")->getString(), "Run");
}

// A drone given no way-point data at all stands where the file puts it, and
// a save and a read leave it there.
TEST_F(SavesKeepWhatWasRead, ADroneWithoutWayPointDataIsReadBackWhereItStood) {
    test::LogCapture log;
    const JsonValue written = readAndWrite(
        R"({"name": "Gunner", "transform": {"position": {"x": 12, "y": -3, "z": 0}},
            "behaviors": {"Gatling Drone": {}}})",
        log);
    Entity* gunner = area->findEntity("Gunner");
    ASSERT_NE(gunner, nullptr);
    EXPECT_EQ(gunner->transform().localPosition(), glm::vec3(12, -3, 0));
    engine.setArea(nullptr);
    area->clearEntities();
    area->flushDestroyed();
    test::writeTextFile(kLevel, JsonValue::toString(written, true));
    area->load(kLevel);
    gunner = area->findEntity("Gunner");
    ASSERT_NE(gunner, nullptr);
    EXPECT_EQ(gunner->transform().localPosition(), glm::vec3(12, -3, 0)) << "read back where it stood, not at 0, 0";
}

// A drone whose spawn point is not where its transform puts it (a file
// edited by hand) stands at the spawn point, and the line names the
// position that is not read, where it is written.
TEST_F(SavesKeepWhatWasRead, ADroneStandingAwayFromItsSpawnPointIsSaid) {
    test::LogCapture log;
    const JsonValue written = readAndWrite(
        R"({"name": "Gunner", "transform": {"position": {"x": 12884901888, "y": -1.5, "z": 0}},
            "behaviors": {"Gatling Drone": {"m_WayPointData": {"spawn_pos": {"x": 465, "y": -1.5}}}}})",
        log);
    const std::vector<std::string> lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) + "] field \"transform/position\" of the entity "
                                      "[Gunner]: the position x 12884901888, y -1.5 is not read: the entity stands "
                                      "at its patrol's spawn point, x 465, y -1.5 (field "
                                      "\"Gatling Drone/m_WayPointData/spawn_pos\")"}),
              1u)
        << test::joinedLines(lines);
    Entity* gunner = area->findEntity("Gunner");
    ASSERT_NE(gunner, nullptr);
    EXPECT_EQ(gunner->transform().localPosition(), glm::vec3(465, -1.5f, 0));
    const JsonValue* saved = entityNamed(written, "Gunner");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->find("transform")->find("position")->find("x")->getNumber(), 465.0);

    // Where the two agree, as a save writes them, nothing is said.
    engine.setArea(nullptr);
    area->clearEntities();
    area->flushDestroyed();
    test::writeTextFile(kLevel, JsonValue::toString(written, true));
    log.clear();
    area->load(kLevel);
    EXPECT_TRUE(test::mistakeLines(log).empty()) << test::joinedLines(test::mistakeLines(log));
}

// A behaviour with no data of its own (the offset Attach To Camera keeps is
// not stored) says each key of its data but its update frequency: none is
// read, and a save leaves it out. Before, a misspelt key passed in silence.
TEST_F(SavesKeepWhatWasRead, ABehaviourWithNoDataOfItsOwnSaysEveryKeyButItsFrequency) {
    test::LogCapture log;
    const JsonValue written = readAndWrite(
        R"({"name": "Moon", "behaviors": {"Attach To Camera": {"m_UpdateFrequency": 2, "m_qUpdateFrequency": 3}}})",
        log);
    const std::vector<std::string> lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) +
                                      "] field \"Attach To Camera/m_qUpdateFrequency\" of the entity [Moon]",
                                      "(did you mean \"m_UpdateFrequency\"?)"}),
              1u)
        << test::joinedLines(lines);
    EXPECT_EQ(lines.size(), 1u) << test::joinedLines(lines);
    const JsonValue* moon = entityNamed(written, "Moon");
    ASSERT_NE(moon, nullptr);
    const JsonValue* data = moon->find("behaviors")->find("Attach To Camera");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->find("m_UpdateFrequency")->getNumber(), 2.0);
}

// The player's movement sets its jump trail's emitter from the trail's
// effect file: values the level holds for it besides are said as not read.
TEST_F(SavesKeepWhatWasRead, AJumpTrailsEmitterValuesTheEffectReplacesAreSaid) {
    test::writeTextFile("assets/particle_fx/JumpTrailVFXCyan.pfx", R"({"random_influence": {"x": 0, "y": 0.5}})");
    const std::string player = R"({"name": "Player One", "children": [{"name": "mask"}, {"name": "Jump Trail",
        "components": {"ParticleEmitter": {"random_influence": {"x": 0, "y": RANDOM_Y}}}}],
        "behaviors": {"PlayerMovement": {}}})";
    test::LogCapture log;
    std::string changed = player;
    changed.replace(changed.find("RANDOM_Y"), 8, "-1e30");
    readAndWrite(changed, log);
    const std::vector<std::string> lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) +
                                      "] field \"ParticleEmitter/random_influence/y\" of the entity [Player One/Jump "
                                      "Trail]: the value -1e30 is not read: the player's movement sets its jump trail "
                                      "from [assets/particle_fx/JumpTrailVFXCyan.pfx], which gives 0.5, and a save "
                                      "writes that."}),
              1u)
        << test::joinedLines(lines);

    // The value the effect gives: nothing is said.
    engine.setArea(nullptr);
    area->clearEntities();
    area->flushDestroyed();
    std::string same = player;
    same.replace(same.find("RANDOM_Y"), 8, "0.5");
    readAndWrite(same, log);
    EXPECT_EQ(test::linesWith(test::mistakeLines(log), {"Jump Trail"}), 0u) << test::joinedLines(test::mistakeLines(log));
}

// A value the trail's effect file refuses leaves the emitter as the level
// gave it: each line says the value the field keeps, as the emitter holds
// it; with no emitter in the level, the field keeps its default.
TEST_F(SavesKeepWhatWasRead, AJumpTrailsEffectLinesSayWhatTheEmitterKeeps) {
    struct Expected {
        const char* field;
        const char* says;
    };
    const std::string effect = "[assets/particle_fx/JumpTrailVFXCyan.pfx] field \"";
    for (const bool withEmitter : {true, false}) {
        SCOPED_TRACE(withEmitter ? "an emitter in the level" : "no emitter in the level");
        // Written anew each time, so its mistakes are said again.
        test::writeTextFile("assets/particle_fx/JumpTrailVFXCyan.pfx",
                            std::string(R"({"max_particles": "lots", "spawnShape": "SQARE",
                                "start_size": {"x": 1e400, "y": 0.3}, "min_lifetime": 1e39})") +
                                (withEmitter ? "" : "\n"));
        const std::string emitter = withEmitter ? R"(, "components": {"ParticleEmitter": {"max_particles": 30,
            "spawnShape": "CIRCLE", "start_size": {"x": 0.785, "y": 0.3}, "min_lifetime": 0.4}})"
                                                : "";
        test::LogCapture log;
        readAndWrite(R"({"name": "Player One", "children": [{"name": "mask"}, {"name": "Jump Trail")" + emitter +
                         R"(}], "behaviors": {"PlayerMovement": {}}})",
                     log);
        Entity* player = area->findEntity("Player One");
        ASSERT_NE(player, nullptr);
        Entity* trail = nullptr;
        for (Entity* child : player->children())
            if (child->name() == "Jump Trail") trail = child;
        ASSERT_NE(trail, nullptr);
        const ParticleEmitterComponent* held = trail->getComponent<ParticleEmitterComponent>();
        ASSERT_NE(held, nullptr);
        const ParticleEmitterComponent byDefault;
        // What the emitter holds is what the lines say it keeps.
        EXPECT_EQ(held->max_particles, withEmitter ? 30u : byDefault.max_particles);
        EXPECT_EQ(held->start_size.x, withEmitter ? 0.785f : byDefault.start_size.x);
        EXPECT_EQ(held->min_lifetime, withEmitter ? 0.4f : byDefault.min_lifetime);
        EXPECT_EQ(static_cast<int>(held->spawnShape), withEmitter ? static_cast<int>(ParticleEmitterSpawnShape::CIRCLE)
                                                                  : static_cast<int>(byDefault.spawnShape));
        const std::vector<Expected> expected = {
            {"start_size/x\": the value 1e400 is not a finite number; ", withEmitter ? "0.785" : nullptr},
            {"max_particles\": the value \"lots\" is text, not a number; ", withEmitter ? "30" : nullptr},
            {"min_lifetime\": the value 1e39 is too large for this field; ", withEmitter ? "0.4" : nullptr},
            {"spawnShape\": the value \"SQARE\" is not one of", withEmitter ? "\"CIRCLE\"" : nullptr},
        };
        const std::vector<std::string> lines = test::mistakeLines(log);
        for (const Expected& e : expected) {
            const std::string keeps = e.says ? std::string("the field keeps the value it held, ") + e.says + "."
                                             : std::string("the field keeps its default.");
            EXPECT_EQ(test::linesWith(lines, {effect + e.field, keeps}), 1u) << e.field << " " << keeps << "\n"
                                                                             << test::joinedLines(lines);
        }
        engine.setArea(nullptr);
        area->clearEntities();
        area->flushDestroyed();
    }
}

// A floating platform stands at the height it floats around: a height its
// transform gives besides is said as not read, named as the level writes
// it; the same height says nothing.
TEST_F(SavesKeepWhatWasRead, AFloatingPlatformsHeightItsOffsetReplacesIsSaid) {
    for (const char* y : {"-1e30", "0.5"}) {
        SCOPED_TRACE(y);
        test::LogCapture log;
        readAndWrite(std::string(R"({"name": "Float", "transform": {"position": {"x": 1, "y": )") + y +
                         R"(}}, "behaviors": {"Platform Float": {"Current Offset": 0.5}}})",
                     log);
        const std::vector<std::string> lines = test::mistakeLines(log);
        const bool differs = std::string(y) != "0.5";
        EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) +
                                          "] field \"transform/position/y\" of the entity [Float]: the value -1e30 is "
                                          "not read: the platform stands at the height it floats around",
                                          "which gives 0.5, and a save writes that."}),
                  differs ? 1u : 0u)
            << test::joinedLines(lines);
        Entity* platform = area->findEntity("Float");
        ASSERT_NE(platform, nullptr);
        EXPECT_EQ(platform->transform().localPosition().y, 0.5f);
        engine.setArea(nullptr);
        area->clearEntities();
        area->flushDestroyed();
    }
}

// A player with movement but no Audio component in its file gets its
// footstep, jump and landing effects at the first read, as it has after a
// save and a read (it got them only then).
TEST_F(SavesKeepWhatWasRead, APlayerWithoutAnAudioComponentGetsItsSoundsAtTheFirstRead) {
    test::LogCapture log;
    const JsonValue written = readAndWrite(
        R"({"name": "Runner", "children": [{"name": "mask"}], "behaviors": {"PlayerMovement": {}}})", log);
    Entity* runner = area->findEntity("Runner");
    ASSERT_NE(runner, nullptr);
    const AudioComponent* audio = runner->getComponent<AudioComponent>();
    ASSERT_NE(audio, nullptr);
    for (const char* effect : {"footstep", "jump", "land"})
        EXPECT_NE(audio->handles.findValue(effect), nullptr) << effect;
    const JsonValue* saved = entityNamed(written, "Runner");
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(saved->find("components")->find("Audio"), nullptr);
}

// A Text's font is read by its name; a name that names no font is said once,
// the text draws in the default font meanwhile, and a save writes the name
// back as the author wrote it.
TEST_F(SavesKeepWhatWasRead, ATextsFontNamingNoFontIsSaidAndKept) {
    test::LogCapture log;
    const JsonValue written =
        readAndWrite(R"({"name": "Label", "components": {"Text": {"text": "hi", "font": "comic_sans"}}})", log);
    const std::vector<std::string> lines = test::mistakeLines(log);
    EXPECT_EQ(test::linesWith(lines, {"[" + std::string(kLevel) + "] field \"Text/font\" of the entity [Label]: the "
                                      "name [comic_sans] names no font"}),
              1u)
        << test::joinedLines(lines);
    Entity* label = area->findEntity("Label");
    ASSERT_NE(label, nullptr);
    const TextComponent* text = label->getComponent<TextComponent>();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(TextSystem::instance(), nullptr);
    EXPECT_TRUE(text->font == TextSystem::instance()->defaultFont()) << "drawn in the default font meanwhile";
    const JsonValue* saved = entityNamed(written, "Label");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->find("components")->find("Text")->find("font")->getString(), "comic_sans");
}

// A font named by a valid name is read, drawn with and written back; and a
// text given another font after reading a name that named none is saved
// with the font it holds.
TEST_F(SavesKeepWhatWasRead, ATextsValidFontIsReadUsedAndWrittenBack) {
    test::writeTextFile("assets/fonts/pixel.fnt",
                        "info face=\"pixel\" size=8\n"
                        "common lineHeight=8 base=7 scaleW=64 scaleH=64 pages=1\n"
                        "page id=0 file=\"pixel.png\"\n"
                        "chars count=1\n"
                        "char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=0 xadvance=8 page=0\n");
    test::writeTextFile("assets/fonts/pixel.png", "");
    test::LogCapture log;
    const JsonValue written = readAndWrite(
        R"({"name": "Sign", "components": {"Text": {"text": "A", "font": "pixel"}}},
           {"name": "Other", "components": {"Text": {"text": "B", "font": "no_such_font"}}})",
        log);
    Entity* sign = area->findEntity("Sign");
    ASSERT_NE(sign, nullptr);
    const TextComponent* text = sign->getComponent<TextComponent>();
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->font.isLoaded());
    EXPECT_STREQ(text->font.name(), "pixel");
    EXPECT_EQ(entityNamed(written, "Sign")->find("components")->find("Text")->find("font")->getString(), "pixel");

    // The author (a script, the editor) gives the second text a font: that
    // font is saved, not the name it was read with.
    Entity* other = area->findEntity("Other");
    ASSERT_NE(other, nullptr);
    other->getComponent<TextComponent>()->font = text->font;
    JsonValue again;
    area->write(again);
    EXPECT_EQ(entityNamed(again, "Other")->find("components")->find("Text")->find("font")->getString(), "pixel");
}

}  // namespace
