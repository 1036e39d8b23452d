/*
 * Records drawing as lists of commands grouped into passes, then replays them through the batch
 * device. A frame runs in a fixed order: beginFrame empties the shared state, beginRenderPass
 * picks the pass that later calls write to, the push functions append commands, finishPasses
 * closes and sorts them, and renderAllPasses submits them. Quad vertices go straight into one
 * shared staging array and mesh data into scratch blocks. Both are handed out again after the next
 * beginFrame, so nothing recorded may be used beyond it. The state is global and is accessed
 * without locks.
 */
#include "engine/graphics/oska_render_pass.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_vertex_buffer.h"

namespace oska::gfx {

namespace {

// The largest index can never be below passes.size(), so currentRenderPass needs only one bounds
// check to catch both no pass and a stale index.
constexpr std::uint64_t kNoPass = std::numeric_limits<std::uint64_t>::max();
// A tile takes four staging vertices, so this is the most tiles the whole array could hold.
constexpr std::uint64_t kMaxTiles = kStagingVertexCount / 4;

// Copies of mesh data that live until the next beginFrame. Blocks are kept and
// reused from one step to the next.
class StepScratch {
public:
    // Sizes are rounded up to a multiple of 16, so 20 bytes take 32 and the next allocation in the
    // block starts on a 16-byte step. Zero bytes give null, so callers must skip their memcpy
    // then. Pointers stay good while m_blocks grows, because only the owning pointers move and not
    // the memory behind them.
    void* allocate(std::size_t bytes) {
        bytes = (bytes + 15) & ~static_cast<std::size_t>(15);
        if (bytes == 0) return nullptr;
        while (m_block < m_blocks.size()) {
            Block& b = m_blocks[m_block];
            if (b.size - b.used >= bytes) {
                void* p = b.data.get() + b.used;
                b.used += bytes;
                return p;
            }
            // The search only moves forward: the free tail of a block passed over here stays
            // unused until clear.
            ++m_block;
        }
        // Blocks are at least 1 MiB; a larger request gets a block of exactly its own size.
        const std::size_t size = std::max<std::size_t>(bytes, 1 << 20);
        m_blocks.push_back(Block{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size, bytes});
        m_block = m_blocks.size() - 1;
        return m_blocks.back().data.get();
    }
    // Keeps the memory but starts handing it out from the front again, so data behind earlier
    // pointers gets overwritten by later allocations.
    void clear() {
        for (Block& b : m_blocks) b.used = 0;
        m_block = 0;
    }

private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t size;
        std::size_t used;
    };
    std::vector<Block> m_blocks;
    std::size_t m_block = 0;
};

struct PassState {
    std::vector<RenderPass> passes;
    // Command lists of the last frame's passes, emptied with their capacity
    // kept: the next frame's passes fill them instead of growing new ones.
    std::vector<std::vector<Command>> spareCommands;
    // An index and not a pointer, since passes may reallocate when a pass is added.
    std::uint64_t current = kNoPass;
    FrameStats stats;
    StepScratch scratch;
    // The commands replay leaves out (see findHiddenCommands).
    std::vector<std::uint8_t> hidden;
    std::int32_t renderWidth = 1920;
    std::int32_t renderHeight = 1080;
};

PassState& passState() {
    static PassState state;
    return state;
}

// The shared staging array: its pages become resident only as far as
// reservations reach (a title screen uses a few hundred vertices).
struct Staging {
    DeferredVertexArray vertices{kStagingVertexCount};
    // Counts the vertices asked for, not those that fitted, so it can exceed kStagingVertexCount.
    std::uint64_t used = 0;
    bool warnOnce = true;
};

Staging& staging() {
    static Staging s;
    return s;
}

// Kinds below CMD_VIEWPORT are geometry, and each unbroken run of them becomes a range that
// finishPasses may sort. Two geometry commands, a viewport, one geometry command and another
// viewport give the ranges 0 to 2 and 3 to 4, ends excluded. The returned reference holds only
// until the next pushCommand on the same pass, which may move the list.
Command& pushCommand(RenderPass& pass, std::uint32_t kind) {
    PassState& state = passState();
    state.stats.commands += 1;
    const bool geometry = kind < CMD_VIEWPORT;
    if (geometry != pass.inGeometryRun) {
        const std::uint64_t n = pass.commands.size();
        if (!geometry) {
            if (!pass.ranges.empty()) pass.ranges.back().end = n;
        } else {
            // The end is only a placeholder until a command that is not geometry closes the run;
            // until then the range looks empty.
            pass.ranges.push_back(CommandRange{n, n});
        }
        pass.inGeometryRun = geometry;
    }
    pass.commands.emplace_back();
    pass.commands.back().kind = kind;
    return pass.commands.back();
}

// Gives the command the index of its material in the pass, adding the material on first use.
// Materials are matched by address, so two equal but separate ones get separate slots. In a
// PASS_CUSTOM_MATERIAL pass nothing is added and every command gets slot 0, where
// useCustomMaterial puts its material.
void pushPassMaterial(RenderPass& pass, Command& command, const MaterialHandle& material) {
    std::uint64_t slot = 0;
    if (!(pass.flags & PASS_CUSTOM_MATERIAL)) {
        slot = pass.materials.size();
        for (std::size_t i = 0; i < pass.materials.size(); ++i) {
            if (pass.materials[i].get() == material.get()) {
                slot = i;
                break;
            }
        }
        if (slot == pass.materials.size()) pass.materials.push_back(material);
    }
    command.head.slot = slot;
    command.head.layer = materialLayer(material);
}

// Reads n floats in a row from the address of a first member such as color.r, so the members of
// the source type must lie next to each other in order.
void copyVec(float* out, const float* in, int n) { std::memcpy(out, in, sizeof(float) * static_cast<std::size_t>(n)); }

bool finite(const Rect2f& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

}  // namespace

// Only shader and blend mode are compared, so materials with different textures can still match.
// An unloaded material matches nothing, not even itself.
bool canBatchTogether(const MaterialHandle& a, const MaterialHandle& b) {
    if (!a.isLoaded() || !b.isLoaded()) return false;
    return a->shader == b->shader && a->blendMode == b->blendMode;
}

const Texture2D* materialDiffuse(const MaterialHandle& material) {
    if (!material.isLoaded() || !material->diffuse.isLoaded()) return nullptr;
    return material->diffuse.get();
}

// The diffuse texture's id, with 0 standing for no loaded texture.
std::uint32_t materialLayer(const MaterialHandle& material) {
    const Texture2D* diffuse = materialDiffuse(material);
    return diffuse ? diffuse->id : 0;
}

// The four vectors are columns. They map x from 0 to 16 onto -1 to 1, and y from 0 to 9 onto 1 to
// -1, so the origin is the top left corner and y grows downwards. A z of 0 lands on -1 and a z of
// -100 on 1.
const glm::mat4& defaultPassProjection() {
    static const glm::mat4 projection(glm::vec4(0.125f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, -0.22222222f, 0.0f, 0.0f),
                                      glm::vec4(0.0f, 0.0f, -0.02f, 0.0f), glm::vec4(-1.0f, 1.0f, -1.0f, 1.0f));
    return projection;
}

FrameStats* stats() { return &passState().stats; }

// Must come before any recording of the new frame. The current index needs no reset: with the pass
// list empty, every index fails the check in currentRenderPass.
void beginFrame() {
    PassState& state = passState();
    for (RenderPass& pass : state.passes) {
        pass.commands.clear();
        state.spareCommands.push_back(std::move(pass.commands));
    }
    state.passes.clear();
    state.stats = FrameStats{};
    state.scratch.clear();
    staging().used = 0;
}

// With PASS_REUSE the first pass of that name is reopened: its flags are replaced, while its
// commands, matrices and materials stay and new commands follow the old ones. Otherwise a new pass
// is added, even if the name is taken. Passes do not nest: beginning one replaces the current
// pass, and ending it does not bring the former one back.
void beginRenderPass(const char* name, std::uint32_t flags) {
    PassState& state = passState();
    if (flags & PASS_REUSE) {
        for (std::size_t i = 0; i < state.passes.size(); ++i) {
            if (state.passes[i].name == name) {
                state.passes[i].flags = flags;
                state.current = i;
                return;
            }
        }
    }
    RenderPass pass;
    pass.name = name;
    pass.flags = flags;
    pass.projection = defaultPassProjection();
    // The array is never moved, so this address stays right while more vertices are reserved.
    pass.staging = staging().vertices.data();
    if (!state.spareCommands.empty()) {
        pass.commands = std::move(state.spareCommands.back());
        state.spareCommands.pop_back();
    }
    state.passes.push_back(std::move(pass));
    state.current = state.passes.size() - 1;
}

void endRenderPass() { passState().current = kNoPass; }

// Reports through assertHandler and returns null outside a pass, which is why the recording
// functions all test the result. The pointer must not be kept across beginRenderPass, which may
// move the passes.
RenderPass* currentRenderPass() {
    PassState& state = passState();
    if (state.current >= state.passes.size()) {
        assertHandler(sourcePath(__FILE__), __LINE__, "A command was made outside of a RenderPass.");
        return nullptr;
    }
    return &state.passes[state.current];
}

const std::vector<RenderPass>& renderPasses() { return passState().passes; }

// A pass holds one pair of matrices, read at replay, so a later call also replaces them for
// commands already recorded in the pass.
void setPassMatrices(const glm::mat4& projection, const glm::mat4& view) {
    if (RenderPass* pass = currentRenderPass()) {
        pass->projection = projection;
        pass->view = view;
    }
}

void setCamera(const Camera& camera) { setPassMatrices(camera.projectionMatrix(), camera.viewMatrix()); }

void setDrawMode(std::int32_t mode) {
    if (RenderPass* pass = currentRenderPass()) pass->drawMode = mode;
}

// The rectangle takes effect only if the pass has PASS_SCISSOR, and the last one set counts for
// the whole pass.
void setScissorRect(const Rect2f& rect) {
    if (RenderPass* pass = currentRenderPass()) pass->scissor = rect;
}

// Call it before recording geometry: commands of such a pass refer to slot 0, and the material
// must be the first and only one in the list.
void useCustomMaterial(const MaterialHandle& material) {
    RenderPass* pass = currentRenderPass();
    if (!pass) return;
    OSKA_ASSERT(pass->flags & PASS_CUSTOM_MATERIAL, "A custom material can only be used if that flag is set.");
    OSKA_ASSERT(pass->materials.empty(), "A custom material can only be used if there are no other materials");
    pass->materials.push_back(material);
}

void addPassUniform(const char* name, std::uint64_t length, const ShaderUniformValue& value) {
    if (RenderPass* pass = currentRenderPass()) pass->uniforms.push_back(PassUniform{name, length, value});
}

void addPassUniform(const char* name, const ShaderUniformValue& value) {
    addPassUniform(name, name ? std::strlen(name) : 0, value);
}

void bindPassTexture(std::int32_t unit, std::uint32_t texture) {
    if (RenderPass* pass = currentRenderPass()) pass->textures.push_back(PassTexture{unit, texture});
}

// Lower z comes first; depths within 0.00001 count as equal and are ordered by slot, which brings
// equal materials together. This can form a cycle: with z 0, 0.000008 and 0.000016 and slots 2, 1
// and 0, the third precedes the second and the second the first, yet the first precedes the third
// by depth.
bool commandLess(const Command& a, const Command& b) {
    if (std::fabs(a.head.z - b.head.z) > 1e-5f) return a.head.z < b.head.z;
    return a.head.slot < b.head.slot;
}

namespace {

// Sorts commands by commandLess. The tolerance makes the order intransitive; a
// merge sort stays within bounds for any comparator, and keeps frames
// repeatable. The merge sort runs over command numbers (a command is large),
// and the commands move once, into the order it found.
void sortCommands(Command* commands, std::size_t count) {
    thread_local std::vector<std::uint32_t> order;
    thread_local std::vector<Command> sorted;
    order.resize(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [commands](std::uint32_t a, std::uint32_t b) { return commandLess(commands[a], commands[b]); });
    // Commands at the front that already stand in their place are not copied. For the order 0, 1,
    // 3, 2 this stops at 2, and only the last two commands move.
    std::size_t first = 0;
    while (first < count && order[first] == first) ++first;
    if (first == count) return;  // already in order
    // The commands are gathered in a separate list first, since writing them in place would
    // overwrite some that are still to be read.
    sorted.clear();
    sorted.reserve(count - first);
    for (std::size_t i = first; i < count; ++i) sorted.push_back(commands[order[i]]);
    std::copy(sorted.begin(), sorted.end(), commands + first);
}

}  // namespace

// Call it once after recording and before renderAllPasses. Sorting stays inside each range, so
// geometry never crosses a viewport change or any other command that ends a run.
void finishPasses() {
    PassState& state = passState();
    for (RenderPass& pass : state.passes) {
        // The closing flush has to come before the sort: it ends a run that is still open and so
        // fills in the end of the last range, which would otherwise be skipped as empty.
        Command& flush = pushCommand(pass, CMD_FLUSH);
        flush.flush.reset = false;
        if (!(pass.flags & PASS_DEPTH_SORT)) continue;
        for (const CommandRange& range : pass.ranges) {
            if (range.start >= range.end || range.end > pass.commands.size()) continue;
            sortCommands(pass.commands.data() + range.start, range.end - range.start);
        }
    }
    state.current = kNoPass;
}

void setRenderResolution(std::int32_t width, std::int32_t height) {
    passState().renderWidth = width;
    passState().renderHeight = height;
}

// Turns a rectangle in 16 by 9 units with y downwards into pixels with y upwards from the bottom.
// The box therefore starts at y1, the lower edge on screen. At 1920 by 1080, the rectangle from
// (4, 2.25) to (8, 4.5) gives x 480, y 540, width 480 and height 270. Values that are not finite
// give an empty box.
glm::ivec4 scissorPixels(const Rect2f& rect, std::int32_t width, std::int32_t height) {
    if (!finite(rect)) return glm::ivec4(0);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    auto toInt = [](float v) {
        // Converting a float outside the integer's range is undefined, so it is clamped first; the
        // limits fit in 32 bits.
        v = std::clamp(v, -1.0e9f, 1.0e9f);
        return static_cast<std::int32_t>(v);
    };
    const std::int32_t x = toInt(rect.x0 * 0.0625f * w);
    const std::int32_t y = toInt((rect.y1 - 9.0f) * -0.11111111f * h);
    const std::int32_t sw = toInt((rect.x1 - rect.x0) * 0.0625f * w);
    const std::int32_t sh = toInt((rect.y1 - rect.y0) * 0.11111111f * h);
    // An inverted rectangle becomes an empty one, since OpenGL rejects negative scissor sizes.
    return glm::ivec4(x, y, std::max(sw, 0), std::max(sh, 0));
}

void renderAllPasses(const ReplayStart& start) {
    PassState& state = passState();
    BatchDevice& device = batchDevice();
    // The flags are one byte per command, all passes back to back, and match commands by position.
    // Commands must not be added or sorted between this call and the last submitPass.
    findHiddenCommands(state.passes, start, state.hidden);
    const std::uint8_t* hidden = state.hidden.data();
    for (const RenderPass& pass : state.passes) {
        if (pass.flags & PASS_SCISSOR) {
            device.scissor(true, scissorPixels(pass.scissor, state.renderWidth, state.renderHeight));
        } else {
            // Turned off explicitly, or the rectangle of the pass before would clip this one too.
            device.scissor(false, glm::ivec4(0));
        }
        submitPass(pass, hidden);
        // Moves on to the next pass's flags: after a pass of 5 commands, the next begins at byte
        // 5.
        hidden += pass.commands.size();
    }
    device.scissor(false, glm::ivec4(0));
}

// ---- Recording ---------------------------------------------------------------

void pushLine(float z, const MaterialHandle& material, const glm::vec2& from, const glm::vec2& to, const Color& color) {
    RenderPass* pass = currentRenderPass();
    if (!pass) return;
    Command& c = pushCommand(*pass, CMD_LINE);
    c.head.z = z;
    const float a[3] = {from.x, from.y, z};
    const float b[3] = {to.x, to.y, z};
    copyVec(c.line.from, a, 3);
    copyVec(c.line.to, b, 3);
    copyVec(c.line.color, &color.r, 4);
    pushPassMaterial(*pass, c, material);
}

void pushTriangle(float z, const MaterialHandle& material, const glm::vec3 positions[3], const glm::vec2 uvs[3],
                  const Color colors[3]) {
    RenderPass* pass = currentRenderPass();
    if (!pass) return;
    Command& c = pushCommand(*pass, CMD_TRIANGLE);
    // This z is the sorting key; the corners keep their own z values.
    c.head.z = z;
    for (int i = 0; i < 3; ++i) {
        copyVec(c.triangle.positions[i], &positions[i].x, 3);
        copyVec(c.triangle.uvs[i], &uvs[i].x, 2);
        copyVec(c.triangle.colors[i], &colors[i].r, 4);
    }
    pushPassMaterial(*pass, c, material);
}

// Corner 1 lies along u from corner 0 and corner 3 along v. A material with the TEXTURED shader is
// cut into tiles within the parallelogram these three span, without reading position 2; other
// shaders record the four corners as given.
void pushQuad(float z, const MaterialHandle& material, const glm::vec3 positions[4], const glm::vec2 uvs[4],
              const Color colors[4]) {
    if (!material.isLoaded()) return;
    if (material->shader != TEXTURED) {
        RenderPass* pass = currentRenderPass();
        if (!pass) return;
        Command& c = pushCommand(*pass, CMD_QUAD);
        c.head.z = z;
        for (int i = 0; i < 4; ++i) {
            copyVec(c.quad.positions[i], &positions[i].x, 3);
            copyVec(c.quad.uvs[i], &uvs[i].x, 2);
            copyVec(c.quad.colors[i], &colors[i].r, 4);
        }
        pushPassMaterial(*pass, c, material);
        return;
    }

    // Textured: the atlas cannot wrap, so a repeat count above 1 becomes one
    // quad per tile.
    const float su = std::fabs(uvs[1].x - uvs[0].x);
    const float sv = std::fabs(uvs[3].y - uvs[0].y);
    if (!std::isfinite(su) || !std::isfinite(sv)) return;
    // A quad with no texture span in one direction draws nothing; this also keeps the divisions by
    // su and sv below from blowing up.
    if (su <= 1e-5f || sv <= 1e-5f) return;
    // Splits a repeat count into whole tiles and a rest, so 2.5 gives 2 and 0.5. The cap is
    // applied before the conversion because a huge float would not fit the integer.
    auto split = [](float span, std::uint64_t& whole, float& fraction) {
        float integral = 0.0f;
        fraction = std::modf(span, &integral);
        whole = integral >= static_cast<float>(kMaxTiles) ? kMaxTiles : static_cast<std::uint64_t>(integral);
    };
    std::uint64_t nu = 0, nv = 0;
    float fu = 0.0f, fv = 0.0f;
    split(su, nu, fu);
    split(sv, nv, fv);
    // A rest of 0.00001 or less is dropped as rounding noise. Since the span itself is larger than
    // that, there is always at least one tile, and the division by tilesU below cannot be by zero.
    std::uint64_t tilesU = nu + (fu > 1e-5f ? 1 : 0);
    std::uint64_t tilesV = nv + (fv > 1e-5f ? 1 : 0);
    if (tilesU * tilesV > kMaxTiles) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            OSKA_WARN("A textured quad repeats its texture %g x %g times; drawing only what the staging array holds",
                      static_cast<double>(su), static_cast<double>(sv));
        }
        tilesU = std::min(tilesU, kMaxTiles);
        // The u direction keeps its tiles first and v gets the rows that still fit. If kMaxTiles
        // were 100, 30 by 10 tiles would become 30 by 3.
        tilesV = std::max<std::uint64_t>(1, std::min(tilesV, kMaxTiles / tilesU));
    }

    // Kept between calls: nearly every quad is one tile.
    thread_local std::vector<glm::vec2> us;
    thread_local std::vector<glm::vec2> vs;
    // Lists where each tile starts and ends as fractions of the quad's edge. A span of 2.5 has a
    // step of 0.4 and gives 0 to 0.4, 0.4 to 0.8 and a last partial tile from 0.8 to 1.
    auto intervals = [](std::vector<glm::vec2>& out, std::uint64_t whole, float fraction, float step,
                        std::uint64_t limit) {
        out.clear();
        float start = 0.0f;
        for (std::uint64_t i = 0; i < whole && out.size() < limit; ++i) {
            out.emplace_back(start, start + step);
            start += step;
        }
        if (fraction > 1e-5f && out.size() < limit) out.emplace_back(start, start + fraction * step);
    };
    intervals(us, nu, fu, 1.0f / su, tilesU);
    intervals(vs, nv, fv, 1.0f / sv, tilesV);

    QuadList list = beginQuadList(z, material, us.size() * vs.size());
    const glm::vec3 du = positions[1] - positions[0];
    const glm::vec3 dv = positions[3] - positions[0];
    auto at = [&](float s, float t) { return positions[0] + du * s + dv * t; };
    std::uint64_t index = 0;
    for (const glm::vec2& u : us) {
        for (const glm::vec2& v : vs) {
            const glm::vec3 corners[4] = {at(u.x, v.x), at(u.y, v.x), at(u.y, v.y), at(u.x, v.y)};
            list.setQuad(index++, corners, uvs, colors, materialDiffuse(material));
        }
    }
    list.end();
}

