#pragma once
// OpenGL programs made of one vertex and one fragment shader, with the list
// of their active uniforms.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graphics/oska_uniform_value.h"

namespace oska {

// The uniform kinds a shader reports (the same numbering is used by the
// shader uniform values). 0 = a type the engine does not handle.
enum UniformType : std::int32_t {
    UNIFORM_UNKNOWN = 0,
    UNIFORM_BOOL = 1,
    UNIFORM_FLOAT = 2,
    UNIFORM_INT = 3,
    UNIFORM_UINT = 4,
    UNIFORM_VEC2 = 5,
    UNIFORM_VEC3 = 6,
    UNIFORM_VEC4 = 7,
    UNIFORM_MAT2 = 8,
    UNIFORM_MAT3 = 9,
    UNIFORM_MAT4 = 10,
    UNIFORM_SAMPLER2D = 11,
    UNIFORM_SAMPLER2D_ARRAY = 12,
    UNIFORM_IVEC2 = 13,
    UNIFORM_IVEC3 = 14,
    UNIFORM_IVEC4 = 15,
};

// The OpenGL type of an active uniform mapped to its kind; UNIFORM_UNKNOWN for
// every type not listed (other samplers, unsigned and boolean vectors, other
// matrices). Touches no GL state.
UniformType uniformTypeFromGL(std::uint32_t glType);

// The standard shaders, indexed by slot; stored by name.
enum StandardShader : std::int32_t {
    COLORED = 0,
    COLORED_ARC = 1,
    TEXTURED = 2,
    BLOOM_MAPPED = 3,
    LIGHTING_WARP = 4,
    LIGHTING_UNWARP = 5,
    LIGHTING_ALPHA = 6,
    DEBUG_LINES = 7,
    SPRITE_MASK = 8,
};
constexpr int kStandardShaderCount = 9;
// The name table, in value order.
extern const char* const kStandardShaderNames[kStandardShaderCount];
// Name of a slot ("" outside the table); slot of a name (false when unknown).
const char* standardShaderName(StandardShader slot);
bool standardShaderFromName(std::string_view name, StandardShader& out);

class Shader {
public:
    struct Uniform {
        std::int32_t type = UNIFORM_UNKNOWN;
        std::int32_t location = -1;
        std::string name;
    };

    Shader() = default;
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;

    // Reads both files whole, then loadFromSources. An unreadable file logs
    // "Failed To Open [%s] or [%s]" and leaves the shader as it was. True when
    // both files were read and the program linked.
    bool loadFromFiles(const char* vertexPath, const char* fragmentPath);
    // Compiles, links and lists the active uniforms. A program loaded before
    // is deleted first and its uniform list dropped. A fragment shader that
    // calls atlasTexel is given the atlas's page samplers and that function
    // (gfx::atlasShaderPreamble) for the pages the atlas has now.
    void loadFromSources(const char* vertexSource, const char* fragmentSource);
    // Builds a shader that samples the atlas again when the atlas has added
    // pages since it was built; true when it did. Call before drawing.
    bool matchAtlasPages();
    // Stage 1 = vertex shader, 2 = fragment shader, 0 = the linked program.
    // Returns whether the object compiled (or linked).
    bool checkCompileErrors(std::uint32_t object, std::int32_t stage);

    void use() const;
    // Asks OpenGL at every call; -1 for an unknown or inactive name.
    std::int32_t getUniformLocation(const char* name) const;
    // The first listed uniform of that exact name.
    bool findUniform(Uniform& out, std::string_view name) const;
    // Looks the name up in the uniform list and uploads the value to its
    // location in the program in use at that moment; nothing when the shader
    // has no such uniform. A texture binding binds its texture on its unit
    // (the sampler keeps the unit it already has); a texture-array binding
    // binds the array on its unit and points the sampler at that unit.
    void setUniform(const char* name, std::uint64_t length, const ShaderUniformValue& value) const;
    void setUniform(const PassUniform& uniform) const { setUniform(uniform.name, uniform.length, uniform.value); }
    // The same for a zero-terminated name.
    void setUniform(const char* name, const ShaderUniformValue& value) const;
    // setUniform for each, in order.
    void applyUniforms(const std::vector<PassUniform>& uniforms) const;
    void destroy();

    std::uint32_t program() const { return m_program; }
    // True when the last load compiled and linked both stages.
    bool isLinked() const { return m_program != 0 && m_linked; }
    const std::vector<Uniform>& uniforms() const { return m_uniforms; }

private:
    void compile(const char* vertexSource, const char* fragmentSource);

    std::uint32_t m_program = 0;
    std::vector<Uniform> m_uniforms;
    bool m_linked = false;
    // Pages the program samples (0: it does not sample the atlas) and the
    // sources it was built from.
    std::uint32_t m_atlasPages = 0;
    std::string m_vertexSource;
    std::string m_fragmentSource;
};

// The full-screen frame copy, drawn as six vertices with an empty vertex
// array; "uFrameTexture" on texture unit 0.
extern const char* const kFrameCopyVertexSource;
extern const char* const kFrameCopyFragmentSource;
// The same copy for a frame drawn at its own size: each pixel takes its texel
// as it is; "uOrigin" is the target pixel of texel (0, 0).
extern const char* const kFrameExactCopyFragmentSource;

}  // namespace oska
