#pragma once

#include <framework/stdext/point.h>

#include <cstdint>

// Where drawn things leave their light: the map's light view of the frame.
class LightSink
{
public:
    // A thing light right after a tile light of the same centre and colour
    // only raises that light's intensity; anything else is appended.
    virtual void addLightSource(const Point& center, uint8_t color, uint8_t intensity, bool tileLight = false) = 0;

protected:
    ~LightSink() = default;
};
