// The tween system's generator list: the paths built from the member tables,
// their order, lookup by path, and the appliers and samplers they carry
// reaching the right member of the right component.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/memory/oska_allocator.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Holds one entity with a component for each owner in the generator list and one without any of
// them, so the same generator can be tried where its member exists and where it doesn't.
class TimelineGenerators : public ::testing::Test {
protected:
    TimelineGenerators()
        : scratchMemory(new unsigned char[kScratchSize]),
          scratch(scratchMemory.get(), kScratchSize),
          areaMemory(new unsigned char[kAreaSize]),
          allocator(areaMemory.get(), kAreaSize),
          area(&allocator) {
        system.buildGenerators(scratch);
        full = area.createEntity("full");
        full->addComponent<SpriteComponent>();
        full->addComponent<RigidBodyComponent>();
        full->addComponent<ColliderComponent>();
        full->addComponent<ParticleEmitterComponent>();
        full->addComponent<AnimationComponent>();
        full->addComponent<CameraTargetComponent>();
        full->addComponent<LightComponent>();
        full->addComponent<AudioComponent>();
        full->addComponent<ParallaxComponent>();
        full->addComponent<TextComponent>();
        full->addComponent<CombatComponent>();
        bare = area.createEntity("bare");
    }
    // The font provider is set on the class and not on a component, so it would outlast this
    // fixture and reach later tests unless cleared.
    ~TimelineGenerators() override { TextComponent::setDefaultFontProvider(nullptr); }

    // A missing path fails the test but still returns a valid reference, to a shared empty
    // generator. Its callables are unset, so a caller gets no working applier from it.
    TimelineGenerator& find(const std::string& path) {
        TimelineGenerator* generator = system.findGenerator(path);
        EXPECT_NE(generator, nullptr) << path;
        static TimelineGenerator none;
        return generator ? *generator : none;
    }

    static constexpr std::size_t kScratchSize = 64 << 10;
    static constexpr std::size_t kAreaSize = 8 << 20;
    // Members are built in this order and destroyed in reverse. The area uses the allocator, which
    // uses the raw block, so each must be declared after what it relies on.
    std::unique_ptr<unsigned char[]> scratchMemory;
    LinearAllocator scratch;
    std::unique_ptr<unsigned char[]> areaMemory;
    FreeListAllocator allocator;
    Area area;
    TweenAnimationSystem system;
    Entity* full = nullptr;
    Entity* bare = nullptr;
};

}  // namespace

