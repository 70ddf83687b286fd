/*
 * Keeps a text, its colour runs and its measured size in step, so that drawing can reuse an
 * earlier layout. The setters and wrapText change the text, runs or font and then call update(),
 * which drops the remembered layout and measures again. draw() queues plain text into
 * currentDrawQueue together with that layout, while text with runs goes to the font's own coloured
 * drawing.
 */
#include "cachedtext.h"
#include "drawqueue.h"
#include "fontmanager.h"

#include <framework/stdext/cast.h>

const std::string CachedText::s_noShader;

CachedText::CachedText() : m_font(g_fonts.getDefaultFont()) {}

void CachedText::setText(const std::string& text)
{
    m_colors.clear();
    m_text = text;
    update();
}

void CachedText::setColoredText(const std::vector<std::string>& parts)
{
    m_text.clear();
    m_colors.clear();
    int printable = 0;
    // Stepping by two with i + 1 in range leaves out a last piece that has no colour.
    for(size_t i = 0; i + 1 < parts.size(); i += 2) {
        Color color;
        if(!stdext::safe_cast(std::string_view(parts[i + 1]), color))
            color = Color::white;
        m_text += parts[i];
        // Control bytes such as line breaks stay in the text but do not count: "Hi\n" in red, then
        // "yo" in blue, gives the runs (2, red) and (4, blue).
        for(const char c : parts[i])
            printable += uint8_t(c) >= 32;
        m_colors.emplace_back(printable, color);
    }
    update();
}

void CachedText::setFont(const BitmapFontPtr& font)
{
    m_font = font;
    update();
}

void CachedText::wrapText(int maxWidth)
{
    if(!m_font)
        return;
    m_text = m_font->wrapText(m_text, maxWidth, m_colors.empty() ? nullptr : &m_colors);
    update();
}

void CachedText::update()
{
    // The remembered layout belongs to the old text or font, so it goes even when no font is left
    // to measure with; m_textSize then keeps its last value.
    m_layout.forget();
    if(m_font)
        m_font->layoutGlyphs(m_text, Fw::AlignTopLeft, &m_textSize);
}

void CachedText::draw(const Rect& rect, const Color& color, const std::string& shader)
{
    if(!m_font)
        return;
    if(m_colors.empty()) {
        if(currentDrawQueue)
            currentDrawQueue->addText(m_font, m_text, rect, Fw::AlignCenter, color, false, shader, &m_layout);
    } else {
        m_font->drawColoredText(m_text, rect, Fw::AlignCenter, m_colors);
    }
}
