/*
 * Checks how speech texts on the map accept, time, compose, place and drop their messages. Time
 * comes from a test clock: a test adds messages, moves the clock and polls g_dispatcher, which
 * runs the removals that are due. Some texts are put on g_map, which all tests share, so the
 * fixture runs out pending removals and cleans the map after each test.
 */
#include "framework/core/testclock.h"
#include "framework/graphics/fontfixture.h"
#include "localplayersight.h"

#include <client/map/map.h>
#include <client/map/timedremovals.h>
#include <client/things/statictext.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/drawqueue.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class StaticTextTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // The jump of 1000 seconds makes pending removals due, and the repeated polls give
        // removals that queue further work the turns to finish it.
        m_clock.advanceMillis(1000000);
        for(int i = 0; i < 15; ++i)
            g_dispatcher.poll();
        g_map.clean();
    }

    TestClock m_clock;
};

using Strings = std::vector<std::string>;

// The lifetime in milliseconds of a lone message of the given length. The clock stands still in
// between, so expiry minus now is exact.
int64_t durationOf(Qln::MessageMode mode, size_t length)
{
    const StaticTextPtr text = StaticText::create();
    EXPECT_TRUE(text->addMessage("Ann", mode, std::string(length, 'x')));
    return text->getFirstExpiry() - g_clock.millis();
}

bool listed(const StaticTextPtr& text)
{
    const auto& texts = g_map.getStaticTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

TEST_F(StaticTextTest, DurationCountsTheTextBytes)
{
    // The say values fit 60 ms per byte with a floor of 3000: 3 bytes would give 180 and are
    // raised to 3000, while 100 bytes give 6000. Yells last twice as long, and modes 35 and 43
    // match them.
    EXPECT_EQ(durationOf(Qln::MessageSay, 3), 3000);
    EXPECT_EQ(durationOf(Qln::MessageSay, 100), 6000);
    EXPECT_EQ(durationOf(Qln::MessageYell, 3), 6000);
    EXPECT_EQ(durationOf(Qln::MessageYell, 100), 12000);
    EXPECT_EQ(durationOf(Qln::MessageMode(35), 100), 12000);
    EXPECT_EQ(durationOf(Qln::MessageMode(43), 3), 6000);

    // The colour entries do not count.
    const StaticTextPtr text = StaticText::create();
    // Entries alternate text and colour. The texts have 60 + 40 = 100 bytes, hence 6000; counting
    // the 100 bytes of '#' would double it.
    ASSERT_TRUE(text->addColoredMessage("Ann", Qln::MessageSay, {std::string(60, 'x'), std::string(100, '#'),
                                                                 std::string(40, 'y'), ""}));
    EXPECT_EQ(text->getFirstExpiry() - g_clock.millis(), 6000);
}

TEST_F(StaticTextTest, RefusedMessagesChangeNothing)
{
    const StaticTextPtr text = StaticText::create();
    // Entries must come in pairs, so an empty list and a list of three are both refused.
    EXPECT_FALSE(text->addColoredMessage("Ann", Qln::MessageSay, {}));
    EXPECT_FALSE(text->addColoredMessage("Ann", Qln::MessageSay, {"a", "", "b"}));
    EXPECT_EQ(text->getMessageCount(), 0u);
    ASSERT_TRUE(text->addMessage("Ann", Qln::MessageSay, "hello"));
    const std::string composed = text->getText();
    // One text holds one speaker and one mode. Another name, the same name in other case and
    // another mode are each refused, and the count, composed text, name and mode stay as they
    // were.
    EXPECT_FALSE(text->addMessage("Bob", Qln::MessageSay, "hi"));
    EXPECT_FALSE(text->addMessage("ann", Qln::MessageSay, "hi"));
    EXPECT_FALSE(text->addMessage("Ann", Qln::MessageWhisper, "hi"));
    EXPECT_EQ(text->getMessageCount(), 1u);
    EXPECT_EQ(text->getText(), composed);
    EXPECT_EQ(text->getName(), "Ann");
    EXPECT_EQ(text->getMessageMode(), Qln::MessageSay);
}

TEST_F(StaticTextTest, TheTwelfthMessagePushesOutTheOldest)
{
    const StaticTextPtr text = StaticText::create();
    g_map.addThing(text, Position(100, 100, 7));
    // Messages m0 to m10 go in at 0, 100, up to 1000 ms, which leaves the clock at 1100 ms when
    // m11 arrives.
    for(int i = 0; i < 11; ++i) {
        ASSERT_TRUE(timedremovals::addStaticTextMessage(text, "Ann", Qln::MessageSay, {"m" + std::to_string(i), ""}));
        m_clock.advanceMillis(100);
    }
    EXPECT_EQ(text->getMessageCount(), 11u);
    // The call still succeeds on a full text: m0 goes at once, well before its expiry, and the
    // count stays at 11.
    ASSERT_TRUE(timedremovals::addStaticTextMessage(text, "Ann", Qln::MessageSay, {"m11", ""}));
    EXPECT_EQ(text->getMessageCount(), 11u);
    EXPECT_EQ(text->getFirstMessage(), (Strings{"m1", ""}));

    // m1 was added at 100 ms and lives 3000 ms; it leaves at 3100 ms, not m0's 3000.
    const int64_t start = g_clock.millis() - 1100;
    m_clock.setMillis(start + 3099);
    g_dispatcher.poll();
    EXPECT_EQ(text->getMessageCount(), 11u);
    // Only m1 is due here, as m2 was added at 200 ms and lives until 3200 ms.
    m_clock.setMillis(start + 3100);
    g_dispatcher.poll();
    EXPECT_EQ(text->getMessageCount(), 10u);
    EXPECT_EQ(text->getFirstMessage(), (Strings{"m2", ""}));
}

TEST_F(StaticTextTest, CompositionByMode)
{
    const StaticTextPtr say = StaticText::create();
    // Both messages share one heading. The first has no colour of its own, so it takes the colour
    // of the mode, and it gains a newline because another message follows; the last keeps its own
    // colour and gets no newline.
    say->addMessage("Ann", Qln::MessageSay, "one");
    say->addColoredMessage("Ann", Qln::MessageSay, {"two", "#112233"});
    const std::string yellow = Color::fromBytes(239, 239, 0).toString();
    EXPECT_EQ(say->getComposedParts(), (Strings{"Ann says:\n", "#EFEF00", "one\n", yellow, "two", "#112233"}));
    EXPECT_EQ(say->getColor(), Color::fromBytes(239, 239, 0));

    const struct Case
    {
        int mode;
        std::string heading;
        std::string headingColor;
        Color color;
    } cases[] = {
        {2, "Ann whispers:\n", "#EFEF00", Color::fromBytes(239, 239, 0)},
        {3, "Ann yells:\n", "#EFEF00", Color::fromBytes(239, 239, 0)},
        {9, "", "", Color::fromBytes(254, 101, 0)},
        {44, "", "", Color::fromBytes(254, 101, 0)},
        {10, "Ann says:\n", "#5FF7F7", Color::fromBytes(95, 247, 247)},
        {51, "Ann says:\n", "#5FF7F7", Color::fromBytes(95, 247, 247)},
    };
    for(const Case& c : cases) {
        const StaticTextPtr text = StaticText::create();
        text->addMessage("Ann", Qln::MessageMode(c.mode), "hi");
        Strings expected;
        // Modes 9 and 44 compose without a heading, so neither the heading nor its colour entry is
        // expected for them.
        if(!c.heading.empty())
            expected = {c.heading, c.headingColor};
        expected.push_back("hi");
        expected.push_back(c.color.toString());
        EXPECT_EQ(text->getComposedParts(), expected) << c.mode;
        EXPECT_EQ(text->getColor(), c.color) << c.mode;
    }
}

TEST_F(StaticTextTest, UnknownModeWarnsAndKeepsTheColour)
{
    const StaticTextPtr text = StaticText::create();
    // Set before the message is added: mode 7 brings no colour, so blue must survive and also
    // colour the message, which gets no heading.
    text->setColor(Color::blue);
    // The warning is written to standard output, so the capture has to start before the call that
    // logs it.
    testing::internal::CaptureStdout();
    text->addMessage("Ann", Qln::MessageMode(7), "hi");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("WARNING: Unknown speak type: 7"), std::string::npos) << log;
    EXPECT_EQ(text->getComposedParts(), (Strings{"hi", Color::blue.toString()}));
    EXPECT_EQ(text->getColor(), Color::blue);
}

