// The vertex batch: one streamed vertex buffer and one index buffer. While
// passes are replayed the geometry of a batch gathers on the CPU and is copied
// in with one map of each buffer when the batch is drawn: whenever the shader
// or the blend mode changes, the buffers are full, a custom vertex buffer
// comes or goes, or a pass ends.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include <glm/gtc/type_ptr.hpp>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/graphics/oska_vertex_buffer.h"

namespace oska::gfx {

namespace {

// Batches of at least this many indices are flushed once drawn.
constexpr std::uint64_t kFlushIndices = 1024;

constexpr const char* kTooLarge = "You have exceeded the maximum amount of vertices that can be batched together.";

class GlBatchDevice final : public BatchDevice {
public:
    void* map(BatchTarget target, std::uint64_t offset, std::uint64_t bytes, std::uint32_t access) override {
        const BatchBuffers& batch = batchBuffers();
        if (target == BATCH_VERTICES) {
            glBindBuffer(GL_ARRAY_BUFFER, batch.vertexBuffer);
            return glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes),
                                    access);
        }
        // The element buffer binding belongs to the bound vertex array: bind
        // the batch's own so that no other vertex array is changed.
        glBindVertexArray(batch.vertexArray);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batch.indexBuffer);
        return glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes),
                                access);
    }

    void unmap(BatchTarget target) override {
        glUnmapBuffer(target == BATCH_VERTICES ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER);
    }

    void draw(const DrawCall& call) override {
        const RenderPass& pass = *call.pass;
        Shader& shader = standardShader(call.material->shader);
        shader.matchAtlasPages();
        shader.use();
        bindAtlasPages(shader);
        const GLint projection = shader.getUniformLocation("uCameraProjection");
        if (projection >= 0) glUniformMatrix4fv(projection, 1, GL_FALSE, glm::value_ptr(pass.projection));
        const GLint view = shader.getUniformLocation("uCameraView");
        if (view >= 0) glUniformMatrix4fv(view, 1, GL_FALSE, glm::value_ptr(pass.view));
        for (const PassTexture& t : pass.textures) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(t.unit));
            glBindTexture(GL_TEXTURE_2D, t.texture);
        }
        glActiveTexture(GL_TEXTURE0);
        shader.applyUniforms(pass.uniforms);

        if (pass.flags & PASS_DEPTH_TEST) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        if (pass.flags & PASS_STENCIL_TEST) {
            glEnable(GL_STENCIL_TEST);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
        if (pass.flags & PASS_CULL_FACES) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(GL_CW);
        } else {
            glDisable(GL_CULL_FACE);
        }

        applyBatchBlendMode(call.material->blendMode);

        glBindVertexArray(batchBuffers().vertexArray);
        if (call.buffer) call.buffer->bindAttributes();
        glDrawElements(static_cast<GLenum>(pass.drawMode), static_cast<GLsizei>(call.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(call.firstIndex * 4));
        // A large batch is handed to the GPU at once, so that it is drawn
        // while the next is being prepared (a software renderer otherwise
        // starts only when the frame is read).
        if (call.indexCount >= kFlushIndices) glFlush();
        if (call.buffer) call.buffer->unbindAttributes();
    }

    void viewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override {
        glViewport(x, y, width, height);
    }
    void bindFramebuffer(std::uint32_t target, std::uint32_t framebuffer) override {
        glBindFramebuffer(target, framebuffer);
    }
    void clear(float r, float g, float b, float a) override {
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void scissor(bool enabled, const glm::ivec4& rect) override {
        if (enabled) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(rect.x, rect.y, rect.z, rect.w);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }
    void setUniform(StandardShader shader, const PassUniform& uniform) override {
        standardShader(shader).setUniform(uniform);
    }
};

BatchDevice* g_device = nullptr;

struct SubmitState {
    const RenderPass* pass;
    std::uint64_t slot;
    std::uint64_t firstIndex;
    std::uint64_t pendingIndices;
    VertexBuffer* buffer;
    // The blend mode captured by the pending mesh, or -1 when the pending
    // geometry draws with its material's own mode.
    std::int32_t pendingBlend;
};

