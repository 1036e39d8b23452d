#pragma once
// The engine's 2D drawing context: a pen (corner colours, line style,
// texture-coordinate rectangle, material) and a matrix stack with which the
// HUD, the game UI, health bars, text and game code draw lines, rectangles,
// arcs, circles, triangles and text.
//
// Every begin() opens a fresh render pass "Gfx_RP_Internal"; the drawing
// calls record commands into the current pass (no GL call) and end() closes
// it. The passes are replayed with all others at the next render.
//
// Main thread only.

#include <cstdint>
#include <cstdarg>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class Allocator;
class Engine;
class Transform;
struct TextRenderRequest;

// How printed text reaches the text system, which installs one with
// Graphics::setTextPrinter. The text is formatted by the context into the
// per-step scratch arena and stays valid until the next step.
class TextPrinter {
public:
    virtual ~TextPrinter() = default;
    // The request's position becomes transform × its position; its text and
    // length are set and the text laid out at once.
    virtual void print(TextRenderRequest& request, const glm::mat4& transform, const char* text,
                       std::uint64_t length) = 0;
    // A request with the default font at the (already transformed) position,
    // the given size, top-left alignment and colour, laid out and released.
    virtual void printInBox(const glm::vec3& position, float size, const Color& color, const char* text,
                            std::uint64_t length) = 0;
};

class Graphics {
public:
    // The begin() flags.
    enum Flags : std::uint8_t {
        FILL = 1,       // shapes record their filled geometry
        OUTLINE = 2,    // shapes record their outline as thick lines
        SCISSOR = 4,    // the pass applies its scissor rectangle
        NO_CAMERA = 8,  // the pass keeps the 16 x 9 view projection instead of the area camera's
    };

    struct LineStyle {
        float thickness = 0.05f;
        Color color{1.0f, 1.0f, 1.0f, 1.0f};
        // 0 centres the thickness on the line; 1 and 2 put it on one side or
        // the other. Other values draw nothing.
        std::int32_t alignment = 0;
    };

    struct Circle {
        float x = 0.0f;
        float y = 0.0f;
        float radius = 0.0f;
    };

    // The name of every pass the context opens (compared by pointer).
    static const char* const kPassName;  // "Gfx_RP_Internal"
    static const char* const kColorMaterialName;     // "Gfx::color material"
    static const char* const kColorArcMaterialName;  // "Gfx::color arc material"

    // The scratch arena and the active area come from the engine; without one
    // (tools, tests) printing needs setScratchAllocator and begin() never
    // takes a camera.
    explicit Graphics(Engine* engine = nullptr);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // gfx::init(0), then the two colour materials inside the log nesting
    // level "Simple 2D Graphics System Initialization". Needs the GL context.
    void initialize();
    // Empties the material, releases the colour materials and shuts the back
    // end down. Needs the GL context.
    void shutdown();
    // The colour materials alone (no GL): "Gfx::color material" (COLORED) and
    // "Gfx::color arc material" (COLORED_ARC), both alpha-blended internal
    // materials; made by the engine's asset manager, or (no engine) held by
    // the context itself.
    void createMaterials();
    void releaseMaterials();
    void setScratchAllocator(Allocator* scratch) { m_scratch = scratch; }

    // ---- blocks --------------------------------------------------------------
    // False and nothing else when the material is not loaded; until the next
    // successful begin the context then records nothing. Otherwise opens a
    // new pass (flags 0x24 with SCISSOR, else 4), takes the active area's
    // camera unless NO_CAMERA, stores the flags and the material.
    bool begin(std::uint8_t flags, const AssetHandle<RenderMaterial2>& material);
    // begin with the colour material (arc material), then setColor.
    bool beginColored(std::uint8_t flags, const Color& color);
    bool beginColoredArc(std::uint8_t flags, const Color& color);
    void end();

    // ---- pen -----------------------------------------------------------------
    void setMaterial(const AssetHandle<RenderMaterial2>& material) { m_material = material; }
    void setColor(const Color& c);
    void setCornerColors(const Color& c0, const Color& c1, const Color& c2, const Color& c3);
    // Corners (a, b, b, a) and (a, a, b, b).
    void setHorizontalGradient(const Color& a, const Color& b);
    void setVerticalGradient(const Color& a, const Color& b);
    void setLineStyle(const LineStyle& style) { m_lineStyle = style; }
    // {u0, v0, u1, v1}.
    void setUVRect(const glm::vec4& uv) { m_uvRect = uv; }
    // In view units, on the current pass.
    void setScissorRect(const Rect2f& rect);

