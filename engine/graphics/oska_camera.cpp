/*
 * Maps points between world, a 16 × 9 view and window pixels, and picks the render resolution that
 * all cameras share. Camera setters only mark cached matrices as out of date; the const getters
 * rebuild them on the next read, so visibility tests and conversions see current values. Pointer
 * positions run from window pixels through the letterbox and the display warp to the view, then
 * through the inverse view matrix to the world. Window size changes choose an entry of the
 * resolution table, from which the shared render size and ratios follow. Two small numeric helpers
 * close the file.
 */
#include "engine/graphics/oska_camera.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/data_structures/oska_log.h"
#include "engine/oska_engine_init.h"

namespace oska {

namespace {

// Indexed by resolution type and sorted by rising width: onResolutionChange takes the first entry
// that is wide enough, so a new entry must keep that order.
const Camera::Resolution kResolutions[Camera::RESOLUTION_COUNT] = {
    {1280, 720, "1280 x 720"},
    {1920, 1080, "1920 x 1080"},
    {3840, 2160, "3840 x 2160"},
};

constexpr float kSixtieth = 0.016666668f;

// Shared by every camera.
struct CameraModule {
    SceneFrameBuffer frameBuffer;
    Camera::SceneFrameBufferReleaser releaser = nullptr;
    // Must name the table entry that equals renderWidth and renderHeight below, because
    // setResolutionType returns early when the type is unchanged.
    std::int32_t resolutionType = Camera::RESOLUTION_1920_1080;
    bool autoResolution = true;
    std::int32_t renderWidth = 1920;
    std::int32_t renderHeight = 1080;
    // Derived ratios, set at program load from the initial size.
    float fontUnit = 1920.0f * kSixtieth;
    float heightOverWidth = 1080.0f / 1920.0f;
    float widthOverHeight = 1920.0f / 1080.0f;
    float shownWarp = 0.0f;
};

CameraModule g_camera;

// "v >= hi gives hi, v not above lo gives lo", so NaN gives lo.
float clampZoom(float v, float lo, float hi) {
    if (v >= hi) return hi;
    if (!(v > lo)) return lo;
    return v;
}

}  // namespace

// Gives null for a type outside the table, so callers must check before reading it.
const Camera::Resolution* Camera::resolution(std::int32_t type) {
    if (type < 0 || type >= RESOLUTION_COUNT) return nullptr;
    return &kResolutions[type];
}

// ---- setters ----------------------------------------------------------------

void Camera::viewChanged() {
    m_viewDirty = true;
    m_viewProjectionDirty = true;
}

void Camera::projectionChanged() {
    m_projectionDirty = true;
    m_viewProjectionDirty = true;
}

void Camera::setPosition(const glm::vec3& position) {
    m_position = position;
    viewChanged();
}

void Camera::translate(const glm::vec3& delta) {
    m_position += delta;
    viewChanged();
}

void Camera::moveUp(float d) { translate(d * m_upAxis); }
void Camera::moveDown(float d) { translate(-d * m_upAxis); }
void Camera::moveLeft(float d) { translate(-d * m_rightAxis); }
void Camera::moveRight(float d) { translate(d * m_rightAxis); }

// The lower bounds stay above zero, so scaling never flattens the view matrix and viewToWorld can
// still invert it. A zoom of 0 on x becomes 0.05.
void Camera::setZoom(const glm::vec3& zoom) {
    m_scale.x = clampZoom(zoom.x, 0.05f, 6.0f);
    m_scale.y = clampZoom(zoom.y, 0.05f, 6.0f);
    m_scale.z = clampZoom(zoom.z, 0.001f, 10.0f);
    viewChanged();
}

void Camera::setRotation(float radians) {
    m_rotationAngle = radians;
    viewChanged();
}

void Camera::setRotationAxis(const glm::vec3& axis) {
    m_rotationAxis = axis;
    viewChanged();
}

void Camera::setViewSize(float width, float height) {
    m_viewRect.x1 = m_viewRect.x0 + width;
    m_viewRect.y1 = m_viewRect.y0 + height;
    projectionChanged();
}

void Camera::setViewRect(const Rect2f& rect) {
    m_viewRect = rect;
    projectionChanged();
}

// Setting the same mode again keeps the cached matrices.
void Camera::setPerspective(bool perspective) {
    if (perspective == m_perspective) return;
    m_perspective = perspective;
    projectionChanged();
}

// ---- matrices ---------------------------------------------------------------

const glm::mat4& Camera::projectionMatrix() const {
    if (m_projectionDirty) {
        if (m_perspective) {
            glm::mat4 p(0.0f);
            // The view rectangle plays no part in this branch. The y factor is 16/9 of the x
            // factor, and its minus sign turns y downwards, as in the orthographic branch.
            p[0][0] = 1.0083325f;
            p[1][1] = -1.792591f;
            // With w = -z from the next line, z = -near lands on -1 and z = -far on 1. The two
            // distances must differ, or this divides by zero.
            p[2][2] = -(m_far + m_near) / (m_far - m_near);
            p[2][3] = -1.0f;
            p[3][2] = -2.0f * m_far * m_near / (m_far - m_near);
            m_projection = p;
        } else {
            // y0 at the top of the image, y growing downwards.
            m_projection = glm::ortho(m_viewRect.x0, m_viewRect.x1, m_viewRect.y1, m_viewRect.y0,
                                      m_near, m_far);
        }
        m_projectionDirty = false;
    }
    return m_projection;
}

const glm::mat4& Camera::viewMatrix() const {
    if (m_viewDirty) {
        const float hw = (m_viewRect.x1 - m_viewRect.x0) * 0.5f;
        const float hh = (m_viewRect.y1 - m_viewRect.y0) * 0.5f;
        glm::mat4 v(1.0f);
        // A zero angle is the identity; a zero axis cannot be normalised and
        // is treated as no rotation.
        if (m_rotationAngle != 0.0f && glm::dot(m_rotationAxis, m_rotationAxis) > 0.0f)
            v = glm::rotate(v, m_rotationAngle, m_rotationAxis);
        // GLM multiplies on the right, so a point meets these steps from the last to the first:
        // position is added, zoom acts about the middle of the view rectangle, and rotation comes
        // last. With a 16 wide view, zoom 2 and no offset, x = 10 goes to 2, then 4, then 12.
        v = glm::translate(v, glm::vec3(hw, hh, 0.0f));
        v = glm::scale(v, m_scale);
        v = glm::translate(v, glm::vec3(-hw, -hh, 0.0f));
        v = glm::translate(v, m_position);
        m_view = v;
        m_viewDirty = false;
    }
    return m_view;
}

const glm::mat4& Camera::viewProjection() const {
    if (m_viewProjectionDirty) {
        // Both getters refresh themselves first, so the product never uses an outdated factor.
        m_viewProjection = projectionMatrix() * viewMatrix();
        m_viewProjectionDirty = false;
    }
    return m_viewProjection;
}

// ---- visibility and conversions ---------------------------------------------

bool Camera::isPointVisible(const glm::vec3& p) const {
    glm::vec4 q = viewProjection() * glm::vec4(p, 1.0f);
    // Tested before the division below; a point with w = 0 has no place on the screen.
    if (q.w == 0.0f) return false;
    if (q.w != 1.0f) q /= q.w;
    return q.x >= -1.0f && q.x <= 1.0f && q.y >= -1.0f && q.y <= 1.0f && q.z >= -1.0f &&
           q.z <= 1.0f;
}

bool Camera::isRectVisible(const Rect2f& rect, float z) const {
    const glm::mat4& vp = viewProjection();
    const glm::vec4 corners[4] = {
        vp * glm::vec4(rect.x0, rect.y1, z, 1.0f),
        vp * glm::vec4(rect.x1, rect.y1, z, 1.0f),
        vp * glm::vec4(rect.x0, rect.y0, z, 1.0f),
        vp * glm::vec4(rect.x1, rect.y0, z, 1.0f),
    };
    // Tests the box around the four projected corners, not the corners themselves: a rectangle
    // spanning -3 to 3 counts as visible though no corner is on screen. Touching an edge also
    // counts, and depth is not tested.
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        glm::vec4 q = corners[i];
        if (q.w == 0.0f) return false;
        if (q.w != 1.0f) q /= q.w;
        if (i == 0) {
            minX = maxX = q.x;
            minY = maxY = q.y;
        } else {
            minX = std::min(minX, q.x);
            maxX = std::max(maxX, q.x);
            minY = std::min(minY, q.y);
            maxY = std::max(maxY, q.y);
        }
    }
    return minX <= 1.0f && maxX >= -1.0f && minY <= 1.0f && maxY >= -1.0f;
}

