/*
 * Exercises oska::Transform through its setters, its parent links and its copy operations, using
 * values that can be worked out by hand. Setters recompute the world values of the node and its
 * subtree before they return, so a test sets a value and reads the world result with no update
 * call between. A link is stored at both ends, in the child's parent pointer and in the parent's
 * children list, so tests look at both after attaching, detaching or destroying. Exact equality
 * serves for values that should pass through untouched, and the tolerant helpers for results of
 * matrix arithmetic.
 */
#include <bit>
#include <cstdint>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/euler_angles.hpp>

#include "engine/graphics/oska_transform.h"
#include "support/oska_test_support.h"

using oska::Transform;
using oska::TransformNode;

namespace {

// Absolute tolerance per component, not scaled by magnitude, so it suits the small coordinates
// used here.
constexpr float kEps = 1e-5f;

::testing::AssertionResult near3(const glm::vec3& a, const glm::vec3& b, float eps = kEps) {
    // The test is written as a negated <= so that a NaN component fails: a comparison with NaN is
    // false, and a plain > would let it pass.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) <= eps))
            return ::testing::AssertionFailure()
                   << "(" << a.x << ", " << a.y << ", " << a.z << ") != (" << b.x << ", " << b.y
                   << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult nearMat(const glm::mat4& a, const glm::mat4& b, float eps = kEps) {
    // glm matrices are indexed column first, so the translation sits in column 3 and the message
    // names the column before the row.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!(std::fabs(a[c][r] - b[c][r]) <= eps))
                return ::testing::AssertionFailure()
                       << "column " << c << " row " << r << ": " << a[c][r] << " != " << b[c][r];
    return ::testing::AssertionSuccess();
}

// With w = 1 the translation column takes part. The matrices here are affine, so w stays 1 and can
// be dropped without a divide.
glm::vec3 apply(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

bool isPureTranslation(const glm::mat4& m, const glm::vec3& t) {
    return nearMat(m, glm::translate(glm::mat4(1.0f), t));
}

}  // namespace

TEST(Transform, NewTransformHasDefaults) {
    // The live count covers nodes from the whole process, so it is compared with a starting value
    // and not with a fixed number.
    const std::size_t before = TransformNode::liveCount();
    {
        Transform t;
        EXPECT_EQ(TransformNode::liveCount(), before + 1);
        EXPECT_EQ(t.origin(), glm::vec3(0.5f, 0.5f, 0.0f));
        EXPECT_EQ(t.localPosition(), glm::vec3(0.0f));
        EXPECT_EQ(t.localRotation(), glm::vec3(0.0f));
        EXPECT_EQ(t.localScale(), glm::vec3(1.0f));
        // Exact equality holds despite the non-zero origin because moving to the pivot and back
        // cancels when there is no rotation or scale.
        EXPECT_EQ(t.localMatrix(), glm::mat4(1.0f));
        EXPECT_EQ(t.worldMatrix(), glm::mat4(1.0f));
        EXPECT_EQ(t.worldScale(), glm::vec3(1.0f));
        EXPECT_EQ(t.parentNode(), nullptr);
        // A root reports a parent scale of zero, not one, so the value cannot be used as a
        // multiplier without first checking for a parent.
        EXPECT_EQ(t.parentScale(), glm::vec3(0.0f));
    }
    EXPECT_EQ(TransformNode::liveCount(), before);
}

TEST(Transform, LocalMatrixOfARoot) {
    // No rotation and unit scale: a pure translation whatever the origin.
    for (const glm::vec3 origin : {glm::vec3(0), glm::vec3(0.5f, 0.5f, 0), glm::vec3(-3, 7, 2)}) {
        Transform t;
        t.setOrigin(origin);
        t.setPosition({2, -1, 4});
        EXPECT_TRUE(isPureTranslation(t.localMatrix(), {2, -1, 4}));
        EXPECT_TRUE(isPureTranslation(t.worldMatrix(), {2, -1, 4}));
        EXPECT_EQ(t.worldPosition(), glm::vec3(2, -1, 4));
    }

    // A quarter turn about the default pivot (0.5, 0.5, 0).
    Transform r;
    r.setRotationRadf(glm::half_pi<float>());
    EXPECT_TRUE(near3(apply(r.worldMatrix(), {0.5f, 0.5f, 0}), {0.5f, 0.5f, 0}));
    // Relative to the pivot the corner is (-0.5, -0.5). A quarter turn maps (x, y) to (-y, x),
    // giving (0.5, -0.5), and adding the pivot back gives (1, 0).
    EXPECT_TRUE(near3(apply(r.worldMatrix(), {0, 0, 0}), {1, 0, 0}));

    // The full form: T(position + origin) * Rx * Ry * Rz * S * T(-origin).
    Transform f;
    // The components differ from one another and one scale is negative, so a swapped axis, a lost
    // sign or a changed multiplication order shows up in the matrix.
    const glm::vec3 pos(1, 2, 3), origin(0.25f, -0.5f, 1), rot(0.3f, -0.7f, 1.1f), scale(2, -1, 0.5f);
    f.setOrigin(origin);
    f.setPosition(pos);
    f.setRotationRad(rot);
    f.setScale(scale);
    const glm::mat4 expected = glm::translate(glm::mat4(1), pos + origin) *
                               glm::eulerAngleXYZ(rot.x, rot.y, rot.z) *
                               glm::scale(glm::mat4(1), scale) * glm::translate(glm::mat4(1), -origin);
    EXPECT_TRUE(nearMat(f.localMatrix(), expected));
    // The world position is the local position, not the pivot's place.
    EXPECT_EQ(f.worldPosition(), pos);
}

TEST(Transform, NearNeutralValuesActAsNeutral) {
    struct Case {
        glm::vec3 rotation;
        glm::vec3 scale;
        bool pureTranslation;
    };
    // The rows bracket the cut-off from both sides: deviations up to 0.000009 are treated as
    // neutral for rotation, and 0.000005 for scale, while 0.00002 already counts as a real
    // rotation or scale. One component over the limit is enough.
    const Case cases[] = {
        {{0, 0, 0.000005f}, glm::vec3(1), true},
        {{0, 0, 0.00002f}, glm::vec3(1), false},
        {{0.000009f, -0.000009f, 0}, glm::vec3(1), true},
        {glm::vec3(0), {1.000005f, 0.999995f, 1}, true},
        {glm::vec3(0), {1.00002f, 1, 1}, false},
    };
    for (const Case& c : cases) {
        Transform t;
        t.setPosition({1, 1, 0});
        t.setRotationRad(c.rotation);
        t.setScale(c.scale);
        // Compared exactly on purpose: nearMat allows 1e-5 and would accept a matrix that still
        // contained the 0.000005 rotation, so it could not show that the rotation was dropped.
        const bool pure = t.localMatrix() == glm::translate(glm::mat4(1), glm::vec3(1, 1, 0));
        EXPECT_EQ(pure, c.pureTranslation) << c.rotation.z << " " << c.scale.x;
    }
}

TEST(Transform, DegreeSettersUseTheExactFactor) {
    // Comparing the bits pins the constant to a single float value, so even a change in the last
    // place fails.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(Transform::kDegreesToRadians), 0x3C8EFA36u);
    Transform t;
    t.setRotationRad({0.1f, 0.2f, 0.3f});
    t.setRotationDegf(90.0f);
    // The single-angle setter replaces the whole rotation: the earlier x = 0.1 and y = 0.2 become
    // zero and are not kept.
    EXPECT_EQ(t.localRotation(), glm::vec3(0.0f, 0.0f, 1.5707965f));
    // 90 times the factor lands one representable float above glm's half pi, so degree and radian
    // setters do not give identical bits for the same angle.
    EXPECT_EQ(t.localRotation().z, std::nextafter(glm::half_pi<float>(), 2.0f));

    t.setRotationDeg({180.0f, 0.0f, -90.0f});
    EXPECT_EQ(t.localRotation(), glm::vec3(180.0f * Transform::kDegreesToRadians, 0.0f,
                                           -90.0f * Transform::kDegreesToRadians));
    // Each call adds to the position and returns the transform for chaining, so (1, 0, 0) and (0,
    // 2, 0) accumulate from zero.
    t.translate({1, 0, 0}).translate({0, 2, 0});
    EXPECT_EQ(t.localPosition(), glm::vec3(1, 2, 0));
}

TEST(Transform, ChildFollowsItsParentAtOnce) {
    Transform parent, child, grandChild;
    // A zero origin puts the parent's pivot at its position, which keeps pivot terms out of the
    // sums below.
    parent.setOrigin(glm::vec3(0));
    parent.setPosition({2, 3, 0});
    parent.setScale({2, 2, 1});
    child.setPosition({1, 0, 0});
    ASSERT_TRUE(child.setParent(&parent));
    EXPECT_EQ(child.parentNode(), parent.node());
    // The parent's scale applies to the child's offset before its position is added: 2 + 2 * 1 = 4
    // in x and 3 + 2 * 0 = 3 in y.
    EXPECT_TRUE(near3(child.worldPosition(), {4, 3, 0}));
    EXPECT_TRUE(near3(child.worldScale(), {2, 2, 1}));
    EXPECT_EQ(child.parentScale(), glm::vec3(2, 2, 1));

    grandChild.setPosition({0, 1, 0});
    grandChild.setParent(&child);
    EXPECT_TRUE(near3(grandChild.worldPosition(), {4, 5, 0}));

    // Moving the parent moves the whole subtree in the same call.
    parent.setPosition({10, 0, 0});
    EXPECT_TRUE(near3(child.worldPosition(), {12, 0, 0}));
    EXPECT_TRUE(near3(grandChild.worldPosition(), {12, 2, 0}));
    EXPECT_TRUE(nearMat(grandChild.worldMatrix(),
                        parent.worldMatrix() * child.localMatrix() * grandChild.localMatrix()));

    // Rotating the parent carries the children round its pivot.
    parent.setRotationRadf(glm::half_pi<float>());
    // The scaled offset (2, 0) turns to (0, 2) and the parent's position makes it (10, 2). The
    // grandchild's offset (2, 2) turns to (-2, 2), which gives (8, 2).
    EXPECT_TRUE(near3(child.worldPosition(), {10, 2, 0}));
    EXPECT_TRUE(near3(grandChild.worldPosition(), {8, 2, 0}));
}

TEST(Transform, WorldRotationIsTheSumAlongTheChain) {
    Transform a, b, c;
    a.setScale({3, 0.5f, 1});  // non-uniform scale does not change the sum
    a.setRotationRad({0.1f, 0, 0.5f});
    b.setRotationRadf(0.25f);
    c.setRotationRad({0, 0.2f, -1.0f});
    b.setParent(&a);
    c.setParent(&b);
    // World rotation is summed per component and not extracted from the matrix: z is 0.5 + 0.25 -
    // 1.0 = -0.25, while x and y each come from a single node.
    EXPECT_TRUE(near3(c.worldRotation(), {0.1f, 0.2f, -0.25f}));
    EXPECT_TRUE(near3(c.worldScale(), {3, 0.5f, 1}));
}

TEST(Transform, ReparentingKeepsLocalValues) {
    Transform p1, p2, child;
    p1.setPosition({5, 0, 0});
    p2.setPosition({0, 7, 0});
    p2.setScale({2, 2, 2});
    child.setPosition({1, 1, 0});

    child.setParent(&p1);
    EXPECT_TRUE(near3(child.worldPosition(), {6, 1, 0}));
    child.setParent(&p2);
    EXPECT_EQ(child.localPosition(), glm::vec3(1, 1, 0));
    // In x, (1 - 0.5) * 2 + 0.5 + 0 = 1.5, and in y, (1 - 0.5) * 2 + 0.5 + 7 = 8.5.
    EXPECT_TRUE(near3(child.worldPosition(), {1.5f, 8.5f, 0}));  // about p2's pivot (0.5, 0.5)
    // Attaching to a new parent also removes the node from the old parent's list, so callers need
    // not detach first.
    EXPECT_TRUE(p1.node()->children.empty());
    ASSERT_EQ(p2.node()->children.size(), 1u);

    child.setParent(nullptr);  // detached: world values are the local ones
    EXPECT_EQ(child.parentNode(), nullptr);
    EXPECT_EQ(child.worldPosition(), glm::vec3(1, 1, 0));
    EXPECT_EQ(child.worldScale(), glm::vec3(1));
    EXPECT_TRUE(p2.node()->children.empty());
}

TEST(Transform, ChildOrderFollowsSwapAndPop) {
    Transform parent, a, b, c;
    a.setParent(&parent);
    b.setParent(&parent);
    c.setParent(&parent);
    using V = std::vector<TransformNode*>;
    EXPECT_EQ(parent.node()->children, (V{a.node(), b.node(), c.node()}));

    // Setting the same parent again moves the node to the end (after a swap-and-pop).
    a.setParent(&parent);
    // Removing a from {a, b, c} moves the last entry, c, into its slot and leaves {c, b}; a is
    // then appended. Code that walks children must not rely on the order of attachment.
    EXPECT_EQ(parent.node()->children, (V{c.node(), b.node(), a.node()}));

    // Removing the first of three children leaves the third, then the second.
    Transform d, e, f;
    Transform q;
    d.setParent(&q);
    e.setParent(&q);
    f.setParent(&q);
    d.setParent(nullptr);
    EXPECT_EQ(q.node()->children, (V{f.node(), e.node()}));
}

TEST(Transform, DestroyingAParentLeavesRoots) {
    Transform a, b, c;
    a.setPosition({1, 0, 0});
    b.setPosition({0, 2, 0});
    c.setScale({3, 3, 3});
    Transform grandParent;
    grandParent.setPosition({100, 100, 0});
    {
        // Held by pointer so that the middle of the chain can be destroyed while its children and
        // its own parent are still alive.
        auto parent = std::make_unique<Transform>();
        parent->setParent(&grandParent);
        parent->setPosition({10, 10, 0});
        a.setParent(parent.get());
        b.setParent(parent.get());
        c.setParent(parent.get());
        // The offsets add up along the chain: 100 + 10 + 1 in x and 100 + 10 + 0 in y.
        EXPECT_TRUE(near3(a.worldPosition(), {111, 110, 0}));
        EXPECT_EQ(grandParent.node()->children.size(), 1u);
    }
    EXPECT_TRUE(grandParent.node()->children.empty());
    // The orphans become roots and are not handed on to grandParent. Their world values are
    // already recomputed when the destructor returns, so no stale offset of 110 remains.
    for (Transform* t : {&a, &b, &c}) {
        EXPECT_EQ(t->parentNode(), nullptr);
        EXPECT_EQ(t->worldPosition(), t->localPosition());
        EXPECT_EQ(t->worldScale(), t->localScale());
        EXPECT_EQ(t->worldMatrix(), t->localMatrix());
    }
}

TEST(Transform, CopyMakesANewNode) {
    Transform parent;
    parent.setPosition({3, 0, 0});
    Transform source;
    source.setParent(&parent);
    source.setOrigin({0, 0, 0});
    source.setPosition({1, 2, 3});
    source.setRotationRadf(0.5f);
    source.setScale({2, 2, 2});
    Transform sourceChild;
    sourceChild.setParent(&source);

    const std::size_t before = TransformNode::liveCount();
    Transform copy(source);
    // One new node in total, which also shows that sourceChild was not cloned along with its
    // parent.
    EXPECT_EQ(TransformNode::liveCount(), before + 1);
    EXPECT_NE(copy.node(), source.node());
    EXPECT_EQ(copy.parentNode(), parent.node());  // same parent
    EXPECT_EQ(copy.origin(), source.origin());
    EXPECT_EQ(copy.localPosition(), source.localPosition());
    EXPECT_EQ(copy.localRotation(), source.localRotation());
    EXPECT_EQ(copy.localScale(), source.localScale());
    EXPECT_TRUE(nearMat(copy.worldMatrix(), source.worldMatrix()));
    EXPECT_TRUE(copy.node()->children.empty());  // children are not copied
    // The copy registers itself in the parent's list beside the source, so copying a parented
    // transform changes the parent too.
    EXPECT_EQ(parent.node()->children.size(), 2u);

    // Independent afterwards.
    copy.setPosition({9, 9, 9});
    EXPECT_EQ(source.localPosition(), glm::vec3(1, 2, 3));
}

TEST(Transform, CopyAssignmentKeepsTheTargetNode) {
    Transform parent, otherParent;
    Transform target;
    target.setParent(&parent);
    // Remembered so that later checks can tell that assignment writes into the existing node;
    // pointers held by children or a parent would dangle if it were replaced.
    TransformNode* const node = target.node();

    Transform root;  // no parent: the target keeps its parent
    root.setPosition({4, 5, 6});
    target = root;
    EXPECT_EQ(target.node(), node);
    EXPECT_EQ(target.parentNode(), parent.node());
    EXPECT_EQ(target.localPosition(), glm::vec3(4, 5, 6));

    Transform parented;
    parented.setParent(&otherParent);
    target = parented;
    // A source that has a parent does move the target: it leaves parent and joins otherParent,
    // unlike the root source above.
    EXPECT_EQ(target.parentNode(), otherParent.node());

    Transform& same = target;
    target = same;  // self-assignment changes nothing
    EXPECT_EQ(target.node(), node);
    EXPECT_EQ(target.parentNode(), otherParent.node());
}

TEST(Transform, WritingThroughReferencesDoesNotRecompute) {
    Transform parent, t;
    t.setParent(&parent);
    // The non-const getter hands out a reference to the stored value, so this write bypasses the
    // setter and leaves the world values as they were.
    t.localPosition() = glm::vec3(5, 0, 0);
    EXPECT_EQ(t.worldPosition(), glm::vec3(0));
    parent.setPosition({1, 0, 0});  // an ancestor's setter recomputes the subtree
    // The pending local value is picked up here: 1 from the parent plus 5 written through the
    // reference.
    EXPECT_TRUE(near3(t.worldPosition(), {6, 0, 0}));
}

TEST(Transform, CyclicParentingIsRefused) {
    // Collects the asserts raised by the refused calls so that they can be counted, and must
    // therefore exist before the first of them.
    oska::test::AssertCapture asserts;
    Transform a, b, c;
    b.setParent(&a);
    c.setParent(&b);
    a.setPosition({1, 0, 0});

    // The three refusals cover a grandchild, the node itself and a direct child as the new parent.
    // Each returns false and raises one assert.
    EXPECT_FALSE(a.setParent(&c));
    EXPECT_FALSE(a.setParent(&a));
    EXPECT_FALSE(b.setParent(&c));
    EXPECT_EQ(asserts.entries().size(), 3u);

    // The tree is unchanged and still recomputes.
    EXPECT_EQ(a.parentNode(), nullptr);
    EXPECT_EQ(b.parentNode(), a.node());
    EXPECT_EQ(c.parentNode(), b.node());
    EXPECT_EQ(a.node()->children.size(), 1u);
    a.setPosition({2, 0, 0});
    EXPECT_TRUE(near3(c.worldPosition(), {2, 0, 0}));

    // Copying a child into its own ancestor must not create a cycle either.
    b = c;  // c's parent is b itself: refused, values still copied
    EXPECT_EQ(b.parentNode(), a.node());
    // The fourth entry comes from the assignment, which has no return value to report the refusal
    // and signals it through the assert alone.
    EXPECT_EQ(asserts.entries().size(), 4u);
}
