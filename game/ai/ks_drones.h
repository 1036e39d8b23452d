#pragma once
// The enemy drones.

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class BossDrone final : public oska::Behavior {
public:
    explicit BossDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Boss Drone"; }
};

class BomberDrone final : public oska::Behavior {
public:
    explicit BomberDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Bomber Drone"; }
};

class GatlingDrone final : public oska::Behavior {
public:
    explicit GatlingDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Gatling Drone"; }
};

class SpawnerDrone final : public oska::Behavior {
public:
    explicit SpawnerDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Spawner Drone"; }
};

class SuicideDrone final : public oska::Behavior {
public:
    explicit SuicideDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Suicide Drone"; }
};

class BurstFireDrone final : public oska::Behavior {
public:
    explicit BurstFireDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Burst Fire Drone"; }
};

class ShotgunDrone final : public oska::Behavior {
public:
    explicit ShotgunDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Shotgun Drone"; }
};

class ShootJukeDrone final : public oska::Behavior {
public:
    explicit ShootJukeDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Shoot Juke Drone"; }
};

class AngledDrone final : public oska::Behavior {
public:
    explicit AngledDrone(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Angled Drone"; }
};

}  // namespace game
