/*
 * Checks what happens to missiles, floating texts, speech bubbles and tile labels after they are
 * handed to the map. Things added to g_map go into its lists instead of onto tiles, may merge with
 * an earlier text of the same square, and are announced to Lua handlers that write into a list the
 * tests read back. Time comes from a test clock and advances only when a test moves it, so ages
 * and timers are exact. Timed removals run in two steps: move the clock, then poll the dispatcher.
 */
#include "client/support/testthings.h"
#include "mapworld.h"
#include "framework/core/testclock.h"
#include "support/luarun.h"

#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/animatedtext.h>
#include <client/things/featureset.h>
#include <client/things/missile.h>
#include <client/things/statictext.h>

#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const Position Here(100, 100, 7);

// The map's events append "<event> <text>" to the Lua list `events`.
class MapTextsTest : public MapWorldTest
{
protected:
    void SetUp() override
    {
        MapWorldTest::SetUp();
        // The handlers take the place of the Lua global g_map, and the returned 1 proves that the
        // chunk ran to its end. A missile comes without a text, so its entry is the bare event
        // name.
        ASSERT_EQ(runLuaChunk(R"(
            events = {}
            local function record(name)
                return function(thing, text) events[#events + 1] = name .. (text and (' ' .. text) or '') end
            end
            g_map = { onMissle = record('missile'), onAnimatedText = record('animated'), onStaticText = record('static') }
            return 1)"),
                  "1");
    }
    void TearDown() override
    {
        // Makes every removal still waiting due and runs it while the handlers and the map world
        // are still there. An event may queue another one, hence more than one poll.
        m_clock.advanceMillis(1000000);
        for(int i = 0; i < 3; ++i)
            g_dispatcher.poll();
        runLuaChunk("events = nil g_map = nil");
        MapWorldTest::TearDown();
    }
    std::string events() { return runLuaChunk("return table.concat(events, ', ')"); }

    TestClock m_clock;
};

// The text is given its content before it reaches the map, which decides on merging when it is
// added.
AnimatedTextPtr animated(const std::string& text)
{
    const AnimatedTextPtr thing = stdext::make_shared_object<AnimatedText>();
    thing->setText(text);
    return thing;
}

// A speaker's name and a message mode make this speech; the placed texts below have an empty name
// and MessageNone instead.
StaticTextPtr speech(const std::string& name, Qln::MessageMode mode, const std::string& text)
{
    const StaticTextPtr thing = StaticText::create();
    thing->addMessage(name, mode, text);
    return thing;
}

} // namespace

TEST_F(MapTextsTest, MissilesGoToTheirFloorsList)
{
    const MissilePtr missile = Missile::create();
    missile->setPath(Here, Position(104, 100, 7));
    g_map.addThing(missile, Here);
    EXPECT_EQ(g_map.getFloorMissiles(7), std::vector<MissilePtr>{missile});
    EXPECT_TRUE(g_map.getFloorMissiles(6).empty());
    EXPECT_TRUE(g_map.getFloorMissiles(16).empty());
    EXPECT_FALSE(g_map.getTile(Here)) << "missiles never stand on tiles";
    EXPECT_EQ(events(), "missile");

    EXPECT_TRUE(g_map.removeThing(missile));
    // A second removal finds nothing and says so, without harm to the list.
    EXPECT_FALSE(g_map.removeThing(missile));
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
}

