#pragma once
// The players' movement, melee, shield and weapons.

#include <array>
#include <cstdint>
#include <glm/vec2.hpp>
#include <string>
#include <tuple>

#include "engine/data_structures/oska_hash_table.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity_ref.h"
#include "game/behaviors/ks_held_child.h"
#include "game/ks_looked_up_names.h"
#include "game/ks_behavior_fields.h"
#include "game/ks_collision_families.h"

namespace oska {
class AnimationComponent;
class Area;
class Entity;
class RigidBodyComponent;
class JsonValue;
struct CollisionEvent;
}  // namespace oska

namespace game {

// The child a player makes for its jump trail, known by its name below it
// (its mask's name is with the other names the game looks up).
inline constexpr const char* kJumpTrailName = "Jump Trail";

// The animation states of a player character, indices into the animator's
// table.
enum class AnimState : std::int32_t {
    Stand = 0,
    Run = 1,
    GunRun = 2,
    Jump = 3,
    Fall = 4,
    Land = 5,
    Flinch = 6,
    Attack = 7,
    Special = 8,
    StandshotUp = 9,
    GunRunUp = 10,
    StandShot45 = 11,
    GunRun45 = 12,
    Caught = 13,
};

// Chooses which sprite animation a player shows. Behaviours request states;
// each state's table says whether a request is accepted, and whether it takes
// effect at once (interrupts) or once the running animation has finished.
// Once per step the owner advances the animator and, when the state changed,
// plays the new state's animation.
class Animator {
public:
    static constexpr std::int32_t kStateCount = 14;

    struct Transition {
        bool interrupts = false;
        std::int32_t target = 0;
    };
    struct State {
        std::int32_t id = 0;
        const char* animation = "";  // name of the sprite-sheet animation
        bool repeat = false;
        bool restart = false;
        oska::HashTable<std::int32_t, Transition, 16> transitions;  // by target state
    };

    explicit Animator(std::int32_t initial = static_cast<std::int32_t>(AnimState::Stand));
    explicit Animator(AnimState initial) : Animator(static_cast<std::int32_t>(initial)) {}

    // Fills the states and transition tables of Player One (the melee
    // character, without states 9 to 12) or Player Two.
    void setUp(bool isPlayerOne);
    void addState(std::int32_t index, std::int32_t id, const char* animation, bool repeat, bool restart);
    // Adds the entry; an entry that already exists keeps its first value.
    void addTransition(std::int32_t from, std::int32_t to, bool interrupts);

    // True when the current state has an entry for target, whether or not the
    // request became pending.
    bool requestState(std::int32_t target);
    bool requestState(AnimState target) { return requestState(static_cast<std::int32_t>(target)); }
    // Takes the pending state when it interrupts or the running animation has
    // finished; true when the state changed.
    bool advance(const oska::AnimationComponent& animation);

    State& currentState() { return stateAt(m_current); }
    // The slot at the index; an index outside the table is reported through
    // the assertion handler and gives a blank state that belongs to no slot.
    State& stateAt(std::int32_t index);

    std::int32_t current() const { return m_current; }
    std::int32_t pendingState() const { return m_pendingState; }
    bool pendingInterrupts() const { return m_pendingInterrupts; }
    bool reRequested() const { return m_reRequested; }

private:
    static bool checkIndex(std::int32_t index);

    std::array<State, kStateCount> m_states;
    std::int32_t m_current;
    bool m_pendingInterrupts = false;
    std::int32_t m_pendingState;
    bool m_reRequested = false;
    State m_invalid;
};

// Makes an entity a playable character: reads one controller, runs, jumps
// with a held-button variable height, air-jumps, dashes, lands, flinches when
// hurt, drives the character's animator and sounds, and keeps the two players
// near each other with a tether. The entity named "Player One" is the melee
// character, "Player Two" the shooting character.
//
// The tuning values below marked class-wide are shared by both players: the
// data of the player read last is in force for both.
class PlayerMovement final : public oska::Behavior {
public:
    enum MoveState : std::int32_t {
        Walking = 5,
        Dashing = 7,
        Idle = 9,
    };

