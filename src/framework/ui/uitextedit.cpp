/*
 * Lays out, scrolls, clips and draws an editable text with its placeholder, selection and cursor.
 * Text, size and style changes lead to layoutText, which turns the displayed text into one screen
 * rectangle and one texture rectangle per character and marks the cached coordinates dirty.
 * drawSelf later rebuilds those caches when needed and queues them. Both sides index by character,
 * so the displayed text, the glyph arrays and the cursor must agree: the cursor counts the
 * characters before it, and its glyph is the one at m_cursorPos - 1.
 */
#include "uitextedit.h"
#include "uiluafield.h"

#include <framework/core/clock.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/fontmanager.h>
#include <framework/markup/vkmlnode.h>

#include <algorithm>
#include <cmath>

namespace {

// Just a color with all four channels near zero counts as invisible. Opaque black passes through
// its alpha, which is why alpha is tested as well.
bool visibleColor(const Color& color)
{
    return std::fabs(color.r) > 0.001f || std::fabs(color.g) > 0.001f || std::fabs(color.b) > 0.001f ||
           std::fabs(color.a) > 0.001f;
}

} // namespace

UITextEdit::UITextEdit()
{
    m_textAlign = Fw::AlignTopLeft;
    setCursor("text");
    m_blinkStart = g_clock.millis();
    m_placeholderFont = g_fonts.getDefaultFont();
}

void UITextEdit::restartBlink()
{
    // The elapsed time restarts at zero, in the visible half of the blink, so the cursor shows at
    // once after a change.
    m_blinkStart = g_clock.millis();
}

void UITextEdit::blinkCursor()
{
    restartBlink();
}

void UITextEdit::setTextHidden(bool hidden)
{
    m_textHidden = hidden;
    layoutText(true);
}

void UITextEdit::setTextVirtualOffset(const Point& offset)
{
    m_textVirtualOffset = offset;
    // Scrolling to the cursor here would override the offset just requested. layoutText may still
    // reset an axis to zero when the text fits along it.
    layoutText(false);
}

void UITextEdit::setPlaceholderFont(const std::string& name)
{
    m_placeholderFont = g_fonts.getFont(name);
}

std::string UITextEdit::getDisplayedText()
{
    // One asterisk per byte keeps the length, so cursor and selection positions stay valid for the
    // masked text.
    std::string text = m_textHidden ? std::string(m_text.size(), '*') : m_text;
    // wrapText is given this copy to work on, so m_coloredText stays as set and can be wrapped
    // afresh at another width.
    m_drawnColoredText = m_coloredText;
    if(m_textWrap && m_rect.isValid() && m_font)
        text = m_font->wrapText(text, getWidth() - m_textOffset.x - m_paddingLeft - m_paddingRight, &m_drawnColoredText,
                                m_excludeHyphen);
    return text;
}

void UITextEdit::updateText()
{
    const int length = textLength();
    if(length < m_cursorPos)
        m_cursorPos = length;
    // A shorter text must not leave the selection past its end.
    if(m_selectable) {
        // A selectable field loses its selection when the text changes. Otherwise the bounds are
        // clamped: 3 to 9 in a text of length 5 becomes 3 to 5.
        m_selectionStart = 0;
        m_selectionEnd = 0;
    } else {
        m_selectionStart = std::clamp(m_selectionStart, 0, length);
        m_selectionEnd = std::clamp(m_selectionEnd, 0, length);
    }
    restartBlink();
    layoutText(true);
}

void UITextEdit::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    layoutText(true);
    UIWidget::onGeometryChange(oldRect, newRect);
}

Rect UITextEdit::cursorGlyphRect(const std::vector<Point>& glyphsCoords, const std::string& text) const
{
    // At cursor position 0 the cast turns -1 into a huge index, which the range test below rejects
    // together with positions past the end.
    const size_t index = static_cast<size_t>(m_cursorPos - 1);
    if(index >= text.size() || index >= glyphsCoords.size())
        return Rect();
    const uint8_t glyph = static_cast<uint8_t>(text[index]);
    return Rect(glyphsCoords[index], m_font->glyphsSize[glyph]);
}

