#pragma once

#include <framework/stdext/point.h>

#include <cstdint>

// The light a thing type, a creature or the world gives off; the light view
// collects records of the same layout, placed at their sources' centres.
struct Light
{
    Point pos;
    uint8_t color = 215;
    uint8_t intensity = 0;
    bool tile = false;

    bool operator==(const Light&) const = default;
};
