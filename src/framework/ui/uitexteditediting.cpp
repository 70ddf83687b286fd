/*
 * Turns keys, typed text and mouse events into changes of the cursor, the selection and the text.
 * Edits work on a copy of m_text and store it with setText, while plain cursor moves call
 * layoutText. Insertions delete the selection first, so new text replaces it. Since setSelection
 * also moves the cursor, the methods here save the position or set it again after that call.
 */
#include "uitextedit.h"
#include "uiluafield.h"

#include <framework/platform/platformwindow.h>

#include <algorithm>

// A negative pos means the end. The comparison comes before the clamp, so a pos past the end lays
// out again even when the cursor is already there; placeCursor clamps first and skips that.
void UITextEdit::setCursorPos(int pos)
{
    if(pos < 0)
        pos = textLength();
    if(pos == m_cursorPos)
        return;
    m_cursorPos = std::clamp(pos, 0, textLength());
    layoutText(true);
}

void UITextEdit::placeCursor(int pos)
{
    if(pos < 0)
        pos = textLength();
    pos = std::clamp(pos, 0, textLength());
    if(pos == m_cursorPos)
        return;
    m_cursorPos = pos;
    layoutText(true);
}

// Stores the range ordered and clamped, then moves the cursor to its end: 5 and 2 on a ten-byte
// text become 2 and 5, with the cursor at 5. An unchanged range returns early, leaving the cursor
// alone and raising no event.
void UITextEdit::setSelection(int start, int end)
{
    if(start == m_selectionStart && end == m_selectionEnd)
        return;
    if(start > end)
        std::swap(start, end);
    if(end == -1)
        end = textLength();

    m_selectionStart = std::clamp(start, 0, textLength());
    m_selectionEnd = std::clamp(end, 0, textLength());
    m_coordsDirty = true;
    if(m_selectionEnd != m_cursorPos) {
        m_cursorPos = std::min(m_selectionEnd, textLength());
        layoutText(true);
    }
    raiseLuaField(*this, "onSetSelection", start, end);
}

std::string UITextEdit::getSelection() const
{
    if(!hasSelection())
        return "";
    // The bounds are clamped again because the text may have become shorter since they were
    // stored.
    const int start = std::clamp(m_selectionStart, 0, textLength());
    const int end = std::clamp(m_selectionEnd, start, textLength());
    return m_text.substr(start, end - start);
}

// setSelection(0, 0) takes the cursor to 0, so the position is saved and restored. With 3 to 7
// selected and the cursor at 7, the cursor ends at 7 again.
void UITextEdit::dropSelection()
{
    if(!hasSelection())
        return;
    const int pos = m_cursorPos;
    setSelection(0, 0);
    placeCursor(pos);
}

void UITextEdit::moveCursorHorizontally(bool right)
{
    if(right && m_cursorPos < textLength())
        ++m_cursorPos;
    else if(!right && m_cursorPos > 0)
        --m_cursorPos;
    else
        return;
    restartBlink();
    layoutText(true);
}

// Follows the line feeds in the text, not the drawn rows. The byte column is kept, but cut to the
// length of the target line.
void UITextEdit::moveCursorVertically(bool up)
{
    const int length = textLength();
    const int cursor = std::clamp(m_cursorPos, 0, length);
    if(up) {
        // At 1 the line above, if there is one, can only be an empty line starting at 0.
        if(cursor <= 1)
            m_cursorPos = 0;
        else {
            const size_t lineFeed = m_text.rfind('\n', cursor - 1);
            if(lineFeed == std::string::npos)
                m_cursorPos = 0;
            else {
                // For abc, a line feed and de, with the cursor at 6, the line feed is at 3 and the
                // column is 6 - 3 - 1 = 2, so the cursor lands at 2.
                const int column = cursor - static_cast<int>(lineFeed) - 1;
                const int previousEnd = static_cast<int>(lineFeed);
                // With a line feed at 0, lineFeed - 1 would wrap round and make rfind search the
                // whole text.
                const size_t before = lineFeed == 0 ? std::string::npos : m_text.rfind('\n', lineFeed - 1);
                const int previousStart = before == std::string::npos ? 0 : static_cast<int>(before) + 1;
                m_cursorPos = std::min(previousStart + column, previousEnd);
            }
        }
    } else {
        const size_t lineStart = cursor == 0 ? std::string::npos : m_text.rfind('\n', cursor - 1);
        const int column = lineStart == std::string::npos ? cursor : cursor - static_cast<int>(lineStart) - 1;
        const size_t lineFeed = m_text.find('\n', cursor);
        if(lineFeed == std::string::npos)
            m_cursorPos = length;
        else {
            const int nextStart = static_cast<int>(lineFeed) + 1;
            const size_t nextFeed = m_text.find('\n', nextStart);
            const int nextEnd = nextFeed == std::string::npos ? length : static_cast<int>(nextFeed);
            // For abc, a line feed and d, with the cursor at 3, nextStart + column is 4 + 3 = 7,
            // so the end of the line at 5 wins.
            m_cursorPos = std::min(nextStart + column, nextEnd);
        }
    }
    restartBlink();
    layoutText(true);
}

