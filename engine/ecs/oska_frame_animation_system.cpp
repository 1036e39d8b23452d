/*
 * Advances the playback position of active animations and passes the resulting texture rectangle
 * to the sprite on the same entity. A frame update wraps the whole pool in a root job, which
 * splits itself until slices are small enough to step, and blocks until the root is done. Stepping
 * a component first moves its timer and frame, then looks up the sprite and rectangle. The editor
 * path shares only that lookup: it runs no jobs, advances no time and sets a separate editor
 * frame.
 */
#include "engine/ecs/oska_frame_animation_system.h"

#include <algorithm>
#include <cmath>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/threading/oska_job.h"

namespace oska {

namespace {
// The job system that runs the current update; jobs split on the worker that
// runs them, all within one system.
JobSystem* g_jobs = nullptr;
}  // namespace

void FrameAnimationSystem::onFrameUpdate(Engine& engine, Area& area, float dt) {
    resetJobCounters();
    auto& pool = area.activeComponents.pool<AnimationComponent>();
    const std::uint64_t count = pool.size();
    // Leaves before elementAt(0) is taken, as an empty pool has no first record.
    if (count == 0) return;
    JobSystem& jobs = engine.jobs();
    // Set before the root is pushed, because updateJob reads it to create and push children.
    g_jobs = &jobs;
    Job* root = createUpdateJob(jobs, &pool.elementAt(0), dt, count, nullptr);
    // Without a root job the whole pool is stepped on the calling thread, in one slice of any
    // length.
    if (!root) {
        step(dt, &pool.elementAt(0), count);
        return;
    }
    jobs.push(root);
    jobs.wait(root);
}

// Returns null when no job can be created, so each caller must be ready to do the work itself.
Job* FrameAnimationSystem::createUpdateJob(JobSystem& jobs, Element* first, float dt, std::uint64_t count,
                                           Job* parent) {
    Job* job = jobs.tryCreateJob(&FrameAnimationSystem::updateJob, parent);
    if (job) job->setData(JobData{first, count, dt});
    return job;
}

void FrameAnimationSystem::updateJob(Job& job) {
    const JobData data = job.data<JobData>();
    if (data.count <= kSliceSize) {
        step(data.dt, data.first, data.count);
        return;
    }
    const std::uint64_t half = data.count / 2;
    const std::uint64_t rest = data.count - half;
    // The second half takes the odd record: 33 splits into 16 and 17, and the 17 again into 8 and
    // 9. The halves never overlap, so no component is stepped twice.
    const JobData parts[2] = {{data.first, half, data.dt}, {data.first + half, rest, data.dt}};
    for (const JobData& part : parts) {
        Job* child = g_jobs ? createUpdateJob(*g_jobs, part.first, part.dt, part.count, &job) : nullptr;
        if (child) {
            g_jobs->push(child);
        } else {
            // No job block to be had: this job does the part itself.
            JobData copy = part;
            // The part is stepped here in runs of at most kSliceSize: 20 records go as 16, then 4.
            while (copy.count > 0) {
                const std::uint64_t n = std::min(copy.count, kSliceSize);
                step(copy.dt, copy.first, n);
                copy.first += n;
                copy.count -= n;
            }
        }
    }
}

void FrameAnimationSystem::stepComponent(AnimationComponent& anim, float dt) {
    anim.revalidateFrames();
    const SpriteSheetFrames* frames = anim.frames;
    if (!anim.is_playing || !frames || frames->empty()) {
        anim.currentFrame = 0;
        anim.frameTimer = 0.0f;
        return;
    }
    // Speed 0 (or one that is no number) plays nothing: the frame shown is
    // held. Content giving it was told where it gave it (the file's field,
    // the script's line).
    if (anim.speed == 0.0f || std::isnan(anim.speed)) return;
    // The timer holds the time left for the current frame. At most one frame change happens per
    // call, however large dt is.
    anim.frameTimer -= dt;
    if (anim.frameTimer > 0.0f) return;
    const auto count = static_cast<std::uint32_t>(frames->size());
    // The frame list may have become shorter than the position. With 4 frames, position 9 becomes
    // 4, one past the end; forward play then goes to 0 or 3 and backward play to 3, so the index
    // below stays in range.
    anim.currentFrame = std::min(anim.currentFrame, count);
    if (anim.speed > 0.0f) {
        if (anim.currentFrame < count - 1) {
            ++anim.currentFrame;
            anim.finished = false;
        } else {
            anim.currentFrame = anim.repeat ? 0u : count - 1;
            anim.finished = true;
        }
    } else {
        anim.finished = true;
        if (anim.currentFrame > 0) {
            --anim.currentFrame;
        } else {
            anim.currentFrame = anim.repeat ? count - 1 : 0u;
        }
    }
    // Speed scales the duration and its sign only picks the direction: a frame_time of 0.1 lasts
    // 0.05 at speed 2 or -2.
    anim.frameTimer = (*frames)[anim.currentFrame].frame_time / std::fabs(anim.speed);
}

SpriteComponent* FrameAnimationSystem::frameTarget(AnimationComponent& anim, const Rect2f** frame) {
    *frame = nullptr;
    Entity* owner = anim.owner();
    SpriteComponent* sprite = owner ? owner->getComponent<SpriteComponent>() : nullptr;
    if (!sprite) return nullptr;
    const SpriteSheetFrames* frames = anim.frames;
    // The sprite is returned even without a frame, so that callers can still clear its editor
    // frame.
    if (!frames || frames->empty() || anim.currentFrame >= frames->size()) return sprite;
    if (!anim.spritesheet.isLoaded()) return sprite;
    const SpriteSheet* sheet = anim.spritesheet.get();
    // currentFrame is a position in the playback list; frame_index is the rectangle's place on the
    // sheet.
    const std::uint32_t index = (*frames)[anim.currentFrame].frame_index;
    // A frame naming a rectangle the sheet lacks shows nothing new.
    if (index < sheet->frameUVs.size()) *frame = &sheet->frameUVs[index];
    return sprite;
}

void FrameAnimationSystem::step(float dt, Element* first, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        AnimationComponent& anim = first[i].value;
        stepComponent(anim, dt);
        const Rect2f* frame = nullptr;
        SpriteComponent* sprite = frameTarget(anim, &frame);
        if (!sprite) continue;
        sprite->clearEditorFrame();
        // Without a rectangle the sprite keeps the uvs it had.
        if (frame) sprite->uvs = *frame;
    }
}

void FrameAnimationSystem::onEditorUpdate(Engine&, Area& area) {
    for (auto& element : area.activeComponents.pool<AnimationComponent>()) {
        AnimationComponent& anim = element.value;
        // frameTarget reads anim.frames as it stands, and stepComponent, which refreshes it in a
        // frame update, is not called here.
        anim.revalidateFrames();
        const Rect2f* frame = nullptr;
        SpriteComponent* sprite = frameTarget(anim, &frame);
        if (!sprite) continue;
        if (frame) {
            sprite->showEditorFrame(*frame);
        } else {
            sprite->clearEditorFrame();
        }
    }
}

}  // namespace oska
