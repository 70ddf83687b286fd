#pragma once

#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <type_traits>

namespace stdext::detail {

// a + b - c in the type's own width; integers wrap instead of overflowing.
template<class T>
constexpr T wrapping_sum(T a, T b, T c)
{
    if constexpr(std::is_integral_v<T>)
        return static_cast<T>(static_cast<int64_t>(a) + static_cast<int64_t>(b) - static_cast<int64_t>(c));
    else
        return a + b - c;
}

// The value in a type wide enough for v - 1 not to overflow.
template<class T>
constexpr auto widened(T v)
{
    if constexpr(std::is_integral_v<T>)
        return static_cast<int64_t>(v);
    else
        return v;
}

} // namespace stdext::detail

// A position on screen or in a texture.
template<class T>
class TPoint
{
public:
    constexpr TPoint() = default;
    constexpr TPoint(T px, T py) : x(px), y(py) {}

    constexpr bool isNull() const { return x == 0 && y == 0; }
    T manhattanLength() const { return std::abs(x) + std::abs(y); }
    float length() const { return std::hypot(static_cast<float>(x), static_cast<float>(y)); }
    float distanceFrom(const TPoint& other) const { return (*this - other).length(); }

    constexpr TPoint operator-() const { return TPoint(-x, -y); }
    constexpr TPoint operator+(const TPoint& o) const { return TPoint(x + o.x, y + o.y); }
    constexpr TPoint operator-(const TPoint& o) const { return TPoint(x - o.x, y - o.y); }
    constexpr TPoint operator*(const TPoint& o) const { return TPoint(x * o.x, y * o.y); }
    constexpr TPoint operator/(const TPoint& o) const { return TPoint(x / o.x, y / o.y); }
    constexpr TPoint operator+(T v) const { return TPoint(x + v, y + v); }
    constexpr TPoint operator-(T v) const { return TPoint(x - v, y - v); }
    constexpr TPoint operator*(float v) const { return TPoint(static_cast<T>(x * v), static_cast<T>(y * v)); }
    constexpr TPoint operator/(float v) const { return TPoint(static_cast<T>(x / v), static_cast<T>(y / v)); }
    constexpr TPoint& operator+=(const TPoint& o) { x += o.x; y += o.y; return *this; }
    constexpr TPoint& operator-=(const TPoint& o) { x -= o.x; y -= o.y; return *this; }
    constexpr TPoint& operator*=(float v) { return *this = *this * v; }
    constexpr TPoint& operator/=(float v) { return *this = *this / v; }

    constexpr bool operator==(const TPoint&) const = default;
    // Row-major order, so points can key ordered containers.
    constexpr bool operator<(const TPoint& o) const { return y < o.y || (y == o.y && x < o.x); }

    T x{};
    T y{};
};

using Point = TPoint<int>;
using PointF = TPoint<float>;

// Text form "x y".
template<class T>
std::ostream& operator<<(std::ostream& out, const TPoint<T>& point)
{
    return out << point.x << ' ' << point.y;
}

// Reads x then y; a failure leaves what was not read unchanged.
template<class T>
std::istream& operator>>(std::istream& in, TPoint<T>& point)
{
    return in >> point.x >> point.y;
}
