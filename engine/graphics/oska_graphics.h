#pragma once
// Shared declarations of the OpenGL back end: the GL loader, the core batch
// vertex and the registry of standard shaders.
//
// Everything here runs on the main thread with the OpenGL context current,
// unless a function says it touches no GL state.

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/asset_io/oska_asset_handle.h"

namespace oska {

class Shader;
class Texture2D;
class RenderMaterial2;
enum StandardShader : std::int32_t;

// How a material's draws blend with what is already drawn; stored by name.
enum BlendMode : std::uint32_t {
    NONE = 0,
    ALPHA_BLENDING = 1,
    ADDITIVE_BLENDING = 2,
    MULTIPLY_BLENDING = 3,
};
constexpr int kBlendModeCount = 4;
extern const char* const kBlendModeNames[kBlendModeCount];

// The core vertex of the batch, the staging array and the streaming arrays:
// 76 bytes, all floats non-normalised.
//   binding 0: position       vec4  @ 0
//   binding 1: texture coords vec2  @ 16
//   binding 2: colour         vec4  @ 24
//   binding 4: fourth vector  vec4  @ 40
//   binding 3: third vector   vec4  @ 56
//   binding 5: atlas layer    uint  @ 72 (integer attribute)
struct Vertex {
    glm::vec4 position{0.0f, 0.0f, 0.0f, 0.0f};
    glm::vec2 uv{0.0f, 0.0f};
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    glm::vec4 fourth{0.0f, 0.0f, 0.0f, 0.0f};
    glm::vec4 third{0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t layer = 0;
};
static_assert(sizeof(Vertex) == 76, "the core vertex is 76 bytes");
static_assert(offsetof(Vertex, uv) == 16);
static_assert(offsetof(Vertex, color) == 24);
static_assert(offsetof(Vertex, fourth) == 40);
static_assert(offsetof(Vertex, third) == 56);
static_assert(offsetof(Vertex, layer) == 72);

namespace gfx {

// Builds the back end on a current OpenGL 3.3+ context: the atlas texture
// array with one layer view and one material per layer, the six start-up
// standard shaders and the batch buffers. Back ends other than 0 are reported
// and ignored.
void init(int backend);
// Whether init ran (and shutdown has not): GL work is only done then, so the
// engine also runs without a window.
bool isInitialized();
// Releases what init built (layer views, passes, batch buffers, the nine
// standard programs, the texture array and its free lists).
void shutdown();
// Per layer: a view of the whole layer (a texture that owns nothing) and a
// TEXTURED, alpha-blended material over it, both internal assets named by
// atlasLayerName and atlasLayerMaterialName. The back end owns their entries
// until shutdown.
const std::vector<AssetHandle<Texture2D>>& atlasLayerTextures();
const std::vector<AssetHandle<RenderMaterial2>>& atlasLayerMaterials();
std::string atlasLayerName(std::uint32_t layer);          // "ATLAS[i]"
std::string atlasLayerMaterialName(std::uint32_t layer);  // "ATLAS[i]_MATERIAL"

// Points attribute locations 0 to 5 of the bound vertex array at the core
// vertex layout of the buffer bound to GL_ARRAY_BUFFER and enables them.
void declareCoreVertexAttributes();

// Loads the slot's shader from the two files. True when the program linked
// (a missing or broken file is logged by the shader and leaves the slot
// without a working program).
bool registerStandardShader(StandardShader slot, const char* vertexPath, const char* fragmentPath);
// The slot's shader; slots outside 0 to 8 give the (empty) BLOOM_MAPPED slot.
Shader& standardShader(StandardShader slot);
// Releases the programs of all nine slots.
void destroyStandardShaders();

// The rows the back end registers at start-up, in registration order.
struct StandardShaderRow {
    const char* fragmentPath;
    const char* vertexPath;
    StandardShader slot;
};
extern const StandardShaderRow kStartupShaders[6];
// Registers the six start-up rows in order.
void registerStartupShaders();

}  // namespace gfx
}  // namespace oska
