#pragma once

// Screen points and sizes used by the window until the shared geometry types land.
template<class T>
struct TPoint
{
    T x{}, y{};
    TPoint() = default;
    TPoint(T x_, T y_) : x(x_), y(y_) {}
    TPoint operator-(const TPoint& o) const { return {x - o.x, y - o.y}; }
    bool operator==(const TPoint&) const = default;
};

template<class T>
struct TSize
{
    T wd{}, ht{};
    TSize() = default;
    TSize(T w, T h) : wd(w), ht(h) {}
    T width() const { return wd; }
    T height() const { return ht; }
    void setWidth(T w) { wd = w; }
    void setHeight(T h) { ht = h; }
    bool operator==(const TSize&) const = default;
};

using Point = TPoint<int>;
using Size = TSize<int>;
