// Appliers and samplers of reflected members: reaching the member on the
// target entity, converting values, writing nested members back through
// their containers, and doing nothing when the target is missing.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

#include "engine/animation/oska_member_appliers.h"
#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/ecs/oska_entity.h"

using namespace oska;

namespace {

// A small reflected record whose setters count their calls.
struct Pivot {
    glm::vec3 at{0.0f};
    // Counts calls of setAt, so a test can tell a single write-back from a repeated one, or from a
    // write that went past the setter.
    int atSets = 0;
    const glm::vec3& getAt() const { return at; }
    void setAt(const glm::vec3& v) {
        at = v;
        ++atSets;
    }
};

// The two members cover two ways of binding: tint is reached through counting accessors, pivot as
// a plain data member.
struct Gauge {
    // The four channels start with different values, so a write to one channel that disturbs or
    // swaps the others shows up in the comparison.
    Color tint{0.1f, 0.2f, 0.3f, 0.4f};
    int tintSets = 0;
    Pivot pivot;
    const Color& getTint() const { return tint; }
    void setTint(const Color& c) {
        tint = c;
        ++tintSets;
    }
};

// The function-local static gives the descriptor one address for the rest of the run. The tests
// hand that address to appliers and samplers, so it must not be a temporary.
const auto& tintMember() {
    static const auto member =
        makeMember<Gauge, Color>("tint").withConstRefGetter(&Gauge::getTint).withConstRefSetter(&Gauge::setTint);
    return member;
}
// Bound straight to the field, with no getter or setter, so writes on the way through pivot are
// not counted. Only setAt and setTint count.
const auto& pivotMember() {
    static const auto member = makeMember("pivot", &Gauge::pivot);
    return member;
}
const auto& atMember() {
    static const auto member =
        makeMember<Pivot, glm::vec3>("at").withConstRefGetter(&Pivot::getAt).withConstRefSetter(&Pivot::setAt);
    return member;
}

// The index is the position in the tuple returned by getMembers, so the numbers used in the tests
// depend on the order in which a type lists its members. Inserting a member before another one
// shifts the indices here.
template <std::size_t I, typename T>
const auto* memberOf() {
    return &std::get<I>(getMembers<T>());
}

// Applier and sampler of a depth-1 member of Target.
template <typename Target, typename D>
std::pair<TrackApplier, TrackSampler> topLevel(const D* member) {
    // The empty tuple is the path of containers between Target and the member. With nothing in
    // between, no parent applier is needed either.
    return {makeMemberApplier<Target>(member, std::tuple<>()), makeMemberSampler<Target>(member, std::tuple<>())};
}

class MemberAppliers : public ::testing::Test {
protected:
    // The area works on the allocator and the allocator on the raw buffer, so the three are built
    // in this order and torn down in reverse. Reordering the fields below would break both.
    MemberAppliers() : memory(new unsigned char[kSize]), allocator(memory.get(), kSize), area(&allocator) {
        entity = area.createEntity("target");
        sprite = entity->addComponent<SpriteComponent>();
        // Has no sprite, in contrast to the first entity, and so stands for a target whose
        // component is missing.
        bare = area.createEntity("bare");
    }
    // 8 << 20 is 8388608 bytes, or 8 MiB, for the entities and components of one test.
    static constexpr std::size_t kSize = 8 << 20;
    std::unique_ptr<unsigned char[]> memory;
    FreeListAllocator allocator;
    Area area;
    Entity* entity = nullptr;
    Entity* bare = nullptr;
    SpriteComponent* sprite = nullptr;
};

}  // namespace

