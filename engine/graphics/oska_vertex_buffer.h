#pragma once
// Vertex buffers beside the batch: custom per-vertex data for custom shaders
// at binding points 6 and above (VertexBuffer), and a self-contained,
// double-buffered array of core vertices drawn directly (StreamVertexArray).

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/graphics/oska_graphics.h"

namespace oska {

class Camera;
class RenderMaterial;

class Allocator;
class Shader;

class VertexBuffer {
public:
    enum AttribType : std::uint32_t {
        BYTE = 0,
        UNSIGNED_BYTE = 1,
        SHORT = 2,
        UNSIGNED_SHORT = 3,
        INT = 4,
        UNSIGNED_INT = 5,
        HALF_FLOAT = 6,
        FLOAT = 7,
        DOUBLE = 8,
        FIXED = 9,
    };

    struct Attribute {
        std::uint32_t binding = 0;
        std::uint32_t count = 0;
        std::uint8_t normalized = 0;
        std::uintptr_t offset = 0;
        AttribType type = FLOAT;
    };

    explicit VertexBuffer(std::int32_t stride) : m_stride(stride) {}
    ~VertexBuffer() = default;  // the owner calls destroy() with the context current
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    // Generates the GL buffer and sizes it for count elements.
    bool create(std::uint32_t count);
    // Re-specifies the store for count elements, contents lost.
    void resize(std::uint32_t count);
    // Grows only.
    void reserve(std::uint32_t count);
    // Bindings 0 to 5 belong to the core vertex: reported, and appended anyway.
    // A type outside 0 to 9 is reported and not appended.
    void addAttribute(std::int32_t binding, std::uint32_t count, AttribType type, std::uintptr_t offset,
                      bool normalized = false);
    void bindAttributes() const;
    void unbindAttributes() const;
    // Maps elements [first, first + count) clamped to the store, for writing;
    // null without a buffer. mappedCount() gives the elements mapped.
    void* map(std::int64_t first, std::int64_t count);
    void unmap();
    void unmap(std::int64_t first, std::int64_t count);
    void destroy();

    std::uint32_t getBuffer() const { return m_buffer; }
    std::int32_t stride() const { return m_stride; }
    std::uint32_t vertexCount() const { return m_vertexCount; }
    std::uint32_t mappedCount() const { return m_mappedCount; }
    const std::vector<Attribute>& attributes() const { return m_attributes; }

    static std::uint32_t toGLType(AttribType type);
    static bool isIntegerType(AttribType type) { return type <= UNSIGNED_INT; }

private:
    std::int32_t m_stride;
    std::uint32_t m_buffer = 0;
    std::uint32_t m_vertexCount = 0;
    std::vector<Attribute> m_attributes;
    std::uint32_t m_mappedCount = 0;
};

// Names a stretch of a streaming array.
struct StreamVertexRange {
    Vertex* vertices = nullptr;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

class StreamVertexArray {
public:
    // The vertex storage comes from the allocator given (the engine's general
    // allocator in the game); without one, from the system heap.
    explicit StreamVertexArray(std::uint32_t count, Allocator* allocator = nullptr);
    ~StreamVertexArray();
    StreamVertexArray(const StreamVertexArray&) = delete;
    StreamVertexArray& operator=(const StreamVertexArray&) = delete;

    void reserve(std::uint32_t count);
    void resize(std::uint32_t count);
    StreamVertexRange range(std::uint32_t first, std::uint32_t count);
    void upload(const StreamVertexRange& range);
    void upload(Vertex* vertices, std::uint32_t first, std::uint32_t count);
    // Binds the current vertex array and draws count vertices from first as
    // plain arrays; the caller has bound the program and its uniforms.
    void drawArrays(std::uint32_t first, std::uint32_t count, std::uint32_t mode = GL_TRIANGLES);
    // Sets "uCameraProjection" and "uCameraView" on the shader, uses it, and
    // draws like drawArrays.
    void draw(const glm::mat4& projection, const glm::mat4& view, const Shader& shader, std::uint32_t first,
              std::uint32_t count, std::uint32_t mode = GL_TRIANGLES);
    // Stores the camera's matrices in the material as "uCameraProjection"
    // and "uCameraView", binds it and draws with the material's primitive.
    void draw(const Camera& camera, RenderMaterial& material, std::uint32_t first, std::uint32_t count);

    Vertex* vertices() { return m_vertices; }
    std::uint32_t count() const { return m_count; }
    std::uint32_t capacity() const { return m_capacity; }
    std::uint8_t current() const { return m_current; }
    std::uint32_t vertexArray(int index) const { return m_vertexArrays[index & 1]; }

    // Smallest power of two >= n (0 for 0).
    static std::uint32_t nextPowerOfTwo(std::uint32_t n);

private:
    Vertex* allocateVertices(std::uint32_t capacity);
    void freeVertices(Vertex* vertices);
    void specifyBuffers();

    Allocator* m_allocator = nullptr;
    Vertex* m_vertices = nullptr;
    std::uint32_t m_buffers[2] = {0, 0};
    std::uint32_t m_vertexArrays[2] = {0, 0};
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = 0;
    std::uint8_t m_current = 0;
};

}  // namespace oska
