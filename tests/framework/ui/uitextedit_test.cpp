/*
 * Drives a text edit through its own handlers and checks text, cursor, selection, glyph positions
 * and drawn items. The edit uses a font with known glyph sizes in a 100 by 20 field, so pixel
 * results can be worked out by hand. Most tests call the key, text and mouse handlers directly,
 * while the dragging test sends input through the UI manager. Drawing is caught in a recorded
 * queue, and a test clock moves time for blinking and double clicks. The Lua state outlives each
 * test, so globals set here are cleared again.
 */
#include "../core/testclock.h"
#include "../graphics/fontfixture.h"
#include "recordedqueue.h"
#include "stylenode.h"
#include "uitest.h"

#include <framework/lua/luainterface.h>
#include <framework/ui/uitextedit.h>

namespace {

// A text edit with the bar font ('a' 5 pixels wide, 'b' 6, spacing 1, y offset 2).
class BarTextEdit : public UITextEdit
{
public:
    BarTextEdit()
    {
        // The static initialiser runs once per process, so the class is registered with the first
        // edit built and not again for later ones. Its base UITextEdit is already registered by
        // the global environment.
        static const bool bound = [] {
            luabinder::registerClass<BarTextEdit, UITextEdit>();
            return true;
        }();
        (void)bound;
        m_font = fontfixture::barFont();
    }
};
using BarTextEditPtr = stdext::shared_object_ptr<BarTextEdit>;

class UITextEditTest : public UITest
{
protected:
    void SetUp() override
    {
        // The base set-up creates `root`, which the edit is added to below.
        UITest::SetUp();
        edit = stdext::make_shared_object<BarTextEdit>();
        edit->setId("edit");
        root->addChild(edit);
        edit->setRect(Rect(0, 0, 100, 20));
        // Handles whatever the new parent and rect have queued, so that each test starts from a
        // settled field.
        pollEvents();
    }
    void TearDown() override
    {
        // Some tests publish the edit as a Lua global. Dropping it here, before the base destroys
        // the tree, releases that reference and spares those tests their own clean-up.
        runLua("edit = nil");
        UITest::TearDown();
    }
    // Calls the handler directly, so no focus is needed; the result tells whether the edit took
    // the key.
    bool key(Fw::Key keyCode, int modifiers = 0) { return edit->onKeyPress(keyCode, modifiers, 0); }
    void type(const std::string& text) { edit->onKeyText(text); }
    // Packs text, cursor and selection into one string, so a single comparison covers all three.
    // "abcdef|0|0-3" is the cursor at 0 with the first three characters selected; a cleared
    // selection reads 0-0.
    std::string state() const
    {
        return edit->getText() + "|" + std::to_string(edit->getCursorPos()) + "|" +
               std::to_string(edit->getSelectionStart()) + "-" + std::to_string(edit->getSelectionEnd());
    }
    // Makes the edit focused all the way up, so that it is active.
    void activate()
    {
        // Focus is set at both levels, since focusing the edit inside `root` says nothing about
        // `root` itself.
        g_ui.getRootWidget()->focusChild(root, Fw::ActiveFocusReason);
        root->focusChild(edit, Fw::ActiveFocusReason);
    }