// Moves the offset as little as the glyph grid permits, and leaves it alone when the glyph before
// the cursor is already visible. All coordinates here are in text space, before alignment and
// padding.
void UITextEdit::scrollToCursor(const std::vector<Point>& glyphsCoords, const std::string& text, int pw)
{
    m_cursorInView = true;
    if(m_cursorPos <= 0 || text.empty()) {
        m_textVirtualOffset = Point();
        return;
    }
    const Rect glyph = cursorGlyphRect(glyphsCoords, text);
    if(!glyph.isValid())
        return;
    const int height = getHeight();
    // Corners are inclusive, hence the -1: an offset of 0 and a width of 200 cover 0 to 199.
    const Rect visible(m_textVirtualOffset, Point(m_textVirtualOffset.x + pw - 1, m_textVirtualOffset.y + height - 1));
    if(visible.contains(glyph.topLeft()) && visible.contains(glyph.bottomRight()))
        return;

    // The smallest offsets that bring the far edges into view: a glyph ending at 250 in a width of
    // 200 needs at least 50.
    const int minX = std::max(0, glyph.right() - pw);
    const int minY = std::max(0, glyph.bottom() - height);
    const size_t count = std::min(text.size(), glyphsCoords.size());
    // Takes the position of the first glyph at or beyond both minimums, so the view starts at a
    // glyph instead of cutting through one. If none qualifies, the offset stays.
    for(size_t i = 0; i < count; ++i) {
        const Point& pos = glyphsCoords[i];
        const int x = std::max(0, pos.x - m_font->glyphSpacing.width());
        const int y = std::max(0, pos.y - m_font->glyphSpacing.height() - m_font->yOffset);
        if(x >= minX && y >= minY) {
            m_textVirtualOffset = Point(pos.x, pos.y - m_font->yOffset);
            return;
        }
    }
}

// Answers whether the cursor can be drawn without moving the text. This is used after manual
// scrolling or when auto-scroll is off.
void UITextEdit::testCursorInView(const std::vector<Point>& glyphsCoords, const std::string& text, int pw)
{
    if(m_cursorPos <= 0 || text.empty()) {
        m_cursorInView = true;
        return;
    }
    const Rect glyph = cursorGlyphRect(glyphsCoords, text);
    const Rect visible(m_textVirtualOffset, Point(m_textVirtualOffset.x + pw - 1 - m_paddingLeft,
                                                  m_textVirtualOffset.y + getHeight() - 1));
    m_cursorInView = glyph.isValid() && visible.contains(glyph.topLeft()) && visible.contains(glyph.bottomRight());
}

// Recomputes everything drawing depends on: size, scroll offset, text area and clipped glyph
// rectangles. The offset has to be settled before the glyph loop, which clips against it.
void UITextEdit::layoutText(bool scrollToCursorNow)
{
    const std::string text = getDisplayedText();
    m_drawnText = text;
    const size_t n = text.size();
    if(!m_rect.isValid() || !m_font)
        return;
    m_coordsDirty = true;

    Size box;
    const std::vector<Point> glyphsCoords = m_font->layoutGlyphs(text, m_textAlign, &box);
    int tw = box.width();
    int th = box.height();

    if(m_textHorizontalAutoResize || m_textVerticalAutoResize) {
        tw = m_paddingLeft + m_paddingRight + m_textOffset.x + tw;
        th = m_paddingTop + m_paddingBottom + m_textOffset.y + th;
        Size size = getSize();
        // A wrapped text is broken to the current width, so that width is kept instead of being
        // derived from the result. Without a width there is nothing to keep, and the text's own is
        // used.
        if(size.width() <= 0 || (m_textHorizontalAutoResize && !m_textWrap))
            size.setWidth(tw);
        if(size.height() <= 0 || m_textVerticalAutoResize)
            size.setHeight(th);
        setRect(Rect(m_rect.topLeft(), size));
    }

    if(m_glyphRects.size() != n) {
        m_glyphRects.resize(n);
        m_glyphTexRects.resize(n);
    }

    const Point oldOffset = m_textVirtualOffset;
    const Rect paddingRect = getPaddingRect();
    const int pw = paddingRect.width();
    const int ph = paddingRect.height();
    // A text that fits has nothing to scroll, so an offset left from a longer text is dropped on
    // that axis.
    if(tw <= pw)
        m_textVirtualOffset.x = 0;
    if(th <= ph)
        m_textVirtualOffset.y = 0;

    m_cursorInView = false;
    if(scrollToCursorNow && m_autoScroll)
        scrollToCursor(glyphsCoords, text, pw);
    else
        testCursorInView(glyphsCoords, text, pw);

    // Collects changes of offset, visible size and total size, so that listeners are told once,
    // and not at all if none of the three differs.
    bool areaChanged = m_textVirtualOffset != oldOffset;
    m_textArea = paddingRect;
    if(m_textVirtualSize != Size(pw, ph)) {
        m_textVirtualSize = Size(pw, ph);
        areaChanged = true;
    }
    const Size totalSize(std::max(tw, pw), std::max(th, ph));
    if(m_textTotalSize != totalSize) {
        m_textTotalSize = totalSize;
        areaChanged = true;
    }

    // Alignment moves the whole text by the free space: with ph = 100 and th = 40, bottom gives 60
    // and centre gives 30. Top and left need no shift.
    Point shift;
    if(m_textAlign & Fw::AlignBottom)
        shift.y = ph - th;
    else if(m_textAlign & Fw::AlignVerticalCenter)
        shift.y = (ph - th) / 2;
    if(m_textAlign & Fw::AlignRight)
        shift.x = pw - tw;
    else if(m_textAlign & Fw::AlignHorizontalCenter)
        shift.x = (pw - tw) / 2;
    m_textArea.translate(shift);

    for(size_t i = 0; i < n; ++i) {
        Rect& glyphRect = m_glyphRects[i];
        // An inverted rectangle marks the glyph as not drawn. Characters that are skipped or lie
        // outside the view keep it, so the array still has an entry per character.
        glyphRect.setCoords(0, 0, -1, -1);
        const uint8_t glyph = static_cast<uint8_t>(text[i]);
        // Codes below 32, such as the line break, take up an index but have no picture.
        if(glyph < 32 || i >= glyphsCoords.size())
            continue;

        Rect rect(glyphsCoords[i], m_font->glyphsSize[glyph]);
        Rect texRect = m_font->glyphsTextureCoords[glyph];
        rect.translate(shift);

        const Point& offset = m_textVirtualOffset;
        if(rect.bottom() < offset.y || rect.right() < offset.x)
            continue;
        if(rect.top() < offset.y) {
            // The texture rectangle is cut by the same amount as the glyph, or the picture would
            // be squeezed: a glyph at top 5 with an offset of 8 loses 3 rows from both.
            texRect.setTop(texRect.top() + offset.y - rect.top());
            rect.setTop(offset.y);
        }
        if(rect.left() < offset.x) {
            texRect.setLeft(texRect.left() + offset.x - rect.left());
            rect.setLeft(offset.x);
        }
        // From here on the rectangle is in screen coordinates; the cuts above were made in text
        // space.
        rect.translate(paddingRect.topLeft() - offset);

        if(!rect.intersects(paddingRect))
            continue;
        if(rect.bottom() > paddingRect.bottom()) {
            texRect.setBottom(texRect.bottom() - (rect.bottom() - paddingRect.bottom()));
            rect.setBottom(paddingRect.bottom());
        }
        if(rect.right() > paddingRect.right()) {
            texRect.setRight(texRect.right() - (rect.right() - paddingRect.right()));
            rect.setRight(paddingRect.right());
        }
        glyphRect = rect;
        m_glyphTexRects[i] = texRect;
    }

    // Raised last, when the glyph arrays and sizes are complete, because the script handler may
    // query or scroll this widget.
    if(areaChanged)
        onTextAreaUpdate(m_textVirtualOffset, m_textVirtualSize, m_textTotalSize);
}