glm::vec2 Camera::worldToView(float x, float y) const {
    const glm::vec4 v = viewMatrix() * glm::vec4(x, y, 0.0f, 1.0f);
    return glm::vec2(v.x, v.y);
}

glm::vec2 Camera::viewToWorld(float x, float y) const {
    // The inverse is worked out on each call; convert many points with one inverse of your own.
    const glm::vec4 w = glm::inverse(viewMatrix()) * glm::vec4(x, y, 0.0f, 1.0f);
    return glm::vec2(w.x, w.y);
}

glm::vec2 Camera::screenToView(float px, float py) const {
    const float W = static_cast<float>(m_windowSize.x);
    const float H = static_cast<float>(m_windowSize.y);
    // Half the sum of both bars, which evens out the whole-pixel rounding in letterbox. In a 1000
    // x 1000 window the image spans y 218 to 780, so gy is 219 and ih is 562; py = 500 then gives
    // 0.5, or 4.5 in the view.
    const float gx = static_cast<float>(m_letterbox.x0 + m_windowSize.x - m_letterbox.x1) * 0.5f;
    const float gy = static_cast<float>(m_letterbox.y0 + m_windowSize.y - m_letterbox.y1) * 0.5f;
    const float iw = W - 2.0f * gx;
    const float ih = H - 2.0f * gy;
    // No window size yet, or an iconified window: nothing sensible to map.
    if (!(iw > 0.0f) || !(ih > 0.0f)) return glm::vec2(0.0f);
    const glm::vec2 image = imagePointShownAt(glm::vec2((px - gx) / iw, (py - gy) / ih));
    return glm::vec2(image.x * 16.0f, image.y * 9.0f);
}