TEST_F(TimelineGenerators, ListHoldsEveryAnimatableMemberInWalkOrder) {
    const auto& list = system.generators;
    // 255 is the sum of the counts per owner below. Adding or removing an animatable member
    // changes both this number and its owner's entry.
    ASSERT_EQ(list.size(), 255u);
    EXPECT_EQ(scratch.offset(), 0u);  // path texts released

    std::map<std::string, int> perOwner;
    std::set<std::string> unique;
    std::vector<std::string> owners;
    for (const TimelineGenerator& generator : list) {
        // The owner is the text before the first slash, so "Sprite/color/r" counts for "Sprite".
        const std::string owner = generator.path.substr(0, generator.path.find('/'));
        // An owner is added only when it differs from the one before. If its generators were split
        // into two runs it would appear twice, and the comparison below would fail.
        if (owners.empty() || owners.back() != owner) owners.push_back(owner);
        ++perOwner[owner];
        unique.insert(generator.path);
        EXPECT_TRUE(generator.applier) << generator.path;
        EXPECT_TRUE(generator.sampler) << generator.path;
    }
    // A set drops repeats, so equal sizes mean that no path occurs twice.
    EXPECT_EQ(unique.size(), list.size());
    // Each owner's generators are contiguous, in registration order.
    EXPECT_EQ(owners, (std::vector<std::string>{"Entity", "Sprite", "RigidBody", "Collider", "ParticleEmitter",
                                                "Animation", "CameraTarget", "Light", "Audio", "Parallax", "Text",
                                                "Combat"}));
    EXPECT_EQ(perOwner, (std::map<std::string, int>{{"Entity", 19},
                                                    {"Sprite", 26},
                                                    {"RigidBody", 3},
                                                    {"Collider", 3},
                                                    {"ParticleEmitter", 83},
                                                    {"Animation", 3},
                                                    {"CameraTarget", 30},
                                                    {"Light", 49},
                                                    {"Audio", 1},
                                                    {"Parallax", 5},
                                                    {"Text", 27},
                                                    {"Combat", 6}}));

    const std::vector<std::string> first = {"Entity/is active", "Entity/is serializable", "Entity/is instance",
                                            "Entity/transform/origin", "Entity/transform/origin/x"};
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(list[i].path, first[i]);
    EXPECT_EQ(list.back().path, "Combat/min_damage_taken");

    // A record with a kind comes directly before its own members.
    const TimelineGenerator* color = system.findGenerator("Sprite/color");
    ASSERT_NE(color, nullptr);
    // The list is contiguous, so neighbours can be reached by pointer arithmetic: color is
    // followed by r, g, b and a at +1 to +4.
    EXPECT_EQ((color + 1)->path, "Sprite/color/r");
    EXPECT_EQ((color + 4)->path, "Sprite/color/a");
    const TimelineGenerator* uvs = system.findGenerator("Sprite/texture uvs");
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ((uvs + 3)->path, "Sprite/texture uvs/width");

    // Transform members are walked origin, position, rotation, scale.
    const TimelineGenerator* position = system.findGenerator("Light/transform/position");
    ASSERT_NE(position, nullptr);
    // A vector record and its x, y and z take four places, hence steps of 4 between origin,
    // position, rotation and scale. Scale is at +8, and its z three further on at +11.
    EXPECT_EQ((position - 4)->path, "Light/transform/origin");
    EXPECT_EQ((position + 4)->path, "Light/transform/rotation");
    EXPECT_EQ((position + 8)->path, "Light/transform/scale");
    EXPECT_EQ((position + 11)->path, "Light/transform/scale/z");

    // Building again gives the same list, not a second copy.
    system.buildGenerators(scratch);
    // The rebuild replaces the list's contents, so the generator pointers taken above must not be
    // used after it.
    EXPECT_EQ(system.generators.size(), 255u);
}

TEST_F(TimelineGenerators, LookupIsExactAndSamplersGiveTheMemberKind) {
    // Pairs a path with the kind its sampler must return. A whole record gives its own kind, such
    // as Vec3, while a single part of it gives Float.
    const std::pair<const char*, std::uint64_t> found[] = {
        {"Entity/is active", Variant::Bool},
        {"Entity/transform/position", Variant::Vec3},
        {"Entity/transform/position/x", Variant::Float},
        {"Sprite/color", Variant::ColorKind},
        {"Sprite/color/r", Variant::Float},
        {"Sprite/texture uvs", Variant::Rect2fKind},
        {"RigidBody/material/static friction", Variant::Float},
        {"Collider/is_trigger", Variant::Bool},
        {"ParticleEmitter/direction", Variant::Vec2},
        {"ParticleEmitter/direction/y", Variant::Float},
        {"CameraTarget/regionRect/height", Variant::Float},
        {"Audio/is_playing", Variant::Bool},
        {"Parallax/bounds", Variant::Rect2fKind},
        {"Text/font_size", Variant::Float},
        {"Combat/armor", Variant::Float},
    };
    for (const auto& [path, kind] : found) {
        TimelineGenerator* generator = system.findGenerator(path);
        ASSERT_NE(generator, nullptr) << path;
        EXPECT_EQ(generator->path, path);
        EXPECT_EQ(generator->sampler(full).kind(), kind) << path;
    }

    // None of these may be found. Some are records that only group others: "RigidBody/material"
    // has no generator although "RigidBody/material/static friction" does, and the same holds for
    // "Entity/transform". Others are members that get no generator, and the rest are near misses
    // in case or slashes, which show that lookup does not normalise a path.
    for (const char* path :
         {"RigidBody/material", "Entity/name", "Sprite/material", "ParticleEmitter/max_particles",
          "ParticleEmitter/max_bounces", "ParticleEmitter/currentAnimation", "Animation/current animation",
          "Sprite/entity_mask/ref_path", "Entity/prefab_link/prefab_path", "Light/interpColor/uid_track",
          "Entity/transform", "Sprite", "sprite/color", "Sprite/color/", "Sprite//color", "", "Sprite/flags"}) {
        EXPECT_EQ(system.findGenerator(path), nullptr) << path;
    }
}

