#pragma once

#include <framework/core/eventdispatcher.h>
#include <framework/platform/platformwindow.h>

#include <chrono>
#include <functional>
#include <thread>

// The main loop in small for one window: posted window work, the window's
// events, then their input translation on the dispatcher.
inline void pumpWindow(PlatformWindow& window)
{
    graphicsDispatcher.poll();
    window.poll();
    g_dispatcher.poll();
}

// Pumps until done answers true, for at most 5 seconds; false on timeout.
inline bool pumpWindowUntil(PlatformWindow& window, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while(std::chrono::steady_clock::now() < deadline) {
        pumpWindow(window);
        if(done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
