/*
 * Checks how short-lived map texts merge, expire, and are placed and left out when drawn. Tests
 * build texts through newText, move the test clock, and then read the text, the map's list or the
 * draw queue that SetUp makes current. Timed removal happens when the dispatcher is polled, so a
 * test advances the clock first and polls afterwards. Drawing is judged by the items added to the
 * queue, which is why a new queue has to be in place before a test body runs.
 */
#include "framework/core/testclock.h"
#include "framework/graphics/fontfixture.h"
#include "localplayersight.h"

#include <client/map/map.h>
#include <client/things/animatedtext.h>
#include <client/things/featureset.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class AnimatedTextTest : public testing::Test
{
protected:
    void SetUp() override { currentDrawQueue = std::make_shared<DrawQueue>(); }
    void TearDown() override
    {
        // 100 s lies far beyond the 1250 ms a text stays listed, so this poll runs removals still
        // pending while the test's clock is in place. Left in the global dispatcher, they could
        // fire during a later test.
        m_clock.advanceMillis(100000);
        g_dispatcher.poll();
        g_map.clean();
        currentDrawQueue.reset();
        writableFeatures().reset();
    }

    TestClock m_clock;
};

// Texts merge only when they share one font object.
const BitmapFontPtr& bars()
{
    // Built on the first call and kept for the whole run. A further barFont() call gives a
    // different object, which the last check of the merge test needs.
    static const BitmapFontPtr font = fontfixture::barFont();
    return font;
}

// The default font is the shared one, so two texts made here can merge unless a test passes
// another font or colour.
AnimatedTextPtr newText(const std::string& text, const Color& color = Color::red, const BitmapFontPtr& font = bars())
{
    const AnimatedTextPtr animated = stdext::make_shared_object<AnimatedText>();
    animated->setColor(color);
    animated->getCachedText().setFont(font);
    animated->setText(text);
    return animated;
}

} // namespace

TEST_F(AnimatedTextTest, NumbersMergeWhileTheShownOneIsYoung)
{
    // A merge adds two whole numbers, so 12 and 30 show 42. `after` is the age in ms of the shown
    // text: 500 still merges, 600 does not. Another colour, letters or a leading blank refuse the
    // merge, and so does a sum outside 32 signed bits: 2147483646 + 1 just fits, 2147483647 + 1
    // does not. After a refusal the shown text is unchanged.
    const struct Case
    {
        std::string first;
        std::string second;
        int after;
        Color secondColor;
        bool merged;
        std::string shown;
    } cases[] = {
        {"12", "30", 400, Color::red, true, "42"},
        {"12", "30", 500, Color::red, true, "42"},
        {"12", "30", 600, Color::red, false, "12"},
        {"12", "abc", 0, Color::red, false, "12"},
        {"abc", "12", 0, Color::red, false, "abc"},
        {"12", "30", 0, Color::blue, false, "12"},
        {"-5", "3", 0, Color::red, true, "-2"},
        {"12", " 30", 0, Color::red, false, "12"},
        {"2147483647", "1", 0, Color::red, false, "2147483647"},
        {"-2147483648", "-1", 0, Color::red, false, "-2147483648"},
        {"2147483646", "1", 0, Color::red, true, "2147483647"},
    };
    for(const Case& c : cases) {
        const AnimatedTextPtr shown = newText(c.first);
        m_clock.advanceMillis(c.after);
        // The second text is created after the clock has moved, so the shown one alone has aged.
        EXPECT_EQ(shown->merge(newText(c.second, c.secondColor)), c.merged) << c.first << " + " << c.second;
        EXPECT_EQ(shown->getText(), c.shown);
    }
    const AnimatedTextPtr shown = newText("1");
    EXPECT_FALSE(shown->merge(newText("2", Color::red, fontfixture::barFont()))) << "another font";
}

