// The light view's records, filled as the map view and things fill them.
#include <client/map/lightview.h>

#include <gtest/gtest.h>

namespace {

Light record(Point pos, uint8_t color, uint8_t intensity, bool tile) { return Light{pos, color, intensity, tile}; }

// Three by two tiles of 32 pixels under full white global light, which the tests on the list of
// lights can ignore.
LightView newView(uint8_t colour = 215, uint8_t intensity = 255)
{
    return LightView(nullptr, Size(3, 2), Rect(0, 0, 96, 64), Rect(0, 0, 96, 64), colour, intensity);
}

} // namespace

TEST(LightViewTest, Construction)
{
    LightView view(nullptr, Size(3, 2), Rect(0, 0, 96, 64), Rect(16, 16, 64, 32), 215, 51);
    EXPECT_EQ(view.getGlobalLight(), Color(0.2f, 0.2f, 0.2f, 0.2f)) << "every component times 51 / 255";
    EXPECT_EQ(view.getTileShades().size(), 6u);
    for(const TileShade& shade : view.getTileShades()) {
        EXPECT_EQ(shade.firstLight, 0u);
        EXPECT_EQ(shade.flag, 0u);
    }
    EXPECT_TRUE(view.getLightSources().empty());
    EXPECT_EQ(view.color, Color::white);
    EXPECT_FALSE(view.tryBatch()) << "never batched";
    EXPECT_EQ(LightView(nullptr, Size(3, 2), Rect(), Rect(), 0, 255).getGlobalLight(), Color(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST(LightViewTest, AThingLightMergesOnlyIntoATileLightBeforeIt)
{
    LightView view = newView();
    const Point a(16, 16), b(48, 16);
    view.addLightSource(a, 215, 3);
    view.addLightSource(a, 215, 3);
    EXPECT_EQ(view.getLightCount(), 2u) << "two thing lights at one centre are both kept";

    // Becomes light 2. The thing light of 6 after it raises it to 6, the one of 1 leaves it there,
    // and it stays a tile light throughout.
    view.addLightSource(a, 215, 2, true);
    view.addLightSource(a, 215, 6);
    view.addLightSource(a, 215, 1);
    ASSERT_EQ(view.getLightCount(), 3u);
    EXPECT_EQ(view.getLightSources()[2], record(a, 215, 6, true)) << "raised to the larger intensity";

    // Another centre or colour is appended; a tile light is never merged.
    view.addLightSource(b, 215, 2, true);
    view.addLightSource(b, 180, 4);
    // This tile light and the next match the record before them in centre and colour and are
    // appended all the same: 3 lights and 4 more calls make 7.
    view.addLightSource(b, 180, 4, true);
    view.addLightSource(b, 180, 4, true);
    EXPECT_EQ(view.getLightCount(), 7u);
}

TEST(LightViewTest, FirstLightIndices)
{
    LightView view = newView();
    view.addLightSource(Point(1, 1), 215, 1);
    // In a map 3 tiles wide, index 4 is tile (1, 1). With one light present it is given 1, so
    // light 0 lies before its first.
    view.setFirstLight(4, view.getLightCount());
    view.setFirstLight(6, 9); // outside the map: nothing
    EXPECT_EQ(view.getTileShades()[4].firstLight, 1u);
    EXPECT_EQ(view.getTileShades().size(), 6u);
}
