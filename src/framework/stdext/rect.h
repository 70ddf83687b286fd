#pragma once

#include "point.h"
#include "size.h"

#include <algorithm>
#include <istream>
#include <ostream>

// A rectangle by its corners, all four coordinates inclusive:
// width = x2 - x1 + 1, height = y2 - y1 + 1; (0, 0, -1, -1) is the empty rectangle.
template<class T>
class TRect
{
public:
    constexpr TRect() = default;
    constexpr TRect(T x, T y, T width, T height) { setRect(x, y, width, height); }
    constexpr TRect(const TPoint<T>& topLeft, const TPoint<T>& bottomRight)
        : x1(topLeft.x), y1(topLeft.y), x2(bottomRight.x), y2(bottomRight.y) {}
    constexpr TRect(const TPoint<T>& topLeft, const TSize<T>& size) { setRect(topLeft.x, topLeft.y, size.width(), size.height()); }
    constexpr TRect(const TPoint<T>& topLeft, T width, T height) { setRect(topLeft.x, topLeft.y, width, height); }

    constexpr bool isNull() const
    {
        using stdext::detail::widened;
        return widened(x2) == widened(x1) - 1 && widened(y2) == widened(y1) - 1;
    }
    constexpr bool isEmpty() const { return x1 > x2 || y1 > y2; }
    constexpr bool isValid() const { return x1 <= x2 && y1 <= y2; }

    constexpr T left() const { return x1; }
    constexpr T top() const { return y1; }
    constexpr T right() const { return x2; }
    constexpr T bottom() const { return y2; }
    constexpr T x() const { return x1; }
    constexpr T y() const { return y1; }
    constexpr T horizontalCenter() const { return midpoint(x1, x2); }
    constexpr T verticalCenter() const { return midpoint(y1, y2); }
    constexpr T width() const { return stdext::detail::wrapping_sum<T>(x2, 1, x1); }
    constexpr T height() const { return stdext::detail::wrapping_sum<T>(y2, 1, y1); }
    constexpr TSize<T> size() const { return TSize<T>(width(), height()); }
    constexpr TPoint<T> topLeft() const { return TPoint<T>(x1, y1); }
    constexpr TPoint<T> bottomRight() const { return TPoint<T>(x2, y2); }
    constexpr TPoint<T> topRight() const { return TPoint<T>(x2, y1); }
    constexpr TPoint<T> bottomLeft() const { return TPoint<T>(x1, y2); }
    constexpr TPoint<T> center() const { return TPoint<T>(horizontalCenter(), verticalCenter()); }

    constexpr void setLeft(T pos) { x1 = pos; }
    constexpr void setTop(T pos) { y1 = pos; }
    constexpr void setRight(T pos) { x2 = pos; }
    constexpr void setBottom(T pos) { y2 = pos; }
    constexpr void setTopLeft(const TPoint<T>& p) { x1 = p.x; y1 = p.y; }
    constexpr void setBottomRight(const TPoint<T>& p) { x2 = p.x; y2 = p.y; }
    constexpr void setTopRight(const TPoint<T>& p) { x2 = p.x; y1 = p.y; }
    constexpr void setBottomLeft(const TPoint<T>& p) { x1 = p.x; y2 = p.y; }
    constexpr void setWidth(T width) { x2 = stdext::detail::wrapping_sum<T>(x1, width, 1); }
    constexpr void setHeight(T height) { y2 = stdext::detail::wrapping_sum<T>(y1, height, 1); }
    constexpr void setSize(const TSize<T>& size) { setWidth(size.width()); setHeight(size.height()); }
    constexpr void resize(T width, T height) { setWidth(width); setHeight(height); }
    constexpr void resize(const TSize<T>& size) { setSize(size); }
    constexpr void setRect(T x, T y, T width, T height)
    {
        x1 = x;
        y1 = y;
        setWidth(width);
        setHeight(height);
    }
    constexpr void setCoords(T left, T top, T right, T bottom) { x1 = left; y1 = top; x2 = right; y2 = bottom; }

