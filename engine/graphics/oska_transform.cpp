/*
 * Maintains the hierarchy behind the transform handles: setters store a local value on a node,
 * then recompute the matrices and world values of that node and everything below it. Each handle
 * owns one node from construction to destruction, while parent and child links refer to nodes
 * without owning them. A separate linked list tracks live nodes regardless of hierarchy. That list
 * and the recomputation's work queue are shared and unlocked, so calls must not overlap.
 */
#include "engine/graphics/oska_transform.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

// Values this close to neutral are treated as exactly neutral (1e-5).
const float kNeutralTolerance = std::bit_cast<float>(std::uint32_t{0x3727C5AC});

// The comparison is strict, so a component exactly at the tolerance still counts as neutral. A NaN
// component compares false and does not trigger a result by itself.
bool anyAbove(const glm::vec3& v, float tolerance) {
    return std::fabs(v.x) > tolerance || std::fabs(v.y) > tolerance || std::fabs(v.z) > tolerance;
}

// Scratch work list of the recomputation; empty between calls. Kept on the
// heap for the life of the program so transforms destroyed during static
// destruction can still use it.
std::vector<TransformNode*>& workQueue() {
    static auto* queue = new std::vector<TransformNode*>();
    return *queue;
}

}  // namespace

// The program-wide list of live nodes. Plain pointers, so it is usable from
// static constructors in any order.
struct TransformNodeList {
    static inline TransformNode* head = nullptr;
    static inline TransformNode* tail = nullptr;
    static inline std::size_t count = 0;

    static void append(TransformNode* node) {
        node->m_prev = tail;
        node->m_next = nullptr;
        if (tail)
            tail->m_next = node;
        else
            head = node;
        tail = node;
        ++count;
    }

    // The node must currently be in the list: a node without neighbours is taken to be both head
    // and tail, and the count drops unconditionally.
    static void unlink(TransformNode* node) {
        if (node->m_prev)
            node->m_prev->m_next = node->m_next;
        else
            head = node->m_next;
        if (node->m_next)
            node->m_next->m_prev = node->m_prev;
        else
            tail = node->m_prev;
        node->m_prev = node->m_next = nullptr;
        --count;
    }
};

// ---- TransformNode ----------------------------------------------------------

TransformNode* TransformNode::create() {
    auto* node = new TransformNode();
    TransformNodeList::append(node);
    node->update();
    return node;
}

// Children survive with their local values, so they can jump in the world: an unrotated, unscaled
// child at (1, 0, 0) under a root at (5, 0, 0) goes from world (6, 0, 0) to (1, 0, 0).
void TransformNode::destroy(TransformNode* node) {
    if (!node) return;
    node->detach();
    for (TransformNode* child : node->children) {
        // Cleared before the update, which would otherwise still combine the child with the dying
        // node's matrix.
        child->parent = nullptr;
        child->update();
    }
    node->children.clear();
    TransformNodeList::unlink(node);
    delete node;
}

std::size_t TransformNode::liveCount() { return TransformNodeList::count; }

// Only edits the parent's child list. The parent pointer stays set, so the caller must overwrite
// it before the next update.
void TransformNode::removeFromParent() {
    if (!parent) return;
    std::vector<TransformNode*>& siblings = parent->children;
    std::size_t index = 0;
    while (index < siblings.size() && siblings[index] != this) ++index;
    if (!OSKA_ASSERT(index < siblings.size(),
                     "The transform is not among the children of its parent."))
        return;
    // Swap and pop: the last child takes the freed place.
    siblings[index] = siblings.back();
    // Removing B from [A, B, C, D] leaves [A, D, C], so sibling order is not stable. For the last
    // child the assignment above changes nothing and only the pop matters.
    siblings.pop_back();
}

void TransformNode::detach() {
    removeFromParent();
    parent = nullptr;
    update();
}

// Climbs from the given node to its root, so the cost is that node's depth rather than the size of
// this subtree. Null gives false.
bool TransformNode::isSelfOrAncestorOf(const TransformNode* node) const {
    for (const TransformNode* n = node; n; n = n->parent)
        if (n == this) return true;
    return false;
}

bool TransformNode::setParent(TransformNode* newParent) {
    if (!newParent) {
        detach();
        return true;
    }
    // Checked before anything is unlinked, so a refusal leaves the hierarchy untouched. A cycle
    // would keep the climb above and the queue in update() from ending.
    if (!OSKA_ASSERT(!isSelfOrAncestorOf(newParent),
                     "A transform cannot become a child of itself or of one of its descendants."))
        return false;
    // Passing the current parent again is allowed; the node is removed and re-appended, which can
    // change its place among its siblings.
    removeFromParent();
    parent = newParent;
    newParent->children.push_back(this);
    update();
    return true;
}

