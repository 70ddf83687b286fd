/*
 * Keeps a widget's text, wraps it, fits the widget to it and draws it. The setters store a
 * property and end in updateText, which rebuilds m_drawnText from m_text and may change the
 * widget's rectangle. Drawing and measuring use m_drawnText, so a change to m_text, the font or
 * the wrapping shows only after updateText has run. Colour runs follow the same path, from
 * m_coloredText to m_drawnColoredText.
 */
#include "uiwidget.h"

#include <framework/markup/vkmlnode.h>
#include <framework/stdext/string.h>

void UIWidget::applyTextStyle(const VKMLNodePtr& styleNode)
{
    for(const VKMLNodePtr& node : styleNode->children()) {
        if(!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if(tag == "text")
            setText(node->value<std::string>(), false);
        else if(tag == "text-align")
            setTextAlign(Fw::alignmentFromText(node->value<std::string>()));
        else if(tag == "text-offset")
            setTextOffset(node->value<Point>());
        else if(tag == "text-wrap")
            setTextWrap(node->value<bool>());
        else if(tag == "text-auto-resize")
            setTextAutoResize(node->value<bool>());
        else if(tag == "text-horizontal-auto-resize")
            setTextHorizontalAutoResize(node->value<bool>());
        else if(tag == "text-vertical-auto-resize")
            setTextVerticalAutoResize(node->value<bool>());
        else if(tag == "text-only-upper-case") {
            m_textOnlyUpperCase = node->value<bool>();
            // Runs the stored text through setText again to apply the flag. Turning the flag off
            // does not bring lower case back, because m_text already holds the converted text.
            setText(m_text, false);
        } else if(tag == "font")
            setFont(node->value<std::string>());
        else if(tag == "shadow")
            setShadow(node->value<bool>());
    }
}

void UIWidget::setText(const std::string& text, bool dontFireLuaCall)
{
    // A copy, since the argument can be m_text itself, as in applyTextStyle.
    std::string newText = text;
    if(m_textOnlyUpperCase)
        stdext::toupper(newText);

    // The colours go even when the text is unchanged, so setting the same string turns coloured
    // text plain.
    m_coloredText.clear();
    m_drawnColoredText.clear();
    if(newText == m_text)
        return;

    const std::string oldText = m_text;
    m_text = newText;
    updateText();
    if(!dontFireLuaCall)
        onTextChange(m_text, oldText);
}

// Takes text and colour in turn; a last text without a colour is dropped. A run stores the
// printable count up to its end, not its own length: "Hi " and then "you" give 3 and 6.
void UIWidget::setColoredText(const std::vector<std::string>& texts, bool dontFireLuaCall)
{
    m_coloredText.clear();
    m_drawnColoredText.clear();

    std::string text;
    int printable = 0;
    for(size_t i = 0; i + 1 < texts.size(); i += 2) {
        Color color = Color::white;
        if(!stdext::text_reader<Color>::read(texts[i + 1], color))
            color = Color::white;
        text += texts[i];
        for(const char c : texts[i])
            if(static_cast<unsigned char>(c) >= 32)
                ++printable;
        m_coloredText.emplace_back(printable, color);
    }
    if(m_textOnlyUpperCase)
        stdext::toupper(text);

    const std::string oldText = m_text;
    m_text = text;
    updateText();
    if(!dontFireLuaCall)
        onTextChange(m_text, oldText);
}

void UIWidget::setTextAlign(Fw::AlignmentFlag align)
{
    m_textAlign = align;
    updateText();
}

void UIWidget::setTextOffset(const Point& offset)
{
    m_textOffset = offset;
    updateText();
}

void UIWidget::setTextWrap(bool wrap)
{
    m_textWrap = wrap;
    updateText();
}

void UIWidget::setTextAutoResize(bool autoResize)
{
    m_textHorizontalAutoResize = autoResize;
    m_textVerticalAutoResize = autoResize;
    updateText();
}

void UIWidget::setTextHorizontalAutoResize(bool autoResize)
{
    m_textHorizontalAutoResize = autoResize;
    updateText();
}

void UIWidget::setTextVerticalAutoResize(bool autoResize)
{
    m_textVerticalAutoResize = autoResize;
    updateText();
}

void UIWidget::setFont(const std::string& fontName)
{
    m_font = g_fonts.getFont(fontName);
    updateText();
    onFontChange(fontName);
}

Size UIWidget::getTextSize() const
{
    Size size;
    if(m_font)
        m_font->layoutGlyphs(m_drawnText, Fw::AlignTopLeft, &size);
    return size;
}

// Takes the size of the text alone, without the padding and offset that updateText adds.
void UIWidget::resizeToText()
{
    setRect(Rect(m_rect.topLeft(), getTextSize()));
}

void UIWidget::updateText()
{
    m_drawnColoredText = m_coloredText;
    // Wrapping gets its own copy of the colour runs to work on, so m_coloredText stays matched to
    // m_text for the next call.
    if(m_textWrap && m_rect.isValid() && m_font)
        m_drawnText = m_font->wrapText(m_text, m_rect.width() - m_textOffset.x, &m_drawnColoredText, false);
    else
        m_drawnText = m_text;

    if(m_rect.isValid() && !m_textHorizontalAutoResize && !m_textVerticalAutoResize)
        return;

    const Size textSize = getTextSize();
    int width = m_rect.width();
    // Wrapped text keeps a positive width, since the lines were broken to fit it. Otherwise
    // paddings of 2 and 2, a text 50 wide and an offset of 3 give 57.
    if(width <= 0 || (m_textHorizontalAutoResize && !m_textWrap))
        width = m_paddingLeft + m_paddingRight + textSize.width() + m_textOffset.x;
    int height = m_rect.height();
    if(height <= 0 || m_textVerticalAutoResize)
        height = m_textOffset.y + m_paddingBottom + m_paddingTop + textSize.height();
    setRect(Rect(m_rect.topLeft(), width, height));
}

void UIWidget::drawText(const Rect& screenRect)
{
    if(m_drawnText.empty() || m_color.a <= 0.0f || !m_font)
        return;

    Rect textRect;
    textRect.setCoords(screenRect.left() + m_textOffset.x, screenRect.top() + m_textOffset.y, screenRect.right(),
                       screenRect.bottom());
    // The coloured call takes no widget colour, shadow or shader, though a fully transparent
    // m_color has already hidden both kinds above.
    if(m_drawnColoredText.empty())
        m_font->drawText(m_drawnText, textRect, m_textAlign, m_color, m_shadow, m_textShader);
    else
        m_font->drawColoredText(m_drawnText, textRect, m_textAlign, m_drawnColoredText);
}