TEST_F(TimelineGenerators, AppliersWriteTheirOwnComponentsMember) {
    SpriteComponent* sprite = full->getComponent<SpriteComponent>();
    TextComponent* text = full->getComponent<TextComponent>();
    LightComponent* light = full->getComponent<LightComponent>();
    // The two components start with different colors, so a write that reached the wrong one, or
    // more than one channel, would be noticed.
    sprite->color = Color(0.1f, 0.2f, 0.3f, 0.4f);
    text->color = Color(0.9f, 0.9f, 0.9f, 0.9f);

    find("Sprite/color/g").applier(full, Variant(0.75f));
    EXPECT_EQ(sprite->color, Color(0.1f, 0.75f, 0.3f, 0.4f));
    EXPECT_EQ(text->color, Color(0.9f, 0.9f, 0.9f, 0.9f));

    find("Light/transform/scale/z").applier(full, Variant(4.0f));
    // The light has a transform of its own. Scaling it must leave the entity's transform at 1,
    // though both paths end in "transform/scale/z".
    EXPECT_FLOAT_EQ(light->transform.localScale().z, 4.0f);
    EXPECT_FLOAT_EQ(full->transform().localScale().z, 1.0f);

    find("Entity/transform/rotation/z").applier(full, Variant(1.25f));
    EXPECT_FLOAT_EQ(full->transform().localRotation().z, 1.25f);

    find("RigidBody/material/restitution").applier(full, Variant(0.3f));
    EXPECT_FLOAT_EQ(full->getComponent<RigidBodyComponent>()->material.restitution, 0.3f);

    CameraTargetComponent* camera = full->getComponent<CameraTargetComponent>();
    // Rect2f holds two corners, here 1, 2 and 5, 6, so the width is 4. Writing x moves the
    // rectangle: the left edge becomes 3 and the right edge 7, with the width kept.
    camera->regionRect = Rect2f(1, 2, 5, 6);
    find("CameraTarget/regionRect/x").applier(full, Variant(3.0f));
    EXPECT_EQ(camera->regionRect, Rect2f(3, 2, 7, 6));
    // Writing the width keeps the left edge and moves the right one: 3 + 10 = 13.
    find("CameraTarget/regionRect/width").applier(full, Variant(10.0f));
    EXPECT_EQ(camera->regionRect, Rect2f(3, 2, 13, 6));

    find("Entity/is active").applier(full, Variant(false));
    EXPECT_FALSE(full->isActive());
    EXPECT_FLOAT_EQ(find("Sprite/color/g").sampler(full).get<float>(), 0.75f);
}

TEST_F(TimelineGenerators, EveryFloatMemberReadsBackWhatWasWritten) {
    int floats = 0;
    for (const TimelineGenerator& generator : system.generators) {
        const Variant before = generator.sampler(full);
        // An empty sample would mean that the member could not be reached, so a component newly
        // given generators must also be added to the full entity in the fixture.
        ASSERT_FALSE(before.isNone()) << generator.path;
        if (before.kind() != Variant::Float) continue;
        ++floats;
        // 0.375 is 3/8, which a float holds exactly. Each member is read back right after its
        // write, so later writes to overlapping members, such as a vector and its parts, cannot
        // disturb the result.
        generator.applier(full, Variant(0.375f));
        const Variant after = generator.sampler(full);
        ASSERT_EQ(after.kind(), Variant::Float) << generator.path;
        EXPECT_FLOAT_EQ(after.get<float>(), 0.375f) << generator.path;
    }
    // Keeps the test from passing on a loop that skipped every member as not being a float.
    EXPECT_GT(floats, 0);
}

TEST_F(TimelineGenerators, MissingEntityOrComponentIsLeftAlone) {
    // Besides an empty value, these include kinds that don't match many of the members, so the
    // appliers meet a missing target together with an unsuitable value.
    const Variant values[] = {Variant(), Variant(1.0f), Variant(Color(0, 0, 0, 0)), Variant(glm::vec3(1, 2, 3))};
    for (const TimelineGenerator& generator : system.generators) {
        // rfind with position 0 can only match at the start, which makes this a prefix test.
        // Entity members are left out for the bare entity because it does have them, and the
        // writes would take effect.
        const bool entityMember = generator.path.rfind("Entity/", 0) == 0;
        EXPECT_TRUE(generator.sampler(nullptr).isNone()) << generator.path;
        if (!entityMember) {
            EXPECT_TRUE(generator.sampler(bare).isNone()) << generator.path;
        }
        for (const Variant& value : values) {
            generator.applier(nullptr, value);
            if (!entityMember) generator.applier(bare, value);
        }
    }
    // An applier must not add the component it fails to find.
    EXPECT_FALSE(bare->hasComponent<SpriteComponent>());
    EXPECT_TRUE(bare->isActive());
}

