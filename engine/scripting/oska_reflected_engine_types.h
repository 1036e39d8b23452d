#pragma once
// Member tables of the engine's own record types used in JSON and Lua:
// transforms and entity references.

#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_transform.h"
#include "engine/scripting/oska_reflection.h"

namespace oska {

// Each reached through its const-reference getter and setter, no storage.
template <>
struct MemberTable<Transform> {
    using Getter = const glm::vec3& (Transform::*)() const;
    static auto make() {
        return std::make_tuple(makeMember<Transform, glm::vec3>("origin")
                                   .withConstRefGetter(static_cast<Getter>(&Transform::origin))
                                   .withConstRefSetter(&Transform::setOrigin),
                               makeMember<Transform, glm::vec3>("position")
                                   .withConstRefGetter(static_cast<Getter>(&Transform::localPosition))
                                   .withConstRefSetter(&Transform::setPosition),
                               makeMember<Transform, glm::vec3>("rotation")
                                   .withConstRefGetter(static_cast<Getter>(&Transform::localRotation))
                                   .withConstRefSetter(&Transform::setRotationRad),
                               makeMember<Transform, glm::vec3>("scale")
                                   .withConstRefGetter(static_cast<Getter>(&Transform::localScale))
                                   .withConstRefSetter(&Transform::setScale));
    }
};

// An entity reference is stored as its path.
template <>
struct MemberTable<EntityRef> {
    using Getter = const std::string& (EntityRef::*)() const;
    static auto make() {
        return std::make_tuple(makeMember<EntityRef, std::string>("ref_path")
                                   .withConstRefGetter(static_cast<Getter>(&EntityRef::path))
                                   .withConstRefSetter(&EntityRef::setPath));
    }
};

}  // namespace oska
