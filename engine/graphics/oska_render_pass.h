#pragma once
// Deferred drawing: named render passes of recorded draw commands, replayed
// once per rendered frame through one vertex batch.
//
// Recording issues no GL call. Replay goes through a BatchDevice: the GL
// device by default, a recording fake in tests.

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_uniform_value.h"

namespace oska {

class Camera;
class Texture2D;
class VertexBuffer;

namespace gfx {

// ---- Materials ------------------------------------------------------------------
//
// Every geometry command names a RenderMaterial2 asset; the pass keeps one
// handle per distinct material (same payload) in its slots.
using MaterialHandle = AssetHandle<RenderMaterial2>;

// Equal standard shader and equal blend mode; false when either is not loaded.
bool canBatchTogether(const MaterialHandle& a, const MaterialHandle& b);
// The layer of the material's diffuse texture when both are loaded, else 0.
std::uint32_t materialLayer(const MaterialHandle& material);
// The material's diffuse texture when both are loaded, else null.
const Texture2D* materialDiffuse(const MaterialHandle& material);

// ---- Commands -----------------------------------------------------------------

enum PassFlags : std::uint32_t {
    PASS_DEPTH_TEST = 0x1,
    PASS_STENCIL_TEST = 0x2,
    PASS_CULL_FACES = 0x4,
    PASS_CUSTOM_MATERIAL = 0x8,
    PASS_REUSE = 0x10,
    PASS_SCISSOR = 0x20,
    PASS_DEPTH_SORT = 0x40,
};

enum CommandKind : std::uint32_t {
    CMD_LINE = 0,
    CMD_TRIANGLE = 1,
    CMD_QUAD = 2,
    CMD_QUAD_LIST = 3,
    CMD_MESH = 4,
    CMD_VIEWPORT = 5,
    CMD_BIND_FRAMEBUFFER = 6,
    CMD_CLEAR = 7,
    CMD_FLUSH = 8,
    CMD_SET_UNIFORM = 9,
};

struct GeometryHead {
    float z;
    std::uint64_t slot;
    std::uint32_t layer;
};

struct LineCommand {
    float from[3];
    float to[3];
    float color[4];
};
struct TriangleCommand {
    float positions[3][3];
    float uvs[3][2];
    float colors[3][4];
};
struct QuadCommand {
    float positions[4][3];
    float uvs[4][2];
    float colors[4][4];
};
struct QuadListCommand {
    std::uint64_t vertexCount;
    std::uint64_t indexCount;
    std::uint64_t firstStaging;
    std::uint64_t verticesPerQuad;
};
struct MeshCommand {
    std::uint64_t vertexCount;
    std::uint64_t indexCount;
    const Vertex* vertices;
    const std::uint32_t* indices;
    const std::uint8_t* extra;
    VertexBuffer* buffer;
    std::uint32_t blendMode;
};
struct ViewportCommand {
    std::int32_t x, y, width, height;
};
struct FramebufferCommand {
    std::uint32_t target;
    std::uint32_t framebuffer;
};
struct ClearCommand {
    float r, g, b, a;
};
struct FlushCommand {
    bool reset;
};
// The name and value live in the pass's commandUniforms at index.
struct UniformCommand {
    std::int32_t shader;
    std::uint64_t index;
};

// One record for every kind; everything zero when recorded. Geometry kinds
// (0 to 4) use the head.
struct Command {
    std::uint32_t kind = 0;
    GeometryHead head{};
    union {
        LineCommand line;
        TriangleCommand triangle;
        QuadCommand quad;
        QuadListCommand quadList;
        MeshCommand mesh;
        ViewportCommand viewport;
        FramebufferCommand framebuffer;
        ClearCommand clear;
        FlushCommand flush;
        UniformCommand uniform;
    };
    Command() : quad{} {}
};

// Commands [start, end) of one geometry run.
struct CommandRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

struct PassTexture {
    std::int32_t unit;
    std::uint32_t texture;
};

struct RenderPass {
    const char* name = nullptr;  // identity: compared by pointer
    std::int32_t drawMode = GL_TRIANGLES;
    std::uint32_t flags = 0;
    std::vector<MaterialHandle> materials;
    std::vector<Command> commands;
    std::vector<CommandRange> ranges;
    bool inGeometryRun = false;
    // Applied to the shader of every draw of the pass.
    std::vector<PassUniform> uniforms;
    // Names and values of the pass's uniform commands.
    std::vector<PassUniform> commandUniforms;
    std::vector<PassTexture> textures;
    glm::mat4 projection{1.0f};
    glm::mat4 view{1.0f};
    Rect2f scissor{0.0f, 0.0f, 16.0f, 9.0f};  // in view units
    const Vertex* staging = nullptr;
};

// The projection every new pass starts with: left 0, right 16, bottom 9, top 0, near 0, far 100.
const glm::mat4& defaultPassProjection();

struct FrameStats {
    std::uint64_t commands = 0;
    std::uint64_t vertices = 0;
};
FrameStats* stats();

// ---- Pass control --------------------------------------------------------------

// Destroys every pass, zeroes the counters, the staging use and the per-step
// copies of meshes.
void beginFrame();
void beginRenderPass(const char* name, std::uint32_t flags);
void endRenderPass();
// Null (after the assertion handler) when no pass is current.
RenderPass* currentRenderPass();
const std::vector<RenderPass>& renderPasses();
void setPassMatrices(const glm::mat4& projection, const glm::mat4& view);
// The camera's projection and view.
void setCamera(const Camera& camera);
void setDrawMode(std::int32_t mode);
void setScissorRect(const Rect2f& rect);
void useCustomMaterial(const MaterialHandle& material);
// Appends {name, value} to the current pass's uniforms. The name is not
// copied: it must outlive the pass (give a string literal).
void addPassUniform(const char* name, std::uint64_t length, const ShaderUniformValue& value);
void addPassUniform(const char* name, const ShaderUniformValue& value);
void bindPassTexture(std::int32_t unit, std::uint32_t texture);
// Closes every pass with a flush and depth-sorts the passes that ask for it.
void finishPasses();
// What replay knows of the framebuffer bound when it starts.
struct ReplayStart {
    bool known = false;             // false: nothing (what is bound is not named)
    std::uint32_t framebuffer = 0;  // the framebuffer bound
    bool depthCleared = false;      // its depth buffer was just cleared to 1
};
// Marks the commands whose drawing never reaches the picture: every pixel
// they can touch is painted over later in the frame by an opaque draw (no
// blending, a standard colour or image shader) whose triangle or quad
// covers the whole viewport of the same framebuffer, with nothing in
// between that changes the framebuffer or the viewport, reads what was
// drawn (pass textures, custom materials), or tests depth or stencil. A
// cover in a depth-tested pass counts only as the first depth-tested draw
// into a start framebuffer whose depth was cleared. One flag per command,
// pass after pass; only geometry and clears are ever marked.
void findHiddenCommands(const std::vector<RenderPass>& passes, const ReplayStart& start,
                        std::vector<std::uint8_t>& hidden);
// Replays every pass in order through the batch device, leaving out the
// geometry and clears findHiddenCommands marks.
void renderAllPasses(const ReplayStart& start = {});

// The render resolution in pixels, used to turn pass scissors into pixels.
void setRenderResolution(std::int32_t width, std::int32_t height);
// A scissor rectangle in view units converted to pixels; never negative, and
// empty for a rectangle that is not finite.
glm::ivec4 scissorPixels(const Rect2f& rect, std::int32_t width, std::int32_t height);

// Order of the depth sort: z ascending beyond 1e-5, else material slot.
bool commandLess(const Command& a, const Command& b);

// ---- Recording -----------------------------------------------------------------

void pushLine(float z, const MaterialHandle& material, const glm::vec2& from, const glm::vec2& to, const Color& color);
void pushTriangle(float z, const MaterialHandle& material, const glm::vec3 positions[3], const glm::vec2 uvs[3],
                  const Color colors[3]);
void pushQuad(float z, const MaterialHandle& material, const glm::vec3 positions[4], const glm::vec2 uvs[4],
              const Color colors[4]);
// Copies the vertices, indices and vertexCount × stride extra bytes. A mesh
// whose indices reach past its vertices is refused.
void pushMesh(float z, const MaterialHandle& material, const Vertex* vertices, std::uint64_t vertexCount,
              const std::uint32_t* indices, std::uint64_t indexCount, VertexBuffer* buffer = nullptr,
              const void* extra = nullptr);
void pushViewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
void bindFramebuffer(std::uint32_t target, std::uint32_t framebuffer);
void pushClear(float r, float g, float b, float a);
void pushFlush();
// Records a uniform command for the standard shader (uploaded at replay to the
// program in use, when the shader has the uniform), then a flush. The name is
// not copied.
void pushShaderUniform(StandardShader shader, const char* name, std::uint64_t length, const ShaderUniformValue& value);
void pushShaderUniform(StandardShader shader, const char* name, const ShaderUniformValue& value);

// ---- Staging and quad lists ----------------------------------------------------

// A fixed number of vertices in memory that is mapped but not touched:
// vertices take their default values when reach() first covers them, and only
// the pages reached so far become resident. Vertices not reached yet read as
// all zero.
class DeferredVertexArray {
public:
    explicit DeferredVertexArray(std::uint64_t count);
    ~DeferredVertexArray();
    DeferredVertexArray(const DeferredVertexArray&) = delete;
    DeferredVertexArray& operator=(const DeferredVertexArray&) = delete;

