#pragma once
// A small tagged value: what timelines animate, what track appliers write and
// what samplers read.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/animation/oska_easing.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

// std::bad_cast whose message is "bad cast".
class BadCast : public std::bad_cast {
public:
    const char* what() const noexcept override { return "bad cast"; }
};

// Float equality within `ulps` units of the magnitude of a + b; values closer
// than FLT_MIN and NaN operands compare equal.
bool nearlyEqual(float a, float b, int ulps);

namespace detail {
template <typename T> struct VariantKindOf { static constexpr std::uint64_t value = 0; };
template <> struct VariantKindOf<float> { static constexpr std::uint64_t value = 1; };
template <> struct VariantKindOf<glm::vec2> { static constexpr std::uint64_t value = 2; };
template <> struct VariantKindOf<glm::vec3> { static constexpr std::uint64_t value = 3; };
template <> struct VariantKindOf<glm::vec4> { static constexpr std::uint64_t value = 4; };
template <> struct VariantKindOf<signed char> { static constexpr std::uint64_t value = 5; };
template <> struct VariantKindOf<short> { static constexpr std::uint64_t value = 6; };
template <> struct VariantKindOf<int> { static constexpr std::uint64_t value = 7; };
template <> struct VariantKindOf<std::int64_t> { static constexpr std::uint64_t value = 8; };
template <> struct VariantKindOf<Color> { static constexpr std::uint64_t value = 9; };
template <> struct VariantKindOf<Rect2f> { static constexpr std::uint64_t value = 10; };
template <> struct VariantKindOf<bool> { static constexpr std::uint64_t value = 11; };
}  // namespace detail

template <typename T>
concept VariantAlternative = detail::VariantKindOf<std::remove_cvref_t<T>>::value != 0;

class Variant {
public:
    // Kind numbers; also the "type" of a value in timeline files.
    enum Kind : std::uint64_t {
        None = 0,
        Float = 1,
        Vec2 = 2,
        Vec3 = 3,
        Vec4 = 4,
        Int8 = 5,
        Int16 = 6,
        Int32 = 7,
        Int64 = 8,
        ColorKind = 9,
        Rect2fKind = 10,
        Bool = 11,
    };
    static constexpr std::uint64_t kKindCount = 12;

    template <typename T>
    static constexpr std::uint64_t kindOf = detail::VariantKindOf<std::remove_cvref_t<T>>::value;

    Variant() noexcept { std::memset(m_storage, 0, sizeof(m_storage)); }

    template <VariantAlternative T>
    Variant(const T& value) noexcept {  // NOLINT: implicit by design
        store(value);
    }

    Variant(const Variant& other) noexcept : m_index(other.m_index) {
        std::memcpy(m_storage, other.m_storage, sizeof(m_storage));
    }
    // The source is left none.
    Variant(Variant&& other) noexcept : m_index(other.m_index) {
        std::memcpy(m_storage, other.m_storage, sizeof(m_storage));
        other.m_index = None;
    }
    Variant& operator=(const Variant& other) noexcept {
        if (this != &other) {
            std::memcpy(m_storage, other.m_storage, sizeof(m_storage));
            m_index = other.m_index;
        }
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            std::memcpy(m_storage, other.m_storage, sizeof(m_storage));
            m_index = other.m_index;
            other.m_index = None;
        }
        return *this;
    }
    template <VariantAlternative T>
    Variant& operator=(const T& value) noexcept {
        store(value);
        return *this;
    }

    // Holds the start value of a kind: zero numbers, vectors and rectangles,
    // false, or opaque white for Color. A kind outside 0..11 gives none.
    void emplaceKind(std::uint64_t kind);

    std::uint64_t index() const { return m_index; }
    std::uint64_t kind() const { return m_index; }
    bool isNone() const { return m_index == None; }

    template <VariantAlternative T>
    bool holds() const { return m_index == kindOf<T>; }

    // Throws BadCast when the kind is not T's.
    template <VariantAlternative T>
    T& get() {
        if (m_index != kindOf<T>) throw BadCast();
        return *reinterpret_cast<T*>(m_storage);
    }
    template <VariantAlternative T>
    const T& get() const {
        if (m_index != kindOf<T>) throw BadCast();
        return *reinterpret_cast<const T*>(m_storage);
    }

    bool isColor() const { return m_index == ColorKind; }
    bool isRect2f() const { return m_index == Rect2fKind; }
    bool isVec4() const { return m_index == Vec4; }
    bool isVec3OrVec4() const { return m_index == Vec3 || m_index == Vec4; }
    bool isVector() const { return m_index >= Vec2 && m_index <= Vec4; }
    bool isFloatOrVector() const { return m_index >= Float && m_index <= Vec4; }

    // Conversions to the plain types appliers write; they never fail.
    static float toFloat(const Variant& v);
    static bool toBool(const Variant& v);
    static glm::vec2 toVec2(const Variant& v);
    static glm::vec3 toVec3(const Variant& v);
    static glm::vec4 toVec4(const Variant& v);
    static Color toColor(const Variant& v);
    static Rect2f toRect2f(const Variant& v);

    // Same kind and (nearly, for floats) the same value; none equals nothing.
    friend bool operator==(const Variant& a, const Variant& b);

    // The value between a and b at normalised time t on the curve `ease`.
    // False, with out untouched, when the kinds differ, either is none, the
    // ease has no routine, or (bool) t is neither exactly 0 nor 1.
    static bool interpolate(Variant& out, const Variant& a, const Variant& b, float t, EaseType ease);

    // Raw payload, for the typed easing table.
    void* data() { return m_storage; }
    const void* data() const { return m_storage; }

private:
    template <typename T>
    void store(const T& value) noexcept {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 16);
        std::memset(m_storage, 0, sizeof(m_storage));
        std::memcpy(m_storage, &value, sizeof(T));
        m_index = kindOf<T>;
    }

    alignas(8) unsigned char m_storage[16];
    std::uint64_t m_index = None;
};

}  // namespace oska