    // Bits of groundFlags.
    static constexpr std::uint32_t kGroundRay = 0x1;      // a feet ray found ground at frame begin
    static constexpr std::uint32_t kGroundContact = 0x2;  // a collision reported ground contact

    // Collision families the movement looks at.
    static constexpr std::uint32_t kPlatformFamily = PLATFORM_FAMILY;
    static constexpr std::uint32_t kBarbedWireFamily = BARBED_WIRE_FAMILY;
    static constexpr std::uint32_t kPlatformNonOneWayFamily = PLATFORM_NON_ONE_WAY_FAMILY;

    // The stick x beyond which the character turns right (not the dead zone).
    static constexpr float kFacingThreshold = 0.2f;
    static constexpr float kCoyoteTime = 0.1f;

    // ---- class-wide tuning --------------------------------------------------
    static inline float deadZone = 0.2f;              // "deadzone"
    static inline float jumpSpeed = 6.0f;             // "jump": upward speed during the thrust
    static inline float tetherDistance = 24.0f;       // "distance": beyond it walking away is damped
    static inline float tetherStartDistance = 22.0f;  // the tether bar shows from here on
    static inline float hitRadius = 0.6f;             // "hit_radius": stored and shown only
    static inline float jumpDuration = 0.3f;          // "jump_duration": thrust time of one jump
    static inline float footstepIntervalDefault = 0.5f;
    static inline std::int32_t num_jumps = 1;  // written as "num_jumps", never read back
    static inline float invFlashTime = 0.05f;  // "inv_flash_time": half-period of the blink

    // Per player, indexed by is_zivi (0: Player Two, 1: Player One).
    static inline bool jumpedThisFrame[2] = {false, false};  // a jump thrust was applied this step
    static inline float airTime[2] = {0.0f, 0.0f};           // seconds since last grounded

    // Back to the values at program start (the class-wide tuning and the
    // per-player arrays).
    static void resetSharedValues();

    // The entity named "Player One" gets that character's trail colour,
    // sounds and animator table; the factory passes controller 0.
    explicit PlayerMovement(oska::Entity* owner, std::int32_t controller = 0);
    ~PlayerMovement() override;