// Copies the mesh into the frame's scratch memory, so the caller may free its arrays on return.
// The VertexBuffer is kept only as a pointer and must live until replay.
void pushMesh(float z, const MaterialHandle& material, const Vertex* vertices, std::uint64_t vertexCount,
              const std::uint32_t* indices, std::uint64_t indexCount, VertexBuffer* buffer, const void* extra) {
    if (!material.isLoaded()) return;
    if (vertexCount > 0 && !vertices) return;
    if (indexCount > 0 && !indices) return;
    // Every index is checked before anything is copied or recorded, so one bad index drops the
    // whole mesh.
    for (std::uint64_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount) {
            assertHandler(sourcePath(__FILE__), __LINE__, "A mesh index points past the mesh's vertices.");
            return;
        }
    }
    RenderPass* pass = currentRenderPass();
    if (!pass) return;

    PassState& state = passState();
    // The extra data has stride bytes per vertex; with no buffer or a stride of zero or less, none
    // is copied.
    const std::size_t stride = buffer ? static_cast<std::size_t>(std::max(buffer->stride(), 0)) : 0;
    auto* vertexCopy = static_cast<Vertex*>(state.scratch.allocate(sizeof(Vertex) * vertexCount));
    auto* indexCopy = static_cast<std::uint32_t*>(state.scratch.allocate(sizeof(std::uint32_t) * indexCount));
    std::uint8_t* extraCopy = nullptr;
    if (vertexCount) std::memcpy(static_cast<void*>(vertexCopy), vertices, sizeof(Vertex) * vertexCount);
    if (indexCount) std::memcpy(indexCopy, indices, sizeof(std::uint32_t) * indexCount);
    if (buffer && extra && stride * vertexCount > 0) {
        extraCopy = static_cast<std::uint8_t*>(state.scratch.allocate(stride * vertexCount));
        std::memcpy(extraCopy, extra, stride * vertexCount);
    }

    Command& c = pushCommand(*pass, CMD_MESH);
    c.head.z = z;
    c.mesh.vertexCount = vertexCount;
    c.mesh.indexCount = indexCount;
    c.mesh.vertices = vertexCopy;
    c.mesh.indices = indexCopy;
    c.mesh.extra = extraCopy;
    c.mesh.buffer = buffer;
    c.mesh.blendMode = material->blendMode;
    pushPassMaterial(*pass, c, material);
}

void pushViewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    RenderPass* pass = currentRenderPass();
    if (!pass) return;
    Command& c = pushCommand(*pass, CMD_VIEWPORT);
    c.viewport = ViewportCommand{x, y, width, height};
}

void bindFramebuffer(std::uint32_t target, std::uint32_t framebuffer) {
    RenderPass* pass = currentRenderPass();
    if (!pass) return;
    Command& c = pushCommand(*pass, CMD_BIND_FRAMEBUFFER);
    c.framebuffer = FramebufferCommand{target, framebuffer};
}

void pushClear(float r, float g, float b, float a) {
    RenderPass* pass = currentRenderPass();
    if (!pass) return;
    Command& c = pushCommand(*pass, CMD_CLEAR);
    c.clear = ClearCommand{r, g, b, a};
}

void pushFlush() {
    RenderPass* pass = currentRenderPass();
    if (!pass) return;
    Command& c = pushCommand(*pass, CMD_FLUSH);
    c.flush.reset = false;
}

// The value goes into the pass's own list and the command holds its index, which stays right when
// that list grows. The command must be filled in before the flush is pushed, as that push can
// invalidate c.
void pushShaderUniform(StandardShader shader, const char* name, std::uint64_t length, const ShaderUniformValue& value) {
    RenderPass* pass = currentRenderPass();
    if (!pass) return;
    Command& c = pushCommand(*pass, CMD_SET_UNIFORM);
    c.uniform.shader = shader;
    c.uniform.index = pass->commandUniforms.size();
    pass->commandUniforms.push_back(PassUniform{name, length, value});
    Command& flush = pushCommand(*pass, CMD_FLUSH);
    flush.flush.reset = false;
}

