#pragma once
// Materials.
//
// RenderMaterial2 is the material asset of batched drawing: one of the
// standard shaders, up to two textures and a blend mode. Two materials with
// the same standard shader and blend mode batch together.
//
// RenderMaterial is a free-standing material over any shader asset with a
// table of uniform values set by name; bind() applies its blend mode, makes
// its program current and uploads every value. The GUI back end and the
// streaming vertex arrays draw with it.

#include <cstdint>
#include <string>
#include <tuple>

#include <glm/glm.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/data_structures/oska_hash_table.h"
#include "engine/data_structures/oska_json.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_uniform_value.h"
#include "engine/scripting/oska_reflection.h"

namespace oska {

class Texture2D;

// OpenGL blend state of a mode as RenderMaterial::bind applies it (additive
// adds the unweighted source); values outside the table change nothing.
void applyMaterialBlendMode(BlendMode mode);
// The same as batched drawing applies it (additive weights the source by its
// alpha).
void applyBatchBlendMode(BlendMode mode);

class RenderMaterial2 {
public:
    RenderMaterial2(StandardShader standardShader = COLORED, BlendMode blend = ALPHA_BLENDING)
        : shader(standardShader), blendMode(blend) {}
    // Releases the bloom map, then the diffuse texture.
    ~RenderMaterial2() {
        bloomMap.release();
        diffuse.release();
    }
    RenderMaterial2(const RenderMaterial2&) = default;
    RenderMaterial2& operator=(const RenderMaterial2&) = default;

    // Whether the textures the shader needs are loaded: COLORED always;
    // TEXTURED the diffuse texture; any other shader both textures.
    bool isReady() const;

    StandardShader shader;
    AssetHandle<Texture2D> diffuse;
    AssetHandle<Texture2D> bloomMap;
    BlendMode blendMode;

    // Reflected members, in this order: "shader", "diffuse", "bloomMap", "blendMode".
    static auto members() {
        return std::make_tuple(makeMember("shader", &RenderMaterial2::shader),
                               makeMember("diffuse", &RenderMaterial2::diffuse),
                               makeMember("bloomMap", &RenderMaterial2::bloomMap),
                               makeMember("blendMode", &RenderMaterial2::blendMode));
    }
};

class RenderMaterial {
public:
    using TextureBinding = oska::TextureBinding;
    using RawTexture = RawTextureBinding;
    // 1 bool, 2 raw texture, 3 float, 4 vec2, 5 vec3, 6 vec4, 7 mat2, 8 mat3,
    // 9 mat4, 10 texture binding. Kinds 7 and 8 are kept but never uploaded.
    using UniformValue = TaggedUniformValue<bool, RawTextureBinding, float, glm::vec2, glm::vec3, glm::vec4, glm::mat2,
                                            glm::mat3, glm::mat4, TextureBinding>;
    static_assert(sizeof(UniformValue) == 72, "64 bytes of storage and a 64-bit kind");
    static_assert(UniformValue::kindOf<TextureBinding>() == 10);

    explicit RenderMaterial(const AssetHandle<Shader>& shaderHandle);
    ~RenderMaterial() = default;
    RenderMaterial(const RenderMaterial&) = default;
    RenderMaterial& operator=(const RenderMaterial&) = default;

    // Stores the value for the uniform of that name. The location is asked of
    // the shader once per name and kept, also when the name has none: an
    // unknown or inactive name is reported once ("called with an invalid
    // uniform name") and nothing is stored.
    template <typename T>
    void setValue(const char* name, const T& value) {
        static_assert(UniformValue::kindOf<T>() != 0, "not a uniform value type");
        if (UniformValue* slot = valueSlot(name)) *slot = value;
    }

    // Nothing when the shader is not loaded. Otherwise applies the blend mode,
    // makes the program current and uploads every stored value, in table order.
    void bind() const;

    void setBlendMode(BlendMode mode) { blendMode = mode; }
    void setPrimitive(std::uint32_t mode) { primitive = mode; }
    void setShader(const AssetHandle<Shader>& handle) { shader = handle; }
    // The shader the handle holds; null for an empty handle.
    Shader* getShader() const { return shader.get(); }

    BlendMode blendMode = ALPHA_BLENDING;
    std::uint32_t primitive = 4;  // GL_TRIANGLES
    HashTable<std::string, std::int32_t, 128> locations;
    HashTable<std::int32_t, UniformValue, 128> values;
    AssetHandle<Shader> shader;

private:
    // The value stored for name's location (made empty when new); null for a
    // name without a location.
    UniformValue* valueSlot(const char* name);
};

// Stored by name.
template <>
struct JsonEnumNames<StandardShader> {
    static constexpr const char* names[] = {"COLORED",         "COLORED_ARC",    "TEXTURED",
                                            "BLOOM_MAPPED",    "LIGHTING_WARP",  "LIGHTING_UNWARP",
                                            "LIGHTING_ALPHA",  "DEBUG_LINES",    "SPRITE_MASK"};
};
template <>
struct JsonEnumNames<BlendMode> {
    static constexpr const char* names[] = {"NONE", "ALPHA_BLENDING", "ADDITIVE_BLENDING", "MULTIPLY_BLENDING"};
};

}  // namespace oska

