#pragma once
// Axis-aligned rectangles stored as their minimum and maximum corners.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include <glm/vec2.hpp>

namespace oska {
namespace detail {

template <typename T>
struct Rect2T {
    using Vec = glm::vec<2, T, glm::defaultp>;

    T x0 = T(0);  // minimum corner
    T y0 = T(0);
    T x1 = T(0);  // maximum corner
    T y1 = T(0);

    constexpr Rect2T() = default;
    constexpr Rect2T(T minX, T minY, T maxX, T maxY) : x0(minX), y0(minY), x1(maxX), y1(maxY) {}
    // The rectangle spanned by two points, ordered whatever their order.
    constexpr Rect2T(const Vec& a, const Vec& b)
        : x0(std::min(a.x, b.x)), y0(std::min(a.y, b.y)), x1(std::max(a.x, b.x)), y1(std::max(a.y, b.y)) {}

    constexpr bool operator==(const Rect2T&) const = default;

    // Adding or subtracting adds or subtracts the minimum corners and the
    // sizes, which comes to doing it corner by corner.
    constexpr Rect2T operator+(const Rect2T& o) const { return Rect2T(x0 + o.x0, y0 + o.y0, x1 + o.x1, y1 + o.y1); }
    constexpr Rect2T operator-(const Rect2T& o) const { return Rect2T(x0 - o.x0, y0 - o.y0, x1 - o.x1, y1 - o.y1); }
    // Scales both corners, then orders each axis again (a negative factor
    // swaps them).
    template <typename F>
        requires std::is_arithmetic_v<F>
    constexpr Rect2T operator*(F f) const {
        return Rect2T(Vec(T(x0 * f), T(y0 * f)), Vec(T(x1 * f), T(y1 * f)));
    }
    // Mirrored through the origin, still ordered.
    constexpr Rect2T operator-() const { return Rect2T(-x1, -y1, -x0, -y0); }

    // Reflected members "x", "y", "width", "height".
    constexpr T x() const { return x0; }
    constexpr T y() const { return y0; }
    constexpr T width() const { return x1 - x0; }
    constexpr T height() const { return y1 - y0; }
    // Moves the rectangle and keeps its width.
    constexpr void setX(T v) {
        x1 = v + (x1 - x0);
        x0 = v;
    }
    // Moves the rectangle and keeps its height.
    constexpr void setY(T v) {
        y1 = v + (y1 - y0);
        y0 = v;
    }
    // Keeps the minimum corner.
    constexpr void setWidth(T w) { x1 = x0 + w; }
    constexpr void setHeight(T h) { y1 = y0 + h; }

    constexpr Vec minCorner() const { return Vec(x0, y0); }
    constexpr Vec maxCorner() const { return Vec(x1, y1); }
    constexpr Vec size() const { return Vec(x1 - x0, y1 - y0); }
    constexpr Vec center() const { return Vec(x0 + (x1 - x0) * T(0.5), y0 + (y1 - y0) * T(0.5)); }

    // The rectangle as an offset from p, normalised so the minimum corner
    // comes first.
    constexpr Rect2T placedAt(const Vec& p) const {
        return Rect2T(std::min(p.x + x0, p.x + x1), std::min(p.y + y0, p.y + y1),
                      std::max(p.x + x0, p.x + x1), std::max(p.y + y0, p.y + y1));
    }
    // Grows the rectangle to include p.
    constexpr void expand(const Vec& p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    constexpr Rect2T united(const Rect2T& o) const {
        return Rect2T(std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1),
                      std::max(y1, o.y1));
    }
    // May come out inverted (width or height negative) when the two do not meet.
    constexpr Rect2T intersected(const Rect2T& o) const {
        return Rect2T(std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1),
                      std::min(y1, o.y1));
    }
    // Each of the four values moves towards o's by t.
    template <typename F>
    constexpr Rect2T lerp(const Rect2T& o, F t) const {
        return Rect2T(T(x0 + (o.x0 - x0) * t), T(y0 + (o.y0 - y0) * t), T(x1 + (o.x1 - x1) * t),
                      T(y1 + (o.y1 - y1) * t));
    }
    // Squared distance from p to the rectangle; 0 inside.
    constexpr T distanceSquared(const Vec& p) const {
        const T dx = p.x - std::max(x0, std::min(p.x, x1));
        const T dy = p.y - std::max(y0, std::min(p.y, y1));
        return dx * dx + dy * dy;
    }
    // Borders included.
    constexpr bool contains(const Vec& p) const {
        return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
    }
    // Touching counts as overlapping.
    constexpr bool overlaps(const Rect2T& o) const {
        return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
    }
};

template <typename T, typename F>
    requires std::is_arithmetic_v<F>
constexpr Rect2T<T> operator*(F f, const Rect2T<T>& r) {
    return r * f;
}

}  // namespace detail

using Rect2f = detail::Rect2T<float>;
using Rect2i = detail::Rect2T<std::int32_t>;

}  // namespace oska
