// A name given where one kind of asset is wanted may belong to an asset of
// another kind. Such a name is refused with one error line naming the file,
// the field and both kinds; the field stays empty, the other asset is left as
// it was, and what was read saves cleanly. Before, the handle read the other
// asset's payload as its own kind: a sprite material naming a texture crashed
// the renderer, an animation sheet naming a material crashed the animation
// lookup, a sound naming a material was used after it was freed on save.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_lua_ref.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

// Named as the folder scan names them: materials, textures and scripts by
// their path, sprite sheets and sounds by their file's stem.
constexpr const char* kStone = "assets/materials/stone.material.json";
constexpr const char* kHero = "assets/graphics/hero.png";
constexpr const char* kCold = "assets/graphics/cold.png";
constexpr const char* kScript = "assets/scripts/tool.lua";

// One asset of every kind a field can name, each loaded and held, and one
// registered but never loaded.
struct AssetKinds : test::InitializedWorldFixture {
    struct Named {
        std::string name;
        AssetType type;
    };

    void SetUp() override {
        test::writeInitScript();
        test::writeTextFile(kScript, "function onUpdate(owner, inst, dt) end\n");
        InitializedWorldFixture::SetUp();
        registerMaterial(kStone);
        texture = assets().createTexture(kHero, true);
        registerSpriteSheet("walk", R"({"run": [{"frame_index": 0, "frame_time": 0.1}]})");
        sheet = assets().getSpriteSheet("walk");
        registerSound("boom");
        sound = assets().getAudioSfx("boom", false);
        script = assets().loadScript(kScript);
        assets().addAsset(AssetType::TEXTURE, kCold, kCold);
        area = std::make_unique<Area>(&engine.generalAllocator());
    }
    void TearDown() override {
        area->clearEntities();
        area.reset();
        InitializedWorldFixture::TearDown();
    }

    static std::vector<Named> allNames() {
        return {{kStone, AssetType::MATERIAL}, {kHero, AssetType::TEXTURE}, {"walk", AssetType::SPRITE_SHEET},
                {"boom", AssetType::AUDIO},     {kScript, AssetType::LUA_SCRIPT}, {kCold, AssetType::TEXTURE}};
    }

    // Every asset is still registered as its own kind, with its own path,
    // and those that were loaded still hold their payload.
    void expectAssetsUntouched() {
        for (const Named& named : allNames()) {
            const AssetEntry* entry = assets().findEntry(named.name);
            ASSERT_NE(entry, nullptr) << named.name;
            EXPECT_EQ(entry->type, named.type) << named.name;
            if (named.name == kCold) {
                EXPECT_EQ(entry->path, kCold);
                EXPECT_EQ(entry->kind(), 0u);
            } else {
                EXPECT_EQ(entry->kind(), payloadKind(named.type)) << named.name;
            }
        }
    }

    AssetHandle<Texture2D> texture;
    AssetHandle<SpriteSheet> sheet;
    AssetHandle<AudioStream> sound;
    AssetHandle<LuaRef> script;
    std::unique_ptr<Area> area;
};

constexpr const char* kOutsideAssets = " is refused: scripts are read from inside the assets folder.";

// The refusal lines in the log: those naming two kinds, and those refusing
// a script path outside the assets folder.
std::vector<std::string> refusals(const test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& e : log.entries()) {
        if (e.level != LOG_ERROR) continue;
        if (e.text.find("; the field is left empty.") != std::string::npos ||
            e.text.find(kOutsideAssets) != std::string::npos)
            lines.push_back(e.text);
    }
    return lines;
}

std::string everyLine(const test::LogCapture& log) {
    std::string out;
    for (const auto& e : log.entries()) out += e.text + "\n";
    return out;
}

// A field that names an asset: where it sits in an entity object ("%s" is
// the name), the field path the refusal gives below the entity's name, the
// kind it wants, and whether the entity's field is empty.
struct FieldCase {
    const char* section;  // "components" or "behaviors"
    const char* body;
    const char* field;
    AssetType wanted;
    std::function<bool(Entity&)> isEmpty;
};

std::string withName(const char* text, const std::string& name) {
    std::string out = text;
    const std::size_t at = out.find("%s");
    return at == std::string::npos ? out : out.replace(at, 2, name);
}

