/*
 * Tests how a widget stores, colours, measures, wraps and draws its text. The fixture puts one
 * TextWidget with a fixed size under root; its overrides note text and font events in order, and a
 * RecordedQueue captures what drawSelf queues. Expected sizes come from laying out the same text
 * with the same font, so the tests hold no glyph measurements. Style keys go through the apply
 * helper, one line at a time.
 */
#include "../graphics/fontfixture.h"
#include "recordedqueue.h"
#include "stylenode.h"
#include "uitest.h"

#include <framework/lua/luainterface.h>

#include <string>
#include <vector>

// A widget with the bar font that notes its text and font events.
class TextWidget : public UIWidget
{
public:
    TextWidget()
    {
        static const bool bound = (luabinder::registerClass<TextWidget, UIWidget>(), true);
        (void)bound;
        // Assigned directly and not through a setter, so construction leaves no font event in the
        // list.
        m_font = fontfixture::barFont();
    }
    // Notes the old text first, as in "ab>cd", then passes the event on so that the base class's
    // own handling still takes place.
    void onTextChange(const std::string& text, const std::string& oldText) override
    {
        events.push_back(oldText + ">" + text);
        UIWidget::onTextChange(text, oldText);
    }
    void onFontChange(const std::string& font) override
    {
        events.push_back("font " + font);
        UIWidget::onFontChange(font);
    }
    const BitmapFontPtr& font() const { return m_font; }

    std::vector<std::string> events;
};

namespace {

class UIWidgetTextTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        w = stdext::make_shared_object<TextWidget>();
        root->addChild(w);
        // A widget without a size would take that of its text, so a fixed rectangle keeps the text
        // calls from resizing it.
        w->setRect(Rect(0, 0, 100, 50));
    }

    // The font set forgets the missing fonts a test asked for.
    void TearDown() override
    {
        g_fonts.clearFonts();
        UITest::TearDown();
    }

    // Wraps a single "key: value" line in a style named S, indented as a child node, and applies
    // it on top of what the widget already has.
    void apply(const std::string& line) { w->applyStyle(styleNode("S\n  " + line + "\n")); }

    Size laidOut(const std::string& text) const
    {
        Size size;
        w->font()->layoutGlyphs(text, Fw::AlignTopLeft, &size);
        return size;
    }

    stdext::shared_object_ptr<TextWidget> w;
};

TEST_F(UIWidgetTextTest, TextChangeEvents)
{
    w->setText("ab");
    w->setText("ab");
    // The second argument suppresses the event, so the change from "ab" to "cd" is missing from
    // the list below.
    w->setText("cd", true);
    EXPECT_EQ(w->getText(), "cd");
    w->setColoredText({"cd", "red"});
    w->setColoredText({"cd", "red"});
    w->clearText();
    // Setting "ab" twice gives one event, since plain text is compared with the old one. Coloured
    // text raises an event each time, even when the text is the same.
    EXPECT_EQ(w->events, (std::vector<std::string>{">ab", "cd>cd", "cd>cd", "cd>"}));

    // The Lua field sees the new and the old text.
    luaInterface.pushObject(UIWidgetPtr(w));
    luaInterface.setGlobal("w");
    runLua("function w.onTextChange(self, text, old) seen = old .. '>' .. text end");
    w->setText("x");
    EXPECT_EQ(runLua("return seen"), ">x");
    // The global w holds a reference to the widget and would keep it alive after the test.
    runLua("w = nil seen = nil");
}

TEST_F(UIWidgetTextTest, ColouredTextRangesCountPrintableCharacters)
{
    // The list is read as pairs of text and colour, so the trailing "dropped" without a colour is
    // left out. Each range stores the count at which it ends: "Hello " ends at 6, and "wor\nld"
    // adds 5 because the line break is not counted, which gives 11.
    w->setColoredText({"Hello ", "red", "wor\nld", "green", "dropped"});
    EXPECT_EQ(w->getText(), "Hello wor\nld");
    RecordedQueue recorded;
    w->drawSelf(Fw::ForegroundPane);
    const auto* item = recorded.item<DrawQueueItemTextColored>(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->colors, (ColorRuns{{6, Color::red}, {11, Color::green}}));

    w->setColoredText({"a", "no such colour"});
    RecordedQueue again;
    w->drawSelf(Fw::ForegroundPane);
    ASSERT_TRUE(again.item<DrawQueueItemTextColored>(0));
    // A colour name that can't be parsed falls back to white; the text itself is kept.
    EXPECT_EQ(again.item<DrawQueueItemTextColored>(0)->colors, (ColorRuns{{1, Color::white}}));

    // setText drops the ranges even when the text stays.
    w->setText("a");
    RecordedQueue plain;
    w->drawSelf(Fw::ForegroundPane);
    EXPECT_TRUE(plain.item<DrawQueueItemText>(0));

    w->setColoredText({"lonely"});
    EXPECT_EQ(w->getText(), "");
}

