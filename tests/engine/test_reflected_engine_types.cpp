/*
 * Checks how the engine's own types read and write JSON through reflection: a transform goes
 * through its setters, so derived state follows, and an entity reference is reduced to its path.
 */
#include <gtest/gtest.h>

#include "engine/scripting/oska_reflected_engine_types.h"

using namespace oska;

TEST(ReflectedEngineTypes, TransformRoundTripsThroughItsSetters) {
    Transform parent;
    parent.setPosition({10, 0, 0});
    Transform t;
    t.setParent(&parent);
    t.setPosition({1, 2, 3});
    t.setRotationRad({0, 0, 0.5f});
    t.setScale({2, 2, 1});
    JsonValue json;
    writeJsonValue(t, json);
    EXPECT_EQ(JsonValue::toString(json, false).find("\"position\"") != std::string::npos, true);

    Transform copy;
    JsonValue partial;
    ASSERT_TRUE(JsonValue::parse(partial, R"({"position": {"x": 4}, "scale": {"x": 3, "y": 3, "z": 1}})"));
    // The full read comes first, so that the partial one has non-default values to preserve.
    readJsonValue(copy, json);
    EXPECT_FLOAT_EQ(copy.localPosition().y, 2.0f);
    EXPECT_FLOAT_EQ(copy.localRotation().z, 0.5f);
    readJsonValue(copy, partial);
    EXPECT_FLOAT_EQ(copy.localPosition().x, 4.0f);
    EXPECT_FLOAT_EQ(copy.localPosition().y, 2.0f);  // absent keys keep their values
    // The setter ran: the world matrix follows the new values.
    EXPECT_FLOAT_EQ(copy.worldPosition().x, 4.0f);
    // Only the local values matter here: copy has no parent, so its world x is 4, without the 10
    // that t's parent would add.
    EXPECT_FLOAT_EQ(copy.localScale().x, 3.0f);
}

TEST(ReflectedEngineTypes, EntityRefIsItsPath) {
    EntityRef ref("Level/Door");
    JsonValue json;
    writeJsonValue(ref, json);
    ASSERT_TRUE(json.isObject());
    EXPECT_EQ(json["ref_path"].getString(), "Level/Door");
    EntityRef other;
    readJsonValue(other, json);
    EXPECT_EQ(other.path(), "Level/Door");
    // Reading restores the path but binds no entity.
    EXPECT_FALSE(other.isSet());
    EXPECT_EQ(json.find("ref_serial"), nullptr) << "a file holds the path alone";
}
