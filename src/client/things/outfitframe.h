#pragma once

#include "thingtype.h"

#include <vector>

// One outfit row: layer 0's frame at its place and the template layer's
// frame relative to it inside the phase's texture.
struct OutfitFrame
{
    Rect dest;
    Rect src;
    Point offset;
};

// A frame of the atlas placed with its top-left corner at topLeft.
inline Rect placedFrame(const Point& topLeft, const Rect& frame)
{
    return Rect(topLeft, Point(topLeft.x + frame.right() - frame.left(), topLeft.y + frame.bottom() - frame.top()));
}

// Where a row's frames sit in a phase's lists: layer 0's and the given layer's.
struct OutfitFrameIndex
{
    int64_t base;
    int64_t layered;
};

// The indices of (layer, x, y, z). Layers are the outermost index: the
// layer's frame is whole layers after layer 0's.
inline OutfitFrameIndex outfitFrameIndex(const ThingType& type, int layer, int x, int y, int z)
{
    const int64_t base = type.frameIndex(0, x, y, z);
    const int64_t layerSize = int64_t(type.getNumPatternZ()) * type.getNumPatternY() * type.getNumPatternX();
    return {base, base + int64_t(layer) * layerSize};
}

// The row at index in a phase from buildPhase, drawn from origin (frameOrigin
// of the drawn point); false when either frame is missing or layer 0's is empty.
inline bool outfitFrame(const ThingType::BuiltPhase& built, const OutfitFrameIndex& index, const Point& origin,
                        OutfitFrame& frame)
{
    const std::vector<Rect>& rects = *built.rects;
    // A negative index wraps above any size.
    const uint64_t base = uint64_t(index.base), layered = uint64_t(index.layered);
    if(base >= rects.size() || layered >= rects.size())
        return false;
    const Rect& baseRect = rects[size_t(base)];
    // An empty frame's box is inverted by a whole cell.
    if(baseRect.right() - baseRect.left() + 1 < 0 || baseRect.bottom() - baseRect.top() + 1 < 0)
        return false;
    const std::vector<Point>& offsets = *built.offsets;
    const Point& baseOffset = offsets[size_t(base)];
    const Rect& layeredRect = rects[size_t(layered)];
    const Point& layeredOffset = offsets[size_t(layered)];

    frame.dest = placedFrame(origin + baseOffset, baseRect);
    frame.src = baseRect;
    frame.offset = Point(baseOffset.x + layeredRect.left() - layeredOffset.x - baseRect.left(),
                         baseOffset.y + layeredRect.top() - layeredOffset.y - baseRect.top());
    return true;
}
