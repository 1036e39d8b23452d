/*
 * Builds GL programs from shader files or strings, records their active uniforms and uploads
 * values to them by name. File loading ends in loadFromSources, which adds the atlas code where a
 * fragment shader calls for it and hands the final text to compile. compile replaces the program
 * and its uniform list together, so locations taken earlier must not be kept across a load.
 * Building and uploading need a current GL context, and uploads reach the program in use, so use()
 * comes before setUniform. The sources at the end draw a texture over the viewport without vertex
 * data.
 */
#include "engine/graphics/oska_shader.h"

#include <epoxy/gl.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <glm/gtc/type_ptr.hpp>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"

namespace oska {

// Indexed by the StandardShader value, so the order here has to follow that enumeration.
const char* const kStandardShaderNames[kStandardShaderCount] = {
    "COLORED",         "COLORED_ARC",    "TEXTURED",    "BLOOM_MAPPED", "LIGHTING_WARP",
    "LIGHTING_UNWARP", "LIGHTING_ALPHA", "DEBUG_LINES", "SPRITE_MASK",
};

// A slot outside the table gives an empty string, never null, so the result can be printed
// directly.
const char* standardShaderName(StandardShader slot) {
    if (slot < 0 || slot >= kStandardShaderCount) return "";
    return kStandardShaderNames[slot];
}

// The match is exact and case-sensitive: "TEXTURED" gives slot 2, "textured" gives false. On
// false, out keeps its old value.
bool standardShaderFromName(std::string_view name, StandardShader& out) {
    for (int i = 0; i < kStandardShaderCount; ++i) {
        if (name == kStandardShaderNames[i]) {
            out = static_cast<StandardShader>(i);
            return true;
        }
    }
    return false;
}

// A type that falls to UNIFORM_UNKNOWN is logged and left out of the list by compile, so
// setUniform cannot reach such a uniform. A new type needs a case here first.
UniformType uniformTypeFromGL(std::uint32_t glType) {
    switch (glType) {
        case GL_BOOL: return UNIFORM_BOOL;
        case GL_FLOAT: return UNIFORM_FLOAT;
        case GL_INT: return UNIFORM_INT;
        case GL_UNSIGNED_INT: return UNIFORM_UINT;
        case GL_FLOAT_VEC2: return UNIFORM_VEC2;
        case GL_FLOAT_VEC3: return UNIFORM_VEC3;
        case GL_FLOAT_VEC4: return UNIFORM_VEC4;
        case GL_FLOAT_MAT2: return UNIFORM_MAT2;
        case GL_FLOAT_MAT3: return UNIFORM_MAT3;
        case GL_FLOAT_MAT4: return UNIFORM_MAT4;
        case GL_SAMPLER_2D: return UNIFORM_SAMPLER2D;
        case GL_SAMPLER_2D_ARRAY: return UNIFORM_SAMPLER2D_ARRAY;
        case GL_INT_VEC2: return UNIFORM_IVEC2;
        case GL_INT_VEC3: return UNIFORM_IVEC3;
        case GL_INT_VEC4: return UNIFORM_IVEC4;
        default: return UNIFORM_UNKNOWN;
    }
}

Shader::~Shader() { destroy(); }

// The program id is taken out of other and replaced by 0. Otherwise both destructors would delete
// the same program.
Shader::Shader(Shader&& other) noexcept
    : m_program(std::exchange(other.m_program, 0u)),
      m_uniforms(std::move(other.m_uniforms)),
      m_linked(std::exchange(other.m_linked, false)),
      m_atlasPages(std::exchange(other.m_atlasPages, 0u)),
      m_vertexSource(std::move(other.m_vertexSource)),
      m_fragmentSource(std::move(other.m_fragmentSource)) {}

Shader& Shader::operator=(Shader&& other) noexcept {
    // Without this test a self-assignment would delete the program before taking it over.
    if (this != &other) {
        destroy();
        m_program = std::exchange(other.m_program, 0u);
        m_uniforms = std::move(other.m_uniforms);
        m_linked = std::exchange(other.m_linked, false);
        m_atlasPages = std::exchange(other.m_atlasPages, 0u);
        m_vertexSource = std::move(other.m_vertexSource);
        m_fragmentSource = std::move(other.m_fragmentSource);
    }
    return *this;
}

// A read failure returns before loadFromSources, so a program loaded earlier stays usable. A
// compile or link failure also gives false, but by then the old program is gone.
bool Shader::loadFromFiles(const char* vertexPath, const char* fragmentPath) {
    std::string vertexText;
    std::string fragmentText;
    try {
        std::ifstream vertexFile;
        std::ifstream fragmentFile;
        // Set before open, so that a missing file throws and ends in the handler below. A null
        // path is opened as an empty one and takes the same way.
        vertexFile.exceptions(std::ifstream::failbit | std::ifstream::badbit);
        fragmentFile.exceptions(std::ifstream::failbit | std::ifstream::badbit);
        vertexFile.open(vertexPath ? vertexPath : "");
        fragmentFile.open(fragmentPath ? fragmentPath : "");
        std::stringstream vertexStream;
        std::stringstream fragmentStream;
        vertexStream << vertexFile.rdbuf();
        fragmentStream << fragmentFile.rdbuf();
        vertexFile.close();
        fragmentFile.close();
        vertexText = vertexStream.str();
        fragmentText = fragmentStream.str();
    } catch (const std::ios_base::failure&) {
        log(LOG_ERROR, "oska::Shader::loadFromFiles", __LINE__, "Failed To Open [%s] or [%s]",
            vertexPath ? vertexPath : "", fragmentPath ? fragmentPath : "");
        return false;
    }
    loadFromSources(vertexText.c_str(), fragmentText.c_str());
    return isLinked();
}

void Shader::loadFromSources(const char* vertexSource, const char* fragmentSource) {
    // A fragment shader that samples the atlas gets the page samplers and
    // atlasTexel after its #version line, for the pages there are now; its
    // sources are kept to build it again when pages are added.
    const std::string_view fragmentText = fragmentSource ? fragmentSource : "";
    // This is a plain text search, so the call counts even inside a comment of the shader.
    if (fragmentText.find("atlasTexel(") != std::string_view::npos) {
        std::string vertexText = vertexSource ? vertexSource : "";
        std::string fragment(fragmentText);
        // The count is stored once and the preamble is made from it, so matchAtlasPages later
        // compares against exactly what was compiled in.
        m_atlasPages = gfx::atlasPagesInUse();
        // rfind with position 0 matches only at the very start of the text. For "#version 330
        // core" the line break is at index 17, so the preamble goes in at 18, since GLSL wants
        // #version ahead of other code.
        const std::size_t versionEnd = fragment.rfind("#version", 0) == 0 ? fragment.find('\n') : std::string::npos;
        const std::size_t at = versionEnd == std::string::npos ? 0 : versionEnd + 1;
        // The #line directive restarts the numbering behind the preamble, so compiler messages
        // name the lines of the caller's own text.
        fragment.insert(at, gfx::atlasShaderPreamble(m_atlasPages) + (at == 0 ? "#line 1\n" : "#line 2\n"));
        m_vertexSource = std::move(vertexText);
        // Keeps the text without the preamble, as a rebuild adds a new one and would otherwise
        // define everything twice.
        m_fragmentSource = std::string(fragmentText);
        compile(m_vertexSource.c_str(), fragment.c_str());
        return;
    }
    m_atlasPages = 0;
    m_vertexSource.clear();
    m_fragmentSource.clear();
    compile(vertexSource, fragmentSource);
}

// Rebuilds only when the page count differs: built for 2 pages with 3 in use it compiles again,
// and with 2 in use it does nothing. True means a rebuild was made, not that it linked. The new
// program starts with default uniform values and must be put in use again.
bool Shader::matchAtlasPages() {
    if (m_atlasPages == 0 || m_atlasPages == gfx::atlasPagesInUse()) return false;
    // Copies, because loadFromSources overwrites both members while it still works with the
    // pointers it was given.
    const std::string vertex = m_vertexSource;
    const std::string fragment = m_fragmentSource;
    loadFromSources(vertex.c_str(), fragment.c_str());
    return true;
}

void Shader::compile(const char* vertexSource, const char* fragmentSource) {
    // A second load replaces the first program; keeping the old one would
    // leak it and list stale locations ahead of the new ones.
    destroy();
    m_uniforms.clear();

    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    const char* vs = vertexSource ? vertexSource : "";
    glShaderSource(vertex, 1, &vs, nullptr);
    glCompileShader(vertex);
    bool ok = checkCompileErrors(vertex, 1);

    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    const char* fs = fragmentSource ? fragmentSource : "";
    glShaderSource(fragment, 1, &fs, nullptr);
    glCompileShader(fragment);
    // The check stands left of && so that it runs, and logs, even when the vertex stage has
    // already failed.
    ok = checkCompileErrors(fragment, 2) && ok;

    m_program = glCreateProgram();
    glAttachShader(m_program, vertex);
    glAttachShader(m_program, fragment);
    glLinkProgram(m_program);
    ok = checkCompileErrors(m_program, 0) && ok;
    // After a failure m_program still holds an id, so m_linked and not a nonzero id tells whether
    // the program can be used.
    m_linked = ok;

    // The shaders are still attached, so GL only marks them here and frees them along with the
    // program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);

    // If the query fails, count stays -1 and the loop does not run.
    GLint count = -1;
    glGetProgramiv(m_program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        // Holds names of up to 98 characters and the terminator; GL cuts longer ones. GL reports
        // an array with "[0]" at its end, and that spelling is what setUniform has to be given.
        char name[99] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(m_program, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
        if (length < 0) length = 0;
        if (length >= static_cast<GLsizei>(sizeof(name))) length = sizeof(name) - 1;
        name[length] = '\0';
        const GLint location = glGetUniformLocation(m_program, name);
        const UniformType kind = uniformTypeFromGL(type);
        if (kind == UNIFORM_UNKNOWN) {
            log(LOG_ERROR, "oska::Shader::loadFromSources", __LINE__,
                "Could not handle uniform [%s] of unknown type", name);
            continue;
        }
        m_uniforms.push_back(Uniform{kind, location, std::string(name, static_cast<std::size_t>(length))});
    }
}

// Stage 0 checks the link of a program, 1 and 2 the compilation of a vertex or fragment shader; GL
// has separate queries for the two kinds of object. The info log is cut to 1023 characters.
bool Shader::checkCompileErrors(std::uint32_t object, std::int32_t stage) {
    GLint success = 0;
    char info[1024] = {};
    if (stage != 0) {
        glGetShaderiv(object, GL_COMPILE_STATUS, &success);
        if (!success) {
            glGetShaderInfoLog(object, sizeof(info), nullptr, info);
            log(LOG_ERROR, "oska::Shader::checkCompileErrors", __LINE__, "SHADER_COMPILATION of type: [%i][%s]",
                stage, info);
        }
    } else {
        glGetProgramiv(object, GL_LINK_STATUS, &success);
        if (!success) {
            glGetProgramInfoLog(object, sizeof(info), nullptr, info);
            log(LOG_ERROR, "oska::Shader::checkCompileErrors", __LINE__, "PROGRAM_LINKING of type: [%s]", info);
        }
    }
    return success != 0;
}

void Shader::use() const { glUseProgram(m_program); }

// Asks GL directly, so it also finds uniforms that compile left out of m_uniforms for their type.
std::int32_t Shader::getUniformLocation(const char* name) const {
    if (m_program == 0 || !name) return -1;
    return glGetUniformLocation(m_program, name);
}

// out is written only on a match.
bool Shader::findUniform(Uniform& out, std::string_view name) const {
    for (const Uniform& uniform : m_uniforms) {
        if (uniform.name.size() == name.size() && uniform.name == name) {
            out = uniform;
            return true;
        }
    }
    return false;
}

// A name the program does not have is skipped silently, so one list of uniforms can serve shaders
// that use only some of them. The name need not end in a zero here, as length bounds it.
void Shader::setUniform(const char* name, std::uint64_t length, const ShaderUniformValue& value) const {
    if (!name) return;
    Uniform uniform;
    if (!findUniform(uniform, std::string_view(name, static_cast<std::size_t>(length)))) return;
    const GLint at = uniform.location;
    // The kind of the value picks the call, not the type recorded for the uniform. GL rejects a
    // mismatch and leaves the uniform as it was. The case numbers have to follow the kinds of
    // ShaderUniformValue.
    switch (value.kind()) {
        case 1: glUniform1i(at, value.get<bool>() ? 1 : 0); break;
        case 2: glUniform1f(at, value.get<float>()); break;
        case 3: glUniform1i(at, value.get<std::int32_t>()); break;
        case 4: glUniform1ui(at, value.get<std::uint32_t>()); break;
        case 5: glUniform2fv(at, 1, glm::value_ptr(value.get<glm::vec2>())); break;
        case 6: glUniform3fv(at, 1, glm::value_ptr(value.get<glm::vec3>())); break;
        case 7: glUniform4fv(at, 1, glm::value_ptr(value.get<glm::vec4>())); break;
        // GL_FALSE means no transposing: glm stores matrices by column, as GL expects them.
        case 8: glUniformMatrix2fv(at, 1, GL_FALSE, glm::value_ptr(value.get<glm::mat2>())); break;
        case 9: glUniformMatrix3fv(at, 1, GL_FALSE, glm::value_ptr(value.get<glm::mat3>())); break;
        case 10: glUniformMatrix4fv(at, 1, GL_FALSE, glm::value_ptr(value.get<glm::mat4>())); break;
        case 11: {
            const TextureBinding& binding = value.get<TextureBinding>();
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(binding.unit));
            if (binding.texture.isLoaded()) binding.texture->bind();
            glActiveTexture(GL_TEXTURE0);
            break;
        }
        // The sampler receives the unit number, not the texture id: for unit 3 the array is bound
        // at GL_TEXTURE0 + 3 and the uniform becomes 3. Unit 0 is made active again so that later
        // binds do not land on this unit.
        case 12: {
            const TextureArrayBinding& binding = value.get<TextureArrayBinding>();
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(binding.unit));
            glBindTexture(GL_TEXTURE_2D_ARRAY, binding.texture);
            glActiveTexture(GL_TEXTURE0);
            glUniform1i(at, binding.unit);
            break;
        }
        case 13: glUniform2iv(at, 1, glm::value_ptr(value.get<glm::ivec2>())); break;
        case 14: glUniform3iv(at, 1, glm::value_ptr(value.get<glm::ivec3>())); break;
        case 15: glUniform4iv(at, 1, glm::value_ptr(value.get<glm::ivec4>())); break;
        default: break;  // empty: nothing to upload
    }
}

