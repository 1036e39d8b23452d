/*
 * Turns material settings into OpenGL state. Blend modes go through one table, entered by two
 * functions that weight additive light differently. For RenderMaterial, valueSlot maps a uniform
 * name to a location and the location to a stored value; setValue fills that slot, and bind later
 * walks the stored values and uploads them. Setting a value uploads nothing by itself, so a change
 * shows after the next bind.
 */
#include "engine/graphics/oska_material.h"

#include <epoxy/gl.h>

#include <glm/gtc/type_ptr.hpp>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_texture.h"

namespace oska {

namespace {
// Materials and the batch differ only in the source factor of additive blending.
void applyBlendMode(BlendMode mode, GLenum additiveSource) {
    // In additive mode a source of 0.8 with alpha 0.5 adds 0.8 to the target when the factor is
    // GL_ONE, but 0.4 when it is GL_SRC_ALPHA.
    switch (mode) {
        case NONE: glDisable(GL_BLEND); break;
        case ALPHA_BLENDING:
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case ADDITIVE_BLENDING:
            glEnable(GL_BLEND);
            glBlendFunc(additiveSource, GL_ONE);
            break;
        case MULTIPLY_BLENDING:
            glEnable(GL_BLEND);
            glBlendFunc(GL_DST_COLOR, GL_ONE);
            break;
        default: break;
    }
}
}  // namespace

void applyMaterialBlendMode(BlendMode mode) { applyBlendMode(mode, GL_ONE); }

void applyBatchBlendMode(BlendMode mode) { applyBlendMode(mode, GL_SRC_ALPHA); }

// ---- RenderMaterial2 ----------------------------------------------------------

bool RenderMaterial2::isReady() const {
    switch (shader) {
        case COLORED: return true;
        case TEXTURED: return diffuse.isLoaded();
        default: return diffuse.isLoaded() && bloomMap.isLoaded();
    }
}

// ---- RenderMaterial -----------------------------------------------------------

RenderMaterial::RenderMaterial(const AssetHandle<Shader>& shaderHandle) : shader(shaderHandle) {}

RenderMaterial::UniformValue* RenderMaterial::valueSlot(const char* name) {
    if (!name) return nullptr;
    const std::string key(name);
    if (const std::int32_t* known = locations.findValue(key)) {
        // An invalid name was reported the first time.
        if (*known == -1) return nullptr;
        return &values.findOrInsert(*known);
    }
    const Shader* program = getShader();
    const std::int32_t location = program ? program->getUniformLocation(name) : -1;
    // Stored before the test below, so a failed lookup is remembered as -1 and the next call with
    // this name returns early without a second log line.
    locations.insert(key, location);
    if (location == -1) {
        log(LOG_ERROR, "oska::RenderMaterial::setValue", __LINE__, "called with an invalid uniform name \"%s\"", name);
        return nullptr;
    }
    return &values.findOrInsert(location);
}

void RenderMaterial::bind() const {
    if (!shader.isLoaded()) return;
    applyMaterialBlendMode(blendMode);
    // The glUniform calls write to the program in use, so it has to be current before the loop
    // starts.
    shader->use();
    for (const auto& bucket : values) {
        const GLint at = bucket.key;
        const UniformValue& value = bucket.value;
        // The case numbers are positions in the UniformValue type list, counted from 1; reordering
        // that list means renumbering these cases.
        switch (value.kind()) {
            case 1: glUniform1i(at, value.get<bool>() ? 1 : 0); break;
            case 2: {
                const RawTextureBinding& raw = value.get<RawTextureBinding>();
                // The unit is selected first because glBindTexture acts on the active unit. The
                // sampler uniform then receives the unit's number, not the texture's name.
                glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(raw.unit));
                glBindTexture(GL_TEXTURE_2D, raw.texture);
                glUniform1i(at, raw.unit);
                break;
            }
            case 3: glUniform1f(at, value.get<float>()); break;
            case 4: glUniform2fv(at, 1, glm::value_ptr(value.get<glm::vec2>())); break;
            case 5: glUniform3fv(at, 1, glm::value_ptr(value.get<glm::vec3>())); break;
            case 6: glUniform4fv(at, 1, glm::value_ptr(value.get<glm::vec4>())); break;
            case 9: glUniformMatrix4fv(at, 1, GL_FALSE, glm::value_ptr(value.get<glm::mat4>())); break;
            case 10: {
                const TextureBinding& binding = value.get<TextureBinding>();
                glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(binding.unit));
                if (binding.texture.isLoaded()) binding.texture->bind();
                glUniform1i(at, binding.unit);
                break;
            }
            default: break;  // empty, mat2 and mat3: kept, not uploaded
        }
    }
}

}  // namespace oska
