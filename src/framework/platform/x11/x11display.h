#pragma once

#include "x11types.h"

#include <string>

// Owner of the connection to the X server.
class X11Display
{
public:
    X11Display() = default;
    ~X11Display() { close(); }
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // Opens the display named by $DISPLAY; throws stdext::exception on failure.
    void open();
    void close();

    XDisplayHandle get() const { return m_display; }

private:
    XDisplayHandle m_display = nullptr;
};

// What to tell the user when the display `tried` (as $DISPLAY gives it) cannot be opened.
std::string noDisplayMessage(const std::string& tried);

// Creates a top-level window with the given visual and maps it.
XWindowHandle createX11Window(XDisplayHandle display, XVisualIdHandle visualId, int width, int height, const std::string& title);
void destroyX11Window(XDisplayHandle display, XWindowHandle window);