TEST_F(UIWidgetTextTest, DrawingUsesOffsetColourShadowAndShader)
{
    w->setRect(Rect(10, 20, 100, 50));
    w->setText("ab");
    w->setTextOffset(Point(3, 4));
    w->setShadow(true);
    w->setTextShader("outline");
    w->setColor(Color::blue);
    RecordedQueue recorded;
    w->drawSelf(Fw::ForegroundPane);
    const auto* item = recorded.item<DrawQueueItemText>(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->color, Color::blue);
    EXPECT_TRUE(item->shadow);
    EXPECT_EQ(item->shader, "outline");

    // A transparent colour draws nothing, coloured ranges or not.
    w->setColor(Color(1.0f, 1.0f, 1.0f, 0.0f));
    // The second round adds an opaque red range, which must not bring the text back while the
    // widget's own colour has zero alpha.
    for(const bool coloured : {false, true}) {
        if(coloured)
            w->setColoredText({"ab", "red"});
        RecordedQueue none;
        w->drawSelf(Fw::ForegroundPane);
        EXPECT_EQ(none.queue().size(), 0u) << coloured;
    }
}

TEST_F(UIWidgetTextTest, AnUnsizedWidgetTakesItsTextsSize)
{
    const auto unsized = stdext::make_shared_object<TextWidget>();
    root->addChild(unsized);
    // The paddings have to be set before the text, because the text gives the widget its size and
    // they are added to it at that moment.
    unsized->setPaddingLeft(2);
    unsized->setPaddingTop(3);
    unsized->setText("ab\nb");
    const Size text = laidOut("ab\nb");
    EXPECT_EQ(unsized->getSize(), Size(2 + text.width(), 3 + text.height()));
    EXPECT_EQ(unsized->getTextSize(), text);

    // Sized now: only the auto-resize flags make it follow, offset included.
    unsized->setTextOffset(Point(1, 4));
    EXPECT_EQ(unsized->getSize(), Size(2 + text.width(), 3 + text.height()));
    unsized->setTextAutoResize(true);
    EXPECT_EQ(unsized->getSize(), Size(2 + text.width() + 1, 4 + 3 + text.height()));

    unsized->setRect(Rect(0, 0, 100, 100));
    // Unlike auto-resizing, this sets exactly the size of the text, so the offset of (1, 4) is
    // left out along with the paddings.
    unsized->resizeToText();
    EXPECT_EQ(unsized->getSize(), text) << "no paddings";
}

TEST_F(UIWidgetTextTest, WrappingWithAutoResizeKeepsTheWidthAndFollowsWithTheHeight)
{
    w->setRect(Rect(0, 0, 20, 5));
    w->setTextWrap(true);
    w->setTextAutoResize(true);
    w->setText("aaa bbb ccc");
    // Line breaks from wrapping go into the draw text only; getText still returns what was set.
    // The height is therefore measured on the draw text.
    EXPECT_NE(w->getDrawText().find('\n'), std::string::npos) << w->getDrawText();
    EXPECT_EQ(w->getText(), "aaa bbb ccc");
    EXPECT_EQ(w->getWidth(), 20);
    EXPECT_EQ(w->getHeight(), laidOut(w->getDrawText()).height());

    // Without wrapping the width follows the text too.
    w->setTextWrap(false);
    EXPECT_EQ(w->getDrawText(), "aaa bbb ccc");
    EXPECT_EQ(w->getSize(), laidOut("aaa bbb ccc"));
}

TEST_F(UIWidgetTextTest, UpperCaseConvertsLatin1Letters)
{
    w->setText("abz\xe0\xe9\xfe\xff!");
    // Switching the key on converts the text already there; the coloured text below shows that
    // later text is converted as it is set.
    apply("text-only-upper-case: true");
    // Each lower-case byte drops by 0x20, so 0xe0 becomes 0xc0 and 0xff becomes 0xdf, while "!"
    // stays.
    EXPECT_EQ(w->getText(), "ABZ\xc0\xc9\xde\xdf!");
    w->setColoredText({"x\xe9", "red"});
    EXPECT_EQ(w->getText(), "X\xc9");
}

TEST_F(UIWidgetTextTest, StyleKeysAndFonts)
{
    apply("text: hi");
    apply("text-align: left");
    apply("text-offset: 2 3");
    EXPECT_EQ(w->getText(), "hi");
    EXPECT_EQ(w->getTextAlign(), Fw::alignmentFromText("left"));
    EXPECT_EQ(w->getTextOffset(), Point(2, 3));
    // An unknown alignment name is not an error but resets the alignment to Fw::AlignNone.
    apply("text-align: nowhere");
    EXPECT_EQ(w->getTextAlign(), Fw::AlignNone);

    const std::string log = logOf([&] { apply("font: no-such-font"); });
    EXPECT_NE(log.find("no-such-font"), std::string::npos);
    // The default font stands in for the missing one, yet the event still carries the name that
    // was asked for.
    EXPECT_EQ(w->getFont(), g_fonts.getDefaultFont()->getName());
    EXPECT_EQ(w->events.back(), "font no-such-font");

    // A value that is no boolean makes applyStyle log the failure; the exception does not reach
    // the caller.
    EXPECT_NE(logOf([&] { apply("text-wrap: sometimes"); }).find("failed to apply style"), std::string::npos);
}

} // namespace
