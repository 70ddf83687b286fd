#pragma once

#include "glfixture.h"

#include <framework/graphics/framebuffer.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painter.h>

#include <array>
#include <cstdint>
#include <vector>

using Rgba = std::array<int, 4>;

// A test that draws with the painter into a frame buffer of its own.
class PainterTest : public GlTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Binds a fresh w x h target cleared to `clear`; released by TearDown.
    void bindTarget(int width, int height, const Rgba& clear = {0, 0, 0, 0});
    // The target's pixel at painter coordinates (y down).
    Rgba pixel(int x, int y) const;

    Painter& painter() { return *currentPainter; }
    FrameBufferPtr m_target;
};

// A texture of one colour.
TexturePtr solidTexture(int width, int height, const Rgba& color);
// A 2 x 2 texture: red, green on the top row; blue, white below.
TexturePtr quadrantTexture();

Rect corners(int x1, int y1, int x2, int y2);

// Pixels within llvmpipe's rounding of each other.
::testing::AssertionResult near(const Rgba& actual, const Rgba& expected);
