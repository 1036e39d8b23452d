#include "engine/physics/oska_physics_system.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_asset_source.h"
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
// How far, as a share of its inner radius, a body may reach into a static
// collider: a resting contact sits well inside this; a body that moved further
// in a step is looked at along its path, and one pushed deeper is put back.
constexpr float kStaticReachFraction = 0.25f;
// A moving body's path is looked at in samples this many inner radii apart:
// no static collider, however thin, fits between two samples.
constexpr float kSweepSampleFraction = 1.0f;
// Halvings of the sample interval in which a body first reached too far.
constexpr int kSweepRefinements = 12;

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

// The distance from the body's position to the nearest point of its outline:
// the radius of a circle, the distance to the nearest face of a polygon (whose
// vertices sit around its centroid, the body's position); 0 when there is none.
float innerRadius(const ColliderComponent& c) {
    if (c.type == ColliderType::Circle) return std::max(c.circle_radius, 0.0f);
    const std::size_t count =
        std::min<std::size_t>({c.vertexCount, c.polygon_vertices.size(), c.polygon_normals.size()});
    if (count < 3) return 0.0f;
    float nearest = dot(c.polygon_normals[0], c.polygon_vertices[0]);
    for (std::size_t i = 1; i < count; ++i) nearest = std::min(nearest, dot(c.polygon_normals[i], c.polygon_vertices[i]));
    return std::max(nearest, 0.0f);
}

// The greatest dot(axis, p) over the points p of the body's shape.
float furthestAlong(const RigidBodyComponent& body, const glm::vec2& axis) {
    const ColliderComponent& c = *body.colliderLink();
    if (c.type == ColliderType::Circle) return dot(axis, body.position) + c.circle_radius;
    const PolygonShape shape = polygonOf(body);
    float furthest = -std::numeric_limits<float>::infinity();
    for (std::uint32_t i = 0; i < shape.count; ++i) {
        furthest = std::max(furthest, dot(axis, shape.rotation.apply(shape.vertices[i]) + shape.position));
    }
    return furthest;
}

// How far the moving body reaches into the static one along the axis (which
// points from the static body towards the moving one's side); 0 or less when
// they are apart along it.
float reachAlong(const RigidBodyComponent& fixed, const RigidBodyComponent& moving, const glm::vec2& axis) {
    return furthestAlong(fixed, axis) + furthestAlong(moving, -axis);
}

// Whether the body, placed at the point, reaches further into the static body
// than it may.
bool reachesTooFar(RigidBodyComponent& body, RigidBodyComponent& fixed, const glm::vec2& at, float allowed) {
    body.position = at;
    Manifold m;
    m.bodyA = &body;
    m.bodyB = &fixed;
    PhysicsSystem::narrowPhase(m);
    return m.contact.contactCount > 0 && m.contact.penetration > allowed;
}

// Whether the pair's masks let the two bodies meet (either side is enough).
bool masksMeet(const RigidBodyComponent& a, const RigidBodyComponent& b) {
    return (b.collide_family & a.collide_against) != 0 || (b.collide_against & a.collide_family) != 0;
}

}  // namespace

// ---- pair bookkeeping ----------------------------------------------------------------

void BodyPairSet::sort() {
    if (!std::is_sorted(m_pairs.begin(), m_pairs.end())) std::sort(m_pairs.begin(), m_pairs.end());
    m_pairs.erase(std::unique(m_pairs.begin(), m_pairs.end()), m_pairs.end());
}

namespace {
bool entryBefore(const PairContacts::Entry& e, const BodyPair& pair) { return e.pair < pair; }
}  // namespace

const ContactData* PairContacts::find(const BodyPair& pair) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), pair, entryBefore);
    return it != m_entries.end() && it->pair == pair ? &it->contact : nullptr;
}

void PairContacts::update(const std::vector<Entry>& latest) {
    m_merged.clear();
    auto old = m_entries.begin();
    for (const Entry& entry : latest) {
        for (; old != m_entries.end() && old->pair < entry.pair; ++old) m_merged.push_back(*old);
        if (old != m_entries.end() && old->pair == entry.pair) ++old;
        m_merged.push_back(entry);
    }
    m_merged.insert(m_merged.end(), old, m_entries.end());
    m_entries.swap(m_merged);
}