void TransformNode::update() {
    std::vector<TransformNode*>& queue = workQueue();
    queue.push_back(this);
    // Breadth first: a parent is finished before any child reads it.
    for (std::size_t front = 0; front < queue.size(); ++front) {
        // Copied out by index because the pushes below may reallocate the queue and invalidate
        // references or iterators into it.
        TransformNode* n = queue[front];

        const bool rotated = anyAbove(n->localRotation, kNeutralTolerance);
        const bool pivoted = anyAbove(n->origin, kNeutralTolerance);
        const bool scaled = anyAbove(n->localScale - glm::vec3(1.0f), kNeutralTolerance);

        glm::mat4 m(1.0f);
        m = glm::translate(m, pivoted ? n->localPosition + n->origin : n->localPosition);
        if (rotated) {
            // Rx(x) * Ry(y) * Rz(z), right-handed, counter-clockwise for
            // positive angles (glm's eulerAngleXYZ).
            m = glm::rotate(m, n->localRotation.x, glm::vec3(1.0f, 0.0f, 0.0f));
            m = glm::rotate(m, n->localRotation.y, glm::vec3(0.0f, 1.0f, 0.0f));
            m = glm::rotate(m, n->localRotation.z, glm::vec3(0.0f, 0.0f, 1.0f));
        }
        if (scaled) m = glm::scale(m, n->localScale);
        // Each glm call multiplies on the right, so this last step acts on a point first: move the
        // pivot to zero, scale, rotate, then move to position plus pivot. With position 0, origin
        // (0.5, 0.5, 0) and scale 2, corner (0, 0) lands on (-0.5, -0.5) and (1, 1) on (1.5, 1.5).
        if (pivoted) m = glm::translate(m, -n->origin);
        n->localMatrix = m;

        if (const TransformNode* p = n->parent) {
            n->worldMatrix = p->worldMatrix * n->localMatrix;
            // Uses the parent's matrix alone, so this node's own pivot, rotation and scale don't
            // enter. The result can therefore differ from the translation column of worldMatrix.
            n->worldPosition = glm::vec3(p->worldMatrix * glm::vec4(n->localPosition, 1.0f));
            // Angles are summed per axis, and scales multiplied per axis, rather than extracted
            // from worldMatrix.
            n->worldRotation = p->worldRotation + n->localRotation;
            n->worldScale = p->worldScale * n->localScale;
        } else {
            n->worldMatrix = n->localMatrix;
            n->worldPosition = n->localPosition;
            n->worldRotation = n->localRotation;
            n->worldScale = n->localScale;
        }

        for (TransformNode* child : n->children) queue.push_back(child);
    }
    // Keeps the capacity for the next call, and must happen because each update starts reading at
    // index 0.
    queue.clear();
}

// ---- Transform --------------------------------------------------------------

Transform::Transform() : m_node(TransformNode::create()) {}

Transform::Transform(const Transform& other) : m_node(TransformNode::create()) { copyFrom(other); }

Transform& Transform::operator=(const Transform& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

Transform::~Transform() { TransformNode::destroy(m_node); }

// The delta is in the parent's space, since this node's rotation and scale do not affect its
// position.
Transform& Transform::translate(const glm::vec3& delta) {
    setPosition(m_node->localPosition + delta);
    return *this;
}

void Transform::setOrigin(const glm::vec3& origin) {
    m_node->origin = origin;
    m_node->update();
}

void Transform::setPosition(const glm::vec3& position) {
    m_node->localPosition = position;
    m_node->update();
}

void Transform::setRotationRad(const glm::vec3& radians) {
    m_node->localRotation = radians;
    m_node->update();
}

void Transform::setRotationDeg(const glm::vec3& degrees) {
    setRotationRad(degrees * kDegreesToRadians);
}

void Transform::setRotationRadf(float radians) { setRotationRad(glm::vec3(0.0f, 0.0f, radians)); }

void Transform::setRotationDegf(float degrees) { setRotationRadf(degrees * kDegreesToRadians); }

void Transform::setScale(const glm::vec3& scale) {
    m_node->localScale = scale;
    m_node->update();
}

bool Transform::setParent(Transform* parent) {
    return m_node->setParent(parent ? parent->m_node : nullptr);
}

// A source without a parent leaves this transform under its present one. Each setter recomputes
// the subtree, so one copy costs four passes, or five when it also re-parents.
void Transform::copyFrom(const Transform& source) {
    if (source.m_node == m_node) return;
    // Copy the values first: a copy (or a value passed by reference into the
    // source) must not change under us while we re-parent.
    const TransformNode& s = *source.m_node;
    const glm::vec3 origin = s.origin;
    const glm::vec3 position = s.localPosition;
    const glm::vec3 rotation = s.localRotation;
    const glm::vec3 scale = s.localScale;
    if (s.parent) m_node->setParent(s.parent);
    setOrigin(origin);
    setPosition(position);
    setRotationRad(rotation);
    setScale(scale);
}

glm::vec3 Transform::parentScale() const {
    return m_node->parent ? m_node->parent->localScale : glm::vec3(0.0f);
}

}  // namespace oska
