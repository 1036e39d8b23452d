#pragma once
// What the drones share: the names of their lists and blackboard key, the
// first-alert rule, their sound set-up and their death.

namespace oska {
class AIActionManager;
class Area;
class Entity;
}  // namespace oska

namespace game {

// The patrol list every drone has (list 0); the stun shot returns a drone to it.
inline constexpr const char* AIStateMovement = "Movement";
// The attack list of the drones that have one.
inline constexpr const char* AIStateShootPattern = "ShootPattern";
// The list the stun shot builds on a hit drone.
inline constexpr const char* AIStateStunned = "Stunned";
// Blackboard key under which a drone keeps the player it reacts to (an
// oska::EntityHandle, through keepDetectedPlayer and detectedPlayer).
inline constexpr const char* AIKeyDetectedPlayer = "DETECTED_PLAYER";

// Keeps the player (null: none) on the blackboard under AIKeyDetectedPlayer,
// by its identity: a player deleted meanwhile (the editor, a script) is let go,
// and taken up again once it is back (an undo).
void keepDetectedPlayer(oska::AIActionManager& actions, oska::Entity* player);
// The player kept there while it is there; null when none was kept or it is
// gone.
oska::Entity* detectedPlayer(oska::AIActionManager& actions, oska::Area& area);

// Folder of the drones' death effects.
inline constexpr const char* DroneDetonationFolder = "assets/particle_fx/drone_detonation/";

// While firstAlert is set: detects the nearer player from the owner's local
// position; once that player is inside alertRange, attackRange becomes
// alertRange and firstAlert clears for good.
void applyFirstAlert(oska::Entity& owner, float alertRange, float& attackRange, bool& firstAlert);

// Gets or adds the owner's audio component and maps "laser" to
// "dronefastlaser" and "explosion" to "droneexplosion" (and "beep" to
// "suicidebeep" when withBeep), with 10 percent variation on "explosion" and
// "laser".
void setupDroneSounds(oska::Entity& owner, bool withBeep = false);

// Whether the owner has a combat component that reports death.
bool isDroneDead(oska::Entity& owner);

// The death of a drone: the two effects (file names under
// DroneDetonationFolder) at its local position, a screen shake (1 s, 0.1,
// falloff 6), "explosion" when it has an audio component, and the deletion of
// its entity.
void explodeDrone(oska::Entity& owner, const char* fireballFile, const char* shrapnelFile);

}  // namespace game
