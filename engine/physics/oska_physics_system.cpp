#include "engine/physics/oska_physics_system.h"

#include <algorithm>
#include <cmath>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/input/oska_event.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"

namespace oska {

namespace {

constexpr float kEpsilon = 0.00001f;
constexpr float kPenetrationSlop = 0.01f;
constexpr float kCorrectionFraction = 0.65f;

float invMassOf(const RigidBodyComponent& body) {
    const ColliderComponent* c = body.colliderLink();
    return c ? c->invMass : 0.0f;
}

float invInertiaOf(const RigidBodyComponent& body) {
    const ColliderComponent* c = body.colliderLink();
    return c ? c->invInertia : 0.0f;
}

bool isSolid(const RigidBodyComponent& body) {
    const ColliderComponent* c = body.colliderLink();
    return c && c != getStaticCollider();
}

RigidBodyComponent* lookUp(ComponentPool<RigidBodyComponent>& pool, ComponentHandle h) {
    return pool.isValid(h) ? &pool.get(h) : nullptr;
}

Circle circleOf(const RigidBodyComponent& body) {
    return Circle{body.position, body.colliderLink()->circle_radius};
}

PolygonShape polygonOf(const RigidBodyComponent& body) {
    const ColliderComponent& c = *body.colliderLink();
    PolygonShape shape;
    shape.position = body.position;
    shape.vertices = c.polygon_vertices.data();
    shape.normals = c.polygon_normals.data();
    shape.rotation = c.rotation;
    // Never more than both vectors hold.
    const std::size_t count =
        std::min<std::size_t>({c.vertexCount, c.polygon_vertices.size(), c.polygon_normals.size()});
    shape.count = static_cast<std::uint16_t>(count);
    return shape;
}

// The velocity of the body's point at offset r.
glm::vec2 pointVelocity(const RigidBodyComponent& body, const glm::vec2& r) {
    return body.velocity + cross(body.angularVelocity, r);
}

}  // namespace

// ---- manifold ------------------------------------------------------------------------

void Manifold::initialize(float dt, const glm::vec2& g) {
    restitution = (bodyA->material.restitution + bodyB->material.restitution) * 0.5f;
    const float restingSpeed2 = lengthSquared(dt * g) + kEpsilon;
    for (std::uint32_t i = 0; i < contact.contactCount; ++i) {
        const glm::vec2 ra = contact.contacts[i] - bodyA->position;
        const glm::vec2 rb = contact.contacts[i] - bodyB->position;
        const glm::vec2 rv = pointVelocity(*bodyB, rb) - pointVelocity(*bodyA, ra);
        if (lengthSquared(rv) < restingSpeed2) restitution = 0.0f;
    }
}

void Manifold::applyImpulse() {
    const std::uint32_t count = contact.contactCount;
    const float invMassA = invMassOf(*bodyA);
    const float invMassB = invMassOf(*bodyB);
    const float invInertiaA = invInertiaOf(*bodyA);
    const float invInertiaB = invInertiaOf(*bodyB);
    for (std::uint32_t i = 0; i < count; ++i) {
        const glm::vec2 ra = contact.contacts[i] - bodyA->position;
        const glm::vec2 rb = contact.contacts[i] - bodyB->position;
        const glm::vec2 rv = pointVelocity(*bodyB, rb) - pointVelocity(*bodyA, ra);
        const float vn = dot(rv, contact.normal);
        if (vn > 0.0f) return;  // separating
        const float raN = cross(ra, contact.normal);
        const float rbN = cross(rb, contact.normal);
        const float denominator = invMassA + invMassB + raN * raN * invInertiaA + rbN * rbN * invInertiaB;
        if (denominator == 0.0f) return;
        const float j = -(1.0f + restitution) * vn / denominator / static_cast<float>(count);
        const glm::vec2 impulse = contact.normal * j;
        bodyA->applyImpulse(-impulse, ra);
        bodyB->applyImpulse(impulse, rb);
    }
}

void Manifold::correctPositions() {
    const float invMassA = invMassOf(*bodyA);
    const float invMassB = invMassOf(*bodyB);
    const float sum = invMassA + invMassB;
    if (sum == 0.0f) return;
    const float k = std::max(contact.penetration - kPenetrationSlop, 0.0f) / sum * kCorrectionFraction;
    bodyA->position -= contact.normal * (k * invMassA);
    bodyB->position += contact.normal * (k * invMassB);
}

// ---- system -------------------------------------------------------------------------

void PhysicsSystem::onInitialize(Engine&) {
    log(LOG_VERBOSE, "oska::PhysicsSystem::onInitialize", __LINE__, "The PhysicsSystem has been initialized");
}

void PhysicsSystem::syncBody(RigidBodyComponent& body) {
    Entity* owner = body.owner();
    if (!owner) {
        body.setColliderLink(getStaticCollider());
        return;
    }
    const glm::vec3& w = owner->transform().worldPosition();
    body.position = glm::vec2(w.x, w.y);
    ColliderComponent* collider = owner->getComponent<ColliderComponent>();
    body.setColliderLink(collider ? collider : getStaticCollider());
}

void PhysicsSystem::syncBodies(ComponentPool<RigidBodyComponent>& bodies) {
    for (auto& element : bodies) syncBody(element.value);
}

bool PhysicsSystem::boxesOverlap(const RigidBodyComponent& a, const RigidBodyComponent& b) {
    const Rect2f& ba = a.colliderLink()->bounds;
    const Rect2f& bb = b.colliderLink()->bounds;
    return oska::boxesOverlap(a.position + glm::vec2(ba.x0, ba.y0), a.position + glm::vec2(ba.x1, ba.y1),
                              b.position + glm::vec2(bb.x0, bb.y0), b.position + glm::vec2(bb.x1, bb.y1));
}

bool PhysicsSystem::boxesOverlapCentred(const RigidBodyComponent& a, const RigidBodyComponent& b) {
    const Rect2f& ba = a.colliderLink()->bounds;
    const Rect2f& bb = b.colliderLink()->bounds;
    const glm::vec2 half(ba.width() * 0.5f, ba.height() * 0.5f);
    return oska::boxesOverlap(a.position - half, a.position + half, b.position + glm::vec2(bb.x0, bb.y0),
                              b.position + glm::vec2(bb.x1, bb.y1));
}

void PhysicsSystem::narrowPhase(Manifold& m) {
    const ColliderComponent* ca = m.bodyA->colliderLink();
    const ColliderComponent* cb = m.bodyB->colliderLink();
    m.contact.contactCount = 0;
    if (!ca || !cb) return;
    const bool circleA = ca->type == ColliderType::Circle;
    const bool circleB = cb->type == ColliderType::Circle;
    if (!OSKA_ASSERT((circleA || ca->type == ColliderType::Polygon) && (circleB || cb->type == ColliderType::Polygon),
                     "Unknown collider type.")) {
        return;
    }
    if (circleA && circleB) {
        collideCircleCircle(circleOf(*m.bodyA), circleOf(*m.bodyB), m.contact);
    } else if (circleA) {
        collideCirclePolygon(circleOf(*m.bodyA), polygonOf(*m.bodyB), m.contact);
    } else if (circleB) {
        collideCirclePolygon(circleOf(*m.bodyB), polygonOf(*m.bodyA), m.contact);
        m.contact.normal = -m.contact.normal;
    } else {
        collidePolygonPolygon(polygonOf(*m.bodyA), polygonOf(*m.bodyB), m.contact);
    }
}

void PhysicsSystem::onFrameBegin(Engine& engine, Area& area) {
    gravity = glm::vec2(0.0f, engine.projectSettings().gravity);
    for (auto& element : area.activeComponents.pool<RigidBodyComponent>()) {
        RigidBodyComponent& body = element.value;
        syncBody(body);
        const float mass = body.colliderLink() ? body.colliderLink()->mass : 0.0f;
        body.force = (body.flags & RigidBodyComponent::USE_GRAVITY) ? mass * gravity : glm::vec2(0.0f);
        body.torque = 0.0f;
    }
    manifolds.clear();
}

void PhysicsSystem::refreshSearch(ComponentPool<RigidBodyComponent>& pool) {
    for (std::size_t k = 0; k < m_searchHandles.size(); ++k) {
        RigidBodyComponent* body = lookUp(pool, m_searchHandles[k]);
        m_searchBodies[k] = body;
        if (!body) continue;
        // A hook may have added or removed colliders (moving them in their pool).
        Entity* owner = body->owner();
        ColliderComponent* collider = owner ? owner->getComponent<ColliderComponent>() : nullptr;
        body->setColliderLink(collider ? collider : getStaticCollider());
    }
}

bool PhysicsSystem::report(ComponentPool<RigidBodyComponent>& pool, const BodyPair& pair, const ContactData& contact,
                           void (*notify)(const CollisionEvent&)) {
    CollisionEvent event;
    event.self = lookUp(pool, pair.first);
    event.other = lookUp(pool, pair.second);
    if (!event.self || !event.other) return true;
    event.contact = contact;
    const std::uint64_t epoch = m_epoch;
    notify(event);
    return epoch == m_epoch;
}

void PhysicsSystem::onFrameUpdate(Engine&, Area& area, float dt) {
    ComponentPool<RigidBodyComponent>& pool = area.activeComponents.pool<RigidBodyComponent>();
    syncBodies(pool);

    // The bodies of this search, fixed at its start: bodies added by hooks
    // join the next step, removed ones drop out.
    const std::size_t n = pool.size();
    m_searchHandles.resize(n);
    m_searchBodies.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        m_searchHandles[k] = pool.elementAt(k).handle;
        m_searchBodies[k] = &pool.elementAt(k).value;
    }

