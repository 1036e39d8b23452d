/*
 * Keeps one timeline under edit: it is attached to an entity, changed track by track, shown on
 * that entity and read from or written to a JSON file. One record, g_info, holds the timeline, its
 * entity and the selection, while g_preview holds what the posed properties were before the
 * timeline took them over. Each frame windowTimelineEditor first settles target and preview, even
 * with the window closed, then draws track list, time line view and ruler in that order, since
 * each needs positions measured by the one before. Ending a preview puts the held values back,
 * unless Keep Pose turns the pose into an undoable action. File choices and warnings answer
 * through callbacks that may come frames later.
 */
#include "game/editor/oska_editor_timeline.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

#include "engine/animation/oska_timeline.h"
#include "engine/animation/oska_timeline_track.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_dialogs.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_timeline_pose.h"
#include "game/editor/oska_editor_timeline_widgets.h"
#include "game/editor/oska_editor_undo.h"
#include "game/editor/oska_editor_unsaved.h"

namespace editor {

namespace {

// Handed to the file dialog and appended by timelineFilePath, so that both agree on what a
// timeline file is called.
constexpr const char* kTimelineSuffix = ".timeline.json";
constexpr const char* kTimelineFolder = "assets/timelines";
constexpr const char* kTimelineFilter = "Animation";
// Heights and widths in font sizes, so that the window follows the GUI font.
constexpr float kMinRowHeight = 22.0f;
constexpr float kMinTimelineWidthEms = 16.0f;
constexpr float kClipInfoWidthEms = 16.0f;
// The name column starts from this width and grows to the longest track name, so a timeline
// without tracks still has a list of usable size.
constexpr float kMinTrackNameEms = 10.0f;
constexpr float kFirstWidthEms = 60.0f;
constexpr float kFirstHeightEms = 17.0f;

const ImU32 kRowBackground = IM_COL32(255, 255, 255, 36);
const ImVec4 kClipBody(0.384f, 0.4f, 0.518f, 1.0f);
const ImVec4 kClipLight(0.561f, 0.576f, 0.675f, 1.0f);
const ImVec4 kClipDark(0.247f, 0.251f, 0.306f, 1.0f);
const ImVec4 kHighlight(1.0f, 1.0f, 1.0f, 0.2f);
const ImVec4 kKeyframeFill(0.871f, 0.933f, 0.957f, 1.0f);
const ImVec4 kKeyframeRing(0.196f, 0.227f, 0.239f, 1.0f);
const ImVec4 kScrubberFill(0.698f, 0.0f, 0.0f, 0.502f);
const ImVec4 kScrubberLine(0.698f, 0.0f, 0.0f, 1.0f);
const ImVec4 kRecording(1.0f, 0.0f, 0.0f, 1.0f);
// Heights, in font sizes, of the six ticks of one second, a sixth of a second apart; the first, on
// the whole second, is the tallest. The tick loop in drawRulerAndScrubber runs from 0 to 5, so the
// count here and there must change together.
const float kTickHeights[6] = {1.0f, 0.4f, 0.6f, 0.4f, 0.6f, 0.4f};

// The record the window edits. Several functions take a record as a parameter, but the preview,
// the test for unsaved edits and releaseEditedTimeline work on this one whatever record the caller
// holds.
TimelineEditorInfo g_info;
// The history's clearings (historyClearings) when the timeline's entity was
// last seen there.
std::uint64_t g_clearingsSeen = 0;
// Zoom and snapping belong to the view, not to the timeline: they take no part in the saved text
// and stay as they are when another timeline is attached.
TimelineViewSettings g_view;
// Height of the track list's content, measured at the end of its drawing. The list's own box is
// sized from the value of the frame before, so it grows one frame after a track is added; the view
// and the clip details, drawn later, already use the new value.
float g_trackListHeight = 0.0f;

// A preview: the timeline posing its entity, and what each property it
// poses held before, to be put back when the preview ends.
struct HeldValue {
    // The track's name, which is also its generator's path. Sampler and applier are looked up by
    // it each time, so no pointer into the tween system's generators is kept.
    std::string path;
    oska::Variant before;
};
// While on is false the target and the held values are empty, since stopPosing resets all three
// together. While on is true the entity may still have been destroyed, so whoever uses the target
// tests get() first.
struct Preview {
    bool on = false;
    oska::EntityHandle target;
    std::vector<HeldValue> held;
};
Preview g_preview;


ImU32 color(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

// The timeline as its file would hold it.
std::string timelineText(const oska::Timeline& timeline) {
    // Saving and the test for unsaved edits share this text. A key added and then deleted again
    // gives the saved text back, and the timeline no longer counts as edited.
    oska::JsonValue document;
    timeline.writeJson(document);
    return oska::JsonValue::toString(document, true);
}

oska::TweenAnimationSystem* tweenSystem(oska::Engine& engine) { return engine.getSystem<oska::TweenAnimationSystem>(); }

// For callers without an engine at hand, such as endTimelinePreview. Both callers test for null,
// so a preview can also be ended when no engine runs.
oska::TweenAnimationSystem* runningTweenSystem() {
    oska::Engine* engine = oska::getEngine();
    return engine != nullptr ? engine->findSystem<oska::TweenAnimationSystem>() : nullptr;
}

// What the window reads values from: the previewed entity, else the entity
// the timeline is attached to, found in the active area.
void* sampledTarget(TimelineEditorInfo& info) {
    // The timeline has a target of its own only while a preview shows. Outside one this falls
    // through to the attached entity, which is why KEY and the Add entries work without a preview;
    // the result is null once that entity is gone.
    if (!info.timeline) return nullptr;
    if (info.timeline->target() != nullptr) return info.timeline->target();
    return info.entity.get();
}

// ---- the preview ----------------------------------------------------------------------------

void putBackHeld(oska::TweenAnimationSystem& tweens) {
    // The held list is left as it is, because holdPreviewValues calls this in the middle of a
    // preview that goes on. A caller that ends the preview empties the list afterwards with
    // stopPosing.
    oska::Entity* target = g_preview.target.get();
    if (target == nullptr) return;
    for (const HeldValue& value : g_preview.held) {
        const oska::TimelineGenerator* generator = tweens.findGenerator(value.path);
        if (generator != nullptr && generator->applier) generator->applier(target, value.before);
    }
}

// Holds the value of every active track's property not held yet (a track
// added or switched on while the preview shows). A property the preview has
// already posed through another track (a vector and one of its parts) is
// read as it was: the held values are put back first, and the next update
// poses them again.
void holdPreviewValues(oska::Timeline& timeline, oska::TweenAnimationSystem& tweens) {
    oska::Entity* target = g_preview.target.get();
    if (!g_preview.on || target == nullptr) return;
    // Two passes are needed: the paths are collected first, and sampled only after the held values
    // were put back. If a vector is held and posed, and a track for one of its parts is then
    // added, sampling the part at once would store the posed number as its original.
    std::vector<std::string> wanted;
    for (const oska::TrackHandle& handle : timeline.trackHandles()) {
        if (!handle.active) continue;
        const oska::TimelineTrack* track = timeline.trackFromHandle(handle);
        if (track == nullptr) continue;
        const auto held = [&](const std::string& path) {
            return std::any_of(g_preview.held.begin(), g_preview.held.end(),
                               [&](const HeldValue& value) { return value.path == path; });
        };
        // The first test finds properties held by an earlier call, the second a name met twice
        // among the tracks in this one. A property held twice would be restored twice.
        if (held(track->name) || std::find(wanted.begin(), wanted.end(), track->name) != wanted.end()) continue;
        const oska::TimelineGenerator* generator = tweens.findGenerator(track->name);
        // A property that cannot be both read and written back cannot be held, so it is passed
        // over.
        if (generator == nullptr || !generator->sampler || !generator->applier) continue;
        wanted.push_back(track->name);
    }
    // Once everything is held this leaves before putBackHeld, so the entity is not taken out of
    // its pose on every frame of a preview.
    if (wanted.empty()) return;
    putBackHeld(tweens);
    // The generator found here is not null and has a sampler: the first pass let no other path
    // through.
    for (const std::string& path : wanted) {
        oska::Variant value = tweens.findGenerator(path)->sampler(target);
        // A property of a component the entity does not have is not posed.
        if (!value.isNone()) g_preview.held.push_back(HeldValue{path, std::move(value)});
    }
}

// Shows the timeline on its entity from now on (nothing when it already
// does, or there is no entity).
void beginPreview(TimelineEditorInfo& info, oska::TweenAnimationSystem& tweens) {
    // A second call while a preview is on must do nothing: holding again from the start would take
    // the posed values for the entity's own and lose the originals.
    if (!info.timeline || g_preview.on) return;
    oska::Entity* target = info.entity.get();
    if (target == nullptr) return;
    // The preview is marked on before the values are held, because holdPreviewValues returns at
    // once otherwise. The timeline gets its target last, so it cannot pose the entity before the
    // original values were read.
    g_preview = Preview{true, oska::EntityHandle(target), {}};
    holdPreviewValues(*info.timeline, tweens);
    info.timeline->setTargetEntity(target);
}

// The timeline stops posing anything.
void stopPosing() {
    // The held values are dropped here without being put back. A caller that wants them restored
    // must call putBackHeld before, as endTimelinePreview does; keepTimelinePose leaves that step
    // out.
    g_preview = Preview{};
    if (g_info.timeline) {
        g_info.timeline->pause();
        g_info.timeline->setTarget(nullptr);
    }
}

// The message is logged first and moved into the record after, since the log still reads it. The
// box itself is opened by drawFileErrorBox the next time the window is drawn.
void reportFileError(TimelineEditorInfo& info, std::string message) {
    oska::log(oska::LOG_ERROR, "editor::windowTimelineEditor", __LINE__, "%s", message.c_str());
    info.fileError = std::move(message);
    info.showFileError = true;
}

// The current value of the track's property on the timeline's target; none
// without a target or a generator.
oska::Variant sampleTrack(TimelineEditorInfo& info, const oska::TimelineTrack& track,
                          oska::TweenAnimationSystem& tweens) {
    void* target = sampledTarget(info);
    if (target == nullptr) return oska::Variant();
    const oska::TimelineGenerator* generator = tweens.findGenerator(track.name);
    if (generator == nullptr || !generator->sampler) return oska::Variant();
    return generator->sampler(target);
}

// Adds a clip or keyframe of the value at `time` to the track; the new
// item's index, or -1 when the track holds neither.
int addItemAt(oska::TimelineTrack& track, const oska::Variant& value, float time) {
    // Adding converts the value to what the track holds and may throw BadCast. That ends in -1,
    // which the callers store as the selected item, so a refused item leaves none selected. The
    // clip is given the sampled value twice, as both of its values.
    try {
        switch (track.getType()) {
            case oska::TrackType::Clips:
                return static_cast<int>(track.addClip(oska::EaseType::LINEAR, value, value, time, 0.5f));
            case oska::TrackType::Keyframes:
                return static_cast<int>(track.addKeyframe(oska::EaseType::LINEAR, value, time));
            default:
                return -1;
        }
    } catch (const oska::BadCast&) {
        OSKA_ERROR("The track [%s] refused the new item.", track.name.c_str());
        return -1;
    }
}

}  // namespace

// ---- the edited timeline --------------------------------------------------------------

TimelineEditorInfo& timelineEditorInfo() { return g_info; }
TimelineViewSettings& timelineViewSettings() { return g_view; }

// Choosing the track already selected keeps its selected item; a change of track drops it, because
// an item index has meaning only within one track. With three tracks, -1 (no track) and 0 to 2 are
// accepted; 3 or -2 goes to the assert handler and changes nothing.
void TimelineEditorInfo::selectTrack(int index) {
    if (index == selectedTrack) return;
    const std::uint64_t count = timeline ? timeline->numTracks() : 0;
    if (index != -1 && (index < -1 || static_cast<std::uint64_t>(index) >= count)) {
        oska::assertHandler("game/editor/oska_editor_window", 107, "selectTrack new track is bad.");
        return;
    }
    selectedTrack = index;
    selectedItem = -1;
}

// Null without a timeline, without a selection, or when the index lies beyond the tracks there are
// now. Callers can therefore ask again after a track was removed instead of keeping the pointer.
oska::TimelineTrack* TimelineEditorInfo::selectedTrackPtr() const {
    if (!timeline || selectedTrack < 0 || static_cast<std::uint64_t>(selectedTrack) >= timeline->numTracks())
        return nullptr;
    return timeline->trackFromHandle(timeline->trackHandles()[static_cast<std::size_t>(selectedTrack)]);
}

// Reads the property as it is now on the entity and stores it as a key at the given time, which is
// neither snapped nor clamped here.
void TimelineEditorInfo::addKey(oska::TimelineTrack& track, float time, oska::TweenAnimationSystem& tweens) {
    void* target = sampledTarget(*this);
    if (!timeline) return;
    // The timeline outlives its entity, so this is an expected state: the user gets a status line
    // with the reason, and the log stays quiet.
    if (target == nullptr) {
        showStatus(timelineEntityGoneText());
        return;
    }
    const oska::TimelineGenerator* generator = tweens.findGenerator(track.name);
    if (generator == nullptr || !generator->sampler) {
        oska::log(oska::LOG_ERROR, "editor::TimelineEditorInfo::addKey", __LINE__,
                  "Failed to find generator for track.");
        return;
    }
    const oska::Variant value = generator->sampler(target);
    switch (track.getType()) {
        // Keys are added to keyframe tracks only, so a clip track is turned into keyframes, given
        // the key and turned back. Treat clip references and indices taken before this call as
        // stale afterwards.
        case oska::TrackType::Clips:
            track.convertTo(oska::TrackType::Keyframes);
            track.addKeyframe(oska::EaseType::LINEAR, value, time);
            track.convertTo(oska::TrackType::Clips);
            break;
        case oska::TrackType::Keyframes:
            track.addKeyframe(oska::EaseType::LINEAR, value, time);
            break;
        default:
            break;
    }
}

bool timelinePreviewOn() { return g_preview.on; }

// The order matters: stopPosing empties the very list that putBackHeld reads. Without a running
// tween system nothing can be put back, but the preview ends all the same. With no preview on this
// does nothing, so callers need not test first.
void endTimelinePreview() {
    if (!g_preview.on) return;
    if (oska::TweenAnimationSystem* tweens = runningTweenSystem()) putBackHeld(*tweens);
    stopPosing();
}

// Compares what each held property shows now with what it held before and records only those that
// differ. A property held as 2 and showing 5 goes into the action with both numbers; one still
// showing 2 is left out. The result tells whether an action was pushed, not whether a preview was
// on.
bool keepTimelinePose() {
    if (!g_preview.on) return false;
    oska::TweenAnimationSystem* tweens = runningTweenSystem();
    oska::Entity* target = g_preview.target.get();
    std::vector<KeepPoseAction::Value> values;
    if (tweens != nullptr && target != nullptr) {
        // The old values are moved out of the held list here, so nothing can be restored from it
        // after this loop; stopPosing throws the list away next.
        for (HeldValue& held : g_preview.held) {
            const oska::TimelineGenerator* generator = tweens->findGenerator(held.path);
            if (generator == nullptr || !generator->sampler) continue;
            oska::Variant shown = generator->sampler(target);
            if (shown.isNone() || shown == held.before) continue;
            values.push_back(KeepPoseAction::Value{held.path, std::move(held.before), std::move(shown)});
        }
    }
    // What is shown stays: nothing is put back.
    stopPosing();
    if (values.empty()) return false;
    // The target is not null here, because values are gathered only when the entity was found.
    pushAction<KeepPoseAction>(target, std::move(values));
    return true;
}

void releaseEditedTimeline() {
    // The preview ends while g_info still has its timeline, since stopPosing has to pause it and
    // clear its target.
    endTimelinePreview();
    // The tween system lets the timeline go at its next update; until then
    // it must not write into an entity the editor no longer tracks.
    if (g_info.timeline) g_info.timeline->setTarget(nullptr);
    g_info.entity.reset();
    g_info.timeline.reset();
}

bool attachTimeline(TimelineEditorInfo& info, oska::Engine& engine, oska::Entity* entity) {
    oska::TweenAnimationSystem* tweens = tweenSystem(engine);
    // What can refuse is tested before the old timeline is released, so a false answer leaves the
    // edited timeline and its preview as they were.
    if (tweens == nullptr || entity == nullptr) return false;
    releaseEditedTimeline();
    info.entity = oska::EntityHandle(entity);
    // The number of clearings is noted at attachment so that timelineEntityGoneText can later tell
    // whether the history was emptied after the entity was last known to be there.
    if (&info == &g_info) g_clearingsSeen = historyClearings();
    info.timeline = tweens->makeTimeline();
    // Nothing is posed until the timeline is previewed.
    info.timeline->setTarget(nullptr);
    info.selectedTrack = -1;
    info.selectedItem = -1;
    // A new timeline: of no file (the one before it had its own), and
    // nothing in it to save yet.
    info.path.clear();
    // The text of an empty timeline is still a JSON document and not an empty string. Leaving
    // savedText empty would make a newly attached timeline count as edited.
    info.savedText = timelineText(*info.timeline);
    return true;
}

bool timelineHasUnsavedEdits() { return g_info.timeline && timelineText(*g_info.timeline) != g_info.savedText; }

// An empty answer means there is nothing to warn about. Otherwise it is a whole sentence, which
// offerAttachTimeline puts at the head of its question.
std::string unsavedTimelineLine() {
    if (!timelineHasUnsavedEdits()) return {};
    const std::string file = g_info.path.empty() ? std::string("(no file yet)") : "[" + g_info.path + "]";
    return "The timeline " + file + " has keys that are not saved (the Timeline Editor's Assets > Save Animation).";
}

oska::TimelineTrack* addTrackFromGenerator(oska::Timeline& timeline, oska::TweenAnimationSystem& tweens,
                                           const std::string& path) {
    const oska::TimelineGenerator* generator = tweens.findGenerator(path);
    if (generator == nullptr) {
        OSKA_ERROR("No animatable property [%s].", path.c_str());
        return nullptr;
    }
    // The track is named by the generator's own path. The rest of the code finds the generator
    // again through that name, so the two must stay equal.
    oska::TimelineTrack* track = timeline.addTrack(generator->path, generator->applier);
    if (track == nullptr) {
        OSKA_ERROR("The timeline refused the track [%s].", path.c_str());
        return nullptr;
    }
    // addTrack takes only the applier. Without the sampler set here a clip's menu would not offer
    // Add After and Add Before.
    track->setSampler(oska::TrackSampler(generator->sampler));
    return track;
}

// ---- time line math -------------------------------------------------------------------------

float snapTime(float t, bool snap, float amount) {
    // Written as a negated comparison so that an amount that is not a number is turned away along
    // with zero and negative ones; the division below needs a positive amount.
    if (!snap || !(amount > 0.0f)) return t;
    // With an amount of 0.25, a time of 1.3 gives 5.2 steps, rounds to 5 and becomes 1.25.
    return std::round(t / amount) * amount;
}

float snapTime(float t) { return snapTime(t, g_view.snap, g_view.snapAmount); }

// One second is added so that the end line has room to its right. A timeline of 4 seconds at zoom
// 2 is (4 + 1) * 2 = 10 times kPixelsPerSecond wide.
float timelineContentWidth(float length, float zoom) { return (length + 1.0f) * zoom * kPixelsPerSecond; }

// On a timeline of 5 seconds, a clip of 2 seconds dragged to 4 is held at 3. For a clip of 7
// seconds the upper bound is 5 - 7 = -2.
float clampClipStart(float start, float duration, float length) {
    // Not std::clamp: a clip longer than the timeline makes the upper bound
    // fall below the lower one, and then the clip starts at 0.
    return std::max(0.0f, std::min(start, length - duration));
}

// Runs when an edge is let go, so during the drag one edge may pass the other. Without snapping, a
// clip from 1 to 2 whose start was dragged to 4 ends as 2 to 4. With snapping both edges move to
// the grid, also the one that was not dragged.
void finishClipResize(oska::TimelineClip& clip) {
    clip.startTime = snapTime(clip.startTime);
    clip.endTime = snapTime(clip.endTime);
    if (clip.startTime > clip.endTime) std::swap(clip.startTime, clip.endTime);
}

// Brings the stored indices back into range before the window uses them. The track comes first,
// because the item can only be judged against a valid track: a bad track index clears both, a bad
// item index only itself, and an item without a track is cleared too.
void validateTimelineSelection(TimelineEditorInfo& info) {
    const std::uint64_t count = info.timeline ? info.timeline->numTracks() : 0;
    if (info.selectedTrack < -1 ||
        (info.selectedTrack >= 0 && static_cast<std::uint64_t>(info.selectedTrack) >= count)) {
        info.selectedTrack = -1;
        info.selectedItem = -1;
    }
    oska::TimelineTrack* track = info.selectedTrackPtr();
    if (info.selectedItem < -1 ||
        (info.selectedItem >= 0 &&
         (track == nullptr || static_cast<std::uint64_t>(info.selectedItem) >= track->numItems())))
        info.selectedItem = -1;
}

// ---- track operations -----------------------------------------------------------------------

void timelineMoveTrack(TimelineEditorInfo& info, int index, int by) {
    if (!info.timeline) return;
    const int count = static_cast<int>(info.timeline->numTracks());
    const int to = index + by;
    // A step past either end is refused and the selection stays as it was: with three tracks,
    // index 2 moved by 1 would be 3.
    if (index < 0 || index >= count || to < 0 || to >= count) return;
    // The two tracks change places; those between them stay. For the steps of 1 that the menu uses
    // this equals moving the track, for longer steps it would not.
    info.timeline->swapTracks(static_cast<std::uint64_t>(index), static_cast<std::uint64_t>(to));
    info.selectedTrack = to;
    info.selectedItem = -1;
}

void timelineToggleTrack(TimelineEditorInfo& info, int index) {
    if (!info.timeline || index < 0 || static_cast<std::uint64_t>(index) >= info.timeline->numTracks()) return;
    const bool active = !info.timeline->isTrackActive(static_cast<std::uint64_t>(index));
    info.timeline->setTrackActive(static_cast<std::uint64_t>(index), active);
    // An inactive track is drawn as a disabled row that cannot be selected, so the selection is
    // cleared when a track is switched off. Switching on leaves it alone.
    if (!active) {
        info.selectedTrack = -1;
        info.selectedItem = -1;
    }
}

void timelineDeleteTrack(TimelineEditorInfo& info, int index) {
    if (!info.timeline || index < 0 || static_cast<std::uint64_t>(index) >= info.timeline->numTracks()) return;
    // After the removal an old index may name another track, so the selection is dropped and not
    // carried over.
    info.timeline->removeTrack(static_cast<std::uint64_t>(index));
    info.selectedTrack = -1;
    info.selectedItem = -1;
}

void timelineConvertTrack(TimelineEditorInfo& info, int index, int type) {
    if (!info.timeline || index < 0 || static_cast<std::uint64_t>(index) >= info.timeline->numTracks()) return;
    oska::TimelineTrack* track = info.timeline->trackFromHandle(info.timeline->trackHandles()[index]);
    if (track == nullptr) return;
    track->convertTo(static_cast<oska::TrackType>(type));
    // An index into the old items means nothing among the converted ones. A conversion of some
    // other track leaves the selected item alone.
    if (index == info.selectedTrack) info.selectedItem = -1;
}

// ---- files -----------------------------------------------------------------------------------

std::string timelineFilePath(const std::string& chosen) {
    // An empty result means the choice names no file, and callers report it. An empty choice, a
    // trailing slash and an existing directory are turned away here.
    if (chosen.empty() || chosen.back() == '/') return {};
    std::error_code error;
    // With an error code the check does not throw; a path that cannot be examined counts as no
    // directory and goes on as a file name.
    if (std::filesystem::is_directory(chosen, error)) return {};
    // The whole double suffix must match: "walk" becomes "walk.timeline.json", and "walk.json"
    // becomes "walk.json.timeline.json".
    if (oska::endsWith(chosen.c_str(), kTimelineSuffix)) return chosen;
    return chosen + kTimelineSuffix;
}

void chooseTimelineFile(bool save, const char* title, FileChosenFn onChosen) {
    const EditorServices& services = editorServices();
    const FileDialogFn dialog = save ? services.saveFile : services.openFile;
    // A service that is not set counts as a cancelled dialog: onChosen is not called.
    if (dialog == nullptr) return;
    dialog(FileDialogRequest{title, kTimelineFilter, kTimelineSuffix, kTimelineFolder}, std::move(onChosen));
}

bool saveTimelineFile(TimelineEditorInfo& info, const std::string& chosen) {
    if (!info.timeline) return false;
    const std::string path = timelineFilePath(chosen);
    if (path.empty()) {
        reportFileError(info, "Cannot save the timeline: [" + chosen + "] is not a file name.");
        return false;
    }
    // The text is made once, and the same string is written and remembered, so the timeline counts
    // as unsaved exactly when it differs from what went into the file.
    const std::string text = timelineText(*info.timeline);
    if (!oska::writeFileAtomically(path.c_str(), text)) {
        reportFileError(info, "Failed to write the timeline to [" + path + "]: " + std::strerror(errno));
        return false;
    }
    // Path and saved text change only after the write succeeded. A failed Save As keeps the former
    // file name, and the edits still count as unsaved.
    info.path = path;
    info.savedText = text;
    oska::log(oska::LOG_VERBOSE, "editor::windowTimelineEditor", __LINE__, "Saved the timeline to [%s]", path.c_str());
    return true;
}

bool loadTimelineFile(TimelineEditorInfo& info, const std::string& chosen) {
    if (!info.timeline) return false;
    // The suffix is added for loading too, so the file opened for "walk" is "walk.timeline.json".
    const std::string path = timelineFilePath(chosen);
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        reportFileError(info, "Cannot load the timeline: there is no file [" + chosen + "].");
        return false;
    }
    oska::Engine* engine = oska::getEngine();
    oska::JsonValue document;
    // With an engine the document comes through its asset system; without one the file is read and
    // parsed directly.
    if (engine != nullptr) {
        document = engine->assets().loadJson(path);
    } else {
        oska::File file(path.c_str(), oska::File::Read);
        oska::JsonValue::parse(document, file.readAll(), path);
    }
    // Tested before the preview is ended, so a file that holds no JSON object leaves the timeline
    // shown and its pose untouched.
    if (!document.isObject()) {
        reportFileError(info, "Cannot load the timeline: [" + path + "] holds no timeline.");
        return false;
    }
    // The tracks shown go: what they posed comes back first.
    endTimelinePreview();
    try {
        // Its mistakes (an unknown track, a value of another kind) are named
        // in its file.
        const oska::AssetSourceFile source(path);
        info.timeline->readJson(document);
    } catch (const std::exception&) {
        reportFileError(info, "Cannot load the timeline: a track of [" + path + "] is malformed.");
        return false;
    }
    info.path = path;
    // Taken from the timeline as read and not from the file's own text: other spacing in a
    // hand-written file would otherwise make it count as edited at once.
    info.savedText = timelineText(*info.timeline);
    info.selectedTrack = -1;
    info.selectedItem = -1;
    return true;
}

bool newTimelineFile(TimelineEditorInfo& info, const std::string& chosen) {
    if (!info.timeline) return false;
    // The name is tested before anything is cleared, so a bad choice costs no keys.
    if (timelineFilePath(chosen).empty()) {
        reportFileError(info, "Cannot make a new timeline: [" + chosen + "] is not a file name.");
        return false;
    }
    endTimelinePreview();
    // The timeline is emptied in place and stays attached to its entity. It is then written at
    // once, so the new file exists before the first key is set.
    info.timeline->clear();
    info.selectedTrack = -1;
    info.selectedItem = -1;
    return saveTimelineFile(info, chosen);
}

// The answer comes in a later frame: the window's record is looked up again
// then (it lives as long as the program).
// Keys not saved are dropped only on the designer's word.
void timelineNewAnimation(TimelineEditorInfo& info) {
    // There are two steps, the question about unsaved keys and then the file chooser, and either
    // can stop the action. Only g_info is tested for unsaved keys, so for another record no kind
    // of unsaved work is named.
    TimelineEditorInfo* target = &info;
    unlessUnsavedWork(nullptr, &info == &g_info ? TIMELINE_KEYS : 0u, "A new animation", "New Without Saving",
                      [target] {
                          chooseTimelineFile(true, "New Animation",
                                             [target](const std::string& path) { newTimelineFile(*target, path); });
                      });
}

void timelineLoadAnimation(TimelineEditorInfo& info) {
    TimelineEditorInfo* target = &info;
    unlessUnsavedWork(nullptr, &info == &g_info ? TIMELINE_KEYS : 0u, "Loading an animation", "Load Without Saving",
                      [target] {
                          chooseTimelineFile(false, "Load Animation",
                                             [target](const std::string& path) { loadTimelineFile(*target, path); });
                      });
}

void timelineSaveAnimation(TimelineEditorInfo& info, bool askForPath) {
    // A timeline that has no file yet goes on to the dialog even for the plain Save entry.
    if (!askForPath && !info.path.empty()) {
        saveTimelineFile(info, info.path);
        return;
    }
    TimelineEditorInfo* target = &info;
    chooseTimelineFile(true, "Save Animation", [target](const std::string& path) { saveTimelineFile(*target, path); });
}

// ---- the window -------------------------------------------------------------------------------

namespace {

void drawMenuBar(TimelineEditorInfo& info) {
    // ImGui wants EndMenuBar only after a BeginMenuBar that returned true, hence the return
    // without it.
    if (!ImGui::BeginMenuBar()) return;
    if (ImGui::BeginMenu("Assets")) {
        if (ImGui::MenuItem("New Animation")) timelineNewAnimation(info);
        if (ImGui::MenuItem("Load Animation")) timelineLoadAnimation(info);
        if (ImGui::MenuItem("Save Animation")) timelineSaveAnimation(info, false);
        if (ImGui::MenuItem("Save Animation As")) timelineSaveAnimation(info, true);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Edit")) ImGui::EndMenu();
    if (ImGui::BeginMenu("Settings")) {
        // The drag field has no limits of its own, so the value is clamped after each change. The
        // lower bound also keeps the zoom above zero, which matters because mouse positions are
        // divided by the pixels per second made from it.
        if (ImGui::DragFloat("Zoom", &g_view.zoom, 0.01f)) g_view.zoom = std::clamp(g_view.zoom, 0.5f, 5.0f);
        ImGui::Checkbox("Snap", &g_view.snap);
        if (g_view.snap && ImGui::DragFloat("Snap Amount", &g_view.snapAmount, 0.01f))
            g_view.snapAmount = std::clamp(g_view.snapAmount, 0.05f, 2.0f);
        ImGui::EndMenu();
    }
    ImGui::TextDisabled("%s", info.path.empty() ? "(not saved)" : info.path.c_str());
    ImGui::EndMenuBar();
}

void drawFileErrorBox(TimelineEditorInfo& info) {
    // OpenPopup must run in the same ID scope as BeginPopupModal, so a file error only raises a
    // flag and the popup is opened here. The flag falls at once; the popup stays open by itself
    // until OK.
    if (info.showFileError) {
        ImGui::OpenPopup("Timeline File Error");
        info.showFileError = false;
    }
    if (ImGui::BeginPopupModal("Timeline File Error", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(info.fileError.c_str());
        if (ImGui::Button("OK")) {
            info.fileError.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void drawTrackMenu(TimelineEditorInfo& info) {
    if (!ImGui::BeginPopup("Track Menu")) return;
    // The menu acts on the selected track and not on the row it is drawn in. The two agree because
    // the right click selects the row before it opens the popup.
    oska::TimelineTrack* track = info.selectedTrackPtr();
    const int index = info.selectedTrack;
    if (track == nullptr) {
        // BeginPopup returned true, so EndPopup is due on this way out as well.
        ImGui::EndPopup();
        return;
    }
    const int count = static_cast<int>(info.timeline->numTracks());
    // While a track records it can be moved, but not converted, switched off or deleted.
    if (!track->recording) {
        if (ImGui::BeginMenu("Change Type")) {
            if (track->getType() != oska::TrackType::Clips && ImGui::MenuItem("Clips"))
                timelineConvertTrack(info, index, static_cast<int>(oska::TrackType::Clips));
            if (track->getType() != oska::TrackType::Keyframes && ImGui::MenuItem("Keyframes"))
                timelineConvertTrack(info, index, static_cast<int>(oska::TrackType::Keyframes));
            ImGui::EndMenu();
        }
        if (ImGui::MenuItem("Toggle Active")) {
            timelineToggleTrack(info, index);
            ImGui::CloseCurrentPopup();
        }
    }
    if (index > 0 && ImGui::MenuItem("Move Up")) timelineMoveTrack(info, index, -1);
    if (index + 1 < count && ImGui::MenuItem("Move Down")) timelineMoveTrack(info, index, 1);
    // The track pointer is stale once the track moved; the index is not.
    oska::TimelineTrack* current = info.selectedTrackPtr();
    if (current != nullptr && !current->recording && ImGui::MenuItem("Delete Track"))
        timelineDeleteTrack(info, info.selectedTrack);
    ImGui::EndPopup();
}

// A track's row: as tall as a button at the GUI font.
float rowHeight() { return std::max(kMinRowHeight, ImGui::GetFrameHeight()); }

// A button's width for its label at the GUI font.
float buttonWidth(const char* label) {
    return ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// The track list's columns: the names as wide as the longest, then REC (active
// tracks only) and KEY; an inactive track's name reaches over REC's place.
struct TrackListColumns {
    float name = 0.0f;
    float rec = 0.0f;
    float key = 0.0f;
    float list = 0.0f;  // the bordered child's whole width
};

// The width holds three columns, the two gaps between them and the padding on both sides. Names of
// 160, buttons of 40 each, gaps of 8 and padding of 8 make 160 + 80 + 16 + 16 = 272 pixels.
TrackListColumns trackListColumns(oska::Timeline& timeline) {
    const ImGuiStyle& style = ImGui::GetStyle();
    TrackListColumns columns;
    columns.name = ImGui::GetFontSize() * kMinTrackNameEms;
    for (std::uint64_t i = 0; i < timeline.numTracks(); ++i)
        if (const oska::TimelineTrack* track = timeline.getTrack(i); track != nullptr)
            columns.name = std::max(columns.name,
                                    ImGui::CalcTextSize(track->name.c_str()).x + 2.0f * style.FramePadding.x);
    columns.rec = buttonWidth("REC");
    columns.key = buttonWidth("KEY");
    // The child is as tall as its rows: it shows no vertical scroll bar.
    columns.list = columns.name + columns.rec + columns.key + 2.0f * style.ItemSpacing.x + 2.0f * style.WindowPadding.x;
    return columns;
}

// Returns the list's vertical scroll.
float drawTrackList(TimelineEditorInfo& info, oska::TweenAnimationSystem& tweens, const TrackListColumns& columns) {
    oska::Timeline& timeline = *info.timeline;
    ImGui::BeginChild("Track List", ImVec2(columns.list, g_trackListHeight + 30.0f), true);
    const std::uint64_t count = timeline.numTracks();
    // A copy and not a reference: after each row it is compared with the timeline's current
    // handles to see whether the row's menu changed the list.
    const std::vector<oska::TrackHandle> handles = timeline.trackHandles();
    // One screen height per track, which drawTimelineView reads later in the same frame to put
    // each track's items beside its name.
    info.trackRowY.assign(count, 0.0f);
    const float buttonHeight = rowHeight();
    const float selectableHeight = buttonHeight - ImGui::GetStyle().FramePadding.y;
    // Name, REC and the gap between them, so that KEY keeps its column in inactive rows: 160 + 40
    // + 8 = 208 pixels.
    const float inactiveName = columns.name + columns.rec + ImGui::GetStyle().ItemSpacing.x;
    for (std::uint64_t i = 0; i < count; ++i) {
        oska::TimelineTrack* track = timeline.trackFromHandle(timeline.trackHandles()[i]);
        if (track == nullptr) continue;
        const int index = static_cast<int>(i);
        const bool active = timeline.isTrackActive(i);
        ImGui::PushID(index);
        info.trackRowY[i] = ImGui::GetCursorScreenPos().y - 2.0f;
        // Kept for the whole row: the REC button below may flip the track's flag, and the style
        // colours pushed must be popped by the state the row began with.
        const bool recording = track->recording;
        if (recording) {
            ImGui::PushStyleColor(ImGuiCol_Separator, kRecording);
            ImGui::Separator();
        }
        const ImGuiSelectableFlags flags = active ? 0 : ImGuiSelectableFlags_Disabled;
        if (ImGui::Selectable(track->name.c_str(), info.selectedTrack == index, flags,
                              ImVec2(active ? columns.name : inactiveName, selectableHeight)))
            info.selectTrack(index);
        if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
            info.selectTrack(index);
            ImGui::OpenPopup("Track Menu");
        }
        if (active) {
            ImGui::SameLine();
            if (recording) {
                ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.9f, 0.1f, 0.2f, 0.8f));
                ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1.0f, 0.1f, 0.1f, 1.0f));
                ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.4f, 0.1f, 0.2f, 0.6f));
            }
            const bool toggle = ImGui::Button("REC", ImVec2(columns.rec, buttonHeight));
            if (recording) ImGui::PopStyleColor(3);
            if (toggle) {
                track->setRecording(!recording);
                // Recording takes what changes on the entity while the
                // timeline shows on it.
                if (!recording) beginPreview(info, tweens);
            }
        }
        ImGui::SameLine();
        if (ImGui::Button("KEY", ImVec2(columns.key, buttonHeight))) {
            // The key is set at the play head. This needs neither a preview nor an active track,
            // since addKey can read the attached entity directly.
            info.selectTrack(index);
            info.addKey(*track, timeline.currentTime(), tweens);
        }
        if (recording) {
            ImGui::Separator();
            ImGui::PopStyleColor();
        }
        // The popup lives in the track's ID scope, where the right click opened it.
        drawTrackMenu(info);
        ImGui::PopID();
        // A track moved, went or changed pools: the rest is drawn next frame.
        if (timeline.numTracks() != count ||
            !std::equal(handles.begin(), handles.end(), timeline.trackHandles().begin(),
                        [](const oska::TrackHandle& a, const oska::TrackHandle& b) {
                            return a.handle == b.handle && a.active == b.active;
                        }))
            break;
    }
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo("##Add Track", "<Add Track>")) {
        for (const oska::TimelineGenerator& generator : tweens.generators) {
            if (ImGui::Selectable(generator.path.c_str(), false))
                addTrackFromGenerator(timeline, tweens, generator.path);
        }
        ImGui::EndCombo();
    }
    // The cursor now stands below the last row, so its position is the height of the content.
    g_trackListHeight = ImGui::GetCursorPosY();
    // Read before EndChild, because the scroll asked for is that of the current window.
    const float scroll = ImGui::GetScrollY();
    ImGui::EndChild();
    return scroll;
}

