/*
 * Checks the painter in two ways: by the pixels it leaves in a frame buffer, and by the GL calls
 * it issues. A pixel test calls bindTarget, draws, and compares pixel() with near. A call test
 * puts a GlCallRecorder on an entry of g_gl and looks at the count or the arguments. The painter
 * remembers its state and skips calls that change nothing, so a recorder has to start after any
 * set-up that should not be counted, and the order of the painter calls decides the result.
 */
#include "painterfixture.h"

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/graphics.h>

#include <cmath>
#include <numbers>
#include <thread>

namespace {

// The rectangle's ends are inclusive, so 4 to 11 is 8 pixels a side and each texel of the 2 x 2
// texture fills 4 x 4 of them. Columns 4 to 7 show the left texels and 8 to 11 the right ones,
// while 3 and 12 lie just outside.
TEST_F(PainterTest, TexturedRectLandsTopRowFirstInAFrameBuffer)
{
    bindTarget(32, 32);
    painter().drawTexturedRect(corners(4, 4, 11, 11), quadrantTexture(), corners(0, 0, 1, 1));

    EXPECT_TRUE(near(pixel(5, 5), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(10, 5), {0, 255, 0, 255}));
    EXPECT_TRUE(near(pixel(5, 10), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(10, 10), {255, 255, 255, 255}));
    EXPECT_TRUE(near(pixel(3, 3), {0, 0, 0, 0}));
    EXPECT_TRUE(near(pixel(12, 12), {0, 0, 0, 0}));
    EXPECT_EQ(painter().getDrawCalls() > 0, true);
}

TEST_F(PainterTest, RotatesAboutAPoint)
{
    bindTarget(64, 64);
    painter().rotate(30, 20, std::numbers::pi_v<float> / 2);
    // A bar 10 wide and 2 high from (30, 20) turns a quarter clockwise: it now hangs down.
    painter().drawTexturedRect(corners(30, 20, 39, 21), solidTexture(1, 1, {255, 255, 0, 255}), corners(0, 0, 0, 0));

    // The bar's edges run from x 30 to 40 and y 20 to 22. Turned about (30, 20), they run from x
    // 28 to 30 and y 20 to 30, so column 29 is filled down to row 29. (35, 20) was covered only
    // before the turn, and (29, 32) lies past the bar's end.
    EXPECT_TRUE(near(pixel(29, 25), {255, 255, 0, 255}));
    EXPECT_TRUE(near(pixel(29, 29), {255, 255, 0, 255}));
    EXPECT_TRUE(near(pixel(35, 20), {0, 0, 0, 0}));
    EXPECT_TRUE(near(pixel(29, 32), {0, 0, 0, 0}));
}

TEST_F(PainterTest, TransformOperationsOnTheStoredRows)
{
    painter().translate(3, 4);
    const Matrix3& m = painter().getTransformMatrix();
    // (0, 0) maps through GL's column reading of the stored rows.
    EXPECT_EQ(m(2, 0), 3.0f);
    EXPECT_EQ(m(2, 1), 4.0f);

    // A copy, since m is a reference and may follow the painter's own matrix through the calls
    // below.
    const Matrix3 before = m;
    painter().rotate(0.0f);
    EXPECT_EQ(painter().getTransformMatrix(), before);

    painter().pushTransformMatrix();
    painter().rotate(1.0f);
    painter().popTransformMatrix();
    EXPECT_EQ(painter().getTransformMatrix(), before);
}

struct BlendCase
{
    int mode;
    Rgba expected;
};

class CompositionModes : public PainterTest, public ::testing::WithParamInterface<BlendCase>
{
};

// Half-transparent red over opaque blue.
TEST_P(CompositionModes, BlendAsTheirFactorsSay)
{
    bindTarget(8, 8, {0, 0, 255, 255});
    painter().setCompositionMode(GetParam().mode);
    painter().drawTexturedRect(corners(0, 0, 7, 7), solidTexture(1, 1, {255, 0, 0, 128}), corners(0, 0, 0, 0));
    EXPECT_TRUE(near(pixel(3, 3), GetParam().expected));
}

// The source alpha 128 is about half. Blend gives red 255 x 0.5 = 128 and leaves blue 255 x 0.5 =
// 127. Replace stores the source as it is, its alpha included. Add ends with both red and blue
// full. Modulate is the product of each channel: red 255 x 0 and blue 0 x 255 vanish, and alpha is
// 128 x 255 / 255 = 128. Multiply matches that product plus the target times the remaining half:
// blue 0 + 127, alpha 128 + 127.
INSTANTIATE_TEST_SUITE_P(Painter, CompositionModes,
                         ::testing::Values(BlendCase{Painter::CompositionMode_Blend, {128, 0, 127, 255}},
                                           BlendCase{Painter::CompositionMode_Replace, {255, 0, 0, 128}},
                                           BlendCase{Painter::CompositionMode_Add, {255, 0, 255, 255}},
                                           BlendCase{Painter::CompositionMode_Multiply, {0, 0, 127, 255}},
                                           BlendCase{Painter::CompositionMode_Modulate, {0, 0, 0, 128}}));

// The clip's corners are inclusive: (15, 11) is still drawn, while row 12 and column 7 are not.
TEST_F(PainterTest, ClipRectLimitsDrawingAndAnInvalidOneLiftsIt)
{
    bindTarget(32, 32);
    const TexturePtr white = solidTexture(1, 1, {255, 255, 255, 255});
    painter().setClipRect(corners(8, 4, 15, 11));
    painter().drawTexturedRect(corners(0, 0, 31, 31), white, corners(0, 0, 0, 0));
    EXPECT_TRUE(near(pixel(8, 4), {255, 255, 255, 255}));
    EXPECT_TRUE(near(pixel(15, 11), {255, 255, 255, 255}));
    EXPECT_TRUE(near(pixel(7, 4), {0, 0, 0, 0}));
    EXPECT_TRUE(near(pixel(8, 12), {0, 0, 0, 0}));

    painter().setClipRect(Rect());
    painter().drawTexturedRect(corners(0, 0, 31, 31), white, corners(0, 0, 0, 0));
    // This pixel lay outside the earlier clip, so white here means that the clip is gone.
    EXPECT_TRUE(near(pixel(0, 31), {255, 255, 255, 255}));
}

// Releasing a frame buffer goes back to the one bound before it, with that one's resolution, so
// releases must come in the reverse order of the binds. The last one leads back to the window,
// which GL knows as frame buffer 0.
TEST_F(PainterTest, NestedFrameBuffersReturnToTheWindow)
{
    const FrameBufferPtr outer = FrameBuffer::create(), inner = FrameBuffer::create();
    outer->resize(Size(16, 16));
    inner->resize(Size(8, 4));
    auto bound = [] {
        // Starts at a value that is no frame buffer name, so a query that wrote nothing would not
        // pass for the window's 0.
        GLint name = -1;
        g_gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
        return uint32_t(name);
    };

    outer->bind();
    EXPECT_EQ(painter().getResolution(), Size(16, 16));
    inner->bind();
    EXPECT_EQ(bound(), inner->getId());
    EXPECT_EQ(painter().getResolution(), Size(8, 4));
    inner->release();
    EXPECT_EQ(bound(), outer->getId());
    EXPECT_EQ(painter().getResolution(), Size(16, 16));
    outer->release();
    EXPECT_EQ(bound(), 0u);
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), 0u);
    EXPECT_EQ(painter().getResolution(), Size(64, 64));
    EXPECT_EQ(painter().getProjectionMatrix(), Painter::projectionFor(Size(64, 64)));
}