TEST_F(MemberAppliers, MissingTargetOrComponentWritesAndReadsNothing) {
    const auto* color = memberOf<3, SpriteComponent>();
    auto [apply, sample] = topLevel<SpriteComponent>(color);
    const auto* red = memberOf<0, Color>();
    // A nested applier gets the path to its container and the applier that writes this container
    // back. A sampler only reads, so it needs the path alone.
    TrackApplier applyRed = makeMemberApplier<SpriteComponent>(red, std::make_tuple(color), apply);
    TrackSampler sampleRed = makeMemberSampler<SpriteComponent>(red, std::make_tuple(color));

    // Targets are passed as untyped pointers. For a component member the pointer is the owning
    // entity, not the component, which is why an entity without the component is a case of its
    // own.
    for (void* target : {static_cast<void*>(nullptr), static_cast<void*>(bare)}) {
        apply(target, Variant(Color(0, 0, 0, 0)));
        applyRed(target, Variant(0.5f));
        EXPECT_TRUE(sample(target).isNone());
        EXPECT_TRUE(sampleRed(target).isNone());
    }
    // Writing to a missing component must not create it as a side effect.
    EXPECT_FALSE(bare->hasComponent<SpriteComponent>());

    // The component is looked up on each call: once added, it is reached.
    bare->addComponent<SpriteComponent>();
    // The same applier that did nothing in the loop now reaches the new component, so it cannot
    // have remembered the earlier failed lookup.
    applyRed(bare, Variant(0.5f));
    EXPECT_FLOAT_EQ(bare->getComponent<SpriteComponent>()->color.r, 0.5f);
    bare->removeComponent<SpriteComponent>();
    // After the removal the sampler reports none again instead of reading the component that was
    // there.
    EXPECT_TRUE(sampleRed(bare).isNone());

    // An entity's own members with a null target.
    auto [applyActive, sampleActive] = topLevel<Entity>(memberOf<2, Entity>());
    // With Entity as the target type there is no component lookup that could fail, so the null
    // pointer itself has to be caught.
    applyActive(nullptr, Variant(false));
    EXPECT_TRUE(sampleActive(nullptr).isNone());
}

TEST_F(MemberAppliers, ValuesAreConvertedToTheMemberType) {
    ColliderComponent* collider = entity->addComponent<ColliderComponent>();
    CameraTargetComponent* camera = entity->addComponent<CameraTargetComponent>();
    auto [applyTrigger, sampleTrigger] = topLevel<ColliderComponent>(memberOf<1, ColliderComponent>());
    auto [applyWeight, sampleWeight] = topLevel<CameraTargetComponent>(memberOf<2, CameraTargetComponent>());
    auto [applyColor, sampleColor] = topLevel<SpriteComponent>(memberOf<3, SpriteComponent>());
    auto [applyUvs, sampleUvs] = topLevel<SpriteComponent>(memberOf<2, SpriteComponent>());

    struct BoolCase {
        Variant value;
        bool expected;
    };
    // None and zero become false and a non-zero float becomes true. NaN is the odd one: a plain
    // C++ conversion to bool would give true, so the expected false pins a rule of the value
    // conversion.
    const BoolCase boolCases[] = {{Variant(true), true},   {Variant(), false},
                                  {Variant(0.5f), true},   {Variant(0.0f), false},
                                  {Variant(std::numeric_limits<float>::quiet_NaN()), false}};
    for (const BoolCase& c : boolCases) {
        // Starts from the opposite value, so an applier that does nothing fails the check.
        collider->is_trigger = !c.expected;
        applyTrigger(entity, c.value);
        EXPECT_EQ(collider->is_trigger, c.expected) << "kind " << c.value.kind();
        EXPECT_EQ(sampleTrigger(entity).get<bool>(), c.expected);
    }

    // An integer 3 is stored as 3.0, and the sampler reports the kind of the member, not the kind
    // that was written.
    applyWeight(entity, Variant(3));
    EXPECT_FLOAT_EQ(camera->weight, 3.0f);
    EXPECT_EQ(sampleWeight(entity).kind(), Variant::Float);
    // None does not mean "leave alone": a float member is set to zero.
    applyWeight(entity, Variant());
    EXPECT_FLOAT_EQ(camera->weight, 0.0f);

    // Starts from transparent black, so that the fallback to opaque white is visible as a change.
    sprite->color = Color(0, 0, 0, 0);
    applyColor(entity, Variant());
    EXPECT_EQ(sprite->color, Color(1, 1, 1, 1));
    // A vec4 is taken channel by channel as r, g, b, a, and values above 1 are kept.
    applyColor(entity, Variant(glm::vec4(1, 2, 3, 4)));
    EXPECT_EQ(sampleColor(entity).get<Color>(), Color(1, 2, 3, 4));
    applyColor(entity, Variant(0.25f));  // not a colour: opaque white
    EXPECT_EQ(sprite->color, Color(1, 1, 1, 1));

    // The vec4 is read as x, y, width, height while Rect2f holds two corners: (1, 2, 3, 4) gives
    // the far corner (1 + 3, 2 + 4) = (4, 6).
    applyUvs(entity, Variant(glm::vec4(1, 2, 3, 4)));
    EXPECT_EQ(sprite->uvs, Rect2f(1, 2, 4, 6));
    EXPECT_EQ(sampleUvs(entity).kind(), Variant::Rect2fKind);
    applyUvs(entity, Variant());
    EXPECT_EQ(sprite->uvs, Rect2f(0, 0, 0, 0));
}