    bool hooksRan = false;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            RigidBodyComponent* bi = m_searchBodies[i];
            if (!bi || !isSolid(*bi)) break;
            RigidBodyComponent* bj = m_searchBodies[j];
            if (!bj || !isSolid(*bj)) continue;
            if ((bj->collide_family & bi->collide_against) == 0 && (bj->collide_against & bi->collide_family) == 0) {
                continue;
            }
            if (!boxesOverlap(*bi, *bj)) continue;

            const bool iFirst = m_searchHandles[i] < m_searchHandles[j];
            Manifold m;
            m.pair = BodyPair::of(m_searchHandles[i], m_searchHandles[j]);
            m.bodyA = iFirst ? bi : bj;
            m.bodyB = iFirst ? bj : bi;
            narrowPhase(m);
            if (m.contact.contactCount == 0) continue;

            const ColliderComponent* ca = m.bodyA->colliderLink();
            const ColliderComponent* cb = m.bodyB->colliderLink();
            if (ca->invMass + cb->invMass > 0.0f && !ca->is_trigger && !cb->is_trigger) manifolds.push_back(m);
            currentPairs.insert(m.pair);
            lastContacts[m.pair] = m.contact;

            const bool stays = previousPairs.count(m.pair) != 0;
            if (!report(pool, m.pair, m.contact,
                        stays ? &BehaviorSystem::notifyCollisionStay : &BehaviorSystem::notifyCollisionEnter)) {
                return;  // the area changed under the step
            }
            hooksRan = true;
            refreshSearch(pool);
        }
    }

    // Hooks may have moved bodies in their pool, added some or moved
    // entities: take every body's place and collider again, and find the
    // manifolds' bodies by handle.
    if (hooksRan) {
        syncBodies(pool);
        std::size_t kept = 0;
        for (Manifold& m : manifolds) {
            m.bodyA = lookUp(pool, m.pair.first);
            m.bodyB = lookUp(pool, m.pair.second);
            if (m.bodyA && m.bodyB && invMassOf(*m.bodyA) + invMassOf(*m.bodyB) > 0.0f) manifolds[kept++] = m;
        }
        manifolds.resize(kept);
    }

    const float halfDt = dt * 0.5f;
    for (auto& element : pool) {
        RigidBodyComponent& body = element.value;
        body.velocity += invMassOf(body) * body.force * halfDt;
        body.angularVelocity += invInertiaOf(body) * body.torque * halfDt;
    }

    for (Manifold& m : manifolds) m.initialize(dt, gravity);
    for (int iteration = 0; iteration < kSolverIterations; ++iteration) {
        for (Manifold& m : manifolds) m.applyImpulse();
    }

    for (auto& element : pool) {
        RigidBodyComponent& body = element.value;
        body.position += body.velocity * dt;
        if (Entity* owner = body.owner()) {
            Transform& t = owner->transform();
            const float turn = body.angularVelocity * dt;
            if (t.parentNode() == nullptr) {
                body.setOrientation(t.worldRotation().z + turn);
            } else {
                // Below a parent the transform holds the local angle and the
                // collider the world angle.
                const float local = t.localRotation().z + turn;
                if (std::fabs(t.localRotation().z - local) > kEpsilon) t.setRotationRadf(local);
                if (ColliderComponent* c = body.colliderLink()) c->setAngle(t.worldRotation().z);
            }
        }
        body.velocity += invMassOf(body) * body.force * halfDt;
        body.angularVelocity += invInertiaOf(body) * body.torque * halfDt;
    }

    for (Manifold& m : manifolds) m.correctPositions();

    for (auto& element : pool) {
        RigidBodyComponent& body = element.value;
        Entity* owner = body.owner();
        if (!owner) continue;
        Transform& t = owner->transform();
        const glm::vec3& w = t.worldPosition();
        const glm::vec2 d(body.position.x - w.x, body.position.y - w.y);
        if (std::fabs(d.x) > kEpsilon || std::fabs(d.y) > kEpsilon) {
            t.setPosition(t.localPosition() + glm::vec3(d.x, d.y, 0.0f));
        }
    }

    // Pairs that touched in the previous step and no longer do. The list is
    // taken first: exit hooks may do anything, switching the area included.
    m_exits.clear();
    for (const BodyPair& pair : previousPairs) {
        if (currentPairs.count(pair) == 0) m_exits.push_back(pair);
    }
    for (const BodyPair& pair : m_exits) {
        auto found = lastContacts.find(pair);
        const ContactData contact = found != lastContacts.end() ? found->second : ContactData{};
        if (!report(pool, pair, contact, &BehaviorSystem::notifyCollisionExit)) return;
    }
}