TEST_F(PainterTest, ResizeKeepsTheTextureOfTheSameSize)
{
    const FrameBufferPtr frameBuffer = FrameBuffer::create();
    frameBuffer->setSmooth(false);
    frameBuffer->resize(Size(4, 4));
    // Holding the first texture keeps its address in use, so an equal pointer after the next
    // resize really means the same object.
    const TexturePtr first = frameBuffer->getTexture();
    // The frame buffer's smooth setting is not carried over to the texture's own flag.
    EXPECT_TRUE(first->isSmooth());
    EXPECT_TRUE(first->isUpsideDown());
    frameBuffer->resize(Size(4, 4));
    EXPECT_EQ(frameBuffer->getTexture(), first);
    frameBuffer->resize(Size(5, 4));
    EXPECT_NE(frameBuffer->getTexture()->getSerial(), first->getSerial());
}

// An upload outside the painter binds the new texture on unit 0.
TEST_F(PainterTest, UploadsElsewhereDoNotChangeWhatThePainterDraws)
{
    bindTarget(16, 16);
    const TexturePtr red = solidTexture(1, 1, {255, 0, 0, 255});
    painter().drawTexturedRect(corners(0, 0, 3, 3), red, corners(0, 0, 0, 0));
    // The painter is given red both times and sees no change of its own, so the second rectangle
    // is red only if the binding disturbed here is put right before the draw.
    FrameBuffer::create()->resize(Size(4, 4));
    painter().drawTexturedRect(corners(8, 0, 11, 3), red, corners(0, 0, 0, 0));
    EXPECT_TRUE(near(pixel(9, 1), {255, 0, 0, 255}));
}

