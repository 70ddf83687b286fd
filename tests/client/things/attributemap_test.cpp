/*
 * Checks a map from small numeric ids to values of mixed types, and a list with one value per
 * phase. The map gives a value back only as the exact type it was stored with, and its slots reach
 * up to the highest id set. Flags, numbers and objects are mixed on purpose, and values are
 * replaced, removed and copied beside one another, to show that a change to one id leaves the
 * others readable.
 */
#include <client/things/attributemap.h>
#include <client/things/light.h>
#include <client/things/marketdata.h>
#include <client/things/phaselist.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(AttributeMap, FlagsValuesAndObjectsByKind)
{
    AttributeMap map;
    Light light;
    light.intensity = 7;
    light.color = 200;
    MarketData market;
    market.name = "a long market name beyond any short-string buffer";
    map.set(3, true);
    map.set(4, false);
    map.set(0, uint16_t(150));
    map.set(21, light);
    map.set(33, market);

    EXPECT_TRUE(map.has(3));
    EXPECT_TRUE(map.get<bool>(3));
    EXPECT_TRUE(map.has(4)); // a false flag is still set
    EXPECT_FALSE(map.get<bool>(4));
    EXPECT_EQ(map.get<uint16_t>(0), 150);
    EXPECT_EQ(map.get<Light>(21), light);
    EXPECT_EQ(map.get<MarketData>(33).name, market.name);
    EXPECT_FALSE(map.has(255));
    // The second argument is the answer for an id that is not set; without it such an id throws,
    // as the last check of this test shows.
    EXPECT_EQ(map.get<uint16_t>(255, 9), 9);
    // The highest id set is 33, giving slots 0 to 33. Asking for 255 added none.
    EXPECT_EQ(map.slotCount(), 34u);

    // Each slot answers only as the type it holds.
    EXPECT_THROW(map.get<uint16_t>(3), stdext::exception);
    EXPECT_THROW(map.get<bool>(0), stdext::exception);
    // Numbers are not converted: a stored uint16_t cannot be read as an int.
    EXPECT_THROW(map.get<int>(0), stdext::exception);
    EXPECT_THROW(map.get<MarketData>(21), stdext::exception);
    EXPECT_THROW(map.get<Light>(33), stdext::exception);
    // Id 5 lies within the slots but was not set.
    EXPECT_THROW(map.get<bool>(5), stdext::exception);
}

TEST(AttributeMap, ReplacingRemovingAndCopying)
{
    AttributeMap map;
    map.set(10, true);
    map.set(10, uint16_t(5)); // a flag becomes a value
    EXPECT_EQ(map.get<uint16_t>(10), 5);
    EXPECT_THROW(map.get<bool>(10), stdext::exception);
    map.set(10, std::string("text"));
    EXPECT_EQ(map.get<std::string>(10), "text");
    map.set(10, false); // and a value a flag again
    EXPECT_FALSE(map.get<bool>(10));
    EXPECT_THROW(map.get<std::string>(10), stdext::exception);

    map.set(12, std::string("kept"));
    // Taken while 10 and 12 are both set, so the removals that follow must not reach the copy.
    AttributeMap copy = map;
    map.remove(12);
    map.remove(10);
    EXPECT_FALSE(map.has(12));
    EXPECT_FALSE(map.has(10));
    EXPECT_EQ(map.slotCount(), 13u); // removing leaves the slots
    EXPECT_EQ(copy.get<std::string>(12), "kept");
    EXPECT_TRUE(copy.has(10));

    copy.clear();
    EXPECT_FALSE(copy.has(12));
    // Unlike remove, clear gives up the slots too.
    EXPECT_EQ(copy.slotCount(), 0u);
}

TEST(AttributeMap, ManyValuesSurviveRemovalsInAnyOrder)
{
    // The orders remove from the front, from the back and from the middle outwards. The remaining
    // ids are checked after every single removal, so a value disturbed by a neighbour's removal is
    // caught at that step.
    for(const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {1, 3, 0, 4, 2}}) {
        AttributeMap map;
        for(int id = 0; id < 5; ++id)
            map.set(uint8_t(id * 10), id % 2 ? uint16_t(id) : uint16_t(id + 100));
        // A value of another type that outlives the five removals. The numbers beside it are 100,
        // 1, 102, 3 and 104 under ids 0 to 40.
        map.set(60, std::string("held"));
        std::vector<bool> gone(5, false);
        for(const int removed : order) {
            map.remove(uint8_t(removed * 10));
            gone[size_t(removed)] = true;
            for(int id = 0; id < 5; ++id) {
                ASSERT_EQ(map.has(uint8_t(id * 10)), !gone[size_t(id)]) << id;
                if(!gone[size_t(id)]) {
                    EXPECT_EQ(map.get<uint16_t>(uint8_t(id * 10)), id % 2 ? id : id + 100) << id;
                }
            }
            EXPECT_EQ(map.get<std::string>(60), "held");
        }
    }
}

// A false flag is held like a value; made true, it gives its place up.
TEST(AttributeMap, FalseFlagsBesideValues)
{
    AttributeMap map;
    map.set(1, false);
    map.set(2, false);
    map.set(3, uint16_t(30)); // past the values the map holds itself
    // Id 1 stops being held like a value here, and ids 2 and 3 must still find theirs.
    map.set(1, true);
    EXPECT_TRUE(map.get<bool>(1));
    EXPECT_FALSE(map.get<bool>(2));
    EXPECT_EQ(map.get<uint16_t>(3), 30);
    // A flag cannot be read as a number, whether it is true or false.
    EXPECT_THROW(map.get<uint16_t>(1), stdext::exception);
    EXPECT_THROW(map.get<uint16_t>(2), stdext::exception);

    map.set(4, std::string("four"));
    map.set(2, true);
    // Id 1 needs a held place again, after the string was added and id 2 gave its place up.
    map.set(1, false);
    const AttributeMap copy = map;
    map.remove(1);
    // The cast gives both pointers one type, as the copy is const and the map is not. Removing id
    // 1 from the map must leave the shared checks true for both.
    for(const AttributeMap* m : {static_cast<const AttributeMap*>(&map), &copy}) {
        EXPECT_TRUE(m->get<bool>(2));
        EXPECT_EQ(m->get<uint16_t>(3), 30);
        EXPECT_EQ(m->get<std::string>(4), "four");
    }
    EXPECT_FALSE(map.has(1));
    EXPECT_TRUE(copy.has(1));
    EXPECT_FALSE(copy.get<bool>(1));
}

TEST(PhaseList, SizedWithDefaultsAndWrittenPerPhase)
{
    PhaseList<std::string> list;
    list.reset(3);
    ASSERT_EQ(list.size(), 3u);
    // A reference, so it follows later writes and resets of the list while reading through the
    // const operator.
    const PhaseList<std::string>& view = list;
    EXPECT_EQ(view[2], "");
    list[2] = "third";
    list[0] = "first";
    EXPECT_EQ(view[0], "first");
    EXPECT_EQ(view[1], "");
    EXPECT_EQ(view[2], "third");

    list.reset(2); // dropped contents
    EXPECT_EQ(view[0], "");
    EXPECT_EQ(view[1], "");
    list.clear();
    EXPECT_TRUE(list.empty());
}