    void onFrameBegin() override;
    void onUpdate(float dt) override;
    void onFrameEnd() override;
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void onCollisionStay(const oska::CollisionEvent& event) override;
    void onHealthChanged(float previous, float delta, float seconds) override;
    const char* getName() const override { return "PlayerMovement"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;

    // The stored and shown fields; the class-wide ones edit the values shared
    // by both players.
    static auto fields() {
        using P = PlayerMovement;
        return std::make_tuple(
            field("is_zivi", &P::is_zivi).orDefault(false).shown("is zivi"),
            field("controller", &P::controller).orDefault(0).as(FieldWidget::Unsigned),
            field("m_MovementSpeed", &P::m_MovementSpeed).shown("movement speed"),
            field<P>("deadzone", &deadZone).orDefault(0.2f).shown("Controller Deadzone"),
            field<P>("jump", &jumpSpeed).orDefault(6.0f).shown("Jump Speed"),
            field<P>("distance", &tetherDistance).orDefault(24.0f).shown("Player Distance").shownAt(7),
            field<P>("hit_radius", &hitRadius).orDefault(0.6f).shownAt(8),
            field<P>("jump_duration", &jumpDuration).orDefault(0.3f).shown("Player Jump Duration").shownAt(5),
            field<P>("num_jumps", &num_jumps).writtenOnly().shown("Player Numb Jumps").shownAt(6),
            field<P>("inv_flash_time", &invFlashTime).orDefault(0.05f).shown("Invuln Flash Time", 0.001f),
            field("dash_cooldown", &P::dash_cooldown).orDefault(5.0f).shown("Dash Cooldown"),
            field("dash_distance", &P::dash_distance).orDefault(0.2f).shown("Dash Distance"),
            field("dash_speed", &P::dash_speed).orDefault(25.0f).shown("Dash Speed"));
    }

    // ---- operations for the other player behaviours --------------------------
    // The sprite is not flipped; false without a sprite.
    bool isFacingRight() const;
    void setFacingRight(bool right);
    float getDashCooldown() const { return dash_cooldown; }
    void setDashCooldown(float seconds) { dash_cooldown = seconds; }
    std::int32_t getMaxJumps() const { return maxJumps; }
    void setMaxJumps(std::int32_t jumps) { maxJumps = jumps; }
    // The entity's combat health, 1 without a combat component.
    float getHealth() const;
    void setHealth(float health);
    bool isGrounded() const { return groundFlags != 0; }

    // Requests the run, fall, land and jump states, toggles one-way platforms,
    // the jump trail, then advances the animator and plays the new state.
    void updateAnimationState(bool jumped);
    // Damps walking away from the partner beyond the tether distance and draws
    // the tether bar.
    void updateTether();

    // ---- state ----------------------------------------------------------------
    bool is_zivi = false;  // Player One
    std::int32_t moveState = Idle;
    std::int32_t controller = 0;  // the player index of every input query
    std::uint32_t groundFlags = 0;
    float footstepTimer = 0.5f;
    float footstepInterval = footstepIntervalDefault;
    float jumpTimer = 0.0f;  // thrust time left of the current jump
    std::int32_t jumpsLeft = num_jumps;
    std::int32_t maxJumps = num_jumps;
    float invulnerabilityTimer = 0.0f;
    bool dashReady = true;
    float dashCooldownTimer = 0.0f;
    float dash_cooldown = 5.0f;
    float dashTimeLeft = 0.0f;
    float dash_distance = 0.2f;  // the dash's duration in seconds
    float dash_speed = 25.0f;
    glm::vec2 dashDirection{0.0f};
    Animator animator;
    float m_MovementSpeed = 9.0f;        // the highest walking speed
    // The children "Jump Trail" and "mask", held by their names below the
    // player: one deleted (the editor, a script) is done without until one
    // of that name is there again (an undo brings it back).
    HeldChild jumpTrail{kJumpTrailName};
    HeldChild maskEntity{kPlayerMaskName};
    oska::Entity* trailEntity() { return jumpTrail.get(*owner()); }
    oska::Entity* mask() { return maskEntity.get(*owner()); }

private:
    // Something missing from the entity or its area ("has no sprite"): said
    // once for the level, naming the first entity that lacks it and counting
    // the others (oska::sayEntityMistake).
    void reportMissing(const char* function, const char* missing);
    void setUpSounds(bool isPlayerOne);
    void setUpJumpTrail(bool isPlayerOne);
    void updateDash(float dt, float x, float y, bool pastDeadZone);
    void endDash();
    int index() const { return is_zivi ? 1 : 0; }
};

// True during a step the engine runs paused (the loading screen, the pause
// menu): the camera-target leans of both characters hold still then, so the
// view at the start of play is the same however long loading took.
bool stepIsPaused();

// Player One's baton attack. The right trigger requests the Attack state
// (at most once per cooldown); while the animation "Melee" plays, its frames
// 2, 3 and 4 each release one short-lived, invisible hit box in front of the
// player. At frame end the camera-target child "ctrg" eases towards a point
// ahead of the player in the direction of the left stick.
class Melee final : public oska::Behavior {
public:
    static constexpr const char* kHitBoxPrefab = "assets/prefabs/Players/Player_Basic_Melee_Bullet.prefab.json";
    static constexpr const char* kSwingEffect = "assets/particle_fx/Zivi_Mele_PFX.pfx";
    static constexpr const char* kSparkEffect = "assets/particle_fx/Zivi_Mele_Sparks_PFX.pfx";

