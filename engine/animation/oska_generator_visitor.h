#pragma once
// The walk that turns reflected member tables into timeline generators.
//
// Each member of an owner gets the path "<prefix>/<member name>". A member of
// an animatable type (float, bool, vec2, vec3, Color, Rect2f) gets one
// generator for that path; a member of one of the records below is walked in
// turn with its path as the prefix, so "Sprite/color" is followed directly by
// "Sprite/color/r". Everything else (integers, enumerations, text, asset
// handles, lists) gets nothing, and so does a member that scripts may only
// read. The walk is expanded at compile time: one
// step per owner type and member type.

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/animation/oska_member_appliers.h"
#include "engine/animation/oska_timeline_generator.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/data_structures/oska_string.h"
#include "engine/memory/oska_allocator.h"
#include "engine/scripting/oska_reflected_engine_types.h"
#include "engine/scripting/oska_reflection.h"

namespace oska {

// The records whose own members the walk visits.
template <typename T>
concept GeneratorWalkedRecord =
    std::is_same_v<T, glm::vec2> || std::is_same_v<T, glm::vec3> || std::is_same_v<T, Color> ||
    std::is_same_v<T, Rect2f> || std::is_same_v<T, Transform> || std::is_same_v<T, PhysicsMaterial> ||
    std::is_same_v<T, EntityRef> || std::is_same_v<T, ColorInterpolation> || std::is_same_v<T, PrefabLink>;

// Visits one member table. Target is the type the generators' functions work
// on (the entity or a component); Containers are the descriptors leading from
// Target down to the record being walked (none at the top level).
template <typename Target, typename... Containers>
struct GeneratorMemberVisitor {
    LinearAllocator& scratch;
    const char* prefix;
    std::vector<TimelineGenerator>& generators;
    std::tuple<const Containers*...> chain;
    // The applier of the record being walked, when it has a Variant kind:
    // its members' appliers write the whole record back through it.
    TrackApplier containerApplier;

    template <typename Owner, typename T>
    void operator()(const MemberDescriptor<Owner, T>& member) const {
        // A member scripts may only read is not animated either.
        if (member.scriptsReadOnly) return;
        std::uint64_t length = 0;
        const char* path = format(scratch, length, "%s/%s", prefix, member.getName());
        if (path == nullptr) return;  // scratch space exhausted: skip the member and all below it

        TrackApplier applier;
        if constexpr (AnimatableMember<T>) {
            applier = makeMemberApplier<Target>(&member, chain, containerApplier);
            generators.emplace_back(path, applier, makeMemberSampler<Target>(&member, chain));
        }
        if constexpr (GeneratorWalkedRecord<T>) {
            GeneratorMemberVisitor<Target, Containers..., MemberDescriptor<Owner, T>> nested{
                scratch, path, generators, std::tuple_cat(chain, std::make_tuple(&member)), std::move(applier)};
            visitMembers<T>(nested);
        }
    }
};

template <typename T>
void TweenAnimationSystem::addGenerators(LinearAllocator& scratch, const char* displayName,
                                         std::vector<TimelineGenerator>& generators) {
    visitMembers<T>(GeneratorMemberVisitor<T>{scratch, displayName, generators, std::tuple<>(), TrackApplier()});
}

}  // namespace oska
