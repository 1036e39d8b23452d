// Draws that never reach the picture: everything a frame draws into a
// framebuffer before an opaque draw that covers its whole viewport is
// painted over by that draw. A software renderer pays for every pixel it
// shades, so replay leaves those draws out (see findHiddenCommands).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/graphics/oska_render_pass.h"

namespace oska::gfx {

namespace {

float cross(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }

// True when the convex polygon of the clip-space points (a fan from the
// first) covers every pixel centre of the viewport and no part of it is cut
// off by the near or far plane. With `frontOnly`, only when it faces the
// front, clockwise on screen (the faces a culling pass keeps).
bool coversViewport(const glm::vec4* clip, int n, bool frontOnly) {
    glm::vec2 p[4];
    for (int i = 0; i < n; ++i) {
        const glm::vec4& c = clip[i];
        if (!(c.w > 0.0f) || !(std::fabs(c.z) <= c.w)) return false;
        p[i] = glm::vec2(c.x / c.w, c.y / c.w);
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) return false;
    }
    float area = 0.0f;
    for (int i = 0; i < n; ++i) area += cross(p[i], p[(i + 1) % n]);
    if (!(area != 0.0f) || (frontOnly && area > 0.0f)) return false;
    const float sign = area > 0.0f ? 1.0f : -1.0f;
    for (int i = 0; i < n; ++i) {
        const glm::vec2 a = p[(i + 1) % n] - p[i];
        const glm::vec2 b = p[(i + 2) % n] - p[(i + 1) % n];
        if (cross(a, b) * sign < 0.0f) return false;  // not convex
    }
    // Pixel centres lie half a pixel inside the viewport's edges: corners a
    // hair inside them, on the inner side of every edge, are enough.
    constexpr float kIn = 1.0f - 1e-5f;
    const glm::vec2 corners[4] = {{-kIn, -kIn}, {kIn, -kIn}, {kIn, kIn}, {-kIn, kIn}};
    for (const glm::vec2& corner : corners) {
        for (int i = 0; i < n; ++i) {
            if (cross(p[(i + 1) % n] - p[i], corner - p[i]) * sign < 0.0f) return false;
        }
    }
    return true;
}

// The blend mode each material draws with as replay goes: a mesh leaves the
// mode it was recorded with on its material (see submitGeometry).
class MaterialBlends {
public:
    BlendMode of(const RenderMaterial2* material) const {
        for (const auto& [m, mode] : m_left) {
            if (m == material) return mode;
        }
        return material->blendMode;
    }
    void leave(const RenderMaterial2* material, BlendMode mode) {
        for (auto& [m, left] : m_left) {
            if (m == material) {
                left = mode;
                return;
            }
        }
        m_left.emplace_back(material, mode);
    }

private:
    std::vector<std::pair<const RenderMaterial2*, BlendMode>> m_left;
};

const RenderMaterial2* commandMaterial(const RenderPass& pass, const Command& c) {
    if (c.head.slot >= pass.materials.size()) return nullptr;
    const MaterialHandle& m = pass.materials[c.head.slot];
    return m.isLoaded() ? m.get() : nullptr;
}

bool namesCamera(const PassUniform& u) {
    for (const char* name : {"uCameraProjection", "uCameraView"}) {
        if (u.name && u.length == std::strlen(name) && std::memcmp(u.name, name, u.length) == 0) return true;
    }
    return false;
}

// Whether the pass's draws can cover the viewport at all: triangles of
// standard materials under the camera's matrices, with no scissor or
// stencil to hold pixels back.
bool passCanCover(const RenderPass& pass) {
    if (pass.drawMode != GL_TRIANGLES) return false;
    if (pass.flags & (PASS_CUSTOM_MATERIAL | PASS_SCISSOR | PASS_STENCIL_TEST)) return false;
    for (const PassUniform& u : pass.uniforms) {
        if (namesCamera(u)) return false;
    }
    return true;
}

// A draw whose pixels can be painted over: it neither tests nor writes
// depth or stencil and reads nothing that was drawn.
bool passIsPlain(const RenderPass& pass) {
    return !(pass.flags & (PASS_DEPTH_TEST | PASS_STENCIL_TEST | PASS_CUSTOM_MATERIAL)) && pass.textures.empty();
}

// Whether one of the command's triangles or quads covers the viewport.
bool commandCovers(const RenderPass& pass, const Command& c, const glm::mat4& clipFromWorld) {
    const bool frontOnly = (pass.flags & PASS_CULL_FACES) != 0;
    glm::vec4 clip[4];
    auto project = [&](const float* p, int i) { clip[i] = clipFromWorld * glm::vec4(p[0], p[1], p[2], 1.0f); };
    switch (c.kind) {
    case CMD_TRIANGLE:
        for (int i = 0; i < 3; ++i) project(c.triangle.positions[i], i);
        return coversViewport(clip, 3, frontOnly);
    case CMD_QUAD:
        for (int i = 0; i < 4; ++i) project(c.quad.positions[i], i);
        return coversViewport(clip, 4, frontOnly);
    case CMD_QUAD_LIST: {
        const QuadListCommand& q = c.quadList;
        if (q.verticesPerQuad < 4 || q.firstStaging + q.vertexCount > kStagingVertexCount) return false;
        const Vertex* source = (pass.staging ? pass.staging : stagingVertices()) + q.firstStaging;
        const std::uint64_t quads = std::min(q.vertexCount / q.verticesPerQuad, q.indexCount / 6);
        for (std::uint64_t quad = 0; quad < quads; ++quad) {
            const Vertex* v = source + quad * q.verticesPerQuad;
            for (int i = 0; i < 4; ++i) clip[i] = clipFromWorld * glm::vec4(glm::vec3(v[i].position), 1.0f);
            if (coversViewport(clip, 4, frontOnly)) return true;
        }
        return false;
    }
    default: return false;
    }
}

}  // namespace