// Exact GL calls.

TEST_F(PainterTest, SameTextureBindsOnceAndNoTextureNeverUnbinds)
{
    const TexturePtr texture = solidTexture(1, 1, {1, 2, 3, 4});
    // Updated before the recorder starts, so that a bind made by the upload is not counted.
    texture->update();
    GlCallRecorder<&GLFunctions::BindTexture> binds;
    painter().setTexture(texture);
    painter().setTexture(texture);
    painter().setTexture(nullptr);
    ASSERT_EQ(binds.count(), 1u);
    // Element 0 of the recorded call is the target, element 1 the texture name.
    EXPECT_EQ(std::get<1>(binds.calls()[0]), texture->getId());
    EXPECT_FALSE(painter().getTexture());
}

TEST_F(PainterTest, CompositionModesIssueTheirBlendCallsOnlyOnChange)
{
    GlCallRecorder<&GLFunctions::BlendFunc> blendFunc;
    GlCallRecorder<&GLFunctions::BlendFuncSeparate> blendFuncSeparate;
    // Blend is already in force after the reset in SetUp, so setting it again issues nothing.
    painter().setCompositionMode(Painter::CompositionMode_Blend);
    EXPECT_EQ(blendFunc.count() + blendFuncSeparate.count(), 0u);

    // The number is kept as the current mode although no blend call goes with it.
    painter().setCompositionMode(9);
    EXPECT_EQ(painter().getCompositionMode(), 9);
    EXPECT_EQ(blendFunc.count() + blendFuncSeparate.count(), 0u);

    painter().setCompositionMode(Painter::CompositionMode_Replace);
    ASSERT_EQ(blendFunc.count(), 1u);
    EXPECT_EQ(blendFunc.calls()[0], std::make_tuple(GLenum(GL_ONE), GLenum(GL_ZERO)));
}

