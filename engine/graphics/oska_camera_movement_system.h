#pragma once
// Moves and zooms the area's camera every fixed step so that the entities
// with camera targets stay in view, keeps the view inside the area's bounds
// and shakes it on request.
//
// Primary targets are framed as a whole; secondary targets widen the framing
// by their closeness to the primaries; interest targets pull the position the
// same way but never the zoom, and never past the inner frame. The arena blend
// chooses between arena targets (1) and all others (0).
//
// Two things are held in view whatever the targets ask: the camera targets
// of an entity given to holdInView (a drone shooting at a player), for the
// seconds asked, and the rectangles given to keepInView for the next step
// (an arena's walls). Both, cut to the area's bounds (the view never
// shows past them), widen the framing as primaries do, as long as they lie
// within holdReach of the primaries; the zoom may then go out as far as
// minZoomLevel.

#include <cstdint>
#include <deque>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/core/oska_system.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class Camera;
class CameraTargetComponent;
class Entity;

// One queued shake.
struct CameraShake {
    float timeLeft;      // seconds
    float duration;      // seconds
    float magnitude;     // largest displacement per axis, world units
    std::int32_t falloffPower;  // 0 constant, 1 linear, higher: a sharper early decline
};
static_assert(sizeof(CameraShake) == 16, "a camera shake is 16 bytes");

class CameraMovementSystem final : public System {
public:
    // The view is 16 x 9 units with its centre here.
    static constexpr float kViewWidth = 16.0f;
    static constexpr float kViewHeight = 9.0f;
    static constexpr glm::vec2 kInitialInnerFrame{12.8f, 0.78f * 9.0f};
    static constexpr glm::vec2 kInitialOuterFrame{15.68f, 8.82f};

    CameraMovementSystem();

    const char* getName() const override { return "Camera Movement System"; }
    // Clears the transient offset and sets the initial inner and outer frames.
    void onInitialize(Engine& engine) override;
    // One framing step on the area's camera; nothing at all when dt <= 0
    // but letting the keepInView requests go.
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    // The editor's steps frame nothing; they let the keepInView requests go.
    void onEditorUpdate(Engine& engine, Area& area) override;
    // An active-area change clears the shakes, the transient offset and the
    // arena blend.
    void onEvent(Engine& engine, Area& area, const Event& event) override;

    // Frames the world rectangle in the next framing step, with the
    // primaries. A request lasts one step, whether that step moves the
    // camera or not (paused, in the editor): ask again every step. The same
    // rectangle asked twice in a step counts once.
    void keepInView(const Rect2f& world);
    // Frames the camera targets of the entity and of its children (their
    // rectangles or points) whole for the seconds, whatever their priority,
    // the arena blend or their attractor radii. A longer hold already running
    // is kept; a target that goes away is let go.
    void holdInView(const Entity& entity, float seconds);
    // Whether a hold on the entity's own camera target is running.
    bool isHeld(const Entity& entity) const;

    void addShake(float duration, float magnitude, std::int32_t falloffPower);
    void clearShakes() { shakes.clear(); }
    // Ages the shakes by dt (dropping the finished ones) and adds their random
    // displacement to offset. False, with offset unchanged, when nothing shakes.
    bool updateShakes(float dt, glm::vec2& offset);

    // Sizes in view units, each raised to at least 0; the two setters keep the
    // inner frame inside the outer one.
    void setInnerFrameDimensions(glm::vec2 size);
    void setOuterFrameDimensions(glm::vec2 size);
    // Negative speeds become 0.
    void setMovementSpeed(float speed);
    // Clamped to [0.05, 6]; a maximum below the minimum lowers the minimum.
    void setMaxZoomLevel(float level);
    // Clamped to [0.05, 6]; a minimum above the maximum becomes the maximum.
    void setMinZoomLevel(float level);
    // onlyUseArenaTargets = smoothstep of t clamped to [0, 1].
    void setArenaTargetBlend(float t);

    // The zoom step applied last (per second), and whether one was computed yet.
    float lastZoomStep() const { return m_lastZoomStep; }
    bool hasZoomStep() const { return m_hasZoomStep; }