// Inserts at the cursor, wherever it is. A selection is deleted first and stays deleted even when
// the new text is then refused.
void UITextEdit::appendText(const std::string& text)
{
    if(hasSelection())
        del(false);
    if(m_cursorPos < 0)
        return;

    // The limit and the character set apply to this filtered form. In a single-line field a, tab,
    // b, carriage return and line feed become a, two spaces, b and one space: five bytes.
    std::string insertion;
    for(const char c : text) {
        if(c == '\r')
            continue;
        if(c == '\t')
            insertion += "  ";
        else if(c == '\n' && !m_multiline)
            insertion += ' ';
        else
            insertion += c;
    }
    if(insertion.empty())
        return;

    if(m_maxLength != 0) {
        // A text already at or over the limit takes nothing more.
        const size_t length = m_text.size();
        if(length >= m_maxLength)
            return;
        // With a limit of 8 and 6 bytes present, five new bytes are cut to two. The test above
        // keeps the subtraction from wrapping.
        if(length + insertion.size() > m_maxLength)
            insertion.resize(m_maxLength - length);
    }
    // One character outside the set rejects the whole insertion. A tab has become spaces by now,
    // so it needs the space in the set.
    if(!m_validCharacters.empty() &&
       insertion.find_first_not_of(m_validCharacters) != std::string::npos)
        return;

    const int cursor = std::min(m_cursorPos, textLength());
    std::string newText = m_text;
    newText.insert(cursor, insertion);
    // Set before setText, so that a layout run from there would already see the new position.
    m_cursorPos = cursor + static_cast<int>(insertion.size());
    setText(newText, false);
}

// Obeys the same limit and character set as appendText, so a non-empty set must contain the line
// feed itself.
void UITextEdit::insertLineBreak()
{
    if(!m_multiline)
        return;
    if(hasSelection())
        del(false);
    if(m_cursorPos < 0)
        return;
    if(m_maxLength != 0 && m_text.size() + 1 > m_maxLength)
        return;
    if(!m_validCharacters.empty() && m_validCharacters.find('\n') == std::string::npos)
        return;

    const int cursor = std::min(m_cursorPos, textLength());
    std::string newText = m_text;
    newText.insert(cursor, 1, '\n');
    m_cursorPos = cursor + 1;
    setText(newText, false);
}

void UITextEdit::removeCharacter(bool right)
{
    if(m_cursorPos < 0 || m_text.empty())
        return;
    std::string newText = m_text;
    // At the end of the text both directions remove the last character: abc with the cursor at 3
    // becomes ab with the cursor at 2.
    if(m_cursorPos >= textLength()) {
        m_cursorPos = textLength() - 1;
        newText.erase(m_cursorPos, 1);
    } else if(right)
        newText.erase(m_cursorPos, 1);
    else if(m_cursorPos > 0) {
        --m_cursorPos;
        newText.erase(m_cursorPos, 1);
    }
    setText(newText, false);
}

// A selection is removed whole, whatever the direction. Its bounds are read before setSelection(0,
// 0) wipes them, and as that call also moves the cursor, placeCursor finally returns it to where
// the removed text began.
void UITextEdit::del(bool right)
{
    if(!hasSelection()) {
        removeCharacter(right);
        return;
    }
    const int start = std::clamp(m_selectionStart, 0, textLength());
    const int end = std::clamp(m_selectionEnd, start, textLength());
    std::string newText = m_text;
    newText.erase(start, end - start);
    setSelection(0, 0);
    setText(newText, false);
    placeCursor(start);
}

void UITextEdit::paste(const std::string& text)
{
    if(hasSelection())
        del(false);
    appendText(text);
}

std::string UITextEdit::copy()
{
    const std::string selection = getSelection();
    // An empty selection leaves the clipboard as it was.
    if(!selection.empty())
        g_window.setClipboardText(selection);
    return selection;
}

std::string UITextEdit::cut()
{
    // Copying comes first, since del removes the text that getSelection reads.
    const std::string selection = copy();
    del(false);
    return selection;
}