    // The animation frame index handled last, one value for every melee.
    static inline std::int32_t lastMeleeFrame = -1;
    // The prefab the hit boxes are made from (kHitBoxPrefab unless changed).
    static inline std::string hitBoxPrefab = kHitBoxPrefab;
    // Back to the values at program start.
    static void resetSharedValues();

    explicit Melee(oska::Entity* owner);
    ~Melee() override;
    void onUpdate(float dt) override;
    void onFrameEnd() override;
    const char* getName() const override { return "Melee_behavior"; }
    // No data and no editor fields: the base class's reading, writing and
    // inspector, which do nothing.

    float attackTimer = 0.0f;
    float attackCooldown = 0.7f;
    glm::vec2 swingDirection{1.0f, 0.0f};

private:
    void handleFrame(std::int32_t frame, bool facingRight);
};

// Player One's shield. The left trigger raises a round shield entity around
// the player for upTime seconds; it stops enemy bullets and counts the damage
// it absorbs, and every damageThreshold absorbed earns one stun shot. Then the
// shield fades out and a cooldown runs, during which a pull only plays a
// refusal sound (once per pull). Publishes the shield's HUD values.
class Shield final : public oska::Behavior {
public:
    static constexpr const char* kShieldPrefab = "assets/prefabs/Players/Player_Shield.prefab.json";
    static constexpr const char* kActiveEffect = "assets/particle_fx/Shield_Active.pfx";
    static constexpr const char* kUseEffect = "assets/particle_fx/UI_ShieldUse.pfx";
    // The prefab the shield entity is made from (kShieldPrefab unless changed).
    static inline std::string shieldPrefab = kShieldPrefab;
    static void resetSharedValues();

    enum State : std::int32_t {
        Ready = 0,
        CoolingDown = 1,
        Up = 2,
    };

    explicit Shield(oska::Entity* owner);
    ~Shield() override;
    void onUpdate(float dt) override;
    const char* getName() const override { return "ShieldBehavior"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        return std::make_tuple(field("Up_Time", &Shield::upTime).orDefault(3.0f).shown("Up Time"),
                               field("Cooldown_Time", &Shield::cooldown).orDefault(10.0f).shown("Cooldown Time"),
                               field("Radius", &Shield::radius).orDefault(2.0f),
                               field("Damage Threshold", &Shield::damageThreshold).orDefault(15.0f));
    }

    float timer = 0.0f;
    float cooldown = 3.0f;
    float upTime = 3.0f;
    // The shield entity the behaviour made for itself (never saved with the
    // level, deleted with the behaviour). Deleted by someone else it is done
    // without, and taken up again when an undo brings it back.
    oska::EntityHandle shieldEntity;
    // The shield entity while it is there, or null.
    oska::Entity* ownShield(oska::Area& area);
    std::int32_t state = Ready;
    float radius = 0.0f;
    float damageThreshold = 15.0f;
    bool denyPlayed = false;
};

// Player Two's gun. The right stick aims (straight up, 45 degrees up, or
// horizontal, never further down than 45 degrees), the right trigger fires: a
// bullet every cooldown with a muzzle flash, a shell casing and a muzzle light,
// or, in beam mode, the entity's BeamWeapon for as long as the trigger is held.
// The player turns towards the aim, never shoots backwards while running, and
// the camera-target child "ctrg" leans towards the aim.
class Shoot final : public oska::Behavior {
public:
    // Aim sectors.
    enum Sector : std::int32_t { Horizontal = 0, Diagonal = 1, Up = 2 };

    // The aim base point, relative to the body position.
    static constexpr float kBaseX = 0.0f;
    static constexpr float kBaseY = -0.196f;

    Shoot(oska::Entity* owner, float velocity = 10.0f, float lifeTime = 3.0f, float cooldown = 0.2f);
    ~Shoot() override;

