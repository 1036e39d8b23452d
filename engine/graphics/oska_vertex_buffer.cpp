/*
 * Two ways of feeding vertices to OpenGL. VertexBuffer owns one GL buffer of fixed-stride elements
 * plus a list of attribute layouts, which bindAttributes applies to the vertex array bound at that
 * moment. StreamVertexArray keeps its vertices in main memory and copies a range of them into one
 * of two GL buffers at each upload; draws then read the buffer uploaded last. The usual order
 * there is resize, write through range or vertices, upload, draw. The calls that touch GL need the
 * context current.
 */
#include "engine/graphics/oska_vertex_buffer.h"

#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_material.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <glm/gtc/type_ptr.hpp>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_shader.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

// ---- VertexBuffer -----------------------------------------------------------

std::uint32_t VertexBuffer::toGLType(AttribType type) {
    switch (type) {
        case BYTE: return GL_BYTE;
        case UNSIGNED_BYTE: return GL_UNSIGNED_BYTE;
        case SHORT: return GL_SHORT;
        case UNSIGNED_SHORT: return GL_UNSIGNED_SHORT;
        case INT: return GL_INT;
        case UNSIGNED_INT: return GL_UNSIGNED_INT;
        case HALF_FLOAT: return GL_HALF_FLOAT;
        case FLOAT: return GL_FLOAT;
        case DOUBLE: return GL_DOUBLE;
        case FIXED: return GL_FIXED;
    }
    // Reached for values outside the enumerators; addAttribute refuses those, so a stored
    // attribute does not get here.
    return 0;
}

bool VertexBuffer::create(std::uint32_t count) {
    glGenBuffers(1, &m_buffer);
    if (m_buffer == 0) return false;
    resize(count);
    return true;
}

void VertexBuffer::resize(std::uint32_t count) {
    if (m_buffer == 0) return;
    m_vertexCount = count;
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    // The null pointer allocates the store without filling it, so the contents are undefined until
    // written. The factors are widened before multiplying, which keeps large sizes from
    // overflowing 32 bits.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_stride) * static_cast<GLsizeiptr>(count), nullptr,
                 GL_STREAM_DRAW);
}

void VertexBuffer::reserve(std::uint32_t count) {
    // Growing goes through resize, so the old elements are not carried over.
    if (m_vertexCount < count) resize(count);
}

void VertexBuffer::addAttribute(std::int32_t binding, std::uint32_t count, AttribType type, std::uintptr_t offset,
                                bool normalized) {
    if (binding <= 5) {
        assertHandler(sourcePath(__FILE__), 41, "Binding points 0-5 are reserved for the core engine.");
    }
    if (static_cast<std::uint32_t>(type) > FIXED) {
        assertHandler(sourcePath(__FILE__), __LINE__, "Unknown vertex attribute type.");
        return;
    }
    m_attributes.push_back(
        Attribute{static_cast<std::uint32_t>(binding), count, static_cast<std::uint8_t>(normalized ? 1 : 0), offset, type});
}

void VertexBuffer::bindAttributes() const {
    if (m_attributes.empty()) return;
    // The attribute pointer calls below record the buffer bound here, so it must be bound first.
    // They change the vertex array bound by the caller, and unbindAttributes must run with that
    // same array bound to undo them.
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    for (const Attribute& a : m_attributes) {
        glEnableVertexAttribArray(a.binding);
        // With a buffer bound, GL reads this pointer as a byte offset into the buffer, not as an
        // address.
        const void* pointer = reinterpret_cast<const void*>(a.offset);
        if (isIntegerType(a.type) && !a.normalized) {
            glVertexAttribIPointer(a.binding, static_cast<GLint>(a.count), toGLType(a.type), m_stride, pointer);
        } else {
            glVertexAttribPointer(a.binding, static_cast<GLint>(a.count), toGLType(a.type),
                                  a.normalized ? GL_TRUE : GL_FALSE, m_stride, pointer);
        }
    }
}

void VertexBuffer::unbindAttributes() const {
    for (const Attribute& a : m_attributes) glDisableVertexAttribArray(a.binding);
}