void pushShaderUniform(StandardShader shader, const char* name, const ShaderUniformValue& value) {
    pushShaderUniform(shader, name, name ? std::strlen(name) : 0, value);
}

// Maps address space without constructing any vertices; reach does that as they are needed. If the
// mapping fails or count is 0, new constructs them all, and m_reached says so, which makes reach
// do nothing.
DeferredVertexArray::DeferredVertexArray(std::uint64_t count) : m_count(count) {
    const std::size_t bytes = count * sizeof(Vertex);
    void* block = bytes ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    if (block != MAP_FAILED) {
        m_vertices = static_cast<Vertex*>(block);
        m_mapped = true;
    } else {
        m_vertices = new Vertex[count];
        m_reached = count;
    }
}

// The memory must go back the way it came, which m_mapped remembers.
DeferredVertexArray::~DeferredVertexArray() {
    if (m_mapped) {
        munmap(m_vertices, m_count * sizeof(Vertex));
    } else {
        delete[] m_vertices;
    }
}

// Constructs only the vertices not reached before, and the mark never goes back. After 400, a call
// with 100 does nothing and one with 500 constructs 400 to 499. Later frames thus reuse vertices
// without constructing them again.
void DeferredVertexArray::reach(std::uint64_t end) {
    end = std::min(end, m_count);
    if (end <= m_reached) return;
    std::uninitialized_default_construct(m_vertices + m_reached, m_vertices + end);
    m_reached = end;
}