// The times of the dragged item when the drag began: items follow the
// mouse's whole movement since the press, so no rounding piles up.
struct DragAnchor {
    float start = 0.0f;
    float end = 0.0f;
};
// One anchor serves clips, edges and keyframes, as the GUI has only one active item at a time. For
// an edge or a keyframe both times are equal and only the start is read.
DragAnchor g_anchor;
// The time under the mouse when a row's menu was opened.
float g_menuTime = 0.0f;

// The mouse's movement since the press, in seconds.
float dragSeconds(float pixelsPerSecond) {
    // At 100 pixels per second a movement of 50 pixels is half a second. ImGui still reports the
    // movement in the frame of the release, and the code that places a released item relies on
    // that.
    return ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f).x / pixelsPerSecond;
}

// The item drawing of one track row of the time line.
struct RowContext {
    TimelineEditorInfo& info;
    oska::TweenAnimationSystem& tweens;
    ImDrawList* draw;
    // Screen position of time 0, which lies left of the view once it is scrolled. An item at time
    // t is drawn at originX + t * pixelsPerSecond.
    float originX;
    float pixelsPerSecond;
    float cursorTime;
    float left;
    float right;
    // A deletion is only noted while the rows are drawn, and drawTimelineView carries it out after
    // its loop. Removing at once would shorten the item list under the loop that walks it. -1
    // means nothing to delete.
    int removeTrack = -1;
    int removeItem = -1;
    // Whether an item of the current row is under the mouse: hover tests
    // look at rectangles only, so the row's own button yields to its items.
    bool itemHovered = false;
};