TEST_F(AnimatedTextTest, RemovedAfter1250Milliseconds)
{
    const AnimatedTextPtr text = newText("7");
    g_map.addThing(text, Position(100, 100, 7));
    // Fetches the map's list again on each call, because the removal changes it between the
    // checks.
    auto listed = [&] {
        const auto& texts = g_map.getAnimatedTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    // One millisecond short of the limit the poll must find nothing to remove; the next one makes
    // 1250 ms in all.
    m_clock.advanceMillis(1249);
    g_dispatcher.poll();
    EXPECT_TRUE(listed());
    m_clock.advanceMillis(1);
    g_dispatcher.poll();
    EXPECT_FALSE(listed());
}

TEST_F(AnimatedTextTest, DrawnPositionRisesAndDrifts)
{
    const AnimatedTextPtr text = newText("100");
    text->onAppear(g_map);
    const Size size = text->getCachedText().getTextSize();
    const int w = size.width();
    // Large enough to hold the text wherever this test draws it, so the visible area plays no
    // part.
    const Rect everything(-10000, -10000, 20000, 20000);
    m_clock.advanceMillis(1000);

    // 352 px high: 2 % above the point, rising 0.0048 % of it a millisecond.
    text->drawText(g_map.getAwareRangeValues(), Point(100, 200), everything, 352);
    ASSERT_EQ(currentDrawQueue->size(), 1u);
    const auto* plain = dynamic_cast<DrawQueueItemText*>(currentDrawQueue->items[0].get());
    ASSERT_NE(plain, nullptr);
    // At 1000 ms the rise is 4.8 % of 352, or 16.896 px, plus the fixed 7.04 px: 200 - 23.936 =
    // 176.064, cut to 176. Horizontally the text is centred on the point.
    EXPECT_EQ(plain->pos, Point(100 - w / 2, 176));

    // Feature 34 drifts left: 8.32 px at 1000 ms.
    writableFeatures().set(34, true);
    text->setOffset(Point(3, -4));
    text->drawText(g_map.getAwareRangeValues(), Point(100, 200), everything, 352);
    const auto* drifted = dynamic_cast<DrawQueueItemText*>(currentDrawQueue->items.back().get());
    // 100 - 8.32 = 91.68 is cut to 91, hence the 9, and the offset (3, -4) is added on top.
    EXPECT_EQ(drifted->pos, Point(100 - w / 2 - 9 + 3, 176 - 4));
}

TEST_F(AnimatedTextTest, DrawnOnlyWhollyInsideTheVisibleArea)
{
    const AnimatedTextPtr text = newText("100");
    text->onAppear(g_map);
    const Size size = text->getCachedText().getTextSize();
    // The rows below take one pixel off a side, which would leave an empty area if the text were a
    // single pixel wide or high.
    ASSERT_GT(size.width(), 1);
    ASSERT_GT(size.height(), 1);
    // At 0 ms the rectangle starts 2 % of the height (7.04 px) above the point.
    const Point topLeft(100 - size.width() / 2, 192);
    // Both corners belong to the rectangle, hence the - 1: a text 10 px wide starting at x 95 ends
    // at 104. The top is 200 - 7.04 = 192.96, cut to 192.
    const Point bottomRight = topLeft + Point(size.width() - 1, size.height() - 1);
    const Rect exact(topLeft, bottomRight);
    // The exact fit is drawn; an area one pixel short at the left, top, right or bottom drops the
    // whole text instead of clipping it.
    const struct Case
    {
        Rect visible;
        bool drawn;
    } cases[] = {
        {exact, true},
        {Rect(topLeft + Point(1, 0), bottomRight), false},
        {Rect(topLeft + Point(0, 1), bottomRight), false},
        {Rect(topLeft, bottomRight - Point(1, 0)), false},
        {Rect(topLeft, bottomRight - Point(0, 1)), false},
    };
    for(const Case& c : cases) {
        // Items of earlier rows stay in the queue, so its growth is compared, not its size.
        const size_t before = currentDrawQueue->size();
        text->drawText(g_map.getAwareRangeValues(), Point(100, 200), c.visible, 352);
        EXPECT_EQ(currentDrawQueue->size() - before, c.drawn ? 1u : 0u) << c.visible << " " << size;
    }
}

TEST_F(AnimatedTextTest, DrawnOnlyWithinTheLocalPlayersSight)
{
    const AnimatedTextPtr text = newText("100");
    text->onAppear(g_map);
    // The helper supplies the positions and the callback answers whether drawing at that position
    // added an item. The huge visible area leaves the position as the deciding factor.
    expectDrawnOnlyInSight([&](const Position& position) {
        text->setPosition(position);
        const size_t before = currentDrawQueue->size();
        text->drawText(g_map.getAwareRangeValues(), Point(100, 200), Rect(-10000, -10000, 20000, 20000), 352);
        return currentDrawQueue->size() > before;
    });
}