TEST_F(StaticTextTest, KeptInsideTheParent)
{
    const StaticTextPtr text = StaticText::create();
    // The font comes first, as the size measured below depends on it.
    text->getCachedText().setFont(fontfixture::barFont());
    text->addMessage("Ann", Qln::MessageSay, "hello there");
    const Size size = text->getCachedText().getTextSize();
    const int w = size.width(), h = size.height();
    const Rect parent(0, 0, 400, 300);
    const Point free(200, 150);
    // The text is centred on the point, then moved 20 right, and sits one text height above it,
    // then 5 down. A 60 x 14 text at (200, 150) would start at (190, 141).
    EXPECT_EQ(text->getTextRect(free, parent).topLeft(), Point(200 - w / 2 + 20, 150 - h + 5));
    // Near the right edge: shifted left to meet it.
    const Rect right = text->getTextRect(Point(395, 150), parent);
    EXPECT_EQ(right.right(), parent.right());
    EXPECT_EQ(right.top(), 150 - h + 5);
    // Above the top: moved down onto it.
    EXPECT_EQ(text->getTextRect(Point(200, 0), parent).top(), 0);
    // A null parent moves nothing.
    EXPECT_EQ(text->getTextRect(Point(395, 150), Rect()).topLeft(), Point(395 - w / 2 + 20, 150 - h + 5));
}

TEST_F(StaticTextTest, LeavesTheMapWithItsLastMessage)
{
    const StaticTextPtr text = StaticText::create();
    timedremovals::addStaticTextMessage(text, "Ann", Qln::MessageSay, {"bye", ""});
    g_map.addThing(text, Position(100, 100, 7));
    ASSERT_TRUE(listed(text));
    // Three bytes get the shortest lifetime, 3000 ms, so the message is due exactly now.
    m_clock.advanceMillis(3000);
    g_dispatcher.poll();
    EXPECT_EQ(text->getMessageCount(), 0u);
    // The first poll empties the text; its absence from the map is checked after one more.
    g_dispatcher.poll();
    EXPECT_FALSE(listed(text));
}

TEST_F(StaticTextTest, DrawnOnlyWithinTheLocalPlayersSight)
{
    // drawText adds to the current queue, so the test installs one of its own and drops it at the
    // end.
    currentDrawQueue = std::make_shared<DrawQueue>();
    const StaticTextPtr text = StaticText::create();
    text->getCachedText().setFont(fontfixture::barFont());
    // A yell is heard from other floors, but its bubble shows only within sight.
    text->addMessage("Ann", Qln::MessageYell, "hello");
    expectDrawnOnlyInSight([&](const Position& position) {
        text->setPosition(position);
        // One queue serves all positions and keeps growing, so a drawn text shows as growth over
        // the size just before the call.
        const size_t before = currentDrawQueue->size();
        text->drawText(g_map.getAwareRangeValues(), Point(200, 150), Rect(0, 0, 400, 300));
        return currentDrawQueue->size() > before;
    });
    currentDrawQueue.reset();
}
