/*
 * Links a camera target's transform to its entity's as a child.
 */
#include "engine/graphics/oska_camera_target_component.h"

#include "engine/ecs/oska_entity.h"

namespace oska {

void CameraTargetComponent::attach(Entity& entity) { transform.setParent(&entity.transform()); }

}  // namespace oska
