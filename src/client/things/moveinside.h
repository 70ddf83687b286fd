#pragma once

#include <framework/stdext/rect.h>

// Moves rect, keeping its size, inside parent: right, bottom, left, then top
// edge, so that the left and top edges win for a rectangle larger than the
// parent. Nothing happens when either is empty.
inline void moveInside(Rect& rect, const Rect& parent)
{
    if(rect.isNull() || parent.isNull())
        return;
    if(rect.right() > parent.right())
        rect.moveRight(parent.right());
    if(rect.bottom() > parent.bottom())
        rect.moveBottom(parent.bottom());
    if(rect.left() < parent.left())
        rect.moveLeft(parent.left());
    if(rect.top() < parent.top())
        rect.moveTop(parent.top());
}