TEST_F(MapTextsTest, AnimatedTextsMergeOrStackUp)
{
    const AnimatedTextPtr first = animated("12");
    g_map.addThing(first, Here);
    // 400 ms is still young enough for two numbers on one square to merge: 12 + 30 = 42, written
    // into the older text.
    m_clock.advanceMillis(400);
    g_map.addThing(animated("30"), Here);
    EXPECT_EQ(g_map.getAnimatedTexts(), std::vector<AnimatedTextPtr>{first});
    EXPECT_EQ(first->getText(), "42");
    EXPECT_EQ(events(), "animated 12, animated 30") << "announced also when merged";

    // Too old to merge (501 ms): 12 - trunc(501 * 0.0384) = -7, clamped to 0.
    m_clock.advanceMillis(100);
    const AnimatedTextPtr late = animated("5");
    // late was created 500 ms after first but is added at 501 ms, and the age counts at the moment
    // of adding.
    m_clock.advanceMillis(1);
    g_map.addThing(late, Here);
    EXPECT_EQ(g_map.getAnimatedTexts(), (std::vector<AnimatedTextPtr>{first, late}));
    EXPECT_EQ(late->getOffset(), Point(0, 0));

    // The new offset is the previous one + 12 - trunc(age * 0.0384), kept within 0 and 24. For 5
    // at 100 ms: 5 + 12 - 3 = 14; for 20 at 0 ms: 32, cut to 24; for 0 at 500 ms: 12 - 19 = -7,
    // raised to 0. The x of 7 is taken over unchanged.
    const struct Case
    {
        int previousOffset;
        int age;
        int offset;
    } cases[] = {{0, 0, 12}, {0, 500, 0}, {20, 0, 24}, {5, 100, 14}};
    for(const Case& c : cases) {
        g_map.cleanTexts();
        // Words and not numbers, so the two texts stack instead of merging.
        const AnimatedTextPtr previous = animated("word");
        previous->setOffset(Point(7, c.previousOffset));
        g_map.addThing(previous, Here);
        m_clock.advanceMillis(c.age);
        const AnimatedTextPtr next = animated("other");
        g_map.addThing(next, Here);
        EXPECT_EQ(next->getOffset(), Point(7, c.offset)) << c.previousOffset << " " << c.age;
    }

    // Feature 124 keeps every number apart.
    g_map.cleanTexts();
    // Set only now, as the merge at the start of this test needs it off.
    writableFeatures().set(124, true);
    g_map.addThing(animated("1"), Here);
    g_map.addThing(animated("2"), Here);
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 2u);
}

// Texts that never merge: past the cap each new one takes the oldest's place.
// Nothing holds the ones let go any more, not even their removal events.
TEST_F(MapTextsTest, AnimatedTextsStayWithinTheCapOldestFirst)
{
    std::vector<AnimatedTextPtr> texts;
    for(size_t i = 0; i < Map::MaxAnimatedTexts + 2; ++i) {
        texts.push_back(animated("text " + std::to_string(i)));
        // Ten squares share the texts, so the cap counts over the whole map and not for each
        // square.
        g_map.addThing(texts.back(), Position(100 + int(i % 10), 100, 7));
    }
    // A reference to the map's own list: it shows the later removals without asking again.
    const std::vector<AnimatedTextPtr>& shown = g_map.getAnimatedTexts();
    ASSERT_EQ(shown.size(), Map::MaxAnimatedTexts);
    EXPECT_EQ(shown.front(), texts[2]);
    EXPECT_EQ(shown.back(), texts.back());
    // The script's handler got each text: a full collection lets its copies go.
    runLuaChunk("collectgarbage() collectgarbage()");
    EXPECT_EQ(texts[0].use_count(), 1);
    EXPECT_EQ(texts[1].use_count(), 1);
    EXPECT_EQ(texts[2].use_count(), 3) << "the test, the map and its removal event";

    // Polling before this moment would remove nothing, as each text's removal event waits for its
    // lifetime to pass.
    m_clock.advanceMillis(AnimatedText::Lifetime);
    g_dispatcher.poll();
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(MapTextsTest, StaticTextsMergeIntoTheSpeakersBubble)
{
    const StaticTextPtr bubble = speech("Ann", Qln::MessageSay, "hello");
    g_map.addThing(bubble, Here);
    g_map.addThing(speech("Ann", Qln::MessageSay, "again"), Here);
    g_map.addThing(speech("Bob", Qln::MessageSay, "hi"), Here);
    g_map.addThing(speech("Ann", Qln::MessageSay, "elsewhere"), Position(101, 100, 7));
    // Only the second text matches the bubble in speaker and square. Bob's has another name and
    // the last one another square, so each becomes a bubble of its own.
    EXPECT_EQ(bubble->getMessageCount(), 2u);
    ASSERT_EQ(g_map.getStaticTexts().size(), 3u);
    EXPECT_EQ(g_map.getStaticTexts()[0], bubble);
    EXPECT_EQ(bubble->getFirstMessage(), (std::vector<std::string>{"hello", ""}));
    // Three announcements, each with the bubble's text: the merge raised none.
    EXPECT_EQ(runLuaChunk("return #events"), "3");
    EXPECT_EQ(runLuaChunk("return events[1]"), "static Ann says:\nhello");
}

TEST_F(MapTextsTest, CleanTileDropsPlacedTextsAndKeepsSpeech)
{
    const StaticTextPtr placed = StaticText::create();
    placed->addMessage("", Qln::MessageNone, "label");
    const StaticTextPtr said = speech("Ann", Qln::MessageSay, "hello");
    const StaticTextPtr elsewhere = StaticText::create();
    elsewhere->addMessage("", Qln::MessageNone, "other");
    g_map.addThing(placed, Here);
    g_map.addThing(said, Here);
    g_map.addThing(elsewhere, Position(101, 100, 7));
    // Of the three texts only the label on this very square goes: said has a speaker, and
    // elsewhere lies one column further.
    g_map.cleanTile(Here);
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{said, elsewhere}));
}

