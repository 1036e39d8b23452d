#include "game/ai/utility/ks_ai_actions.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_component_json.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_reflection.h"

namespace game {

namespace {

constexpr float kArrivedDistanceSquared = 0.5f;

}  // namespace

// ---- BlockIf ----------------------------------------------------------------------------

void BlockIf::update(oska::AIActionList& list, float dt) {
    if (predicate && *predicate) {
        setBlocking((*predicate)(*this, list, dt));
    } else {
        setBlocking(false);
    }
}

// ---- JumpToList -------------------------------------------------------------------------

void JumpToList::update(oska::AIActionList& list, float) {
    if (!listName || listName->empty() || !list.manager) return;
    list.manager->setActiveList(*listName);
}

// ---- PatrolWayPoints --------------------------------------------------------------------

void PatrolWayPoints::onEnter() { index = 0; }

void PatrolWayPoints::update(oska::AIActionList&, float dt) {
    if (!data || !data->owner || data->points.empty() || index >= data->points.size()) {
        index = 0;
        return;
    }
    oska::Entity* owner = data->owner;
    const glm::vec3 world = owner->transform().worldPosition();
    const glm::vec2 p(world.x, world.y);
    const glm::vec2 t = data->points[index];
    const glm::vec2 d = t - p;
    const float q = glm::dot(d, d);
    if (q < kArrivedDistanceSquared) {
        index = (index + 1) % data->points.size();
        return;
    }

    oska::RigidBodyComponent* body = owner->getComponent<oska::RigidBodyComponent>();
    if (!body) {
        owner->transform().setPosition(glm::vec3(moveTowards(p, t, data->max_speed * dt), world.z));
        return;
    }
    float speed = data->max_speed;
    const float arrive = data->arrive_radius;
    if (q < arrive * arrive) speed = std::sqrt(q) * data->max_speed / arrive;
    const glm::vec2 desired = d / std::sqrt(q) * speed;
    glm::vec2 steer = desired - body->velocity;
    const float maxForceSquared = data->max_force * data->max_force;
    const float steerSquared = glm::dot(steer, steer);
    if (maxForceSquared != 0.0f && steerSquared > maxForceSquared) {
        steer = steer / std::sqrt(steerSquared) * data->max_force;
    }
    body->addAcceleration(steer);
    // The shared static collider stands in for bodies without one of their own
    // and must keep its mass.
    oska::ColliderComponent* collider = body->colliderLink();
    if (collider && collider == owner->getComponent<oska::ColliderComponent>()) collider->computeMass(0.5f);
}

// ---- ActionEvent ------------------------------------------------------------------------

void ActionEvent::onEnter() {
    if (data && data->onEnter) data->onEnter(*this);
}

void ActionEvent::update(oska::AIActionList& list, float dt) {
    if (data && data->onUpdate) data->onUpdate(*this, list, dt);
}

void ActionEvent::onExit() {
    if (data && data->onExit) data->onExit(*this);
}

// ---- PatrolWayPointsData ----------------------------------------------------------------

void PatrolWayPointsData::commit() {
    if (!owner) return;
    const glm::vec3& local = owner->transform().localPosition();
    spawn_pos = glm::vec2(local.x, local.y);
    points.clear();
    points.reserve(rel_points.size());
    for (const glm::vec2& rel : rel_points) points.push_back(rel + spawn_pos);
}

void PatrolWayPointsData::read(const char* key, const oska::JsonValue& parent) {
    const oska::JsonValue* object = parent.find(key);
    readRecord(*this, key, parent);
    if (object && object->isObject()) return;
    // No record (or one said as of another kind): the patrol lies around
    // where the owner stands, as a record without "spawn_pos" gives, so a
    // save writes that spawn point and a read of it leaves the owner there.
    if (owner && !oska::KeptIdentities::on()) commit();
}

void PatrolWayPointsData::readSpawnPosition(PatrolWayPointsData& data, const oska::JsonValue& object) {
    if (!data.owner) return;
    const glm::vec3 local = data.owner->transform().localPosition();
    oska::readJsonFieldOr(&data.spawn_pos, "spawn_pos", &object, glm::vec2(local.x, local.y));
    if (oska::KeptIdentities::on()) {
        // A copy kept to bring the owner back as it was (the editor's undo,
        // a trial run's end): it stands where the copy says, its way points
        // around the spawn point the copy holds.
        data.points.clear();
        for (const glm::vec2& rel : data.rel_points) data.points.push_back(rel + data.spawn_pos);
        return;
    }
    // A file whose spawn point is not where the entity stands (edited by
    // hand): the entity stands at the spawn point, and the position written
    // is said where it is written.
    if (object.find("spawn_pos") && data.spawn_pos != glm::vec2(local.x, local.y) &&
        !oska::t_assetSource.file.empty()) {
        const std::string spawnField = oska::assetSourceField();
        const oska::AssetSourceFromEntity fromEntity;
        const oska::AssetSourceField transform("transform");
        const oska::AssetSourceField position("position");
        oska::reportContentMistake(
            "PatrolWayPointsData::read", __LINE__,
            "the position x %s, y %s is not read: the entity stands at its patrol's spawn point, x %s, y %s (field "
            "\"%s\"), and a save writes it there.",
            oska::numberAsWritten(local.x).c_str(), oska::numberAsWritten(local.y).c_str(),
            oska::numberAsWritten(data.spawn_pos.x).c_str(), oska::numberAsWritten(data.spawn_pos.y).c_str(),
            spawnField.c_str());
    }
    data.owner->transform().setPosition(glm::vec3(data.spawn_pos, local.z));
    data.commit();
}

void PatrolWayPointsData::write(const char* key, oska::JsonValue& parent) const {
    // While the level is edited the owner stands where it spawns: moved or
    // put under another parent, it spawns where it stands now, as a read of
    // the level puts it.
    if (owner && oska::levelStandsAsEdited()) {
        PatrolWayPointsData placed = *this;
        placed.commit();
        writeRecord(placed, key, parent);
        return;
    }
    writeRecord(*this, key, parent);
}

// ---- helpers ----------------------------------------------------------------------------

glm::vec2 moveTowards(const glm::vec2& from, const glm::vec2& to, float maxDistance) {
    const glm::vec2 d = to - from;
    const float length = std::sqrt(glm::dot(d, d));
    if (maxDistance < length && length > 1e-5f) return from + d / length * maxDistance;
    return to;
}

}  // namespace game
