#pragma once

#include "bitmapfont.h"
#include "textrendercache.h"

#include <string>
#include <vector>

// A text that a game object keeps with its font, optional colour runs and
// measured size, queued for drawing with one call.
class CachedText
{
public:
    CachedText();

    void setText(const std::string& text);
    // Pairs of strings: a piece of text, then the name or "#" form of its colour.
    void setColoredText(const std::vector<std::string>& parts);
    void setFont(const BitmapFontPtr& font);
    // Breaks the lines to fit maxWidth pixels, the colour runs following their
    // characters; nothing without a font.
    void wrapText(int maxWidth);

    const std::string& getText() const { return m_text; }
    const ColorRuns& getColors() const { return m_colors; }
    const BitmapFontPtr& getFont() const { return m_font; }
    const Size& getTextSize() const { return m_textSize; }

    // Centred in rect; coloured text ignores color and shader.
    void draw(const Rect& rect, const Color& color, const std::string& shader);
    void draw(const Rect& rect, const Color& color = Color::white) { draw(rect, color, s_noShader); }

private:
    static const std::string s_noShader;

    void update();

    std::string m_text;
    // Each run ends before the printable character (byte 32 and above) of its count.
    ColorRuns m_colors;
    Size m_textSize{-1, -1};
    BitmapFontPtr m_font;
    // The layout of the last draw, found again until the font or text changes.
    TextRenderCache::Reuse m_layout;
};
