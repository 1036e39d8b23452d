#pragma once
// Tagged uniform values: 64 bytes of storage followed by a 64-bit kind
// (0 = empty). A value owns what its alternative owns; only texture bindings
// own anything (one reference to a texture asset).
//
// Copying copies the active alternative (a texture binding adds a reference);
// assigning and resetting destroy the old alternative first; reading the
// value as a kind other than the stored one throws std::bad_cast.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <glm/glm.hpp>

#include "engine/asset_io/oska_asset_handle.h"

namespace oska {

class Texture2D;

// A texture unit with a reference to a texture asset. Copying the binding
// copies the handle (one more reference); destroying it releases it.
struct TextureBinding {
    std::int32_t unit = 0;
    AssetHandle<Texture2D> texture;

    TextureBinding() = default;
    TextureBinding(std::int32_t textureUnit, const AssetHandle<Texture2D>& handle)
        : unit(textureUnit), texture(handle) {}
};

// A texture by its OpenGL name, owning nothing.
struct RawTextureBinding {
    std::int32_t unit = 0;
    std::uint32_t texture = 0;
};

// A texture array (the atlas) by its OpenGL name, owning nothing: bound on
// the unit, and the sampler set to that unit.
struct TextureArrayBinding {
    std::int32_t unit = 0;
    std::uint32_t texture = 0;
};

// Kind i + 1 holds the i-th of Ts.
template <typename... Ts>
class TaggedUniformValue {
    static_assert(((sizeof(Ts) <= 64) && ...), "every alternative fits the storage");

    template <typename T, typename First, typename... Rest>
    static constexpr std::uint64_t indexOf() {
        if constexpr (std::is_same_v<T, First>) {
            return 1;
        } else if constexpr (sizeof...(Rest) == 0) {
            return 0;
        } else {
            constexpr std::uint64_t rest = indexOf<T, Rest...>();
            return rest == 0 ? 0 : rest + 1;
        }
    }

public:
    static constexpr std::uint64_t kEmpty = 0;
    // The kind that holds T; 0 when T is none of the alternatives.
    template <typename T>
    static constexpr std::uint64_t kindOf() {
        return indexOf<std::remove_cvref_t<T>, Ts...>();
    }

    TaggedUniformValue() noexcept {}
    template <typename T, typename = std::enable_if_t<kindOf<T>() != 0>>
    TaggedUniformValue(const T& value) {  // NOLINT: implicit like the alternatives
        construct(value);
    }
    TaggedUniformValue(const TaggedUniformValue& other) { copyFrom(other); }
    TaggedUniformValue& operator=(const TaggedUniformValue& other) {
        if (this == &other) return *this;
        reset();
        copyFrom(other);
        return *this;
    }
    template <typename T, typename = std::enable_if_t<kindOf<T>() != 0>>
    TaggedUniformValue& operator=(const T& value) {
        // The value may live in this very storage: copy it out first.
        T copy(value);
        reset();
        construct(copy);
        return *this;
    }
    ~TaggedUniformValue() { reset(); }

    // Destroys the held alternative; the kind becomes 0.
    void reset() {
        destroyAs<Ts...>();
        m_kind = kEmpty;
    }

    std::uint64_t kind() const { return m_kind; }
    bool empty() const { return m_kind == kEmpty; }
    template <typename T>
    bool holds() const {
        return m_kind != kEmpty && m_kind == kindOf<T>();
    }
    // The held value; std::bad_cast when it is of another kind.
    template <typename T>
    T& get() {
        if (!holds<T>()) throw std::bad_cast();
        return *std::launder(reinterpret_cast<T*>(m_storage));
    }
    template <typename T>
    const T& get() const {
        if (!holds<T>()) throw std::bad_cast();
        return *std::launder(reinterpret_cast<const T*>(m_storage));
    }
    // The raw storage, for uploads that read it as floats.
    const void* data() const { return m_storage; }

private:
    template <typename T>
    void construct(const T& value) {
        ::new (static_cast<void*>(m_storage)) T(value);
        m_kind = kindOf<T>();
    }

    template <typename First, typename... Rest>
    void destroyAs() {
        if (m_kind == kindOf<First>()) {
            std::launder(reinterpret_cast<First*>(m_storage))->~First();
            return;
        }
        if constexpr (sizeof...(Rest) > 0) destroyAs<Rest...>();
    }

    void copyFrom(const TaggedUniformValue& other) {
        if (other.m_kind != kEmpty) copyAs<Ts...>(other);
    }
    template <typename First, typename... Rest>
    void copyAs(const TaggedUniformValue& other) {
        if (other.m_kind == kindOf<First>()) {
            construct(*std::launder(reinterpret_cast<const First*>(other.m_storage)));
            return;
        }
        if constexpr (sizeof...(Rest) > 0) copyAs<Rest...>(other);
    }

    alignas(8) unsigned char m_storage[64];
    std::uint64_t m_kind = kEmpty;
};

// The value of pass uniforms and uniform commands, numbered like the shader's
// uniform kinds: 1 bool, 2 float, 3 int32, 4 uint32, 5 vec2, 6 vec3, 7 vec4,
// 8 mat2, 9 mat3, 10 mat4, 11 texture binding, 12 texture-array binding,
// 13 ivec2, 14 ivec3, 15 ivec4.
using ShaderUniformValue =
    TaggedUniformValue<bool, float, std::int32_t, std::uint32_t, glm::vec2, glm::vec3, glm::vec4, glm::mat2, glm::mat3,
                       glm::mat4, TextureBinding, TextureArrayBinding, glm::ivec2, glm::ivec3, glm::ivec4>;
static_assert(sizeof(ShaderUniformValue) == 72, "64 bytes of storage and a 64-bit kind");
static_assert(ShaderUniformValue::kindOf<TextureBinding>() == 11);
static_assert(ShaderUniformValue::kindOf<glm::ivec4>() == 15);

// A named uniform value. The name is not copied: it must outlive the pass
// (callers give string literals).
struct PassUniform {
    const char* name = nullptr;
    std::uint64_t length = 0;
    ShaderUniformValue value;
};

}  // namespace oska