TEST_F(MemberAppliers, NestedLeafWritesTheContainerBackOnce) {
    Gauge gauge;
    TrackApplier applyTint = makeMemberApplier<Gauge>(&tintMember(), std::tuple<>());
    const auto* green = memberOf<1, Color>();
    // Writing green means reading the whole tint, changing one channel of the copy and passing the
    // result to applyTint, which calls the setter.
    TrackApplier applyGreen = makeMemberApplier<Gauge>(green, std::make_tuple(&tintMember()), applyTint);
    TrackSampler sampleGreen = makeMemberSampler<Gauge>(green, std::make_tuple(&tintMember()));

    applyGreen(&gauge, Variant(0.75f));
    EXPECT_EQ(gauge.tint, Color(0.1f, 0.75f, 0.3f, 0.4f));
    // One leaf write must cost exactly one setter call, since a setter may have side effects.
    EXPECT_EQ(gauge.tintSets, 1);
    const Variant g = sampleGreen(&gauge);
    EXPECT_EQ(g.kind(), Variant::Float);
    EXPECT_FLOAT_EQ(g.get<float>(), 0.75f);

    // Three levels: a float of a vec3 reached through a record without a kind.
    TrackApplier applyAt = makeMemberApplier<Gauge>(&atMember(), std::make_tuple(&pivotMember()));
    const auto* x = memberOf<0, glm::vec3>();
    // The path runs from the outermost container inwards. The new vec3 goes to applyAt, which
    // finds the pivot by itself and calls setAt on it.
    TrackApplier applyX = makeMemberApplier<Gauge>(x, std::make_tuple(&pivotMember(), &atMember()), applyAt);
    TrackSampler sampleX = makeMemberSampler<Gauge>(x, std::make_tuple(&pivotMember(), &atMember()));
    applyX(&gauge, Variant(5.0f));
    // The pivot started at zero, so y and z staying zero shows that x alone was replaced.
    EXPECT_EQ(gauge.pivot.at, glm::vec3(5, 0, 0));
    EXPECT_EQ(gauge.pivot.atSets, 1);
    EXPECT_FLOAT_EQ(sampleX(&gauge).get<float>(), 5.0f);

    // Copies, as tracks hold them, behave the same and carry their own state.
    TrackApplier copy = applyGreen;
    // Emptying the original shows that the copy does not lean on it for its path or its parent
    // applier.
    applyGreen = nullptr;
    copy(&gauge, Variant(0.5f));
    EXPECT_FLOAT_EQ(gauge.tint.g, 0.5f);
    // The count goes from 1 to 2, so the copy wrote back once as well.
    EXPECT_EQ(gauge.tintSets, 2);
}

