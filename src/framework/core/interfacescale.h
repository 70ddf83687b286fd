#pragma once

#include <framework/stdext/size.h>

// The rules of the interface scale: steps of the screen that fit a 280 x 180
// interface, halved, and never below 1.
namespace InterfaceScale {

inline float largest(const Size& viewport)
{
    int fits = viewport.width() / 280;
    if(viewport.height() / 180 < fits)
        fits = viewport.height() / 180;
    if(fits < 2)
        fits = 2;
    return static_cast<float>(fits) / 2.0f;
}

inline float clamp(float scale, float largestScale)
{
    if(scale > largestScale)
        scale = largestScale;
    return scale < 1.0f ? 1.0f : scale;
}

} // namespace InterfaceScale
