/*
 * Places the glyphs of one text and keeps the result for repeated drawing. layout does the work
 * once and needs no GL; prepare adds the GL buffers and so belongs on the drawing thread. quadRuns
 * depends on the quad ends that layout fills in.
 */
#include "textlayout.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<uint64_t> g_layouts{0};

} // namespace

// The font must not be null. Its texture is kept separately because layout lets the font go.
TextLayout::TextLayout(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align)
    : m_font(font), m_text(text), m_fontId(font->id), m_size(size), m_align(align), m_texture(font->texture)
{
}

void TextLayout::layout()
{
    if(!m_font)
        return;
    Rect rect;
    rect.setCoords(0, 0, m_size.width() - 1, m_size.height() - 1);
    m_font->fillTextCoords(m_coords, m_text, rect, Fw::AlignmentFlag(m_align), &m_glyphQuadEnds);
    // Releasing the font also marks the layout as done, so later calls return at the top.
    m_font = nullptr;
    ++g_layouts;
}

void TextLayout::prepare()
{
    layout();
    // Drawn as they are from now on: big texts from GL buffers.
    m_coords.setShared();
    m_coords.vertices()->cache();
    m_coords.texCoords()->cache();
}

ColorRuns TextLayout::quadRuns(const ColorRuns& colors) const
{
    ColorRuns runs;
    runs.reserve(colors.size());
    const int printable = int(m_glyphQuadEnds.size());
    for(const auto& [end, color] : colors) {
        // With quad ends {1, 1, 2}, where the second character draws nothing, a run ending at 2
        // maps to 1, and one ending at 9 is cut to 3 and maps to 2. Ends of 0 or less give 0.
        const int characters = std::min(end, printable);
        runs.emplace_back(characters > 0 ? m_glyphQuadEnds[size_t(characters - 1)] : 0, color);
    }
    return runs;
}

uint64_t TextLayout::layoutCount() { return g_layouts; }
