#pragma once
// The Timeline Editor: builds and edits one timeline of the tween system for
// the selected entity. It lists the timeline's tracks (added from the tween
// system's generators), records or keys the property's current value, shows
// the clips and keyframes on a zoomable time line with a ruler and a
// scrubber, and loads and saves the timeline as a "*.timeline.json" file at
// the path the user chose.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ecs/oska_entity_handle.h"
#include "game/editor/oska_editor_dialogs.h"

namespace oska {
class Engine;
class Entity;
class Timeline;
class TimelineTrack;
class TweenAnimationSystem;
struct TimelineClip;
}  // namespace oska

namespace editor {

class Editor;

// Said in the window (and when a key is asked for) while the entity the
// timeline is attached to is deleted.
inline constexpr const char* kTimelineEntityGone =
    "The entity this timeline is attached to was deleted: undo the delete (Ctrl+Z) to key, scrub and "
    "play it again.";
// Said instead once the history that could bring the entity back was
// emptied (another level opened).
inline constexpr const char* kTimelineEntityLost =
    "The entity this timeline is attached to went with the level it was in: no undo brings it back. Its keys "
    "are kept here to save (Assets > Save Animation).";
// Which of the two is true now.
const char* timelineEntityGoneText();

struct TimelineEditorInfo {
    int selectedTrack = -1;
    std::shared_ptr<oska::Timeline> timeline;
    // The entity the timeline is attached to, by its identity: it reads
    // null while the entity is deleted, and the entity again once an undo
    // brings it back.
    oska::EntityHandle entity;
    int selectedItem = -1;
    // Per track, the screen y at which its row starts (rebuilt every frame).
    std::vector<float> trackRowY;
    // The file the timeline is loaded from and saved to; empty until the user
    // chose one ("Save Animation" then asks). A timeline attached anew has
    // none.
    std::string path;
    // The timeline as its file holds it (as last loaded or saved), or as it
    // was attached: anything else is an edit not saved.
    std::string savedText;
    // Why the last load or save failed; shown in a box until dismissed.
    std::string fileError;
    bool showFileError = false;

    // Selects a track (-1: none) and clears the item selection when it is
    // another one; an index at or past the track count is reported.
    void selectTrack(int index);
    oska::TimelineTrack* selectedTrackPtr() const;
    // Keys the target's current value of the track's property at `time`: a
    // clips track is split there, a keyframes track gets the keyframe.
    // Without a target or a generator for the track it is logged and nothing
    // changes.
    void addKey(oska::TimelineTrack& track, float time, oska::TweenAnimationSystem& tweens);
};

TimelineEditorInfo& timelineEditorInfo();

// The view settings of the time line.
struct TimelineViewSettings {
    float zoom = 1.0f;  // [0.5, 5]; zoom × 120 pixels per second
    bool snap = true;
    float snapAmount = 0.125f;  // [0.05, 2]
};
TimelineViewSettings& timelineViewSettings();

inline constexpr float kPixelsPerSecond = 120.0f;

// t unchanged when snap is off, else round(t / snapAmount) × snapAmount.
float snapTime(float t);
float snapTime(float t, bool snap, float amount);
// Width of the time line's content: one second more than the length.
float timelineContentWidth(float length, float zoom);
// A clip start limited so the clip stays inside [0, length]; a clip longer
// than the timeline starts at 0.
float clampClipStart(float start, float duration, float length);
// The end of a grabber drag: both times snapped and put in order.
void finishClipResize(oska::TimelineClip& clip);
// Clears a track selection past the track count and an item selection past
// the selected track's item count.
void validateTimelineSelection(TimelineEditorInfo& info);

// Attaches a new timeline of the tween system to the entity (the editor holds
// it; the previous one is let go). It is of no file until saved.
bool attachTimeline(TimelineEditorInfo& info, oska::Engine& engine, oska::Entity* entity);
// Adds a track for the generator's property (its applier and a copy of its
// sampler); null when there is no such generator or the timeline refuses.
oska::TimelineTrack* addTrackFromGenerator(oska::Timeline& timeline, oska::TweenAnimationSystem& tweens,
                                           const std::string& path);

// Files. The path gets ".timeline.json" appended when it lacks it; empty
// paths and folders are refused. Saving writes atomically; on failure nothing
// is written, the reason is logged and kept in fileError (shown in a box)
// and false is returned. A successful load or save makes the path current.
bool saveTimelineFile(TimelineEditorInfo& info, const std::string& path);
bool loadTimelineFile(TimelineEditorInfo& info, const std::string& path);
// Clears the timeline for a new animation saved at path.
bool newTimelineFile(TimelineEditorInfo& info, const std::string& path);
// The file dialog for timelines (the only place the window asks for a path);
// onChosen gets the answer, in a later frame; a cancelled dialog calls nothing.
void chooseTimelineFile(bool save, const char* title, FileChosenFn onChosen);
// The timeline file name for a chosen path: ".timeline.json" appended when
// missing; empty for an empty path or one naming a folder.
std::string timelineFilePath(const std::string& chosen);

// The edited timeline holds edits its file does not (or keys, and no file).
bool timelineHasUnsavedEdits();
// What timelineHasUnsavedEdits asks about, in a line of the unsaved-edits
// question; empty when there is nothing.
std::string unsavedTimelineLine();

// Menu actions of the window (also reachable from tests). A timeline of no
// file (attached anew) asks for one at its first save; the save dialog asks
// before it replaces a file that is there.
void timelineNewAnimation(TimelineEditorInfo& info);
void timelineLoadAnimation(TimelineEditorInfo& info);
void timelineSaveAnimation(TimelineEditorInfo& info, bool askForPath);

// Track operations of the "Track Menu".
void timelineMoveTrack(TimelineEditorInfo& info, int index, int by);
void timelineToggleTrack(TimelineEditorInfo& info, int index);
void timelineDeleteTrack(TimelineEditorInfo& info, int index);
void timelineConvertTrack(TimelineEditorInfo& info, int index, int type);

void windowTimelineEditor(Editor& editor, oska::Engine& engine);
// Drops the edited timeline (the editor closes); the entity reference and
// the selection stay. A preview ends first.
void releaseEditedTimeline();

// The preview. The timeline poses its entity only while it is previewed: from
// the moment the transport or the scrubber moves its play head (or REC is
// switched on) until the preview ends. Every property it poses has its value
// from before held, and the end puts those values back: "Stop", the window or
// the editor closing, the timeline let go or another loaded, the engine
// leaving the mode it was in (a trial run begins so), a save of the level or
// of a prefab, a prefab made, another area opened, the game run from the
// editor. Nothing a preview shows is an edit: it marks nothing unsaved and a
// save never writes it.
bool timelinePreviewOn();
// Puts the held values back; nothing when no preview shows.
void endTimelinePreview();
// "Keep Pose": the values shown become the entity's own, as one undo step
// (undo puts the held values back), and the level holds an unsaved edit. The
// preview ends without putting anything back. False when nothing was kept
// (no preview, or it shows the values the entity had).
bool keepTimelinePose();

}  // namespace editor
