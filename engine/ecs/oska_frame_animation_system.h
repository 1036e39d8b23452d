#pragma once
// Steps sprite-sheet animations on the job system: the active animation pool
// is cut in halves down to slices of at most sixteen components, each slice
// stepped by one job, and the owners' sprites receive the current frame's
// texture rectangle.

#include <cstddef>
#include <cstdint>

#include "engine/core/oska_system.h"
#include "engine/ecs/oska_component_pool.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class JobSystem;
class SpriteComponent;
struct Job;

class FrameAnimationSystem final : public System {
public:
    using Element = ComponentPool<AnimationComponent>::Element;
    static constexpr std::uint64_t kSliceSize = 16;

    // What a job carries: the first record of its slice, how many, and the step.
    struct JobData {
        Element* first;
        std::uint64_t count;
        float dt;
    };

    const char* getName() const override { return "Frame Animation"; }
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    // In editor mode the animations stand still and each animated sprite
    // shows its current frame without it being written into the sprite's own
    // rectangle, so a save keeps what the designer set.
    void onEditorUpdate(Engine& engine, Area& area) override;

    // A job of the calling worker's pool over the slice, child of parent.
    static Job* createUpdateJob(JobSystem& jobs, Element* first, float dt, std::uint64_t count, Job* parent);
    // The job body: steps its slice or splits it in two halves.
    static void updateJob(Job& job);
    // Advances every component of the slice and writes the owners' sprites.
    static void step(float dt, Element* first, std::uint64_t count);
    // One component's frame timing and frame change (no sprite write).
    static void stepComponent(AnimationComponent& anim, float dt);
    // The sprite the animation drives (null without one) and, in *frame, its
    // current frame's rectangle on the sheet (null when there is none).
    static SpriteComponent* frameTarget(AnimationComponent& anim, const Rect2f** frame);
};

}  // namespace oska
