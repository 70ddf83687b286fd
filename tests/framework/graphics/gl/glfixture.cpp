/*
 * Brings up one X11 window, a GL context and the graphics globals before the first test, and takes
 * them down after the last. In between, a GlTest passes through useTestContext and finishGlTest,
 * which both poll graphicsDispatcher, so deletions posted by one test do not run in the middle of
 * the next. DeletedTextures swaps one entry of g_gl for its own forwarder. drawTextureAndRead
 * makes its raw calls through that same table and then puts back the bindings the painter relies
 * on.
 */
#include "glfixture.h"

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/paintershadersources.h>
#include <framework/graphics/shadermanager.h>
#include <framework/graphics/shaderprogram.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/platform/x11/glcontext.h>
#include <framework/platform/x11/x11display.h>

#include "backendloader.h"

namespace {

// GoogleTest skips the tests when a global SetUp fails fatally, so the ASSERT lines keep them from
// running on a half-filled g_gl.
class GlEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        display.open();
        context = createGlContext();
        // An X window's visual is fixed when the window is created, so the context has to choose
        // it first.
        window = createX11Window(display.get(), context->chooseVisual(display.get()), 64, 64, "graphics gl tests");
        context->create(window);
        ASSERT_TRUE(loadGLFunctions(&backendLoader).empty());
        // The same 64 x 64 as the window above and as the resolution PainterTest::SetUp gives the
        // painter.
        g_graphics.setWindowSizeSource([] { return Size(64, 64); });
        g_graphics.init();
        ASSERT_TRUE(g_graphics.isReady());
        ASSERT_EQ(g_graphics.isOpenGLES(), context->isOpenGLES());
    }
    void TearDown() override
    {
        context->makeCurrent();
        g_shaders.clear();
        // Runs whatever clearing the shaders may have posted while there is still a context to run
        // it in.
        graphicsDispatcher.poll();
        g_graphics.terminate();
        context->destroy();
        destroyX11Window(display.get(), window);
        display.close();
    }

    X11Display display;
    std::unique_ptr<GlContext> context;
    XWindowHandle window = 0;
};

// GoogleTest owns and deletes the environment. The pointer is kept only so that useTestContext can
// reach the context.
GlEnvironment* const environment = static_cast<GlEnvironment*>(::testing::AddGlobalTestEnvironment(new GlEnvironment));

} // namespace

void useTestContext()
{
    environment->context->makeCurrent();
    // Deletions that an earlier test's objects posted as they went.
    graphicsDispatcher.poll();
    // GL may hold several error flags and GetError clears one per call, so it is read until none
    // is left.
    while(g_gl.GetError() != GL_NO_ERROR) {}
}

void finishGlTest()
{
    // Polled before the check, so that an error raised by a deletion counts against the test that
    // caused it.
    graphicsDispatcher.poll();
    EXPECT_EQ(g_gl.GetError(), GLenum(GL_NO_ERROR));
}

// A GL entry is a plain function pointer and carries no object, hence the static members. Only one
// recorder may live at a time: a second would save forward itself as s_real.
DeletedTextures::DeletedTextures()
{
    s_real = g_gl.DeleteTextures;
    s_names.clear();
    g_gl.DeleteTextures = &forward;
}

DeletedTextures::~DeletedTextures()
{
    g_gl.DeleteTextures = s_real;
}

void DeletedTextures::forward(gltypes::GLsizei n, const gltypes::GLuint* names)
{
    s_names.insert(s_names.end(), names, names + n);
    s_real(n, names);
}

std::vector<uint8_t> drawTextureAndRead(const TexturePtr& texture, int width, int height)
{
    // The painter caches what it last bound: what this changes is put back at the end.
    GLint previousFrameBuffer = 0, previousViewport[4] = {};
    g_gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFrameBuffer);
    g_gl.GetIntegerv(GL_VIEWPORT, previousViewport);

    GLuint target = 0, frameBuffer = 0;
    g_gl.GenTextures(1, &target);
    g_gl.BindTexture(GL_TEXTURE_2D, target);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_gl.GenFramebuffers(1, &frameBuffer);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    EXPECT_EQ(g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    g_gl.Viewport(0, 0, width, height);

    const auto& textured = PainterShaderSources::defaultPrograms()[0];
    const PainterShaderProgramPtr program =
        ShaderProgram::create(textured.name, textured.vertexSource, textured.fragmentSource, textured.useColorMatrix);
    EXPECT_TRUE(program);
    texture->update();
    program->bind();
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, texture->getId());

    // Corners in strip order: bottom left, bottom right, top left, top right. GL reads both arrays
    // from client memory at the draw, which needs no array buffer to be bound.
    static const float vertices[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const float texCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    g_gl.EnableVertexAttribArray(PainterShaderProgram::VERTEX_ATTR);
    g_gl.EnableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
    g_gl.VertexAttribPointer(PainterShaderProgram::VERTEX_ATTR, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    g_gl.VertexAttribPointer(PainterShaderProgram::TEXCOORD_ATTR, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    // The texture's own pixels, not blended with the cleared target.
    g_gl.Disable(GL_BLEND);
    g_gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    g_gl.Enable(GL_BLEND);

    // Four bytes a pixel, so 4 x 2 takes 32. Rows are multiples of four bytes, and GL's default
    // pack alignment adds no padding.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    g_gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    // Both attribute arrays stay enabled, as the graphics set them up.
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFrameBuffer));
    g_gl.DeleteFramebuffers(1, &frameBuffer);
    // Goes through g_gl too, so a DeletedTextures alive during this call also records the target's
    // name.
    g_gl.DeleteTextures(1, &target);
    g_gl.Viewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    ShaderProgram::release();
    // The painter skips binding a texture it believes is bound, so the real binding must match its
    // record again.
    g_gl.BindTexture(GL_TEXTURE_2D, currentPainter ? currentPainter->getBoundTextureId() : 0);
    return pixels;
}