void Shader::setUniform(const char* name, const ShaderUniformValue& value) const {
    // The null test has to come before length(), which reads the characters.
    if (name) setUniform(name, std::char_traits<char>::length(name), value);
}

void Shader::applyUniforms(const std::vector<PassUniform>& uniforms) const {
    // Uploads follow the list order, so of two entries with the same name the later one stays.
    for (const PassUniform& uniform : uniforms) setUniform(uniform);
}

// Clearing the id makes a second call harmless. The uniform list and the kept sources are left
// alone; compile clears the list itself.
void Shader::destroy() {
    if (m_program != 0) {
        glDeleteProgram(m_program);
        m_program = 0;
    }
    m_linked = false;
}

// Makes two triangles out of gl_VertexID alone, so it needs a draw of six vertices and no
// attributes. Vertices 0 to 5 give (0,1), (1,1), (1,0), (1,0), (0,0), (0,1). For vertex 4, x = (6
// / 3) % 2 = 0 and y = 1 - (5 / 3) % 2 = 0. The position maps 0..1 to -1..1.
const char* const kFrameCopyVertexSource = R"(#version 330 core
out vec2 vUV;
void main()
{
    uint i = uint(gl_VertexID);
    uint x = ((i + 2u) / 3u) % 2u;
    uint y = 1u - ((i + 1u) / 3u) % 2u;
    vUV = vec2(float(x), float(y));
    gl_Position = vec4(-1.0 + 2.0 * float(x), -1.0 + 2.0 * float(y), 0.0, 1.0);
}
)";

// Samples by the interpolated coordinate, so the texture is stretched to the viewport and its
// filter applies.
const char* const kFrameCopyFragmentSource = R"(#version 330 core
in vec2 vUV;
uniform sampler2D uFrameTexture;
layout(location = 0) out vec4 outColor;
void main()
{
    outColor = texture(uFrameTexture, vUV);
}
)";

// Reads one texel per pixel, with neither filtering nor scaling. With uOrigin (20, 10), the pixel
// centred at (100.5, 50.5) truncates to (100, 50) and reads texel (80, 40). The area drawn must
// stay within the texture, since texelFetch has no defined result outside it.
const char* const kFrameExactCopyFragmentSource = R"(#version 330 core
uniform sampler2D uFrameTexture;
uniform ivec2 uOrigin;
layout(location = 0) out vec4 outColor;
void main()
{
    outColor = texelFetch(uFrameTexture, ivec2(gl_FragCoord.xy) - uOrigin, 0);
}
)";

}  // namespace oska
