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

// The row of (layer, x, y, z) in a phase from buildPhase, drawn from origin
// (frameOrigin of the drawn point); false when either frame is missing or
// layer 0's is empty. Writes the type's opacity into color and adds its light.
inline bool outfitFrame(ThingType& type, const ThingType::BuiltPhase& built, const Point& origin, int layer, int x, int y,
                        int z, Color& color, LightSink* lightView, OutfitFrame& frame)
{
    const std::vector<Rect>& rects = *built.rects;
    const int64_t base = type.frameIndex(0, x, y, z);
    // Layers are the outermost index: the layer's frame is whole layers after layer 0's.
    const int64_t layered = base + int64_t(layer) * (int64_t(type.getNumPatternZ()) * type.getNumPatternY() * type.getNumPatternX());
    if(base < 0 || uint64_t(base) >= rects.size() || layered < 0 || uint64_t(layered) >= rects.size())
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
    type.applyOpacity(color);
    type.addLight(frame.dest, lightView);
    frame.src = baseRect;
    frame.offset = Point(baseOffset.x + layeredRect.left() - layeredOffset.x - baseRect.left(),
                         baseOffset.y + layeredRect.top() - layeredOffset.y - baseRect.top());
    return true;
}
