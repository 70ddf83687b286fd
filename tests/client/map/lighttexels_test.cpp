// The light map's texel pass, without GL.
#include <client/map/lighttexels.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using Texel = std::array<int, 4>;

// A tile is 32 pixels wide unless a test passes another size, so centre(1, 0) is the pixel point
// (48, 16).
constexpr int S = 32;

// The last field of Light is the tile flag. It picks the falloff: a thing light loses 0.2 of
// strength per tile of straight distance, a tile light a full 1 per tile of Manhattan distance.
Light thingLight(Point pos, uint8_t color, uint8_t intensity) { return Light{pos, color, intensity, false}; }
Light tileLight(Point pos, uint8_t color, uint8_t intensity) { return Light{pos, color, intensity, true}; }
// The centre of tile (x, y) at sprite size s.
Point centre(int x, int y, int s = S) { return Point(x * s + s / 2, y * s + s / 2); }

// Inputs and outputs of one pass, kept together so that a test can change them and compute again.
// Texels lie row by row, four bytes each.
struct LightMap
{
    // The bytes start at 0xEE, which is neither black nor opaque, so a texel the pass leaves out
    // fails its check instead of passing as black.
    LightMap(int width, int height) : size(width, height), shades(size_t(width * height)), pixels(size_t(width * height * 4), 0xEE) {}

    void compute(int s = S) { LightTexels::compute(size, ambient, lights, shades, s, pixels.data(), litPoints); }
    Texel texel(int x, int y) const
    {
        const size_t at = size_t(x + y * size.width()) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }

    Size size;
    Color ambient = Color::black;
    std::vector<Light> lights;
    std::vector<TileShade> shades;
    std::vector<uint8_t> pixels;
    std::vector<Point> litPoints;
};

Texel grey(int v) { return {v, v, v, 255}; }

} // namespace