void UITextEdit::wrapText()
{
    if(!m_font)
        return;
    // The font works on a copy of the colour runs, which is stored after setText so that these
    // runs are the ones that remain.
    ColorRuns colors = m_coloredText;
    const std::string wrapped =
        m_font->wrapText(m_text, getWidth() - m_textOffset.x - m_paddingLeft - m_paddingRight, &colors, m_excludeHyphen);
    setText(wrapped, false);
    m_coloredText = colors;
}

// Scans the glyph rectangles in text order and returns the index of the one hit. Right of a row it
// returns the position after its last glyph, so a point beside a single line of three letters
// gives 3. Points above the first glyph give 0, and points below the last give the text length.
int UITextEdit::getTextPos(const Point& pos) const
{
    if(m_text.empty())
        return -1;
    const int spacingX = m_font ? m_font->glyphSpacing.width() : 0;
    const int spacingY = m_font ? m_font->glyphSpacing.height() : 0;
    const int yOffset = m_font ? m_font->yOffset : 0;

    bool haveFirst = false;
    Rect firstRect;
    int lastBottom = 0;
    int found = -1;
    int candidate = -1;
    for(size_t i = 0; i < m_glyphRects.size(); ++i) {
        const Rect& r = m_glyphRects[i];
        if(!r.isValid())
            continue;
        if(!haveFirst) {
            firstRect = r;
            haveFirst = true;
        }
        lastBottom = r.bottom();
        Rect hit = r;
        // The left edge reaches over the spacing, so a point between two letters counts for the
        // right-hand one.
        hit.setLeft(r.left() - spacingX - 1);
        hit.setTop(r.top() - yOffset - spacingY);
        if(hit.contains(pos)) {
            found = static_cast<int>(i);
            break;
        }
        if(pos.y >= hit.top() && pos.y <= hit.bottom()) {
            if(pos.x <= hit.left()) {
                found = static_cast<int>(i);
                break;
            }
            // Not final: a later glyph in the same row may still match, so the scan goes on.
            if(pos.x >= r.right())
                candidate = static_cast<int>(i) + 1;
        }
    }
    if(haveFirst && pos.y < firstRect.top())
        return 0;
    if(haveFirst && pos.y > lastBottom)
        return textLength();
    const int result = found >= 0 ? found : candidate;
    return std::min(result, textLength());
}

bool UITextEdit::onKeyText(const std::string& keyText)
{
    if(!m_editable)
        return false;
    appendText(keyText);
    return true;
}

// A script handler that returns true ends the handling. The modifiers must match exactly, so Ctrl
// and Shift together fall to the default case.
bool UITextEdit::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    if(callLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks))
        return true;
    switch(keyboardModifiers) {
    case Fw::KeyboardNoModifier:
        return keyWithoutModifiers(keyCode);
    case Fw::KeyboardCtrlModifier:
        return keyWithCtrl(keyCode);
    case Fw::KeyboardShiftModifier:
        return keyWithShift(keyCode);
    default:
        return false;
    }
}

bool UITextEdit::keyWithoutModifiers(uint8_t keyCode)
{
    switch(keyCode) {
    case Fw::KeyTab:
        if(m_shiftNavigation)
            return false;
        if(m_multiline) {
            appendText("  ");
            return true;
        }
        setSelection(0, 0);
        if(m_parent)
            m_parent->focusNextChild(Fw::KeyboardFocusReason, true, true);
        return true;
    case Fw::KeyBackspace:
    case Fw::KeyDelete:
        // With nothing to delete, the key is reported as unused.
        if(!m_editable || (!hasSelection() && m_text.empty()))
            return false;
        del(keyCode == Fw::KeyDelete);
        return true;
    case Fw::KeyEnter:
        if(!m_multiline || !m_editable)
            return false;
        insertLineBreak();
        return true;
    case Fw::KeyHome:
        if(m_cursorPos == 0)
            return false;
        setSelection(0, 0);
        placeCursor(0);
        return true;
    case Fw::KeyEnd:
        if(m_cursorPos == textLength())
            return false;
        setSelection(0, 0);
        placeCursor(textLength());
        return true;
    case Fw::KeyUp:
    case Fw::KeyDown:
        if(m_shiftNavigation || !m_multiline)
            return false;
        dropSelection();
        moveCursorVertically(keyCode == Fw::KeyUp);
        return true;
    case Fw::KeyLeft:
    case Fw::KeyRight:
        if(m_shiftNavigation)
            return false;
        // Dropping the selection keeps the cursor, so the move starts from its current place.
        dropSelection();
        moveCursorHorizontally(keyCode == Fw::KeyRight);
        return true;
    default:
        return false;
    }
}

