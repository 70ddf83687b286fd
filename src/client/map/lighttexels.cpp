#include "lighttexels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace LightTexels {

Rgb paletteColor(uint8_t index)
{
    if(index == 0 || index > 215)
        return {};
    return {(index / 36) % 6 * 51, (index / 6) % 6 * 51, index % 6 * 51};
}

namespace {

// A tile light is not capped at full strength: a channel saturates instead of
// wrapping past 255.
uint8_t channel(int value) { return uint8_t(std::min(value, 255)); }

// A light's channels as the strength scales them: red as it is, green and
// blue already over 255, so that raising a texel divides nothing.
template<class Real>
struct Channels
{
    void set(const Rgb& colour)
    {
        r = Real(colour.r);
        g = Real(colour.g) / Real(255);
        b = Real(colour.b) / Real(255);
    }
    Real r = 0, g = 0, b = 0;
};

template<class Real>
void raise(uint8_t* texel, const Channels<Real>& colour, Real strength)
{
    texel[0] = std::max(texel[0], channel(int(colour.r * strength)));
    texel[1] = std::max(texel[1], channel(int(colour.g * strength * Real(255))));
    texel[2] = std::max(texel[2], channel(int(colour.b * strength * Real(255))));
}

// a / b rounded down and up, for b > 0.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// The tiles [first, last] of one axis whose centres lie within reach of at,
// clipped to [0, count - 1]; first > last when there are none.
void tileRange(int at, int reach, int spriteSize, int count, int& first, int& last)
{
    const int64_t half = spriteSize / 2;
    first = int(std::max<int64_t>(0, ceilDiv(int64_t(at) - reach - half, spriteSize)));
    last = int(std::min<int64_t>(count - 1, floorDiv(int64_t(at) + reach - half, spriteSize)));
}

// A light reaching one column: the squared horizontal distance to the
// column's centres, a thing light's strength at no distance, its vertical
// position and the rows it may reach.
struct ColumnLight
{
    uint32_t index;
    float dx2, base;
    int posY, firstY, lastY;
};

// The lights reaching one column, in their order.
struct Column
{
    std::vector<ColumnLight> lights;
    // The rows any of them may reach.
    int anyFirstY = std::numeric_limits<int>::max(), anyLastY = std::numeric_limits<int>::min();

    void clear()
    {
        anyFirstY = std::numeric_limits<int>::max();
        anyLastY = std::numeric_limits<int>::min();
        lights.clear();
    }
    void add(uint32_t index, float dx, float strength, int y, int first, int last)
    {
        lights.push_back({index, dx * dx, strength, y, first, last});
        anyFirstY = std::min(anyFirstY, first);
        anyLastY = std::max(anyLastY, last);
    }
};

// A thing light's strength at a tile centre dy below it, before the cap at 1.
float thingStrength(const ColumnLight& light, int centreY, float sizeF)
{
    const float dy = float(centreY - light.posY);
    return light.base - std::sqrt(light.dx2 + dy * dy) / sizeF * 0.2f;
}

} // namespace

void compute(const Size& mapSize, const Color& ambient, const std::vector<Light>& lights,
             const std::vector<TileShade>& shades, int spriteSize, uint8_t* pixels, std::vector<Point>& litPoints)
{
    const int width = mapSize.width(), height = mapSize.height();
    if(width <= 0 || height <= 0 || spriteSize <= 0)
        return;
    // Per light once: its colour and the tiles (per axis) it can reach at all.
    struct Source
    {
        Channels<float> thingColour;
        Channels<double> tileColour;
        int firstX, lastX, firstY, lastY;
    };
    thread_local std::vector<Source> sources;
    thread_local Column column;
    sources.resize(lights.size());
    for(size_t i = 0; i < lights.size(); ++i) {
        const Light& light = lights[i];
        // A thing light is at most 0 from intensity tiles on; a tile light below 0.02 beyond one tile.
        const int reach = light.tile ? spriteSize : int(light.intensity) * spriteSize;
        Source& source = sources[i];
        const Rgb colour = paletteColor(light.color);
        if(light.tile)
            source.tileColour.set(colour);
        else
            source.thingColour.set(colour);
        tileRange(light.pos.x, reach, spriteSize, width, source.firstX, source.lastX);
        tileRange(light.pos.y, reach, spriteSize, height, source.firstY, source.lastY);
    }
    const uint8_t ambientTexel[4] = {uint8_t(int(ambient.r * 255.0f)), uint8_t(int(ambient.g * 255.0f)),
                                     uint8_t(int(ambient.b * 255.0f)), 255};
    const float sizeF = float(spriteSize);
    const double sizeD = double(spriteSize);
    for(int x = 0; x < width; ++x) {
        const int centreX = x * spriteSize + spriteSize / 2;
        column.clear();
        for(size_t i = 0; i < lights.size(); ++i) {
            const Source& source = sources[i];
            if(source.firstX <= x && x <= source.lastX) {
                const Light& light = lights[i];
                column.add(uint32_t(i), float(centreX - light.pos.x), float(light.intensity) * 0.2f, light.pos.y,
                           source.firstY, source.lastY);
            }
        }
        for(int y = 0; y < height; ++y) {
            const size_t index = size_t(x) + size_t(y) * size_t(width);
            uint8_t* texel = pixels + index * 4;
            std::copy_n(ambientTexel, 4, texel);
            if(y < column.anyFirstY || y > column.anyLastY)
                continue;
            const Point centre(centreX, y * spriteSize + spriteSize / 2);
            const uint64_t first = index < shades.size() ? shades[index].firstLight : 0;
            for(const ColumnLight& reaching : column.lights) {
                if(y < reaching.firstY || y > reaching.lastY || reaching.index < first)
                    continue;
                const uint32_t i = reaching.index;
                const Light& light = lights[i];
                if(light.tile) {
                    const int dx = centre.x - light.pos.x, dy = centre.y - light.pos.y;
                    const double strength =
                        std::max(double(light.intensity) * 0.004, 0.5) - double(std::abs(dx) + std::abs(dy)) / sizeD;
                    if(strength < 0.02)
                        continue;
                    raise(texel, sources[i].tileColour, strength);
                } else {
                    const float strength = thingStrength(reaching, centre.y, sizeF);
                    if(strength < 0.01f)
                        continue;
                    raise(texel, sources[i].thingColour, std::min(strength, 1.0f));
                }
                litPoints.push_back(centre);
            }
        }
    }
}

} // namespace LightTexels