void drawClips(RowContext& rc, oska::TimelineTrack& track, int trackIndex, float rowY) {
    oska::Timeline& timeline = *rc.info.timeline;
    auto& clips = track.trackData.clips();
    const float m = rc.pixelsPerSecond;
    for (std::size_t c = 0; c < clips.size(); ++c) {
        oska::TimelineClip& clip = clips[c];
        const int itemIndex = static_cast<int>(c);
        const bool selected = rc.info.selectedTrack == trackIndex && rc.info.selectedItem == itemIndex;
        const float x0 = rc.originX + clip.startTime * m;
        const float x1 = rc.originX + clip.endTime * m;
        const float y0 = rowY;
        const float y1 = rowY + rowHeight();
        rc.draw->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), color(kClipBody));
        rc.draw->AddLine(ImVec2(x0, y0), ImVec2(x1, y0), color(kClipLight), 1.0f);
        rc.draw->AddLine(ImVec2(x0 + 1.0f, y0), ImVec2(x0 + 1.0f, y1), color(kClipLight), 2.0f);
        rc.draw->AddLine(ImVec2(x0, y1 - 1.0f), ImVec2(x1, y1 - 1.0f), color(kClipDark), 1.0f);
        rc.draw->AddLine(ImVec2(x1 - 1.0f, y0), ImVec2(x1 - 1.0f, y1), color(kClipDark), 1.0f);
        if (selected) rc.draw->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), color(kHighlight));
        const float arrowY = y1 - 6.0f;
        const ImU32 black = IM_COL32(0, 0, 0, 255);
        rc.draw->AddCircleFilled(ImVec2(x0 + 4.0f, arrowY), 2.5f, black, 12);
        rc.draw->AddLine(ImVec2(x0 + 4.0f, arrowY), ImVec2(x1 - 4.0f, arrowY), black, 1.0f);
        rc.draw->AddLine(ImVec2(x1 - 4.0f, arrowY), ImVec2(x1 - 7.0f, arrowY - 3.0f), black, 2.0f);
        rc.draw->AddLine(ImVec2(x1 - 4.0f, arrowY), ImVec2(x1 - 7.0f, arrowY + 3.0f), black, 2.0f);

        ImGui::PushID(itemIndex);
        // Ten pixels at each end are left to the edge grabbers. A clip drawn from 400 to 550 has
        // its body button from 410 to 540. One narrower than 21 pixels keeps a body of 1 pixel, so
        // the button is never empty.
        const float bodyWidth = std::max(1.0f, (x1 - x0) - 20.0f);
        rectButton("Clip Drag", oska::Rect2f(x0 + 10.0f, y0, x0 + 10.0f + bodyWidth, y1));
        rc.itemHovered |= ImGui::IsItemHovered();
        if (ImGui::IsItemActivated()) {
            rc.info.selectedTrack = trackIndex;
            rc.info.selectedItem = itemIndex;
            g_anchor = DragAnchor{clip.startTime, clip.endTime};
        }
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetTooltip("duration: %f", static_cast<double>(clip.endTime - clip.startTime));
        // In the frame of the release the item is no longer active, yet the last movement still
        // has to be applied, so both cases are handled together.
        const bool released = ImGui::IsItemDeactivated();
        if (ImGui::IsItemActive() || released) {
            // The length comes from the anchor, so moving a clip cannot change it. Snapping waits
            // for the release: a clip from 1 to 3 moved by 0.6 shows at 1.6 and, with an amount of
            // 0.5, lands at 1.5 to 3.5.
            const float duration = g_anchor.end - g_anchor.start;
            clip.startTime = clampClipStart(g_anchor.start + dragSeconds(m), duration, timeline.length());
            if (released) clip.startTime = snapTime(clip.startTime);
            clip.endTime = clip.startTime + duration;
        }
        if (ImGui::BeginPopupContextItem("clip menu")) {
            // New clips take the entity's present value, so without an entity or a sampler the
            // menu offers only the deletion.
            if (void* target = sampledTarget(rc.info); track.sampler && target != nullptr) {
                const oska::Variant value = track.sampler(target);
                try {
                    if (ImGui::MenuItem("Add After"))
                        rc.info.selectedItem =
                            static_cast<int>(track.addAfter(c, oska::EaseType::LINEAR, value, value, 1.0f));
                    if (ImGui::MenuItem("Add Before"))
                        rc.info.selectedItem =
                            static_cast<int>(track.addBefore(c, oska::EaseType::LINEAR, value, value, 1.0f));
                } catch (const oska::BadCast&) {
                    OSKA_ERROR("The track [%s] refused the new clip.", track.name.c_str());
                }
            }
            if (ImGui::MenuItem("Delete Clip")) {
                rc.removeTrack = trackIndex;
                rc.removeItem = itemIndex;
            }
            ImGui::EndPopup();
        }
        // The clip list may have grown above; the reference is taken again.
        oska::TimelineClip& edge = track.trackData.clips()[c];
        // Both edges go through the same code, side 0 being the start. Their buttons lie where the
        // clip was drawn at the top of this pass, so a change made above shows under them in the
        // next frame.
        for (int side = 0; side < 2; ++side) {
            const float gx = side == 0 ? x0 : x1 - 10.0f;
            rectButton(side == 0 ? "Grabber0" : "Grabber1", oska::Rect2f(gx, y0, gx + 10.0f, y1));
            rc.itemHovered |= ImGui::IsItemHovered();
            float& time = side == 0 ? edge.startTime : edge.endTime;
            if (ImGui::IsItemActivated()) g_anchor = DragAnchor{time, time};
            if (ImGui::IsItemHovered() || ImGui::IsItemActive())
                ImGui::SetTooltip("%f seconds", static_cast<double>(time));
            const bool released = ImGui::IsItemDeactivated();
            // No limit applies while the edge is held; finishClipResize puts the two ends in order
            // on release.
            if (ImGui::IsItemActive() || released) time = g_anchor.start + dragSeconds(m);
            if (released) finishClipResize(edge);
        }
        ImGui::PopID();
    }
}

