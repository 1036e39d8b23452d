#pragma once
// Member tables of the eleven component kinds, the records nested in them,
// the camera, the prefab link and the entity header. A component is stored in
// JSON as an object of exactly these keys, read and written in table order
// through oska::readJsonMembers / oska::writeJsonValue. Where a member has a
// setter it runs on reading, after the members listed above it, so a
// collider's mass follows its density and an animation starts the named
// animation of the sheet read just before it. Members marked withLuaStorage
// are plain fields in Lua (scripts write the storage, the setter is not run;
// the components guard against that where it matters).

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/asset_io/oska_asset_json.h"
#include "engine/ecs/oska_component_types.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/scripting/oska_reflected_engine_types.h"
#include "engine/scripting/oska_reflection.h"

namespace oska {

// ---- enumerations stored by name --------------------------------------------

template <>
struct JsonEnumNames<CombatEntityType> {
    // A constexpr reference binds only to an object with static storage, so kCombatEntityTypeNames
    // stays the one list and nothing is copied here. Its words are what files hold: a word changed
    // there no longer matches files written before.
    static constexpr const auto& names = kCombatEntityTypeNames;
};
// An explicit specialization must be declared before the first code that would instantiate the
// general template for this type, so include this header ahead of any code that stores the
// enumeration.
template <>
struct JsonEnumNames<CameraTargetFramingPriority> {
    static constexpr const auto& names = kCameraTargetFramingPriorityNames;
};
template <>
struct JsonEnumNames<ParticleEmitterSpawnShape> {
    static constexpr const auto& names = kParticleEmitterSpawnShapeNames;
};
template <>
struct JsonEnumNames<ParticleEmitterMotion> {
    static constexpr const auto& names = kParticleEmitterMotionNames;
};
// "Polygon" and "Circle"; any other kind is written as null.
template <>
struct JsonEnumNames<ColliderType> {
    static constexpr const auto& names = kColliderTypeNames;
};

// ---- nested records ---------------------------------------------------------

template <>
struct MemberTable<PhysicsMaterial> {
    // make() takes no object: its entries pair a key with a pointer to member, so one table serves
    // every PhysicsMaterial, for reading and writing alike.
    static auto make() {
        // The strings belong to the file format and the pointers to the C++ side, and they may
        // differ: "static friction" is stored for staticFriction. A member can be renamed freely,
        // but a changed string no longer finds the value in older files.
        return std::make_tuple(makeMember("static friction", &PhysicsMaterial::staticFriction),
                               makeMember("dynamic friction", &PhysicsMaterial::dynamicFriction),
                               makeMember("restitution", &PhysicsMaterial::restitution));
    }
};

template <>
struct MemberTable<ParallaxBG> {
    static auto make() {
        return std::make_tuple(makeMember("bounds", &ParallaxBG::bounds),
                               makeMember("texture_coords", &ParallaxBG::texture_coords),
                               makeMember("speed", &ParallaxBG::speed), makeMember("texture", &ParallaxBG::texture),
                               makeMember("tint", &ParallaxBG::tint));
    }
};

template <>
struct MemberTable<ColorInterpolation::Key> {
    using Key = ColorInterpolation::Key;
    static auto make() {
        return std::make_tuple(makeMember("c", &Key::c), makeMember("t", &Key::t), makeMember("i", &Key::i));
    }
};

template <>
struct MemberTable<ColorInterpolation> {
    static auto make() {
        // uid_track is stored beside the colours, so a read brings back the pair as it was saved,
        // not a saved list with a freshly made uid_track.
        return std::make_tuple(makeMember("colors", &ColorInterpolation::colors),
                               makeMember("uid_track", &ColorInterpolation::uid_track));
    }
};

// ---- components -------------------------------------------------------------

template <>
struct MemberTable<SpriteComponent> {
    using C = SpriteComponent;
    static auto make() {
        // A save takes the flags from savedFlags(), so the file may hold something other than the
        // raw field. The entry has no setter, so a read puts the stored value straight into
        // C::flags.
        return std::make_tuple(makeMember("transform", &C::transform), makeMember("material", &C::material),
                               makeMember("texture uvs", &C::uvs), makeMember("color", &C::color),
                               makeMember("flags", &C::flags).withValueGetter(&C::savedFlags),
                               makeMember("ignored_light_flags", &C::ignored_light_flags),
                               makeMember("mask_layers", &C::mask_layers),
                               makeMember("entity_mask", &C::entity_mask));
    }
};

template <>
struct MemberTable<RigidBodyComponent> {
    using C = RigidBodyComponent;
    static auto make() {
        // None of these entries has a setter, so reading a body only fills in fields. Mass is not
        // among the keys: it follows from the density in the collider's table.
        return std::make_tuple(makeMember("material", &C::material),
                               makeMember("collide_against", &C::collide_against),
                               makeMember("collide_family", &C::collide_family), makeMember("flags", &C::flags));
    }
};

// The order is part of the contract. The radius and the vertices come before the density because
// computeMass works from the shape: with a circle_radius of 0.5 and a density of 2, the radius is
// in place when computeMass(2) runs. With density first, the mass would come from the shape the
// collider had before the read. polygon_normals comes last and has no setter, so stored normals
// are what the field ends up with.
template <>
struct MemberTable<ColliderComponent> {
    using C = ColliderComponent;
    // circle_radius has a JSON reader besides its setter, so a change to how a radius is accepted
    // has to be made with both readRadius and setRadius in view.
    static auto make() {
        // "vertices_in_place" is read before the shape and the density, whose
        // setters it steers; only a polygon drawn in place carries it.
        // Scripts and timelines only read it: clearing it alone would let a
        // save drop it, and the polygon read back would move onto its
        // centroid.
        return std::make_tuple(makeMember("type", &C::type), makeMember("is_trigger", &C::is_trigger),
                               makeMember("vertices_in_place", &C::vertices_in_place)
                                   .savedOnlyWhen(&C::verticesInPlace)
                                   .readOnlyForScripts(),
                               makeMember("circle_radius", &C::circle_radius)
                                   .withValueSetter(&C::setRadius)
                                   .withJsonReader(&C::readRadius)
                                   .withLuaStorage(),
                               makeMember("polygon_vertices", &C::polygon_vertices)
                                   .withConstRefSetter(&C::setPolygonVertices)
                                   .withLuaStorage(),
                               makeMember("density", &C::density).withValueSetter(&C::computeMass).withLuaStorage(),
                               makeMember("polygon_normals", &C::polygon_normals));
    }
};

// The sheet is stored through setSpriteSheet, which resolves the current
// animation's frames in the new sheet, so no frame list outlives its sheet.
template <>
struct MemberTable<ParticleEmitterComponent> {
    using C = ParticleEmitterComponent;
    // currentAnimation follows spriteSheet so that setCurrentAnimation runs with the stored sheet
    // already in place; in the other order it would run against whatever sheet the emitter held
    // before.
    static auto make() {
        // Apart from the sheet and the animation, the entries are plain fields: a read assigns
        // them one by one and runs no emitter code, so their order among themselves does not
        // matter.
        return std::make_tuple(
            makeMember("isPlaying", &C::isPlaying), makeMember("isAnimated", &C::isAnimated),
            makeMember("spriteSheet", &C::spriteSheet).withConstRefSetter(&C::setSpriteSheet).withLuaStorage(),
            makeMember("currentAnimation", &C::currentAnimation)
                .withConstRefSetter(&C::setCurrentAnimation)
                .withLuaStorage(),
            makeMember("animationScale", &C::animationScale), makeMember("transform", &C::transform),
            makeMember("material", &C::material), makeMember("direction", &C::direction),
            makeMember("inherited_velocity", &C::inherited_velocity),
            makeMember("random_influence", &C::random_influence), makeMember("start_size", &C::start_size),
            makeMember("end_size", &C::end_size), makeMember("max_particles", &C::max_particles),
            makeMember("min_lifetime", &C::min_lifetime), makeMember("max_lifetime", &C::max_lifetime),
            makeMember("width", &C::width), makeMember("height", &C::height),
            makeMember("spiral_theta_initial", &C::spiral_theta_initial),
            makeMember("spiral_thetascale", &C::spiral_thetascale),
            makeMember("spiral_invert_x", &C::spiral_invert_x), makeMember("acceleration", &C::acceleration),
            makeMember("spawnShape", &C::spawnShape), makeMember("motion", &C::motion),
            makeMember("effect", &C::effect), makeMember("start_color", &C::start_color),
            makeMember("end_color", &C::end_color), makeMember("multi_color", &C::multi_color),
            makeMember("spawnSpeed", &C::spawnSpeed), makeMember("angle_off_range", &C::angle_off_range),
            makeMember("angle_off_speed_range", &C::angle_off_speed_range),
            makeMember("phys_particles", &C::phys_particles), makeMember("collide_mask", &C::collide_mask),
            makeMember("v_drag", &C::v_drag), makeMember("a_drag", &C::a_drag), makeMember("pv_drag", &C::pv_drag),
            makeMember("pa_drag", &C::pa_drag), makeMember("inv_fric", &C::inv_fric),
            makeMember("restitution", &C::restitution),
            makeMember("ang_velocity_relation", &C::ang_velocity_relation), makeMember("ang_grip", &C::ang_grip),
            makeMember("min_v", &C::min_v), makeMember("max_bounces", &C::max_bounces),
            makeMember("not_spawning", &C::not_spawning), makeMember("stick_to_surface", &C::stick_to_surface),
            makeMember("rotate_with_direction", &C::rotate_with_direction),
            makeMember("d_rotate_with_dir_init", &C::d_rotate_with_dir_init),
            makeMember("populate_instantly", &C::populate_instantly),
            makeMember("do_not_cull_phys", &C::do_not_cull_phys), makeMember("flags", &C::flags),
            makeMember("mask_layers", &C::mask_layers), makeMember("entity_mask", &C::entity_mask),
            makeMember("set_clr_after_phys", &C::set_clr_after_phys),
            makeMember("clr_after_phys", &C::clr_after_phys));
    }
};

template <>
struct MemberTable<AnimationComponent> {
    using C = AnimationComponent;
    using Play = void (C::*)(const std::string&);
    // play is overloaded, so &C::play alone does not say which function is meant. The cast to this
    // type picks the overload that takes just the animation's name.
    static auto make() {
        // The animation's name comes last, so the speed, the repeat setting and the sheet are
        // already read when it is handled. Moving it up would start it with the component's
        // earlier values. speed has a JSON reader but no setter: that reader serves files only,
        // and scripts write the field directly.
        return std::make_tuple(makeMember("is_playing", &C::is_playing),
                               makeMember("speed", &C::speed).withJsonReader(&C::readSpeed),
                               makeMember("repeat", &C::repeat),
                               makeMember("spritesheet", &C::spritesheet)
                                   .withConstRefSetter(&C::setSpriteSheet)
                                   .withLuaStorage(),
                               makeMember("current animation", &C::current_animation)
                                   .withConstRefSetter(static_cast<Play>(&C::play))
                                   .withLuaStorage()
                                   .withJsonReader(&C::readCurrentAnimation));
    }
};

template <>
struct MemberTable<CameraTargetComponent> {
    using C = CameraTargetComponent;
    static auto make() {
        // Every entry is a plain field, so a target can be read in any state without side effects.
        return std::make_tuple(makeMember("transform", &C::transform),
                               makeMember("framingPriority", &C::framingPriority), makeMember("weight", &C::weight),
                               makeMember("innerAttractorRad", &C::innerAttractorRad),
                               makeMember("outerAttractorRad", &C::outerAttractorRad),
                               makeMember("useRect", &C::useRect), makeMember("regionRect", &C::regionRect),
                               makeMember("isArena", &C::isArena), makeMember("can_pull_plus_x", &C::can_pull_plus_x),
                               makeMember("can_pull_minus_x", &C::can_pull_minus_x),
                               makeMember("can_pull_plus_y", &C::can_pull_plus_y),
                               makeMember("can_pull_minus_y", &C::can_pull_minus_y));
    }
};

template <>
struct MemberTable<LightComponent> {
    using C = LightComponent;
    static auto make() {
        // State that changes while a light runs is stored with its settings: a light saved with
        // interpPlaying true and interpTime at 0.4 is read back at that point, not at the start of
        // its interpolation.
        return std::make_tuple(
            makeMember("cone_angle", &C::cone_angle), makeMember("ignored_sprite_flags", &C::ignored_sprite_flags),
            makeMember("falloff_coeff", &C::falloff_coeff), makeMember("transform", &C::transform),
            makeMember("light_on", &C::light_on), makeMember("flicker_active", &C::flicker_active),
            makeMember("max_restart_timers", &C::max_restart_timers),
            makeMember("min_restart_timers", &C::min_restart_timers), makeMember("current_color", &C::current_color),
            makeMember("color_interp_active", &C::color_interp_active),
            makeMember("color_interp_mod", &C::color_interp_mod), makeMember("color", &C::color),
            makeMember("angular_falloff", &C::angular_falloff), makeMember("edge_blur", &C::edge_blur),
            makeMember("interpColor", &C::interpColor), makeMember("single_color", &C::single_color),
            makeMember("interpTimescale", &C::interpTimescale), makeMember("interpEndRepeat", &C::interpEndRepeat),
            makeMember("interpTime", &C::interpTime), makeMember("interpPlaying", &C::interpPlaying),
            makeMember("fraction_occluded", &C::fraction_occluded), makeMember("not_static", &C::not_static));
    }
};

template <>
struct MemberTable<AudioComponent> {
    using C = AudioComponent;
    static auto make() {
        // is_playing has no setter, so reading true sets the field and starts no sound by itself;
        // that is left to the code that looks at the field.
        return std::make_tuple(makeMember("handles", &C::handles), makeMember("is_playing", &C::is_playing));
    }
};

template <>
struct MemberTable<ParallaxComponent> {
    using C = ParallaxComponent;
    // ParallaxBG's table has a "bounds" key too. Keys are looked up within one object, so the two
    // do not clash.
    static auto make() { return std::make_tuple(makeMember("bounds", &C::bounds), makeMember("layers", &C::layers)); }
};

template <>
struct MemberTable<TextComponent> {
    using C = TextComponent;
    static auto make() {
        // readFont and writeFont are a pair: what one writes the other has to accept, so change
        // them together. The key "font_size" is also spelled out in sayFontSizeOfZero, which looks
        // for it in the written object; renaming it only here would silence that message.
        return std::make_tuple(makeMember("transform", &C::transform), makeMember("text", &C::text),
                               makeMember("font", &C::font)
                                   .withJsonReader(&C::readFont)
                                   .withJsonWriter(&C::writeFont),
                               makeMember("font_size", &C::font_size),
                               makeMember("alignment", &C::alignment),
                               makeMember("alignment_rect", &C::alignment_rect), makeMember("color", &C::color));
    }
};

template <>
struct MemberTable<CombatComponent> {
    using C = CombatComponent;
    static auto make() {
        // There is no key for the current health, so a save does not carry damage taken.
        // Entity::read calls initialize once this table has been read, and needs max_health by
        // then.
        return std::make_tuple(makeMember("type", &C::type), makeMember("max_health", &C::max_health),
                               makeMember("min_health", &C::min_health), makeMember("attack_amt", &C::attack_amt),
                               makeMember("attack_speed", &C::attack_speed), makeMember("armor", &C::armor),
                               makeMember("min_damage_taken", &C::min_damage_taken),
                               makeMember("ingame_name", &C::ingame_name));
    }
};

// ---- the area camera --------------------------------------------------------

// "position" through setPosition, "scale" through setZoom (which clamps),
// "clear_color" in place.
template <>
struct MemberTable<Camera> {
    using ColorRef = Color& (Camera::*)();
    static auto make() {
        // With no pointer to member to deduce from, the owner and value types are spelled out, and
        // the accessors do the work. Because setZoom clamps, a stored scale outside its limits
        // comes back as the nearest one allowed, and the next save writes that value. The cast on
        // clearColor picks the overload that returns a reference that can be written through.
        return std::make_tuple(makeMember<Camera, glm::vec3>("position")
                                   .withConstRefGetter(&Camera::position)
                                   .withConstRefSetter(&Camera::setPosition),
                               makeMember<Camera, glm::vec3>("scale")
                                   .withConstRefGetter(&Camera::scale)
                                   .withConstRefSetter(&Camera::setZoom),
                               makeMember<Camera, Color>("clear_color")
                                   .withRefGetter(static_cast<ColorRef>(&Camera::clearColor)));
    }
};

// ---- entities ---------------------------------------------------------------

template <>
struct MemberTable<PrefabLink> {
    // An empty path means no link: Entity::read turns to the prefab only when "is instance" is
    // true and this string is not empty.
    static auto make() { return std::make_tuple(makeMember("prefab_path", &PrefabLink::prefab_path)); }
};

// The entity header: the name as written (setNameAsWritten: a read keeps
// every name, and numbers namesakes under one parent once it is done), the
// link, the three flags through their setters and the local transform.
template <>
struct MemberTable<Entity> {
    using E = Entity;
    using NameGetter = const std::string& (E::*)() const;
    using LinkGetter = PrefabLink& (E::*)();
    using TransformGetter = Transform& (E::*)();
    static auto make() {
        // Entity::read decides between prefab and stored object only after this whole table has
        // run, since it needs both "prefab_link" and "is instance". It passes the keys it handles
        // itself, such as "components" and "children", to readJsonMembers separately. A key added
        // here must also go into kEntityKeys in the entity reader, or a child given by a prefab
        // would have it reported as unknown.
        return std::make_tuple(
            makeMember<E, std::string>("name").withConstRefGetter(static_cast<NameGetter>(&E::name))
                .withConstRefSetter(&E::setNameAsWritten),
            makeMember<E, PrefabLink>("prefab_link").withRefGetter(static_cast<LinkGetter>(&E::prefab)),
            makeMember<E, bool>("is active").withValueGetter(&E::isActive).withValueSetter(&E::setActive),
            makeMember<E, bool>("is serializable")
                .withValueGetter(&E::isSerializable)
                .withValueSetter(&E::setSerializable),
            makeMember<E, bool>("is instance")
                .withValueGetter(&E::isPrefabInstance)
                .withValueSetter(&E::setPrefabInstance),
            makeMember<E, Transform>("transform").withRefGetter(static_cast<TransformGetter>(&E::transform)));
    }
};

// The JSON key of a component kind.
template <typename T>
inline const char* componentNameOf() {
    // componentNames runs opposite to the component indices. With eleven kinds, index 0 takes
    // entry 10 and index 10 takes entry 0. An index outside 0 to kComponentKinds - 1 would read
    // beyond the array. Entity::read and Entity::write both take their keys from here, so
    // reordering either side alone would file components under each other's names.
    return componentNames[kComponentKinds - 1 - T::kComponentIndex];
}

}  // namespace oska