    // Declared before the edit, so it is destroyed after it.
    TestClock clock;
    BarTextEditPtr edit;
};

TEST_F(UITextEditTest, FreshFieldDefaults)
{
    // A plain UITextEdit, not the bar font class, so the values are those of the class itself.
    const UITextEditPtr fresh = UITextEdit::create();
    EXPECT_EQ(fresh->getTextAlign(), Fw::AlignTopLeft);
    EXPECT_TRUE(fresh->isChangingCursorImage());
    EXPECT_TRUE(fresh->isEditable());
    EXPECT_TRUE(fresh->isSelectable());
    EXPECT_FALSE(fresh->isMultiline());
    // It was never added under `root`, so the fixture's tear-down would not destroy it.
    fresh->destroy();
}

TEST_F(UITextEditTest, HiddenTextIsMaskedButReadBack)
{
    edit->setTextHidden(true);
    type("abcab");
    EXPECT_EQ(edit->getText(), "abcab");
    EXPECT_EQ(edit->getDisplayedText(), "*****");
    EXPECT_EQ(edit->getDrawText(), "*****");
}

TEST_F(UITextEditTest, InsertionLimits)
{
    // With a limit of 3, pasting "cd" after "ab" keeps just the "c". A character outside the valid
    // set rejects the whole paste, not only that character: "abc" against "ab" leaves the field
    // empty. In a single line a line break becomes a space; in multiline mode "\r\n" becomes "\n".
    // A tab turns into two spaces.
    struct Case { uint32_t maxLength; const char* valid; bool multiline; const char* start; const char* typed; const char* expected; };
    for(const Case& c : {Case{3, "", false, "ab", "cd", "abc"},
                         Case{3, "", false, "abc", "d", "abc"},
                         Case{3, "", false, "abcde", "f", "abcde"},  // already over the limit
                         Case{0, "ab", false, "", "abba", "abba"},
                         Case{0, "ab", false, "", "abc", ""},
                         Case{0, "", false, "", "one\ntwo", "one two"},
                         Case{0, "", true, "", "one\r\ntwo", "one\ntwo"},
                         Case{0, "", false, "", "a\tb", "a  b"}}) {
        // The same edit serves each case, so the limits of the previous one are lifted before the
        // start text goes in. "abcde" has to be in place before the limit of 3 is set.
        edit->setMaxLength(0);
        edit->setValidCharacters("");
        edit->setText(c.start);
        edit->setCursorPos(-1);
        edit->setMaxLength(c.maxLength);
        edit->setValidCharacters(c.valid);
        edit->setMultiline(c.multiline);
        edit->paste(c.typed);
        EXPECT_EQ(edit->getText(), c.expected) << c.start << " + " << c.typed;
    }
}

TEST_F(UITextEditTest, BackspaceAndDelete)
{
    type("abcd");
    // With text in the field, Backspace at position 0 removes nothing but still counts as handled.
    // Only the empty field further down declines it.
    edit->setCursorPos(0);
    EXPECT_TRUE(key(Fw::KeyBackspace));
    EXPECT_EQ(state(), "abcd|0|0-0");
    // -1 stands for the end of the text.
    edit->setCursorPos(-1);
    EXPECT_TRUE(key(Fw::KeyDelete));
    EXPECT_EQ(state(), "abc|3|0-0") << "Delete at the end removes the last character";

    edit->setText("abcdef");
    // Selection ends are exclusive: 1 to 4 covers "bcd", so "aef" remains and the cursor lands at
    // 1, where the selection began.
    edit->setSelection(1, 4);
    EXPECT_TRUE(key(Fw::KeyBackspace));
    EXPECT_EQ(state(), "aef|1|0-0");

    edit->setText("");
    EXPECT_FALSE(key(Fw::KeyBackspace)) << "nothing to delete";
    edit->setEditable(false);
    type("x");
    EXPECT_EQ(edit->getText(), "");
}

TEST_F(UITextEditTest, NavigationAndShiftSelection)
{
    type("abcdef");
    edit->setCursorPos(3);
    // The selection runs from the old cursor to the new one: Home from 3 gives 0-3, and End from 2
    // gives 2-6.
    EXPECT_TRUE(key(Fw::KeyHome, Fw::KeyboardShiftModifier));
    EXPECT_EQ(state(), "abcdef|0|0-3");
    EXPECT_EQ(edit->getSelection(), "abc");
    edit->clearSelection();
    edit->setCursorPos(2);
    EXPECT_TRUE(key(Fw::KeyEnd, Fw::KeyboardShiftModifier));
    EXPECT_EQ(state(), "abcdef|6|2-6");
    EXPECT_TRUE(key(Fw::KeyLeft, Fw::KeyboardShiftModifier));
    EXPECT_EQ(state(), "abcdef|5|0-0") << "Shift+Left moves and clears the selection";
    EXPECT_TRUE(key(Fw::KeyHome));
    // The cursor is already at the start, so the key changes nothing and is declined.
    EXPECT_FALSE(key(Fw::KeyHome));
    EXPECT_TRUE(key(Fw::KeyRight));
    EXPECT_EQ(edit->getCursorPos(), 1);
    EXPECT_FALSE(key(Fw::KeyUp)) << "single line";
    EXPECT_FALSE(key(Fw::KeyF1));
    // In this mode a plain arrow key is left unhandled, although the cursor at 1 still has room to
    // move right.
    edit->setShiftNavigation(true);
    EXPECT_FALSE(key(Fw::KeyRight));
}

TEST_F(UITextEditTest, UpAndDownKeepTheColumn)
{
    edit->setMultiline(true);
    edit->setText("ab\ncdef\ngh");
    // Positions count the line breaks: the lines start at 0, 3 and 8, and the text ends at 10.
    // Position 7 is column 4 of the middle line. Up clamps it to column 2 of "ab". Down then gives
    // 3 + 2 = 5, so the clamped column counts and not the original 4.
    edit->setCursorPos(7);  // end of "cdef"
    EXPECT_TRUE(key(Fw::KeyUp));
    EXPECT_EQ(edit->getCursorPos(), 2) << "clamped to the end of the shorter line";
    EXPECT_TRUE(key(Fw::KeyDown));
    EXPECT_EQ(edit->getCursorPos(), 5) << "same column on the next line";
    edit->setCursorPos(9);
    EXPECT_TRUE(key(Fw::KeyDown));
    EXPECT_EQ(edit->getCursorPos(), 10) << "no next line: the end";
    // On the first line, Up goes to the start of the text.
    edit->setCursorPos(1);
    EXPECT_TRUE(key(Fw::KeyUp));
    EXPECT_EQ(edit->getCursorPos(), 0);
}

TEST_F(UITextEditTest, CtrlKeys)
{
    type("abc");
    EXPECT_TRUE(key(Fw::KeyA, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(state(), "abc|3|0-3");
    EXPECT_TRUE(key(Fw::KeyC, Fw::KeyboardCtrlModifier));
    // The selection made by Ctrl+A is still there, so these refusals come from the hidden text
    // and, below, from the read-only state, not from a lack of selection.
    edit->setTextHidden(true);
    EXPECT_FALSE(key(Fw::KeyC, Fw::KeyboardCtrlModifier)) << "a hidden text is not copied";
    EXPECT_FALSE(key(Fw::KeyX, Fw::KeyboardCtrlModifier));
    edit->setTextHidden(false);
    edit->setEditable(false);
    EXPECT_FALSE(key(Fw::KeyX, Fw::KeyboardCtrlModifier));
    EXPECT_FALSE(key(Fw::KeyV, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(edit->getText(), "abc");
    edit->setEditable(true);
    // The selection 0-3 has outlasted both mode switches, so the cut takes the whole text.
    EXPECT_EQ(edit->cut(), "abc");
    EXPECT_EQ(state(), "|0|0-0");
    EXPECT_EQ(edit->copy(), "") << "nothing selected";
}

TEST_F(UITextEditTest, TabMovesTheFocusAmongTextEdits)
{
    const UIWidgetPtr plain = newWidget("plain");
    // A plain widget sits between the two edits, so Tab has to pass over it to reach the second
    // one.
    root->addChild(plain);
    const BarTextEditPtr second = stdext::make_shared_object<BarTextEdit>();
    second->setId("second");
    root->addChild(second);
    second->setText("xyz");
    root->focusChild(edit, Fw::ActiveFocusReason);

    EXPECT_TRUE(key(Fw::KeyTab));
    EXPECT_EQ(root->getFocusedChild(), second);
    EXPECT_EQ(second->getLastFocusReason(), Fw::KeyboardFocusReason);
    EXPECT_EQ(second->getCursorPos(), 3) << "focus by keyboard puts the cursor at the end";
    // The focus has moved on, so this key goes to the second edit; Shift reverses the direction.
    EXPECT_TRUE(second->onKeyPress(Fw::KeyTab, Fw::KeyboardShiftModifier, 0));
    EXPECT_EQ(root->getFocusedChild(), edit);

    // A multiline edit keeps Tab for itself and inserts two spaces, unless shift navigation is on,
    // in which case it declines the key.
    edit->setMultiline(true);
    EXPECT_TRUE(key(Fw::KeyTab));
    EXPECT_EQ(edit->getText(), "  ");
    edit->setShiftNavigation(true);
    EXPECT_FALSE(key(Fw::KeyTab));
}

TEST_F(UITextEditTest, SelectionOrderAndEvent)
{
    type("abcdefg");
    luaInterface.pushObject(edit);
    luaInterface.setGlobal("edit");
    runLua("edit.onSetSelection = function(self, s, e) seen = s .. '-' .. e end");
    // The ends are given in reverse. Both the event and the stored selection have them in
    // ascending order, and the cursor goes to the larger one, 5.
    edit->setSelection(5, 2);
    EXPECT_EQ(runLua("return seen"), "2-5");
    EXPECT_EQ(state(), "abcdefg|5|2-5");
    // The Lua state is shared by the tests, so the global would otherwise stay behind.
    runLua("seen = nil");
}

TEST_F(UITextEditTest, SelectionOfAFixedFieldIsClampedWhenTheTextShrinks)
{
    type("abcdefgh");
    // The range 2-8 is set while selecting is still allowed, and switching that off does not drop
    // it. Once the text is two characters long, both ends must fit in it, which leaves the empty
    // range 2-2.
    edit->setSelection(2, 8);
    edit->setSelectable(false);
    edit->setText("ab");
    EXPECT_EQ(state(), "ab|2|2-2");
    EXPECT_EQ(edit->getSelection(), "");
    RecordedQueue recorded;
    // No expectation follows; the point is that drawing with the clamped range gets through.
    edit->drawSelf(Fw::ForegroundPane);
}

TEST_F(UITextEditTest, ScrollsToKeepTheCursorInView)
{
    // 'a' advances 6 pixels: 20 of them make 120 pixels in a 100-pixel field.
    type(std::string(20, 'a'));
    const Point offset = edit->getTextVirtualOffset();
    EXPECT_GT(offset.x, 0);
    // Each glyph advances 5 pixels plus 1 of spacing, so a scroll by whole glyphs is a multiple of
    // 6.
    EXPECT_EQ(offset.x % 6, 0) << "the scroll starts at a glyph's left edge";
    const Rect& last = edit->getGlyphRects().back();
    EXPECT_TRUE(last.isValid());
    // The field is 100 pixels wide from 0, so 99 is its last column.
    EXPECT_LE(last.right(), 99);
    EXPECT_FALSE(edit->getGlyphRects().front().isValid()) << "scrolled out";

    edit->setCursorPos(0);
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));
    // Glyph 16 starts at 16 * 6 = 96 and would reach 100; the field cuts it at 99.
    EXPECT_EQ(edit->getGlyphRects()[16], fontfixture::corners(96, 2, 99, 13)) << "cut at the right edge";

    edit->setText("ab");
    // An offset is accepted only as far as the text overflows the field, and "ab" does not
    // overflow at all.
    edit->setTextVirtualOffset(Point(7, 7));
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0)) << "the text fits";
}

TEST_F(UITextEditTest, TextAreaUpdates)
{
    luaInterface.pushObject(edit);
    luaInterface.setGlobal("edit");
    runLua("areaUpdates = 0\nedit.onTextAreaUpdate = function() areaUpdates = areaUpdates + 1 end");
    // Typing changes the text but not the sizes the event reports on, so the count stays at 0. One
    // change of the rect then raises it exactly once.
    type("a");
    EXPECT_EQ(runLua("return areaUpdates"), "0") << "same sizes";
    edit->setRect(Rect(0, 0, 50, 20));
    pollEvents();
    EXPECT_EQ(runLua("return areaUpdates"), "1");
    runLua("areaUpdates = nil");
}

TEST_F(UITextEditTest, InvalidRectLaysOutNothing)
{
    edit->setRect(Rect(0, 0, -1, -1));
    pollEvents();
    // If the rect were valid after all, the checks below would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(edit->getRect().isValid());
    type("ab");
    EXPECT_TRUE(edit->getGlyphRects().empty());
    // The text typed earlier is laid out as soon as the rect is valid, without being entered
    // again.
    edit->setRect(Rect(0, 0, 100, 20));
    pollEvents();
    EXPECT_EQ(edit->getGlyphRects().size(), 2u);
}

TEST_F(UITextEditTest, PlaceholderOnlyWhileEmpty)
{
    edit->setPlaceholder("name");
    // Each call records a single drawing into a new queue, so the counts can be compared. The
    // placeholder accounts for exactly one item.
    auto drawnItems = [&] {
        RecordedQueue recorded;
        edit->drawSelf(Fw::ForegroundPane);
        return recorded.queue().size();
    };
    const size_t withPlaceholder = drawnItems();
    edit->setPlaceholderColor(Color::alpha);
    EXPECT_EQ(drawnItems(), withPlaceholder - 1) << "transparent black disables it";
    // A visible colour is put back first, so that the typed text is the only reason for the
    // placeholder to be missing.
    edit->setPlaceholderColor(Color::gray);
    type("a");
    EXPECT_EQ(drawnItems(), withPlaceholder - 1) << "no placeholder once there is text";
}

TEST_F(UITextEditTest, CursorBlinksOnlyWhenActive)
{
    type("ab");
    auto cursorRects = [&] {
        RecordedQueue recorded;
        edit->drawSelf(Fw::ForegroundPane);
        return recorded.filledRects();
    };
    EXPECT_TRUE(cursorRects().empty()) << "not active";
    activate();
    // Starts the blink cycle at the current clock time: the cursor shows through 549 ms and is
    // gone at 550.
    edit->blinkCursor();
    // After 'b' (x 6..11, top 2), 1 pixel wide and 10 high, (12 + 2 - 10) / 2 below the glyph top.
    EXPECT_EQ(cursorRects(), std::vector<Rect>{fontfixture::corners(11, 4, 11, 13)});
    clock.advanceMillis(549);
    EXPECT_EQ(cursorRects().size(), 1u);
    clock.advanceMillis(1);
    EXPECT_TRUE(cursorRects().empty());
    // The clock is now at 1098 ms. Drawing itself moves the cycle on: the first draw is still
    // blank, and the second one, at the same time, shows the cursor. The two calls are therefore
    // not interchangeable.
    clock.advanceMillis(548);
    EXPECT_TRUE(cursorRects().empty()) << "a new cycle starts here";
    EXPECT_EQ(cursorRects().size(), 1u);
}

TEST_F(UITextEditTest, SelectionDrawsBehindAndOverTheGlyphs)
{
    type("abc");
    // Selects "ab" and leaves "c" outside. In the queue, the background fill at index 1 comes
    // before the selected glyphs at index 2.
    edit->setSelection(0, 2);
    RecordedQueue recorded;
    edit->drawSelf(Fw::ForegroundPane);
    const auto* fill = recorded.item<DrawQueueItemFillCoords>(1);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->color, edit->getSelectionBackgroundColor());
    const auto* over = recorded.item<DrawQueueItemTextureCoords>(2);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->color, edit->getColor());
}