const std::vector<FieldCase>& fieldCases() {
    static const std::vector<FieldCase> cases = {
        {"components", R"({"Sprite": {"material": "%s"}})", "Sprite/material", AssetType::MATERIAL,
         [](Entity& e) { return e.getComponent<SpriteComponent>()->material.entry() == nullptr; }},
        {"components", R"({"ParticleEmitter": {"material": "%s"}})", "ParticleEmitter/material", AssetType::MATERIAL,
         [](Entity& e) { return e.getComponent<ParticleEmitterComponent>()->material.entry() == nullptr; }},
        {"components", R"({"ParticleEmitter": {"spriteSheet": "%s", "currentAnimation": "run"}})",
         "ParticleEmitter/spriteSheet", AssetType::SPRITE_SHEET,
         [](Entity& e) { return e.getComponent<ParticleEmitterComponent>()->spriteSheet.entry() == nullptr; }},
        {"components", R"({"Animation": {"spritesheet": "%s", "current animation": "run"}})",
         "Animation/spritesheet", AssetType::SPRITE_SHEET,
         [](Entity& e) { return e.getComponent<AnimationComponent>()->spritesheet.entry() == nullptr; }},
        {"components", R"({"Audio": {"handles": {"hit": {"name": "%s", "isLooping": true}}}})",
         "Audio/handles/hit", AssetType::AUDIO,
         [](Entity& e) {
             const auto* hit = e.getComponent<AudioComponent>()->handles.findValue("hit");
             return hit && hit->entry() == nullptr;
         }},
        // A layer's "texture" is a material.
        {"components", R"({"Parallax": {"layers": [{"texture": "%s"}]}})", "Parallax/layers/texture",
         AssetType::MATERIAL,
         [](Entity& e) {
             // Attaching a parallax component adds a fresh layer of its own.
             const auto& layers = e.getComponent<ParallaxComponent>()->layers;
             for (const ParallaxBG& layer : layers) {
                 if (layer.texture.entry()) return false;
             }
             return !layers.empty();
         }},
        {"behaviors", R"({"Lua Behavior": {"__scriptList__": ["%s"]}})", "Lua Behavior/__scriptList__",
         AssetType::LUA_SCRIPT,
         [](Entity& e) {
             const auto* lua = e.get<LuaBehavior>();
             return lua && lua->scripts().empty();
         }},
    };
    return cases;
}

// Runs check(case, name) for every field and every name of another kind.
template <typename Check>
void forEveryWrongKind(const std::vector<AssetKinds::Named>& names, Check check) {
    for (const FieldCase& c : fieldCases()) {
        for (const AssetKinds::Named& named : names) {
            if (named.type == c.wanted) continue;
            SCOPED_TRACE(std::string(c.field) + " naming the " + assetTypeName(named.type) + " " + named.name);
            // Each case is read as at a level's first second: a slow build's
            // cases are not held to the lines a second of a level played on.
            if (SaidOnce* memory = SaidOnce::current()) memory->levelStarted();
            check(c, named);
        }
    }
}

// The line refusing the name. A script list's name that is no path inside
// the assets folder (the stem a sprite sheet or a sound is known by) is
// refused for that before its kind is looked at.
std::string expectedLine(const std::string& file, const std::string& field, const AssetKinds::Named& named,
                         AssetType wanted, const std::string& entity = "Thing") {
    const std::string start =
        "[" + file + "] field \"" + field + "\"" + (entity.empty() ? "" : " of the entity [" + entity + "]") + ": ";
    if (wanted == AssetType::LUA_SCRIPT && named.name.rfind("assets/", 0) != 0)
        return start + "the script path [" + named.name + "]" + kOutsideAssets;
    return start + "the asset [" + named.name + "] is a " + assetTypeName(named.type) + ", not a " +
           assetTypeName(wanted) + "; the field is left empty.";
}

}  // namespace

