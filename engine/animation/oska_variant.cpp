/*
 * Gives a tagged value its start values, conversions, comparison and blending. Conversions and
 * comparison branch on the kind in m_index before reading the 16-byte payload through get, so its
 * kind check does not throw here. A conversion with no sensible source falls back to a default.
 * interpolate passes raw payloads to a routine from the easing table, but settles bools itself.
 */
#include "engine/animation/oska_variant.h"

#include <cfloat>
#include <cmath>

#include "engine/animation/oska_value_easing.h"

namespace oska {

// The tolerance scales with |a + b|, about twice the size of either operand. With 3 ulps, 1.0 and
// 1.0000005 are equal (difference near 4.8e-7, tolerance near 7.2e-7), but 1.0 and 1.000001 are
// not (difference near 9.5e-7).
bool nearlyEqual(float a, float b, int ulps) {
    const float d = std::fabs(a - b);
    const float m = std::fabs(a + b) * FLT_EPSILON * static_cast<float>(ulps);
    // Negated because comparisons with NaN are false: a NaN difference fails the inner test and so
    // gives true.
    return !(d > m && d >= FLT_MIN);
}

// store takes the kind from the argument's static type, so the casts below decide the tag: a plain
// 0 would make an Int8 an Int32.
void Variant::emplaceKind(std::uint64_t kind) {
    switch (kind) {
        case Float: store(0.0f); break;
        case Vec2: store(glm::vec2(0.0f)); break;
        case Vec3: store(glm::vec3(0.0f)); break;
        case Vec4: store(glm::vec4(0.0f)); break;
        case Int8: store(static_cast<signed char>(0)); break;
        case Int16: store(static_cast<short>(0)); break;
        case Int32: store(0); break;
        case Int64: store(std::int64_t{0}); break;
        case ColorKind: store(Color(1.0f, 1.0f, 1.0f, 1.0f)); break;
        case Rect2fKind: store(Rect2f()); break;
        case Bool: store(false); break;
        default:
            std::memset(m_storage, 0, sizeof(m_storage));
            m_index = None;
            break;
    }
}

float Variant::toFloat(const Variant& v) {
    switch (v.m_index) {
        case Float: return v.get<float>();
        case Vec2: return v.get<glm::vec2>().x;
        case Vec3: return v.get<glm::vec3>().x;
        case Vec4: return v.get<glm::vec4>().x;
        case Int8: return static_cast<float>(v.get<signed char>());
        case Int16: return static_cast<float>(v.get<short>());
        case Int32: return static_cast<float>(v.get<int>());
        case Int64: return static_cast<float>(v.get<std::int64_t>());
        default: return 0.0f;
    }
}

// Bool is read first because toFloat gives 0 for that kind. A vector is judged by x alone, so (0,
// 5) is false.
bool Variant::toBool(const Variant& v) {
    if (v.m_index == Bool) return v.get<bool>();
    const float f = toFloat(v);
    return !std::isnan(f) && f != 0.0f;
}

// Vectors are narrowed by dropping trailing components, never widened: a Float gives (0, 0).
glm::vec2 Variant::toVec2(const Variant& v) {
    switch (v.m_index) {
        case Vec2: return v.get<glm::vec2>();
        case Vec3: return glm::vec2(v.get<glm::vec3>());
        case Vec4: return glm::vec2(v.get<glm::vec4>());
        default: return glm::vec2(0.0f);
    }
}

glm::vec3 Variant::toVec3(const Variant& v) {
    switch (v.m_index) {
        case Vec3: return v.get<glm::vec3>();
        case Vec4: return glm::vec3(v.get<glm::vec4>());
        default: return glm::vec3(0.0f);
    }
}

glm::vec4 Variant::toVec4(const Variant& v) {
    return v.m_index == Vec4 ? v.get<glm::vec4>() : glm::vec4(0.0f);
}

Color Variant::toColor(const Variant& v) {
    if (v.m_index == ColorKind) return v.get<Color>();
    if (v.m_index == Vec4) {
        const glm::vec4& c = v.get<glm::vec4>();
        return Color(c.x, c.y, c.z, c.w);
    }
    return Color(1.0f, 1.0f, 1.0f, 1.0f);
}

// A Vec4 is read as position and size, while Rect2f stores corners: (10, 20, 30, 40) becomes (10,
// 20) to (40, 60).
Rect2f Variant::toRect2f(const Variant& v) {
    if (v.m_index == Rect2fKind) return v.get<Rect2f>();
    if (v.m_index == Vec4) {
        const glm::vec4& r = v.get<glm::vec4>();
        return Rect2f(r.x, r.y, r.x + r.z, r.y + r.w);
    }
    return Rect2f();
}

namespace {
constexpr int kUlps = 3;

template <typename V>
bool componentsNearlyEqual(const V& a, const V& b) {
    for (int i = 0; i < V::length(); ++i) {
        if (!nearlyEqual(a[i], b[i], kUlps)) return false;
    }
    return true;
}
}  // namespace

// Integers and bools must match exactly; float components each get their own tolerance. Two none
// values are unequal, so a default Variant does not even equal itself.
bool operator==(const Variant& a, const Variant& b) {
    if (a.m_index != b.m_index) return false;
    switch (a.m_index) {
        case Variant::Float: return nearlyEqual(a.get<float>(), b.get<float>(), kUlps);
        case Variant::Vec2: return componentsNearlyEqual(a.get<glm::vec2>(), b.get<glm::vec2>());
        case Variant::Vec3: return componentsNearlyEqual(a.get<glm::vec3>(), b.get<glm::vec3>());
        case Variant::Vec4: return componentsNearlyEqual(a.get<glm::vec4>(), b.get<glm::vec4>());
        case Variant::Int8: return a.get<signed char>() == b.get<signed char>();
        case Variant::Int16: return a.get<short>() == b.get<short>();
        case Variant::Int32: return a.get<int>() == b.get<int>();
        case Variant::Int64: return a.get<std::int64_t>() == b.get<std::int64_t>();
        case Variant::ColorKind: {
            const Color& x = a.get<Color>();
            const Color& y = b.get<Color>();
            return nearlyEqual(x.r, y.r, kUlps) && nearlyEqual(x.g, y.g, kUlps) &&
                   nearlyEqual(x.b, y.b, kUlps) && nearlyEqual(x.a, y.a, kUlps);
        }
        case Variant::Rect2fKind: {
            const Rect2f& x = a.get<Rect2f>();
            const Rect2f& y = b.get<Rect2f>();
            return nearlyEqual(x.x0, y.x0, kUlps) && nearlyEqual(x.y0, y.y0, kUlps) &&
                   nearlyEqual(x.x1, y.x1, kUlps) && nearlyEqual(x.y1, y.y1, kUlps);
        }
        case Variant::Bool: return a.get<bool>() == b.get<bool>();
        default: return false;  // none equals nothing
    }
}

bool Variant::interpolate(Variant& out, const Variant& a, const Variant& b, float t, EaseType ease) {
    if (a.m_index != b.m_index) return false;
    const std::uint64_t kind = a.m_index;
    if (kind == None || kind >= kKindCount) return false;
    // Bool is kind 11, past the table's ten rows, so it is handled before the lookup. There is no
    // value between false and true; a NaN t picks a.
    if (kind == Bool) {
        const Variant* chosen = nullptr;
        if (t == 0.0f || std::isnan(t)) {
            chosen = &a;
        } else if (t == 1.0f) {
            chosen = &b;
        } else {
            return false;
        }
        if (&out != chosen) out = *chosen;
        return true;
    }
    const ValueEaseRoutine routine = findEaseRoutine(kind, ease);
    if (routine == nullptr) return false;
    // Computed into a temporary first: out may be a or b.
    unsigned char result[16] = {};
    // The routine may write fewer than 16 bytes; the zeroed buffer keeps the rest of the payload
    // zero, as store does.
    routine(a.m_storage, t, b.m_storage, result);
    std::memcpy(out.m_storage, result, sizeof(result));
    out.m_index = kind;
    return true;
}

}  // namespace oska
