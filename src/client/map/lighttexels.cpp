#include "lighttexels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <emmintrin.h>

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

// The lights reaching one column, in their order, laid out to be weighed four
// at a time; padded with lanes that reach no row.
struct Column
{
    std::vector<uint32_t> light;
    // Per light: the squared horizontal distance to the column's centres, a
    // thing light's strength at no distance, its vertical position, the rows
    // it may reach and -1 for a tile light.
    std::vector<float> dx2, base;
    std::vector<int> posY, firstY, lastY, tile;
    // The rows any of them may reach.
    int anyFirstY = std::numeric_limits<int>::max(), anyLastY = std::numeric_limits<int>::min();

    size_t size() const { return light.size(); }
    void clear()
    {
        anyFirstY = std::numeric_limits<int>::max();
        anyLastY = std::numeric_limits<int>::min();
        light.clear();
        dx2.clear();
        base.clear();
        for(auto* v : {&posY, &firstY, &lastY, &tile})
            v->clear();
    }
    void add(uint32_t index, float dx, float strength, int y, int first, int last, bool isTile)
    {
        light.push_back(index);
        dx2.push_back(dx * dx);
        base.push_back(strength);
        posY.push_back(y);
        firstY.push_back(first);
        lastY.push_back(last);
        tile.push_back(isTile ? -1 : 0);
        anyFirstY = std::min(anyFirstY, first);
        anyLastY = std::max(anyLastY, last);
    }
    // Lanes that reach no row, up to a multiple of four.
    void pad()
    {
        while(size() % 4 != 0)
            add(std::numeric_limits<uint32_t>::max(), 0, 0, 0, std::numeric_limits<int>::max(),
                std::numeric_limits<int>::min(), false);
    }

    // The lanes of the four lights from `at` that may raise the tile of row y
    // (centre at centreY): tile lights reaching the row, thing lights at 0.01
    // or more there. Their thing strengths go to strengths.
    unsigned rowLanes(size_t at, int y, int centreY, float sizeF, float* strengths) const
    {
        const auto ints = [at](const std::vector<int>& v) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + at));
        };
        const __m128i row = _mm_set1_epi32(y);
        const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(ints(firstY), row), _mm_cmpgt_epi32(row, ints(lastY)));
        if(_mm_movemask_epi8(outside) == 0xFFFF)
            return 0;
        const __m128 dy = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(centreY), ints(posY)));
        const __m128 distance = _mm_sqrt_ps(_mm_add_ps(_mm_loadu_ps(dx2.data() + at), _mm_mul_ps(dy, dy)));
        const __m128 strength = _mm_sub_ps(_mm_loadu_ps(base.data() + at),
                                           _mm_mul_ps(_mm_div_ps(distance, _mm_set1_ps(sizeF)), _mm_set1_ps(0.2f)));
        _mm_storeu_ps(strengths, strength);
        const __m128i worth = _mm_or_si128(ints(tile), _mm_castps_si128(_mm_cmpge_ps(strength, _mm_set1_ps(0.01f))));
        return unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(outside, worth))));
    }
};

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
                           source.firstY, source.lastY, light.tile);
            }
        }
        column.pad();
        for(int y = 0; y < height; ++y) {
            const size_t index = size_t(x) + size_t(y) * size_t(width);
            uint8_t* texel = pixels + index * 4;
            std::copy_n(ambientTexel, 4, texel);
            if(y < column.anyFirstY || y > column.anyLastY)
                continue;
            const Point centre(centreX, y * spriteSize + spriteSize / 2);
            const uint64_t first = index < shades.size() ? shades[index].firstLight : 0;
            for(size_t at = 0; at < column.size(); at += 4) {
                float strengths[4];
                for(unsigned lanes = column.rowLanes(at, y, centre.y, sizeF, strengths); lanes != 0; lanes &= lanes - 1) {
                    const int lane = std::countr_zero(lanes);
                    const uint32_t i = column.light[at + size_t(lane)];
                    if(i < first)
                        continue;
                    const Light& light = lights[i];
                    if(light.tile) {
                        const int dx = centre.x - light.pos.x, dy = centre.y - light.pos.y;
                        const double strength =
                            std::max(double(light.intensity) * 0.004, 0.5) - double(std::abs(dx) + std::abs(dy)) / sizeD;
                        if(strength < 0.02)
                            continue;
                        raise(texel, sources[i].tileColour, strength);
                    } else {
                        raise(texel, sources[i].thingColour, std::min(strengths[lane], 1.0f));
                    }
                    litPoints.push_back(centre);
                }
            }
        }
    }
}

} // namespace LightTexels