TEST_F(AssetKinds, AreaFieldsNamingAnotherKindAreRefusedAndTheAreaSaves) {
    int index = 0;
    forEveryWrongKind(allNames(), [&](const FieldCase& c, const Named& named) {
        const std::string path = "assets/areas/kinds" + std::to_string(index++) + ".area.json";
        test::writeTextFile(path, std::string(R"({"entities": [{"name": "Thing", ")") + c.section +
                                      "\": " + withName(c.body, named.name) + "}]}");
        test::LogCapture log;
        area->load(path);
        Entity* thing = area->findEntity("Thing");
        ASSERT_NE(thing, nullptr);
        const std::vector<std::string> lines = refusals(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(expectedLine(path, c.field, named, c.wanted)),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(c.isEmpty(*thing));
        expectAssetsUntouched();

        log.clear();
        const std::string saved = path + ".saved";
        ASSERT_TRUE(area->save(saved));
        EXPECT_TRUE(refusals(log).empty());
        const std::string text = test::readTextFile(saved);
        EXPECT_TRUE(test::parseJson(text).isObject());
        EXPECT_EQ(text.find("\"" + named.name + "\""), std::string::npos) << "the refused name is not saved";
        area->clearEntities();
        area->flushDestroyed();
    });
}

// A name that is not registered is still known by its file's ending: a
// prefab, a particle effect, an area, or an image, a material or a script
// the scan did not register. Named where another kind is wanted, in an area
// or a prefab, it is refused as a registered one is. Before, a component
// field dropped it without a word.
TEST_F(AssetKinds, FieldsRefuseAFileOfAnotherKindByItsEnding) {
    struct Unregistered {
        const char* name;
        const char* kind;
    };
    const Unregistered names[] = {
        {"assets/prefabs/Bullet.prefab.json", "prefab"},
        {"assets/particle_fx/Spark.pfx", "particle effect"},
        {"assets/areas/Other.area.json", "area"},
        {"assets/graphics/unlisted.png", "texture"},
        {"assets/materials/unlisted.material.json", "material"},
        {"assets/scripts/unlisted.lua", "Lua script"},
    };
    int index = 0;
    for (const FieldCase& c : fieldCases()) {
        for (const Unregistered& named : names) {
            if (std::string(named.kind) == assetTypeName(c.wanted)) continue;
            for (const bool inPrefab : {false, true}) {
                SCOPED_TRACE(std::string(c.field) + " naming " + named.name + (inPrefab ? " in a prefab" : ""));
                ASSERT_EQ(assets().findEntry(named.name), nullptr);
                const std::string body = withName(c.body, named.name);
                std::string path;
                Entity* thing = nullptr;
                test::LogCapture log;
                if (inPrefab) {
                    path = "assets/prefabs/byending" + std::to_string(index++) + ".prefab.json";
                    const std::string section = std::string(c.section) == "behaviors" ? "behavior_data" : c.section;
                    test::writeTextFile(path, R"({"name": "Thing", "flags": 1, ")" + section + "\": " + body + "}");
                    thing = assets().instantiatePrefab(*area, path);
                } else {
                    path = "assets/areas/byending" + std::to_string(index++) + ".area.json";
                    test::writeTextFile(path, std::string(R"({"entities": [{"name": "Thing", ")") + c.section +
                                                  "\": " + body + "}]}");
                    area->load(path);
                    thing = area->findEntity("Thing");
                }
                ASSERT_NE(thing, nullptr);
                const std::vector<std::string> lines = refusals(log);
                ASSERT_EQ(lines.size(), 1u) << everyLine(log);
                const std::string article = named.kind[0] == 'a' ? "an " : "a ";
                const std::string expected = "[" + path + "] field \"" + c.field + "\" of the entity [Thing]: the asset [" +
                                             named.name + "] is " + article + named.kind + ", not a " +
                                             assetTypeName(c.wanted) + "; the field is left empty.";
                EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
                EXPECT_TRUE(c.isEmpty(*thing));
                EXPECT_EQ(assets().findEntry(named.name), nullptr) << "the refused name is not registered";
                area->clearEntities();
                area->flushDestroyed();
            }
        }
    }
}

