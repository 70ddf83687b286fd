/*
 * Gives painter tests a known painter state, a frame buffer of their own, small textures and a
 * tolerant comparison of pixels. A test calls bindTarget, draws and then calls pixel, which needs
 * m_target to exist and still be bound.
 */
#include "painterfixture.h"

#include <framework/graphics/glconstants.h>

#include <cstdlib>

void PainterTest::SetUp()
{
    GlTest::SetUp();
    // Other tests draw behind the painter's back: forget what it believes is bound.
    painter().resetState();
    painter().setResolution(Size(64, 64));
}

void PainterTest::TearDown()
{
    // The target goes before the checks, as a frame buffer still bound would fail them.
    // GlTest::TearDown comes last, so its poll also runs deletions posted by dropping the target.
    if(m_target) {
        m_target->release();
        m_target = nullptr;
    }
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), 0u);
    EXPECT_EQ(painter().getSavedStateCount(), 0);
    GlTest::TearDown();
}

void PainterTest::bindTarget(int width, int height, const Rgba& clear)
{
    m_target = FrameBuffer::create();
    m_target->resize(Size(width, height));
    m_target->bind();
    g_gl.ClearColor(float(clear[0]) / 255, float(clear[1]) / 255, float(clear[2]) / 255, float(clear[3]) / 255);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
}

Rgba PainterTest::pixel(int x, int y) const
{
    uint8_t p[4] = {};
    const int height = m_target->getSize().height();
    // GL counts rows from the bottom: in a target 32 high, painter row 5 is GL row 32 - 1 - 5 =
    // 26.
    g_gl.ReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

TexturePtr solidTexture(int width, int height, const Rgba& color)
{
    ImagePtr image(new Image(Size(width, height)));
    for(size_t i = 0; i < image->getPixels().size(); i += 4)
        for(size_t c = 0; c < 4; ++c)
            image->getPixels()[i + c] = uint8_t(color[c]);
    return TexturePtr(new Texture(image));
}

TexturePtr quadrantTexture()
{
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return TexturePtr(new Texture(ImagePtr(new Image(Size(2, 2), 4, pixels))));
}

// Both corners belong to the rectangle: (0, 0, 7, 7) covers 8 x 8 pixels.
Rect corners(int x1, int y1, int x2, int y2)
{
    Rect r;
    r.setCoords(x1, y1, x2, y2);
    return r;
}

::testing::AssertionResult near(const Rgba& actual, const Rgba& expected)
{
    // A difference of exactly 2 still passes, in alpha as in the colours.
    for(size_t c = 0; c < 4; ++c)
        if(std::abs(actual[c] - expected[c]) > 2)
            return ::testing::AssertionFailure() << "pixel (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                                 << actual[3] << ") is not near (" << expected[0] << ", " << expected[1] << ", "
                                                 << expected[2] << ", " << expected[3] << ")";
    return ::testing::AssertionSuccess();
}