void PairContacts::keepOnly(const BodyPairSet& pairs) {
    auto kept = pairs.begin();
    std::size_t out = 0;
    for (const Entry& entry : m_entries) {
        while (kept != pairs.end() && *kept < entry.pair) ++kept;
        if (kept != pairs.end() && *kept == entry.pair) m_entries[out++] = entry;
    }
    m_entries.resize(out);
}

// ---- manifold ------------------------------------------------------------------------

namespace {

Manifold::Side sideOf(const RigidBodyComponent& body) {
    Manifold::Side side;
    side.invMass = invMassOf(body);
    side.invInertia = invInertiaOf(body);
    side.moves = isSolid(body);
    side.turns = (body.flags & RigidBodyComponent::ROTATES) != 0;
    return side;
}

// RigidBodyComponent::applyImpulse with the body's values taken once: the same
// sums, and the body's own call (which refuses and tells) when one is not finite.
void push(RigidBodyComponent& body, const Manifold::Side& side, const glm::vec2& impulse, const glm::vec2& r) {
    if (!side.moves) return;
    const glm::vec2 v = body.velocity + side.invMass * impulse;
    const float w = side.turns ? body.angularVelocity + side.invInertia * cross(r, impulse) : body.angularVelocity;
    if (!isFiniteVec2(v) || !std::isfinite(w) || !isFiniteVec2(r)) {
        body.applyImpulse(impulse, r);
        return;
    }
    body.velocity = v;
    body.angularVelocity = w;
}

}  // namespace