TEST_F(AssetKinds, PrefabFieldsNamingAnotherKindAreRefusedAndThePrefabSaves) {
    int index = 0;
    forEveryWrongKind(allNames(), [&](const FieldCase& c, const Named& named) {
        const std::string path = "assets/prefabs/kinds" + std::to_string(index++) + ".prefab.json";
        const std::string section = std::string(c.section) == "behaviors" ? "behavior_data" : c.section;
        test::writeTextFile(path, R"({"name": "Thing", "flags": 1, ")" + section +
                                      "\": " + withName(c.body, named.name) + "}");
        test::LogCapture log;
        Entity* thing = assets().instantiatePrefab(*area, path);
        ASSERT_NE(thing, nullptr);
        const std::vector<std::string> lines = refusals(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(expectedLine(path, c.field, named, c.wanted)),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(c.isEmpty(*thing));
        expectAssetsUntouched();

        log.clear();
        const std::string saved = path + ".saved";
        ASSERT_TRUE(assets().savePrefab(saved, *assets().findPrefab(path)));
        ASSERT_TRUE(area->save(path + ".area"));
        EXPECT_TRUE(refusals(log).empty());
        for (const std::string& file : {saved, path + ".area"}) {
            const std::string text = test::readTextFile(file);
            EXPECT_TRUE(test::parseJson(text).isObject()) << file;
            // A prefab keeps its behaviours' data as written; its instance
            // holds no refused script.
            if (file == saved && std::string(c.section) == "behaviors") continue;
            EXPECT_EQ(text.find("\"" + named.name + "\""), std::string::npos) << file;
        }
        area->clearEntities();
        area->flushDestroyed();
    });
}

// A script reads entity data with io.load as its entity is read: a refused
// name is reported where it was written, the level file, under the entity,
// the script's data and the key it read.
TEST_F(AssetKinds, NamesReadFromLuaAreRefusedWhereTheyWereWritten) {
    test::writeTextFile("assets/scripts/loader.lua", R"(
function onIO(owner, inst, data, fn)
    if fn == io.load then
        io.load(owner:addChild("Thing"), "thing", data)
    end
end
)");
    int index = 0;
    forEveryWrongKind(allNames(), [&](const FieldCase& c, const Named& named) {
        const std::string thing = std::string(R"({"name": "Thing", ")") + c.section + "\": " +
                                  withName(c.body, named.name) + "}";
        const std::string path = "assets/areas/lua" + std::to_string(index++) + ".area.json";
        test::writeTextFile(path, R"({"entities": [{"name": "Holder", "behaviors": {"Lua Behavior": {
            "__scriptList__": ["assets/scripts/loader.lua"],
            "assets/scripts/loader.lua": {"thing": )" + thing + "}}}}]}");
        test::LogCapture log;
        area->load(path);
        Entity* holder = area->findEntity("Holder");
        ASSERT_NE(holder, nullptr);
        Entity* loaded = holder->findChild("Thing");
        ASSERT_NE(loaded, nullptr);
        const std::vector<std::string> lines = refusals(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(expectedLine(path, c.field, named, c.wanted, "Holder/Thing")),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(c.isEmpty(*loaded));
        expectAssetsUntouched();
        log.clear();
        ASSERT_TRUE(area->save(path + ".saved"));
        EXPECT_TRUE(refusals(log).empty());
        area->clearEntities();
        area->flushDestroyed();
    });

    // A script attached from Lua by the name of another kind of asset.
    Entity* entity = area->createEntity("Scripted");
    lua_State* L = engine.scriptEnvironment()->state();
    lua::pushEntity(L, entity);
    lua_setglobal(L, "scripted");
    test::LogCapture log;
    EXPECT_TRUE(engine.scriptEnvironment()->runString(std::string("scripted:addLuaBehavior('") + kStone + "')",
                                                      "=probe"));
    const std::vector<std::string> lines = refusals(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(expectedLine("probe:1", "addLuaBehavior", {kStone, AssetType::MATERIAL},
                                         AssetType::LUA_SCRIPT, "")),
              std::string::npos)
        << lines[0];
    ASSERT_NE(entity->get<LuaBehavior>(), nullptr);
    EXPECT_TRUE(entity->get<LuaBehavior>()->scripts().empty());
    expectAssetsUntouched();
}