void drawKeyframes(RowContext& rc, oska::TimelineTrack& track, int trackIndex, float rowY) {
    auto& keys = track.trackData.keyframes();
    const float m = rc.pixelsPerSecond;
    // A dragged keyframe keeps its place in the list until it is released. Sorting it during the
    // drag would change the indices that serve as the buttons' IDs, and the drag would pass to
    // another key.
    int moved = -1;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        oska::TimelineKeyframe& key = keys[k];
        const int itemIndex = static_cast<int>(k);
        const ImVec2 centre(rc.originX + key.time * m, rowY + 0.5f * rowHeight());
        // With four segments the circle comes out as a diamond.
        rc.draw->AddCircleFilled(centre, 5.0f, color(kKeyframeFill), 4);
        rc.draw->AddCircle(centre, 6.0f, color(kKeyframeRing), 4);
        if (rc.info.selectedTrack == trackIndex && rc.info.selectedItem == itemIndex)
            rc.draw->AddCircle(centre, 9.0f, color(kHighlight), 12);
        ImGui::PushID(itemIndex);
        rectButton("Keyframe Grabber",
                   oska::Rect2f(centre.x - 5.0f, centre.y - 5.0f, centre.x + 5.0f, centre.y + 5.0f));
        rc.itemHovered |= ImGui::IsItemHovered();
        if (ImGui::IsItemActivated()) {
            rc.info.selectedTrack = trackIndex;
            rc.info.selectedItem = itemIndex;
            g_anchor = DragAnchor{key.time, key.time};
        }
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetTooltip("%f seconds", static_cast<double>(key.time));
        const bool released = ImGui::IsItemDeactivated();
        if (ImGui::IsItemActive() || released) key.time = g_anchor.start + dragSeconds(m);
        if (released) moved = itemIndex;
        if (ImGui::BeginPopupContextItem("keyframe menu")) {
            if (ImGui::MenuItem("Delete Keyframe")) {
                rc.removeTrack = trackIndex;
                rc.removeItem = itemIndex;
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    if (moved >= 0) {
        // The snapped time is kept in a variable because the search below looks for exactly this
        // value.
        const float time = snapTime(keys[static_cast<std::size_t>(moved)].time);
        track.moveKeyframe(static_cast<std::uint64_t>(moved), time);
        // The keyframe took its place in time order.
        const auto& now = track.trackData.keyframes();
        // The exact comparison relies on moveKeyframe storing the time unchanged. When several
        // keyframes share that time, the last of them becomes the selected one.
        for (std::size_t k = 0; k < now.size(); ++k)
            if (now[k].time == time) rc.info.selectedItem = static_cast<int>(k);
    }
}

// Returns the view's horizontal scroll.
float drawTimelineView(TimelineEditorInfo& info, oska::TweenAnimationSystem& tweens, float trackListScroll) {
    oska::Timeline& timeline = *info.timeline;
    // Fixed for the whole frame: a turn of the wheel below changes the zoom, but these rows are
    // still drawn at the old scale, and the new one starts with the next frame's view.
    const float m = g_view.zoom * kPixelsPerSecond;
    // The rest of the width but the clip details' column, never narrower than
    // a usable minimum.
    const float fontSize = ImGui::GetFontSize();
    const float width = std::max(fontSize * kMinTimelineWidthEms, ImGui::GetContentRegionAvail().x -
                                                                       fontSize * kClipInfoWidthEms -
                                                                       ImGui::GetStyle().ItemSpacing.x);
    // Must come before BeginChild, to which it applies. The width sets how far the view scrolls
    // sideways; a height of 0 leaves that side to ImGui.
    ImGui::SetNextWindowContentSize(ImVec2(timelineContentWidth(timeline.length(), g_view.zoom), 0.0f));
    ImGui::BeginChild("Timeline View", ImVec2(width, g_trackListHeight + 30.0f), true,
                      ImGuiWindowFlags_HorizontalScrollbar);
    // The view follows the list's vertical scroll every frame, which keeps the rows level with
    // their names.
    ImGui::SetScrollY(trackListScroll);
    const ImVec2 childPos = ImGui::GetWindowPos();
    const float scrollX = ImGui::GetScrollX();
    const float originX = childPos.x - scrollX;
    const float left = childPos.x;
    const float right = childPos.x + ImGui::GetWindowWidth();
    // The values follow the order of the fields, and the fields not given keep their defaults. The
    // cursor time counts the scrolled part: 250 pixels into a view scrolled by 150, at 100 pixels
    // per second, is second 4.
    RowContext rc{info,    tweens, ImGui::GetWindowDrawList(),
                  originX, m,      (ImGui::GetIO().MousePos.x - childPos.x + scrollX) / m,
                  left,    right};
    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0.0f)
        g_view.zoom = std::clamp(g_view.zoom + 0.2f * ImGui::GetIO().MouseWheel, 0.5f, 5.0f);

    const std::uint64_t count = timeline.numTracks();
    // The second bound matters in the frame in which a track was added from the list's combo box:
    // it has no row position yet and must wait for the next frame.
    for (std::uint64_t i = 0; i < count && i < info.trackRowY.size(); ++i) {
        oska::TimelineTrack* track = timeline.trackFromHandle(timeline.trackHandles()[i]);
        if (track == nullptr) continue;
        const int index = static_cast<int>(i);
        const float rowY = info.trackRowY[i];
        ImGui::PushID(index);
        rc.draw->AddRectFilled(ImVec2(left, rowY), ImVec2(right, rowY + rowHeight()), kRowBackground);
        rc.itemHovered = false;
        switch (track->getType()) {
            case oska::TrackType::Clips:
                drawClips(rc, *track, index, rowY);
                break;
            case oska::TrackType::Keyframes:
                drawKeyframes(rc, *track, index, rowY);
                break;
            default:
                for (std::uint64_t k = 0; k < track->numItems(); ++k) ImGui::TextUnformatted("An error has occured");
                break;
        }
        // After the items: the first item under the mouse takes it, so the
        // row's own button gets only what no item covers.
        if (rectButton("Context Btn", oska::Rect2f(left, rowY, right, rowY + rowHeight()))) info.selectTrack(index);
        if (!rc.itemHovered && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
            // "Add At Cursor" adds where the menu was opened, not where the
            // mouse is when the entry is chosen.
            g_menuTime = rc.cursorTime;
            ImGui::OpenPopup("track menu");
        }
        if (ImGui::BeginPopup("track menu")) {
            info.selectTrack(index);
            // None when the entity, the sampler or the component is missing; the menu then opens
            // without entries.
            const oska::Variant value = sampleTrack(info, *track, tweens);
            if (!value.isNone()) {
                if (ImGui::MenuItem("Add At Cursor")) info.selectedItem = addItemAt(*track, value, g_menuTime);
                if (ImGui::MenuItem("Add At Scrubber"))
                    info.selectedItem = addItemAt(*track, value, timeline.currentTime());
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    // One note is enough, since only one menu entry can be chosen in a frame.
    if (rc.removeTrack >= 0) {
        if (oska::TimelineTrack* track = timeline.trackFromHandle(timeline.trackHandles()[rc.removeTrack]))
            track->removeItem(static_cast<std::uint64_t>(rc.removeItem));
        info.selectedItem = -1;
    }
    ImGui::EndChild();
    return scrollX;
}

// True when the scrubber or the ruler moved the play head.
bool drawRulerAndScrubber(oska::Timeline& timeline, const ImVec2& viewMin, const ImVec2& viewMax, float scrollX) {
    const float m = g_view.zoom * kPixelsPerSecond;
    const float font = ImGui::GetFontSize();
    const float originX = viewMin.x - scrollX;
    const float top = viewMin.y;
    const float bottom = viewMax.y;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The ruler reaches two font heights above the view, the room that windowTimelineEditor keeps
    // free. Clipping stops labels and grid lines of a scrolled view from running over the track
    // list.
    draw->PushClipRect(ImVec2(viewMin.x, top - 2.0f * font), ImVec2(viewMax.x, bottom), true);
    draw->AddLine(ImVec2(viewMin.x, top), ImVec2(viewMax.x, top), ImGui::GetColorU32(ImGuiCol_Button), 3.0f);
    const ImU32 strong = ImGui::GetColorU32(ImGuiCol_SeparatorActive);
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_Separator);
    // Only the seconds in sight are drawn: scrolled by 250 pixels in a view 600 wide, at 100
    // pixels per second, they run from floor(2.5) = 2 to ceil(8.5) = 9.
    const int firstSecond = static_cast<int>(std::floor(scrollX / m));
    const int lastSecond = static_cast<int>(std::ceil((scrollX + (viewMax.x - viewMin.x)) / m));
    for (int s = firstSecond; s <= lastSecond; ++s) {
        const float x = originX + static_cast<float>(s) * m;
        draw->AddText(ImVec2(x, top - 2.0f * font), IM_COL32(255, 255, 255, 255),
                      std::to_string(s).append("s").c_str());
        for (int t = 0; t < 6; ++t) {
            const float tx = x + static_cast<float>(t) * m / 6.0f;
            // Each tick goes on down through the rows as a grid line; those at a third and two
            // thirds of the second use the weaker colour.
            draw->AddLine(ImVec2(tx, top - kTickHeights[t] * font), ImVec2(tx, bottom),
                          (t == 2 || t == 4) ? weak : strong, 1.0f);
        }
    }
    const float sx = originX + timeline.currentTime() * m;
    const ImVec2 headMin(sx - 4.5f, top - 3.0f - 1.4f * font);
    const ImVec2 headMax(sx + 4.5f, top - 3.0f);
    draw->AddRectFilled(headMin, headMax, color(kScrubberFill), 2.0f, ImDrawFlags_RoundCornersAll);
    draw->AddRect(headMin, headMax, color(kScrubberLine), 2.0f, ImDrawFlags_RoundCornersAll);
    draw->AddLine(ImVec2(sx, headMax.y), ImVec2(sx, bottom), color(kScrubberLine), 2.0f);
    const float ex = originX + timeline.length() * m;
    draw->AddLine(ImVec2(ex, top - 1.4f * font), ImVec2(ex, bottom), IM_COL32(0, 255, 0, 255), 2.0f);
    draw->PopClipRect();

    // The scrubber head and the ruler band seek.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    const float cursorTime = (ImGui::GetIO().MousePos.x - viewMin.x + scrollX) / m;
    bool seeked = false;
    // The head's button comes before the ruler band's, so where the two overlap the head takes the
    // mouse.
    rectButton("Scrubber Drag", oska::Rect2f(headMin.x, headMin.y, headMax.x, headMax.y));
    if (ImGui::IsItemActive()) {
        ImGui::SetTooltip("seek time: %f", static_cast<double>(timeline.currentTime()));
        // Dragging starts only past ImGui's drag threshold, so a plain click on the head does not
        // shift the play head to the mouse.
        if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            timeline.seek(cursorTime);
            seeked = true;
        }
    }
    // Letting go of the head puts the play head on the snap grid. A seek from the band below stays
    // where the mouse is.
    if (ImGui::IsItemDeactivated() && g_view.snap) {
        timeline.seek(snapTime(timeline.currentTime()));
        seeked = true;
    }
    rectButton("Scrubber Click", oska::Rect2f(viewMin.x, top - 2.0f * font, viewMax.x, top));
    if (ImGui::IsItemActive()) {
        timeline.seek(cursorTime);
        seeked = true;
    }
    // The buttons were placed by screen position; the cursor goes back so that whatever is drawn
    // next keeps its place.
    ImGui::SetCursorScreenPos(saved);
    return seeked;
}

// "Stop" and "Keep Pose" beside the transport, for a preview that shows.
void drawPreviewControls() {
    ImGui::SameLine();
    ImGui::BeginDisabled(!g_preview.on);
    if (ImGui::Button("Stop")) {
        endTimelinePreview();
        // The timeline has no target any more at this point, so going back to 0 moves the play
        // head and not the entity.
        if (g_info.timeline) g_info.timeline->seek(0.0f);
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Ends the preview: the entity takes back its own values.");
    ImGui::SameLine();
    if (ImGui::Button("Keep Pose")) keepTimelinePose();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("The pose shown becomes the entity's own: an edit of the level, undone with Ctrl+Z.");
    ImGui::EndDisabled();
    if (g_preview.on) {
        ImGui::SameLine();
        ImGui::TextDisabled("Preview: not part of the level");
    }
}

}  // namespace

namespace {

// "Attach Timeline To" the first entity selected. A timeline with keys not
// saved is let go only when the designer says so.
void offerAttachTimeline(TimelineEditorInfo& info, Editor& editor, oska::Engine& engine) {
    if (editor.isSelectionEmpty()) {
        ImGui::TextUnformatted("To get started using the timeline please select an Entity");
        return;
    }
    const SelectionItem& first = editor.selection.items.front();
    if (first.kind() != SelectionItem::Entity || first.entity() == nullptr) {
        ImGui::TextUnformatted("The (first) item you have selected is not an entity.");
        return;
    }
    oska::Entity* entity = first.entity();
    const std::string label = "Attach Timeline To '" + entity->name() + "'";
    if (!ImGui::Button(label.c_str())) return;
    if (&info != &g_info || !timelineHasUnsavedEdits()) {
        attachTimeline(info, engine, entity);
        return;
    }
    const std::string text = unsavedTimelineLine() + "\nAttaching a new timeline drops them.\n\nCancel (Enter) keeps them.";
    // The question may be answered frames later, when the entity may be gone, so a handle goes
    // into the callback and is tested there. The record is captured by reference, which holds
    // because only g_info gets this far.
    const oska::EntityHandle handle(entity);
    editorServices().caution("Unsaved Timeline", text.c_str(), "Attach Without Saving", [&info, handle](bool drop) {
        oska::Engine* running = oska::getEngine();
        if (drop && running && handle.get()) attachTimeline(info, *running, handle.get());
    });
}

}  // namespace

const char* timelineEntityGoneText() {
    // The first text is for an entity that an undo can still bring back. If the entity is missing
    // and the history was emptied since it was last seen, say 3 clearings now against 2 noted, no
    // undo can return it and the second text is shown.
    return g_info.entity.get() || g_clearingsSeen == historyClearings() ? kTimelineEntityGone : kTimelineEntityLost;
}

void windowTimelineEditor(Editor& editor, oska::Engine& engine) {
    TimelineEditorInfo& info = g_info;
    // While the entity is there, an emptied history has taken nothing of it.
    if (info.entity.get()) g_clearingsSeen = historyClearings();
    // The entity is followed even while the window is closed, so the tween
    // system never writes into an entity that went away.
    if (info.timeline) {
        // The entity previewed is gone (deleted): there is nothing to put
        // back, and nothing shows. Brought back (an undo), it is the
        // timeline's entity again, and a new preview can show on it.
        if (g_preview.on && !g_preview.target.get()) stopPosing();
        // Only a preview poses the entity.
        if (g_preview.on)
            info.timeline->setTargetEntity(g_preview.target.get());
        else
            info.timeline->setTarget(nullptr);
    }
    // Closing the window ends a preview.
    if (!editor.windows[WINDOW_TIMELINE_EDITOR].open) {
        // Every way out of this function calls endWindow, also this one, where beginWindow has not
        // run.
        endTimelinePreview();
        endWindow(editor.windows, WINDOW_TIMELINE_EDITOR);
        return;
    }
    // In the editor's own mode the engine's systems stand still; a previewed
    // timeline is played, recorded and applied here (also while the window
    // is folded) so the transport, the scrubber and REC show on the entity.
    if (info.timeline && g_preview.on) {
        if (oska::TweenAnimationSystem* running = engine.findSystem<oska::TweenAnimationSystem>()) {
            // Must run before the update: a track added or switched on since the last frame has to
            // have its original value held before the timeline poses it for the first time.
            holdPreviewValues(*info.timeline, *running);
            if (engine.getMode() == oska::MODE_EDITOR)
                running->updateTimeline(*info.timeline, ImGui::GetIO().DeltaTime);
        }
    }
    // The time line wants width: the first time the window shows it reaches
    // along the strip below the Game View as far as the GUI font asks.
    const ImVec2 firstSize(ImGui::GetFontSize() * kFirstWidthEms, ImGui::GetFontSize() * kFirstHeightEms);
    if (!beginWindow(editor.windows, WINDOW_TIMELINE_EDITOR, ImGuiWindowFlags_MenuBar, firstSize)) {
        endWindow(editor.windows, WINDOW_TIMELINE_EDITOR);
        return;
    }
    oska::TweenAnimationSystem* tweens = tweenSystem(engine);
    if (tweens == nullptr) {
        endWindow(editor.windows, WINDOW_TIMELINE_EDITOR);
        return;
    }
    if (!info.timeline) {
        offerAttachTimeline(info, editor, engine);
        endWindow(editor.windows, WINDOW_TIMELINE_EDITOR);
        return;
    }

    drawMenuBar(info);
    drawFileErrorBox(info);
    if (!info.timeline) {  // a menu action may have let it go
        endWindow(editor.windows, WINDOW_TIMELINE_EDITOR);
        return;
    }
    // Deleted, the entity takes no keys and shows nothing until it is back.
    // Meanwhile another entity may take a new timeline.
    if (!info.entity.get()) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.3f, 1.0f), "%s", timelineEntityGoneText());
        ImGui::PopTextWrapPos();
        // The button may replace the timeline at once, or only in a later frame if the question
        // about unsaved keys comes first. Comparing pointers tells the two apart.
        const oska::Timeline* before = info.timeline.get();
        offerAttachTimeline(info, editor, engine);
        if (info.timeline.get() != before) {  // the new one shows from the next frame
            endWindow(editor.windows, WINDOW_TIMELINE_EDITOR);
            return;
        }
    }
    // The reference is taken only now, because the menus and the attach button above could have
    // replaced the timeline.
    oska::Timeline& timeline = *info.timeline;
    validateTimelineSelection(info);
    // Moving the play head shows the timeline on the entity.
    if (drawTimelineTransport(timeline)) beginPreview(info, *tweens);
    drawPreviewControls();

    // The two fields and the gap between them fill 300 pixels: with a gap of 8 each field is 146
    // wide, and 146 + 8 + 146 = 300.
    const float fieldWidth = 150.0f - ImGui::GetStyle().ItemSpacing.x * 0.5f;
    float length = timeline.length();
    ImGui::SetNextItemWidth(fieldWidth);
    // Equal limits mean no limits to DragFloat, so a length dragged below zero is cut to 0 here.
    // The speed is handed on as entered.
    if (ImGui::DragFloat("##timeline_length", &length, 0.2f, 0.0f, 0.0f, "Length %.1fs"))
        timeline.setLength(std::max(0.0f, length));
    ImGui::SameLine();
    float speed = timeline.speed();
    ImGui::SetNextItemWidth(fieldWidth);
    if (ImGui::DragFloat("##timeline_speed", &speed, 0.2f, 0.0f, 0.0f, "Speed %.1fx")) timeline.setSpeed(speed);

    // Room above the time line for the ruler's labels and the scrubber head.
    ImGui::Dummy(ImVec2(1.0f, 2.0f * ImGui::GetFontSize()));
    // Drawn before the view, which needs the row positions, the height and the scroll that this
    // call produces.
    const float trackListScroll = drawTrackList(info, *tweens, trackListColumns(timeline));
    ImGui::SameLine();
    const ImVec2 viewMin = ImGui::GetCursorScreenPos();
    const float scrollX = drawTimelineView(info, *tweens, trackListScroll);
    // This speaks of the item drawn last, the view's child window, so it must be read before
    // anything else is drawn.
    const ImVec2 viewMax = ImGui::GetItemRectMax();
    ImGui::SameLine();
    ImGui::BeginChild("Clip Info", ImVec2(0.0f, g_trackListHeight + 30.0f), true);
    // Looked up again after the list and the view, either of which may have removed the selected
    // track or item in this frame.
    if (oska::TimelineTrack* track = info.selectedTrackPtr(); track != nullptr && info.selectedItem >= 0)
        inspectTimelineItem(*track, static_cast<std::uint64_t>(info.selectedItem));
    ImGui::EndChild();
    // Comes last, since it draws over the rows and needs the view's rectangle and scroll. A
    // preview begun here shows from the next frame, because this frame's update has already run.
    if (drawRulerAndScrubber(timeline, viewMin, viewMax, scrollX)) beginPreview(info, *tweens);
    endWindow(editor.windows, WINDOW_TIMELINE_EDITOR);
}

}  // namespace editor
