#pragma once
// The area camera: maps the world to the 16 x 9 unit view (y down) with zoom,
// z scale and an optional rotation, and converts between window pixels, view
// units and world coordinates. The render resolution (one of three sizes) and
// the scene framebuffer record are shared by all cameras.
//
// The camera's data and maths make no GL call. Binding, clearing and
// presenting the scene framebuffer (oska_camera_gl.cpp) need the OpenGL
// context current; the first bind registers how the framebuffer is released
// (setSceneFrameBufferReleaser).

#include <cstddef>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

namespace gfx {
struct ReplayStart;
}

// The shared scene framebuffer: GL names, 0 while it does not exist, and the
// size its storage was made at.
struct SceneFrameBuffer {
    std::uint32_t framebuffer = 0;
    std::uint32_t colorTexture = 0;
    std::uint32_t renderbuffer = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class Camera {
public:
    // Render resolutions: 0 "1280 x 720", 1 "1920 x 1080", 2 "3840 x 2160".
    enum ResolutionType : std::int32_t {
        RESOLUTION_1280_720 = 0,
        RESOLUTION_1920_1080 = 1,
        RESOLUTION_3840_2160 = 2,
        RESOLUTION_COUNT = 3,
    };
    struct Resolution {
        std::int32_t width;
        std::int32_t height;
        const char* name;
    };
    // The table entry of a type; null outside 0..2.
    static const Resolution* resolution(std::int32_t type);

    Camera() = default;
    ~Camera() = default;

    // ---- position, zoom, rotation --------------------------------------------
    // Reflected as "position" (const-ref getter + setter).
    const glm::vec3& position() const { return m_position; }
    void setPosition(const glm::vec3& position);
    void translate(const glm::vec3& delta);
    void moveUp(float d);
    void moveDown(float d);
    void moveLeft(float d);
    void moveRight(float d);

    // Reflected as "scale": (zoom x, zoom y, z scale), set through setZoom.
    const glm::vec3& scale() const { return m_scale; }
    glm::vec2 zoom() const { return glm::vec2(m_scale.x, m_scale.y); }
    float zScale() const { return m_scale.z; }
    // Zoom x and y clamped to [0.05, 6], z scale to [0.001, 10] (NaN gives
    // the lower bound).
    void setZoom(const glm::vec3& zoom);

    float rotationAngle() const { return m_rotationAngle; }
    const glm::vec3& rotationAxis() const { return m_rotationAxis; }
    void setRotation(float radians);
    void setRotationAxis(const glm::vec3& axis);

    // Reflected as "clear_color" (reference getter).
    Color& clearColor() { return m_clearColor; }
    const Color& clearColor() const { return m_clearColor; }

    // ---- projection ----------------------------------------------------------
    const Rect2f& viewRect() const { return m_viewRect; }
    // Keeps the view rectangle's minimum corner.
    void setViewSize(float width, float height);
    void setViewRect(const Rect2f& rect);
    float nearPlane() const { return m_near; }
    float farPlane() const { return m_far; }
    bool isPerspective() const { return m_perspective; }
    void setPerspective(bool perspective);

    // Rebuilt when a setter changed what they depend on.
    const glm::mat4& projectionMatrix() const;
    const glm::mat4& viewMatrix() const;
    const glm::mat4& viewProjection() const;

    // ---- visibility and conversions -------------------------------------------
    bool isPointVisible(const glm::vec3& p) const;
    // Overlap of the projected rectangle with the clip square; z is not tested.
    bool isRectVisible(const Rect2f& rect, float z) const;
    glm::vec2 worldToView(float x, float y) const;
    glm::vec2 viewToWorld(float x, float y) const;
    // Window pixels to view units across the letterboxed image, through the
    // warp the picture was shown with (see setShownWarp); (0, 0) while the
    // window (or its image) has no size.
    glm::vec2 screenToView(float px, float py) const;
    glm::vec2 screenToWorld(float px, float py) const;

    // Stores the window size and the letterbox of the render image in it.
    void setWindowSize(std::int32_t width, std::int32_t height);
    const Rect2i& letterboxRect() const { return m_letterbox; }
    glm::ivec2 windowSize() const { return m_windowSize; }

    // Where content of cw x ch lies when fitted, centred, into a W x H window;
    // the zero rectangle when any argument is 0.
    static Rect2i letterbox(std::int32_t cw, std::int32_t ch, std::int32_t windowWidth,
                            std::int32_t windowHeight);

    // ---- scene framebuffer and presentation (OpenGL, main thread) ----------------
    // Binds the shared scene framebuffer and sets the viewport to the render
    // size. The first bind creates it (RGB16F colour, depth and stencil at the
    // render size) and resets this camera's view rectangle to (0, 0, 16, 9);
    // an incomplete framebuffer is logged and used all the same.
    void bindFrameBuffer();
    // Clears colour and depth to the clear colour.
    void clear() const;
    // What the passes replay from after bindFrameBuffer and clear: the scene
    // framebuffer with its depth at 1 (see gfx::findHiddenCommands).
    static gfx::ReplayStart clearedSceneStart();
    // Presents the scene colour texture into the target framebuffer: through
    // the HDR chain when the HDR control system takes it, else as a plain
    // copy into the letterbox on a dark grey (0.2, 0.2, 0.2) background.
    void presentFrame(std::uint32_t targetFramebuffer) const;
    // For a caller that shows the presented frame itself (the editor's game
    // view): the HDR chain fills its output texture, and nothing is drawn
    // into any framebuffer of the window. Without the chain, the scene
    // colour texture is the frame and nothing is done.
    void presentFrameOffscreen() const;
    // Deletes the frame-copy program and its vertex array (made again at the
    // next present). Called at graphics shutdown; the shown warp goes back to 0.
    static void releasePresentResources();
    // The barrel warp the picture was last shown with: the HDR composite's
    // screen warp scale, 0 for a plain picture (the presentation sets it).
    // The pointer is mapped through it, so that it lands on what the picture
    // shows under it (a handle drawn near the view's edge, a menu entry).
    static void setShownWarp(float scale);
    static float shownWarp();
    // The point of the rendered image (0..1 across it) that the picture shown
    // with that warp displays at `shown` (0..1 across the letterbox): the
    // composite's own sampling, c (1 + scale / 4 |c|^2) about the centre.
    static glm::vec2 imagePointShownAt(glm::vec2 shown);
    // The frame-copy program; 0 before the first present.
    static std::uint32_t frameCopyProgram();

    // ---- render resolution (shared) -------------------------------------------
    // Reads the window size from GLFW; nothing without a window or with auto
    // resolution off.
    static void onResolutionChange();
    // The same with the window size given.
    static void onResolutionChange(std::int32_t windowWidth, std::int32_t windowHeight);
    // Types outside 0..2 are ignored.
    static void setResolutionType(std::int32_t type);
    static std::int32_t resolutionType();
    static bool& autoResolution();
    static std::int32_t renderWidth();
    static std::int32_t renderHeight();
    // Render width / 60 (the font unit), height / width and width / height.
    static float fontUnit();
    static float heightOverWidth();
    static float widthOverHeight();

    static SceneFrameBuffer& sceneFrameBuffer();
    // Deletes the scene framebuffer through the registered releaser (when it
    // exists) and zeroes the record; the next bind recreates it.
    static void releaseSceneFrameBuffer();
    using SceneFrameBufferReleaser = void (*)(SceneFrameBuffer& record);
    static void setSceneFrameBufferReleaser(SceneFrameBufferReleaser releaser);

    // Byte offsets of the reflected members stored in the camera.
    static std::size_t positionOffset();
    static std::size_t scaleOffset();
    static std::size_t clearColorOffset();

private:
    glm::vec3 m_position{0.0f};
    glm::vec3 m_scale{0.579f, 0.579f, 1.0f};  // zoom x, zoom y, z scale
    glm::vec3 m_upAxis{0.0f, 1.0f, 0.0f};
    glm::vec3 m_rightAxis{1.0f, 0.0f, 0.0f};
    mutable glm::mat4 m_projection{1.0f};
    mutable glm::mat4 m_view{1.0f};
    mutable glm::mat4 m_viewProjection{1.0f};
    mutable bool m_projectionDirty = true;
    mutable bool m_viewDirty = true;
    mutable bool m_viewProjectionDirty = true;
    Rect2f m_viewRect{0.0f, 0.0f, 16.0f, 9.0f};
    float m_near = 0.0f;
    float m_far = 100.0f;
    Rect2i m_letterbox{};
    glm::ivec2 m_windowSize{0, 0};
    Color m_clearColor{0.4f, 0.4f, 0.6f, 1.0f};
    float m_rotationAngle = 0.0f;
    glm::vec3 m_rotationAxis{0.0f, 1.0f, 0.0f};
    bool m_perspective = false;

    void viewChanged();
    void projectionChanged();
};

// atan2 through a polynomial; max error about 0.005 rad.
float fastAtan2(float y, float x);

// Integer part (truncated towards zero) and the rest of a value. Negative and
// NaN values give integer 0, values beyond 2^32 - 1 saturate; the rest of an
// infinite value is 0.
struct SplitFloat {
    std::uint32_t integer;
    float fraction;
};
SplitFloat splitFloat(float value);

}  // namespace oska
