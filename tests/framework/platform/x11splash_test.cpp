/*
 * Shows the splash window on a real display and looks at it through a second X connection: its
 * place, its size, one painted pixel and the process name that exists while it is up. The PNG is
 * encoded in memory, so its size and colour are known exactly. The other tests feed it bytes that
 * hold no image, and decode the bitmap stored in the program itself.
 */
#include <framework/graphics/pngcodec.h>
#include <framework/platform/platform.h>
#include <framework/platform/programbitmap.h>
#include <framework/platform/x11/x11splash.h>

// gtest before Xlib, whose macros clash with its names.
#include <gtest/gtest.h>

#include "support/pollloop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> solidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> rgba;
    for(int i = 0; i < width * height; ++i)
        rgba.insert(rgba.end(), {r, g, b, 255});
    std::ostringstream out;
    encodePng(out, width, height, 4, rgba.data());
    const std::string bytes = out.str();
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(X11Splash, ShowsTheImageCentredWithoutDecorationUntilClosed)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    X11Splash splash;
    splash.start(solidPng(40, 30, 0, 0, 255));
    ASSERT_TRUE(pollUntil([] {}, [&] { return splash.getWindow() != 0; }));
    const Window window = splash.getWindow();

    XWindowAttributes attrs{};
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attrs));
    EXPECT_TRUE(attrs.override_redirect);
    EXPECT_EQ(attrs.width, 40);
    EXPECT_EQ(attrs.height, 30);
    // The corner is half the screen less half the image, 40 / 2 = 20 and 30 / 2 = 15: on a 1024 by
    // 768 screen, 492 and 369.
    EXPECT_EQ(attrs.x, DisplayWidth(display, DefaultScreen(display)) / 2 - 20);
    EXPECT_EQ(attrs.y, DisplayHeight(display, DefaultScreen(display)) / 2 - 15);
    EXPECT_TRUE(g_platform.isProcessRunning("SplashScreen"));

    // The image is painted once the window is exposed.
    const unsigned long blue = attrs.visual->blue_mask;
    // Full blue sets each bit of the visual's blue mask and none of the others, so the middle
    // pixel must equal the mask.
    EXPECT_TRUE(pollUntil([] {}, [&] {
        XImage* shot = XGetImage(display, window, 20, 15, 1, 1, AllPlanes, ZPixmap);
        const bool painted = shot && XGetPixel(shot, 0, 0) == blue;
        if(shot)
            XDestroyImage(shot);
        return painted;
    }));

    splash.close();
    EXPECT_EQ(splash.getWindow(), 0u);
    EXPECT_FALSE(g_platform.isProcessRunning("SplashScreen"));
    XCloseDisplay(display);
}

TEST(X11Splash, NoUsableImageMeansNoWindow)
{
    const std::vector<std::uint8_t> notPng = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    for(const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, notPng}) {
        X11Splash splash;
        splash.start(bytes);
        // Closing must also work after a start that brought up no window.
        splash.close();
        EXPECT_EQ(splash.getWindow(), 0u);
    }
    EXPECT_FALSE(g_platform.isProcessRunning("SplashScreen"));
}

TEST(X11Splash, ProgramCarriesItsImageAsBitmap105)
{
    const std::span<const std::uint8_t> bitmap = findProgramBitmap(105);
    ASSERT_FALSE(bitmap.empty());
    std::istringstream stream(std::string(bitmap.begin(), bitmap.end()));
    DecodedPng png;
    ASSERT_EQ(decodeApng(stream, png), 0) << png.error;
    EXPECT_GT(png.width, 0u);
    EXPECT_GT(png.height, 0u);
    EXPECT_TRUE(findProgramBitmap(104).empty());
}