    // What the last framing step found, for the editor's overlays: the
    // framing rectangle (drives the zoom) and the position rectangle (its
    // centre is where the camera heads), both in world units.
    const Rect2f& framingRect() const { return m_framingRect; }
    const Rect2f& positionRect() const { return m_positionRect; }
    bool framedLastStep() const { return m_framed; }

    float zoomOutExponent = 1.0f;  // truncated to an integer before use
    float zoomInRate = 0.05f;      // multiplies a positive zoom step
    float zoomOutRate = 0.15f;     // multiplies a negative zoom step
    float movementSpeed = 2.0f;    // fraction per second by which the camera closes in
    std::deque<CameraShake> shakes;  // oldest first
    glm::vec2 transientOffset{0.0f, 0.0f};  // shake and bounds correction of the last step
    float maxZoomLevel = 0.6f;
    float minZoomLevel = 0.05f;
    glm::vec2 innerFrameDimensions{0.0f, 0.0f};
    glm::vec2 outerFrameDimensions{0.0f, 0.0f};
    Rect2f innerFrame{};  // centred in the 16 x 9 view
    Rect2f outerFrame{};
    float savedAberrationOffset = 0.0f;  // the live aberration offset before the shake raised it
    bool aberrationOverridden = false;
    float shakeScale = 1.0f;        // multiplies every shake
    float strongShakeScale = 5.0f;  // the strongest shake setting the options offer
    float onlyUseArenaTargets = 0.0f;
    // What is held in view farther than this (world units) from the
    // primaries' box is let go.
    float holdReach = 24.0f;
    // While something is held, the primaries' box widened by this much on
    // each side (world units) is framed too: about what the view shows
    // around the players at rest.
    glm::vec2 holdMargin{12.0f, 5.0f};

private:
    // A secondary or interest target met during a framing step.
    struct Target {
        const CameraTargetComponent* component;
        glm::vec2 position;
    };

    // The primary targets' boxes: of all of them, and of those the blend
    // frames (which starts as the point at the inner frame's centre).
    struct Primaries {
        Rect2f all{0.0f, 0.0f, 0.0f, 0.0f};
        Rect2f framed{};
        bool any = false;  // a primary target is framed
    };

    void restoreAberration(Engine& engine);
    void raiseAberration(Engine& engine, const glm::vec2& offset);
    // The steps of onFrameUpdate, in order. The primaries, and the secondary,
    // interest and held targets into their lists (held ones lose dt).
    Primaries gatherTargets(Area& area, const glm::vec2& centre, float dt);
    // The framing and position boxes and whether anything is framed, from
    // the targets gathered; inner is the inner frame in world units.
    void frameTargets(const Primaries& primaries, const Rect2f& inner);
    // The zoom step per second the framing box asks for.
    float zoomStep(const Camera& camera);
    void zoomToward(Camera& camera, float z, float dt);
    // Moves the camera toward the position box; the shake offset takes the
    // correction that keeps the view inside the bounds.
    void moveToward(Camera& camera, const Rect2f& bounds, glm::vec2& offset, float dt) const;

    float m_lastZoomStep = 0.0f;
    bool m_hasZoomStep = false;
    // The aberration offset this system wrote; restored only while the live
    // value still holds it.
    float m_writtenAberrationOffset = 0.0f;
    Rect2f m_framingRect{};
    Rect2f m_positionRect{};
    bool m_framed = false;
    // Scratch lists of one framing step, kept for their room.
    std::vector<Target> m_secondaries;
    std::vector<Target> m_interests;
    // A camera target held by holdInView, by its handle in the active pool.
    struct Hold {
        std::uint32_t handle;
        float timeLeft;  // seconds
    };
    std::vector<Hold> m_holds;
    // The rectangles held in view this step: held targets' and keepInView's.
    std::vector<Rect2f> m_held;
    std::vector<Rect2f> m_keptInView;
    Rect2f m_bounds{};  // the area's, as of the last framing step
    // The rectangle cut to the area's bounds on each axis that has any.
    Rect2f withinBounds(Rect2f r) const;
};

}  // namespace oska