// Draws from back to front: widget decoration, placeholder or text, selection, cursor. Glyph
// coordinates are rebuilt just after a layout and reused in other frames.
void UITextEdit::drawSelf(Fw::DrawPane drawPane)
{
    if(drawPane != Fw::ForegroundPane)
        return;

    drawBackground(m_rect);
    drawBorder(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);

    if(!m_font || !m_font->texture || !currentDrawQueue)
        return;
    DrawQueue& queue = *currentDrawQueue;

    // An empty glyph array means that there is no displayed text, so the placeholder goes away
    // with the first character.
    if(m_glyphRects.empty() && visibleColor(m_placeholderColor) && !m_placeholder.empty() && m_placeholderFont)
        m_placeholderFont->drawText(m_placeholder, m_textArea, m_placeholderAlign, m_placeholderColor, false, m_textShader);

    // Read once and cleared, since both the text and the selection below depend on the same flag.
    const bool dirty = m_coordsDirty;
    m_coordsDirty = false;
    const int glyphCount = static_cast<int>(m_glyphRects.size());

    if(visibleColor(m_color)) {
        if(dirty) {
            m_textCoords.clear();
            for(int i = 0; i < glyphCount; ++i)
                if(m_glyphRects[i].isValid())
                    m_textCoords.addRect(m_glyphRects[i], m_glyphTexRects[i]);
        }
        // Without color segments the widget's color applies, and a single segment covers the whole
        // text, so both need one color. Two or more take an item that switches colors along the
        // text.
        if(m_drawnColoredText.empty())
            queue.addTextureCoords(m_textCoords, m_font->texture, m_color, m_textShader);
        else if(m_drawnColoredText.size() == 1)
            queue.addTextureCoords(m_textCoords, m_font->texture, m_drawnColoredText.front().second, m_textShader);
        else
            queue.items.push_back(std::make_unique<DrawQueueItemColoredTextureCoords>(m_textCoords, m_font->texture,
                                                                                      m_drawnColoredText, m_textShader));
    }

    // The selection may only index glyphs that exist.
    const int selectionStart = std::clamp(m_selectionStart, 0, glyphCount);
    const int selectionEnd = std::clamp(m_selectionEnd, 0, glyphCount);
    if(selectionEnd - selectionStart > 0) {
        if(dirty) {
            m_selectionCoords.clear();
            for(int i = selectionStart; i < selectionEnd; ++i)
                m_selectionCoords.addRect(m_glyphRects[i], m_glyphTexRects[i]);
        }
        // The background covers the text already queued, so the selected glyphs are drawn again on
        // top of it.
        queue.addFillCoords(m_selectionCoords, m_selectionBackgroundColor);
        const Color color = m_drawnColoredText.size() >= 2 ? m_drawnColoredText.front().second : m_color;
        queue.addTextureCoords(m_selectionCoords, m_font->texture, color);
    }

    if(!m_enabled || !m_cursorVisible || !m_cursorInView || !isActive() || m_cursorPos < 0)
        return;
    const int64_t now = g_clock.millis();
    // The cursor shows from 0 to 549 milliseconds and is hidden from 550 to 1097. The first frame
    // at 1098 or later restarts the cycle.
    const int32_t elapsed = static_cast<int32_t>(now - m_blinkStart);
    if(elapsed <= 549) {
        // Centres a bar of 10 rows in the line: a glyph height of 14 with a yOffset of 0 gives 2
        // rows above it.
        const int h = (m_font->glyphHeight + m_font->yOffset - 10) / 2;
        int x = 0;
        int top = 0;
        if(m_cursorPos == 0) {
            x = m_rect.left() + m_paddingLeft;
            top = m_rect.top() + m_paddingTop + h;
        } else {
            // The cursor may be past the glyphs laid out so far, and then there is no rectangle to
            // stand beside.
            if(m_cursorPos - 1 >= glyphCount)
                return;
            const Rect& r = m_glyphRects[m_cursorPos - 1];
            x = r.right();
            top = r.top() + h;
        }
        // Both ends count as inside, so a cursor at either edge of the selection takes the
        // selection's color.
        const bool inSelection = hasSelection() && m_selectionStart <= m_cursorPos && m_cursorPos <= m_selectionEnd;
        queue.addFilledRect(Rect(Point(x, top), Point(x, top + 9)), inSelection ? m_selectionColor : m_color);
    } else if(elapsed >= 1098)
        m_blinkStart = now;
}

