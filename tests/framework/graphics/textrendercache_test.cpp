/*
 * Fills the text cache directly and through DrawQueue, then checks keys, entry counts and laid-out
 * glyphs. The cache is static state shared by the whole process, so the fixture empties it around
 * each test. add() gives a key, find() turns a key into its entry, and quads are read after
 * layout(). Eviction depends on a clock moved by hand and on poll(), which the tests call
 * ShardCount times so that the shard they filled is reached; a key modulo 10 picks its shard.
 */
#include "fontfixture.h"

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/textrendercache.h>

#include "framework/core/testclock.h"

#include <gtest/gtest.h>

namespace {

using namespace fontfixture;

class TextRenderCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { TextRenderCache::clear(); }
    void TearDown() override { TextRenderCache::clear(); }

    // Idle times are measured on this clock, so advanceMillis() sets them to the exact millisecond
    // without waiting.
    TestClock clock;
    BitmapFontPtr font = barFont();
};

// The cast is unchecked: the item must really be a DrawQueueItemText.
uint64_t keyOf(const DrawQueueItem& item) { return static_cast<const DrawQueueItemText&>(item).key; }

TEST_F(TextRenderCacheTest, IdenticalTextsShareOneEntryWhateverTheirColourPositionOrProgram)
{
    DrawQueue queue;
    // Corners are inclusive: 0 to 49 by 0 to 9 is 50 x 10, the same size as 100 to 149 by 30 to 39
    // below, so both calls ask for the same layout.
    queue.addText(font, "name", corners(0, 0, 49, 9), Fw::AlignCenter, Color::white, false, "");
    queue.addText(font, "name", corners(100, 30, 149, 39), Fw::AlignCenter, Color::red, true, "glow");
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(keyOf(*queue.items[0]), keyOf(*queue.items[1]));
    EXPECT_EQ(TextRenderCache::count(), 1u);

    // Position and shadow are kept in the queued item, which is why two items can differ there and
    // still share a key.
    const auto& item = static_cast<const DrawQueueItemText&>(*queue.items[1]);
    EXPECT_EQ(item.pos, Point(100, 30));
    EXPECT_EQ(item.texture, font->texture);
    EXPECT_TRUE(item.shadow);

    // Another size, alignment, text or font is another entry.
    const BitmapFontPtr other = barFont();
    const uint64_t key = keyOf(*queue.items[0]);
    EXPECT_NE(TextRenderCache::add(font, "name", Size(51, 10), Fw::AlignCenter), key);
    EXPECT_NE(TextRenderCache::add(font, "name", Size(50, 10), Fw::AlignTopLeft), key);
    EXPECT_NE(TextRenderCache::add(font, "Name", Size(50, 10), Fw::AlignCenter), key);
    // An equal font from a second barFont() call still gets its own entry, because the key is made
    // from the font's id and not from its looks.
    EXPECT_NE(TextRenderCache::add(other, "name", Size(50, 10), Fw::AlignCenter), key);
    EXPECT_EQ(TextRenderCache::count(), 5u);
}

TEST_F(TextRenderCacheTest, NothingToDrawGivesTheZeroKey)
{
    // Zero stands for no entry: a null font, an empty text or a negative width or height stores
    // nothing.
    EXPECT_EQ(TextRenderCache::add(nullptr, "a", Size(10, 10), Fw::AlignCenter), 0u);
    EXPECT_EQ(TextRenderCache::add(font, "", Size(10, 10), Fw::AlignCenter), 0u);
    EXPECT_EQ(TextRenderCache::add(font, "a", Size(-1, 10), Fw::AlignCenter), 0u);
    EXPECT_EQ(TextRenderCache::add(font, "a", Size(10, -1), Fw::AlignCenter), 0u);
    EXPECT_EQ(TextRenderCache::count(), 0u);

    DrawQueue queue;
    queue.addText(nullptr, "a", corners(0, 0, 9, 9), Fw::AlignCenter, Color::white, false, "");
    queue.addColoredText(font, "", corners(0, 0, 9, 9), Fw::AlignCenter, {{1, Color::red}});
    EXPECT_EQ(queue.size(), 0u);
}