// NaN and infinity are stored as 0, which means no warp, so they cannot spread into pointer
// positions.
void Camera::setShownWarp(float scale) { g_camera.shownWarp = std::isfinite(scale) ? scale : 0.0f; }
float Camera::shownWarp() { return g_camera.shownWarp; }

glm::vec2 Camera::imagePointShownAt(glm::vec2 shown) {
    const float k = g_camera.shownWarp;
    if (k == 0.0f) return shown;
    // Works from the centre, which stays fixed, with the edges at -1 and 1. For k = 0.2 the shown
    // point (1, 0.5) becomes (1, 0), is scaled by 1.05 and returns as (1.025, 0.5).
    const glm::vec2 c = shown * 2.0f - 1.0f;
    const glm::vec2 warped = c * (1.0f + k * 0.25f * (c.x * c.x + c.y * c.y));
    return warped * 0.5f + 0.5f;
}

glm::vec2 Camera::screenToWorld(float px, float py) const {
    const glm::vec2 v = screenToView(px, py);
    return viewToWorld(v.x, v.y);
}

void Camera::setWindowSize(std::int32_t width, std::int32_t height) {
    // Not redone when the render resolution changes. That holds because each table entry is 16 : 9
    // and gives the same bars; an entry of another shape would need a new call here.
    m_letterbox = letterbox(g_camera.renderWidth, g_camera.renderHeight, width, height);
    m_windowSize = glm::ivec2(width, height);
}

Rect2i Camera::letterbox(std::int32_t cw, std::int32_t ch, std::int32_t W, std::int32_t H) {
    if (cw == 0 || ch == 0 || W == 0 || H == 0) return Rect2i();
    // cw / ch * H, multiplied first so that whole results stay whole.
    const double fit = static_cast<double>(cw) * H / ch;
    Rect2i r;
    // The window is too narrow for the full height, so bars go above and below. For 1920 x 1080 in
    // 1920 x 1200, fit is 2133.3, h is 1080 and y runs from 60 to 1140.
    if (fit > W) {
        const double h = static_cast<double>(ch) * W / cw;
        r.x0 = 0;
        r.x1 = W;
        r.y0 = static_cast<std::int32_t>((H - h) * 0.5);
        r.y1 = static_cast<std::int32_t>(r.y0 + h);
    } else {
        r.y0 = 0;
        r.y1 = H;
        // Bars left and right: in 2560 x 1080, fit is 1920 and x runs from 320 to 2240.
        r.x0 = static_cast<std::int32_t>((W - fit) * 0.5);
        r.x1 = static_cast<std::int32_t>(r.x0 + fit);
    }
    return r;
}

// ---- render resolution ------------------------------------------------------

void Camera::onResolutionChange() {
    if (!g_camera.autoResolution) return;
    GLFWwindow* window = getWindow();
    if (!window) return;
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    onResolutionChange(width, height);
}

void Camera::onResolutionChange(std::int32_t width, std::int32_t height) {
    if (!g_camera.autoResolution) return;
    if (width <= 0 || height <= 0) {
        log(LOG_ERROR, "oska::Camera::onResolutionChange", __LINE__,
            "GLFW reports invalid resolution");
        return;
    }
    // Picks by the width the 16 : 9 image gets, not the window's own. A 1600 x 1000 window fits
    // 1600, so 1920 x 1080 is chosen; anything wider than 1920 falls through to the largest entry.
    const Rect2i r = letterbox(16, 9, width, height);
    const std::int32_t fitted = r.x1 - r.x0;
    std::int32_t type = RESOLUTION_3840_2160;
    for (std::int32_t t = RESOLUTION_1280_720; t <= RESOLUTION_1920_1080; ++t) {
        if (kResolutions[t].width >= fitted) {
            type = t;
            break;
        }
    }
    // Stops here when the size is already in use, so dragging a window edge does not log on each
    // event.
    if (kResolutions[type].width == g_camera.renderWidth &&
        kResolutions[type].height == g_camera.renderHeight)
        return;
    log(LOG_VERBOSE, "oska::Camera::onResolutionChange", __LINE__,
        "Reported window size of (W: %i, H: %i). Automatically setting resolution type to: %s",
        width, height, kResolutions[type].name);
    setResolutionType(type);
}