    Vertex* data() const { return m_vertices; }
    std::uint64_t size() const { return m_count; }
    // Vertices [0, reached()) hold their defaults or what was written since.
    std::uint64_t reached() const { return m_reached; }
    // Gives the vertices below end (at most size()) not reached before their
    // default values; vertices already reached keep what they hold.
    void reach(std::uint64_t end);

private:
    Vertex* m_vertices = nullptr;
    std::uint64_t m_count = 0;
    std::uint64_t m_reached = 0;
    bool m_mapped = false;
};

constexpr std::uint64_t kStagingVertexCount = 60000;
// The staging array (a DeferredVertexArray): a vertex holds its default
// values from the first reservation that covers it (reserveStagingVertices).
Vertex* stagingVertices();
std::uint64_t stagingUseCount();
// Overflow of the staging array is reported once per run; this re-arms the
// report (used by tests).
void rearmStagingWarning();

// A stretch of the staging array behind a quad-list command.
class QuadList {
public:
    QuadList() = default;
    QuadList(std::uint64_t first, std::uint64_t vertexCount, const Texture2D* texture)
        : m_first(first), m_vertexCount(vertexCount), m_texture(texture) {}
    // Writes quad i; nothing when it lies outside the list. Texture
    // coordinates are mapped into the texture's rectangle when it is loaded
    // (the list's diffuse texture unless one is given).
    void setQuad(std::uint64_t i, const glm::vec3 positions[4], const glm::vec2 uvs[4], const Color colors[4]);
    void setQuad(std::uint64_t i, const glm::vec3 positions[4], const glm::vec2 uvs[4], const Color colors[4],
                 const Texture2D* texture);
    void end() {}
    std::uint64_t first() const { return m_first; }
    std::uint64_t vertexCount() const { return m_vertexCount; }

private:
    std::uint64_t m_first = 0;
    std::uint64_t m_vertexCount = 0;
    const Texture2D* m_texture = nullptr;
};

QuadList beginQuadList(float z, const MaterialHandle& material, std::uint64_t quads);
// The same reservation without a command: count in (vertices wanted) and out
// (vertices granted); returns the first staging index.
std::uint64_t reserveStagingVertices(std::uint64_t& count);

// ---- Batch buffers -------------------------------------------------------------

constexpr std::uint64_t kBatchVertices = 16384;
constexpr std::uint64_t kBatchIndices = 24576;
constexpr std::uint64_t kMeshMaxVertices = 16383;
constexpr std::uint64_t kMeshMaxIndices = 24575;

struct BatchBuffers {
    std::uint32_t vertexArray = 0;
    std::uint32_t vertexBuffer = 0;
    std::uint32_t indexBuffer = 0;
    std::uint64_t vertexOffset = 0;
    std::uint64_t indexOffset = 0;
    std::uint64_t vertexCapacity = kBatchVertices * sizeof(Vertex);
    std::uint64_t indexCapacity = kBatchIndices * 4;
    bool orphanVertices = true;
    bool orphanIndices = true;
};
BatchBuffers& batchBuffers();

void createBatchBuffers(std::uint64_t vertexCapacity, std::uint64_t indexCapacity);
void releaseBatchBuffers();
void resetBatch();
bool hasVertexRoom(std::uint64_t n);
bool hasIndexRoom(std::uint64_t n);

// What replay needs of the graphics API. The GL device is installed by
// default; tests may install a recording one.
struct DrawCall {
    const RenderPass* pass;
    const RenderMaterial2* material;
    std::uint64_t firstIndex;
    std::uint64_t indexCount;
    VertexBuffer* buffer;
};
enum BatchTarget : std::uint32_t { BATCH_VERTICES = 0, BATCH_INDICES = 1 };

class BatchDevice {
public:
    virtual ~BatchDevice() = default;
    virtual void* map(BatchTarget target, std::uint64_t offset, std::uint64_t bytes, std::uint32_t access) = 0;
    virtual void unmap(BatchTarget target) = 0;
    // Writes count extra elements into the custom buffer at batch vertex first.
    virtual void writeCustom(VertexBuffer& buffer, std::uint64_t first, std::uint64_t count, const std::uint8_t* bytes);
    virtual void draw(const DrawCall& call) = 0;
    virtual void viewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    virtual void bindFramebuffer(std::uint32_t target, std::uint32_t framebuffer) = 0;
    virtual void clear(float r, float g, float b, float a) = 0;
    virtual void scissor(bool enabled, const glm::ivec4& rect) = 0;
    // A uniform command: the upload to the standard shader's uniform of that name.
    virtual void setUniform(StandardShader shader, const PassUniform& uniform) = 0;
};
// Maps room for n vertices (n indices) behind those written since the last
// reset; the first map after a reset orphans the buffer (access 0xE), later
// ones append unsynchronised (0x22). A request larger than the whole buffer is
// reported and not mapped (null). unmapBatch after writing.
Vertex* mapVertices(std::uint64_t n);
std::uint32_t* mapIndices(std::uint64_t n);
void unmapBatch(BatchTarget target);
std::uint64_t verticesInUse();
std::uint64_t indicesInUse();

// Null restores the GL device.
void setBatchDevice(BatchDevice* device);
BatchDevice& batchDevice();

// Replays one pass (used by renderAllPasses); with `hidden`, one flag per
// command as findHiddenCommands marks them, the flagged commands are left
// out.
void submitPass(const RenderPass& pass, const std::uint8_t* hidden = nullptr);

}  // namespace gfx
}  // namespace oska