    void onUpdate(float dt) override;
    void onFrameEnd() override;
    const char* getName() const override { return "Player Shoot"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        return std::make_tuple(field("Cooldown Time", &Shoot::cooldown).orDefault(0.2f),
                               field("Velocity", &Shoot::velocity).orDefault(10.0f),
                               field("Life Time", &Shoot::lifeTime).orDefault(3.0f),
                               field("Full Rotation", &Shoot::fullRotation).orDefault(false),
                               field("Beam Weapon", &Shoot::beamMode).orDefault(false));
    }

    // The sector of an aim angle measured from straight up (either side).
    static Sector sectorOf(float angle);
    // The shooting state of a sector, walking or standing.
    static AnimState shotStateOf(Sector sector, bool walking);
    // Muzzle and muzzle-light offsets (relative to the body position) of
    // index 3 x (facingRight + 2 x moving) + sector.
    static glm::vec2 muzzleOffset(std::int32_t index);
    static glm::vec2 lightOffset(std::int32_t index);

    glm::vec2 aim{0.0f};         // the aim of the last update, not normalised
    std::int32_t fireState = 0;  // bullet mode: 0 ready, 1 waiting for the cooldown
    float fireTimer = 0.0f;
    float cooldown;  // seconds between bullets
    float velocity;  // bullet speed
    float lifeTime;  // bullet lifetime
    std::int32_t shotState = static_cast<std::int32_t>(AnimState::Attack);
    bool fullRotation = false;  // stored and shown only
    bool aimedThisStep = false;
    float stickMagnitude = 0.0f;
    bool stickIdle = true;
    bool beamMode = false;
    std::int32_t sector = Horizontal;  // the sector of the last aim
    std::int32_t offsetIndex = 0;      // the muzzle table index of the last aim

private:
    void fire(float dt, oska::RigidBodyComponent& body);
};

// Player Two's stun gun. Pulling the left trigger with stun shots left plays
// the "Stun" animation; its frame 1 spawns a kick trail, its frame 3 sends
// one stun bullet along the right-stick aim and spends a shot. Without shots
// a pull only plays "noammo", once per pull. The shots are shared with Player
// One's shield, which earns them.
class PlayerShootStun final : public oska::Behavior {
public:
    PlayerShootStun(oska::Entity* owner, float velocity = 3.0f, float lifeTime = 10.0f, float cooldown = 0.9f);
    ~PlayerShootStun() override;

    void onUpdate(float dt) override;
    const char* getName() const override { return "Player Shoot Stun"; }
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // The stun shots both players share.
    static std::int32_t& sharedShots(PlayerShootStun&);
    static auto fields() {
        using S = PlayerShootStun;
        return std::make_tuple(field("Cooldown Time", &S::cooldown).orDefault(0.9f),
                               field("Velocity", &S::velocity).orDefault(3.0f),
                               field("Life Time", &S::lifeTime).orDefault(10.0f),
                               field("Bullet Growth Speed", &S::growthSpeed).orDefault(1.01f),
                               field("Bullet Growth Amount", &S::growthAmount).orDefault(5.0f),
                               field("Max Shots", &S::maxShots).orDefault(3),
                               shownOnly("Current Number of Shots", &S::sharedShots));
    }

    glm::vec2 aim{0.0f};     // shot direction chosen while ready, not normalised
    std::int32_t state = 0;  // 0 ready, 1 firing
    float timer = 0.0f;
    float cooldown;
    float velocity;
    float lifeTime;
    float growthSpeed = 1.01f;  // handed to the stun bullet
    float growthAmount = 5.0f;
    std::int32_t maxShots = 3;
    bool noAmmoPlayed = false;
    bool kickTrailSpawned = false;
    bool shotFired = false;

private:
    void spawnKickTrail(oska::RigidBodyComponent& body, bool facingRight);
    void fire(float dt, oska::RigidBodyComponent& body, bool facingRight);
};

}  // namespace game
