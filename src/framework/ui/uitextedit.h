/*
 * Keeps the editing state beside the text of UIWidget: a cursor, an ordered selection and a list
 * of glyph rectangles. Key, text and mouse events become calls to the cursor, selection and
 * editing methods, which store new text with setText or refresh the view with layoutText. The
 * glyph rectangles also lead back from a screen point to a text position. Cursor and selection are
 * tied: a changed selection pulls the cursor to its end, so code that wants the cursor elsewhere
 * must place it afterwards.
 */
#pragma once

#include "uiwidget.h"

#include <framework/graphics/bitmapfont.h>

#include <string>
#include <vector>

class UITextEdit;
using UITextEditPtr = stdext::shared_object_ptr<UITextEdit>;

// The editable text field: a blinking cursor, a selection, a placeholder,
// hidden (password) text, scrolling to the cursor and a maximum length.
// Positions in the text are byte indexes from 0 to its length.
class UITextEdit : public UIWidget
{
public:
    UITextEdit();
    static UITextEditPtr create() { return stdext::make_shared_object<UITextEdit>(); }

    void drawSelf(Fw::DrawPane drawPane) override;

    // Cursor and selection
    void setCursorPos(int pos);
    int getCursorPos() const { return m_cursorPos; }
    // Takes the bounds in either order. A changed range also moves the cursor to the larger bound.
    void setSelection(int start, int end);
    void selectAll() { setSelection(0, textLength()); }
    // Clearing an existing selection takes the cursor to 0, because setSelection moves it to the
    // end of the new range; dropSelection is the variant that keeps it.
    void clearSelection() { setSelection(0, 0); }
    std::string getSelection() const;
    int getSelectionStart() const { return m_selectionStart; }
    int getSelectionEnd() const { return m_selectionEnd; }
    bool hasSelection() const { return m_selectionEnd - m_selectionStart > 0; }
    void moveCursorHorizontally(bool right);
    void moveCursorVertically(bool up);
    void blinkCursor();

    // Editing
    void appendText(const std::string& text);
    // Works on one character and ignores the selection; del is the entry point that looks at the
    // selection first.
    void removeCharacter(bool right);
    void del(bool right);
    void paste(const std::string& text);
    std::string copy();
    // Returns the removed selection, which is also on the clipboard by then.
    std::string cut();
    void wrapText();
    // The text position under a screen point, or -1.
    int getTextPos(const Point& pos) const;
    std::string getDisplayedText();

    // Properties
    void setCursorVisible(bool visible) { m_cursorVisible = visible; }
    bool isCursorVisible() const { return m_cursorVisible; }
    void setTextHidden(bool hidden);
    bool isTextHidden() const { return m_textHidden; }
    void setValidCharacters(const std::string& chars) { m_validCharacters = chars; }
    const std::string& getValidCharacters() const { return m_validCharacters; }
    void setShiftNavigation(bool on) { m_shiftNavigation = on; }
    bool isShiftNavigation() const { return m_shiftNavigation; }
    void setMultiline(bool on) { m_multiline = on; }
    bool isMultiline() const { return m_multiline; }
    // Checked by onKeyText and by the keys for deleting, line breaks, pasting and cutting.
    // appendText, del and paste do not check it, so direct calls still edit the text.
    void setEditable(bool on) { m_editable = on; }
    bool isEditable() const { return m_editable; }
    void setSelectable(bool on) { m_selectable = on; }
    bool isSelectable() const { return m_selectable; }
    void setSelectionColor(const Color& color) { m_selectionColor = color; }
    const Color& getSelectionColor() const { return m_selectionColor; }
    void setSelectionBackgroundColor(const Color& color) { m_selectionBackgroundColor = color; }
    const Color& getSelectionBackgroundColor() const { return m_selectionBackgroundColor; }
    // Counts bytes, and 0 means no limit. Insertions are held to it; setting it does not shorten
    // the text already present.
    void setMaxLength(uint32_t length) { m_maxLength = length; }
    uint32_t getMaxLength() const { return m_maxLength; }
    void setAutoScroll(bool on) { m_autoScroll = on; }
    bool isAutoScroll() const { return m_autoScroll; }
    void setTextVirtualOffset(const Point& offset);
    const Point& getTextVirtualOffset() const { return m_textVirtualOffset; }
    const Size& getTextVirtualSize() const { return m_textVirtualSize; }
    const Size& getTextTotalSize() const { return m_textTotalSize; }
    void setPlaceholder(const std::string& text) { m_placeholder = text; }
    const std::string& getPlaceholder() const { return m_placeholder; }
    void setPlaceholderColor(const Color& color) { m_placeholderColor = color; }
    void setPlaceholderAlign(Fw::AlignmentFlag align) { m_placeholderAlign = align; }
    void setPlaceholderFont(const std::string& name);
    // Where the laid-out text lies: the padding rect moved by the alignment.
    const Rect& getTextArea() const { return m_textArea; }
    const std::vector<Rect>& getGlyphRects() const { return m_glyphRects; }
    bool isCursorInView() const { return m_cursorInView; }

