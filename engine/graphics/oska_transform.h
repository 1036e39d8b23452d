#pragma once
// The transform tree: every transform is a handle to one node of a
// program-wide forest. Every change recomputes the changed node and all its
// descendants at once, so world values are always current.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace oska {

// One node of the forest. Nodes are allocated one by one and never move, so
// parents, children and handles point straight at them. Main thread only.
struct TransformNode {
    TransformNode* parent = nullptr;
    glm::vec3 origin{0.5f, 0.5f, 0.0f};       // pivot of rotation and scale, local units
    glm::vec3 localPosition{0.0f};
    glm::vec3 localRotation{0.0f};            // Euler angles around x, y, z in radians
    glm::vec3 localScale{1.0f};
    glm::mat4 localMatrix{1.0f};              // derived
    glm::vec3 worldPosition{0.0f};            // derived
    glm::vec3 worldRotation{0.0f};            // derived, radians
    glm::vec3 worldScale{1.0f};               // derived
    glm::mat4 worldMatrix{1.0f};              // derived
    std::vector<TransformNode*> children;     // attach order, changed by swap-and-pop removal

    // A default node appended to the global list and recomputed.
    static TransformNode* create();
    // Detaches the node, turns its children into roots and frees it.
    static void destroy(TransformNode* node);
    // Number of live nodes.
    static std::size_t liveCount();

    // Leaves the parent (if any) and becomes a root.
    void detach();
    // Leaves the current parent and is appended to the new parent's children
    // (null: becomes a root); local values are kept. Refused, after an
    // assertion, when the new parent is this node or one of its descendants.
    // Returns whether the change was made.
    bool setParent(TransformNode* newParent);
    // Recomputes this node and its whole subtree, breadth first.
    void update();
    // True when `node` is this node or lies below it.
    bool isSelfOrAncestorOf(const TransformNode* node) const;

private:
    friend struct TransformNodeList;
    TransformNode* m_prev = nullptr;  // global list links
    TransformNode* m_next = nullptr;
    void removeFromParent();
};

// The handle. Constructing makes a new node; destroying destroys it. Copying
// makes a new node with the source's values (and parent), never sharing.
class Transform {
public:
    // Radians per degree: the float with bits 0x3C8EFA36.
    static constexpr float kDegreesToRadians = std::bit_cast<float>(std::uint32_t{0x3C8EFA36});

    Transform();
    Transform(const Transform& other);
    Transform& operator=(const Transform& other);
    ~Transform();

    // References into the node. Writing through them does not recompute
    // anything; use the setters for world values to follow.
    glm::vec3& origin() { return m_node->origin; }
    const glm::vec3& origin() const { return m_node->origin; }
    glm::vec3& localPosition() { return m_node->localPosition; }
    const glm::vec3& localPosition() const { return m_node->localPosition; }
    glm::vec3& worldPosition() { return m_node->worldPosition; }
    const glm::vec3& worldPosition() const { return m_node->worldPosition; }
    glm::vec3& localRotation() { return m_node->localRotation; }
    const glm::vec3& localRotation() const { return m_node->localRotation; }
    glm::vec3& worldRotation() { return m_node->worldRotation; }
    const glm::vec3& worldRotation() const { return m_node->worldRotation; }
    glm::vec3& localScale() { return m_node->localScale; }
    const glm::vec3& localScale() const { return m_node->localScale; }
    glm::vec3& worldScale() { return m_node->worldScale; }
    const glm::vec3& worldScale() const { return m_node->worldScale; }
    glm::mat4& localMatrix() { return m_node->localMatrix; }
    const glm::mat4& localMatrix() const { return m_node->localMatrix; }
    glm::mat4& worldMatrix() { return m_node->worldMatrix; }
    const glm::mat4& worldMatrix() const { return m_node->worldMatrix; }

    // setPosition(localPosition + delta).
    Transform& translate(const glm::vec3& delta);
    void setOrigin(const glm::vec3& origin);
    void setPosition(const glm::vec3& position);
    void setRotationRad(const glm::vec3& radians);
    void setRotationDeg(const glm::vec3& degrees);
    // Rotation (0, 0, angle): the x and y rotations become 0.
    void setRotationRadf(float radians);
    void setRotationDegf(float degrees);
    void setScale(const glm::vec3& scale);
    // Re-parents under that transform's node, keeping local values; null
    // makes this a root. Refuses (after an assertion) a parent that would
    // make a cycle and returns false then.
    bool setParent(Transform* parent);
    // Takes the source's parent (only when it has one), origin, position,
    // rotation and scale. Children are not copied.
    void copyFrom(const Transform& source);

    // The parent node's local scale, or (0, 0, 0) without a parent.
    glm::vec3 parentScale() const;

    TransformNode* node() const { return m_node; }
    TransformNode* parentNode() const { return m_node->parent; }

private:
    TransformNode* m_node;
};

}  // namespace oska