    // Moves keeping the size.
    constexpr void translate(T dx, T dy)
    {
        using stdext::detail::wrapping_sum;
        x1 = wrapping_sum<T>(x1, dx, 0);
        y1 = wrapping_sum<T>(y1, dy, 0);
        x2 = wrapping_sum<T>(x2, dx, 0);
        y2 = wrapping_sum<T>(y2, dy, 0);
    }
    constexpr void translate(const TPoint<T>& d) { translate(d.x, d.y); }
    constexpr TRect translated(T dx, T dy) const { TRect r = *this; r.translate(dx, dy); return r; }
    constexpr TRect translated(const TPoint<T>& d) const { return translated(d.x, d.y); }
    constexpr void moveTo(T x, T y) { translate(offset(x, x1), offset(y, y1)); }
    constexpr void moveTo(const TPoint<T>& p) { moveTo(p.x, p.y); }
    constexpr void moveLeft(T pos) { translate(offset(pos, x1), 0); }
    constexpr void moveTop(T pos) { translate(0, offset(pos, y1)); }
    constexpr void moveRight(T pos) { translate(offset(pos, x2), 0); }
    constexpr void moveBottom(T pos) { translate(0, offset(pos, y2)); }
    constexpr void moveTopLeft(const TPoint<T>& p) { moveTo(p); }
    // Moves the rectangle, keeping its size, inside parent: right, bottom,
    // left, then top edge, so that left and top win for a larger rectangle.
    // Nothing happens when either is empty.
    constexpr void moveInside(const TRect& parent)
    {
        if(isNull() || parent.isNull())
            return;
        if(x2 > parent.x2)
            moveRight(parent.x2);
        if(y2 > parent.y2)
            moveBottom(parent.y2);
        if(x1 < parent.x1)
            moveLeft(parent.x1);
        if(y1 < parent.y1)
            moveTop(parent.y1);
    }
    constexpr void moveBottomRight(const TPoint<T>& p) { translate(offset(p.x, x2), offset(p.y, y2)); }
    constexpr void moveTopRight(const TPoint<T>& p) { translate(offset(p.x, x2), offset(p.y, y1)); }
    constexpr void moveBottomLeft(const TPoint<T>& p) { translate(offset(p.x, x1), offset(p.y, y2)); }
    constexpr void moveCenter(const TPoint<T>& p) { translate(offset(p.x, horizontalCenter()), offset(p.y, verticalCenter())); }

    // Grows each side outwards by the given amount (negative shrinks).
    constexpr void expand(T top, T right, T bottom, T left) { x1 -= left; y1 -= top; x2 += right; y2 += bottom; }
    constexpr void expand(T add) { expand(add, add, add, add); }
    constexpr TRect expanded(T add) const { TRect r = *this; r.expand(add); return r; }

    // Edges included. A rectangle whose x2 lies below x1 - 1 (negative width)
    // is tested with its edges swapped; width 0 (x2 = x1 - 1) contains nothing.
    constexpr bool contains(const TPoint<T>& p) const
    {
        using stdext::detail::widened;
        T l = x1, r = x2, t = y1, b = y2;
        if(widened(x2) < widened(x1) - 1)
            std::swap(l, r);
        if(widened(y2) < widened(y1) - 1)
            std::swap(t, b);
        return l <= p.x && p.x <= r && t <= p.y && p.y <= b;
    }
    // True when r lies wholly inside; an empty r is inside nothing.
    constexpr bool contains(const TRect& r) const
    {
        return isValid() && r.isValid() && x1 <= r.x1 && r.x2 <= x2 && y1 <= r.y1 && r.y2 <= y2;
    }
    constexpr bool intersects(const TRect& r) const
    {
        return isValid() && r.isValid() && std::max(x1, r.x1) <= std::min(x2, r.x2) && std::max(y1, r.y1) <= std::min(y2, r.y2);
    }
    // The common part; the empty rectangle when there is none.
    constexpr TRect intersection(const TRect& r) const
    {
        if(!intersects(r))
            return TRect();
        return TRect(TPoint<T>(std::max(x1, r.x1), std::max(y1, r.y1)), TPoint<T>(std::min(x2, r.x2), std::min(y2, r.y2)));
    }
    // The smallest rectangle holding both; an invalid side is ignored.
    constexpr TRect united(const TRect& r) const
    {
        if(!r.isValid())
            return *this;
        if(!isValid())
            return r;
        return TRect(TPoint<T>(std::min(x1, r.x1), std::min(y1, r.y1)), TPoint<T>(std::max(x2, r.x2), std::max(y2, r.y2)));
    }
    constexpr TRect operator&(const TRect& r) const { return intersection(r); }
    constexpr TRect operator|(const TRect& r) const { return united(r); }

    constexpr bool operator==(const TRect&) const = default;

private:
    // to - from in the type's own width: moves wrap instead of overflowing.
    static constexpr T offset(T to, T from) { return stdext::detail::wrapping_sum<T>(to, 0, from); }
    // a + (b - a) / 2 without an overflowing difference.
    static constexpr T midpoint(T a, T b)
    {
        using stdext::detail::widened;
        return static_cast<T>(widened(a) + (widened(b) - widened(a)) / 2);
    }

    T x1{0}, y1{0}, x2{-1}, y2{-1};
};

using Rect = TRect<int>;
using RectF = TRect<float>;

// Text form "x y width height".
template<class T>
std::ostream& operator<<(std::ostream& out, const TRect<T>& rect)
{
    return out << rect.left() << ' ' << rect.top() << ' ' << rect.width() << ' ' << rect.height();
}

// Reads x, y, width, height; the rectangle changes only when all four were read.
template<class T>
std::istream& operator>>(std::istream& in, TRect<T>& rect)
{
    T x{}, y{}, w{}, h{};
    if(in >> x >> y >> w >> h)
        rect.setRect(x, y, w, h);
    return in;
}