// A growing array of plain values whose new elements are left for the
// caller to write: most of a batch is copied in whole, so filling it with
// defaults first would only write every byte twice.
template <typename T>
class PendingArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    PendingArray() = default;
    PendingArray(const PendingArray&) = delete;
    PendingArray& operator=(const PendingArray&) = delete;
    ~PendingArray() { std::free(m_data); }

    T* data() { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() { m_size = 0; }
    // Appends n elements with unspecified values and returns the first.
    T* grow(std::size_t n) {
        if (m_size + n > m_capacity) {
            const std::size_t capacity = std::max<std::size_t>({m_size + n, m_capacity * 2, 1024});
            T* data = static_cast<T*>(std::malloc(capacity * sizeof(T)));
            if (!data) throw std::bad_alloc();
            if (m_size) std::memcpy(static_cast<void*>(data), m_data, m_size * sizeof(T));
            std::free(m_data);
            m_data = data;
            m_capacity = capacity;
        }
        T* first = m_data + m_size;
        m_size += n;
        return first;
    }

private:
    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// The geometry of the pending batch, kept on the CPU and copied into the
// batch buffers with one map of each when the batch is drawn. Its bytes
// start at vertexStart / indexStart of the buffers; extra holds the custom
// buffer's elements for the same vertices, from element customFirst.
struct PendingGeometry {
    PendingArray<Vertex> vertices;
    PendingArray<std::uint32_t> indices;
    PendingArray<std::uint8_t> extra;
    std::uint64_t vertexStart = 0;
    std::uint64_t indexStart = 0;

    void clear() {
        vertices.clear();
        indices.clear();
        extra.clear();
    }
};

PendingGeometry& pendingGeometry() {
    static PendingGeometry pending;
    return pending;
}

const MaterialHandle* slotMaterial(const SubmitState& s, std::uint64_t slot) {
    if (slot >= s.pass->materials.size()) return nullptr;
    const MaterialHandle& m = s.pass->materials[slot];
    return m.isLoaded() ? &m : nullptr;
}

void* mapBatch(BatchTarget target, std::uint64_t offset, std::uint64_t bytes) {
    BatchBuffers& batch = batchBuffers();
    bool& orphan = target == BATCH_VERTICES ? batch.orphanVertices : batch.orphanIndices;
    const std::uint32_t access = orphan ? (GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT)
                                        : (GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    orphan = false;
    return batchDevice().map(target, offset, bytes, access);
}

// Starts the next pending geometry where the batch's buffers end now.
void restartPending() {
    const BatchBuffers& batch = batchBuffers();
    PendingGeometry& p = pendingGeometry();
    p.clear();
    p.vertexStart = batch.vertexOffset;
    p.indexStart = batch.indexOffset;
}

// Copies the pending geometry into the batch buffers at the offsets it took
// when recorded: one map of the vertices, one of the indices and one write of
// the custom buffer. False when a map fails (nothing is drawn then).
bool uploadPending(VertexBuffer* buffer) {
    PendingGeometry& p = pendingGeometry();
    bool ok = true;
    const struct {
        BatchTarget target;
        std::uint64_t start;
        std::uint64_t bytes;
        const void* data;
    } parts[2] = {{BATCH_VERTICES, p.vertexStart, p.vertices.size() * sizeof(Vertex), p.vertices.data()},
                  {BATCH_INDICES, p.indexStart, p.indices.size() * 4, p.indices.data()}};
    for (const auto& part : parts) {
        if (part.bytes == 0) continue;
        void* target = mapBatch(part.target, part.start, part.bytes);
        if (!target) {
            ok = false;
            continue;
        }
        std::memcpy(target, part.data, part.bytes);
        batchDevice().unmap(part.target);
    }
    if (ok && buffer && !p.extra.empty() && buffer->stride() > 0) {
        batchDevice().writeCustom(*buffer, p.vertexStart / sizeof(Vertex),
                                  p.extra.size() / static_cast<std::uint64_t>(buffer->stride()), p.extra.data());
    }
    restartPending();
    return ok;
}

void flushBatch(SubmitState& s, bool reset) {
    BatchBuffers& batch = batchBuffers();
    const bool uploaded = uploadPending(s.buffer);
    if (s.pendingIndices != 0 && uploaded) {
        if (const MaterialHandle* m = slotMaterial(s, s.slot)) {
            // A mesh draws with the blend mode it was recorded with, even when
            // the next command has already set its own on the shared material.
            const BlendMode current = (*m)->blendMode;
            if (s.pendingBlend >= 0) (*m)->blendMode = static_cast<BlendMode>(s.pendingBlend);
            batchDevice().draw(DrawCall{s.pass, m->get(), s.firstIndex, s.pendingIndices, s.buffer});
            (*m)->blendMode = current;
        }
    }
    if (reset) {
        resetBatch();
        s.firstIndex = 0;
    } else {
        s.firstIndex = batch.indexOffset / 4;
    }
    s.pendingIndices = 0;
    restartPending();
}

// Readies the batch for geometry of the slot's material: joins the pending
// batch when the shader, the blend mode and the custom buffer match and there
// is room, else draws it first. A run of geometry with a custom buffer starts
// a fresh batch, so the buffer's elements line up with the batch's vertices
// from zero. blend is the mode a mesh captured, or -1.
void prepareBatch(SubmitState& s, std::uint64_t vertices, std::uint64_t indices, std::uint64_t newSlot,
                  VertexBuffer* buffer, std::int32_t blend = -1) {
    const bool room = hasVertexRoom(vertices) && hasIndexRoom(indices);
    if (room && buffer == s.buffer) {
        const MaterialHandle* pending = slotMaterial(s, s.slot);
        const MaterialHandle* next = slotMaterial(s, newSlot);
        if (s.pendingIndices != 0 && pending && next && canBatchTogether(*pending, *next)) {
            const std::int32_t pendingMode =
                s.pendingBlend >= 0 ? s.pendingBlend : static_cast<std::int32_t>((*pending)->blendMode);
            const std::int32_t nextMode = blend >= 0 ? blend : static_cast<std::int32_t>((*next)->blendMode);
            if (pendingMode == nextMode) {
                if (blend >= 0) s.pendingBlend = blend;
                return;
            }
        }
        flushBatch(s, false);
    } else if (room && !buffer) {
        flushBatch(s, false);
    } else {
        flushBatch(s, true);
    }
    s.buffer = buffer;
    s.pendingBlend = blend;
}

// Takes room for the geometry behind what the batch holds and lets write()
// fill it; the bytes reach the GL buffers when the batch is drawn. Vertices
// start with their default values when `defaults` is set; otherwise
// writeVertices must write every one whole. writeIndices writes every index.
template <typename WriteVertices, typename WriteIndices>
bool writeGeometry(std::uint64_t vertexCount, std::uint64_t indexCount, bool defaults, WriteVertices writeVertices,
                   WriteIndices writeIndices) {
    BatchBuffers& batch = batchBuffers();
    PendingGeometry& p = pendingGeometry();
    Vertex* vertices = p.vertices.grow(vertexCount);
    if (defaults) std::uninitialized_default_construct_n(vertices, vertexCount);
    writeVertices(vertices);
    batch.vertexOffset += vertexCount * sizeof(Vertex);
    if (indexCount == 0) return true;
    writeIndices(p.indices.grow(indexCount));
    batch.indexOffset += indexCount * 4;
    return true;
}

// A command larger than the whole batch cannot be drawn through it.
bool fitsWholeBatch(std::uint64_t vertices, std::uint64_t indices) {
    const BatchBuffers& batch = batchBuffers();
    if (vertices * sizeof(Vertex) >= batch.vertexCapacity || indices * 4 > batch.indexCapacity) {
        assertHandler(sourcePath(__FILE__), __LINE__, kTooLarge);
        return false;
    }
    return true;
}

void setVertex(Vertex& v, const float* position, const float* uv, const float* color, std::uint32_t layer) {
    v.position = glm::vec4(position[0], position[1], position[2], 1.0f);
    if (uv) v.uv = glm::vec2(uv[0], uv[1]);
    v.color = glm::vec4(color[0], color[1], color[2], color[3]);
    v.layer = layer;
}

void submitGeometry(SubmitState& s, const Command& c) {
    if (!slotMaterial(s, c.head.slot)) return;  // an empty slot cannot be drawn
    const BatchBuffers& batch = batchBuffers();
    std::uint64_t written = 0;

    switch (c.kind) {
        case CMD_LINE: {
            prepareBatch(s, 2, 2, c.head.slot, nullptr);
            const std::uint32_t b = static_cast<std::uint32_t>(batch.vertexOffset / sizeof(Vertex));
            if (!writeGeometry(
                    2, 2, true,
                    [&](Vertex* v) {
                        v[0].position = glm::vec4(c.line.from[0], c.line.from[1], c.line.from[2], 1.0f);
                        v[1].position = glm::vec4(c.line.to[0], c.line.to[1], c.line.to[2], 1.0f);
                        v[0].color = v[1].color = glm::make_vec4(c.line.color);
                    },
                    [&](std::uint32_t* i) {
                        i[0] = b;
                        i[1] = b + 1;
                    }))
                return;
            written = 2;
            break;
        }
        case CMD_TRIANGLE: {
            prepareBatch(s, 3, 3, c.head.slot, nullptr);
            const std::uint32_t b = static_cast<std::uint32_t>(batch.vertexOffset / sizeof(Vertex));
            if (!writeGeometry(
                    3, 3, true,
                    [&](Vertex* v) {
                        for (int k = 0; k < 3; ++k) {
                            setVertex(v[k], c.triangle.positions[k], c.triangle.uvs[k], c.triangle.colors[k],
                                      c.head.layer);
                        }
                    },
                    [&](std::uint32_t* i) {
                        for (std::uint32_t k = 0; k < 3; ++k) i[k] = b + k;
                    }))
                return;
            written = 3;
            break;
        }
        case CMD_QUAD: {
            prepareBatch(s, 4, 6, c.head.slot, nullptr);
            const std::uint32_t b = static_cast<std::uint32_t>(batch.vertexOffset / sizeof(Vertex));
            if (!writeGeometry(
                    4, 6, true,
                    [&](Vertex* v) {
                        for (int k = 0; k < 4; ++k) {
                            setVertex(v[k], c.quad.positions[k], c.quad.uvs[k], c.quad.colors[k], c.head.layer);
                        }
                    },
                    [&](std::uint32_t* i) {
                        const std::uint32_t pattern[6] = {0, 1, 2, 0, 2, 3};
                        for (int k = 0; k < 6; ++k) i[k] = b + pattern[k];
                    }))
                return;
            written = 6;
            break;
        }
        case CMD_QUAD_LIST: {
            const QuadListCommand& q = c.quadList;
            if (q.vertexCount == 0 || q.verticesPerQuad == 0) return;
            if (!fitsWholeBatch(q.vertexCount, q.indexCount)) return;
            const Vertex* source = s.pass->staging ? s.pass->staging : stagingVertices();
            if (q.firstStaging + q.vertexCount > kStagingVertexCount) return;
            prepareBatch(s, q.vertexCount, q.indexCount, c.head.slot, nullptr);
            const std::uint32_t b = static_cast<std::uint32_t>(batch.vertexOffset / sizeof(Vertex));
            const std::uint64_t quads = q.vertexCount / q.verticesPerQuad;
            const std::uint64_t indexCount = std::min<std::uint64_t>(q.indexCount, quads * 6);
            if (!writeGeometry(
                    q.vertexCount, indexCount, false,
                    [&](Vertex* v) {
                        std::memcpy(static_cast<void*>(v), source + q.firstStaging, sizeof(Vertex) * q.vertexCount);
                    },
                    [&](std::uint32_t* i) {
                        for (std::uint64_t quad = 0; quad * 6 < indexCount; ++quad) {
                            const std::uint32_t base = b + static_cast<std::uint32_t>(quad * q.verticesPerQuad);
                            const std::uint32_t pattern[6] = {0, 1, 2, 0, 2, 3};
                            for (int k = 0; k < 6; ++k) i[quad * 6 + k] = base + pattern[k];
                        }
                    }))
                return;
            written = indexCount;
            break;
        }
        case CMD_MESH: {
            const MeshCommand& m = c.mesh;
            std::uint64_t vertexCount = std::min(m.vertexCount, kMeshMaxVertices);
            std::uint64_t indexCount = std::min(m.indexCount, kMeshMaxIndices);
            if (vertexCount == 0) return;
            const bool clamped = vertexCount != m.vertexCount || indexCount != m.indexCount;
            // The captured blend mode is the one the mesh was recorded with.
            s.pass->materials[c.head.slot]->blendMode = static_cast<BlendMode>(m.blendMode);
            prepareBatch(s, vertexCount, indexCount, c.head.slot, m.buffer, static_cast<std::int32_t>(m.blendMode));
            const std::uint32_t b = static_cast<std::uint32_t>(batch.vertexOffset / sizeof(Vertex));
            // After clamping keep only whole triangles that stay inside the
            // vertices actually written.
            std::vector<std::uint32_t> kept;
            const std::uint32_t* indices = m.indices;
            if (clamped) {
                for (std::uint64_t t = 0; t + 3 <= indexCount; t += 3) {
                    if (m.indices[t] < vertexCount && m.indices[t + 1] < vertexCount && m.indices[t + 2] < vertexCount) {
                        kept.insert(kept.end(), m.indices + t, m.indices + t + 3);
                    }
                }
                indices = kept.data();
                indexCount = kept.size();
            }
            if (!writeGeometry(
                    vertexCount, indexCount, false,
                    [&](Vertex* v) { std::memcpy(static_cast<void*>(v), m.vertices, sizeof(Vertex) * vertexCount); },
                    [&](std::uint32_t* i) {
                        for (std::uint64_t k = 0; k < indexCount; ++k) i[k] = indices[k] + b;
                    }))
                return;
            if (m.buffer && m.buffer->stride() > 0) {
                // The custom elements follow the vertices one for one; a mesh
                // without them leaves zeros in its place.
                const std::uint64_t bytes = vertexCount * static_cast<std::uint64_t>(m.buffer->stride());
                std::uint8_t* at = pendingGeometry().extra.grow(bytes);
                if (m.extra) {
                    std::memcpy(at, m.extra, bytes);
                } else {
                    std::memset(at, 0, bytes);
                }
            }
            written = indexCount;
            break;
        }
        default: return;
    }
    s.slot = c.head.slot;
    s.pendingIndices += written;
}

}  // namespace

void BatchDevice::writeCustom(VertexBuffer& buffer, std::uint64_t first, std::uint64_t count, const std::uint8_t* bytes) {
    void* target = buffer.map(static_cast<std::int64_t>(first), static_cast<std::int64_t>(count));
    if (!target) return;
    // The map is clamped to the buffer's elements: copy no more than it holds.
    const std::uint64_t elements = std::min<std::uint64_t>(buffer.mappedCount(), count);
    std::memcpy(target, bytes, elements * static_cast<std::uint64_t>(buffer.stride()));
    buffer.unmap();
}

Vertex* mapVertices(std::uint64_t n) {
    const std::uint64_t bytes = n * sizeof(Vertex);
    if (bytes >= batchBuffers().vertexCapacity) {
        assertHandler(sourcePath(__FILE__), __LINE__, kTooLarge);
        return nullptr;
    }
    BatchBuffers& batch = batchBuffers();
    void* pointer = mapBatch(BATCH_VERTICES, batch.vertexOffset, bytes);
    batch.vertexOffset += bytes;
    return static_cast<Vertex*>(pointer);
}

std::uint32_t* mapIndices(std::uint64_t n) {
    const std::uint64_t bytes = n * 4;
    if (bytes > batchBuffers().indexCapacity) {
        assertHandler(sourcePath(__FILE__), __LINE__, kTooLarge);
        return nullptr;
    }
    BatchBuffers& batch = batchBuffers();
    void* pointer = mapBatch(BATCH_INDICES, batch.indexOffset, bytes);
    batch.indexOffset += bytes;
    return static_cast<std::uint32_t*>(pointer);
}

void unmapBatch(BatchTarget target) { batchDevice().unmap(target); }

std::uint64_t verticesInUse() { return batchBuffers().vertexOffset / sizeof(Vertex); }
std::uint64_t indicesInUse() { return batchBuffers().indexOffset / 4; }

BatchBuffers& batchBuffers() {
    static BatchBuffers batch;
    return batch;
}

void setBatchDevice(BatchDevice* device) { g_device = device; }

BatchDevice& batchDevice() {
    static GlBatchDevice gl;
    return g_device ? *g_device : gl;
}

void createBatchBuffers(std::uint64_t vertexCapacity, std::uint64_t indexCapacity) {
    BatchBuffers& batch = batchBuffers();
    batch.vertexCapacity = vertexCapacity * sizeof(Vertex);
    batch.indexCapacity = indexCapacity * 4;
    glGenVertexArrays(1, &batch.vertexArray);
    glGenBuffers(1, &batch.vertexBuffer);
    glGenBuffers(1, &batch.indexBuffer);
    glBindVertexArray(batch.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, batch.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.vertexCapacity), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batch.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.indexCapacity), nullptr, GL_STREAM_DRAW);
    declareCoreVertexAttributes();
    glBindVertexArray(0);
    resetBatch();
}