TEST_F(UITextEditTest, MouseSelection)
{
    type("ab cd");
    // Glyphs: a 0..4, b 6..11, space 13..16, c 18..24, d 26..33.
    EXPECT_EQ(edit->getTextPos(Point(40, 5)), 5) << "right of the line's end";
    // 7 falls inside "b", which covers 6 to 11, so the result is index 1. Points outside the line
    // give its nearest end.
    EXPECT_EQ(edit->getTextPos(Point(7, 5)), 1);
    EXPECT_EQ(edit->getTextPos(Point(-5, 5)), 0) << "left of the line's first character";
    // 20 lies in "c" and selects its whole word; the space is not part of either word.
    EXPECT_TRUE(edit->onDoubleClick(Point(20, 5)));
    EXPECT_EQ(edit->getSelection(), "cd");
    EXPECT_TRUE(edit->onDoubleClick(Point(1, 5)));
    EXPECT_EQ(edit->getSelection(), "ab");
}

TEST_F(UITextEditTest, DraggingThePressedFieldSelects)
{
    // These events are delivered by position from the top of the tree, so both parents need a rect
    // that covers the points used.
    g_ui.getRootWidget()->setRect(Rect(0, 0, 200, 100));
    root->setRect(Rect(0, 0, 200, 100));
    type("ab cd");
    auto send = [](Fw::InputEventType type, const Point& pos) {
        InputEvent event;
        event.type = type;
        event.mousePos = pos;
        event.mouseButton = Fw::MouseLeftButton;
        g_ui.inputEvent(event);
    };
    send(Fw::MousePressInputEvent, Point(1, 5));
    // The drag goes from index 0 to "c" at index 3. The end is exclusive, so "ab " is selected
    // without the "c".
    send(Fw::MouseMoveInputEvent, Point(20, 5));
    EXPECT_EQ(edit->getSelection(), "ab ");
    send(Fw::MouseReleaseInputEvent, Point(20, 5));

    // Sets the next press apart in time from the first one, so that the two are not taken for a
    // double click.
    clock.advanceMillis(500);
    send(Fw::MousePressInputEvent, Point(20, 5));
    send(Fw::MouseReleaseInputEvent, Point(20, 5));
    send(Fw::MousePressInputEvent, Point(20, 5));  // a double click
    EXPECT_EQ(edit->getSelection(), "cd");
    send(Fw::MouseMoveInputEvent, Point(1, 5));
    EXPECT_EQ(edit->getSelection(), "cd") << "a drag after a double click keeps the word";
    // The manager outlives the test, so the button must not stay pressed.
    send(Fw::MouseReleaseInputEvent, Point(1, 5));
}

TEST_F(UITextEditTest, StyleKeys)
{
    edit->applyStyle(styleNode("TextEdit < UITextEdit\n  text: hello\n  max-length: 8\n  multiline: true\n"
                               "  editable: false\n  text-hidden: true\n  selection: 1 3\n  placeholder: who?\n"));
    EXPECT_EQ(edit->getText(), "hello");
    EXPECT_EQ(edit->getMaxLength(), 8u);
    EXPECT_TRUE(edit->isMultiline());
    EXPECT_FALSE(edit->isEditable());
    EXPECT_TRUE(edit->isTextHidden());
    EXPECT_EQ(edit->getPlaceholder(), "who?");
    // The selection key leaves the cursor at its end, 3, and works although the field is hidden
    // and not editable.
    EXPECT_EQ(state(), "hello|3|1-3");
    // Calls onStyleApply itself, because applyStyle reports a failing style in the log and the
    // exception would not be seen here.
    EXPECT_THROW(edit->onStyleApply("x", styleNode("TextEdit < UITextEdit\n  max-length: many\n")), stdext::exception);
}

} // namespace
