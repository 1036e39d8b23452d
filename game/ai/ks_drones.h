#pragma once
// The enemy drones.

#include "game/ai/ks_angled_drone.h"
#include "game/ai/ks_bomber_drone.h"
#include "game/ai/ks_boss_drone.h"
#include "game/ai/ks_burst_fire_drone.h"
#include "game/ai/ks_gatling_drone.h"
#include "game/ai/ks_shoot_juke_drone.h"
#include "game/ai/ks_shotgun_drone.h"
#include "game/ai/ks_spawner_drone.h"
#include "game/ai/ks_suicide_drone.h"