// ---- Staging -----------------------------------------------------------------

Vertex* stagingVertices() { return staging().vertices.data(); }
std::uint64_t stagingUseCount() { return staging().used; }
void rearmStagingWarning() { staging().warnOnce = true; }

// The count is changed to what fits, and callers must use that value. With 6 vertices left, a
// request for 8 returns 6, while the use count and the statistics still grow by 8. Once the array
// is full the count is 0, and the returned position must not be written to.
std::uint64_t reserveStagingVertices(std::uint64_t& count) {
    Staging& s = staging();
    passState().stats.vertices += count;
    const std::uint64_t used = s.used;
    const std::uint64_t remaining = used < kStagingVertexCount ? kStagingVertexCount - used : 0;
    s.used = used + count;
    // Report only a real overflow: filling the array exactly is fine.
    if (s.warnOnce && s.used > kStagingVertexCount) {
        // Stays off across frames until rearmStagingWarning is called.
        s.warnOnce = false;
        assertHandler(sourcePath(__FILE__), __LINE__,
                      "The vertex capacity has been exceeded.\n"
                      "Please report this so the capacity can be raised, or delete some objects.");
    }
    count = std::min(count, remaining);
    const std::uint64_t first = used % kStagingVertexCount;
    if (count > 0) s.vertices.reach(first + count);
    return first;
}