TEST_F(MapTextsTest, CleaningARunDropsThePlacedTextsInIt)
{
    // A placed text on a square without a tile goes with the run; one past it stays.
    const Position first(40, 28, 7);
    const StaticTextPtr inRun = StaticText::create(), pastRun = StaticText::create();
    inRun->addMessage("", Qln::MessageNone, "in");
    pastRun->addMessage("", Qln::MessageNone, "past");
    g_map.addThing(inRun, Position(40, 30, 7));
    g_map.addThing(pastRun, Position(40, 38, 7));
    // The run goes down the column: 10 squares from y 28 end at y 37, so y 30 is inside and y 38
    // is the first square past it.
    g_map.cleanTiles(first, 10);
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{pastRun}));
}

TEST_F(MapTextsTest, TileLabelAndTimer)
{
    const TilePtr& tile = g_map.getOrCreateTile(Here);
    EXPECT_EQ(tile->getText(), "");
    EXPECT_EQ(tile->getTimer(), 0);
    tile->setText("exit", Color::red);
    // A second label replaces the first, colour included; the texts are not joined.
    tile->setText("way out", Color::blue);
    EXPECT_EQ(tile->getText(), "way out");
    EXPECT_EQ(tile->getTextObject()->getColor(), Color::blue);

    tile->setTimer(1500, Color::green);
    EXPECT_EQ(tile->getTimer(), 1500);
    EXPECT_EQ(tile->getTimerText()->getColor(), Color::green);
    m_clock.advanceMillis(1000);
    EXPECT_EQ(tile->getTimer(), 500);
    // 1500 - 3000 ms would be -1500.
    m_clock.advanceMillis(2000);
    EXPECT_EQ(tile->getTimer(), 0) << "never below 0";

    tile->setTimer(300000, Color::green);
    EXPECT_EQ(tile->getTimer(), 300000);
    testing::internal::CaptureStdout();
    // One past the limit is refused as a whole: the timer and colour set before stay, and only a
    // warning tells the caller.
    tile->setTimer(300001, Color::red);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("WARNING: Max tile timer value is 300000 (300s)!"), std::string::npos) << log;
    EXPECT_EQ(tile->getTimer(), 300000);
    EXPECT_EQ(tile->getTimerText()->getColor(), Color::green);
}

TEST_F(MapTextsTest, UnawarePlacedTextsLeaveAndSpeechStays)
{
    // Set before the texts are added, so that the later call is a real move of the centre; that
    // move is what drops placed texts out of reach.
    g_map.setCentralPosition(Here);
    const StaticTextPtr far = StaticText::create();
    far->addMessage("", Qln::MessageNone, "label");
    const StaticTextPtr near = StaticText::create();
    near->addMessage("", Qln::MessageNone, "label");
    const StaticTextPtr farSpeech = speech("Ann", Qln::MessageSay, "hello");
    g_map.addThing(far, Position(200, 200, 7));
    g_map.addThing(near, Here);
    g_map.addThing(farSpeech, Position(200, 201, 7));
    g_map.setCentralPosition(Position(101, 100, 7));
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{near, farSpeech}));
}
