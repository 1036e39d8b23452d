#pragma once
// The undo step of "Keep Pose" in the Timeline Editor: the values a previewed
// timeline showed on its entity, kept as the level's own. Undo gives each
// animated property the value it had before the preview, redo the kept one;
// both write through the tween system's appliers, as the preview did.

#include <string>
#include <vector>

#include "engine/animation/oska_variant.h"
#include "game/editor/oska_editor_undo.h"

namespace oska {
class Entity;
}

namespace editor {

class KeepPoseAction final : public EditorAction {
public:
    struct Value {
        std::string path;  // the tween system's property path, e.g. "Entity/transform/position/y"
        oska::Variant before;
        oska::Variant after;
    };
    KeepPoseAction(oska::Entity* target, std::vector<Value> values);
    void undo() override { put(false); }
    void redo() override { put(true); }

    oska::EntityHandle entity;
    std::vector<Value> values;

private:
    void put(bool kept);
};

}  // namespace editor
