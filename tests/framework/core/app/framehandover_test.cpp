#include <framework/core/app/framehandover.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

DrawQueuePtr queue() { return std::make_shared<DrawQueue>(); }

} // namespace

TEST(FrameHandover, TakesWhatIsOfferedAndKeepsTheForeground)
{
    FrameHandover handover;
    FrameQueues current;
    EXPECT_FALSE(handover.take(current, false, false)); // nothing recorded yet

    const DrawQueuePtr background = queue(), mapForeground = queue(), foreground = queue();
    handover.offerMap(background, mapForeground);
    handover.offerForeground(foreground);
    EXPECT_TRUE(handover.isFramePending(true));
    EXPECT_FALSE(handover.isFramePending(false)); // unpaced recording never waits
    ASSERT_TRUE(handover.take(current, false, false));
    EXPECT_EQ(current.foreground, foreground);
    EXPECT_EQ(current.mapBackground, background);
    EXPECT_EQ(current.mapForeground, mapForeground);
    EXPECT_FALSE(handover.isFramePending(true));

    // No map shown: the kept foreground is drawn again, the map queues go.
    ASSERT_TRUE(handover.take(current, false, false));
    EXPECT_EQ(current.foreground, foreground);
    EXPECT_FALSE(current.mapBackground);
    EXPECT_EQ(foreground.use_count(), 2);
}

TEST(FrameHandover, MapFramesAndResizesWaitForNewQueues)
{
    FrameHandover handover;
    FrameQueues current;
    handover.offerForeground(queue());
    ASSERT_TRUE(handover.take(current, false, false));

    EXPECT_FALSE(handover.take(current, true, false));  // the map needs new map queues
    EXPECT_FALSE(handover.take(current, false, true));  // a resize needs a new foreground
    handover.offerMap(queue(), queue());
    EXPECT_TRUE(handover.take(current, true, false));
    handover.offerMap(queue(), queue());
    EXPECT_FALSE(handover.take(current, true, true));
    const DrawQueuePtr resized = queue();
    handover.offerForeground(resized);
    ASSERT_TRUE(handover.take(current, true, true));
    EXPECT_EQ(current.foreground, resized);
}

// The two loops at full speed: every frame drawn is made of queues from one
// recording (the foreground may be an older one), and no queue is lost or
// shared once taken.
TEST(FrameHandover, TwoThreadsHandOverWholeFrames)
{
    FrameHandover handover;
    std::atomic<bool> stop{false};
    std::thread recorder([&] {
        for(uint64_t frame = 1; !stop; ++frame) {
            if(handover.isFramePending(frame % 2 == 0))
                continue;
            DrawQueuePtr background = queue(), mapForeground = queue(), foreground = queue();
            background->mark = mapForeground->mark = foreground->mark = frame;
            handover.offerMap(std::move(background), std::move(mapForeground));
            handover.offerForeground(std::move(foreground));
        }
    });

    FrameQueues current;
    int taken = 0;
    uint64_t lastFrame = 0;
    while(taken < 2000) {
        if(!handover.take(current, true, false))
            continue;
        ++taken;
        ASSERT_TRUE(current.mapBackground && current.mapForeground && current.foreground);
        EXPECT_EQ(current.mapBackground->mark, current.mapForeground->mark);
        EXPECT_LE(current.foreground->mark, current.mapBackground->mark);
        EXPECT_GT(current.mapBackground->mark, lastFrame);
        lastFrame = current.mapBackground->mark;
        current.foreground->items.clear(); // the main thread owns what it took
    }
    stop = true;
    recorder.join();
}
