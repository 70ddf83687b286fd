#include <framework/core/app/exitsignalwatcher.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

TEST(ExitSignalWatcher, SignalsReachTheCallbackOutsideTheHandler)
{
    std::atomic<int> received{0};
    std::thread::id callbackThread;
    ExitSignalWatcher watcher;
    watcher.install([&](int signal) {
        callbackThread = std::this_thread::get_id();
        received = signal;
    });
    ASSERT_TRUE(watcher.isInstalled());
    std::raise(SIGTERM);
    for(int i = 0; i < 500 && received == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(received, SIGTERM);
    EXPECT_NE(callbackThread, std::this_thread::get_id());

    watcher.uninstall();
    EXPECT_FALSE(watcher.isInstalled());
    struct sigaction current{};
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}