TEST_F(TimelineGenerators, ExhaustedScratchSkipsMembersQuietly) {
    // Eight bytes are too few for any of the path texts. Each member is then skipped, which leaves
    // the list empty, and the scratch offset must still return to 0.
    unsigned char tiny[8];
    LinearAllocator small(tiny, sizeof(tiny));
    TweenAnimationSystem starved;
    starved.buildGenerators(small);
    EXPECT_TRUE(starved.generators.empty());
    EXPECT_EQ(small.offset(), 0u);
}

TEST_F(TimelineGenerators, TracksCopyTheCallablesOfTheirGenerator) {
    std::shared_ptr<Timeline> timeline = system.makeTimeline();
    const TimelineGenerator& generator = find("Sprite/color/b");
    TimelineTrack* track = timeline->addTrack(generator.path, generator.applier);
    // addTrack takes only the applier, so the sampler has to be handed over separately.
    track->setSampler(TrackSampler(generator.sampler));
    track->applier(full, Variant(0.5f));
    EXPECT_FLOAT_EQ(full->getComponent<SpriteComponent>()->color.b, 0.5f);
    EXPECT_FLOAT_EQ(track->sampler(full).get<float>(), 0.5f);
}

TEST(TimelineGeneratorsInEngine, InitializationBuildsTheList) {
    // Declared before the engine, so the directory is in place when the engine starts and outlives
    // it at the end of the test.
    test::TempWorkingDirectory dir;
    test::writeInitScript();
    Engine engine(0, nullptr);
    TweenAnimationSystem* tween = engine.addSystem<TweenAnimationSystem>();
    ASSERT_NE(tween, nullptr);
    // Adding the system does not build the list; that happens in initialize(), so no path can be
    // looked up before it.
    EXPECT_TRUE(tween->generators.empty());
    engine.initialize();
    EXPECT_EQ(tween->generators.size(), 255u);
    EXPECT_NE(tween->findGenerator("Text/color/a"), nullptr);
}

TEST_F(TimelineGenerators, LoadedTimelineAnimatesTheTargetsMember) {
    std::shared_ptr<Timeline> authored = system.makeTimeline();
    // An empty applier is enough for authoring, since only the name and keys are written. Loading
    // looks the name up and attaches the generator's applier.
    TimelineTrack* green = authored->addTrack("Sprite/color/g", TrackApplier{});
    green->addKeyframe(EaseType::LINEAR, Variant(0.0f), 0.0f);
    green->addKeyframe(EaseType::LINEAR, Variant(1.0f), 2.0f);
    // addTrack accepts a name that no generator has; the name is only checked when the document is
    // read.
    authored->addTrack("Sprite/colour/g", TrackApplier{})->addKeyframe(EaseType::LINEAR, Variant(1.0f), 0.0f);
    JsonValue document;
    authored->writeJson(document);

    std::shared_ptr<Timeline> loaded = system.makeTimeline();
    loaded->readJson(document);
    ASSERT_EQ(loaded->numTracks(), 1u);  // the unknown path is dropped
    loaded->setTarget(full);
    // Halfway between the keys at 0 and 2 seconds, so the linear ease gives 0.5. The update with a
    // zero delta then leaves the time where the seek put it.
    loaded->seek(1.0f);
    system.update(0.0f);
    EXPECT_FLOAT_EQ(full->getComponent<SpriteComponent>()->color.g, 0.5f);

    // The same timeline on an entity without the component writes nothing.
    loaded->setTarget(bare);
    // Moves to a new time, where the keys would give 0.75, so there is a value to write and only
    // the missing component stops it.
    loaded->seek(1.5f);
    system.update(0.0f);
    EXPECT_FALSE(bare->hasComponent<SpriteComponent>());
}