    // Events
    void onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onFocusChange(bool focused, Fw::FocusReason reason) override;
    bool onKeyText(const std::string& keyText) override;
    bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseRelease(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onDoubleClick(const Point& mousePos) override;
    void updateText() override;
    virtual void onTextAreaUpdate(const Point& virtualOffset, const Size& virtualSize, const Size& totalSize);

protected:
    void layoutText(bool scrollToCursor = true);

private:
    int textLength() const { return static_cast<int>(m_text.size()); }
    void restartBlink();
    void insertLineBreak();
    void dropSelection();
    // Puts the cursor at pos (negative: the end), clamped, laying out when it moved.
    void placeCursor(int pos);
    bool keyWithoutModifiers(uint8_t keyCode);
    bool keyWithCtrl(uint8_t keyCode);
    bool keyWithShift(uint8_t keyCode);
    // The rect of the character before the cursor in text coordinates (no alignment shift).
    Rect cursorGlyphRect(const std::vector<Point>& glyphsCoords, const std::string& text) const;
    void scrollToCursor(const std::vector<Point>& glyphsCoords, const std::string& text, int pw);
    void testCursorInView(const std::vector<Point>& glyphsCoords, const std::string& text, int pw);

    int m_cursorPos = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    // The fixed end of a mouse drag, set by onMousePress. A value of -1, set by a double click,
    // stops a drag from changing the selection until the next press.
    int m_selectionAnchor = 0;
    Point m_textVirtualOffset;
    Size m_textVirtualSize{-1, -1};
    Size m_textTotalSize{-1, -1};
    int64_t m_blinkStart = 0;
    bool m_textHidden = false;
    // When set, plain Tab and the plain arrow keys are left unhandled, and Shift with Up or Down
    // no longer moves the cursor.
    bool m_shiftNavigation = false;
    // Decides whether line feeds survive insertion, whether Enter and the vertical arrows work,
    // and whether Tab inserts spaces or moves the focus.
    bool m_multiline = false;
    bool m_excludeHyphen = true;
    bool m_cursorInView = true;
    bool m_cursorVisible = true;
    bool m_editable = true;
    // Empty accepts every character. The set is tested against new insertions, not against text
    // already present.
    std::string m_validCharacters;
    uint32_t m_maxLength = 0;
    bool m_autoScroll = true;
    bool m_textAutoSubmit = false;
    bool m_selectable = true;
    Color m_selectionColor = Color::white;
    Color m_selectionBackgroundColor = Color::black;
    // The index of a rectangle is the text position of its character, which getTextPos relies on;
    // invalid entries keep their place in the list.
    std::vector<Rect> m_glyphRects;
    std::vector<Rect> m_glyphTexRects;
    DrawCoords m_textCoords;
    DrawCoords m_selectionCoords;
    // Set by setSelection, since a selection can change without the cursor moving and so without a
    // new layout.
    bool m_coordsDirty = true;
    Rect m_textArea;
    std::string m_placeholder;
    Color m_placeholderColor = Color::gray;
    Fw::AlignmentFlag m_placeholderAlign = Fw::AlignLeftCenter;
    BitmapFontPtr m_placeholderFont;
};
