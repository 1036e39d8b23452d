#pragma once
// Moves rigid bodies, resolves contacts and reports collisions.
//
// Every step: gravity becomes each body's force (frame begin); the bodies take
// their owners' positions and colliders; every pair whose masks and boxes
// allow it goes through the narrow phase, and a pair in contact is reported at
// once (enter the first step, stay while it lasts). The pairs whose boxes
// overlap come from a sort-and-sweep over the bodies' boxes, visited in the
// order of a scan over every pair (by pool index, the lower first), so the
// reports and the solver see the same pairs in the same order as that scan; contacts are resolved with
// a sequential impulse solver (no friction); the bodies are integrated and
// their positions corrected; a moving body is then held out of the static
// bodies (mass 0) it touched, and one that went far in the step is stopped
// where its path first met a static body; the positions are written back to
// their owners; pairs that stopped touching are reported (exit). An area
// change forgets every pair without exits.
//
// A body holding a non-finite number never reaches the solver, which would
// hand the number on to every body in contact: values the step can drop
// (velocities, forces, material values) become 0 or the material's defaults,
// and a body whose position, rotation or collider is not finite sits the step
// out where it is. A body the step itself would carry out of the float range
// (extreme masses) is stopped where the step began. Each such body is told in
// one error line while its trouble lasts.
//
// Pairs and manifolds name bodies by their pool handles, never by address:
// bodies move inside their pool whenever one is added or removed, also from a
// collision hook, and a pair whose body is gone is forgotten without an exit.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/collision/oska_collision_utils.h"
#include "engine/core/oska_system.h"
#include "engine/ecs/oska_component_pool.h"

namespace oska {

class RigidBodyComponent;
class Entity;
class ColliderComponent;
class Transform;
struct CollisionEvent;

// Two bodies of the active pool, the lower handle first.
struct BodyPair {
    ComponentHandle first;
    ComponentHandle second;

    static BodyPair of(ComponentHandle a, ComponentHandle b) { return a < b ? BodyPair{a, b} : BodyPair{b, a}; }
    bool operator<(const BodyPair& o) const { return first != o.first ? first < o.first : second < o.second; }
    bool operator==(const BodyPair& o) const = default;
};

// Body pairs kept sorted in a vector: a step adds its pairs in any order and
// sorts them once; a look-up is a binary search, and the storage stays from
// step to step (an ordered tree would allocate a node for every pair, every
// step). Iteration is in pair order.
class BodyPairSet {
public:
    std::size_t size() const { return m_pairs.size(); }
    bool empty() const { return m_pairs.empty(); }
    std::vector<BodyPair>::const_iterator begin() const { return m_pairs.begin(); }
    std::vector<BodyPair>::const_iterator end() const { return m_pairs.end(); }
    void clear() { m_pairs.clear(); }
    void swap(BodyPairSet& other) { m_pairs.swap(other.m_pairs); }
    // Appends; the set is unsorted until sort().
    void add(const BodyPair& pair) { m_pairs.push_back(pair); }
    // Sorts and drops repeated pairs.
    void sort();
    // Only on a sorted set.
    bool contains(const BodyPair& pair) const { return std::binary_search(m_pairs.begin(), m_pairs.end(), pair); }
    template <class Drop>
    void eraseIf(Drop drop) {
        m_pairs.erase(std::remove_if(m_pairs.begin(), m_pairs.end(), drop), m_pairs.end());
    }

private:
    std::vector<BodyPair> m_pairs;
};

// The latest contact of body pairs, sorted by pair like BodyPairSet.
class PairContacts {
public:
    struct Entry {
        BodyPair pair;
        ContactData contact;
    };
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    // Null when the pair has none.
    const ContactData* find(const BodyPair& pair) const;
    // Every entry of `latest` (sorted), in place of the same pair's here.
    void update(const std::vector<Entry>& latest);
    // Keeps only the pairs of the set (sorted).
    void keepOnly(const BodyPairSet& pairs);

private:
    std::vector<Entry> m_entries;
    std::vector<Entry> m_merged;  // update's scratch
};

struct Manifold {
    RigidBodyComponent* bodyA = nullptr;  // the pair's first
    RigidBodyComponent* bodyB = nullptr;
    ContactData contact;
    float restitution = 0.0f;
    BodyPair pair{kNoComponent, kNoComponent};

