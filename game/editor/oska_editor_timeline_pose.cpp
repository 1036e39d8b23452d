#include "game/editor/oska_editor_timeline_pose.h"

#include <utility>

#include "engine/animation/oska_tween_animation_system.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "game/editor/oska_editor_timeline.h"

namespace editor {

KeepPoseAction::KeepPoseAction(oska::Entity* target, std::vector<Value> values)
    : EditorAction(FIELD_CHANGE), entity(target), values(std::move(values)) {}

void KeepPoseAction::put(bool kept) {
    oska::Entity* target = entity.get();
    oska::Engine* engine = oska::getEngine();
    oska::TweenAnimationSystem* tweens = engine ? engine->findSystem<oska::TweenAnimationSystem>() : nullptr;
    if (!target || !tweens) return;
    // A preview showing now would pose the entity again over what is put.
    endTimelinePreview();
    // Each side was taken at one moment, so a vector and its parts agree and
    // the order does not matter.
    for (const Value& value : values) {
        const oska::TimelineGenerator* generator = tweens->findGenerator(value.path);
        if (generator && generator->applier) generator->applier(target, kept ? value.after : value.before);
    }
}

}  // namespace editor
