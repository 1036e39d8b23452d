#pragma once
// Debug lines in world coordinates.
//
// Any code may queue coloured segments during a fixed step (behaviours from
// their onDebugDraw hook, the editor for selections, colliders and paths).
// The engine empties the queue at the very start of every fixed step and
// turns it into one render pass of lines at the end of the step, so what is
// drawn is what the last completed step queued. Lines queued outside a step
// (for example while the GUI is drawn) are cleared before they are drawn.
//
// Main thread only; the queue has no lock.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class Allocator;
class Assets;
class Camera;
class RenderMaterial2;

class DebugDraw {
public:
    // The DEBUG_LINES shader's files.
    static constexpr const char* kVertexPath = "assets/shaders/dbg_lines.vs";
    static constexpr const char* kFragmentPath = "assets/shaders/color.fs";
    // One queued segment; start is the first point given to line().
    struct Line {
        Color color;
        glm::vec2 end;
        glm::vec2 start;
    };

    // Registers the DEBUG_LINES standard shader, creates the internal
    // material "DebugDraw_material" (COLORED, no blending) and sets the line
    // width. Without a current OpenGL context only the material is made.
    static void init(Allocator* allocator, Assets& assets);
    // Releases the material handle.
    static void shutdown();

    // Empties the queue; its storage stays allocated.
    static void clear();
    static void line(const glm::vec2& start, const glm::vec2& end, const Color& color);
    // The four edges of the rectangle (x0, y0)-(x1, y0), (x1, y0)-(x1, y1),
    // (x1, y1)-(x0, y1), (x0, y1)-(x0, y0), in this order.
    static void rect(const detail::Rect2T<float>& rect, const Color& color);
    // An arc of ⌊√r × 16⌋ chords around (x, y) of radius z, starting at the
    // point right of the centre and running counter-clockwise through the
    // sweep (2π for a full circle). Nothing for a radius that gives no chord.
    static void circle(const glm::vec3& centreAndRadius, const Color& color, float sweep);
    static void circle(float cx, float cy, float radius, const Color& color, float sweep) {
        circle(glm::vec3(cx, cy, radius), color, sweep);
    }

    // Records the queued lines that touch the camera's view as the render
    // pass "DebugDraw::RP" into the scene framebuffer.
    static void render(const Camera& camera);

    // Whether the line's bounding box overlaps the view rectangle (edges
    // included).
    static bool touchesView(const Line& line, const detail::Rect2T<float>& view);

    static const std::vector<Line>& lines();
    static const AssetHandle<RenderMaterial2>& material();

    // One object, so every user passes the same pointer (passes are named by address).
    static constexpr char kPassName[] = "DebugDraw::RP";
    static constexpr float kLineWidth = 2.0f;
};

}  // namespace oska