    // Averaged restitution, zeroed for a resting contact (relative speed at a
    // contact below what one step of gravity gives).
    void initialize(float dt, const glm::vec2& gravity);
    // One solver pass of normal impulses over the contacts; a separating
    // contact ends the pass for this manifold.
    void applyImpulse();
    // Pushes the bodies apart by 65% of the overlap beyond a slop of 0.01.
    void correctPositions();

    // What the solver's passes need of each body, taken by initialize (the
    // colliders and flags cannot change between it and the passes).
    struct Side {
        float invMass = 0.0f;
        float invInertia = 0.0f;
        bool moves = false;  // has a collider of its own, so impulses act on it
        bool turns = false;  // ... and change its angular velocity
    };
    Side sideA, sideB;
};

class PhysicsSystem final : public System {
public:
    static constexpr int kSolverIterations = 5;

    const char* getName() const override { return "PhysicsSys"; }
    void onInitialize(Engine& engine) override;
    void onFrameBegin(Engine& engine, Area& area) override;
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onFrameEnd(Engine& engine, Area& area) override;
    void onEvent(Engine& engine, Area& area, const Event& event) override;
    void onEditorUpdate(Engine& engine, Area& area) override;

    // Every body takes its owner's world position and collider (the static
    // collider when the owner has none). A non-finite world position is not
    // taken: the body keeps its own, and syncBody returns false.
    static void syncBodies(ComponentPool<RigidBodyComponent>& bodies);
    static bool syncBody(RigidBodyComponent& body);
    // Fills the manifold's contact from the two bodies' shapes; the normal
    // points from bodyA to bodyB.
    static void narrowPhase(Manifold& manifold);
    // World boxes (position + collider bounds) overlap; touching counts.
    static bool boxesOverlap(const RigidBodyComponent& a, const RigidBodyComponent& b);
    // The same with a's box centred on a's position.
    static bool boxesOverlapCentred(const RigidBodyComponent& a, const RigidBodyComponent& b);

    glm::vec2 gravity{0.0f, 0.0f};
    BodyPairSet previousPairs;  // in contact during the previous step
    BodyPairSet currentPairs;   // in contact during this step (sorted once the search is over)
    PairContacts lastContacts;  // latest contact of every pair still remembered
    std::vector<Manifold> manifolds;

    // The pairs (i, j), i < j, of search indices whose bodies both have a
    // collider of their own and whose world boxes overlap (touching counts),
    // in ascending order, each as (i << 32) | j; only those after `after`.
    // The masks are not looked at. Public for tests.
    const std::vector<std::uint64_t>& boxPairs() const { return m_candidates; }
    void findBoxPairs(const std::vector<RigidBodyComponent*>& bodies, std::uint64_t after);

private:
    // The steps of onFrameUpdate, in order.
    // The bodies of this search, fixed at its start: bodies added by hooks
    // join the next step, removed ones drop out.
    void fixSearch(ComponentPool<RigidBodyComponent>& pool);
    // The contacts of the box pairs: manifolds, the pairs in contact and
    // their enter and stay events (hooksRan: one was sent). False when the
    // hooks switched the area (the step must stop).
    bool findContacts(ComponentPool<RigidBodyComponent>& pool, ComponentPool<ColliderComponent>& colliders,
                      bool& hooksRan);
    // After hooks ran: the bodies synced again and the manifolds' bodies
    // found again by handle (those that lost one, or all their mass, dropped).
    void relinkManifolds(ComponentPool<RigidBodyComponent>& pool);
    // Forces for half the step, the contact impulses, the move and turn, and
    // forces for the other half.
    void solveStep(ComponentPool<RigidBodyComponent>& pool, float dt);
    static void turnOwner(RigidBodyComponent& body, Transform& t, float turn);
    // Bodies that left the float range go back, at rest; every owner is
    // moved to its body.
    void writeBack(ComponentPool<RigidBodyComponent>& pool);
    // Exit events of the pairs that touched in the previous step and no
    // longer do.
    void reportExits(ComponentPool<RigidBodyComponent>& pool);