void* VertexBuffer::map(std::int64_t first, std::int64_t count) {
    // Cleared before the early returns, so mappedCount() is 0 whenever null is returned.
    m_mappedCount = 0;
    if (m_buffer == 0) return nullptr;
    const std::int64_t total = m_vertexCount;
    first = std::clamp<std::int64_t>(first, 0, total);
    // The count is limited to what lies behind the clamped first: with 100 elements, first 90 and
    // count 20 map 10. A negative first becomes 0 without shortening the count.
    count = std::clamp<std::int64_t>(count, 0, total - first);
    if (count == 0) return nullptr;  // an empty range cannot be mapped
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    // Invalidating the range discards its old contents, so the caller has to write every element
    // it wants to keep, even unchanged ones. Elements outside the range are untouched.
    void* pointer = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(m_stride) * first,
                                     static_cast<GLsizeiptr>(m_stride) * count,
                                     GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (pointer) m_mappedCount = static_cast<std::uint32_t>(count);
    return pointer;
}

void VertexBuffer::unmap() {
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    m_mappedCount = 0;
}

// The range is ignored because GL unmaps a buffer as a whole.
void VertexBuffer::unmap(std::int64_t, std::int64_t) { unmap(); }

void VertexBuffer::destroy() {
    if (m_buffer == 0) return;
    glDeleteBuffers(1, &m_buffer);
    // A zero name makes a second destroy, and a later resize or map, do nothing. The attribute
    // list is kept, so create() can be called again with the same layout.
    m_buffer = 0;
    m_vertexCount = 0;
}

// ---- StreamVertexArray ------------------------------------------------------

std::uint32_t StreamVertexArray::nextPowerOfTwo(std::uint32_t n) {
    if (n == 0) return 0;
    // Subtracting one first keeps exact powers unchanged. The shifts then copy the highest set bit
    // into every lower one: 100 gives 99, which fills up to 127, and adding one returns 128; 64
    // gives 63 and returns 64. Above 2^31 the sum wraps to 0, which allocateVertices refuses.
    std::uint32_t v = n - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

Vertex* StreamVertexArray::allocateVertices(std::uint32_t capacity) {
    if (capacity == 0) return nullptr;
    // The 8 extra bytes in front of the vertices hold the capacity; freeVertices steps back over
    // them to find the start of the block, so both must use the same header size.
    const std::uint64_t bytes = static_cast<std::uint64_t>(capacity) * sizeof(Vertex) + 8;
    void* memory = m_allocator ? m_allocator->allocate(bytes, 4) : std::malloc(bytes);
    if (!memory) return nullptr;
    const std::uint64_t stored = capacity;
    // Copied bytewise because the allocator is asked for 4-byte alignment only, too little for a
    // direct 64-bit store on some targets.
    std::memcpy(memory, &stored, sizeof(stored));
    auto* vertices = reinterpret_cast<Vertex*>(static_cast<unsigned char*>(memory) + 8);
    for (std::uint32_t i = 0; i < capacity; ++i) new (&vertices[i]) Vertex();
    return vertices;
}

void StreamVertexArray::freeVertices(Vertex* vertices) {
    if (!vertices) return;
    void* memory = reinterpret_cast<unsigned char*>(vertices) - 8;
    // m_allocator is set once in the constructor, so a block returns to the source it came from.
    if (m_allocator) {
        m_allocator->deallocate(memory);
    } else {
        std::free(memory);
    }
}

// Gives both buffers stores of the current capacity and drops their contents, so an upload must
// follow before the next draw. The buffer names stay the same, which keeps the vertex arrays that
// refer to them valid.
void StreamVertexArray::specifyBuffers() {
    for (const std::uint32_t buffer : m_buffers) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_capacity) * static_cast<GLsizeiptr>(sizeof(Vertex)),
                     nullptr, GL_STREAM_DRAW);
    }
}

StreamVertexArray::StreamVertexArray(std::uint32_t count, Allocator* allocator) : m_allocator(allocator) {
    m_capacity = nextPowerOfTwo(count);
    m_vertices = allocateVertices(m_capacity);
    if (!m_vertices) m_capacity = 0;
    // The capacity is rounded up but the count is not: asking for 100 gives a capacity of 128 and
    // 100 vertices in use. If the allocation failed, both are 0.
    m_count = std::min(count, m_capacity);
    m_current = 0;

    glGenBuffers(2, m_buffers);
    glGenVertexArrays(2, m_vertexArrays);
    for (int i = 0; i < 2; ++i) {
        glBindVertexArray(m_vertexArrays[i]);
        // Each vertex array is tied to its own buffer, because attribute pointers record the
        // buffer bound when they are declared. Switching m_current later therefore switches both
        // together.
        glBindBuffer(GL_ARRAY_BUFFER, m_buffers[i]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_capacity) * static_cast<GLsizeiptr>(sizeof(Vertex)),
                     nullptr, GL_STREAM_DRAW);
        gfx::declareCoreVertexAttributes();
    }
    glBindVertexArray(0);
}

