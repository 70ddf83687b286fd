#pragma once

#include "bitmapfont.h"
#include "drawcoords.h"
#include "texture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One text of one font, size and alignment, laid out for drawing on its first
// use. What it describes is fixed at construction and may be read from any
// thread; the layout is made and read on the drawing thread.
class TextLayout
{
public:
    TextLayout(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align);

    bool describes(int fontId, const std::string& text, const Size& size, int align) const
    {
        return m_fontId == fontId && m_size == size && m_align == align && m_text == text;
    }
    const std::string& text() const { return m_text; }
    const Size& size() const { return m_size; }
    int align() const { return m_align; }
    const TexturePtr& texture() const { return m_texture; }

    // Fills the coordinates from the font once; needs no GL.
    void layout();
    bool isLaidOut() const { return !m_font; }
    // The layout, then the coordinates moved to GL buffers.
    void prepare();
    const DrawCoords& coords() const { return m_coords; }
    // The colour runs over printable characters as runs over the glyph quads drawn.
    ColorRuns quadRuns(const ColorRuns& colors) const;

    // Texts laid out since the program started.
    static uint64_t layoutCount();

private:
    // Held until the layout is made.
    BitmapFontPtr m_font;
    const std::string m_text;
    const int m_fontId;
    const Size m_size;
    const int m_align;
    const TexturePtr m_texture;
    DrawCoords m_coords;
    // For each printable character, the quads drawn up to and including it.
    std::vector<int> m_glyphQuadEnds;
};

using TextLayoutPtr = std::shared_ptr<TextLayout>;