// Columns 10 to 109 make a width of 100 and rows 20 to 69 a height of 50. GL counts from the
// bottom, so the lower edge is at 600 - 69 - 1 = 530. Repeating the same clip issues nothing.
// Lifting it sets the scissor to the whole 800 x 600 and disables the test once.
TEST_F(PainterTest, ScissorCountsRowsFromTheBottom)
{
    painter().setResolution(Size(800, 600));
    GlCallRecorder<&GLFunctions::Scissor> scissor;
    GlCallRecorder<&GLFunctions::Disable> disable;
    painter().setClipRect(corners(10, 20, 109, 69));
    painter().setClipRect(corners(10, 20, 109, 69));
    painter().setClipRect(Rect());
    ASSERT_EQ(scissor.count(), 2u);
    EXPECT_EQ(scissor.calls()[0], std::make_tuple(10, 530, 100, 50));
    EXPECT_EQ(scissor.calls()[1], std::make_tuple(0, 0, 800, 600));
    ASSERT_EQ(disable.count(), 1u);
    EXPECT_EQ(std::get<0>(disable.calls()[0]), GLenum(GL_SCISSOR_TEST));
}

// Places one-pixel rectangles side by side on row 0; each adds six vertices, two triangles.
DrawCoords quads(int count)
{
    DrawCoords coords;
    for(int i = 0; i < count; ++i)
        coords.addRect(corners(i, 0, i, 0), corners(0, 0, 0, 0));
    return coords;
}

// Runs end where the coordinates do: a coloured text cut by its rectangle
// has fewer glyph quads than its runs count.
TEST_F(PainterTest, ColourRunsAreDrawRangesCutAtTheVertexCount)
{
    const TexturePtr texture = solidTexture(1, 1, {255, 255, 255, 255});
    struct Case
    {
        int quads;
        ColorRuns runs;
        std::vector<std::tuple<GLenum, GLint, GLsizei>> draws;
    };
    // A run's number is the quad it ends before, not its length. With 5 quads, red covers quads 0
    // and 1 (12 vertices from 0) and blue quads 2 to 4 (18 from 12). With 3 quads blue is cut to 6
    // vertices. With 2 quads nothing is left for blue and green, and they issue no draw at all.
    const std::vector<Case> cases = {
        {5, {{2, Color::red}, {5, Color::blue}}, {{GL_TRIANGLES, 0, 12}, {GL_TRIANGLES, 12, 18}}},
        {3, {{2, Color::red}, {5, Color::blue}}, {{GL_TRIANGLES, 0, 12}, {GL_TRIANGLES, 12, 6}}},
        {2, {{2, Color::red}, {5, Color::blue}, {9, Color::green}}, {{GL_TRIANGLES, 0, 12}}},
    };
    for(const Case& c : cases) {
        // The program's colour is the painter's before the runs set theirs.
        painter().drawTextureCoords(quads(1), texture);
        GlCallRecorder<&GLFunctions::DrawArrays> draws;
        GlCallRecorder<&GLFunctions::Uniform4f> colours;
        painter().resetDrawCounters();
        painter().drawTextureCoords(quads(c.quads), texture, &c.runs);
        EXPECT_EQ(draws.calls(), c.draws) << c.quads << " quads";
        // One colour is sent for each run that is really drawn.
        EXPECT_EQ(colours.count(), c.draws.size());
        // The painter's counter takes the whole call as one draw, however many DrawArrays its runs
        // need.
        EXPECT_EQ(painter().getDrawCalls(), 1u);
        EXPECT_EQ(painter().getDrawVertices(), uint32_t(c.quads * 6));
    }
}

