/*
 * Maps a small window with a known class and checks that isProcessRunning finds it by either part
 * of its class hint until it is destroyed. It needs a running X server.
 */
#include <framework/platform/platform.h>

// gtest before Xlib, whose macros clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

TEST(PlatformX11, FindsATopLevelWindowByItsClass)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    char name[] = "velda-probe";
    char className[] = "VeldaProbe";
    XClassHint hint{name, className};
    XSetClassHint(display, window, &hint);
    XMapWindow(display, window);
    // Waits until the server has handled the requests, so that a lookup over another connection
    // sees the window too.
    XSync(display, False);

    EXPECT_TRUE(g_platform.isProcessRunning("VeldaProbe"));
    EXPECT_TRUE(g_platform.isProcessRunning("velda-probe"));
    EXPECT_FALSE(g_platform.isProcessRunning("test_platform_x11"));

    XDestroyWindow(display, window);
    XSync(display, False);
    EXPECT_FALSE(g_platform.isProcessRunning("VeldaProbe"));
    XCloseDisplay(display);
}