TEST_F(TextRenderCacheTest, TextsWhoseKeysCollideKeepTheirOwnGlyphs)
{
    // "Aa" and "BB" have the same hash.
    const Size size(40, 12);
    // Guards the premise: without equal hashes the checks below would pass without any collision.
    ASSERT_EQ(TextRenderCache::textKey(font->id, "Aa", size, Fw::AlignTopLeft),
              TextRenderCache::textKey(font->id, "BB", size, Fw::AlignTopLeft));
    const uint64_t first = TextRenderCache::add(font, "Aa", size, Fw::AlignTopLeft);
    // The bare hash cannot serve as the key here, or one text would be drawn with the other's
    // glyphs. The second text gets a different key, and later adds must find each text's own key
    // in either order.
    const uint64_t second = TextRenderCache::add(font, "BB", size, Fw::AlignTopLeft);
    ASSERT_NE(first, second);
    EXPECT_EQ(TextRenderCache::add(font, "BB", size, Fw::AlignTopLeft), second);
    EXPECT_EQ(TextRenderCache::add(font, "Aa", size, Fw::AlignTopLeft), first);

    for(const auto& [key, text] : {std::pair{first, "Aa"}, std::pair{second, "BB"}}) {
        const TextLayoutPtr entry = TextRenderCache::find(key);
        ASSERT_TRUE(entry);
        entry->layout();
        EXPECT_TRUE(entry->isLaidOut());
        DrawCoords expected;
        // The entry knows a size but no position, so its quads must match those the font makes for
        // a 40 x 12 rectangle at the origin.
        font->fillTextCoords(expected, text, corners(0, 0, 39, 11), Fw::AlignTopLeft);
        EXPECT_EQ(rectsOf(*entry->coords().texCoords()), rectsOf(*expected.texCoords())) << text;
        EXPECT_EQ(rectsOf(*entry->coords().vertices()), rectsOf(*expected.vertices())) << text;
    }
}

TEST_F(TextRenderCacheTest, ColourRunsCountDrawnGlyphsNotCharacters)
{
    // Centred in 7 x 8, only the second and third glyphs of "aaaa" show.
    const uint64_t key = TextRenderCache::add(barFont(Size(1, 0), 0), "aaaa", Size(7, 8), Fw::AlignCenter);
    const TextLayoutPtr entry = TextRenderCache::find(key);
    entry->layout();
    // A run's start becomes the number of drawn glyphs before it. Characters 1 and 2 are drawn, so
    // start 1 gives 0, start 2 gives 1 and start 3 gives 2; start 9 lies past the end and also
    // gives 2.
    const ColorRuns runs = entry->quadRuns({{1, Color::red}, {2, Color::green}, {3, Color::blue}, {9, Color::white}});
    EXPECT_EQ(runs, (ColorRuns{{0, Color::red}, {1, Color::green}, {2, Color::blue}, {2, Color::white}}));
    EXPECT_EQ(entry->quadRuns({{-3, Color::red}}), (ColorRuns{{0, Color::red}}));
}

struct EvictionCase
{
    int entries;
    int64_t limit; // idle milliseconds an entry survives; 0: never evicted
};

TEST_F(TextRenderCacheTest, CrowdedShardsDropTextsIdleLongerThanTheirLimit)
{
    // The fuller the shard, the shorter the limit: 99 texts stay for good, 120 last 1000 ms, 300
    // last 100 ms and 600 last 10 ms.
    for(const EvictionCase& c : {EvictionCase{99, 0}, EvictionCase{120, 1000}, EvictionCase{300, 100}, EvictionCase{600, 10}}) {
        TextRenderCache::clear();
        // Fill shard 3 only: half the texts now, half one tick before the limit of the old half runs out.
        std::vector<uint64_t> keys;
        for(int i = 0; int(keys.size()) < c.entries; ++i) {
            const std::string text = "text " + std::to_string(i);
            if(TextRenderCache::textKey(font->id, text, Size(100, 12), Fw::AlignTopLeft) % 10 != 3)
                continue;
            // Stands after the shard filter so that it is true once per case; before it, rejected
            // texts would move the clock again. With 120 entries the clock advances 999 ms after
            // the 60th text, and with limit 0 it does not move.
            if(int(keys.size()) == c.entries / 2)
                clock.advanceMillis(std::max<int64_t>(c.limit, 1) - 1);
            keys.push_back(TextRenderCache::add(font, text, Size(100, 12), Fw::AlignTopLeft));
        }
        const uint64_t old = keys.front(), young = keys.back();
        auto pollAll = [] {
            for(int i = 0; i < TextRenderCache::ShardCount; ++i)
                TextRenderCache::poll();
        };

        clock.advanceMillis(1); // the old half is exactly `limit` idle
        pollAll();
        // This lookup must not count as a use, or the old text would outlive the next round of
        // polls.
        EXPECT_TRUE(TextRenderCache::find(old)) << c.entries;
        clock.advanceMillis(1);
        pollAll();
        if(c.limit == 0) {
            clock.advanceMillis(100000);
            pollAll();
            EXPECT_EQ(TextRenderCache::count(), size_t(c.entries)) << c.entries;
            continue;
        }
        // The old half is now one millisecond over its limit while the young half is 2 ms idle, so
        // 120 entries shrink to 60.
        EXPECT_FALSE(TextRenderCache::find(old)) << c.entries;
        EXPECT_TRUE(TextRenderCache::find(young)) << c.entries;
        EXPECT_EQ(TextRenderCache::count(), size_t(c.entries - c.entries / 2)) << c.entries;
    }
}