void releaseBatchBuffers() {
    BatchBuffers& batch = batchBuffers();
    if (batch.vertexArray != 0) glDeleteVertexArrays(1, &batch.vertexArray);
    batch.vertexArray = 0;
    if (batch.vertexBuffer != 0) {
        glDeleteBuffers(1, &batch.vertexBuffer);
        glDeleteBuffers(1, &batch.indexBuffer);
    }
    batch.vertexBuffer = 0;
    batch.indexBuffer = 0;
}

void resetBatch() {
    BatchBuffers& batch = batchBuffers();
    batch.vertexOffset = 0;
    batch.indexOffset = 0;
    batch.orphanVertices = true;
    batch.orphanIndices = true;
}

bool hasVertexRoom(std::uint64_t n) {
    const BatchBuffers& batch = batchBuffers();
    return n * sizeof(Vertex) + batch.vertexOffset < batch.vertexCapacity;
}

bool hasIndexRoom(std::uint64_t n) {
    const BatchBuffers& batch = batchBuffers();
    return batch.indexOffset + n * 4 < batch.indexCapacity;
}

void submitPass(const RenderPass& pass, const std::uint8_t* hidden) {
    SubmitState s{&pass, 0, batchBuffers().indexOffset / 4, 0, nullptr, -1};
    restartPending();
    BatchDevice& device = batchDevice();
    for (std::size_t i = 0; i < pass.commands.size(); ++i) {
        const Command& c = pass.commands[i];
        if (hidden && hidden[i]) {
            // Painted over later in the frame: nothing is drawn, but a mesh
            // leaves its blend mode on its material as when drawn.
            if (c.kind == CMD_MESH && c.mesh.vertexCount != 0 && slotMaterial(s, c.head.slot)) {
                pass.materials[c.head.slot]->blendMode = static_cast<BlendMode>(c.mesh.blendMode);
            }
            continue;
        }
        switch (c.kind) {
            case CMD_LINE:
            case CMD_TRIANGLE:
            case CMD_QUAD:
            case CMD_QUAD_LIST:
            case CMD_MESH: submitGeometry(s, c); break;
            case CMD_VIEWPORT: device.viewport(c.viewport.x, c.viewport.y, c.viewport.width, c.viewport.height); break;
            case CMD_BIND_FRAMEBUFFER: device.bindFramebuffer(c.framebuffer.target, c.framebuffer.framebuffer); break;
            case CMD_CLEAR: device.clear(c.clear.r, c.clear.g, c.clear.b, c.clear.a); break;
            case CMD_FLUSH: flushBatch(s, c.flush.reset); break;
            case CMD_SET_UNIFORM:
                if (c.uniform.index < pass.commandUniforms.size()) {
                    device.setUniform(static_cast<StandardShader>(c.uniform.shader),
                                      pass.commandUniforms[c.uniform.index]);
                }
                break;
            default: break;
        }
    }
}

}  // namespace oska::gfx