void UITextEdit::onTextAreaUpdate(const Point& virtualOffset, const Size& virtualSize, const Size& totalSize)
{
    raiseLuaField(*this, "onTextAreaUpdate", virtualOffset, virtualSize, totalSize);
}

// Applies the base widget's properties first, then its own in the order in which the node lists
// them. Tags that match nothing here are ignored.
void UITextEdit::onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for(const VKMLNodePtr& node : styleNode->children()) {
        if(!node)
            continue;
        const std::string& tag = node->tag();
        if(tag == "text") {
            setText(node->value<std::string>(), false);
            // A text from a style puts the cursor at its end. The extra layout scrolls there and
            // is skipped when the cursor already stands at that position.
            if(textLength() != m_cursorPos) {
                m_cursorPos = textLength();
                layoutText(true);
            }
        } else if(tag == "text-hidden")
            setTextHidden(node->value<bool>());
        else if(tag == "shift-navigation")
            m_shiftNavigation = node->value<bool>();
        else if(tag == "multiline")
            m_multiline = node->value<bool>();
        else if(tag == "exclude-hyphen")
            m_excludeHyphen = node->value<bool>();
        else if(tag == "max-length")
            m_maxLength = static_cast<uint32_t>(node->value<int>());
        else if(tag == "editable")
            m_editable = node->value<bool>();
        else if(tag == "selectable")
            m_selectable = node->value<bool>();
        else if(tag == "selection-color")
            m_selectionColor = node->value<Color>();
        else if(tag == "selection-background-color")
            m_selectionBackgroundColor = node->value<Color>();
        else if(tag == "selection") {
            // The pair is read as a point: "2 5" gives a start of 2 and an end of 5.
            const Point selection = node->value<Point>();
            setSelection(selection.x, selection.y);
        } else if(tag == "cursor-visible")
            m_cursorVisible = node->value<bool>();
        else if(tag == "auto-scroll")
            m_autoScroll = node->value<bool>();
        else if(tag == "text-auto-submit")
            m_textAutoSubmit = node->value<bool>();
        else if(tag == "placeholder")
            m_placeholder = node->value<std::string>();
        else if(tag == "placeholder-color")
            m_placeholderColor = node->value<Color>();
        else if(tag == "placeholder-align")
            m_placeholderAlign = Fw::alignmentFromText(node->value<std::string>());
        else if(tag == "placeholder-font")
            setPlaceholderFont(node->value<std::string>());
    }
}
