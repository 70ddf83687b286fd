/*
 * Checks how AdaptiveRenderer changes its level with the number of frames in a 5-second window.
 * Frames drives a renderer under a test clock and a rate source that returns maxFps, so a test
 * calls window() with a frame count and compares the level it returns. The threshold tests begin
 * with a 400-frame window that ends at level 1.
 */
#include "testclock.h"

#include <framework/core/adaptiverenderer.h>

#include <gtest/gtest.h>

namespace {

int maxFps = 100;
int readMaxFps() { return maxFps; }

// Draws frames in 5-second windows: the renderer recomputes at each window's last frame.
class Frames
{
public:
    Frames() : clock(0) { AdaptiveRenderer::setMaxFpsSource(&readMaxFps); }
    ~Frames()
    {
        // The source and maxFps outlive this object, so both are put back for the next test.
        AdaptiveRenderer::setMaxFpsSource(nullptr);
        maxFps = 100;
    }

    // The window ends up holding `count` stamps (its first one left from the window before).
    int window(int count)
    {
        // The very first window has no stamp left from an earlier one, so a frame is drawn at time
        // 0 to supply it.
        if(first) {
            renderer.newFrame();
            first = false;
        }
        const int64_t start = end;
        end = start + 5000;
        for(int i = 1; i < count; ++i) {
            // The last step, i = count - 1, lands exactly on start + 5000, where the level is
            // recomputed. For a count of 2 it is the only step.
            clock.setMillis(start + 5000 * i / (count - 1));
            renderer.newFrame();
        }
        return renderer.getLevel();
    }

    // Declared before renderer, so the test clock is in place when the renderer is constructed.
    TestClock clock;
    AdaptiveRenderer renderer;
    bool first = true;
    int64_t end = 0;
};

} // namespace

TEST(AdaptiveRenderer, StartsAtLevelZero)
{
    AdaptiveRenderer renderer;
    EXPECT_EQ(renderer.getLevel(), 0);
    EXPECT_EQ(renderer.getDebugInfo(), "Frames: 0|0|-1");
}

TEST(AdaptiveRenderer, ThresholdsFromLevelOne)
{
    // At 100 fps the limit is 3.7 x 100 = 370 frames, at 30 fps 111. A rate of 0 still finds 369
    // too few and one of 200 still finds 370 enough, so neither is taken as the target as it
    // stands.
    struct Case
    {
        int fps;
        int frames;
        int level;
    };
    // Level 1 rises below (4 - 0.3) x target frames; level 2 (target at most 60)
    // falls above (4.5 - 0.2) x 60 = 258.
    const Case cases[] = {
        {100, 370, 1}, {100, 369, 2}, {0, 369, 2}, {5, 370, 1},
        {30, 111, 1}, {30, 110, 2}, {200, 370, 1}, {100, 1000, 1},
    };
    for(const Case& c : cases) {
        Frames frames;
        maxFps = c.fps;
        ASSERT_EQ(frames.window(400), 1);
        EXPECT_EQ(frames.window(c.frames), c.level) << c.fps << " fps, " << c.frames << " frames";
    }
}

TEST(AdaptiveRenderer, ThresholdsFromLevelTwo)
{
    // 300 frames are below 370 and lead to level 2. From there 259 is above 258 and falls to 1,
    // 258 and 204 stay, and 203 rises to 3.
    const std::pair<int, int> cases[] = {{259, 1}, {258, 2}, {204, 2}, {203, 3}};
    for(const auto& [count, level] : cases) {
        Frames frames;
        ASSERT_EQ(frames.window(400), 1);
        ASSERT_EQ(frames.window(300), 2);
        EXPECT_EQ(frames.window(count), level) << count << " frames";
    }
}

TEST(AdaptiveRenderer, StaysWithinOneAndFour)
{
    Frames frames;
    EXPECT_EQ(frames.window(2), 2);
    EXPECT_EQ(frames.window(2), 3);
    EXPECT_EQ(frames.window(2), 4);
    EXPECT_EQ(frames.window(2), 4);
    EXPECT_EQ(frames.window(2000), 3);
    EXPECT_EQ(frames.window(2000), 2);
    EXPECT_EQ(frames.window(2000), 1);
    EXPECT_EQ(frames.window(2000), 1);
}

TEST(AdaptiveRenderer, ChangesAtMostOncePerFiveSeconds)
{
    Frames frames;
    ASSERT_EQ(frames.window(400), 1);
    frames.clock.advanceMillis(4999);
    frames.renderer.newFrame();
    EXPECT_EQ(frames.renderer.getLevel(), 1);
    // Now 5000 ms after the window's end, and with only a few frames drawn since, the level rises.
    frames.clock.advanceMillis(1);
    frames.renderer.newFrame();
    EXPECT_EQ(frames.renderer.getLevel(), 2);
}

TEST(AdaptiveRenderer, ForcedLevelAppliesAtTheNextFrame)
{
    Frames frames;
    ASSERT_EQ(frames.window(400), 1);
    frames.renderer.setLevel(3);
    // setLevel() only notes the level; newFrame() applies it.
    EXPECT_EQ(frames.renderer.getLevel(), 1);
    frames.clock.advanceMillis(1);
    frames.renderer.newFrame();
    EXPECT_EQ(frames.renderer.getLevel(), 3);
    EXPECT_EQ(frames.renderer.getDebugInfo(), "Frames: 400|3|3");

    frames.renderer.setLevel(-1);
    frames.clock.advanceMillis(1);
    frames.renderer.newFrame();
    EXPECT_EQ(frames.renderer.getLevel(), 3) << "automatic again only after the 5-second boundary";
    // The window ended at 5000, so 10000 is the next boundary; the few frames since then raise the
    // level from 3 to 4.
    frames.clock.setMillis(10000);
    frames.renderer.newFrame();
    EXPECT_EQ(frames.renderer.getLevel(), 4);
}