// Six vertices stay in client memory, while 24 get one hardware buffer for positions and one for
// texture coordinates. The limit between them is not pinned down here.
TEST_F(PainterTest, LargeArraysDrawFromHardwareBuffers)
{
    const TexturePtr texture = solidTexture(1, 1, {255, 255, 255, 255});
    const DrawCoords small = quads(1), large = quads(4);
    painter().drawTextureCoords(small, texture);
    painter().drawTextureCoords(large, texture);
    EXPECT_EQ(small.vertices()->getHardwareBuffer(), nullptr);
    ASSERT_NE(large.vertices()->getHardwareBuffer(), nullptr);
    ASSERT_NE(large.texCoords()->getHardwareBuffer(), nullptr);
    EXPECT_TRUE(large.isShared());

    // The buffer is left unbound, so later client arrays are read from memory.
    GLint bound = -1;
    g_gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(PainterTest, HardwareBuffersAreDeletedAtTheNextGraphicsPoll)
{
    auto coords = std::make_unique<DrawCoords>(quads(4));
    painter().drawTextureCoords(*coords, solidTexture(1, 1, {255, 255, 255, 255}));
    GlCallRecorder<&GLFunctions::DeleteBuffers> deletes;
    // The coordinates die on a thread without a current GL context, where the buffers cannot be
    // deleted directly. The deletion is posted instead, and join makes sure of that before the
    // counts are read.
    std::thread([&] { coords.reset(); }).join();
    EXPECT_EQ(deletes.count(), 0u);
    graphicsDispatcher.poll();
    EXPECT_EQ(deletes.count(), 2u) << "the vertices' and the texture coordinates' buffers";
}

TEST_F(PainterTest, SaveAndRestoreReapplyOnlyWhatDiffers)
{
    painter().setResolution(Size(40, 30));
    painter().setCompositionMode(Painter::CompositionMode_Add);
    painter().setColor(Color::red);
    const Matrix3 projection = painter().getProjectionMatrix();

    GlCallRecorder<&GLFunctions::BlendFunc> blendFunc;
    GlCallRecorder<&GLFunctions::Scissor> scissor;
    GlCallRecorder<&GLFunctions::ColorMask> colorMask;
    painter().saveAndResetState();
    EXPECT_EQ(painter().getCompositionMode(), Painter::CompositionMode_Blend);
    EXPECT_EQ(painter().getColor(), Color::white);
    painter().restoreSavedState();

    EXPECT_EQ(painter().getCompositionMode(), Painter::CompositionMode_Add);
    EXPECT_EQ(painter().getColor(), Color::red);
    EXPECT_EQ(painter().getResolution(), Size(40, 30));
    EXPECT_EQ(painter().getProjectionMatrix(), projection);
    // The composition mode differs between the two states and costs a blend call. The clip and the
    // colour mask are the same in both, so they cost none.
    EXPECT_EQ(blendFunc.count(), 1u);
    EXPECT_EQ(scissor.count(), 0u);
    EXPECT_EQ(colorMask.count(), 0u);
}

// Exactly MaxSavedStates levels are accepted. One more is logged and not counted, so the same
// number of restores ends balanced, as TearDown requires.
TEST_F(PainterTest, UnbalancedSavedStatesAreRefusedWithAnError)
{
    std::string log = capturedLog([&] { painter().restoreSavedState(); });
    EXPECT_NE(log.find("no saved state to restore"), std::string::npos);
    EXPECT_EQ(painter().getSavedStateCount(), 0);

    for(int i = 0; i < Painter::MaxSavedStates; ++i)
        painter().saveAndResetState();
    log = capturedLog([&] { painter().saveAndResetState(); });
    EXPECT_NE(log.find("nested too deep"), std::string::npos);
    EXPECT_EQ(painter().getSavedStateCount(), Painter::MaxSavedStates);
    for(int i = 0; i < Painter::MaxSavedStates; ++i)
        painter().restoreSavedState();
}

TEST_F(PainterTest, GraphicsBroughtUpThePainterAndItsObjects)
{
    EXPECT_FALSE(g_graphics.getRenderer().empty());
    EXPECT_GE(g_graphics.getMaxTextureSize(), Graphics::MinMaxTextureSize);
    EXPECT_TRUE(FrameBuffer::getScratch());
    for(int i = 0; i < Painter::DefaultProgramCount; ++i)
        EXPECT_TRUE(painter().getDefaultProgram(Painter::DefaultProgram(i)));
    // The new resolution stays with the painter until the next test's SetUp sets 64 x 64 again.
    g_graphics.resize(Size(50, 40));
    EXPECT_EQ(painter().getResolution(), Size(50, 40));
}

} // namespace