bool UITextEdit::keyWithCtrl(uint8_t keyCode)
{
    switch(keyCode) {
    case Fw::KeyV:
        if(!m_editable)
            return false;
        paste(g_window.getClipboardText());
        return true;
    case Fw::KeyX:
        // A hidden text never leaves the field.
        if(!m_editable || !m_selectable || !hasSelection() || m_textHidden)
            return false;
        cut();
        return true;
    case Fw::KeyC:
        if(!m_selectable || !hasSelection() || m_textHidden)
            return false;
        copy();
        return true;
    case Fw::KeyA:
        if(!m_selectable || m_text.empty())
            return false;
        setSelection(0, textLength());
        return true;
    default:
        return false;
    }
}

bool UITextEdit::keyWithShift(uint8_t keyCode)
{
    switch(keyCode) {
    case Fw::KeyTab:
        if(m_shiftNavigation)
            return false;
        if(m_parent)
            m_parent->focusPreviousChild(Fw::KeyboardFocusReason, true, true);
        return true;
    case Fw::KeyRight:
    case Fw::KeyLeft:
        moveCursorHorizontally(keyCode == Fw::KeyRight);
        dropSelection();
        return true;
    case Fw::KeyUp:
    case Fw::KeyDown:
        if(!m_multiline)
            return false;
        if(!m_shiftNavigation)
            moveCursorVertically(keyCode == Fw::KeyUp);
        dropSelection();
        return true;
    case Fw::KeyHome:
        if(m_cursorPos == 0)
            return false;
        // The range needs the old cursor position, so it is set first. From 4 it becomes 0 to 4,
        // which leaves the cursor at 4 until placeCursor takes it to 0.
        setSelection(m_cursorPos, 0);
        placeCursor(0);
        return true;
    case Fw::KeyEnd:
        if(m_cursorPos == textLength())
            return false;
        setSelection(m_cursorPos, textLength());
        placeCursor(textLength());
        return true;
    default:
        return false;
    }
}

void UITextEdit::onFocusChange(bool focused, Fw::FocusReason reason)
{
    if(focused) {
        // Keyboard focus starts at the end of the text; for other reasons the cursor stays where
        // it was.
        if(reason == Fw::KeyboardFocusReason)
            m_cursorPos = textLength();
        else
            restartBlink();
        layoutText(true);
    } else if(m_selectable)
        setSelection(0, 0);
    raiseLuaField(*this, "onFocusChange", focused, reason);
}

bool UITextEdit::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if(UIWidget::onMousePress(mousePos, button))
        return true;
    if(button != Fw::MouseLeftButton)
        return false;
    const int pos = getTextPos(mousePos);
    if(pos < 0)
        return true;
    setCursorPos(pos);
    // A later drag selects from here. The cursor is already in place, and dropSelection keeps it
    // there.
    m_selectionAnchor = pos;
    if(hasSelection())
        dropSelection();
    return true;
}

bool UITextEdit::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return UIWidget::onMouseRelease(mousePos, button);
}

bool UITextEdit::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    if(UIWidget::onMouseMove(mousePos, mouseMoved))
        return true;
    if(!m_selectable || !isPressed())
        return false;
    const int pos = getTextPos(mousePos);
    if(pos < 0)
        return true;
    if(m_selectionAnchor != -1) {
        setSelection(m_selectionAnchor, pos);
        // A drag from 8 back to 3 selects 3 to 8 with the cursor at 8; this call brings it to 3,
        // under the pointer.
        setCursorPos(pos);
    }
    return true;
}

bool UITextEdit::onDoubleClick(const Point& mousePos)
{
    if(callLuaField<bool>("onDoubleClick", mousePos))
        return true;
    const int pos = getTextPos(mousePos);
    if(!m_selectable || pos < 0 || m_text.empty())
        return false;
    // Without this, moving the mouse while the button is still down would replace the selected
    // word.
    m_selectionAnchor = -1;

    const char* const separators = " \t\n";
    // At 0, pos - 1 would convert to the largest index and search the whole text. In foo bar, a
    // double click at 5 finds the space at 3, so 4 to 7 is selected.
    const size_t before = pos == 0 ? std::string::npos : m_text.find_last_of(separators, pos - 1);
    const int start = before == std::string::npos ? 0 : static_cast<int>(before) + 1;
    const size_t after = pos >= textLength() ? std::string::npos : m_text.find_first_of(separators, pos);
    const int end = after == std::string::npos ? textLength() : static_cast<int>(after);
    setSelection(start, end);
    return true;
}
