/*
 * Draws the Timeline Editor's controls in ImGui's immediate mode: each call submits its widgets
 * and acts on their input in the same frame, and no state is kept here between frames. The
 * transport drives the timeline through seek, play and pause. The item fields are chosen by the
 * track's type, and clip and keyframe values go on to inspectVariant, which chooses the field by
 * the value's kind. Edits land directly in the track's own data through references, and no undo
 * step is recorded here.
 */
#include "game/editor/oska_editor_timeline_widgets.h"

#include <imgui.h>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_timeline_track.h"
#include "engine/animation/oska_variant.h"
#include "game/editor/oska_editor_inspect.h"

namespace editor {

// The time is read once, before the buttons, and both step buttons count from it. The result lets
// the caller tell a press from a frame that only drew the row.
bool drawTimelineTransport(oska::Timeline& timeline) {
    const float time = timeline.currentTime();
    const float length = timeline.length();
    bool pressed = false;
    if (ImGui::Button("<<")) {
        timeline.seek(0.0f);
        pressed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("<")) {
        // The step scales with the speed: at speed 2 it is 2 × 0.016666668, about 0.033 seconds.
        timeline.seek(time - timeline.speed() * kTimelineStep);
        pressed = true;
    }
    ImGui::SameLine();
    // The button shows what a press does: play while stopped, pause (two
    // bars) while playing.
    if (timeline.isPlaying()) {
        const float side = ImGui::GetFrameHeight();
        // Everything after "##" is only the id, so the button shows no text and the bars are drawn
        // over it.
        if (ImGui::Button("##Pause Timeline", ImVec2(side, side))) {
            timeline.pause();
            pressed = true;
        }
        // This reads the rectangle of the last item submitted, so no other widget may come between
        // the button and this call. With a side of 20 the bars span x 5.6 to 8.8 and 11.2 to 14.4,
        // and y 5 to 15.
        const ImVec2 min = ImGui::GetItemRectMin();
        const float bar = side * 0.16f;
        const float top = min.y + side * 0.25f;
        const float bottom = min.y + side * 0.75f;
        const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(ImVec2(min.x + side * 0.28f, top), ImVec2(min.x + side * 0.28f + bar, bottom), colour);
        draw->AddRectFilled(ImVec2(min.x + side * 0.56f, top), ImVec2(min.x + side * 0.56f + bar, bottom), colour);
    } else if (ImGui::ArrowButton("Play Timeline", ImGuiDir_Right)) {
        timeline.play();
        pressed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(">")) {
        timeline.seek(time + timeline.speed() * kTimelineStep);
        pressed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(">>")) {
        timeline.seek(length);
        pressed = true;
    }
    return pressed;
}

void inspectTimelineItem(oska::TimelineTrack& track, std::uint64_t index) {
    ImGui::Separator();
    switch (track.getType()) {
        case oska::TrackType::Clips: {
            // The index is unsigned, so a selection of -1 passed in becomes a huge number and
            // stops here too. The break leaves only the switch: both separators are still drawn.
            if (index >= track.numItems()) break;
            oska::TimelineClip& clip = track.trackData.clips()[index];
            inspect("ease type", &clip.easeType);
            inspectVariant("start value", clip.startValue);
            inspectVariant("end value", clip.endValue);
            inspect("start time", &clip.startTime, 0.01f);
            inspect("end time", &clip.endTime, 0.01f);
            break;
        }
        case oska::TrackType::Keyframes: {
            if (index >= track.numItems()) break;
            oska::TimelineKeyframe& keyframe = track.trackData.keyframes()[index];
            inspect("ease type", &keyframe.easeType);
            inspectVariant("value", keyframe.value);
            break;
        }
        case oska::TrackType::Markers:
            ImGui::TextUnformatted("Not Implemented");
            break;
        default:
            ImGui::TextUnformatted("This is an error");
            break;
    }
    ImGui::Separator();
}

bool inspectVariant(const char* label, oska::Variant& value) {
    using oska::Variant;
    // Every case must leave by break, not return, so that the matching PopID runs.
    ImGui::PushID(label);
    bool changed = false;
    switch (value.kind()) {
        case Variant::Float:
            // The type given to get must match the case's kind. It yields a reference to the
            // stored value, so the field edits the variant in place.
            changed = inspect(label, &value.get<float>(), 0.01f);
            break;
        case Variant::Vec2:
            changed = inspect(label, &value.get<glm::vec2>(), 0.01f);
            break;
        case Variant::Vec3:
            changed = inspect(label, &value.get<glm::vec3>());
            break;
        case Variant::Vec4:
            changed = inspect(label, &value.get<glm::vec4>());
            break;
        case Variant::Int8:
            changed = inspect(label, &value.get<signed char>());
            break;
        case Variant::Int16:
            changed = inspect(label, &value.get<short>());
            break;
        case Variant::Int32:
            changed = inspect(label, &value.get<int>());
            break;
        case Variant::Int64:
            changed = inspect(label, &value.get<std::int64_t>());
            break;
        case Variant::ColorKind:
            changed = inspect(label, &value.get<oska::Color>());
            break;
        case Variant::Rect2fKind:
            changed = inspect(label, &value.get<oska::Rect2f>(), 0.005f);
            break;
        case Variant::Bool:
            changed = inspect(label, &value.get<bool>());
            break;
        default:
            // A kind without a field shows its number as text and reports no change.
            ImGui::Text("%s <void> (typeid:%u)", label, static_cast<unsigned>(value.kind()));
            break;
    }
    ImGui::PopID();
    return changed;
}

bool rectButton(const char* id, const oska::Rect2f& screenRect) {
    ImGui::SetCursorScreenPos(ImVec2(screenRect.x0, screenRect.y0));
    // A zero-sized invisible button asserts; a degenerate rectangle gets one pixel.
    const float w = screenRect.width() > 1.0f ? screenRect.width() : 1.0f;
    // An inverted rectangle is covered as well: y0 = 40 and y1 = 30 give -10, so the height
    // becomes 1.
    const float h = screenRect.y1 - screenRect.y0 > 1.0f ? screenRect.y1 - screenRect.y0 : 1.0f;
    return ImGui::InvisibleButton(id, ImVec2(w, h));
}

}  // namespace editor
