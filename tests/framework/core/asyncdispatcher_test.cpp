/*
 * Checks the order, results and shutdown of tasks run on AsyncDispatcher's worker. Tasks may be
 * queued before init(), and schedule() hands back a future where dispatch() does not. terminate()
 * drops the tasks still waiting but lets a running one finish.
 */
#include <framework/core/asyncdispatcher.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

TEST(AsyncDispatcher, RunsTasksQueuedBeforeInitInOrder)
{
    AsyncDispatcher dispatcher;
    std::string order;
    dispatcher.dispatch([&] { order += "a"; });
    std::shared_future<int> result = dispatcher.schedule([&] {
        order += "b";
        return 42;
    });
    dispatcher.init();
    // Waiting for the second task also covers the first, so order is read only after both have
    // appended to it.
    EXPECT_EQ(result.get(), 42);
    EXPECT_EQ(order, "ab");
    dispatcher.terminate();
}

TEST(AsyncDispatcher, ExceptionOfAScheduledTaskReachesTheFuture)
{
    AsyncDispatcher dispatcher;
    dispatcher.init();
    std::shared_future<void> result = dispatcher.schedule([] { throw std::runtime_error("no path"); });
    EXPECT_THROW(result.get(), std::runtime_error);
    dispatcher.terminate();
}

TEST(AsyncDispatcher, TerminateDropsQueuedTasks)
{
    AsyncDispatcher dispatcher;
    bool ran = false;
    dispatcher.dispatch([&] { ran = true; });
    dispatcher.terminate();

    // Restarted, the worker would reach the dropped task before this one.
    dispatcher.init();
    dispatcher.schedule([] {}).wait();
    EXPECT_FALSE(ran);
    dispatcher.terminate();
}

TEST(AsyncDispatcher, RunningTaskFinishesBeforeTerminateReturns)
{
    AsyncDispatcher dispatcher;
    dispatcher.init();
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    dispatcher.dispatch([&] {
        started = true;
        // Keeps the task running long enough for terminate() to be called in the middle of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    });
    // Without this wait terminate() could drop the task while it is still queued, and finished
    // would stay false.
    while(!started)
        std::this_thread::yield();
    dispatcher.terminate();
    EXPECT_TRUE(finished);
}