TEST_F(MemberAppliers, TransformRectAndMaterialMembersOfRealOwners) {
    // Entity/transform/position/x
    const auto* transform = memberOf<5, Entity>();
    const auto* position = memberOf<1, Transform>();
    const auto* x = memberOf<0, glm::vec3>();
    TrackApplier applyPosition = makeMemberApplier<Entity>(position, std::make_tuple(transform));
    // The position is read from the transform, its x replaced and the whole vector set again
    // through applyPosition.
    TrackApplier applyX = makeMemberApplier<Entity>(x, std::make_tuple(transform, position), applyPosition);
    TrackSampler sampleX = makeMemberSampler<Entity>(x, std::make_tuple(transform, position));
    entity->transform().setPosition(glm::vec3(1, 2, 3));
    applyX(entity, Variant(9.0f));
    // The y and z set just before, 2 and 3, must survive the write to x.
    EXPECT_EQ(entity->transform().localPosition(), glm::vec3(9, 2, 3));
    EXPECT_FLOAT_EQ(sampleX(entity).get<float>(), 9.0f);

    // Rotation goes through the radian setter.
    const auto* rotation = memberOf<2, Transform>();
    TrackApplier applyRotation = makeMemberApplier<Entity>(rotation, std::make_tuple(transform));
    applyRotation(entity, Variant(glm::vec3(0, 0, 1.5f)));
    EXPECT_FLOAT_EQ(entity->transform().localRotation().z, 1.5f);

    // Rect2f members reached through by-value accessors.
    CameraTargetComponent* camera = entity->addComponent<CameraTargetComponent>();
    // Corners (1, 2) and (5, 6), so the region is 4 wide and 4 high.
    camera->regionRect = Rect2f(1, 2, 5, 6);
    const auto* region = memberOf<6, CameraTargetComponent>();
    TrackApplier applyRegion = makeMemberApplier<CameraTargetComponent>(region, std::tuple<>());
    TrackApplier applyRectX =
        makeMemberApplier<CameraTargetComponent>(memberOf<0, Rect2f>(), std::make_tuple(region), applyRegion);
    TrackApplier applyWidth =
        makeMemberApplier<CameraTargetComponent>(memberOf<2, Rect2f>(), std::make_tuple(region), applyRegion);
    TrackSampler sampleWidth = makeMemberSampler<CameraTargetComponent>(memberOf<2, Rect2f>(), std::make_tuple(region));
    applyRectX(entity, Variant(3.0f));
    // Setting x moves the rectangle and keeps its width: the left edge goes from 1 to 3 and the
    // right edge from 5 to 3 + 4 = 7.
    EXPECT_EQ(camera->regionRect, Rect2f(3, 2, 7, 6));
    applyWidth(entity, Variant(10.0f));
    // Setting the width keeps the left edge and moves the right one: 3 + 10 = 13.
    EXPECT_EQ(camera->regionRect, Rect2f(3, 2, 13, 6));
    const Variant width = sampleWidth(entity);
    EXPECT_EQ(width.kind(), Variant::Float);
    EXPECT_FLOAT_EQ(width.get<float>(), 10.0f);

    // A float of the rigid body's physics material is written in place.
    RigidBodyComponent* body = entity->addComponent<RigidBodyComponent>();
    const auto* material = memberOf<0, RigidBodyComponent>();
    // No parent applier is passed here, so nothing would write a changed copy back. The path has
    // to lead to the material inside the component itself.
    TrackApplier applyFriction =
        makeMemberApplier<RigidBodyComponent>(memberOf<0, PhysicsMaterial>(), std::make_tuple(material));
    applyFriction(entity, Variant(0.125f));
    EXPECT_FLOAT_EQ(body->material.staticFriction, 0.125f);
}

TEST_F(MemberAppliers, EntityActiveFlagGoesThroughSetActive) {
    auto [applyActive, sampleActive] = topLevel<Entity>(memberOf<2, Entity>());
    auto [applyInstance, sampleInstance] = topLevel<Entity>(memberOf<4, Entity>());
    auto [applyColor, sampleColor] = topLevel<SpriteComponent>(memberOf<3, SpriteComponent>());
    sprite->color = Color(0.5f, 0.5f, 0.5f, 1);

    applyActive(entity, Variant(false));
    EXPECT_FALSE(entity->isActive());
    EXPECT_EQ(sampleActive(entity).kind(), Variant::Bool);
    EXPECT_FALSE(sampleActive(entity).get<bool>());
    // The component moved to the inactive set and is still found there.
    EXPECT_EQ(sampleColor(entity).get<Color>(), Color(0.5f, 0.5f, 0.5f, 1));
    // Writing must work in the inactive set too, not just reading. The check fetches the component
    // again instead of using the stored sprite pointer.
    applyColor(entity, Variant(Color(0, 1, 0, 1)));
    EXPECT_EQ(entity->getComponent<SpriteComponent>()->color, Color(0, 1, 0, 1));

    applyActive(entity, Variant(true));
    EXPECT_TRUE(entity->isActive());
    // The value written while inactive must come along when the component moves back.
    EXPECT_EQ(entity->getComponent<SpriteComponent>()->color, Color(0, 1, 0, 1));

    // The float 1.0 is converted to true for this flag as well. The last check makes sure that
    // setting it leaves the active flag alone.
    applyInstance(entity, Variant(1.0f));
    EXPECT_TRUE(entity->isPrefabInstance());
    EXPECT_TRUE(sampleInstance(entity).get<bool>());
    EXPECT_TRUE(entity->isActive());
}