// The loaders and creators called with another kind's name, and the names
// that asset files give: refused the same way, the other asset kept whole.
TEST_F(AssetKinds, LoadersAndAssetFilesRefuseAnotherKindsName) {
    const std::vector<std::pair<std::string, std::function<bool()>>> calls = {
        {"loadMaterial", [&] { return assets().loadMaterial(kHero, "x.material.json").entry() == nullptr; }},
        {"createMaterial", [&] { return assets().createMaterial("walk", COLORED, ALPHA_BLENDING).entry() == nullptr; }},
        {"loadTexture", [&] { return assets().loadTexture(kStone, "stone.png").entry() == nullptr; }},
        {"createTexture", [&] { return assets().createTexture("boom", true).entry() == nullptr; }},
        {"loadSpriteSheet", [&] { return assets().loadSpriteSheet(kStone, "x.spritesheet.json").entry() == nullptr; }},
        {"loadScript", [&] { return assets().loadScript(kCold).entry() == nullptr; }},
        {"loadFont", [&] { return assets().loadFont("walk", "walk").entry() == nullptr; }},
        {"loadArea", [&] { return assets().loadArea("boom", "x.area.json").entry() == nullptr; }},
        {"createArea", [&] { return assets().createArea(kScript).entry() == nullptr; }},
        {"getTexture", [&] { return assets().getTexture(kStone).entry() == nullptr; }},
        {"getAudioSource", [&] { return assets().getAudioSource("walk").entry() == nullptr; }},
        {"getScript", [&] { return assets().getScript("boom").entry() == nullptr; }},
        {"getFont", [&] { return assets().getFont(kHero).entry() == nullptr; }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        test::LogCapture log;
        EXPECT_TRUE(call());
        EXPECT_EQ(refusals(log).size(), 1u);
        expectAssetsUntouched();
    }

    // A material file whose diffuse names a material.
    test::writeTextFile("assets/materials/odd.material.json",
                        std::string(R"({"shader": "TEXTURED", "diffuse": ")") + kStone + "\"}");
    {
        test::LogCapture log;
        AssetHandle<RenderMaterial2> odd = assets().loadMaterial("assets/materials/odd.material.json");
        ASSERT_TRUE(odd.isLoaded());
        EXPECT_EQ(odd->diffuse.entry(), nullptr);
        const std::vector<std::string> lines = refusals(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(expectedLine("assets/materials/odd.material.json", "diffuse",
                                             {kStone, AssetType::MATERIAL}, AssetType::TEXTURE, "")),
                  std::string::npos)
            << lines[0];
    }
    // A sound file whose name is a sprite sheet's.
    test::writeTextFile("assets/audio/sfx_json/odd.audiosfx.json", R"({"name": "walk", "path": "odd.wav"})");
    {
        test::LogCapture log;
        EXPECT_EQ(assets().loadAudioSfx("assets/audio/sfx_json/odd.audiosfx.json", false).entry(), nullptr);
        const std::vector<std::string> lines = refusals(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(expectedLine("assets/audio/sfx_json/odd.audiosfx.json", "name",
                                             {"walk", AssetType::SPRITE_SHEET}, AssetType::AUDIO, "")),
                  std::string::npos)
            << lines[0];
    }
    expectAssetsUntouched();
}

// Two asset files of different kinds whose names (file names without their
// folder and ending) are the same: the second is not registered, and the
// scan says so.
TEST_F(AssetKinds, TheScanReportsANameTakenByAnotherKind) {
    test::writeTextFile("assets/animations/twin.spritesheet.json", R"({"animations": {}})");
    test::writeTextFile("assets/audio/sfx_json/twin.audiosfx.json", R"({"name": "twin", "path": "twin.wav"})");
    test::LogCapture log;
    assets().scanAssetFolders();
    EXPECT_TRUE(log.contains("[assets/animations/twin.spritesheet.json] is not registered: its name [twin] is a "
                             "sound's already (from [assets/audio/sfx_json/twin.audiosfx.json])."));
    ASSERT_NE(assets().findEntry("twin"), nullptr);
    EXPECT_EQ(assets().findEntry("twin")->type, AssetType::AUDIO);
    EXPECT_EQ(assets().findEntry("twin")->path, "assets/audio/sfx_json/twin.audiosfx.json");
}
