#include "engine/graphics/oska_graphics.h"

#include "engine/graphics/oska_shader.h"

namespace oska {
const char* const kBlendModeNames[kBlendModeCount] = {"NONE", "ALPHA_BLENDING", "ADDITIVE_BLENDING",
                                                      "MULTIPLY_BLENDING"};
}  // namespace oska

namespace oska::gfx {

namespace {

Shader (&standardShaders())[kStandardShaderCount] {
    static Shader shaders[kStandardShaderCount];
    return shaders;
}

}  // namespace

const StandardShaderRow kStartupShaders[6] = {
    {"assets/shaders/color.fs", "assets/shaders/color.vs", COLORED},
    {"assets/shaders/color_arc.fs", "assets/shaders/color.vs", COLORED_ARC},
    {"assets/shaders/textured_atlas.fs", "assets/shaders/textured_atlas.vs", TEXTURED},
    {"assets/shaders/warpShader.fs", "assets/shaders/warpShader.vs", LIGHTING_WARP},
    {"assets/shaders/unwarpShader.fs", "assets/shaders/warpShader.vs", LIGHTING_UNWARP},
    {"assets/shaders/alpha.fs", "assets/shaders/textured_atlas.vs", LIGHTING_ALPHA},
};

void declareCoreVertexAttributes() {
    const GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(Vertex, color)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(Vertex, fourth)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(Vertex, third)));
    glEnableVertexAttribArray(5);
    glVertexAttribIPointer(5, 1, GL_UNSIGNED_INT, stride, reinterpret_cast<const void*>(offsetof(Vertex, layer)));
}

bool registerStandardShader(StandardShader slot, const char* vertexPath, const char* fragmentPath) {
    if (slot < 0 || slot >= kStandardShaderCount) return false;
    Shader& shader = standardShader(slot);
    return shader.loadFromFiles(vertexPath, fragmentPath);
}

Shader& standardShader(StandardShader slot) {
    if (slot < 0 || slot >= kStandardShaderCount) return standardShaders()[BLOOM_MAPPED];
    return standardShaders()[slot];
}

void destroyStandardShaders() {
    for (Shader& shader : standardShaders()) shader.destroy();
}

void registerStartupShaders() {
    for (const StandardShaderRow& row : kStartupShaders) registerStandardShader(row.slot, row.vertexPath, row.fragmentPath);
}

}  // namespace oska::gfx
