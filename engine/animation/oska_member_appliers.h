#pragma once
// Track appliers and samplers for reflected members of an entity or of one of
// its components.
//
// A member is reached from the target entity through a chain of one to three
// member descriptors: the containers (outermost first) and the leaf. The
// target object (the entity itself, or its component of type Target) is found
// again on every call, so a function stays valid while components come, go or
// move inside their pools, and does nothing while the entity lacks the
// component. The functions capture only descriptor pointers (the descriptors
// live in the static member tables) and, for a leaf inside a container that
// has a Variant kind (vec2, vec3, Color, Rect2f), a copy of the container's
// own applier: after the leaf is written, the whole container value is written
// once more through it, so the container member's setter runs with the
// updated value.

#include <tuple>
#include <type_traits>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/animation/oska_timeline_track.h"
#include "engine/animation/oska_variant.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"
#include "engine/scripting/oska_reflection.h"

namespace oska {

// The value types that timelines animate: a member of one of these types gets
// an applier and a sampler.
template <typename T>
concept AnimatableMember = std::is_same_v<T, float> || std::is_same_v<T, bool> || std::is_same_v<T, glm::vec2> ||
                           std::is_same_v<T, glm::vec3> || std::is_same_v<T, Color> || std::is_same_v<T, Rect2f>;

// A Variant converted to an animatable type; an empty one stands for false,
// 0, zero vectors, the all-zero rectangle or opaque white.
template <AnimatableMember T>
T animatableFromVariant(const Variant& value) {
    if constexpr (std::is_same_v<T, float>) {
        return value.isNone() ? 0.0f : Variant::toFloat(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value.isNone() ? false : Variant::toBool(value);
    } else if constexpr (std::is_same_v<T, glm::vec2>) {
        return value.isNone() ? glm::vec2(0.0f) : Variant::toVec2(value);
    } else if constexpr (std::is_same_v<T, glm::vec3>) {
        return value.isNone() ? glm::vec3(0.0f) : Variant::toVec3(value);
    } else if constexpr (std::is_same_v<T, Color>) {
        return value.isNone() ? Color(1.0f, 1.0f, 1.0f, 1.0f) : Variant::toColor(value);
    } else {
        return value.isNone() ? Rect2f(0.0f, 0.0f, 0.0f, 0.0f) : Variant::toRect2f(value);
    }
}

template <typename T>
concept EntityComponentType = requires { T::kComponentIndex; };

// The object a member function works on: the entity itself, or its component
// of type Target from the pool its active flag names (null for a null entity
// or one without the component). A target of any other type is taken to be
// that object itself.
template <typename Target>
Target* animationTargetObject(void* target) {
    if (target == nullptr) return nullptr;
    if constexpr (EntityComponentType<Target>) {
        return static_cast<Entity*>(target)->getComponent<Target>();
    } else {
        return static_cast<Target*>(target);
    }
}

namespace detail {

// Follows the container descriptors from `object` down to the leaf's
// container; null when a link is missing or has no reference access.
template <typename Object>
Object* reachMemberContainer(Object* object) {
    return object;
}

template <typename Object, typename Value, typename... Rest>
auto reachMemberContainer(Object* object, const MemberDescriptor<Object, Value>* member, const Rest*... rest) {
    using Result = decltype(reachMemberContainer(static_cast<Value*>(nullptr), rest...));
    if (object == nullptr || !member->hasReference()) return Result(nullptr);
    return reachMemberContainer(&member->getRef(*object), rest...);
}

// The container of the leaf reached from the target entity, or null.
template <typename Target, typename... Containers>
auto reachLeafContainer(void* target, const std::tuple<const Containers*...>& containers) {
    return std::apply(
        [target](const Containers*... chain) {
            return reachMemberContainer(animationTargetObject<Target>(target), chain...);
        },
        containers);
}

}  // namespace detail

// Writes a value into the leaf member: converts it to the leaf's type, stores
// it through the leaf's set(), then, when given a container applier, hands it
// the whole updated container. Does nothing when the member cannot be reached.
template <typename Target, typename Container, typename Leaf, typename... Containers>
TrackApplier makeMemberApplier(const MemberDescriptor<Container, Leaf>* leaf,
                               std::tuple<const Containers*...> containers, TrackApplier containerApplier = {}) {
    static_assert(AnimatableMember<Leaf>);
    return [leaf, containers, containerApplier](void* target, const Variant& value) {
        Container* container = detail::reachLeafContainer<Target>(target, containers);
        if (container == nullptr) return;
        leaf->set(*container, animatableFromVariant<Leaf>(value));
        if constexpr (AnimatableMember<Container>) {
            if (containerApplier) containerApplier(target, Variant(*container));
        }
    };
}

// Reads the leaf member as a Variant of its type's kind; empty when the
// member cannot be reached.
template <typename Target, typename Container, typename Leaf, typename... Containers>
TrackSampler makeMemberSampler(const MemberDescriptor<Container, Leaf>* leaf,
                               std::tuple<const Containers*...> containers) {
    static_assert(AnimatableMember<Leaf>);
    return [leaf, containers](void* target) -> Variant {
        if (target == nullptr) return Variant();
        const Container* container = detail::reachLeafContainer<Target>(target, containers);
        if (container == nullptr) return Variant();
        if (leaf->hasReference()) return Variant(leaf->getConstRef(*container));
        return Variant(leaf->get(*container));
    };
}

}  // namespace oska
