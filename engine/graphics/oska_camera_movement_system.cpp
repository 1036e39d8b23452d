/*
 * Steers an area's camera once per frame so that its target components stay in view, zooming,
 * moving and shaking it. Each step first takes back the temporary offset of the last one, then
 * gathers the targets, turns them into one rectangle for the zoom and one for the position, and
 * applies both. The target lists are filled and emptied within a step, while timed holds, shakes
 * and the last zoom step carry over. The order matters: framing reads what gathering stored, and
 * the move measures the view the zoom left behind.
 */
#include "engine/graphics/oska_camera_movement_system.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/core/oska_random.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/input/oska_event.h"

namespace oska {

namespace {

// Centred in the 16 x 9 view.
Rect2f centredFrame(glm::vec2 size) {
    // A size of 8 x 4.5 gives left 4 and top 2.25, so the rectangle (4, 2.25, 12, 6.75); a zero
    // size gives the view's centre point.
    const float left = (CameraMovementSystem::kViewWidth - size.x) / 2.0f;
    const float top = (CameraMovementSystem::kViewHeight - size.y) / 2.0f;
    return Rect2f(left, top, size.x + left, size.y + top);
}

// Not below 0; NaN becomes 0.
float nonNegative(float v) { return v > 0.0f ? v : 0.0f; }

// Clamped to [lo, hi]; NaN becomes lo.
float clampLevel(float v, float lo, float hi) {
    // Written as a negated test because a comparison with NaN is false, which sends NaN to the
    // lower bound.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// How strongly a secondary or interest target pulls, given its squared
// distance from the primaries; false when it is out of reach.
bool attraction(const CameraTargetComponent& c, float d2, float blend, float& a) {
    const float inner2 = c.innerAttractorRad * c.innerAttractorRad;
    const float outer2 = c.outerAttractorRad * c.outerAttractorRad;
    if (d2 > outer2) return false;
    // Arena targets gain pull as the blend rises and the others lose it, so the two kinds
    // cross-fade.
    const float f = c.isArena ? blend : 1.0f - blend;
    float raw;
    if (outer2 == inner2) {
        // No falloff band: the full pull reaches to the radius.
        raw = 1.0f;
    } else {
        // Linear in the squared distance: radii 2 and 4 with a target at distance 3 give 1 - (9 -
        // 4) / (16 - 4), about 0.58. Inside the inner radius the value exceeds 1, so the cap has
        // to wait until the weight is applied.
        raw = std::max(1.0f - (d2 - inner2) / (outer2 - inner2), 0.0f);
    }
    a = std::min(raw * c.weight, 1.0f) * f;
    return true;
}

// The rectangle a secondary or interest target asks for: the base widened
// toward it, but only in the directions it may pull.
Rect2f targetRect(const CameraTargetComponent& c, glm::vec2 p, const Rect2f& base) {
    if (c.useRect) {
        Rect2f r = c.regionRect.placedAt(p);
        // Both edges are clamped, so the region keeps its edge order. One lying wholly past the
        // base on a barred side collapses onto the base's edge, and the union then adds nothing
        // there.
        if (!c.can_pull_plus_x) {
            r.x0 = std::min(r.x0, base.x1);
            r.x1 = std::min(r.x1, base.x1);
        }
        if (!c.can_pull_minus_x) {
            r.x0 = std::max(r.x0, base.x0);
            r.x1 = std::max(r.x1, base.x0);
        }
        if (!c.can_pull_plus_y) {
            r.y0 = std::min(r.y0, base.y1);
            r.y1 = std::min(r.y1, base.y1);
        }
        if (!c.can_pull_minus_y) {
            r.y0 = std::max(r.y0, base.y0);
            r.y1 = std::max(r.y1, base.y0);
        }
        return base.united(r);
    }
    if (!c.can_pull_plus_x) p.x = std::min(p.x, base.x1);
    if (!c.can_pull_minus_x) p.x = std::max(p.x, base.x0);
    if (!c.can_pull_plus_y) p.y = std::min(p.y, base.y1);
    if (!c.can_pull_minus_y) p.y = std::max(p.y, base.y0);
    Rect2f t = base;
    t.expand(p);
    return t;
}

// One axis of the zoom step; false when the two frames have the same size on
// it (the axis then has no say).
bool axisZoomStep(float inner, float outer, float framed, float& out) {
    if (inner == outer) return false;
    // With inner 8 and outer 12, a framed size of 10 gives (8 - 10) / (8 - 12) * -2 = -1, and a
    // framed size of 4 gives +2.
    out = (inner - framed) / (inner - outer) * -2.0f;
    return true;
}

// The exponent of the zoom-out step: truncated toward zero, kept in a range
// where the power stays meaningful.
int zoomExponent(float e) {
    // The exponent is applied to a negative base, where a fractional power would be NaN, hence the
    // integer. The finite test and the clamp come before the cast, since converting an
    // out-of-range float to int is undefined.
    if (!std::isfinite(e)) return 1;
    return static_cast<int>(std::clamp(e, -64.0f, 64.0f));
}

}  // namespace

CameraMovementSystem::CameraMovementSystem() {
    setInnerFrameDimensions(kInitialInnerFrame);
    setOuterFrameDimensions(kInitialOuterFrame);
}

void CameraMovementSystem::onInitialize(Engine&) {
    transientOffset = glm::vec2(0.0f);
    setInnerFrameDimensions(kInitialInnerFrame);
    setOuterFrameDimensions(kInitialOuterFrame);
}

void CameraMovementSystem::onEvent(Engine&, Area&, const Event& event) {
    // A change of area drops the shakes, the holds and the rectangles to keep in view. Zeroing the
    // offset stops the next step from subtracting it from a camera it was not added to. A raised
    // aberration is left for the next running step to take back.
    if (event.type != EVENT_AREA_CHANGED) return;
    clearShakes();
    m_holds.clear();
    m_keptInView.clear();
    transientOffset = glm::vec2(0.0f);
    onlyUseArenaTargets = 0.0f;
}

Rect2f CameraMovementSystem::withinBounds(Rect2f r) const {
    const Rect2f& b = m_bounds;
    if (b.x1 - b.x0 != 0.0f) {
        r.x0 = std::clamp(r.x0, b.x0, b.x1);
        r.x1 = std::clamp(r.x1, b.x0, b.x1);
    }
    if (b.y1 - b.y0 != 0.0f) {
        r.y0 = std::clamp(r.y0, b.y0, b.y1);
        r.y1 = std::clamp(r.y1, b.y0, b.y1);
    }
    return r;
}

// Holds the target of the entity and those of its direct children, not of deeper descendants.
// Asking again for a held target keeps the longer time rather than adding up: 2 s left and a
// request for 1.5 s stays at 2 s.
void CameraMovementSystem::holdInView(const Entity& entity, float seconds) {
    const auto hold = [&](const Entity& e) {
        const ComponentHandle h = e.componentHandle<CameraTargetComponent>();
        if (h == kNoComponent) return;
        for (Hold& held : m_holds) {
            if (held.handle != h) continue;
            held.timeLeft = std::max(held.timeLeft, seconds);
            return;
        }
        m_holds.push_back(Hold{h, seconds});
    };
    hold(entity);
    for (const Entity* child : entity.children())
        if (child) hold(*child);
}

// An entity without a target component is not held, since holdInView never stores kNoComponent.
// The time is tested too, because a run-out hold stays listed until the next gatherTargets erases
// it.
bool CameraMovementSystem::isHeld(const Entity& entity) const {
    const ComponentHandle h = entity.componentHandle<CameraTargetComponent>();
    for (const Hold& held : m_holds)
        if (held.handle == h && held.timeLeft > 0.0f) return true;
    return false;
}

void CameraMovementSystem::addShake(float duration, float magnitude, std::int32_t falloffPower) {
    shakes.push_back(CameraShake{duration, duration, magnitude, falloffPower});
}

// Ages the shakes, drops the finished ones and adds one random offset scaled by their summed
// strength. Returns false and leaves the offset untouched when that sum is 0.
bool CameraMovementSystem::updateShakes(float dt, glm::vec2& offset) {
    float sum = 0.0f;
    for (auto it = shakes.begin(); it != shakes.end();) {
        it->timeLeft -= dt;
        // Erasing before the ratio below also keeps a shake of zero duration from dividing by
        // zero, as a positive dt has already taken its time below 0.
        if (it->timeLeft < 0.0f) {
            it = shakes.erase(it);
            continue;
        }
        float strength = 1.0f;
        if (it->falloffPower != 0) {
            const float r = it->timeLeft / it->duration;
            strength = r;
            // Starts from r, so a falloff power of n yields r to the n + 1: with 0.5 s left of 2 s
            // and a power of 1, the strength is 0.25 * 0.25 = 0.0625. A power of 0 skips this and
            // shakes at full strength to the end.
            for (std::int32_t i = 0; i < it->falloffPower; ++i) strength *= r;
        }
        sum += strength * it->magnitude;
        ++it;
    }
    sum *= shakeScale;
    if (sum == 0.0f) return false;
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float u1 = unit(randomEngine());
    const float u2 = unit(randomEngine());
    offset.x += u1 * sum;
    offset.y += u2 * sum;
    return true;
}

// Keeps the inner frame no larger than the outer one by growing the outer: with an outer size of
// 12 x 7, an inner size of 14 x 5 makes the outer 14 x 7. The nested call finds the sizes already
// in order, so the two setters do not recurse further.
void CameraMovementSystem::setInnerFrameDimensions(glm::vec2 size) {
    innerFrameDimensions = glm::vec2(nonNegative(size.x), nonNegative(size.y));
    if (innerFrameDimensions.x > outerFrameDimensions.x || innerFrameDimensions.y > outerFrameDimensions.y) {
        setOuterFrameDimensions(glm::vec2(std::max(outerFrameDimensions.x, innerFrameDimensions.x),
                                          std::max(outerFrameDimensions.y, innerFrameDimensions.y)));
    }
    innerFrame = centredFrame(innerFrameDimensions);
}

// The mirror of setInnerFrameDimensions: here the inner frame shrinks on whichever axis the new
// outer size is smaller, so the size set last wins.
void CameraMovementSystem::setOuterFrameDimensions(glm::vec2 size) {
    outerFrameDimensions = glm::vec2(nonNegative(size.x), nonNegative(size.y));
    if (outerFrameDimensions.x < innerFrameDimensions.x || outerFrameDimensions.y < innerFrameDimensions.y) {
        setInnerFrameDimensions(glm::vec2(std::min(innerFrameDimensions.x, outerFrameDimensions.x),
                                          std::min(innerFrameDimensions.y, outerFrameDimensions.y)));
    }
    outerFrame = centredFrame(outerFrameDimensions);
}

void CameraMovementSystem::setMovementSpeed(float speed) { movementSpeed = speed < 0.0f ? 0.0f : speed; }

// The limit set last wins: a maximum below the current minimum pulls the minimum down with it, and
// setMinZoomLevel does the reverse. The range is the one Camera::setZoom clamps zoom x and y to.
void CameraMovementSystem::setMaxZoomLevel(float level) {
    maxZoomLevel = clampLevel(level, 0.05f, 6.0f);
    if (maxZoomLevel < minZoomLevel) minZoomLevel = maxZoomLevel;
}

void CameraMovementSystem::setMinZoomLevel(float level) {
    minZoomLevel = clampLevel(level, 0.05f, 6.0f);
    if (minZoomLevel > maxZoomLevel) minZoomLevel = maxZoomLevel;
}

void CameraMovementSystem::setArenaTargetBlend(float t) {
    const float a = clampLevel(t, 0.0f, 1.0f);
    // Smoothstep easing: 0.25 becomes 0.15625. The ends stay exactly 0 and 1, which gatherTargets
    // relies on to leave out one kind of target entirely.
    onlyUseArenaTargets = a * a * (3.0f - 2.0f * a);
}

void CameraMovementSystem::restoreAberration(Engine& engine) {
    aberrationOverridden = false;
    HDRControlSystem* hdr = engine.getSystem<HDRControlSystem>();
    if (!hdr) return;
    // Someone else (a finished transition, a preset) changed the value since
    // the raise: theirs stands.
    float& live = hdr->liveAberrationOffset();
    // The exact float comparison is intended: only the very value raiseAberration wrote counts as
    // ours.
    if (live == m_writtenAberrationOffset) live = savedAberrationOffset;
}

// Adds 50 times the summed size of the shake offset to the live value: an offset of (0.02, -0.01)
// adds 1.5. The previous raise must have been restored first, or the raised value would be saved
// as the original and the effect would pile up.
void CameraMovementSystem::raiseAberration(Engine& engine, const glm::vec2& offset) {
    HDRControlSystem* hdr = engine.getSystem<HDRControlSystem>();
    if (!hdr) return;
    float& live = hdr->liveAberrationOffset();
    savedAberrationOffset = live;
    aberrationOverridden = true;
    live += (std::fabs(offset.x) + std::fabs(offset.y)) * 50.0f;
    m_writtenAberrationOffset = live;
}

// The request lasts until the next frame or editor update, so a caller has to repeat it for as
// long as the rectangle matters. Exact duplicates are dropped.
void CameraMovementSystem::keepInView(const Rect2f& world) {
    for (const Rect2f& kept : m_keptInView)
        if (kept == world) return;
    m_keptInView.push_back(world);
}

void CameraMovementSystem::onEditorUpdate(Engine&, Area&) { m_keptInView.clear(); }

void CameraMovementSystem::onFrameUpdate(Engine& engine, Area& area, float dt) {
    // A paused step frames nothing, and what was asked to be kept in view
    // for it lapses all the same.
    if (!(dt > 0.0f)) {
        // Shake offset and aberration stay as they are until a step with a positive dt takes them
        // back, and holds and shakes do not age meanwhile.
        m_keptInView.clear();
        return;
    }
    Camera& camera = area.camera;

    // Take back last step's shake and bounds correction.
    camera.translate(glm::vec3(-transientOffset.x, -transientOffset.y, 0.0f));
    if (aberrationOverridden) restoreAberration(engine);

    // The inner frame in world units.
    const glm::vec2 w0 = camera.viewToWorld(innerFrame.x0, innerFrame.y0);
    const glm::vec2 w1 = camera.viewToWorld(innerFrame.x1, innerFrame.y1);
    // Measured after the offset was taken back, so the shake does not disturb the framing. Min and
    // max keep the rectangle ordered whichever corner comes out larger.
    const Rect2f inner(std::min(w0.x, w1.x), std::min(w0.y, w1.y), std::max(w0.x, w1.x), std::max(w0.y, w1.y));

    const Primaries primaries = gatherTargets(area, inner.center(), dt);
    frameTargets(primaries, inner);
    const float z = zoomStep(camera);
    if (m_framed) zoomToward(camera, z, dt);

    glm::vec2 offset(0.0f);
    const bool shaking = updateShakes(dt, offset);
    // Raised before moveToward adds its bounds correction to the offset, so the aberration follows
    // the shake alone.
    if (shaking) raiseAberration(engine, offset);
    if (m_framed) {
        moveToward(camera, area.bounds, offset, dt);
    } else if (shaking) {
        camera.translate(glm::vec3(offset.x, offset.y, 0.0f));
    }
    transientOffset = offset;

    // The lists keep their room for the next step but not the pointers.
    m_secondaries.clear();
    m_interests.clear();
    m_held.clear();
    m_keptInView.clear();
}

CameraMovementSystem::Primaries CameraMovementSystem::gatherTargets(Area& area, const glm::vec2& centre, float dt) {
    const float blend = onlyUseArenaTargets;
    Primaries primaries;
    primaries.framed = Rect2f(centre.x, centre.y, centre.x, centre.y);
    m_secondaries.clear();
    m_interests.clear();
    m_held = m_keptInView;

    ComponentPool<CameraTargetComponent>& pool = area.activeComponents.pool<CameraTargetComponent>();
    for (auto hold = m_holds.begin(); hold != m_holds.end();) {
        // Tested before the time is reduced, so a hold shorter than one step still counts for one.
        // The handle check drops holds whose component is gone.
        if (!pool.isValid(hold->handle) || hold->timeLeft <= 0.0f) {
            hold = m_holds.erase(hold);
            continue;
        }
        const CameraTargetComponent& c = pool.get(hold->handle);
        const glm::vec3& world = c.transform.worldPosition();
        const glm::vec2 p(world.x, world.y);
        m_held.push_back(c.useRect ? c.regionRect.placedAt(p) : Rect2f(p.x, p.y, p.x, p.y));
        hold->timeLeft -= dt;
        ++hold;
    }

    for (const auto& element : pool) {
        const CameraTargetComponent& c = element.value;
        const glm::vec3& world = c.transform.worldPosition();
        const glm::vec2 p(world.x, world.y);
        // At either end of the blend one kind is left out altogether. In between both take part,
        // secondaries and interests with the faded pull from attraction, primaries in full.
        const bool excluded = c.isArena ? blend <= 0.0f : blend >= 1.0f;
        const CameraTargetFramingPriority priority = c.framingPriority;
        if (priority != CameraTargetFramingPriority::PRIMARY) {
            if (excluded) continue;
            if (priority == CameraTargetFramingPriority::SECONDARY) {
                m_secondaries.push_back(Target{&c, p});
            } else if (priority == CameraTargetFramingPriority::INTEREST) {
                m_interests.push_back(Target{&c, p});
            }
            continue;
        }
        const Rect2f r = c.regionRect.placedAt(p);
        if (!primaries.any) {
            auto place = [&](Rect2f& rect) {
                if (c.useRect) {
                    rect = r;
                } else {
                    rect.setX(p.x);
                    rect.setY(p.y);
                }
            };
            place(primaries.all);
            if (!excluded) {
                place(primaries.framed);
                primaries.any = true;
            }
        } else {
            auto widen = [&](Rect2f& rect) {
                if (c.useRect) {
                    rect = rect.united(r);
                } else {
                    rect.expand(p);
                }
            };
            widen(primaries.all);
            if (!excluded) widen(primaries.framed);
        }
    }
    // The view never leaves the area's bounds: what lies past them on an
    // axis that has any cannot be shown, and is not asked for.
    m_bounds = area.bounds;
    for (Rect2f& held : m_held) held = withinBounds(held);
    return primaries;
}

// Builds two rectangles: the framing decides the zoom, the position decides where the view is
// centred. Secondaries and held rectangles enter both, interests only the position. With nothing
// to frame, m_framed is false and the camera keeps its zoom and place apart from the shake.
void CameraMovementSystem::frameTargets(const Primaries& primaries, const Rect2f& inner) {
    const float blend = onlyUseArenaTargets;
    const glm::vec2 centre = inner.center();
    const Rect2f base = primaries.any ? primaries.framed : Rect2f(centre.x, centre.y, centre.x, centre.y);
    Rect2f framing = primaries.framed;
    bool framed = false;

    for (const Target& t : m_secondaries) {
        float a = 0.0f;
        if (!attraction(*t.component, primaries.all.distanceSquared(t.position), blend, a)) continue;
        const Rect2f wanted = targetRect(*t.component, t.position, base);
        // Each pull starts from the same base rather than from the framing built so far, so the
        // order of the targets does not change the result.
        framing = framing.united(base.lerp(wanted, a));
        framed = true;
    }

    Rect2f position = framing;
    for (const Target& t : m_interests) {
        float a = 0.0f;
        if (!attraction(*t.component, primaries.all.distanceSquared(t.position), blend, a)) continue;
        const Rect2f wanted = targetRect(*t.component, t.position, base);
        // Cut to the inner frame, so an interest draws the view toward itself without asking for
        // anything outside that frame.
        position = position.united(base.lerp(wanted, a).intersected(inner));
        framed = true;
    }
    if (primaries.any) framed = true;

    // Held rectangles within reach of the primaries join the framing whole,
    // and with them what is seen around the primaries at rest, so that
    // widening toward a held one does not push the other side out of view.
    const float reach2 = holdReach * holdReach;
    bool held = false;
    for (const Rect2f& r : m_held) {
        // Measured to the rectangle's nearest point.
        const glm::vec2 c = primaries.all.center();
        const glm::vec2 nearest(std::clamp(c.x, r.x0, r.x1), std::clamp(c.y, r.y0, r.y1));
        // For primaries centred on (0, 0) and a held rectangle spanning 6..9 by -1..1, the point
        // tested is (6, 0). A large rectangle thus counts as soon as its near side is within
        // reach.
        if (primaries.all.distanceSquared(nearest) > reach2) continue;
        framing = framing.united(r);
        held = true;
    }
    if (held && primaries.any) {
        const Rect2f& p = primaries.framed;
        framing = framing.united(
            withinBounds(Rect2f(p.x0 - holdMargin.x, p.y0 - holdMargin.y, p.x1 + holdMargin.x, p.y1 + holdMargin.y)));
    }
    if (held) {
        position = position.united(framing);
        framed = true;
    }

    m_framingRect = framing;
    m_positionRect = position;
    m_framed = framed;
}

// Measures the framing in view units at the current zoom, so the step shrinks as the zoom nears
// its goal.
float CameraMovementSystem::zoomStep(const Camera& camera) {
    // Zoom step per second: 0 when the framing fills the inner frame, -2 when
    // it fills the outer one, positive when it is smaller than the inner one.
    const glm::vec2 s0 = camera.worldToView(m_framingRect.x0, m_framingRect.y0);
    const glm::vec2 s1 = camera.worldToView(m_framingRect.x1, m_framingRect.y1);
    float zx = 0.0f, zy = 0.0f;
    const bool hasX = axisZoomStep(innerFrame.width(), outerFrame.width(), s1.x - s0.x, zx);
    const bool hasY = axisZoomStep(innerFrame.height(), outerFrame.height(), s1.y - s0.y, zy);
    float z = 0.0f;
    if (hasX && hasY) {
        // The smaller step wins, so the axis that needs more room decides: 0.5 and -1 give -1.
        z = std::min(zx, zy);
    } else if (hasX) {
        z = zx;
    } else if (hasY) {
        z = zy;
    }
    // An even exponent would turn the step positive, so the sign is put back by hand: -0.5 with
    // exponent 2 and rate 1 gives -0.25. Steps above 0 get their own rate in zoomToward.
    if (z < 0.0f) z = -std::fabs(std::pow(z, zoomExponent(zoomOutExponent))) * zoomOutRate;
    // The first step seeds the coasting speed, so zoomToward has one even if the zoom starts out
    // past a limit.
    if (!m_hasZoomStep) {
        m_lastZoomStep = z;
        m_hasZoomStep = true;
    }
    return z;
}

void CameraMovementSystem::zoomToward(Camera& camera, float z, float dt) {
    const glm::vec2 zoom = camera.zoom();
    // Only a step leading further out counts as beyond the limit; one leading back is taken
    // normally. Testing x is enough to pick the case, and both axes receive the same step.
    const bool beyondLimit = (zoom.x > maxZoomLevel && z > 0.0f) || (zoom.x < minZoomLevel && z < 0.0f);
    if (beyondLimit) {
        // Coast past the limit with a decaying speed, stopping within a fifth of it.
        m_lastZoomStep *= 0.94f;
        const glm::vec2 candidate = zoom + m_lastZoomStep * dt;
        // With a maximum of 2 the zoom may coast to just under 2.4. Past that it stays put while
        // the speed goes on decaying by 6 percent per step.
        if (minZoomLevel * 0.8333333f < candidate.x && candidate.x < maxZoomLevel * 1.2f)
            camera.setZoom(glm::vec3(candidate, camera.zScale()));
    } else {
        if (z > 0.0f) z *= zoomInRate;
        m_lastZoomStep = z;
        camera.setZoom(glm::vec3(zoom + z * dt, camera.zScale()));
    }
}

void CameraMovementSystem::moveToward(Camera& camera, const Rect2f& bounds, glm::vec2& offset, float dt) const {
    const glm::vec2 m = m_positionRect.center();
    const glm::vec3& at = camera.position();
    // The camera's position runs against the world: centring x = 20 in the 16 unit view takes
    // position 8 - 20 = -12.
    glm::vec2 delta(kViewWidth * 0.5f - at.x - m.x, kViewHeight * 0.5f - at.y - m.y);

    // Keep the view shown inside the area's bounds on each axis that has any.
    const glm::vec2 v0 = camera.viewToWorld(0.0f, 0.0f);
    const glm::vec2 v1 = camera.viewToWorld(kViewWidth, kViewHeight);
    // The correction is subtracted for the same reason: a view starting 1 unit left of the bounds
    // lowers the position by 1. It goes into the offset, which applies at once and is taken back
    // next step.
    if (bounds.x1 - bounds.x0 != 0.0f)
        offset.x = offset.x - std::max(bounds.x0 - v0.x, 0.0f) - std::min(bounds.x1 - v1.x, 0.0f);
    if (bounds.y1 - bounds.y0 != 0.0f)
        offset.y = offset.y - std::max(bounds.y0 - v0.y, 0.0f) - std::min(bounds.y1 - v1.y, 0.0f);

    // Covers a fraction of the remaining way, so the move eases out: speed 3 at 60 steps per
    // second covers 5 percent each step. This part is lasting, unlike the offset.
    delta *= dt * movementSpeed;
    camera.translate(glm::vec3(delta.x + offset.x, delta.y + offset.y, 0.0f));
}

}  // namespace oska