    // ---- matrix stack ----------------------------------------------------------
    // Rotation, scale and translation multiply the top from the left. The base
    // matrix is never popped.
    glm::mat4& topMatrix();
    void pushMatrix(const glm::mat4& matrix, bool absolute);
    void pushTransform(const Transform& transform, bool absolute);
    void pushIdentity();
    void duplicateTop();
    void popMatrix();
    void rotate(float radians);
    void rotateDegrees(float degrees);
    void scale(const glm::vec3& s);
    void transform(const glm::vec3& t);
    std::size_t matrixDepth() const { return m_matrices.size(); }

    // ---- drawing ----------------------------------------------------------------
    void drawLine(const glm::vec3& from, const glm::vec3& to);
    // With the corner colours and the uv rectangle instead of the line colour.
    void drawGradientLine(const glm::vec3& from, const glm::vec3& to);
    void drawRect(const Rect2f& rect);
    // Angles in radians; the sweep turns from +x towards +y.
    void drawArc(const Circle& circle, float startAngle, float sweepAngle);
    void drawCircle(const Circle& circle);
    // Not implemented: reported, nothing drawn.
    void drawEllipse(const glm::vec2& centre, const glm::vec2& radii);
    // Points in final coordinates (the stack is not applied).
    void drawPolyline(const std::vector<glm::vec3>& points, bool closed);
    // Three vertices per triangle.
    void drawTriangles(const Vertex* vertices, std::uint64_t triangleCount);
    // Formats the text into the scratch arena and hands it to the text
    // printer. Returns 0.
    int print(TextRenderRequest& request, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The third argument is ignored.
    void printInBox(const glm::vec2& position, const glm::vec2& box, int unused, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // Corners in final coordinates; uv rectangle and corner colours.
    void pushQuad(const glm::vec4 corners[4]);
    void pushSolidQuad(const glm::vec4 corners[4], const Color& color);

    // ---- state ---------------------------------------------------------------
    std::uint8_t flags() const { return m_flags; }
    const glm::vec4& uvRect() const { return m_uvRect; }
    const Color* cornerColors() const { return m_cornerColors; }
    const AssetHandle<RenderMaterial2>& material() const { return m_material; }
    const AssetHandle<RenderMaterial2>& colorMaterial() const { return m_colorMaterial; }
    const AssetHandle<RenderMaterial2>& colorArcMaterial() const { return m_colorArcMaterial; }

    static void setTextPrinter(TextPrinter* printer);
    static TextPrinter* textPrinter();

private:
    glm::vec4 apply(const glm::vec3& p);
    bool recording() const { return !m_blocked; }
    // Thick-line corners for from → to (line style); false for a degenerate
    // segment or an unknown alignment.
    bool lineCorners(const glm::vec3& from, const glm::vec3& to, glm::vec3 out[4]) const;
    void solidLine(const glm::vec3& from, const glm::vec3& to);
    void recordQuad(const glm::vec3 positions[4], const glm::vec2 uvs[4], const Color colors[4]);
    void recordTriangle(const glm::vec3 positions[3], const glm::vec2 uvs[3], const Color colors[3]);
    void mitredPolyline(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2);
    char* formatScratch(const char* format, va_list args, std::uint64_t& length);
    AssetHandle<RenderMaterial2> makeMaterial(const char* name, StandardShader shader, BlendMode blend);

    Engine* m_engine = nullptr;
    Allocator* m_scratch = nullptr;
    std::vector<glm::mat4> m_matrices;
    std::uint8_t m_flags = 0;
    LineStyle m_lineStyle;
    glm::vec4 m_uvRect{0.0f, 0.0f, 1.0f, 1.0f};
    Color m_cornerColors[4];
    AssetHandle<RenderMaterial2> m_material;
    AssetHandle<RenderMaterial2> m_colorMaterial;
    AssetHandle<RenderMaterial2> m_colorArcMaterial;
    bool m_blocked = false;
    // Entries of the colour materials when there is no engine.
    std::vector<std::unique_ptr<AssetEntry>> m_ownEntries;
};

}  // namespace oska
