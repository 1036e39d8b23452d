#pragma once
// The Game View: the scene's frame shown letterboxed inside an editor window,
// and the debug overlays queued for the edited area on every update.

#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/graphics/oska_rect.h"

namespace oska {
class Camera;
class Engine;
class Entity;
}  // namespace oska

namespace editor {

class Editor;

// Draws the "Game View" window (first among the editor's windows).
void windowGameView(Editor& editor, oska::Engine& engine);
// Whether the Game View is what the mouse is over at window pixel (x, y), as
// the GUI laid its windows out last: a press, move or release is judged where
// it happened, not by the hover of the frame before it.
bool gameViewAt(const Editor& editor, float x, float y);
// The overlays for one update: collider outlines, camera targets, scene and
// particle bounds, the tile grid and the selection highlight.
void updateGameView(Editor& editor);
// One entity's collider outline (needs a rigid body and a collider).
void drawColliderOutline(oska::Entity& entity);

// The image rectangle for a content region of the given size whose top is at
// cursorY: the render image letterboxed inside it, moved down by cursorY.
oska::Rect2i gameViewImageRect(float regionWidth, float regionHeight, float cursorY, int renderWidth,
                               int renderHeight);
// Whether the camera's window size must follow the image rectangle.
bool gameViewNeedsResize(const oska::Camera& camera, const oska::Rect2i& rect, bool shownLastFrame);
// The trial run's frame round the Game View's image: its thickness in
// window pixels, drawn inside the image's edge.
inline constexpr float kTrialRunFrameThickness = 4.0f;
// The rectangle of the trial run's notice in the Game View's image between
// imageMin and imageMax (window pixels; the text in the GUI's current font).
oska::Rect2f trialRunNoticeRect(const glm::vec2& imageMin, const glm::vec2& imageMax);
// The tile grid's lines (every 2 units, on even coordinates, one cell beyond
// the camera's view).
std::vector<std::pair<glm::vec2, glm::vec2>> tileGridLines(const oska::Camera& camera);

}  // namespace editor