StreamVertexArray::~StreamVertexArray() {
    freeVertices(m_vertices);
    m_vertices = nullptr;
    glDeleteBuffers(2, m_buffers);
    glDeleteVertexArrays(2, m_vertexArrays);
}

void StreamVertexArray::reserve(std::uint32_t count) {
    if (count <= m_capacity) return;
    const std::uint32_t capacity = nextPowerOfTwo(count);
    Vertex* vertices = allocateVertices(capacity);
    if (!vertices) return;  // out of memory: keep the old array
    // The whole old capacity is copied, not just the vertices in use. The old block is freed
    // afterwards, so pointers from vertices() or range() are stale once the array has grown.
    if (m_vertices) std::memcpy(static_cast<void*>(vertices), m_vertices, sizeof(Vertex) * m_capacity);
    freeVertices(m_vertices);
    m_vertices = vertices;
    m_capacity = capacity;
    specifyBuffers();
}

void StreamVertexArray::resize(std::uint32_t count) {
    // The count never shrinks here; a smaller request leaves it as it is.
    if (count <= m_count) return;
    reserve(count);
    // If reserve could not get memory, the count stops at the old capacity instead of running past
    // the array.
    m_count = std::min(count, m_capacity);
}

StreamVertexRange StreamVertexArray::range(std::uint32_t first, std::uint32_t count) {
    // Clamped to the vertices in use: a range never reaches past them.
    first = std::min(first, m_count);
    count = std::min(count, m_count - first);
    return StreamVertexRange{m_vertices ? m_vertices + first : nullptr, first, count};
}

void StreamVertexArray::upload(const StreamVertexRange& r) { upload(r.vertices, r.first, r.count); }

void StreamVertexArray::upload(Vertex* vertices, std::uint32_t first, std::uint32_t count) {
    first = std::min(first, m_count);
    count = std::min(count, m_count - first);
    // Switching to the other buffer leaves alone the one that earlier draws may still be reading.
    // The new store receives only the given range, so draws after this upload should stay inside
    // it; the rest is undefined.
    m_current ^= 1u;
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[m_current]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_capacity) * static_cast<GLsizeiptr>(sizeof(Vertex)), nullptr,
                 GL_STREAM_DRAW);
    if (vertices && count > 0) {
        // first places the data in the buffer only. The vertices pointer already aims at the first
        // vertex to send, as range() returns it, and is not offset again.
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first) * static_cast<GLintptr>(sizeof(Vertex)),
                        static_cast<GLsizeiptr>(count) * static_cast<GLsizeiptr>(sizeof(Vertex)), vertices);
    }
}

void StreamVertexArray::drawArrays(std::uint32_t first, std::uint32_t count, std::uint32_t mode) {
    first = std::min(first, m_count);
    // Limited to the vertices in use: with 100 of them, first 90 and count 20 draw 10.
    count = std::min(count, m_count - first);
    if (count == 0) return;
    glBindVertexArray(m_vertexArrays[m_current]);
    glDrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(count));
    glBindVertexArray(0);
}

void StreamVertexArray::draw(const glm::mat4& projection, const glm::mat4& view, const Shader& shader,
                             std::uint32_t first, std::uint32_t count, std::uint32_t mode) {
    // glUniform calls act on the program in use, so this has to come before the matrices are set.
    shader.use();
    const GLint projectionLocation = shader.getUniformLocation("uCameraProjection");
    const GLint viewLocation = shader.getUniformLocation("uCameraView");
    if (projectionLocation >= 0) glUniformMatrix4fv(projectionLocation, 1, GL_FALSE, glm::value_ptr(projection));
    if (viewLocation >= 0) glUniformMatrix4fv(viewLocation, 1, GL_FALSE, glm::value_ptr(view));
    drawArrays(first, count, mode);
}

void StreamVertexArray::draw(const Camera& camera, RenderMaterial& material, std::uint32_t first,
                             std::uint32_t count) {
    material.setValue("uCameraProjection", camera.projectionMatrix());
    material.setValue("uCameraView", camera.viewMatrix());
    material.bind();
    drawArrays(first, count, material.primitive);
}

}  // namespace oska
