/*
 * Gives Lua scripts their view of entities, transforms, sprites, reflected value and component
 * types, ease names and a table for JSON loading and saving. The register functions fill a Lua
 * state with names, and the bodies above them run when a script calls one. Components and
 * transform values are handed out as references resolved again through their owner, which the body
 * keeps at stack index 1. Misuse of a raw method, such as a wrong receiver, raises an error, while
 * a value a field cannot hold is reported and leaves that field unchanged. Entity deletions and
 * moves first ask whether the level editor must keep the child.
 */
#include "engine/scripting/oska_lua_api.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "engine/asset_io/oska_asset_json.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_shader.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_lua_fields.h"
#include "engine/scripting/oska_lua_reflection.h"

namespace oska::lua_api {

namespace {

using lua::Error;

// ---- collider ------------------------------------------------------------------

// Scripts assign the collider's radius directly, like its other members with
// a setter and no getter (the mass and bounds setRadius recomputes are left as
// they were), but a radius setRadius refuses is refused here too, judged by
// the number the script gave (1e-50 is too small, not 0), in a line naming
// the script's line, the entity and the value; the radius stays as it was.
// A value that is no number is refused as any number field refuses it.
class ColliderRadiusField final : public lua::FieldAccess {
public:
    void get(lua_State* L, int selfIndex) override { lua::pushResult(L, collider(L, selfIndex).circle_radius); }
    void set(lua_State* L, int selfIndex, int valueIndex) override {
        // Resolved from the script's box on this access and used only within the call, since pools
        // move their components.
        ColliderComponent& c = collider(L, selfIndex);
        std::string refusal;
        if (!lua::isNumber(L, valueIndex)) {
            refusal = lua::FieldKind<float>::refusal(L, valueIndex);
        } else {
            // Kept as the double Lua holds, because narrowing first would turn 1e-50 into 0 and
            // the refusal would then speak of a number the script never gave.
            const double given = lua_tonumber(L, valueIndex);
            refusal = ColliderComponent::radiusRefusal(given, lua::valueAsWritten(L, valueIndex));
        }
        if (!refusal.empty()) {
            lua::refuseAssignment(L, selfIndex, "circle_radius", "oska::ColliderComponent::setRadius", refusal);
            return;
        }
        // Reached only with an empty refusal, so the narrowing to float happens after the number
        // has been judged.
        c.circle_radius = static_cast<float>(lua_tonumber(L, valueIndex));
    }

private:
    static ColliderComponent& collider(lua_State* L, int index) {
        return *static_cast<ColliderComponent*>(lua::resolve(lua::toBox(L, index)));
    }
};

// ---- animation -----------------------------------------------------------------

// An animation's speed is a plain number to scripts; 0, which plays nothing
// (the frame shown is held), is stored and said at the script's line.
class AnimationSpeedField final : public lua::FieldAccess {
public:
    void get(lua_State* L, int selfIndex) override { lua::pushResult(L, animation(L, selfIndex).speed); }
    void set(lua_State* L, int selfIndex, int valueIndex) override {
        AnimationComponent& a = animation(L, selfIndex);
        // Two cases end here: assignField reports that nothing was stored, or the stored speed is
        // not 0. The test reads the field after the assignment, so -0.0 counts as 0 as well.
        if (!lua::assignField(L, selfIndex, valueIndex, "speed", a.speed) || a.speed != 0.0f) return;
        // By now the 0 is already in the field; this call adds the line about it and does not take
        // the value back.
        lua::refuseAssignment(L, selfIndex, "speed", "oska::AnimationComponent::speed",
                              AnimationComponent::zeroSpeedNote(lua::valueAsWritten(L, valueIndex)));
    }

private:
    static AnimationComponent& animation(lua_State* L, int index) {
        return *static_cast<AnimationComponent*>(lua::resolve(lua::toBox(L, index)));
    }
};

// ---- entity ------------------------------------------------------------------

// The entity a raw method is called on; a call without it, or with another
// number of arguments, raises an error naming the method (its upvalue).
Entity& selfEntity(lua_State* L, int expectedArguments) {
    // The type is tested first because lua_tostring turns a number into text in place; an upvalue
    // that is no string gives "?" in the messages.
    const char* name = lua_type(L, lua_upvalueindex(1)) == LUA_TSTRING ? lua_tostring(L, lua_upvalueindex(1)) : "?";
    // Checked before the argument count, so a call written with '.' is told about its receiver.
    // For example, e.addLuaBehavior("a.lua") has the text at index 1 and is reported as called on
    // that text, not as one argument short.
    if (!lua::toBoxOf<Entity>(L, 1)) {
        throw Error(std::string(name) + ": called on " +
                    (lua_gettop(L) == 0 ? std::string("nothing") : lua::valueAsWritten(L, 1)) +
                    ", not on an Entity (a method is called with ':')");
    }
    if (lua_gettop(L) != expectedArguments) {
        // expectedArguments counts the entity itself, and the message does not. With 2 expected
        // and only the entity on the stack, it reads "takes 1 argument, 0 given".
        const int wanted = expectedArguments - 1;
        throw Error(std::string(name) + ": takes " + std::to_string(wanted) +
                    (wanted == 1 ? " argument, " : " arguments, ") + std::to_string(lua_gettop(L) - 1) + " given");
    }
    return *lua::toEntity(L, 1);
}

// One step of a resolved reference: from the entity's address to its component of type C. It works
// on void pointers so that steps with different owners share one signature, which means it must
// only be paired with a box that holds an Entity.
template <typename C>
void* componentStep(void* entity, void*) {
    return static_cast<Entity*>(entity)->getComponent<C>();
}

// A component reaches Lua as a reference through its entity, found again on
// every access: pools move their elements, entities do not.
template <typename C>
void pushComponent(lua_State* L, C* component) {
    // A missing component becomes nil, so a script can test the result of a getter directly.
    if (!component) {
        lua_pushnil(L);
        return;
    }
    // The pointer served only for the null test and is not stored. The 1 is the stack index of the
    // owning entity, so a body that calls this must leave the entity there.
    lua::pushResolved<C>(L, 1, &componentStep<C>, nullptr);
}

// The four component bodies below share one shape: selfEntity checks the receiver and that no
// further argument came, and only then is the entity touched. Each instantiation is a separate
// function, which lets it be registered under its own name.
template <typename C>
int addComponentBody(lua_State* L) {
    pushComponent(L, selfEntity(L, 1).addComponent<C>());
    return 1;
}
template <typename C>
int hasComponentBody(lua_State* L) {
    lua_pushboolean(L, selfEntity(L, 1).hasComponent<C>());
    return 1;
}
template <typename C>
int getComponentBody(lua_State* L) {
    pushComponent(L, selfEntity(L, 1).getComponent<C>());
    return 1;
}
// Returns no value to the script. References handed out earlier look the component up through the
// entity again, so they do not hold on to the removed element.
template <typename C>
int removeComponentBody(lua_State* L) {
    selfEntity(L, 1).removeComponent<C>();
    return 0;
}

// The transform counterpart of componentStep. It takes the address of what transform() returns, so
// unlike a component lookup it has no null case.
void* entityTransformStep(void* entity, void*) { return &static_cast<Entity*>(entity)->transform(); }

int entityTransformBody(lua_State* L) {
    // Called for its checks alone; the entity is then reached through stack index 1 when the
    // reference is resolved.
    selfEntity(L, 1);
    lua::pushResolved<Transform>(L, 1, &entityTransformStep, nullptr);
    return 1;
}

// Registers one method per component type. The comma fold runs left to right and i advances once
// per type, so the first type takes names[0], the second names[1] and so on: SpriteComponent gets
// "addSprite", RigidBodyComponent gets "addRigidBody". The arrays arrive as plain pointers, so
// only position ties a name to its type, and each array needs at least as many names as there are
// types.
template <typename... C>
struct ComponentKinds {
    static void add(lua::Usertype<Entity>& ut, const char* const names[]) {
        int i = 0;
        ((ut.raw<&addComponentBody<C>>(names[i++])), ...);
    }
    static void has(lua::Usertype<Entity>& ut, const char* const names[]) {
        int i = 0;
        ((ut.raw<&hasComponentBody<C>>(names[i++])), ...);
    }
    static void get(lua::Usertype<Entity>& ut, const char* const names[]) {
        int i = 0;
        ((ut.raw<&getComponentBody<C>>(names[i++])), ...);
    }
    static void remove(lua::Usertype<Entity>& ut, const char* const names[]) {
        int i = 0;
        ((ut.raw<&removeComponentBody<C>>(names[i++])), ...);
    }
};

// While the editor edits a level (no run playing it), a child a prefab
// instance's prefab gives is made again by every read of the level: a
// script neither deletes it nor moves it out, as the editor does not. Said
// once per call; true when the child is kept.
bool keptGivenChild(Entity& child, const char* notDone) {
    Engine* engine = getEngine();
    // Outside level editing the script has a free hand: with no engine, a closed editor or another
    // systems mode, nothing is kept and nothing is logged.
    if (!engine || !engine->isEditorOpen() || engine->systemsMode() != MODE_EDITOR) return false;
    // Only a living child under a living parent is protected. Once either is deleted, or the child
    // has no parent, the call goes ahead.
    if (!child.isGivenByPrefab() || !child.parent() || child.isDeleted() || child.parent()->isDeleted()) return false;
    // Climbs from the parent to the nearest ancestor that names a prefab, for the message only.
    // With an instance holding a plain group holding the child, the walk starts at the group,
    // finds no path and stops at the instance. If no ancestor has a path it stops at the topmost
    // one.
    const Entity* instance = child.parent();
    while (instance->parent() && instance->prefab().prefab_path.empty()) instance = instance->parent();
    log(LOG_WARNING, "oska::lua_api", __LINE__,
        "\"%s\" was not %s: it is part of the prefab instance \"%s\", which a read of the level makes again from its "
        "prefab. Copy it to have one of your own.",
        child.name().c_str(), notDone, instance->name().c_str());
    return true;
}

using EntityComponentKinds =
    ComponentKinds<SpriteComponent, RigidBodyComponent, ColliderComponent, ParticleEmitterComponent,
                   AnimationComponent, CameraTargetComponent, LightComponent, AudioComponent, ParallaxComponent,
                   TextComponent>;

// These four arrays follow the order of the types in EntityComponentKinds. A new component type
// needs its name at the same position in all four; a swap would compile and bind a name to another
// component, for instance "addAudio" at index 7 belongs to AudioComponent.
constexpr const char* kAddNames[] = {"addSprite",     "addRigidBody",    "addCollider", "addParticleEmitter",
                                     "addAnimation",  "addCameraTarget", "addLight",    "addAudio",
                                     "addParallax",   "addText"};
constexpr const char* kHasNames[] = {"hasSprite",     "hasRigidBody",    "hasCollider", "hasParticleEmitter",
                                     "hasAnimation",  "hasCameraTarget", "hasLight",    "hasAudio",
                                     "hasParallax",   "hasText"};
constexpr const char* kGetNames[] = {"getSprite",     "getRigidBody",    "getCollider", "getParticleEmitter",
                                     "getAnimation",  "getCameraTarget", "getLight",    "getAudio",
                                     "getParallax",   "getText"};
constexpr const char* kRemoveNames[] = {"removeSprite",    "removeRigidBody",    "removeCollider",
                                        "removeParticleEmitter", "removeAnimation", "removeCameraTarget",
                                        "removeLight",     "removeAudio",        "removeParallax",
                                        "removeText"};

// ---- transform -----------------------------------------------------------------

template <auto Getter>
void* transformGetterStep(void* transform, void*) {
    // The address is that of the transform's own value, so Getter has to return a reference; a
    // getter returning by value could not be used here.
    return &Getter(*static_cast<Transform*>(transform));
}

// The getter's result refers to the transform's own stored value, found again
// through the transform on every access.
template <typename V, auto Getter>
int transformGetterBody(lua_State* L) {
    // Null when index 1 holds no Transform, which includes a call written with '.' and no
    // receiver.
    lua::Box* box = lua::toBoxOf<Transform>(L, 1);
    if (lua_gettop(L) != 1 || !box) throw Error(lua::kNoMatchingCall);
    lua::resolve(box);
    // Reads the owner from index 1 again on later accesses, so a script that keeps the result sees
    // the transform's current value and not a snapshot.
    lua::pushResolved<V>(L, 1, &transformGetterStep<Getter>, nullptr);
    return 1;
}

// These wrappers give each getter the single shape of a plain function returning a mutable
// reference, which is what the template parameter of transformGetterBody needs.
glm::vec3& origin(Transform& t) { return t.origin(); }
glm::vec3& localPosition(Transform& t) { return t.localPosition(); }
glm::vec3& worldPosition(Transform& t) { return t.worldPosition(); }
glm::vec3& localRotation(Transform& t) { return t.localRotation(); }
glm::vec3& worldRotation(Transform& t) { return t.worldRotation(); }
glm::vec3& localScale(Transform& t) { return t.localScale(); }
glm::vec3& worldScale(Transform& t) { return t.worldScale(); }
glm::mat4& localMatrix(Transform& t) { return t.localMatrix(); }
glm::mat4& worldMatrix(Transform& t) { return t.worldMatrix(); }

// The transform's setters called as methods. An argument of another kind
// raises an error naming the method and the argument; a value the field
// cannot hold (a number that is not finite or that no float holds, in the
// argument or in the position a move gives) is refused in one line naming
// the script's line, the field and the entity, and the transform is left as
// it was.
struct TransformSetter {
    // The field as named in refusals, which can differ from the Lua method: a refused translate
    // speaks of "position".
    const char* field;
    // The field's new value from the transform and the argument.
    glm::vec3 (*target)(const Transform& t, const glm::vec3& given);
    // Called last and only with a value whose members passed the finite check, so the transform is
    // never half changed by a refused call.
    void (*store)(Transform& t, const glm::vec3& value);
};

glm::vec3 given(const Transform&, const glm::vec3& v) { return v; }
// Converts before the store, because storeRotation takes radians: (0, 0, 90) becomes about (0, 0,
// 1.5708).
glm::vec3 degrees(const Transform&, const glm::vec3& v) { return v * Transform::kDegreesToRadians; }
// Adds to the local position: (1, 2, 0) moved by (3, 0, 0) gives (4, 2, 0). The sum of two finite
// numbers can leave float's range, which is why transformSetterBody checks the result as well as
// the argument.
glm::vec3 moved(const Transform& t, const glm::vec3& v) { return t.localPosition() + v; }
// Sets x and y to 0 and does not keep the old ones, so setting an angle replaces the whole
// rotation. The number arrives in z, where transformSetterBody puts it.
glm::vec3 angle(const Transform&, const glm::vec3& v) { return glm::vec3(0.0f, 0.0f, v.z); }
glm::vec3 angleInDegrees(const Transform&, const glm::vec3& v) {
    return glm::vec3(0.0f, 0.0f, v.z * Transform::kDegreesToRadians);
}
void storeOrigin(Transform& t, const glm::vec3& v) { t.setOrigin(v); }
void storePosition(Transform& t, const glm::vec3& v) { t.setPosition(v); }
void storeRotation(Transform& t, const glm::vec3& v) { t.setRotationRad(v); }
void storeScale(Transform& t, const glm::vec3& v) { t.setScale(v); }

// V is the argument's type: a Vec3, or a number (an angle about z).
template <typename V, const TransformSetter& Setter>
int transformSetterBody(lua_State* L) {
    // The method's Lua name, held as the closure's first upvalue; it is used in the raised errors,
    // while refusals use Setter.field.
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    lua::Box* box = lua::toBoxOf<Transform>(L, 1);
    if (!box) {
        throw Error(std::string(name) + ": called on " +
                    (lua_gettop(L) == 0 ? std::string("nothing") : lua::valueAsWritten(L, 1)) +
                    ", not on a Transform (a method is called with ':')");
    }
    if (lua_gettop(L) != 2) {
        throw Error(std::string(name) + ": takes 1 argument, " + std::to_string(lua_gettop(L) - 1) + " given");
    }
    // Only the kind of the argument is judged here, and a mismatch raises. Its numbers are judged
    // further down, where a bad one is reported without stopping the script.
    if (!lua::Arg<const V&>::check(L, 2)) {
        throw Error(std::string(name) + ": " + lua::argumentIsNot(L, 2, 1, lua::Arg<const V&>::wanted()));
    }
    Transform& t = *static_cast<Transform*>(lua::resolve(box));
    // The argument as the script wrote it first, then what it makes of the field.
    lua::fields::Misfit misfit;
    // Stays empty as long as nothing is wrong; both checks write into it and the store depends on
    // it.
    std::string refusal;
    if constexpr (std::is_same_v<V, float>) {
        // Judges the double from Lua before it is narrowed, so a number too large for a float is
        // caught as the script wrote it and not as infinity.
        refusal = lua::numberRefusal(lua_tonumber(L, 2), true);
    } else if (lua::fields::firstMisfit(lua::Arg<const V&>::get(L, 2), misfit)) {
        refusal = lua::fields::memberRefusal(misfit);
    }
    glm::vec3 value{};
    // The target is computed only from an accepted argument, so a bad argument is reported as
    // itself and not as a bad result.
    if (refusal.empty()) {
        if constexpr (std::is_same_v<V, float>)
            value = Setter.target(t, glm::vec3(0.0f, 0.0f, static_cast<float>(lua_tonumber(L, 2))));
        else
            value = Setter.target(t, lua::Arg<const V&>::get(L, 2));
        // Catches results that overflow although the argument was fine: a position of 3e38 moved
        // by 3e38 passes float's limit of about 3.4e38 and becomes infinite.
        if (lua::fields::firstMisfit(value, misfit)) {
            refusal = "the " + std::string(Setter.field) + "'s " + misfit.path + " would not be a finite number; " +
                      "it is ignored.";
        }
    }
    if (!refusal.empty()) {
        // Returns normally after the report, so the script carries on with the transform
        // unchanged.
        lua::refuseAssignment(L, 1, Setter.field, "oska::Transform::set", refusal);
        return 0;
    }
    Setter.store(t, value);
    return 0;
}

// These are passed to transformSetterBody as reference template arguments, which needs objects
// with static storage, as namespace-scope constants have. Each pairs how the new value is worked
// out with where it goes.
constexpr TransformSetter kSetOrigin{"origin", &given, &storeOrigin};
constexpr TransformSetter kSetPosition{"position", &given, &storePosition};
// Shares its field and store with kSetPosition; only the target differs, adding to the present
// position.
constexpr TransformSetter kTranslate{"position", &moved, &storePosition};
constexpr TransformSetter kSetRotationRad{"rotation", &given, &storeRotation};
constexpr TransformSetter kSetRotationDeg{"rotation", &degrees, &storeRotation};
// Made for the float form of transformSetterBody, which passes (0, 0, number). The matching Vec3
// setter uses given instead and keeps all three angles.
constexpr TransformSetter kSetRotationRadf{"rotation", &angle, &storeRotation};
constexpr TransformSetter kSetRotationDegf{"rotation", &angleInDegrees, &storeRotation};
constexpr TransformSetter kSetScale{"scale", &given, &storeScale};

// ---- io -------------------------------------------------------------------------

template <typename T>
constexpr bool kHdrEnumeration = std::is_same_v<T, HDRconfigurations> || std::is_same_v<T, HDRDisplayMethod> ||
                                 std::is_same_v<T, HDRPostBloomMethod>;

// The HDR enumerations have no JSON form: reading leaves them alone, writing
// gives an empty object.
template <typename T>
void readInto(T& value, const JsonValue& member) {
    if constexpr (kHdrEnumeration<T>) {
        (void)value;
        (void)member;
    } else if constexpr (std::is_same_v<T, Entity>) {
        // Entities and prefabs go through their own static readers; other types share the generic
        // readJsonValue.
        Entity::read(value, member);
        // Read as written; numbered where the name is taken, as a new
        // entity of that name would be.
        value.settleName();
    } else if constexpr (std::is_same_v<T, Prefab>) {
        Prefab::readJson(value, member);
    } else {
        readJsonValue(value, member);
    }
}

template <typename T>
void writeFrom(const T& value, JsonValue& slot) {
    if constexpr (kHdrEnumeration<T>) {
        (void)value;
        // Sets the slot even though there is no value to write, so the key is present in the saved
        // data.
        slot.setObject();
    } else if constexpr (std::is_same_v<T, Entity>) {
        Entity::write(value, slot);
    } else if constexpr (std::is_same_v<T, Prefab>) {
        Prefab::writeJson(value, slot);
    } else {
        writeJsonValue(value, slot);
    }
}

JsonValue& slotFor(JsonValue* object, const std::string& key) {
    // Saving to no object raises an error, whereas LoadInto quietly returns. The reference given
    // back is a member of the object and is to be filled at once, before other members are added.
    if (!object) throw Error("no JSON object to save into");
    return (*object)[key];
}

// Lua strings are values, so the text cannot be changed in the caller's variable. The loaded text
// is returned and the script has to assign it, as in x = io.load(x, "x", data).
struct LoadString {
    std::string operator()(std::string value, const std::string& key, JsonValue* object) const {
        readJsonField(&value, key.c_str(), object);
        return value;
    }
};
// Numbers are returned for the same reason as strings, and pass through a float on the way.
struct LoadNumber {
    float operator()(float value, const std::string& key, JsonValue* object) const {
        readJsonField(&value, key.c_str(), object);
        return value;
    }
};
// Accepts nil so that loading into an unset variable is no error; nothing is read and nothing is
// returned.
struct LoadNothing {
    void operator()(std::nullptr_t, const std::string&, JsonValue*) const {}
};
// For values a script holds by reference: changed in place, with no result. A null value, a null
// object or an absent key leaves everything as it was, so the present value serves as the default.
template <typename T>
struct LoadInto {
    void operator()(T* value, const std::string& key, JsonValue* object) const {
        if (!value || !object) return;
        if (const JsonValue* member = object->find(key)) readInto(*value, *member);
    }
};

struct SaveString {
    std::string operator()(const std::string& value, const std::string& key, JsonValue* object) const {
        slotFor(object, key).setString(value);
        return value;
    }
};
struct SaveNumber {
    float operator()(float value, const std::string& key, JsonValue* object) const {
        // The value has already been narrowed to float, so 0.1 from a script is handed on as about
        // 0.1000000015.
        slotFor(object, key).setNumber(static_cast<double>(value));
        return value;
    }
};
struct SaveNothing {
    void operator()(std::nullptr_t, const std::string& key, JsonValue* object) const {
        // A nil is stored as an object with no members, as SaveFrom does for a null pointer.
        slotFor(object, key).setObject();
    }
};
template <typename T>
struct SaveFrom {
    void operator()(const T* value, const std::string& key, JsonValue* object) const {
        // Taken before the null test, so a missing object raises an error even when there is no
        // value to save.
        JsonValue& slot = slotFor(object, key);
        if (!value) {
            slot.setObject();
            return;
        }
        if constexpr (std::is_same_v<T, JsonValue>) {
            // Saving a member back under its own key makes source and target the same object; the
            // data is already in place.
            if (&slot == value) return;
            // With io.save(data, "self", data) the slot is a member of data, so a direct
            // assignment would overwrite part of its own source. The copy is made after slotFor,
            // so it already contains the "self" member.
            const JsonValue copy = *value;  // the slot may live inside the value
            slot = copy;
        } else {
            writeFrom(*value, slot);
        }
    }
};

// Builds the one overload set behind io.load or io.save. Op is LoadInto or SaveFrom, applied to
// each listed type, so a type added here gains both directions and needs a form that readInto and
// writeFrom can compile. First, Second and Nil handle strings, numbers and nil by value, beside
// the pointer forms of the same kinds.
template <template <typename> class Op, typename First, typename Second, typename Nil>
void pushIoFunction(lua_State* L) {
    lua::pushOverloads(
        L, First{}, Second{}, Nil{}, Op<AssetHandle<AudioStream>>{}, Op<BlendMode>{}, Op<bool>{},
        Op<CameraTargetFramingPriority>{}, Op<ColliderType>{}, Op<Color>{}, Op<ColorEffects>{},
        Op<ColorInterpolation>{}, Op<CombatEntityType>{}, Op<double>{}, Op<Entity>{}, Op<EntityRef>{}, Op<float>{},
        Op<HDRconfigurations>{}, Op<HDRDisplayMethod>{}, Op<HDRPostBloomMethod>{}, Op<JsonValue>{}, Op<ParticleEmitterMotion>{}, Op<ParticleEmitterSpawnShape>{}, Op<ParallaxBG>{},
        Op<Prefab>{}, Op<PrefabLink>{}, Op<glm::quat>{}, Op<Rect2f>{}, Op<AssetHandle<RenderMaterial2>>{},
        Op<AssetHandle<SpriteSheet>>{}, Op<StandardShader>{}, Op<std::string>{}, Op<AssetHandle<Texture2D>>{},
        Op<Transform>{}, Op<std::uint8_t>{}, Op<std::uint32_t>{}, Op<glm::vec2>{}, Op<glm::vec3>{},
        Op<glm::vec4>{});
}

// io.load with the key marked as the field of what it reads, for the lines
// about asset names and values of the wrong kind: below the file and field
// being read when there is one (a script reading its data as its entity is
// read from a level or a prefab, where the data was written), else below the
// calling line. The overloads are the upvalue.
int ioLoadBody(lua_State* L) {
    // Filled only when no file is being read already. As an optional it lives until the function
    // returns, so the location still covers the reads made inside lua_call.
    std::optional<AssetSourceFile> source;
    if (t_assetSource.file.empty()) source.emplace(lua::callerLocation(L));
    // The key is the second of value, key and object. It is tested with lua_type so that a number
    // is not turned into text in place before the overloads see it; a key that is no string leaves
    // this empty.
    const std::string key = lua_type(L, 2) == LUA_TSTRING ? std::string(lua_tostring(L, 2)) : std::string();
    // Records the key before the lookup, so the list holds what the script asked for whether or
    // not the data has it. Nothing is recorded when no list is set.
    if (t_ioKeysRead && lua_type(L, 2) == LUA_TSTRING) t_ioKeysRead->push_back(key);
    const AssetSourceField field(key);
    // lua_call wants the function below its arguments. The overloads are pushed on top and moved
    // to index 1, so value, key, object becomes function, value, key, object, and the count
    // without the function is 3.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    // The call consumed the function and all arguments, so what is left on the stack is exactly
    // its results.
    return lua_gettop(L);
}

// Whether a script names a script that is neither registered nor a file:
// such a name is refused rather than registered, so that a script naming a
// new missing script at every step leaves nothing behind for each name (an
// asset entry, a failed load's record, its table in Lua's registry).
bool namesNoScript(const std::string& script) {
    const std::string path = scriptPathInsideAssets(script);
    Engine* engine = getEngine();
    // False lets addLuaBehavior deal with the name. That covers an unusable path, no engine, and
    // an entry already registered, which counts even if its file is gone from disk.
    if (path.empty() || !engine || engine->assets().findEntry(path)) return false;
    // A name another kind's files have is refused for its kind.
    if (const char* kind = assetKindOfPath(path); kind && std::string_view(kind) != assetTypeName(AssetType::LUA_SCRIPT))
        return false;
    // With an error code the file test returns false instead of throwing, so a path that cannot be
    // examined counts as missing, as does a directory.
    std::error_code error;
    return !std::filesystem::is_regular_file(path, error);
}

// entity:addLuaBehavior(script), the script named from the calling line.
int addLuaBehaviorBody(lua_State* L) {
    Entity& entity = selfEntity(L, 2);
    // Requires a real string; a number, which Lua would otherwise convert to text, raises an
    // error.
    if (lua_type(L, 2) != LUA_TSTRING) throw Error("addLuaBehavior: " + lua::argumentIsNot(L, 2, 1, "text"));
    const std::string script = lua_tostring(L, 2);
    // Comes before the entity is touched, so a refused name leaves neither a behavior nor a
    // registration, and the script runs on.
    if (namesNoScript(script)) {
        lua::refuseAssignment(L, 1, "addLuaBehavior", "oska::Entity::addLuaBehavior",
                              "there is no script [" + printableExcerpt(script, SaidOnce::kLongest) +
                                  "]; nothing is attached.");
        return 0;
    }
    // Both objects stay in scope across the call below, so lines written while the script is being
    // attached can name the calling line and "addLuaBehavior".
    const AssetSourceFile source(lua::callerLocation(L));
    const AssetSourceField field("addLuaBehavior");
    entity.addLuaBehavior(script);
    return 0;
}

}  // namespace

// Methods added with method() are lambdas with typed arguments, while raw() takes bodies that read
// the Lua stack themselves and find their name in the first upvalue. The lambdas for name and
// prefab return std::string, so scripts get their own copy of the text.
void registerEntityAndTransform(lua_State* L) {
    lua::Usertype<Entity> entity(L, "Entity");
    lua::Usertype<Transform> transform(L, "Transform");

    entity.method("name", [](Entity& e) -> std::string { return e.name(); })
        .method("parent", [](Entity& e) { return e.parent(); })
        .method("prefab", [](Entity& e) -> std::string { return e.prefab().prefab_path; })
        .method("setPrefab", [](Entity& e, Prefab& prefab) { e.setPrefab(prefab); })
        .method("breakPrefab", [](Entity& e) { e.breakPrefab(); })
        .method("isActive", [](Entity& e) { return e.isActive(); })
        .method("setActive", [](Entity& e, bool active) { e.setActive(active); })
        .method("isDeleted", [](Entity& e) { return e.isDeleted(); })
        .raw<&entityTransformBody>("transform")
        .method("area", [](Entity& e) { return &e.area(); })
        .method("children", [](Entity& e) { return e.children(); })
        .method("behaviors", [](Entity& e) {
            // Flattens the entity's buckets into a plain list of pointers; the list is new on each
            // call, so changing it does not change the entity's behaviors.
            std::vector<Behavior*> list;
            for (const auto& bucket : e.behaviors()) list.push_back(bucket.value);
            return list;
        });
    // The four calls walk the same ten component types, adding forty methods. Each array has to go
    // with the call of its own prefix.
    EntityComponentKinds::add(entity, kAddNames);
    EntityComponentKinds::has(entity, kHasNames);
    EntityComponentKinds::get(entity, kGetNames);
    EntityComponentKinds::remove(entity, kRemoveNames);
    entity.method("removeAllComponents", [](Entity& e) { e.removeAllComponents(); })
        .raw<&addLuaBehaviorBody>("addLuaBehavior");
    entity.method("removeAllBehaviors", [](Entity& e) { e.removeAllBehaviors(); })
        .method("addChild", [](Entity& e, const std::string& name) { return e.addChild(name); },
                [](Entity& e, Entity& child) { return e.addChild(&child); })
        .method("findChildByName", [](Entity& e, const std::string& path) { return e.findChild(path); })
        .method("findChildByIndex",
                [](Entity& e, lua_Integer index) {
                    // A negative index gives nil before the cast, since -1 as std::size_t would be
                    // a huge number. Other indexes are passed on without a shift from Lua's habit
                    // of counting from 1.
                    return index < 0 ? nullptr : e.findChildByIndex(static_cast<std::size_t>(index));
                })
        .method("removeChild",
                [](Entity& e, Entity* child) {
                    // The null test comes first because keptGivenChild takes a reference; a nil
                    // child goes straight to removeChild.
                    if (!child || !keptGivenChild(*child, "deleted")) e.removeChild(child);
                })
        .method("removeChildByName",
                [](Entity& e, const std::string& name) {
                    // Looks only at the first child of that name. If it must be kept the call ends
                    // with nothing removed, otherwise the search stops and the removal runs by
                    // name.
                    for (Entity* child : e.children())
                        if (child->name() == name) {
                            if (keptGivenChild(*child, "deleted")) return;
                            break;
                        }
                    e.removeChildByName(name);
                })
        .method("removeAllChildren",
                [](Entity& e) {
                    bool kept = false;
                    // Once kept is true the || no longer calls keptGivenChild, so several given
                    // children produce one warning instead of one each.
                    for (Entity* child : e.children()) kept = kept || keptGivenChild(*child, "deleted");
                    if (!kept) {
                        e.removeAllChildren();
                        return;
                    }
                    // The others go.
                    const std::vector<Entity*> children = e.children();
                    // The editor was already found to be editing, or kept would be false, so
                    // asking whether the prefab gives the child is enough here and logs nothing
                    // more.
                    for (Entity* child : children)
                        if (!child->isGivenByPrefab()) child->deleteSelf();
                })
        .method("orphan",
                [](Entity& e) {
                    // Here the entity is itself the child in question, and the warning says
                    // "moved" because orphaning takes it out of its instance.
                    if (!keptGivenChild(e, "moved")) e.orphan();
                })
        .method("deleteSelf",
                [](Entity& e) {
                    if (!keptGivenChild(e, "deleted")) e.deleteSelf();
                })
        .method("clearSelf", [](Entity& e) { e.clearSelf(); });

    // The getters give live references, and the setters are picked by their TransformSetter. The
    // value type has to fit the setter: the two names ending in f use float, so they take a single
    // angle about z, while the others take a Vec3.
    transform.raw<&transformGetterBody<glm::vec3, &origin>>("origin")
        .raw<&transformGetterBody<glm::vec3, &localPosition>>("localPosition")
        .raw<&transformGetterBody<glm::vec3, &worldPosition>>("worldPosition")
        .raw<&transformGetterBody<glm::vec3, &localRotation>>("localRotation")
        .raw<&transformGetterBody<glm::vec3, &worldRotation>>("worldRotation")
        .raw<&transformGetterBody<glm::vec3, &localScale>>("localScale")
        .raw<&transformGetterBody<glm::vec3, &worldScale>>("worldScale")
        .raw<&transformGetterBody<glm::mat4, &localMatrix>>("localMatrix")
        .raw<&transformGetterBody<glm::mat4, &worldMatrix>>("worldMatrix")
        .raw<&transformSetterBody<glm::vec3, kTranslate>>("translate")
        .raw<&transformSetterBody<glm::vec3, kSetOrigin>>("setOrigin")
        .raw<&transformSetterBody<glm::vec3, kSetPosition>>("setPosition")
        .raw<&transformSetterBody<glm::vec3, kSetRotationRad>>("setRotationRad")
        .raw<&transformSetterBody<glm::vec3, kSetRotationDeg>>("setRotationDeg")
        .raw<&transformSetterBody<float, kSetRotationRadf>>("setRotationRadf")
        .raw<&transformSetterBody<float, kSetRotationDegf>>("setRotationDegf")
        .raw<&transformSetterBody<glm::vec3, kSetScale>>("setScale")
        .method("setParent", [](Transform& t, Transform* parent) { t.setParent(parent); })
        .method("copyFrom", [](Transform& t, const Transform& other) { t.copyFrom(other); });
}

// Lists the sprite's members by hand instead of using registerClassT. The four fields are reached
// through member pointers, and the flips are methods so that setFlipX and setFlipY run.
void registerSpriteComponent(lua_State* L) {
    lua::Usertype<SpriteComponent> sprite(L, "SpriteComponent");
    sprite.field("transform", &SpriteComponent::transform)
        .field("uvs", &SpriteComponent::uvs)
        .field("color", &SpriteComponent::color)
        .field("flags", &SpriteComponent::flags)
        .method("setFlipX", [](SpriteComponent& s, bool on) { s.setFlipX(on); })
        .method("setFlipY", [](SpriteComponent& s, bool on) { s.setFlipY(on); });
}

// Constructing the Usertype is what registers the name; no members are added, so the temporary can
// end with the statement.
void registerMaterialHandle(lua_State* L) { lua::Usertype<AssetHandle<RenderMaterial2>>(L, "RenderMaterialHandle"); }

// Each type is registered first, and then given constructors, operators or replacement fields.
// Keep that order for the two addField calls, so that the special accessor is set after the
// reflected members.
void registerReflectedTypes(lua_State* L) {
    using glm::vec2;
    using glm::vec3;
    using glm::vec4;
    using lua::Ctor;
    registerClassT<Color>("Color", L);
    lua::setConstructors<Color, Ctor<>, Ctor<float, float, float>, Ctor<float, float, float, float>,
                         Ctor<const Color&>>(L);
    lua::setMetamethod<Color>(L, "__add", [](const Color& a, const Color& b) { return a + b; });
    lua::setMetamethod<Color>(L, "__sub", [](const Color& a, const Color& b) { return a - b; });
    // Lua passes the operands in written order, so color * 2 and 2 * color need one overload each.
    lua::setMetamethod<Color>(L, "__mul", [](const Color& c, float f) { return c * f; },
                              [](float f, const Color& c) { return c * f; });
    registerClassT<Rect2f>("Rect2f", L);
    lua::setConstructors<Rect2f, Ctor<>, Ctor<float, float, float, float>, Ctor<const vec2&, const vec2&>,
                         Ctor<const Rect2f&>>(L);
    lua::setMetamethod<Rect2f>(L, "__add", [](const Rect2f& a, const Rect2f& b) { return a + b; });
    lua::setMetamethod<Rect2f>(L, "__sub", [](const Rect2f& a, const Rect2f& b) { return a - b; });
    lua::setMetamethod<Rect2f>(L, "__mul", [](const Rect2f& r, float f) { return r * f; },
                               [](float f, const Rect2f& r) { return f * r; });
    // Lua calls a unary metamethod with the operand given twice, hence the second parameter that
    // goes unused.
    lua::setMetamethod<Rect2f>(L, "__unm", [](const Rect2f& r, const Rect2f&) { return -r; });
    registerClassT<vec2>("Vec2", L);
    // A single number fills all members, so Vec2(3) is (3, 3), and a longer vector is cut: a Vec2
    // from (1, 2, 3) is (1, 2).
    lua::setConstructors<vec2, Ctor<>, Ctor<float>, Ctor<float, float>, Ctor<const vec2&>, Ctor<const vec3&>,
                         Ctor<const vec4&>>(L);
    registerClassT<vec3>("Vec3", L);
    lua::setConstructors<vec3, Ctor<>, Ctor<float>, Ctor<float, float, float>, Ctor<const vec2&, float>,
                         Ctor<float, const vec2&>, Ctor<const vec3&>, Ctor<const vec4&>>(L);
    registerClassT<vec4>("Vec4", L);
    // The mixed forms fill the members from left to right: Vec4(Vec2(1, 2), 3, 4) and Vec4(1,
    // Vec3(2, 3, 4)) both give (1, 2, 3, 4).
    lua::setConstructors<vec4, Ctor<>, Ctor<float>, Ctor<float, float, float, float>,
                         Ctor<const vec2&, float, float>, Ctor<float, const vec2&, float>,
                         Ctor<float, float, const vec2&>, Ctor<const vec2&, const vec2&>, Ctor<const vec3&, float>,
                         Ctor<float, const vec3&>, Ctor<const vec4&>>(L);
    registerClassT<PhysicsMaterial>("PhysicsMaterial", L);
    registerClassT<RigidBodyComponent>("RigidBodyComponent", L);
    registerClassT<ColliderComponent>("ColliderComponent", L);
    // Puts the checked accessor under the name circle_radius, so assignments go through
    // ColliderRadiusField::set. The object is handed over with new and is not deleted here.
    lua::detail::addField(L, lua::tagOf<ColliderComponent>(), &lua::detail::setupMetatable<ColliderComponent>,
                          "circle_radius", new ColliderRadiusField());
    registerClassT<ParticleEmitterComponent>("ParticleEmitterComponent", L);
    registerClassT<AnimationComponent>("AnimationComponent", L);
    // Does the same for speed, whose accessor adds the note about 0.
    lua::detail::addField(L, lua::tagOf<AnimationComponent>(), &lua::detail::setupMetatable<AnimationComponent>,
                          "speed", new AnimationSpeedField());
    registerClassT<CameraTargetComponent>("CameraTargetComponent", L);
    registerClassT<LightComponent>("LightComponent", L);
    registerClassT<ParallaxComponent>("ParallaxComponent", L);
    registerClassT<TextComponent>("TextComponent", L);
    registerClassT<CombatComponent>("CombatComponent", L);
}

void registerEaseTypes(lua_State* L) {
    lua_newtable(L);
    // lua_setglobal pops what it stores, so a second reference is pushed to keep the table at hand
    // for filling.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "EaseType");
    // Each name maps to its index in kEaseTypeNames, starting from 0. Reordering that array
    // changes the numbers scripts get.
    for (std::size_t i = 0; i < kEaseTypeCount; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_setfield(L, -2, kEaseTypeNames[i]);
    }
    // Drops the remaining reference and leaves the stack as it was on entry.
    lua_pop(L, 1);
}

void registerIo(lua_State* L) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    // Sets the global io to this new table, so an io library opened earlier is no longer reached
    // under that name.
    lua_setglobal(L, "io");
    pushIoFunction<LoadInto, LoadString, LoadNumber, LoadNothing>(L);
    // Wraps the overload function just pushed as upvalue 1 of ioLoadBody, which adds the source
    // location and key and then calls it. Saving needs no such context, so its overloads are
    // stored directly.
    lua_pushcclosure(L, &lua::trampoline<&ioLoadBody>, 1);
    lua_setfield(L, -2, "load");
    pushIoFunction<SaveFrom, SaveString, SaveNumber, SaveNothing>(L);
    lua_setfield(L, -2, "save");
    lua_pop(L, 1);
}

}  // namespace oska::lua_api