// Records the command first and lets the caller fill the vertices afterwards through the returned
// list, which must happen before replay. The index count covers whole quads only: 6 vertices that
// fitted give one quad and 6 indices.
QuadList beginQuadList(float z, const MaterialHandle& material, std::uint64_t quads) {
    RenderPass* pass = currentRenderPass();
    if (!pass) return QuadList();
    Command& c = pushCommand(*pass, CMD_QUAD_LIST);
    c.head.z = z;
    std::uint64_t count = quads * 4;
    const std::uint64_t first = reserveStagingVertices(count);
    c.quadList.vertexCount = count;
    c.quadList.indexCount = 6 * (count / 4);
    c.quadList.firstStaging = first;
    c.quadList.verticesPerQuad = 4;
    pushPassMaterial(*pass, c, material);
    return QuadList(first, count, materialDiffuse(material));
}

void QuadList::setQuad(std::uint64_t i, const glm::vec3 positions[4], const glm::vec2 uvs[4],
                       const Color colors[4]) {
    setQuad(i, positions, uvs, colors, m_texture);
}

void QuadList::setQuad(std::uint64_t i, const glm::vec3 positions[4], const glm::vec2 uvs[4], const Color colors[4],
                       const Texture2D* texture) {
    // Quads that did not fit in the staging array are dropped silently: with 6 vertices granted,
    // quad 0 is written and quad 1, which needs 8, is not.
    if (i * 4 + 4 > m_vertexCount) return;
    // Works on a copy because the caller's coordinates are constant; without a texture they pass
    // through unchanged.
    glm::vec2 mapped[4] = {uvs[0], uvs[1], uvs[2], uvs[3]};
    if (texture) texture->mapUVs(uvs, mapped, 4);
    Vertex* out = stagingVertices() + m_first + i * 4;
    for (int k = 0; k < 4; ++k) {
        out[k].position = glm::vec4(positions[k], 1.0f);
        out[k].uv = mapped[k];
        out[k].color = glm::vec4(colors[k].r, colors[k].g, colors[k].b, colors[k].a);
        if (texture) out[k].layer = texture->id;
    }
}

}  // namespace oska::gfx