TEST_F(TextRenderCacheTest, DrawingKeepsATextAlive)
{
    std::vector<uint64_t> keys;
    for(int i = 0; int(keys.size()) < 120; ++i) {
        const std::string text = std::to_string(i);
        if(TextRenderCache::textKey(font->id, text, Size(10, 12), Fw::AlignTopLeft) % 10 == 0)
            keys.push_back(TextRenderCache::add(font, text, Size(10, 12), Fw::AlignTopLeft));
    }
    clock.advanceMillis(900);
    // Restarts the idle time of one text. At the polls it has been idle for 900 ms and the other
    // 119 for 1800 ms, against a limit of 1000 ms.
    TextRenderCache::draw(Point(0, 0), keys[7], Color::white, false, "");
    clock.advanceMillis(900);
    for(int i = 0; i < TextRenderCache::ShardCount; ++i)
        TextRenderCache::poll();
    EXPECT_EQ(TextRenderCache::count(), 1u);
    EXPECT_TRUE(TextRenderCache::find(keys[7]));
}

TEST_F(TextRenderCacheTest, AReusedAddGivesTheKeyOfATextInTheCache)
{
    const Size size(100, 12);
    TextRenderCache::Reuse reuse;
    const uint64_t key = TextRenderCache::add(font, "name", size, Fw::AlignCenter, reuse);
    EXPECT_EQ(TextRenderCache::add(font, "name", size, Fw::AlignCenter), key);
    EXPECT_EQ(TextRenderCache::add(font, "name", size, Fw::AlignCenter, reuse), key);
    // The reuse still holds the 100 x 12 text, so a changed size must not be answered with the
    // remembered key.
    EXPECT_EQ(TextRenderCache::add(font, "name", Size(101, 12), Fw::AlignCenter, reuse),
              TextRenderCache::add(font, "name", Size(101, 12), Fw::AlignCenter));
    EXPECT_EQ(TextRenderCache::add(font, "", size, Fw::AlignCenter, reuse), 0u);
    EXPECT_EQ(TextRenderCache::add(nullptr, "name", size, Fw::AlignCenter, reuse), 0u);
    EXPECT_EQ(TextRenderCache::add(font, "name", size, Fw::AlignCenter, reuse), key);
    EXPECT_EQ(TextRenderCache::count(), 2u);

    // A text that left the cache is added again, whether cleared or idle in a crowded shard.
    TextRenderCache::clear();
    // The reuse outlives clear() and still remembers an entry that is gone; find() shows that the
    // returned key leads to a live one.
    EXPECT_TRUE(TextRenderCache::find(TextRenderCache::add(font, "name", size, Fw::AlignCenter, reuse)));
    const uint64_t idle = TextRenderCache::add(font, "idle", size, Fw::AlignCenter, reuse);
    // Of the 150 entries at least 149 share the shard of "idle", since just "name" may lie
    // elsewhere. That is crowded enough for 1001 ms to be too long.
    for(int i = 0; TextRenderCache::count() < 150; ++i) {
        const std::string text = "text " + std::to_string(i);
        if(TextRenderCache::textKey(font->id, text, size, Fw::AlignTopLeft) % 10 == idle % 10)
            TextRenderCache::add(font, text, size, Fw::AlignTopLeft);
    }
    clock.advanceMillis(1001);
    for(int i = 0; i < TextRenderCache::ShardCount; ++i)
        TextRenderCache::poll();
    ASSERT_FALSE(TextRenderCache::find(idle));
    EXPECT_TRUE(TextRenderCache::find(TextRenderCache::add(font, "idle", size, Fw::AlignCenter, reuse)));
}

} // namespace