void Camera::setResolutionType(std::int32_t type) {
    if (type < 0 || type >= RESOLUTION_COUNT) return;
    if (type == g_camera.resolutionType) return;
    g_camera.resolutionType = type;
    // The scene framebuffer keeps its names, which the draws recorded so far
    // in this frame bind: its next bind gives its storage the new size.
    g_camera.renderWidth = kResolutions[type].width;
    g_camera.renderHeight = kResolutions[type].height;
    const float w = static_cast<float>(g_camera.renderWidth);
    const float h = static_cast<float>(g_camera.renderHeight);
    g_camera.fontUnit = w * kSixtieth;
    g_camera.heightOverWidth = h / w;
    g_camera.widthOverHeight = w / h;
}

std::int32_t Camera::resolutionType() { return g_camera.resolutionType; }
// Returned by reference, so callers can switch it directly. Turning it on picks nothing until the
// next onResolutionChange.
bool& Camera::autoResolution() { return g_camera.autoResolution; }
std::int32_t Camera::renderWidth() { return g_camera.renderWidth; }
std::int32_t Camera::renderHeight() { return g_camera.renderHeight; }
float Camera::fontUnit() { return g_camera.fontUnit; }
float Camera::heightOverWidth() { return g_camera.heightOverWidth; }
float Camera::widthOverHeight() { return g_camera.widthOverHeight; }

SceneFrameBuffer& Camera::sceneFrameBuffer() { return g_camera.frameBuffer; }

void Camera::releaseSceneFrameBuffer() {
    SceneFrameBuffer& fb = g_camera.frameBuffer;
    if (fb.framebuffer == 0 && fb.colorTexture == 0 && fb.renderbuffer == 0) return;
    if (g_camera.releaser) g_camera.releaser(fb);
    // Clearing the names makes a second call return at the check above, so the releaser is not
    // handed the same names twice.
    fb = SceneFrameBuffer{};
}

void Camera::setSceneFrameBufferReleaser(SceneFrameBufferReleaser releaser) {
    g_camera.releaser = releaser;
}

// Byte offsets follow the class layout, so reordering Camera's fields changes what these three
// return.
std::size_t Camera::positionOffset() { return offsetof(Camera, m_position); }
std::size_t Camera::scaleOffset() { return offsetof(Camera, m_scale); }
std::size_t Camera::clearColorOffset() { return offsetof(Camera, m_clearColor); }

// ---- maths ------------------------------------------------------------------

float fastAtan2(float y, float x) {
    constexpr float kPi = 3.14159265f;
    constexpr float kHalfPi = 1.57079633f;
    // Keeps 0 / 0 out of the divisions below; both arguments zero give 0.
    if (x == 0.0f) {
        if (y > 0.0f) return kHalfPi;
        if (y < 0.0f) return -kHalfPi;
        return 0.0f;
    }
    // Dividing the smaller by the larger keeps t within -1 to 1, where the cubic stays close to
    // the arctangent. For y = 1, x = -1: t = -1, b = pi, and the result is about 2.361 against an
    // exact 2.356.
    if (std::fabs(x) >= std::fabs(y)) {
        const float t = y / x;
        const float b = x < 0.0f ? std::copysign(kPi, y) : 0.0f;
        return b + t * (0.9723941f - 0.19194795f * t * t);
    }
    const float t = x / y;
    // The steep case measures back from the y axis. For y = 2, x = 1: t = 0.5 and the result is
    // about 1.1086 against 1.1071.
    return std::copysign(kHalfPi, y) - t * (0.9723941f - 0.19194795f * t * t);
}

SplitFloat splitFloat(float value) {
    if (std::isinf(value)) return {value > 0.0f ? 0xFFFFFFFFu : 0u, 0.0f};
    // A negative value is not split: -1.5 gives {0, -1.5}, while 3.75 gives {3, 0.75} at the end.
    if (!(value > 0.0f)) return {0u, value};  // negative, zero or NaN
    const float whole = std::trunc(value);
    // 2^32 is the first value too large for the cast below, which would be undefined. Floats this
    // large have no fraction, so the remainder is 0.
    if (whole >= 4294967296.0f) return {0xFFFFFFFFu, value - whole};
    return {static_cast<std::uint32_t>(whole), value - whole};
}

}  // namespace oska
