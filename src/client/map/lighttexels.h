#pragma once

#include <client/things/light.h>

#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/size.h>

#include <cstdint>
#include <vector>

// Per tile of a light map: the first light source that may shine on it
// (lights of lower floors come before it) and a flag byte, always 0.
struct TileShade
{
    uint64_t firstLight = 0;
    uint8_t flag = 0;
};

namespace LightTexels {

// The 8-bit palette colour of a light: 6 x 6 x 6 steps of 51; 0 and above 215 are black.
struct Rgb
{
    int r = 0, g = 0, b = 0;
};
Rgb paletteColor(uint8_t index);

// One RGBA texel per tile of a width x height map, x + y x width, each starting
// as the ambient light and raised per channel by every light from the tile's
// first light on. spriteSize is the side of a tile in pixels; pixels must hold
// width x height x 4 bytes. The centre of every tile a light reaches is
// appended to litPoints once per light.
void compute(const Size& mapSize, const Color& ambient, const std::vector<Light>& lights,
             const std::vector<TileShade>& shades, int spriteSize, uint8_t* pixels, std::vector<Point>& litPoints);

} // namespace LightTexels