void Manifold::initialize(float dt, const glm::vec2& g) {
    sideA = sideOf(*bodyA);
    sideB = sideOf(*bodyB);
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
    const float invMassA = sideA.invMass;
    const float invMassB = sideB.invMass;
    const float invInertiaA = sideA.invInertia;
    const float invInertiaB = sideB.invInertia;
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
        if (!std::isfinite(j)) return;  // beyond the float range (extreme masses): nothing to hand on
        const glm::vec2 impulse = contact.normal * j;
        push(*bodyA, sideA, -impulse, ra);
        push(*bodyB, sideB, impulse, rb);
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

bool PhysicsSystem::syncBody(RigidBodyComponent& body) {
    Entity* owner = body.owner();
    if (!owner) {
        body.setColliderLink(getStaticCollider());
        return true;
    }
    const glm::vec3& w = owner->transform().worldPosition();
    const glm::vec2 position(w.x, w.y);
    const bool finite = isFiniteVec2(position);
    if (finite) body.position = position;
    ColliderComponent* collider = owner->getComponent<ColliderComponent>();
    body.setColliderLink(collider ? collider : getStaticCollider());
    return finite;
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

void PhysicsSystem::reportBody(const RigidBodyComponent& body, const std::string& message) {
    // Said once for the level (SaidOnce), the first entity named and the
    // others counted, not at every step nor for every body.
    const Entity* owner = body.owner();
    if (!owner) {
        logContentLine(LOG_ERROR, "oska::PhysicsSystem::onFrameUpdate", __LINE__, "A body " + message);
        return;
    }
    sayEntityMistake("oska::PhysicsSystem::onFrameUpdate", __LINE__, LOG_ERROR, *owner, "body", message,
                     "The body of \"" + entityShown(*owner) + "\" " + message);
}

void PhysicsSystem::admitBody(RigidBodyComponent& body, ComponentHandle handle) {
    std::string dropped;
    auto drop = [&dropped](const char* what) {
        if (!dropped.empty()) dropped += ", ";
        dropped += what;
    };
    if (!isFiniteVec2(body.velocity)) {
        body.velocity = glm::vec2(0.0f);
        drop("velocity");
    }
    if (!std::isfinite(body.angularVelocity)) {
        body.angularVelocity = 0.0f;
        drop("angular velocity");
    }
    if (!isFiniteVec2(body.force)) {
        body.force = glm::vec2(0.0f);
        drop("force");
    }
    if (!std::isfinite(body.torque)) {
        body.torque = 0.0f;
        drop("torque");
    }
    const PhysicsMaterial defaults;
    PhysicsMaterial& m = body.material;
    if (!std::isfinite(m.staticFriction)) {
        m.staticFriction = defaults.staticFriction;
        drop("static friction");
    }
    if (!std::isfinite(m.dynamicFriction)) {
        m.dynamicFriction = defaults.dynamicFriction;
        drop("dynamic friction");
    }
    if (!std::isfinite(m.restitution)) {
        m.restitution = defaults.restitution;
        drop("restitution");
    }

    std::string kept;
    auto keep = [&kept](const char* what) {
        if (!kept.empty()) kept += ", ";
        kept += what;
    };
    if (Entity* owner = body.owner()) {
        const Transform& t = owner->transform();
        if (!isFiniteVec2(glm::vec2(t.worldPosition())) || !std::isfinite(t.worldRotation().z)) {
            keep("position or rotation of its entity");
        }
    }
    if (!isFiniteVec2(body.position)) keep("position");
    const ColliderComponent* collider = body.colliderLink();
    if (collider && !collider->isFinite()) keep("collider shape or mass");

    if (!kept.empty()) {
        m_leftOut.insert(handle);
        if (!dropped.empty()) kept += ", " + dropped;
        reportBody(body, "holds non-finite numbers (" + kept +
                             "): it is left out of the physics step until they are mended.");
    } else if (!dropped.empty()) {
        reportBody(body, "held non-finite numbers (" + dropped +
                             "): they are dropped (set to 0, or to the material's defaults).");
    }
}

void PhysicsSystem::admitBodies(ComponentPool<RigidBodyComponent>& pool) {
    m_leftOut.clear();
    for (auto& element : pool) admitBody(element.value, element.handle);
}

void PhysicsSystem::onFrameBegin(Engine& engine, Area& area) {
    const float g = engine.projectSettings().gravity;
    if (std::isfinite(g)) {
        gravity = glm::vec2(0.0f, g);
        m_gravityRefused = false;
    } else if (!m_gravityRefused) {
        m_gravityRefused = true;
        log(LOG_ERROR, "oska::PhysicsSystem::onFrameBegin", __LINE__,
            "The project's gravity (%g) is not finite; the last finite value (%g) stays in use.", g, gravity.y);
    }
    for (auto& element : area.activeComponents.pool<RigidBodyComponent>()) {
        RigidBodyComponent& body = element.value;
        syncBody(body);
        const float mass = body.colliderLink() ? body.colliderLink()->mass : 0.0f;
        body.force = (body.flags & RigidBodyComponent::USE_GRAVITY) ? mass * gravity : glm::vec2(0.0f);
        body.torque = 0.0f;
    }
    manifolds.clear();
}

void PhysicsSystem::findBoxPairs(const std::vector<RigidBodyComponent*>& bodies, std::uint64_t after) {
    m_sweep.clear();
    for (std::size_t k = 0; k < bodies.size(); ++k) {
        const RigidBodyComponent* body = bodies[k];
        if (!body || !isSolid(*body)) continue;
        // The same sums as boxesOverlap; each interval taken lower end first.
        const Rect2f& b = body->colliderLink()->bounds;
        const glm::vec2 lo = body->position + glm::vec2(b.x0, b.y0);
        const glm::vec2 hi = body->position + glm::vec2(b.x1, b.y1);
        m_sweep.push_back(SweepBox{std::min(lo.x, hi.x), std::max(lo.x, hi.x), std::min(lo.y, hi.y),
                                   std::max(lo.y, hi.y), static_cast<std::uint32_t>(k)});
    }
    std::sort(m_sweep.begin(), m_sweep.end(), [](const SweepBox& a, const SweepBox& b) { return a.x0 < b.x0; });
    m_candidates.clear();
    const std::size_t count = m_sweep.size();
    for (std::size_t p = 0; p < count; ++p) {
        const SweepBox& a = m_sweep[p];
        for (std::size_t q = p + 1; q < count && m_sweep[q].x0 <= a.x1; ++q) {
            const SweepBox& b = m_sweep[q];
            if (a.y0 > b.y1 || b.y0 > a.y1) continue;
            const std::uint64_t lower = std::min(a.index, b.index);
            const std::uint64_t higher = std::max(a.index, b.index);
            const std::uint64_t key = (lower << 32) | higher;
            if (key > after) m_candidates.push_back(key);
        }
    }
    sortCandidates(bodies.size());
}

void PhysicsSystem::sortCandidates(std::size_t bodies) {
    // A counting pass puts the keys in order of their lower index; the few
    // keys of each lower index are then sorted among themselves.
    m_firstOfLower.assign(bodies + 1, 0);
    for (const std::uint64_t key : m_candidates) ++m_firstOfLower[(key >> 32) + 1];
    for (std::size_t i = 1; i <= bodies; ++i) m_firstOfLower[i] += m_firstOfLower[i - 1];
    m_sortedCandidates.resize(m_candidates.size());
    for (const std::uint64_t key : m_candidates) m_sortedCandidates[m_firstOfLower[key >> 32]++] = key;
    // Each entry now holds the end of its lower index's keys.
    std::size_t begin = 0;
    for (std::size_t i = 0; i < bodies; ++i) {
        const std::size_t end = m_firstOfLower[i];
        std::sort(m_sortedCandidates.begin() + static_cast<std::ptrdiff_t>(begin),
                  m_sortedCandidates.begin() + static_cast<std::ptrdiff_t>(end));
        begin = end;
    }
    m_candidates.swap(m_sortedCandidates);
}

void PhysicsSystem::refreshSearch(ComponentPool<RigidBodyComponent>& pool) {
    for (std::size_t k = 0; k < m_searchHandles.size(); ++k) {
        RigidBodyComponent* body = isLeftOut(m_searchHandles[k]) ? nullptr : lookUp(pool, m_searchHandles[k]);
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

void PhysicsSystem::holdOutOfStatics() {
    for (const Manifold& m : manifolds) {
        const bool aFixed = invMassOf(*m.bodyA) == 0.0f;
        const bool bFixed = invMassOf(*m.bodyB) == 0.0f;
        if (aFixed == bFixed) continue;
        const RigidBodyComponent& fixed = aFixed ? *m.bodyA : *m.bodyB;
        RigidBodyComponent& moving = aFixed ? *m.bodyB : *m.bodyA;
        // The contact's normal as the step began, from the static body towards
        // the side the moving one is on: the body goes back out that side.
        const glm::vec2 axis = aFixed ? m.contact.normal : -m.contact.normal;
        const float allowed = kStaticReachFraction * innerRadius(*moving.colliderLink());
        const float reach = reachAlong(fixed, moving, axis);
        if (reach > allowed) moving.position += axis * (reach - allowed);
    }
}

void PhysicsSystem::findStatics(ComponentPool<RigidBodyComponent>& pool) {
    m_statics.clear();
    for (std::size_t k = 0; k < pool.size(); ++k) {
        const auto& element = pool.elementAt(k);
        const RigidBodyComponent& body = element.value;
        if (isLeftOut(element.handle) || !isSolid(body)) continue;
        const ColliderComponent& c = *body.colliderLink();
        if (c.invMass != 0.0f || c.is_trigger) continue;
        const glm::vec2 lo = body.position + glm::vec2(c.bounds.x0, c.bounds.y0);
        const glm::vec2 hi = body.position + glm::vec2(c.bounds.x1, c.bounds.y1);
        m_statics.push_back(SweepBox{std::min(lo.x, hi.x), std::max(lo.x, hi.x), std::min(lo.y, hi.y),
                                     std::max(lo.y, hi.y), static_cast<std::uint32_t>(k)});
    }
    std::sort(m_statics.begin(), m_statics.end(), [](const SweepBox& a, const SweepBox& b) { return a.x0 < b.x0; });
    // The right-most right edge so far: boxes before the first that reaches
    // a query's left edge are all left of it.
    m_staticsRight.resize(m_statics.size());
    float right = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < m_statics.size(); ++i) m_staticsRight[i] = right = std::max(right, m_statics[i].x1);
}

float PhysicsSystem::firstReach(RigidBodyComponent& body, RigidBodyComponent& fixed, const glm::vec2& start,
                                const glm::vec2& motion, int samples, float allowed, float before) {
    // Already deep where it set out: the contact is the solver's.
    if (reachesTooFar(body, fixed, start, allowed)) return 1.0f;
    for (int i = 1; i <= samples; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(samples);
        if (t > before) break;
        if (!reachesTooFar(body, fixed, start + motion * t, allowed)) continue;
        float lo = static_cast<float>(i - 1) / static_cast<float>(samples), hi = t;
        for (int r = 0; r < kSweepRefinements; ++r) {
            const float mid = (lo + hi) * 0.5f;
            (reachesTooFar(body, fixed, start + motion * mid, allowed) ? hi : lo) = mid;
        }
        return hi;
    }
    return 1.0f;
}

void PhysicsSystem::sweepMovedBodies(ComponentPool<RigidBodyComponent>& pool) {
    bool staticsFound = false;
    for (std::size_t k = 0; k < pool.size(); ++k) {
        auto& element = pool.elementAt(k);
        RigidBodyComponent& body = element.value;
        if (isLeftOut(element.handle) || !isSolid(body)) continue;
        const ColliderComponent& c = *body.colliderLink();
        if (c.invMass == 0.0f || c.is_trigger) continue;
        const float inner = innerRadius(c);
        const float allowed = kStaticReachFraction * inner;
        const glm::vec2 start = m_startPositions[k];
        const glm::vec2 end = body.position;
        const glm::vec2 motion = end - start;
        const float distance = std::sqrt(lengthSquared(motion));
        // Bodies that moved less than they may reach into a static collider
        // cannot have passed one; nor can a body without an inside.
        if (!(inner > 0.0f) || !(distance > allowed) || !std::isfinite(distance)) continue;
        if (!staticsFound) {
            findStatics(pool);
            staticsFound = true;
        }

        // The static boxes the path's box overlaps.
        const Rect2f& b = c.bounds;
        const float x0 = std::min(start.x, end.x) + std::min(b.x0, b.x1);
        const float x1 = std::max(start.x, end.x) + std::max(b.x0, b.x1);
        const float y0 = std::min(start.y, end.y) + std::min(b.y0, b.y1);
        const float y1 = std::max(start.y, end.y) + std::max(b.y0, b.y1);
        const std::size_t from =
            static_cast<std::size_t>(std::lower_bound(m_staticsRight.begin(), m_staticsRight.end(), x0) -
                                     m_staticsRight.begin());
        const int samples = static_cast<int>(std::ceil(distance / (kSweepSampleFraction * inner)));
        float first = 1.0f;  // the share of the path before the body first reaches too far
        for (std::size_t i = from; i < m_statics.size() && m_statics[i].x0 <= x1; ++i) {
            const SweepBox& box = m_statics[i];
            if (box.x1 < x0 || box.y0 > y1 || box.y1 < y0) continue;
            RigidBodyComponent& fixed = pool.elementAt(box.index).value;
            if (!masksMeet(body, fixed)) continue;
            first = std::min(first, firstReach(body, fixed, start, motion, samples, allowed, first));
        }
        // The body stops where it first reached too far, just touching: the
        // next step's solver meets the contact (and reports it) as usual.
        body.position = first < 1.0f ? start + motion * first : end;
    }
}

void PhysicsSystem::onFrameUpdate(Engine&, Area& area, float dt) {
    if (!std::isfinite(dt)) {
        log(LOG_ERROR, "oska::PhysicsSystem::onFrameUpdate", __LINE__, "A step of %g seconds is not taken.", dt);
        return;
    }
    ComponentPool<RigidBodyComponent>& pool = area.activeComponents.pool<RigidBodyComponent>();
    syncBodies(pool);
    admitBodies(pool);
    fixSearch(pool);
    bool hooksRan = false;
    if (!findContacts(pool, area.activeComponents.pool<ColliderComponent>(), hooksRan)) return;
    if (hooksRan) relinkManifolds(pool);

    // From here to the write-back no hook runs: the pool keeps its order.
    m_startPositions.resize(pool.size());
    for (std::size_t k = 0; k < pool.size(); ++k) m_startPositions[k] = pool.elementAt(k).value.position;
    solveStep(pool, dt);
    for (Manifold& m : manifolds) m.correctPositions();
    holdOutOfStatics();
    sweepMovedBodies(pool);
    writeBack(pool);
    reportExits(pool);
}

void PhysicsSystem::fixSearch(ComponentPool<RigidBodyComponent>& pool) {
    const std::size_t n = pool.size();
    m_searchHandles.resize(n);
    m_searchBodies.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        m_searchHandles[k] = pool.elementAt(k).handle;
        m_searchBodies[k] = isLeftOut(m_searchHandles[k]) ? nullptr : &pool.elementAt(k).value;
    }
}

bool PhysicsSystem::findContacts(ComponentPool<RigidBodyComponent>& pool, ComponentPool<ColliderComponent>& colliders,
                                 bool& hooksRan) {
    // Hooks may add or remove bodies and colliders (moving them in their
    // pools) or reshape colliders: the search is looked up again and its box
    // pairs found again (those after the current one) only when one did.
    std::uint64_t bodyChanges = pool.changes();
    std::uint64_t colliderChanges = colliders.changes();
    std::uint64_t boundsChanges = ColliderComponent::boundsChanges();
    findBoxPairs(m_searchBodies, 0);

    for (std::size_t c = 0; c < m_candidates.size(); ++c) {
        const std::uint64_t key = m_candidates[c];
        const auto i = static_cast<std::size_t>(key >> 32);
        const auto j = static_cast<std::size_t>(key & 0xffffffffu);
        RigidBodyComponent* bi = m_searchBodies[i];
        RigidBodyComponent* bj = m_searchBodies[j];
        if (!bi || !isSolid(*bi) || !bj || !isSolid(*bj)) continue;
        if (!masksMeet(*bi, *bj)) continue;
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
        currentPairs.add(m.pair);
        m_newContacts.push_back(PairContacts::Entry{m.pair, m.contact});

        const bool stays = previousPairs.contains(m.pair);
        if (!report(pool, m.pair, m.contact,
                    stays ? &BehaviorSystem::notifyCollisionStay : &BehaviorSystem::notifyCollisionEnter)) {
            return false;  // the area changed under the step
        }
        hooksRan = true;
        if (pool.changes() != bodyChanges || colliders.changes() != colliderChanges ||
            ColliderComponent::boundsChanges() != boundsChanges) {
            bodyChanges = pool.changes();
            colliderChanges = colliders.changes();
            boundsChanges = ColliderComponent::boundsChanges();
            refreshSearch(pool);
            findBoxPairs(m_searchBodies, key);
            c = static_cast<std::size_t>(-1);  // from the first pair after this one
        }
    }
    currentPairs.sort();
    std::sort(m_newContacts.begin(), m_newContacts.end(),
              [](const PairContacts::Entry& a, const PairContacts::Entry& b) { return a.pair < b.pair; });
    return true;
}

void PhysicsSystem::relinkManifolds(ComponentPool<RigidBodyComponent>& pool) {
    // Hooks may have moved bodies in their pool, added some or moved
    // entities: take every body's place and collider again, and find the
    // manifolds' bodies by handle.
    syncBodies(pool);
    admitBodies(pool);
    std::size_t kept = 0;
    for (Manifold& m : manifolds) {
        m.bodyA = isLeftOut(m.pair.first) ? nullptr : lookUp(pool, m.pair.first);
        m.bodyB = isLeftOut(m.pair.second) ? nullptr : lookUp(pool, m.pair.second);
        if (m.bodyA && m.bodyB && invMassOf(*m.bodyA) + invMassOf(*m.bodyB) > 0.0f) manifolds[kept++] = m;
    }
    manifolds.resize(kept);
}

void PhysicsSystem::solveStep(ComponentPool<RigidBodyComponent>& pool, float dt) {
    const float halfDt = dt * 0.5f;
    for (auto& element : pool) {
        if (isLeftOut(element.handle)) continue;
        RigidBodyComponent& body = element.value;
        body.velocity += invMassOf(body) * body.force * halfDt;
        body.angularVelocity += invInertiaOf(body) * body.torque * halfDt;
    }

    for (Manifold& m : manifolds) m.initialize(dt, gravity);
    for (int iteration = 0; iteration < kSolverIterations; ++iteration) {
        for (Manifold& m : manifolds) m.applyImpulse();
    }

    for (auto& element : pool) {
        if (isLeftOut(element.handle)) continue;
        RigidBodyComponent& body = element.value;
        body.position += body.velocity * dt;
        if (Entity* owner = body.owner()) turnOwner(body, owner->transform(), body.angularVelocity * dt);
        body.velocity += invMassOf(body) * body.force * halfDt;
        body.angularVelocity += invInertiaOf(body) * body.torque * halfDt;
    }
}

void PhysicsSystem::turnOwner(RigidBodyComponent& body, Transform& t, float turn) {
    if (t.parentNode() == nullptr) {
        const float angle = t.worldRotation().z + turn;
        if (std::isfinite(angle)) body.setOrientation(angle);
        return;
    }
    // Below a parent the transform holds the local angle and the collider the
    // world angle.
    const float local = t.localRotation().z + turn;
    if (!std::isfinite(local)) return;
    if (std::fabs(t.localRotation().z - local) > kEpsilon) t.setRotationRadf(local);
    if (ColliderComponent* c = body.colliderLink()) c->setAngle(t.worldRotation().z);
}

void PhysicsSystem::writeBack(ComponentPool<RigidBodyComponent>& pool) {
    for (std::size_t k = 0; k < pool.size(); ++k) {
        auto& element = pool.elementAt(k);
        if (isLeftOut(element.handle)) continue;
        RigidBodyComponent& body = element.value;
        if (!isFiniteVec2(body.position) || !isFiniteVec2(body.velocity) || !std::isfinite(body.angularVelocity)) {
            // The step carried it beyond the float range: it stays where it was, at rest.
            body.position = m_startPositions[k];
            body.velocity = glm::vec2(0.0f);
            body.angularVelocity = 0.0f;
            reportBody(body, "would leave the float range (extreme mass or speed): it is stopped where it was.");
        }
        Entity* owner = body.owner();
        if (!owner) continue;
        Transform& t = owner->transform();
        const glm::vec3& w = t.worldPosition();
        const glm::vec2 d(body.position.x - w.x, body.position.y - w.y);
        if (std::fabs(d.x) > kEpsilon || std::fabs(d.y) > kEpsilon) {
            t.setPosition(t.localPosition() + glm::vec3(d.x, d.y, 0.0f));
        }
    }
}

void PhysicsSystem::reportExits(ComponentPool<RigidBodyComponent>& pool) {
    // Pairs that touched in the previous step and no longer do. The list is
    // taken first: exit hooks may do anything, switching the area included.
    // Both sets are sorted: one walk finds them, with the contact each
    // last had; then this step's contacts take their pairs' places.
    m_exits.clear();
    auto current = currentPairs.begin();
    for (const BodyPair& pair : previousPairs) {
        while (current != currentPairs.end() && *current < pair) ++current;
        if (current != currentPairs.end() && *current == pair) continue;
        const ContactData* last = lastContacts.find(pair);
        m_exits.push_back(PairContacts::Entry{pair, last ? *last : ContactData{}});
    }
    lastContacts.update(m_newContacts);
    m_newContacts.clear();
    for (const PairContacts::Entry& exit : m_exits) {
        if (!report(pool, exit.pair, exit.contact, &BehaviorSystem::notifyCollisionExit)) return;
    }
}

void PhysicsSystem::onFrameEnd(Engine&, Area& area) {
    currentPairs.sort();
    previousPairs.swap(currentPairs);
    currentPairs.clear();
    // Pairs whose body is gone, or whose owner is queued for destruction, end
    // without an exit.
    ComponentPool<RigidBodyComponent>& pool = area.activeComponents.pool<RigidBodyComponent>();
    auto gone = [&](ComponentHandle h) {
        RigidBodyComponent* body = lookUp(pool, h);
        return !body || !body->owner() || body->owner()->isDeleted();
    };
    previousPairs.eraseIf([&](const BodyPair& pair) { return gone(pair.first) || gone(pair.second); });
    // Only pairs still in contact can need their last contact for an exit.
    lastContacts.keepOnly(previousPairs);
}

void PhysicsSystem::onEvent(Engine&, Area&, const Event& event) {
    if (event.type != EVENT_AREA_CHANGED) return;
    previousPairs.clear();
    currentPairs.clear();
    lastContacts.clear();
    m_newContacts.clear();
    manifolds.clear();
    m_leftOut.clear();
    ++m_epoch;
}

void PhysicsSystem::onEditorUpdate(Engine&, Area& area) { syncBodies(area.activeComponents.pool<RigidBodyComponent>()); }

}  // namespace oska
