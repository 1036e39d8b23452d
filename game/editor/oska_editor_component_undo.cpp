#include "game/editor/oska_editor_component_undo.h"

#include <utility>

#include "game/editor/oska_editor.h"

namespace editor {

ComponentEditAction::ComponentEditAction(oska::Entity* target, Apply apply, oska::JsonValue before,
                                         oska::JsonValue after)
    : EditorAction(FIELD_CHANGE),
      entity(target),
      applyMembers(apply),
      oldMembers(std::move(before)),
      newMembers(std::move(after)) {}

void ComponentEditAction::put(const oska::JsonValue& members) {
    oska::Entity* e = entity.get();
    if (e && applyMembers) applyMembers(*e, members);
}

namespace detail {

EditSession& editSession() {
    static EditSession session;
    return session;
}

void recordComponentEdit(oska::Entity* entity, ComponentEditAction::Apply apply, oska::JsonValue before,
                         oska::JsonValue after) {
    pushAction<ComponentEditAction>(entity, apply, std::move(before), std::move(after));
}

}  // namespace detail

}  // namespace editor
