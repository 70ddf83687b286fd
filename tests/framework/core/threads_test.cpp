// Many threads posting, logging and timing at once; meant for the sanitizer build.
#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Four threads post to both dispatchers, to a worker and to one logger, while this thread and
// another poll. The events capture local variables by reference, so they must have run before the
// test returns.
TEST(Threads, PostersLoggersAndPollersTogether)
{
    constexpr int posters = 4;
    constexpr int perPoster = 2000;
    std::atomic<int> processingRuns{0};
    std::atomic<int> graphicsRuns{0};
    std::atomic<int> callbackRuns{0};
    std::atomic<int> postersDone{0};

    Logger logger;
    testing::internal::CaptureStdout();

    AsyncDispatcher async;
    async.init();

    std::vector<std::thread> threads;
    for(int t = 0; t < posters; ++t) {
        threads.emplace_back([&, t] {
            for(int i = 0; i < perPoster; ++i) {
                // The last argument is true for every third event, which mixes both ways of
                // posting.
                g_dispatcher.addEvent("Stress::processing", [&] { ++processingRuns; }, i % 3 == 0);
                graphicsDispatcher.addEvent("Stress::graphics", [&] { ++graphicsRuns; });
                if(i % 50 == 0)
                    g_dispatcher.scheduleEvent("Stress::timed", [&] { ++processingRuns; }, 0);
                if(i % 10 == 0) {
                    logger.info("poster " + std::to_string(t) + " at " + std::to_string(i));
                    async.dispatch([&] { logger.warning("from the worker"); });
                }
                // Poster 0 installs and removes the callback by turns while others log. How often
                // it runs depends on timing, so callbackRuns is not checked.
                if(t == 0 && i % 100 == 0)
                    logger.setOnLog(i % 200 == 0 ? Logger::OnLogCallback([&](Fw::LogLevel, const std::string&, int64_t) { ++callbackRuns; })
                                                 : nullptr);
            }
            ++postersDone;
        });
    }
    std::thread graphicsPoller([&] {
        while(postersDone < posters || graphicsRuns < posters * perPoster)
            graphicsDispatcher.poll();
    });

    // 4 * (2000 + 40) = 8160, where 40 is the number of timed events per poster.
    const int expectedProcessing = posters * (perPoster + perPoster / 50);
    // The loop waits for the full count, so a lost event shows up as a test that does not end.
    while(postersDone < posters || processingRuns < expectedProcessing) {
        g_dispatcher.poll();
        logger.fireOldMessages();
    }
    for(std::thread& thread : threads)
        thread.join();
    graphicsPoller.join();
    async.terminate();
    // One more poll after the posters have finished gives an event queued twice the chance to
    // spoil the exact count below.
    g_dispatcher.poll();
    logger.setOnLog(nullptr);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(processingRuns, expectedProcessing);
    EXPECT_EQ(graphicsRuns, posters * perPoster);
}