void findHiddenCommands(const std::vector<RenderPass>& passes, const ReplayStart& start,
                        std::vector<std::uint8_t>& hidden) {
    std::size_t total = 0;
    for (const RenderPass& pass : passes) total += pass.commands.size();
    hidden.assign(total, 0);
    constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
    const std::uint64_t startTarget = start.known ? start.framebuffer : kUnknown;
    std::uint64_t target = startTarget;
    // The start framebuffer's depth buffer still holds the clear: a cover
    // drawn with the depth test then passes it everywhere.
    bool depthClear = start.known && start.depthCleared;
    std::optional<glm::ivec4> viewport;
    MaterialBlends blends;
    std::vector<const RenderMaterial2*> meshMaterials;
    // Commands from runStart on draw into the current framebuffer and
    // viewport, with nothing since that a cover must leave alone.
    std::size_t runStart = 0;
    std::size_t base = 0;
    for (const RenderPass& pass : passes) {
        const bool plain = passIsPlain(pass);
        const bool canCover = passCanCover(pass);
        const glm::mat4 clipFromWorld = pass.projection * pass.view;
        // A mesh changes its material's blend mode within the pass: that
        // material's other draws cannot be relied on to be opaque.
        meshMaterials.clear();
        for (const Command& c : pass.commands) {
            if (c.kind == CMD_MESH) meshMaterials.push_back(commandMaterial(pass, c));
        }
        for (std::size_t i = 0; i < pass.commands.size(); ++i) {
            const Command& c = pass.commands[i];
            const std::size_t at = base + i;
            if (c.kind == CMD_VIEWPORT) {
                const glm::ivec4 v(c.viewport.x, c.viewport.y, c.viewport.width, c.viewport.height);
                if (!viewport || *viewport != v) runStart = at + 1;
                viewport = v;
                continue;
            }
            if (c.kind == CMD_BIND_FRAMEBUFFER) {
                if (c.framebuffer.target == GL_READ_FRAMEBUFFER) continue;
                if (target == kUnknown || c.framebuffer.framebuffer != target) runStart = at + 1;
                target = c.framebuffer.framebuffer;
                continue;
            }
            if (c.kind > CMD_MESH) continue;  // clears stay in the run; flushes and uniforms draw nothing
            const RenderMaterial2* material = commandMaterial(pass, c);
            if (!material) continue;  // replay draws nothing for it
            if (c.kind == CMD_MESH && c.mesh.vertexCount != 0) {
                blends.leave(material, static_cast<BlendMode>(c.mesh.blendMode));
            }
            const bool depthTested = (pass.flags & PASS_DEPTH_TEST) != 0;
            const bool opaque = (material->shader == COLORED || material->shader == TEXTURED) &&
                                blends.of(material) == NONE &&
                                std::find(meshMaterials.begin(), meshMaterials.end(), material) == meshMaterials.end();
            if (canCover && opaque && (!depthTested || (depthClear && target == startTarget)) &&
                commandCovers(pass, c, clipFromWorld)) {
                std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(runStart),
                          hidden.begin() + static_cast<std::ptrdiff_t>(at), std::uint8_t{1});
            }
            if (!plain) {
                runStart = at + 1;
                if (depthTested && target == startTarget) depthClear = false;
            }
        }
        base += pass.commands.size();
    }
    // Only geometry and clears are ever left out.
    std::size_t at = 0;
    for (const RenderPass& pass : passes) {
        for (const Command& c : pass.commands) {
            if (c.kind > CMD_MESH && c.kind != CMD_CLEAR) hidden[at] = 0;
            ++at;
        }
    }
}

}  // namespace oska::gfx
