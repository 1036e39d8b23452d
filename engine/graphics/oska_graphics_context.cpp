/*
 * Draws 2D shapes and text through the render passes: begin opens a pass with a material, the pen
 * and matrix stack set state, and the draw calls turn shapes into quads and triangles. Shape
 * points go through the top matrix on the CPU, except in drawPolyline, which takes final
 * coordinates. recordQuad and recordTriangle then fix the winding and hand the corners on with
 * m_material. Rect and arc fills use the corner colours, outlines the line style's colour. A begin
 * with an unloaded material sets m_blocked until a later begin succeeds. Text is formatted into
 * scratch memory and passed to one shared printer.
 */
#include "engine/graphics/oska_graphics_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_transform.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

const char* const Graphics::kPassName = "Gfx_RP_Internal";
const char* const Graphics::kColorMaterialName = "Gfx::color material";
const char* const Graphics::kColorArcMaterialName = "Gfx::color arc material";

namespace {

// One full turn in radians. drawCircle passes this same constant, so the test for a partial arc is
// exactly false for it.
constexpr float kFullTurn = 6.2831855f;
constexpr float kDegreesToRadians = 0.017453294f;
// A fan finer than this adds nothing visible and only costs vertices.
constexpr std::uint32_t kMaxArcSegments = 4096;
// Mitres longer than this many thicknesses become bevels.
constexpr float kMitreLimit = 4.0f;

// Shared by every Graphics object and not owned: nothing here deletes it, and print and printInBox
// draw nothing while it is null.
TextPrinter* g_textPrinter = nullptr;

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Positive when a → b → c turns clockwise on screen (y down).
float turn(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    // Twice the signed area of the triangle. For (0,0), (1,0), (1,1) it is 1 * 1 - 0 * 1 = 1,
    // clockwise with y down; swapping the last two points gives -1.
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

}  // namespace

// The stack starts with one identity matrix, which popMatrix never removes. Scratch memory is
// taken only from an engine that has its memory set up; formatScratch handles the case without it.
Graphics::Graphics(Engine* engine) : m_engine(engine), m_matrices{glm::mat4(1.0f)} {
    if (m_engine && m_engine->hasMemory()) m_scratch = &m_engine->stepAllocator();
}

// The body runs before the members are destroyed, so the handles are released while the entries in
// m_ownEntries still exist.
Graphics::~Graphics() { releaseMaterials(); }

void Graphics::setTextPrinter(TextPrinter* printer) { g_textPrinter = printer; }
TextPrinter* Graphics::textPrinter() { return g_textPrinter; }

// ---- life ------------------------------------------------------------------------

void Graphics::initialize() {
    gfx::init(0);
    dbg_push("Simple 2D Graphics System Initialization");
    createMaterials();
    dbg_pop(1);
}

// The order matters: passes may hold handles to these materials until gfx::shutdown drops them, so
// the entries owned here are cleared last.
void Graphics::shutdown() {
    releaseMaterials();
    gfx::shutdown();
    m_ownEntries.clear();
}

// With an engine the material is created by its asset system; without one the context keeps the
// entry itself, so drawing does not depend on an engine.
AssetHandle<RenderMaterial2> Graphics::makeMaterial(const char* name, StandardShader shader, BlendMode blend) {
    if (m_engine) return m_engine->assets().createMaterial(name, shader, blend);
    // The handle is made from the entry's raw address, which the unique_ptr keeps stable when the
    // vector grows.
    auto& entry = m_ownEntries.emplace_back(std::make_unique<AssetEntry>(name, kInternalAssetPath, nullptr));
    entry->setPayload(static_cast<std::uint64_t>(AssetType::MATERIAL) + 1, new RenderMaterial2(shader, blend));
    return AssetHandle<RenderMaterial2>(entry.get());
}

void Graphics::createMaterials() {
    m_colorMaterial = makeMaterial(kColorMaterialName, COLORED, ALPHA_BLENDING);
    m_colorArcMaterial = makeMaterial(kColorArcMaterialName, COLORED_ARC, ALPHA_BLENDING);
}

// m_material is a handle too, left from the last successful begin, and would otherwise keep that
// material in use.
void Graphics::releaseMaterials() {
    m_material.release();
    m_colorMaterial.release();
    m_colorArcMaterial.release();
}

// ---- blocks --------------------------------------------------------------------

bool Graphics::begin(std::uint8_t flags, const AssetHandle<RenderMaterial2>& material) {
    // A failed begin returns before it opens a pass or changes m_flags and m_material, so these
    // still describe the previous block.
    if (!material.isLoaded()) {
        // Drawing until the next begin would land in someone else's pass.
        m_blocked = true;
        return false;
    }
    m_blocked = false;
    // Face culling is on with or without SCISSOR, which is why recordQuad and recordTriangle must
    // normalise the winding.
    gfx::beginRenderPass(kPassName, (flags & SCISSOR) ? (gfx::PASS_SCISSOR | gfx::PASS_CULL_FACES)
                                                      : static_cast<std::uint32_t>(gfx::PASS_CULL_FACES));
    if (!(flags & NO_CAMERA) && m_engine && m_engine->getArea()) gfx::setCamera(m_engine->getArea()->camera);
    // SCISSOR and NO_CAMERA have done their work by now; FILL and OUTLINE are read later by the
    // draw calls.
    m_flags = flags;
    m_material = material;
    return true;
}

bool Graphics::beginColored(std::uint8_t flags, const Color& color) {
    const bool ok = begin(flags, m_colorMaterial);
    // The colour is set even when begin failed, so the pen is in the same state whatever the
    // result.
    setColor(color);
    return ok;
}

bool Graphics::beginColoredArc(std::uint8_t flags, const Color& color) {
    const bool ok = begin(flags, m_colorArcMaterial);
    setColor(color);
    return ok;
}

void Graphics::end() { gfx::endRenderPass(); }

// ---- pen -------------------------------------------------------------------------

void Graphics::setColor(const Color& c) { setCornerColors(c, c, c, c); }

// The corners follow drawRect's order: top left, top right, bottom right, bottom left for an
// untransformed rect with x0 < x1 and y0 < y1.
void Graphics::setCornerColors(const Color& c0, const Color& c1, const Color& c2, const Color& c3) {
    m_cornerColors[0] = c0;
    m_cornerColors[1] = c1;
    m_cornerColors[2] = c2;
    m_cornerColors[3] = c3;
}

// Corners 0 and 3 form the left side of a rect, 1 and 2 the right side, so a fades into b from
// left to right.
void Graphics::setHorizontalGradient(const Color& a, const Color& b) { setCornerColors(a, b, b, a); }
// On a rect this fades from top to bottom. On drawGradientLine, whose corners 0 and 1 lie at the
// start and 2 and 3 at the end, it fades along the line.
void Graphics::setVerticalGradient(const Color& a, const Color& b) { setCornerColors(a, a, b, b); }

void Graphics::setScissorRect(const Rect2f& rect) {
    if (recording()) gfx::setScissorRect(rect);
}

// ---- matrix stack --------------------------------------------------------------------

glm::mat4& Graphics::topMatrix() {
    if (m_matrices.empty()) {
        assertHandler(sourcePath(__FILE__), __LINE__, "Someone popped the Matrix stack too many times.");
        m_matrices.emplace_back(1.0f);
    }
    return m_matrices.back();
}

void Graphics::pushMatrix(const glm::mat4& matrix, bool absolute) {
    // The new matrix stands on the right, so it acts on points first and the former top acts
    // afterwards, as for a child inside its parent. An absolute push ignores the former top.
    const glm::mat4 next = absolute ? matrix : topMatrix() * matrix;
    m_matrices.push_back(next);
}

void Graphics::pushTransform(const Transform& transform, bool absolute) { pushMatrix(transform.worldMatrix(), absolute); }

void Graphics::pushIdentity() { m_matrices.emplace_back(1.0f); }

void Graphics::duplicateTop() {
    const glm::mat4 top = topMatrix();
    m_matrices.push_back(top);
}

void Graphics::popMatrix() {
    // Refuses at a size of one, not zero, so each pop must match an earlier push.
    if (m_matrices.size() <= 1) {
        // The base matrix stays: every drawing call reads the top.
        assertHandler(sourcePath(__FILE__), __LINE__, "You are doing an extra pop.");
        if (m_matrices.empty()) m_matrices.emplace_back(1.0f);
        return;
    }
    m_matrices.pop_back();
}

// Multiplies from the left, unlike pushMatrix, so the turn applies after what the top already does
// and goes about the origin of the final space. With a top that moves by (10,0), a quarter turn
// sends the local origin to (0,10). scale and transform work the same way and change the top in
// place; push first if the old matrix is needed again.
void Graphics::rotate(float radians) {
    glm::mat4& top = topMatrix();
    top = glm::rotate(glm::mat4(1.0f), radians, glm::vec3(0.0f, 0.0f, 1.0f)) * top;
}

void Graphics::rotateDegrees(float degrees) { rotate(degrees * kDegreesToRadians); }

void Graphics::scale(const glm::vec3& s) {
    glm::mat4& top = topMatrix();
    top = glm::scale(glm::mat4(1.0f), s) * top;
}

void Graphics::transform(const glm::vec3& t) {
    glm::mat4& top = topMatrix();
    top = glm::translate(glm::mat4(1.0f), t) * top;
}

// ---- geometry helpers ----------------------------------------------------------------

glm::vec4 Graphics::apply(const glm::vec3& p) { return topMatrix() * glm::vec4(p, 1.0f); }

// Widens a segment into four corners, two at from and then two at to. For (0,0) to (10,0) with
// thickness 2 the offset o is (0,-2). Alignment 0 gives y from -1 to 1, alignment 1 gives 0 to 2
// and alignment 2 gives -2 to 0. Alignments 1 and 2 thus lie on opposite sides of the direction of
// travel, and swapping the ends swaps the sides.
bool Graphics::lineCorners(const glm::vec3& from, const glm::vec3& to, glm::vec3 out[4]) const {
    const glm::vec3 d = to - from;
    const glm::vec2 normal(d.y, -d.x);
    // Measured in x and y only, so a segment that runs purely along z counts as a point.
    const float length = glm::length(normal);
    // A point (or a NaN end) has no direction to widen across.
    if (!(length > 0.0f) || !std::isfinite(length) || !finite(from) || !finite(to)) return false;
    const glm::vec2 o2 = normal / length * m_lineStyle.thickness;
    const glm::vec3 o(o2, 0.0f);
    switch (m_lineStyle.alignment) {
        case 0:
            out[0] = from - o * 0.5f;
            out[1] = from + o * 0.5f;
            out[2] = to + o * 0.5f;
            out[3] = to - o * 0.5f;
            return true;
        case 1:
            out[0] = from;
            out[1] = from - o;
            out[2] = to - o;
            out[3] = to;
            return true;
        case 2:
            out[0] = from;
            out[1] = from + o;
            out[2] = to + o;
            out[3] = to;
            return true;
        default: return false;
    }
}

// Reversing swaps corners 1 and 3 together with their texture coordinates and colours, so each
// corner keeps its own data and corner 0 stays first. The depth passed on is therefore corner 0's
// z in both cases.
void Graphics::recordQuad(const glm::vec3 positions[4], const glm::vec2 uvs[4], const Color colors[4]) {
    if (!recording()) return;
    // Every pass of the context culls faces wound the other way: record
    // clockwise (on screen) whatever order the corners came in.
    if (turn(positions[0], positions[1], positions[2]) < 0.0f || turn(positions[0], positions[2], positions[3]) < 0.0f) {
        const glm::vec3 p[4] = {positions[0], positions[3], positions[2], positions[1]};
        const glm::vec2 t[4] = {uvs[0], uvs[3], uvs[2], uvs[1]};
        const Color c[4] = {colors[0], colors[3], colors[2], colors[1]};
        gfx::pushQuad(p[0].z, m_material, p, t, c);
        return;
    }
    gfx::pushQuad(positions[0].z, m_material, positions, uvs, colors);
}

void Graphics::recordTriangle(const glm::vec3 positions[3], const glm::vec2 uvs[3], const Color colors[3]) {
    if (!recording()) return;
    if (turn(positions[0], positions[1], positions[2]) < 0.0f) {
        const glm::vec3 p[3] = {positions[0], positions[2], positions[1]};
        const glm::vec2 t[3] = {uvs[0], uvs[2], uvs[1]};
        const Color c[3] = {colors[0], colors[2], colors[1]};
        gfx::pushTriangle(p[0].z, m_material, p, t, c);
        return;
    }
    gfx::pushTriangle(positions[0].z, m_material, positions, uvs, colors);
}

void Graphics::pushQuad(const glm::vec4 corners[4]) {
    const glm::vec3 p[4] = {glm::vec3(corners[0]), glm::vec3(corners[1]), glm::vec3(corners[2]), glm::vec3(corners[3])};
    // m_uvRect holds two opposite corners, (x, y) for corner 0 and (z, w) for corner 2; the other
    // two corners mix them.
    const glm::vec2 uv[4] = {{m_uvRect.x, m_uvRect.y}, {m_uvRect.z, m_uvRect.y}, {m_uvRect.z, m_uvRect.w},
                             {m_uvRect.x, m_uvRect.w}};
    recordQuad(p, uv, m_cornerColors);
}

void Graphics::pushSolidQuad(const glm::vec4 corners[4], const Color& color) {
    const glm::vec3 p[4] = {glm::vec3(corners[0]), glm::vec3(corners[1]), glm::vec3(corners[2]), glm::vec3(corners[3])};
    const glm::vec2 uv[4] = {{m_uvRect.x, m_uvRect.y}, {m_uvRect.z, m_uvRect.y}, {m_uvRect.z, m_uvRect.w},
                             {m_uvRect.x, m_uvRect.w}};
    const Color c[4] = {color, color, color, color};
    recordQuad(p, uv, c);
}

// A thick line between two points already in final coordinates.
void Graphics::solidLine(const glm::vec3& from, const glm::vec3& to) {
    glm::vec3 c[4];
    // A segment without length is dropped silently, so callers need not filter out repeated
    // points.
    if (!lineCorners(from, to, c)) return;
    const glm::vec4 corners[4] = {glm::vec4(c[0], 1.0f), glm::vec4(c[1], 1.0f), glm::vec4(c[2], 1.0f),
                                  glm::vec4(c[3], 1.0f)};
    pushSolidQuad(corners, m_lineStyle.color);
}

// ---- drawing ---------------------------------------------------------------------

void Graphics::drawLine(const glm::vec3& from, const glm::vec3& to) {
    glm::vec3 c[4];
    if (!lineCorners(from, to, c)) return;
    // The line is widened before the matrix is applied, so its thickness scales with the matrix.
    // solidLine widens afterwards and keeps the thickness in final units.
    const glm::vec4 corners[4] = {apply(c[0]), apply(c[1]), apply(c[2]), apply(c[3])};
    pushSolidQuad(corners, m_lineStyle.color);
}

void Graphics::drawGradientLine(const glm::vec3& from, const glm::vec3& to) {
    glm::vec3 c[4];
    if (!lineCorners(from, to, c)) return;
    const glm::vec4 corners[4] = {apply(c[0]), apply(c[1]), apply(c[2]), apply(c[3])};
    pushQuad(corners);
}

// The fill comes first so that the outline lies over it when both flags are set. The outline is
// four separate lines whose ends are shifted so that they meet at the corners without overlapping,
// which would show with a translucent colour.
void Graphics::drawRect(const Rect2f& rect) {
    const glm::vec4 c[4] = {apply(glm::vec3(rect.x0, rect.y0, 0.0f)), apply(glm::vec3(rect.x1, rect.y0, 0.0f)),
                            apply(glm::vec3(rect.x1, rect.y1, 0.0f)), apply(glm::vec3(rect.x0, rect.y1, 0.0f))};
    if (m_flags & FILL) pushQuad(c);
    if (!(m_flags & OUTLINE)) return;
    const float t = m_lineStyle.thickness;
    float g = 0.0f;
    float f = 0.0f;
    // g lengthens the top and bottom lines at each end, and f shortens the sides when negative.
    // For a rect from (0,0) to (100,50) with thickness 4, alignment 0 runs the top from x = -2 to
    // 102 and the right side from y = 2 to 48. Alignment 1 runs the top from 4 to 96 and the side
    // from 0 to 50.
    switch (m_lineStyle.alignment) {
        case 0:
            g = t * 0.5f;
            f = -t * 0.5f;
            break;
        case 1: g = -t; break;
        case 2: g = t; break;
        default: break;
    }
    solidLine(glm::vec3(c[0].x - g, c[0].y, c[0].z), glm::vec3(c[1].x + g, c[1].y, c[1].z));
    solidLine(glm::vec3(c[1].x, c[1].y - f, c[1].z), glm::vec3(c[2].x, c[2].y + f, c[2].z));
    solidLine(glm::vec3(c[2].x + g, c[2].y, c[2].z), glm::vec3(c[3].x - g, c[3].y, c[3].z));
    solidLine(glm::vec3(c[3].x, c[3].y + f, c[3].z), glm::vec3(c[0].x, c[0].y - f, c[0].z));
}

// Steps around the circle with n equal turns of theta, filling a fan of triangles from the centre
// and collecting the rim points for the outline. Angles are in radians, and a positive sweep goes
// clockwise on screen when y points down. A radius that is zero, negative or not finite draws
// nothing.
void Graphics::drawArc(const Circle& circle, float startAngle, float sweepAngle) {
    const float r = circle.radius;
    if (!(r > 0.0f) || !std::isfinite(r) || !std::isfinite(startAngle) || !std::isfinite(sweepAngle)) return;
    // The count grows with the square root of the radius: 4 gives 60 segments and 100 gives 300.
    // The cap is compared as a float, before the cast, so a huge radius cannot overflow the
    // integer.
    const float segments = std::sqrt(r) * 30.0f;
    const std::uint32_t n =
        segments >= static_cast<float>(kMaxArcSegments) ? kMaxArcSegments : static_cast<std::uint32_t>(segments);
    // Happens for radii below about 1/900, where the count truncates to zero; it also keeps theta
    // from dividing by zero.
    if (n == 0) return;
    const float theta = sweepAngle / static_cast<float>(n);
    const float tanTheta = std::tan(theta);
    const float cosTheta = std::cos(theta);
    float ox = std::cos(startAngle) * r;
    float oy = std::sin(startAngle) * r;
    const glm::vec3 centre(apply(glm::vec3(circle.x, circle.y, 0.0f)));
    // A partial arc is outlined as a wedge: the centre goes in first, the end of the rim last, and
    // closing the polyline draws the two straight sides.
    const bool partial = sweepAngle < kFullTurn;
    const bool fill = (m_flags & FILL) != 0;
    const bool outline = (m_flags & OUTLINE) != 0;

    std::vector<glm::vec3> points;
    if (outline) {
        points.reserve(n + 2);
        if (partial) points.push_back(centre);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const glm::vec3 p(apply(glm::vec3(circle.x + ox, circle.y + oy, 0.0f)));
        // Rotates the offset by theta without calling sin and cos per step: multiplied out, this
        // is ox * cos - oy * sin, and the next line is ox * sin + oy * cos. Both must be computed
        // before ox and oy are overwritten.
        const float nx = (ox - tanTheta * oy) * cosTheta;
        const float ny = (ox * tanTheta + oy) * cosTheta;
        ox = nx;
        oy = ny;
        if (fill) {
            const glm::vec3 q(apply(glm::vec3(circle.x + ox, circle.y + oy, 0.0f)));
            const glm::vec3 positions[3] = {centre, p, q};
            // The texture coordinates carry the final x and y of each point instead of a place in
            // m_uvRect.
            const glm::vec2 uvs[3] = {{centre.x, centre.y}, {p.x, p.y}, {q.x, q.y}};
            recordTriangle(positions, uvs, m_cornerColors);
        }
        if (outline) points.push_back(p);
    }
    if (outline) {
        if (partial) points.emplace_back(apply(glm::vec3(circle.x + ox, circle.y + oy, 0.0f)));
        // The points have been through the matrix already, and drawPolyline does not apply it
        // again.
        drawPolyline(points, true);
    }
}

void Graphics::drawCircle(const Circle& circle) { drawArc(circle, 0.0f, kFullTurn); }

void Graphics::drawEllipse(const glm::vec2&, const glm::vec2&) {
    assertHandler(sourcePath(__FILE__), __LINE__, "Graphics::drawEllipse is not implemented yet");
}

// Draws two segments that share the corner p1, with their edges extended or cut back to a common
// point. The points are in final coordinates, and a and b give the same sides as the alignments in
// lineCorners.
void Graphics::mitredPolyline(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2) {
    // Edge offsets of the two sides, in units of the perpendicular o.
    float a = -0.5f;
    float b = 0.5f;
    switch (m_lineStyle.alignment) {
        case 0: break;
        case 1:
            a = 0.0f;
            b = -1.0f;
            break;
        case 2:
            a = 0.0f;
            b = 1.0f;
            break;
        default: return;
    }
    auto perpendicular = [&](const glm::vec3& from, const glm::vec3& to, glm::vec3& o) {
        const glm::vec2 normal(to.y - from.y, -(to.x - from.x));
        const float length = glm::length(normal);
        if (!(length > 0.0f) || !std::isfinite(length)) return false;
        o = glm::vec3(normal / length * m_lineStyle.thickness, 0.0f);
        return true;
    };
    glm::vec3 o1, o2;
    if (!perpendicular(p0, p1, o1) || !perpendicular(p1, p2, o2)) {
        // A repeated point: draw whatever segments have a length.
        solidLine(p0, p1);
        solidLine(p1, p2);
        return;
    }
    const glm::vec2 d1(p1 - p0);
    const glm::vec2 d2(p2 - p1);
    // Where the side at offset k of both segments meets; the plain end of the
    // first segment when they are parallel or the mitre would be too long.
    auto join = [&](float k, glm::vec3& first, glm::vec3& second) {
        first = p1 + o1 * k;
        second = p1 + o2 * k;
        const float cross = d1.x * d2.y - d1.y * d2.x;
        // Scaled by both lengths, so this compares the sine of the angle between the segments and
        // does not depend on how long they are.
        if (std::fabs(cross) <= 1e-12f * glm::length(d1) * glm::length(d2)) return;
        const glm::vec2 a0(p0 + o1 * k);
        const glm::vec2 a1(second);
        const glm::vec2 w = a1 - a0;
        // Solves for where the two offset edges cross. For (0,0), (10,0), (10,10) with thickness 2
        // and k = 0.5, a0 is (0,-1) and a1 is (11,0), so s = 110 / 100 = 1.1 and the edges meet at
        // (11,-1).
        const float s = (w.x * d2.y - w.y * d2.x) / cross;
        const glm::vec2 m = a0 + d1 * s;
        if (!std::isfinite(m.x) || !std::isfinite(m.y)) return;
        if (glm::length(m - glm::vec2(p1)) > kMitreLimit * m_lineStyle.thickness) return;
        first = second = glm::vec3(m, p1.z);
    };
    glm::vec3 endA1, startA2, endB1, startB2;
    join(a, endA1, startA2);
    join(b, endB1, startB2);
    const Color c = m_lineStyle.color;
    const glm::vec4 q1[4] = {glm::vec4(p0 + o1 * a, 1.0f), glm::vec4(p0 + o1 * b, 1.0f), glm::vec4(endB1, 1.0f),
                             glm::vec4(endA1, 1.0f)};
    const glm::vec4 q2[4] = {glm::vec4(startA2, 1.0f), glm::vec4(startB2, 1.0f), glm::vec4(p2 + o2 * b, 1.0f),
                             glm::vec4(p2 + o2 * a, 1.0f)};
    pushSolidQuad(q1, c);
    pushSolidQuad(q2, c);
}

// Three points go to mitredPolyline; other counts are drawn as separate segments without joins.
// The points are used as given, without the matrix.
void Graphics::drawPolyline(const std::vector<glm::vec3>& points, bool closed) {
    if (points.size() == 3) {
        mitredPolyline(points[0], points[1], points[2]);
        return;
    }
    std::vector<glm::vec3> path(points);
    if (closed && !path.empty()) path.push_back(path.front());
    if (path.size() < 2) {
        assertHandler(sourcePath(__FILE__), __LINE__, "The set of points must be at least two");
        return;
    }
    for (std::size_t i = 1; i < path.size(); ++i) solidLine(path[i - 1], path[i]);
}

// Reads three consecutive vertices per triangle, so the array must hold triangleCount * 3 of them.
void Graphics::drawTriangles(const Vertex* vertices, std::uint64_t triangleCount) {
    if (!vertices) return;
    for (std::uint64_t i = 0; i < triangleCount; ++i) {
        const Vertex* v = vertices + i * 3;
        glm::vec3 p[3];
        // The vertex's own w takes part: it must be 1 for the matrix's translation to apply, and a
        // default Vertex has 0.
        for (int k = 0; k < 3; ++k) p[k] = glm::vec3(topMatrix() * v[k].position);
        if (m_flags & FILL) {
            const glm::vec2 uvs[3] = {v[0].uv, v[1].uv, v[2].uv};
            const Color colors[3] = {Color(v[0].color.r, v[0].color.g, v[0].color.b, v[0].color.a),
                                     Color(v[1].color.r, v[1].color.g, v[1].color.b, v[1].color.a),
                                     Color(v[2].color.r, v[2].color.g, v[2].color.b, v[2].color.a)};
            recordTriangle(p, uvs, colors);
        }
        if (m_flags & OUTLINE) {
            solidLine(p[0], p[1]);
            solidLine(p[1], p[2]);
            solidLine(p[2], p[0]);
        }
    }
}

// ---- text -------------------------------------------------------------------------

char* Graphics::formatScratch(const char* format, va_list args, std::uint64_t& length) {
    length = 0;
    if (!format) return nullptr;
    va_list measure;
    // Measuring uses up a va_list, so it works on a copy and leaves args for the second pass.
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) return nullptr;
    // One extra byte holds the terminator: "hello" measures 5 and takes 6, while the reported
    // length stays 5.
    char* text = m_scratch ? static_cast<char*>(m_scratch->allocate(static_cast<std::uint64_t>(n) + 1, 1)) : nullptr;
    if (!text) {
        // Warns once per run, since a full arena could otherwise log for every text drawn.
        static bool reported = false;
        if (!reported) {
            reported = true;
            OSKA_WARN("No scratch memory for printed text; text is not drawn while the arena is full");
        }
        return nullptr;
    }
    std::vsnprintf(text, static_cast<std::size_t>(n) + 1, format, args);
    length = static_cast<std::uint64_t>(n);
    return text;
}

int Graphics::print(TextRenderRequest& request, const char* format, ...) {
    if (!recording() || !g_textPrinter) return 0;
    va_list args;
    va_start(args, format);
    std::uint64_t length = 0;
    const char* text = formatScratch(format, args, length);
    va_end(args);
    if (!text) return 0;
    g_textPrinter->print(request, topMatrix(), text, length);
    return 0;
}

void Graphics::printInBox(const glm::vec2& position, const glm::vec2& box, int, const char* format, ...) {
    if (!recording() || !g_textPrinter) return;
    va_list args;
    va_start(args, format);
    std::uint64_t length = 0;
    const char* text = formatScratch(format, args, length);
    va_end(args);
    if (!text) return;
    // Only the position goes through the matrix; the larger side of the box is passed on unscaled.
    const glm::vec3 at(apply(glm::vec3(position, 0.0f)));
    g_textPrinter->printInBox(at, std::max(box.x, box.y), m_cornerColors[0], text, length);
}

}  // namespace oska
