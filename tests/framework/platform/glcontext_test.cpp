/*
 * Opens a real X11 window with an OpenGL or OpenGL ES context, clears it to known colours and
 * reads a pixel back. A helper type ties display, context and window together and keeps the order
 * in which they are set up and torn down. It needs a running X server.
 */
#include <framework/platform/x11/glcontext.h>
#include <framework/platform/x11/x11display.h>

#ifdef OPENGL_ES
#include <GLES2/gl2.h>
#else
#include <GL/gl.h>
#endif

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

struct GlWindow
{
    X11Display display;
    std::unique_ptr<GlContext> context = createGlContext();
    XWindowHandle window = 0;

    GlWindow(int width, int height)
    {
        display.open();
        // The window must be created with the visual the context chose, so the display is opened
        // first and the context is created last.
        window = createX11Window(display.get(), context->chooseVisual(display.get()), width, height, "gl smoke");
        context->create(window);
    }
    ~GlWindow()
    {
        // The context draws into the window, so it goes first.
        context->destroy();
        destroyX11Window(display.get(), window);
    }
};

std::array<unsigned char, 4> clearAndRead(float r, float g, float b, float a)
{
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    std::array<unsigned char, 4> pixel{};
    glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

// Allows for rounding: 0.5 * 255 is 127.5, which may be stored as 127 or 128.
void expectNear(const std::array<unsigned char, 4>& got, std::array<int, 4> want)
{
    for(int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 2) << "channel " << i;
}

} // namespace

TEST(GlContext, ClearsToKnownColourAndReadsItBack)
{
    GlWindow w(64, 48);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
#ifdef OPENGL_ES
    EXPECT_TRUE(w.context->isOpenGLES());
    EXPECT_NE(std::strstr(version, "OpenGL ES"), nullptr) << version;
#else
    EXPECT_FALSE(w.context->isOpenGLES());
    EXPECT_EQ(std::strstr(version, "OpenGL ES"), nullptr) << version;
#endif
    glViewport(0, 0, 64, 48);
    expectNear(clearAndRead(1.0f, 0.5f, 0.25f, 1.0f), {255, 128, 64, 255});
    expectNear(clearAndRead(0.0f, 1.0f, 0.0f, 1.0f), {0, 255, 0, 255});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    w.context->swapBuffers();
}

TEST(GlContext, SecondContextAfterTeardown)
{
    { GlWindow first(32, 32); }
    // The first context is already gone here, as its block has ended.
    GlWindow second(32, 32);
    expectNear(clearAndRead(0.0f, 0.0f, 1.0f, 1.0f), {0, 0, 255, 255});
}
