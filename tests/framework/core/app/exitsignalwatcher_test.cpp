/*
 * Raises a real SIGTERM in the test process and checks that the watcher's callback gets it on
 * another thread, then that uninstall() restores the default action.
 */
#include <framework/core/app/exitsignalwatcher.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

TEST(ExitSignalWatcher, SignalsReachTheCallbackOutsideTheHandler)
{
    struct Delivery { int signal; std::thread::id thread; };
    std::promise<Delivery> delivered;
    std::atomic<bool> once{false};
    ExitSignalWatcher watcher;
    watcher.install([&](int signal) {
        // A promise can be set only once; a second set_value() would throw.
        if(!once.exchange(true))
            delivered.set_value({signal, std::this_thread::get_id()});
    });
    // Asserted before raising, because SIGTERM's default action would end the test process.
    ASSERT_TRUE(watcher.isInstalled());
    std::raise(SIGTERM);
    auto future = delivered.get_future();
    // A bound that only a hang reaches: the delivery is awaited, not timed.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Delivery delivery = future.get();
    EXPECT_EQ(delivery.signal, SIGTERM);
    EXPECT_NE(delivery.thread, std::this_thread::get_id());

    watcher.uninstall();
    EXPECT_FALSE(watcher.isInstalled());
    struct sigaction current{};
    // A null new action only queries the current one.
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}
