#pragma once
// A fixture for tests of the world on disk: an engine (with or without its
// start-up registrations) in a fresh working directory, helpers that register
// assets by name, and a tolerant comparison of JSON values.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/input/oska_input.h"
#include "engine/scripting/oska_behavior_system.h"
#include "support/oska_test_module.h"
#include "support/oska_test_support.h"

namespace oska::test {

// Numbers within a relative 1e-5 (values pass through 32-bit floats), the
// rest exactly; objects by key, whatever their slot order.
inline ::testing::AssertionResult jsonNear(const JsonValue& a, const JsonValue& b, const std::string& at = "$") {
    if (a.kind() != b.kind()) return ::testing::AssertionFailure() << at << ": kinds differ";
    switch (a.kind()) {
        case JsonValue::Number: {
            const double x = a.getNumber(), y = b.getNumber();
            if (std::fabs(x - y) > 1e-5 * std::max(1.0, std::fabs(x)))
                return ::testing::AssertionFailure() << at << ": " << x << " != " << y;
            return ::testing::AssertionSuccess();
        }
        case JsonValue::String:
            if (a.getString() != b.getString())
                return ::testing::AssertionFailure() << at << ": \"" << a.getString() << "\" != \"" << b.getString()
                                                     << "\"";
            return ::testing::AssertionSuccess();
        case JsonValue::Bool:
            if (a.getBool() != b.getBool()) return ::testing::AssertionFailure() << at << ": bools differ";
            return ::testing::AssertionSuccess();
        case JsonValue::Array: {
            if (a.size() != b.size())
                return ::testing::AssertionFailure() << at << ": " << a.size() << " vs " << b.size() << " elements";
            for (std::size_t i = 0; i < a.size(); ++i) {
                auto r = jsonNear(a.getArray()[i], b.getArray()[i], at + "[" + std::to_string(i) + "]");
                if (!r) return r;
            }
            return ::testing::AssertionSuccess();
        }
        case JsonValue::Object: {
            std::set<std::string> ka, kb;
            for (const auto& m : a.getObject()) ka.insert(m.key);
            for (const auto& m : b.getObject()) kb.insert(m.key);
            if (ka != kb) return ::testing::AssertionFailure() << at << ": keys differ";
            for (const auto& m : a.getObject()) {
                auto r = jsonNear(m.value, *b.find(m.key), at + "." + m.key);
                if (!r) return r;
            }
            return ::testing::AssertionSuccess();
        }
        default:
            return ::testing::AssertionSuccess();
    }
}

inline JsonValue parseJson(const std::string& text) {
    JsonValue value;
    JsonValue::parse(value, text);
    return value;
}

inline std::set<std::string> keysOf(const JsonValue& object) {
    std::set<std::string> keys;
    if (object.isObject())
        for (const auto& m : object.getObject()) keys.insert(m.key);
    return keys;
}

// An engine without its start-up registrations, in a fresh directory.
struct WorldFixture : ::testing::Test {
    TempWorkingDirectory dir;
    Engine engine{0, nullptr};
    std::vector<AssetHandle<RenderMaterial2>> materials;

    Assets& assets() { return engine.assets(); }

    // A material held loaded for the fixture's life.
    AssetHandle<RenderMaterial2> registerMaterial(const std::string& name) {
        materials.push_back(assets().createMaterial(name, COLORED, ALPHA_BLENDING));
        return materials.back();
    }
    // A sprite sheet file with the animations given as JSON text, registered
    // under the name (and loaded on its first lookup).
    void registerSpriteSheet(const std::string& name, const std::string& animations) {
        const std::string path = "sheets/" + name + ".spritesheet.json";
        writeTextFile(path, "{\"animations\": " + animations + "}");
        assets().addAsset(AssetType::SPRITE_SHEET, name, path);
    }
    // A sound effect file registered under its name (the sound itself is not
    // decoded here: the handle is loaded all the same).
    void registerSound(const std::string& name) {
        const std::string path = "sfx/" + name + ".audiosfx.json";
        writeTextFile(path, "{\"name\": \"" + name + "\", \"path\": \"" + name + ".wav\"}");
        assets().addAsset(AssetType::AUDIO, name, path);
    }
};

// With the start-up registrations: the systems and, from the binary's game
// module, the behaviour factories and key bindings.
struct InitializedWorldFixture : WorldFixture {
    void SetUp() override {
        Input::reset();
        engine.setGameModule(testGameModule());
        ASSERT_TRUE(engine.init());
    }
    void TearDown() override { Input::reset(); }
    BehaviorSystem& behaviors() { return *engine.getSystem<BehaviorSystem>(); }
};

// An initialized engine (its init script written first) and an area to read
// levels into; the area is emptied and goes before the engine.
struct LevelWorldFixture : InitializedWorldFixture {
    void SetUp() override {
        writeInitScript();
        InitializedWorldFixture::SetUp();
        area = std::make_unique<Area>(&engine.generalAllocator());
    }
    void TearDown() override {
        engine.setArea(nullptr);
        area->clearEntities();
        area->flushDestroyed();
        area.reset();
        InitializedWorldFixture::TearDown();
    }
    std::unique_ptr<Area> area;
};

// A behaviour with data of its own, for save and load checks. It records
// whether it was loaded as a copy.
class CounterBehavior final : public Behavior {
public:
    explicit CounterBehavior(Entity* owner) : Behavior(owner) {}
    const char* getName() const override { return "Counter Name"; }
    void serialize(JsonValue& out) override {
        out["count"] = count;
        out["label"] = label;
    }
    void deserialize(JsonValue& in) override {
        readJsonField(&count, "count", &in);
        readJsonField(&label, "label", &in);
        loadedAsCopy = hasFlags(LOADING_COPY);
    }
    std::int32_t count = 0;
    std::string label;
    bool loadedAsCopy = false;
};

}  // namespace oska::test
