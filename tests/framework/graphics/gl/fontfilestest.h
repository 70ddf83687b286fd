/*
 * Prepares a bar image on disk and an off-screen target, so that font tests can import, draw and
 * read back pixels. SetUp empties the global font list and encodes the image; a test then writes a
 * description naming it, imports it and binds a target before drawing.
 */
#pragma once

// GL tests with the bar font's image written under fonts/, drawing into a
// frame buffer of the test's own.
#include "filestest.h"
#include "painterfixture.h"

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/pngcodec.h>
#include <framework/graphics/textrendercache.h>
#include <framework/graphics/texturemanager.h>

#include "framework/graphics/fontfixture.h"

#include <sstream>

class FontFilesTest : public GlFilesTest
{
protected:
    void SetUp() override
    {
        GlFilesTest::SetUp();
        currentPainter->resetState();
        g_fonts.clearFonts();
        std::ostringstream png;
        const ImagePtr image = fontfixture::glyphImage();
        encodePng(png, image->getWidth(), image->getHeight(), 4, image->getPixelData());
        write("fonts/bars.png", png.str());
    }
    void TearDown() override
    {
        // A test that has released its target itself sets it to null first.
        if(m_target)
            m_target->release();
        m_target = nullptr;
        currentDrawQueue.reset();
        // The caches are global and are emptied before the base class finishes the GL test.
        TextRenderCache::clear();
        g_fonts.clearFonts();
        g_textures.clearCache();
        GlFilesTest::TearDown();
    }

    // A description over fonts/bars.png; `extra` lines are added to the "Font" node.
    void writeFont(const std::string& file, const std::string& name, const std::string& extra = "")
    {
        // Extra lines need two spaces of indentation and a line end each, or they fall outside the
        // node.
        write(file, "Font\n  name: " + name + "\n  texture: bars\n  glyph-size: 8 14\n  height: 12\n" + extra);
    }

    void bindTarget(int width, int height)
    {
        m_target = FrameBuffer::create();
        m_target->resize(Size(width, height));
        m_target->bind();
        g_gl.ClearColor(0, 0, 0, 0);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    Rgba pixel(int x, int y) const
    {
        uint8_t p[4] = {};
        // GL counts rows from the bottom: in a target 32 high, y = 0 reads row 31.
        g_gl.ReadPixels(x, m_target->getSize().height() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    FrameBufferPtr m_target;
};
