/*
 * Collects coloured line segments and submits those near the camera's view as one render pass.
 * rect and circle break their shapes into calls to line, which appends to a single queue shared by
 * all callers. render reads that queue without emptying it, so clear must run between steps or old
 * lines are drawn again. init must come before render, which uses the material it creates.
 */
#include "engine/debug/oska_debug_draw.h"

#include <algorithm>
#include <cmath>

#include <epoxy/gl.h>

#include "engine/asset_io/oska_assets.h"
#include "engine/data_structures/oska_log.h"
#include "engine/debug/oska_gl_current.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_shader.h"

namespace oska {

namespace {

struct DebugDrawState {
    std::vector<DebugDraw::Line> lines;
    AssetHandle<RenderMaterial2> material;
};

DebugDrawState& state() {
    static DebugDrawState s;
    return s;
}

}  // namespace

void DebugDraw::init(Allocator*, Assets& assets) {
    dbg_push("Initializing the Debug Drawer");
    const bool gl = hasCurrentGlContext();
    if (gl) gfx::registerStandardShader(DEBUG_LINES, kVertexPath, kFragmentPath);
    state().material = assets.createMaterial("DebugDraw_material", COLORED, NONE);
    log(LOG_VERBOSE, "oska::DebugDraw::init", __LINE__, "Setting the Line width to [%f] pixels.",
        static_cast<double>(kLineWidth));
    if (gl) {
        // Wide lines are optional in a core context: stay inside what the
        // driver supports.
        GLfloat range[2] = {1.0f, 1.0f};
        // range keeps 1 to 1 if the query writes nothing. On a driver limited to width 1, the
        // wanted 2 is clamped to 1.
        glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
        glLineWidth(std::clamp(kLineWidth, std::min(range[0], range[1]), std::max(range[0], range[1])));
    }
    // Closes the level opened by dbg_push at the top; a return added in between would leave later
    // log lines indented.
    dbg_pop(1);
}

// The handle sits in a static object, so without this it would be held until static destruction at
// exit.
void DebugDraw::shutdown() { state().material.release(); }

void DebugDraw::clear() { state().lines.clear(); }

void DebugDraw::line(const glm::vec2& start, const glm::vec2& end, const Color& color) {
    // Follows the field order of Line: colour, end, start. Both points have the same type, so
    // swapping them would still compile.
    state().lines.push_back(Line{color, end, start});
}

void DebugDraw::rect(const detail::Rect2T<float>& r, const Color& color) {
    line({r.x0, r.y0}, {r.x1, r.y0}, color);
    line({r.x1, r.y0}, {r.x1, r.y1}, color);
    line({r.x1, r.y1}, {r.x0, r.y1}, color);
    line({r.x0, r.y1}, {r.x0, r.y0}, color);
}

void DebugDraw::circle(const glm::vec3& c, const Color& color, float sweep) {
    const float r = c.z;
    const double root = std::sqrt(static_cast<double>(r)) * 16.0;
    // Negative, NaN and absurd radii draw nothing rather than convert out of range.
    if (!(root >= 1.0) || root > 1.0e6) return;
    // The test above keeps n between 1 and 1000000, so the division below is never by zero. Radius
    // 4 gives √4 × 16 = 32 chords.
    const auto n = static_cast<std::uint64_t>(root);
    const float step = sweep / static_cast<float>(n);
    // One tangent and one cosine serve the whole arc, since (x - y·tan)·cos equals x·cos - y·sin,
    // a rotation by step.
    const float tn = std::tan(step);
    const float cs = std::cos(step);
    float x = r;
    float y = 0.0f;
    for (std::uint64_t i = 0; i < n; ++i) {
        const glm::vec2 from(c.x + x, c.y + y);
        // ny and nx both need the old x and y, so neither is stored until both are computed. With
        // radius 1 and a full turn, step is about 0.3927 and the first chord ends near (0.924,
        // 0.383).
        const float ny = (x * tn + y) * cs;
        const float nx = (x - y * tn) * cs;
        line(from, glm::vec2(c.x + nx, c.y + ny), color);
        x = nx;
        y = ny;
    }
}

bool DebugDraw::touchesView(const Line& l, const detail::Rect2T<float>& view) {
    // Tests boxes, not the segment: in a view from (0, 0) to (16, 9), a line from (-4, 2) to (2,
    // -4) passes though it never enters.
    return std::max(l.start.x, l.end.x) >= view.x0 && std::max(l.start.y, l.end.y) >= view.y0 &&
           std::min(l.start.x, l.end.x) <= view.x1 && std::min(l.start.y, l.end.y) <= view.y1;
}

void DebugDraw::render(const Camera& camera) {
    const glm::vec2 a = camera.viewToWorld(0.0f, 0.0f);
    const glm::vec2 b = camera.viewToWorld(16.0f, 9.0f);
    // The view's y runs downwards: order the corners so the test holds
    // whichever way the camera maps them.
    const detail::Rect2T<float> view(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                     std::max(a.y, b.y));

    gfx::beginRenderPass(kPassName, gfx::PASS_CUSTOM_MATERIAL);
    gfx::useCustomMaterial(state().material);
    gfx::setDrawMode(GL_LINES);
    gfx::setCamera(camera);
    gfx::bindFramebuffer(GL_FRAMEBUFFER, Camera::sceneFrameBuffer().framebuffer);
    // The pass draws with the custom material set above, so each line is given an empty handle.
    static const gfx::MaterialHandle kNoMaterial;
    for (const Line& l : state().lines) {
        if (!touchesView(l, view)) continue;
        gfx::pushLine(0.0f, kNoMaterial, l.start, l.end, l.color);
    }
    gfx::endRenderPass();
}

// Refers to the live queue: a later line or clear can invalidate its elements and iterators.
const std::vector<DebugDraw::Line>& DebugDraw::lines() { return state().lines; }

const AssetHandle<RenderMaterial2>& DebugDraw::material() { return state().material; }

}  // namespace oska