TEST(LightTexelsTest, PaletteColours)
{
    const auto rgb = [](uint8_t index) {
        const LightTexels::Rgb c = LightTexels::paletteColor(index);
        return std::array<int, 3>{c.r, c.g, c.b};
    };
    // An index is 36 x red + 6 x green + blue, with digits from 0 to 5 worth 51 each. 215 = 180 +
    // 30 + 5 has all three at 5, hence 255.
    EXPECT_EQ(rgb(215), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(0), (std::array<int, 3>{0, 0, 0}));
    // The 6 x 6 x 6 cube ends at 215; the two indices past it tried here come out black instead of
    // running into another colour.
    EXPECT_EQ(rgb(216), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(rgb(250), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(rgb(180), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(rgb(30), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(rgb(5), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(rgb(43), (std::array<int, 3>{51, 51, 51})) << "1 x 36 + 1 x 6 + 1";
}

// One light on a row of tiles: the channel value reached at each distance.
TEST(LightTexelsTest, StrengthByDistance)
{
    struct Case
    {
        const char* what;
        Light light;
        int spriteSize;
        std::vector<int> expected; // tiles 0, 1, 2, ... of row 0
    };
    const Case cases[] = {
        // 5 x 0.2 = 1 at the centre; 3 tiles: 1 - 0.6 = 0.39999998 in single precision -> 101, not 102.
        {"thing light", thingLight(centre(0, 0), 215, 5), S, {255, 204, 153, 101, 50, 0, 0}},
        // Strength max(0 x 0.004, 0.5) = 0.5 on its own tile, 0.5 - 1 one tile away.
        {"tile light of intensity 0", tileLight(centre(1, 0), 215, 0), S, {0, 127, 0}},
        // 255 x 0.004 = 1.02: a full channel saturates at 255 instead of wrapping to 4; 0.02 a tile away.
        {"bright tile light", tileLight(centre(0, 0), 215, 255), S, {255, 5, 0}},
        {"tile light of intensity 250", tileLight(centre(0, 0), 215, 250), S, {255, 0}},
        // Manhattan distance 24 / 50 = 0.48 tiles: 0.02 is still reached (5 on a 255 channel).
        {"tile light at 0.48 tiles", tileLight(Point(centre(0, 0, 50).x - 24, centre(0, 0, 50).y), 215, 0), 50, {5}},
        {"tile light past 0.48 tiles", tileLight(Point(centre(0, 0, 50).x - 25, centre(0, 0, 50).y), 215, 0), 50, {0}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LightMap map(7, 1);
        map.lights = {c.light};
        // The lights are white, so a channel is the strength times 255 cut to a whole number: 0.8
        // gives 204. Four tiles away single precision leaves 1 - 0.8 just under 0.2, hence 50 and
        // not 51.
        map.compute(c.spriteSize);
        for(size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(map.texel(int(x), 0), grey(c.expected[x])) << "tile " << x;
    }
}

TEST(LightTexelsTest, ThingLightStopsBeyondFourPointNineFiveTiles)
{
    // Strength 1 - d x 0.2: at 4.9 tiles 0.02 (channel 5), at 4.97 tiles below 0.01.
    LightMap map(1, 1);
    // Ten pixels to a tile make 49 pixels 4.9 tiles, and 0.02 x 255 = 5.1 is cut to 5. The light
    // itself lies outside the one-tile map and still counts.
    const Point c = centre(0, 0, 10);
    map.lights = {thingLight(Point(c.x - 49, c.y), 215, 5)};
    map.compute(10);
    EXPECT_EQ(map.texel(0, 0), grey(5));
    EXPECT_EQ(map.litPoints.size(), 1u);

    map.lights = {thingLight(Point(c.x - 50, c.y), 215, 5)};
    // Cleared so that the check for no points speaks of the second pass alone.
    map.litPoints.clear();
    map.compute(10);
    EXPECT_EQ(map.texel(0, 0), grey(0)) << "0.0 at 5 tiles";
    EXPECT_TRUE(map.litPoints.empty());
}

TEST(LightTexelsTest, ColouredChannelsAndTheBrightestWins)
{
    LightMap map(2, 1);
    map.lights = {thingLight(centre(0, 0), 180, 5), thingLight(centre(0, 0), 30, 2)};
    map.compute();
    // Red at full strength, green at 0.4 (the larger per channel), blue nowhere.
    EXPECT_EQ(map.texel(0, 0), (Texel{255, 102, 0, 255}));
}

TEST(LightTexelsTest, Ambient)
{
    struct Case
    {
        const char* what;
        uint8_t colour;
        int intensity;
        Texel expected;
    };
    const Case cases[] = {
        {"white at 0 is black", 215, 0, grey(0)},
        {"colour 0 is black at any intensity", 0, 255, grey(0)},
        {"white at full intensity", 215, 255, grey(255)},
        {"white at 40 %", 215, 102, grey(102)},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LightMap map(2, 2);
        Color ambient = Color::from8bit(c.colour);
        // 102 / 255 = 0.4 scales white to 0.4, and the texel turns it back into 102.
        const float k = float(c.intensity) / 255.0f;
        ambient.r *= k, ambient.g *= k, ambient.b *= k;
        map.ambient = ambient;
        map.compute();
        for(int x = 0; x < 2; ++x)
            for(int y = 0; y < 2; ++y)
                EXPECT_EQ(map.texel(x, y), c.expected);
    }

    // Under a black ambient only the lit tile brightens.
    LightMap dark(3, 1);
    dark.lights = {thingLight(centre(2, 0), 215, 1)};
    dark.compute();
    EXPECT_EQ(dark.texel(0, 0), grey(0));
    EXPECT_EQ(dark.texel(2, 0), grey(51));
}

TEST(LightTexelsTest, BlackLightsStillMarkTheirTiles)
{
    // 0 is black within the palette cube and 250 black beyond it; the lit points must not depend
    // on which.
    for(uint8_t colour : {uint8_t(0), uint8_t(250)}) {
        LightMap map(3, 1);
        map.ambient = Color(0.2f, 0.2f, 0.2f, 1.0f);
        map.lights = {thingLight(centre(1, 0), colour, 5)};
        map.compute();
        EXPECT_EQ(map.texel(1, 0), grey(51)) << "black adds nothing to the ambient";
        // Strength 0.8 reaches both neighbours as well.
        EXPECT_EQ(map.litPoints, (std::vector<Point>{centre(0, 0), centre(1, 0), centre(2, 0)})) << int(colour);
    }
}

TEST(LightTexelsTest, LitPointsOncePerLightInTileOrder)
{
    LightMap map(2, 2);
    // Intensity 1 fades to 0 within one tile, so a light marks its own tile alone.
    map.lights = {thingLight(centre(0, 0), 215, 1), thingLight(centre(0, 0), 215, 1), thingLight(centre(1, 1), 215, 1)};
    map.compute();
    // Columns outer, rows inner: (0,0) twice, then (1,1).
    EXPECT_EQ(map.litPoints, (std::vector<Point>{centre(0, 0), centre(0, 0), centre(1, 1)}));
}

TEST(LightTexelsTest, LightsBeforeTheFirstLightIndexSkipTheTile)
{
    LightMap map(2, 1);
    // Light 0 shines from a lower floor, light 1 was added while the upper floor was drawn.
    map.lights = {thingLight(centre(0, 0), 215, 5), thingLight(centre(1, 0), 180, 1)};
    // Tile (0, 0) now tries lights from index 1 on and so loses light 0, though that stands on its
    // very centre. Tile (1, 0) keeps index 0 and tries both: white at 0.8 outshines red at 0.2.
    map.shades[0].firstLight = 1;
    map.compute();
    EXPECT_EQ(map.texel(0, 0), (Texel{0, 0, 0, 255})) << "light 1 is a tile away: strength 0";
    EXPECT_EQ(map.texel(1, 0), (Texel{204, 204, 204, 255})) << "light 0 from one tile away, strength 0.8";
    map.shades[0].firstLight = 7; // past the end: nothing
    map.compute();
    EXPECT_EQ(map.texel(0, 0), grey(0));
}

// Lights off the tile centres, partly outside the map and on lower floors:
// every texel and lit point as if each tile tried every light.
TEST(LightTexelsTest, ReachMatchesTryingEveryLightOnEveryTile)
{
    constexpr int W = 7, H = 5;
    for(const int s : {32, 7}) {
        LightMap map(W, H);
        map.ambient = Color(0.1f, 0.0f, 0.3f, 1.0f);
        // A fixed seed gives the same draws on each run.
        uint32_t seed = 17;
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after few steps, so eight are dropped before
            // the remainder is taken.
            return int((seed >> 8) % uint32_t(n));
        };
        for(int i = 0; i < 40; ++i) {
            // Positions run from two tiles before the map to two tiles past it, at size 32 from
            // -64 to 287 across a map of 224 pixels.
            const Point pos(next((W + 4) * s) - 2 * s, next((H + 4) * s) - 2 * s);
            // Every third light is a tile light of any intensity; thing lights stay at 0 to 5,
            // which bounds their reach to five tiles. Colours run from 1 to 215, so none is black.
            map.lights.push_back(Light{pos, uint8_t(1 + next(215)), uint8_t(i % 3 == 0 ? next(256) : next(6)), i % 3 == 0});
        }
        // Indices 0 to 44 against 40 lights: a tile that draws 40 or more tries none.
        for(TileShade& shade : map.shades)
            shade.firstLight = uint64_t(next(45));
        map.compute(s);

        std::vector<Point> expectedPoints;
        // Columns outside, rows inside, lights innermost, as in the pass. The points are compared
        // as a sequence, so swapping the loops would fail the test.
        for(int x = 0; x < W; ++x) {
            for(int y = 0; y < H; ++y) {
                const Point c = centre(x, y, s);
                const uint64_t first = map.shades[size_t(x + y * W)].firstLight;
                // The ambient alone: 0.1 x 255 = 25.5 and 0.3 x 255 = 76.5, both cut down.
                Texel expected{25, 0, 76, 255};
                for(size_t i = first; i < map.lights.size(); ++i) {
                    const Light& light = map.lights[i];
                    const int dx = c.x - light.pos.x, dy = c.y - light.pos.y;
                    double strength;
                    if(light.tile) {
                        strength = std::max(double(light.intensity) * 0.004, 0.5) - double(std::abs(dx) + std::abs(dy)) / double(s);
                        if(strength < 0.02)
                            continue;
                    } else {
                        // Worked in single precision, because the cut at 0.01 also decides whether
                        // a point is recorded, and points have no tolerance below.
                        const float f = float(light.intensity) * 0.2f - std::sqrt(float(dx * dx + dy * dy)) / float(s) * 0.2f;
                        if(f < 0.01f)
                            continue;
                        // A thing light is capped here; a tile light may reach 1.02 and is held by
                        // the 255 limit on the channel.
                        strength = std::min(f, 1.0f);
                    }
                    const LightTexels::Rgb rgb = LightTexels::paletteColor(light.color);
                    const int channels[3] = {rgb.r, rgb.g, rgb.b};
                    for(int k = 0; k < 3; ++k)
                        expected[size_t(k)] = std::max(expected[size_t(k)], std::min(255, int(channels[k] * strength)));
                    expectedPoints.push_back(c);
                }
                // Rounding of the strength may differ by one from this double sum.
                const Texel got = map.texel(x, y);
                for(size_t k = 0; k < 4; ++k)
                    EXPECT_NEAR(got[k], expected[k], 1) << x << "," << y << " size " << s;
            }
        }
        EXPECT_EQ(map.litPoints, expectedPoints) << "size " << s;
    }
}
