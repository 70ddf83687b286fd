/*
 * Checks the settings the one global map keeps beside its tiles: the mask and colours of the
 * zones, the animation switch, the file attributes and size, the global light and the lit points.
 * Each test sets a value through g_map, reads it back and also looks at what must stay unchanged.
 * The starting values are checked as well, so the tests depend on the fixture's tear-down, which
 * puts settings back after each one.
 */
#include <client/map/map.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Zones, attributes and the light persist on the one map: each test leaves them as it found them.
class MapSettingsTest : public testing::Test
{
protected:
    void TearDown() override
    {
        g_map.setShowZones(false);
        g_map.setZoneOpacity(0.0f);
        g_map.setShowAnimations(false);
        g_map.clearDescriptions();
        g_map.setHouseFile({});
        g_map.setSpawnFile({});
        g_map.setWidth(0);
        g_map.setHeight(0);
        g_map.setLight(Light());
        g_map.setLitPoints({});
    }
};

// What the map answers for a zone without a stored colour.
const Color NoColor(0.0f, 0.0f, 0.0f, 0.0f);

} // namespace

TEST_F(MapSettingsTest, Zones)
{
    EXPECT_FALSE(g_map.showZones());
    g_map.setShowZones(true); // from an empty mask: zones 1 and 64
    EXPECT_EQ(g_map.getZoneFlags(), 65u);
    // Zone numbers are bits of the mask: 1 + 64 = 65, while bit 4 is not in it.
    EXPECT_TRUE(g_map.showZone(1));
    EXPECT_TRUE(g_map.showZone(65));
    EXPECT_FALSE(g_map.showZone(4));
    // Hiding the zones empties the mask, so a later show starts from the default again.
    g_map.setShowZones(false);
    EXPECT_EQ(g_map.getZoneFlags(), 0u);

    g_map.setShowZone(4, true);
    g_map.setShowZones(true); // a mask already set stays
    EXPECT_EQ(g_map.getZoneFlags(), 4u);
    g_map.setZoneColor(1, Color::red); // zone 1 not shown: ignored
    EXPECT_EQ(g_map.getZoneColor(1), NoColor);
    g_map.setZoneColor(4, Color::red);
    EXPECT_EQ(g_map.getZoneColor(4), Color::red);
    g_map.setShowZone(4, false);
    EXPECT_FALSE(g_map.showZones());
    EXPECT_EQ(g_map.getZoneColor(4), Color::red); // stored colours stay

    g_map.setZoneOpacity(0.5f);
    EXPECT_FLOAT_EQ(g_map.getZoneOpacity(), 0.5f);
}

TEST_F(MapSettingsTest, Animations)
{
    EXPECT_FALSE(g_map.isShowingAnimations());
    g_map.setShowAnimations(true);
    EXPECT_TRUE(g_map.isShowingAnimations());
    g_map.setForceShowAnimations(false);
    EXPECT_TRUE(g_map.isForcingAnimations());
}

TEST_F(MapSettingsTest, AttributesAndSizes)
{
    EXPECT_EQ(g_map.getDescriptions(), std::vector<std::string>{""});
    EXPECT_EQ(g_map.getHouseFile(), "");
    EXPECT_EQ(g_map.getSize(), Size(0, 0));

    g_map.setDescription("Saved with the editor\nby someone\n");
    // The text is split at each newline, so the one at the end leaves an empty last entry. For the
    // same reason an empty description reads as one empty string and not as an empty list.
    EXPECT_EQ(g_map.getDescriptions(), (std::vector<std::string>{"Saved with the editor", "by someone", ""}));
    g_map.setHouseFile("houses.xml");
    g_map.setSpawnFile("spawns.xml");
    g_map.setWidth(2048);
    EXPECT_EQ(g_map.getSize(), Size(2048, 0));
    g_map.setHeight(1024);
    EXPECT_EQ(g_map.getSize(), Size(2048, 1024));

    g_map.clearDescriptions();
    EXPECT_EQ(g_map.getDescriptions(), std::vector<std::string>{""});
    // Clearing removes the attribute itself, where storing an empty text would leave it present.
    // The file names and the size are separate attributes and stay.
    EXPECT_FALSE(g_map.getAttributes().has(MapAttrDescription));
    EXPECT_EQ(g_map.getHouseFile(), "houses.xml");
    EXPECT_EQ(g_map.getSpawnFile(), "spawns.xml");
    EXPECT_EQ(g_map.getSize(), Size(2048, 1024));
    EXPECT_EQ(g_map.getAttributes().get<uint16_t>(MapAttrWidth), 2048);
}

TEST_F(MapSettingsTest, GlobalLight)
{
    EXPECT_EQ(g_map.getLight().color, 215);
    EXPECT_EQ(g_map.getLight().intensity, 0);
    Light light;
    light.color = 12;
    light.intensity = 200;
    g_map.setLight(light);
    EXPECT_EQ(g_map.getLight(), light);
}

TEST_F(MapSettingsTest, LitPointsSortedWithoutDuplicates)
{
    g_map.setLitPoints({Point(5, 9), Point(3, 4), Point(5, 1), Point(3, 4), Point(5, 9), Point(3, 4)});
    // Sorted by x first and then by y.
    EXPECT_EQ(g_map.getLitPoints(), (std::vector<Point>{Point(3, 4), Point(5, 1), Point(5, 9)}));

    g_map.setLitPoints({Point(100, 100)});
    EXPECT_TRUE(g_map.isNearLitPoint(Point(100, 100)));
    // Near means a squared distance below 400, which is 20 pixels: 369 is inside, exactly 400 is
    // already outside.
    EXPECT_TRUE(g_map.isNearLitPoint(Point(112, 115))); // 144 + 225 = 369
    EXPECT_FALSE(g_map.isNearLitPoint(Point(112, 116))); // 144 + 256 = 400
    EXPECT_FALSE(g_map.isNearLitPoint(Point(120, 100)));
    // Points of 64-pixel sprites scaled to 32-pixel tiles, truncated: (201, 201) x 0.5 = (100, 100).
    g_map.setLitPoints({Point(201, 201)});
    EXPECT_TRUE(g_map.isNearLitPoint(Point(112, 115), 0.5f));
    // This pins the truncation: measured from (100.5, 100.5) the squared distance would be 132.25
    // + 240.25 = 372.5 and the point would count as near; from (100, 100) it is 400.
    EXPECT_FALSE(g_map.isNearLitPoint(Point(112, 116), 0.5f));
    EXPECT_FALSE(g_map.isNearLitPoint(Point(112, 115)));
    g_map.setLitPoints({});
    EXPECT_FALSE(g_map.isNearLitPoint(Point(100, 100)));
}
