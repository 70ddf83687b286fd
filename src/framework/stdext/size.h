/*
 * Holds a width and a height as a small value type with constexpr arithmetic, comparison and a
 * text form for streams. The binary operators work on the two sides separately and return a new
 * size; the compound ones change the object and return it. Negative sides are stored as given, so
 * callers choose among the isNull, isEmpty and isValid tests.
 */
#pragma once

#include "point.h"

#include <algorithm>
#include <istream>
#include <ostream>

// A width and a height.
template<class T>
class TSize
{
public:
    constexpr TSize() = default;
    constexpr TSize(T width, T height) : wd(width), ht(height) {}

    constexpr T width() const { return wd; }
    constexpr T height() const { return ht; }
    constexpr void setWidth(T w) { wd = w; }
    constexpr void setHeight(T h) { ht = h; }
    constexpr void resize(T w, T h) { wd = w; ht = h; }

    // The three tests differ: 0 by 0 is null, empty and valid; 5 by 0 is empty and valid but not
    // null; -1 by -1 is empty and not valid.
    constexpr bool isNull() const { return wd == 0 && ht == 0; }
    constexpr bool isEmpty() const { return wd < 1 || ht < 1; }
    constexpr bool isValid() const { return wd >= 0 && ht >= 0; }
    constexpr T area() const { return wd * ht; }
    // Both sides are converted before dividing, so 3 by 2 gives 1.5 rather than 1.
    constexpr float ratio() const { return static_cast<float>(wd) / static_cast<float>(ht); }

    constexpr TSize expandedTo(const TSize& o) const { return TSize(std::max(wd, o.wd), std::max(ht, o.ht)); }
    constexpr TSize boundedTo(const TSize& o) const { return TSize(std::min(wd, o.wd), std::min(ht, o.ht)); }
    constexpr TPoint<T> toPoint() const { return TPoint<T>(wd, ht); }

    constexpr TSize operator-() const { return TSize(-wd, -ht); }
    constexpr TSize operator+(const TSize& o) const { return TSize(wd + o.wd, ht + o.ht); }
    constexpr TSize operator-(const TSize& o) const { return TSize(wd - o.wd, ht - o.ht); }
    constexpr TSize operator*(const TSize& o) const { return TSize(wd * o.wd, ht * o.ht); }
    constexpr TSize operator/(const TSize& o) const { return TSize(wd / o.wd, ht / o.ht); }
    constexpr TSize operator+(T v) const { return TSize(wd + v, ht + v); }
    constexpr TSize operator-(T v) const { return TSize(wd - v, ht - v); }
    // For an integer T the cast cuts toward zero: 5 by 3 times 0.5 gives 2 by 1.
    constexpr TSize operator*(float v) const { return TSize(static_cast<T>(wd * v), static_cast<T>(ht * v)); }
    constexpr TSize operator/(float v) const { return TSize(static_cast<T>(wd / v), static_cast<T>(ht / v)); }
    constexpr TSize& operator+=(const TSize& o) { wd += o.wd; ht += o.ht; return *this; }
    constexpr TSize& operator-=(const TSize& o) { wd -= o.wd; ht -= o.ht; return *this; }
    constexpr TSize& operator*=(float v) { return *this = *this * v; }
    constexpr TSize& operator/=(float v) { return *this = *this / v; }

    constexpr bool operator==(const TSize&) const = default;

private:
    T wd{};
    T ht{};
};

using Size = TSize<int>;
using SizeF = TSize<float>;

// Text form "width height".
template<class T>
std::ostream& operator<<(std::ostream& out, const TSize<T>& size)
{
    return out << size.width() << ' ' << size.height();
}

// Reads width then height; on failure the size keeps what was not read.
template<class T>
std::istream& operator>>(std::istream& in, TSize<T>& size)
{
    // Reading goes through locals because a failed extraction can overwrite its target with 0.
    // From "7 x" the width becomes 7 and the height stays.
    T w = size.width(), h = size.height();
    in >> w;
    if(in)
        size.setWidth(w);
    in >> h;
    if(in)
        size.setHeight(h);
    return in;
}