    // Puts m_candidates (keys of search indices below `bodies`) in ascending order.
    void sortCandidates(std::size_t bodies);
    // Looks every body of the search up again after a hook changed the pools.
    void refreshSearch(ComponentPool<RigidBodyComponent>& pool);
    // Sends the event; false when the hooks switched the area (the step
    // must stop: everything it holds is stale).
    bool report(ComponentPool<RigidBodyComponent>& pool, const BodyPair& pair, const ContactData& contact,
                void (*notify)(const CollisionEvent&));

    // Drops the body's non-finite values it can drop, and leaves the body out
    // of this step (m_leftOut) when it holds one it cannot.
    void admitBodies(ComponentPool<RigidBodyComponent>& pool);
    void admitBody(RigidBodyComponent& body, ComponentHandle handle);
    bool isLeftOut(ComponentHandle handle) const { return !m_leftOut.empty() && m_leftOut.count(handle) != 0; }
    // One error line for the level (oska::sayEntityMistake): the first body
    // named, the others counted.
    void reportBody(const RigidBodyComponent& body, const std::string& message);

    // A moving body held deeper in a static one (mass 0) than a resting
    // contact sits, by the step's solver and corrections, goes back out along
    // the normal their contact had when the step began: a pile pressing on a
    // wall cannot push a body through it.
    void holdOutOfStatics();
    // A moving body that went further in this step than it may reach into a
    // static collider is followed along its path (in samples closer than its
    // own size, refined where it first reached too far); it stops there, just
    // touching, instead of passing through a thin wall. Static colliders it was
    // already deep in when the step began are left to the solver.
    void sweepMovedBodies(ComponentPool<RigidBodyComponent>& pool);
    // The solid static bodies of the step by their boxes' left edges.
    void findStatics(ComponentPool<RigidBodyComponent>& pool);
    // The share of the path start .. start + motion (looked at in that many
    // samples, none past `before`) at which the body first reaches too far
    // into the static one; 1 when it never does, or already did at the start.
    // Moves the body.
    static float firstReach(RigidBodyComponent& body, RigidBodyComponent& fixed, const glm::vec2& start,
                            const glm::vec2& motion, int samples, float allowed, float before);

    std::set<ComponentHandle> m_leftOut;      // bodies this step leaves out
    std::vector<glm::vec2> m_startPositions;  // by pool index, from the integration on
    bool m_gravityRefused = false;            // the project's gravity is not finite (told once)

    std::vector<ComponentHandle> m_searchHandles;
    std::vector<RigidBodyComponent*> m_searchBodies;
    struct SweepBox {
        float x0, x1, y0, y1;
        std::uint32_t index;
    };
    std::vector<SweepBox> m_sweep;            // the search's boxes, by their left edge
    std::vector<std::uint64_t> m_candidates;  // see boxPairs
    std::vector<std::uint64_t> m_sortedCandidates;  // sortCandidates' scratch
    std::vector<std::size_t> m_firstOfLower;         // ... and its counts by lower index
    std::vector<SweepBox> m_statics;          // see findStatics
    std::vector<float> m_staticsRight;        // the right-most right edge up to each of m_statics
    std::vector<PairContacts::Entry> m_newContacts;  // this step's contacts, until the exits are known
    std::vector<PairContacts::Entry> m_exits;
    std::uint64_t m_epoch = 0;  // advanced whenever the pair state is forgotten
};

}  // namespace oska
