#pragma once

#include "x11types.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

// The start-up splash: an undecorated window centred on the screen showing a
// PNG image, run by a thread of its own with its own display connection.
// Without an image, a display or a usable PNG there is no window, and start-up
// goes on.
class X11Splash
{
public:
    X11Splash() = default;
    X11Splash(const X11Splash&) = delete;
    X11Splash& operator=(const X11Splash&) = delete;
    ~X11Splash() { close(); }

    // Starts the thread; std::system_error when it cannot be created.
    void start(std::span<const std::uint8_t> png);
    // Asks the window to close and joins the thread. Harmless when not started.
    void close();

    // The window while it exists, else 0.
    XWindowHandle getWindow() const { return m_window.load(); }

private:
    void run(std::vector<std::uint8_t> png);

    std::thread m_thread;
    int m_closePipe[2] = {-1, -1};
    std::atomic<XWindowHandle> m_window{0};
};
