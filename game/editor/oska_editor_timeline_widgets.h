#pragma once
// The widgets the Timeline Editor is built from: the transport buttons that
// seek, step and play the edited timeline, the fields of the selected clip or
// keyframe, the field of a timeline value and an invisible button over a given
// screen rectangle. Drawn on the main thread inside a GUI frame.

#include <cstdint>

#include "engine/graphics/oska_rect.h"

namespace oska {
class Timeline;
class TimelineTrack;
class Variant;
}  // namespace oska

namespace editor {

// One step of the step buttons: a 60-per-second frame at the timeline's speed.
inline constexpr float kTimelineStep = 0.016666668f;

// "<<", "<", play or pause, ">", ">>" on one line; true when one was pressed.
bool drawTimelineTransport(oska::Timeline& timeline);
// The fields of item `index` of the track (a clip or a keyframe), written
// straight into it. An index the track does not hold draws nothing.
void inspectTimelineItem(oska::TimelineTrack& track, std::uint64_t index);
// The field matching the value's kind; the kind never changes. True when the
// value changed this frame.
bool inspectVariant(const char* label, oska::Variant& value);
// Moves the cursor to the rectangle's minimum corner (screen pixels) and
// places an invisible button of its size there; true when pressed.
bool rectButton(const char* id, const oska::Rect2f& screenRect);

}  // namespace editor
