// The entry-point table filled from a real context of each back end draws.
#include <framework/graphics/glfunctions.h>
#include <framework/platform/x11/glcontext.h>
#include <framework/platform/x11/x11display.h>

#include <gtest/gtest.h>

#include "backendloader.h"

namespace {

// Opens its own display, window and context instead of using the shared ones, then clears to a
// colour and reads one pixel back, which shows that the loaded entries reach a working driver.
TEST(GLFunctions, TableFromTheBackEndClearsAndReadsBack)
{
    X11Display display;
    display.open();
    std::unique_ptr<GlContext> context = createGlContext();
    const XWindowHandle window = createX11Window(display.get(), context->chooseVisual(display.get()), 32, 32, "gl table");
    context->create(window);

    EXPECT_TRUE(loadGLFunctions(&backendLoader).empty());
    constexpr unsigned colorBufferBit = 0x4000, rgba = 0x1908, unsignedByte = 0x1401;
    g_gl.ClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    g_gl.Clear(colorBufferBit);
    g_gl.Finish();
    unsigned char pixel[4] = {};
    g_gl.ReadPixels(3, 3, 1, 1, rgba, unsignedByte, pixel);
    EXPECT_NEAR(pixel[0], 255, 2);
    // 0.5 falls on 127.5 of 255, so a driver may give 127 or 128; the tolerance takes either.
    EXPECT_NEAR(pixel[1], 128, 2);
    EXPECT_NEAR(pixel[2], 0, 2);
    EXPECT_EQ(g_gl.GetError(), 0u);

    context->destroy();
    destroyX11Window(display.get(), window);
}

} // namespace