void PhysicsSystem::onFrameEnd(Engine&, Area& area) {
    previousPairs.swap(currentPairs);
    currentPairs.clear();
    // Pairs whose body is gone, or whose owner is queued for destruction, end
    // without an exit.
    ComponentPool<RigidBodyComponent>& pool = area.activeComponents.pool<RigidBodyComponent>();
    auto gone = [&](ComponentHandle h) {
        RigidBodyComponent* body = lookUp(pool, h);
        return !body || !body->owner() || body->owner()->isDeleted();
    };
    for (auto it = previousPairs.begin(); it != previousPairs.end();) {
        if (gone(it->first) || gone(it->second)) {
            it = previousPairs.erase(it);
        } else {
            ++it;
        }
    }
    // Only pairs still in contact can need their last contact for an exit.
    for (auto it = lastContacts.begin(); it != lastContacts.end();) {
        if (previousPairs.count(it->first) == 0) {
            it = lastContacts.erase(it);
        } else {
            ++it;
        }
    }
}

void PhysicsSystem::onEvent(Engine&, Area&, const Event& event) {
    if (event.type != EVENT_AREA_CHANGED) return;
    previousPairs.clear();
    currentPairs.clear();
    lastContacts.clear();
    manifolds.clear();
    ++m_epoch;
}

void PhysicsSystem::onEditorUpdate(Engine&, Area& area) { syncBodies(area.activeComponents.pool<RigidBodyComponent>()); }

}  // namespace oska
