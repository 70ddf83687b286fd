/*
 * Applies small style texts to a widget and checks what they change, what they log when they fail
 * and what the widget then draws. The first fixture turns key lines into a style node and returns
 * the log, so an empty string means that nothing was reported. The drawing fixture builds on it,
 * adding two pictures on disk, mounted through PhysFS, and a 100 by 50 widget. Its tests record a
 * drawing and compare rects given as left, top, right and bottom, with the last pixel included.
 */
#include "recordedqueue.h"
#include "stylenode.h"
#include "uitest.h"

#include <framework/graphics/pngcodec.h>
#include <framework/graphics/texturemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/markup/vkmlnode.h>
#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uiverticallayout.h>

#include <physfs.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

class UIBaseStyleTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        w = newWidget("w");
        root->addChild(w);
    }
    // Applies "S" with the given key lines (each ending in a new line) to the widget; gives what was logged.
    std::string apply(const UIWidgetPtr& widget, const std::string& lines)
    {
        // Indenting each line by two spaces makes it a child of "S"; lines that are already
        // indented, such as those under "layout:", stay nested one level deeper.
        std::string text = "S\n";
        for(size_t start = 0; start < lines.size();) {
            // The closing new line of the input is what ends the loop: without one, find gives
            // npos, and npos + 1 wraps round to 0.
            const size_t end = lines.find('\n', start);
            text += "  " + lines.substr(start, end - start + 1);
            start = end + 1;
        }
        return logOf([&] { widget->applyStyle(styleNode(text)); });
    }
    std::string apply(const std::string& lines) { return apply(w, lines); }

    // The order is top, right, bottom, left, the same as in the four-value form of the style key.
    static std::string margins(const UIWidgetPtr& x)
    {
        return std::to_string(x->getMarginTop()) + " " + std::to_string(x->getMarginRight()) + " " +
               std::to_string(x->getMarginBottom()) + " " + std::to_string(x->getMarginLeft());
    }
    static std::string paddings(const UIWidgetPtr& x)
    {
        return std::to_string(x->getPaddingTop()) + " " + std::to_string(x->getPaddingRight()) + " " +
               std::to_string(x->getPaddingBottom()) + " " + std::to_string(x->getPaddingLeft());
    }

    UIWidgetPtr w;
};

TEST_F(UIBaseStyleTest, MarginAndPaddingPieces)
{
    // Two values mean vertical and horizontal, three mean top, sides and bottom. Five are ignored
    // without a message. A double space makes an empty middle piece that reads as 0, so "1  2"
    // counts as three values: 1, 0, 2. With four values the sides are set one by one, so "1 2 x 4"
    // has changed top and right before it fails; "1 2 x" changes nothing.
    struct Case { const char* value; const char* sides; bool fails; };
    const Case cases[] = {
        {"5", "5 5 5 5", false},
        {"1 2", "1 2 1 2", false},
        {"1 2 3", "1 2 3 2", false},
        {"1 2 3 4", "1 2 3 4", false},
        {"1 2 3 4 5", "9 9 9 9", false},
        {"1  2", "1 0 2 0", false},
        {"1 2 x", "9 9 9 9", true},
        {"1 2 x 4", "1 2 9 9", true},
        {"x", "9 9 9 9", true},
    };
    for(const Case& c : cases) {
        // 9 occurs in none of the values, so a side that still has it was not touched.
        w->setMargin(9);
        w->setPadding(9);
        const std::string log = apply(std::string("margin: ") + c.value + "\npadding: " + c.value + "\n");
        EXPECT_EQ(margins(w), c.sides) << c.value;
        EXPECT_EQ(log.find("failed to apply style to widget 'w'") != std::string::npos, c.fails) << c.value << log;
        // The margin line comes first in the style, so after a failure it is open whether the
        // padding line was reached; paddings are compared only when the style went through.
        if(!c.fails) {
            EXPECT_EQ(paddings(w), c.sides) << c.value;
        }
    }
    apply("padding-left: 3\nmargin-top: 4\n");
    EXPECT_EQ(w->getPaddingLeft(), 3);
    EXPECT_EQ(w->getMarginTop(), 4);
}

TEST_F(UIBaseStyleTest, BorderTakesAWidthAndAColour)
{
    EXPECT_EQ(apply("border: 2 red\n"), "");
    for(int width : {w->getBorderTopWidth(), w->getBorderRightWidth(), w->getBorderBottomWidth(), w->getBorderLeftWidth()})
        EXPECT_EQ(width, 2);
    for(const Color& color : {w->getBorderTopColor(), w->getBorderRightColor(), w->getBorderBottomColor(),
                              w->getBorderLeftColor()})
        EXPECT_EQ(color, Color::red);

    // A wrong number of pieces gets its own message, while a width that is no number gives the
    // general failure below.
    for(const char* bad : {"border: 2\n", "border: 2 red blue\n"})
        EXPECT_NE(apply(bad).find("border param must have its width followed by its color"), std::string::npos) << bad;
    EXPECT_NE(apply("border: x red\n").find("failed to apply style"), std::string::npos);

    // Single-side keys change only their own side: the right colour is still the red set by the
    // first style.
    apply("border-width-left: 5\nborder-color-top: blue\n");
    EXPECT_EQ(w->getBorderLeftWidth(), 5);
    EXPECT_EQ(w->getBorderTopColor(), Color::blue);
    EXPECT_EQ(w->getBorderRightColor(), Color::red);
}

TEST_F(UIBaseStyleTest, PlainKeysInDocumentOrder)
{
    // Later keys override earlier ones: width 30 gives way to size 10 20, then x 7 replaces the 3
    // from pos. With size first, the later width wins and gives 30 by 20.
    apply("width: 30\nsize: 10 20\npos: 3 4\nx: 7\n");
    EXPECT_EQ(w->getRect(), Rect(7, 4, 10, 20));
    apply("size: 10 20\nwidth: 30\n");
    EXPECT_EQ(w->getSize(), Size(30, 20));

    // The opacity is clamped to 1, while the rotation is kept as written and not reduced to a
    // single turn.
    apply("opacity: 1.5\nrotation: -720\nphantom: true\nclipping: true\nauto-focus: first\n"
          "icon-align: bottom right\nallow-hover-state: false\nchecked: true\non: true\nenabled: false\n");
    EXPECT_EQ(w->getOpacity(), 1.0f);
    EXPECT_EQ(w->getRotation(), -720.0f);
    EXPECT_TRUE(w->isPhantom());
    EXPECT_TRUE(w->isClipping());
    EXPECT_EQ(w->getAutoFocusPolicy(), Fw::AutoFocusFirst);
    EXPECT_EQ(w->getIconAlign(), Fw::AlignBottomRight);
    EXPECT_TRUE(w->isChecked());
    EXPECT_TRUE(w->isOn());
    EXPECT_TRUE(w->isDisabled());

    // The y key moves only the top edge, so the bottom of the empty rect stays at -1. The
    // two-value key then moves the rect as a whole, by 5 across and 0 down: the right edge goes
    // from -1 to 4 and the bottom stays.
    apply("background-offset-y: 5\n");
    EXPECT_EQ(w->getBackgroundRect(), corners(0, 5, -1, -1));
    apply("background-offset: 5 5\n");
    EXPECT_EQ(w->getBackgroundRect(), corners(5, 5, 4, -1));

    // A rect takes exactly four numbers; fewer and more both fail.
    EXPECT_NE(apply("rect: 1 2 3\n").find("failed to cast node value '1 2 3' to type"), std::string::npos);
    EXPECT_NE(apply("rect: 1 2 3 4 5\n").find("failed to cast node value '1 2 3 4 5' to type"), std::string::npos);
}

TEST_F(UIBaseStyleTest, AnchorKeys)
{
    EXPECT_EQ(apply("anchors.left: parent.left\n"), "");
    EXPECT_TRUE(w->isAnchored());
    // The widget is the only child of `root`, so "prev" has no sibling to refer to; that is not an
    // error when the style is applied.
    EXPECT_EQ(apply("anchors.left: none\nanchors.fill: parent\nanchors.centerIn: prev\n"), "");

    struct Case { const char* line; const char* error; };
    // The target needs exactly two parts, a widget and an edge. The last case has both edges wrong
    // and reports the widget's own edge, which shows that it is checked first.
    for(const Case& c : {Case{"anchors.left: parent\n", "invalid anchor description"},
                         Case{"anchors.left: a.b.c\n", "invalid anchor description"},
                         Case{"anchors.lft: parent.left\n", "invalid anchor edge"},
                         Case{"anchors.left: parent.lft\n", "invalid anchor target edge"},
                         Case{"anchors.lft: parent.lft\n", "invalid anchor edge"}})
        EXPECT_NE(apply(c.line).find(c.error), std::string::npos) << c.line;

    // With a vertical layout on the parent, even a well-formed anchor is refused.
    root->setLayout(stdext::make_shared_object<UIVerticalLayout>(root));
    EXPECT_NE(apply("anchors.left: parent.left\n").find("cannot create anchor, the parent widget doesn't use anchor layout!"),
              std::string::npos);

    const UIWidgetPtr detached = newWidget("detached");
    EXPECT_NE(apply(detached, "anchors.left: parent.left\n").find("cannot create anchor, there is no parent widget!"),
              std::string::npos);
    // This style goes through without anchors, so the next one counts as a later style. Blue then
    // shows that skipping the anchor does not stop the rest of that style.
    apply(detached, "color: red\n");
    EXPECT_EQ(apply(detached, "anchors.left: parent.left\ncolor: blue\n"), "") << "later styles skip the key";
    EXPECT_EQ(detached->getColor(), Color::blue);
    // It has no parent, so destroying `root` would not reach it.
    detached->destroy();
}

// Keeps the keys of the last node it was given.
class TunedLayout : public UILayout
{
public:
    using UILayout::UILayout;
    void applyStyle(const VKMLNodePtr& node) override
    {
        for(const VKMLNodePtr& child : node->children())
            keys += child->tag() + "=" + child->value<std::string>() + " ";
    }
    // Grows with each call, so comparing the whole string also shows that the layout was handed
    // the node just once.
    std::string keys;
};

TEST_F(UIBaseStyleTest, LayoutKeyReplacesOrTunesTheLayout)
{
    apply("layout: verticalBox\n");
    ASSERT_TRUE(w->getLayout());
    EXPECT_TRUE(w->getLayout()->isUIVerticalLayout());
    EXPECT_EQ(w->getLayout()->getParentWidget(), w);

    // The type can stand as the key's own value or as a "type" child; both forms replace the
    // current layout.
    apply("layout:\n  type: grid\n");
    EXPECT_TRUE(w->getLayout()->isUIGridLayout());
    apply("layout: horizontalBox\n");
    EXPECT_TRUE(w->getLayout()->isUIHorizontalLayout());
    apply("layout: anchor\n");
    EXPECT_TRUE(w->getLayout()->isUIAnchorLayout());

    const auto tuned = stdext::make_shared_object<TunedLayout>(w);
    w->setLayout(tuned);
    // Without a type the children go to the layout the widget already has, which has to remain the
    // same object.
    apply("layout:\n  spacing: 3\n  fit-children: true\n");
    EXPECT_EQ(w->getLayout(), tuned);
    EXPECT_EQ(tuned->keys, "spacing=3 fit-children=true ");

    EXPECT_NE(apply("layout: table\n").find("cannot determine layout type"), std::string::npos);
    // An unknown type fails before the old layout is given up.
    EXPECT_EQ(w->getLayout(), tuned);

    // Created without a layout, so there is nothing to receive the children, and the key passes
    // without a message.
    const UIWidgetPtr bare = newWidget();
    EXPECT_EQ(apply(bare, "layout:\n  spacing: 3\n"), "") << "nothing to tune";
    EXPECT_FALSE(bare->getLayout());
    bare->destroy();
}

TEST_F(UIBaseStyleTest, HandlersLoadOnceAndExpressionsEveryTime)
{
    luaInterface.pushObject(w);
    luaInterface.setGlobal("w");
    runLua("stamps = 0 function nextStamp() stamps = stamps + 1 return stamps end");
    // One node is applied twice, so the difference between the two rounds comes from the keys and
    // not from new input. The counter shows how often the expression has run.
    const VKMLNodePtr style = styleNode("S\n  @onClick: return 'first'\n  &stamp: nextStamp()\n");

    w->applyStyle(style);
    EXPECT_EQ(runLua("return w:onClick()"), "first");
    EXPECT_EQ(runLua("return w.stamp"), "1");

    // With the handler removed, a second load would bring it back. It stays nil, while the stamp
    // goes from 1 to 2.
    runLua("w.onClick = nil");
    w->applyStyle(style);
    EXPECT_EQ(runLua("return w.onClick"), "nil");
    EXPECT_EQ(runLua("return w.stamp"), "2");

    // An expression that Lua cannot parse is reported like other failing styles.
    EXPECT_NE(apply("&broken: (1 +\n").find("failed to apply style to widget 'w'"), std::string::npos);
    // The Lua state outlives the test, and the global would go on referring to the widget.
    runLua("w = nil stamps = nil nextStamp = nil");
}

// A 10 x 6 picture at "/styles/icon.png" and a 4 x 4 one at "/other.png".
class UIBoxDrawingTest : public UIBaseStyleTest
{
protected:
    void SetUp() override
    {
        UIBaseStyleTest::SetUp();
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        m_dir = std::filesystem::temp_directory_path() / ("vk_ui_box_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir / "styles");
        writePng(m_dir / "styles" / "icon.png", 10, 6);
        writePng(m_dir / "other.png", 4, 4);
        ASSERT_TRUE(PHYSFS_init(nullptr));
        // Without a mount point the directory becomes the root of the search path, so the file in
        // "styles" is found as "/styles/icon.png".
        ASSERT_TRUE(PHYSFS_mount(m_dir.c_str(), nullptr, 0));
        w->setRect(Rect(0, 0, 100, 50));
    }
    void TearDown() override
    {
        // The texture cache is shared between tests, so it is emptied before the files behind it
        // go away.
        g_textures.clearCache();
        PHYSFS_deinit();
        std::filesystem::remove_all(m_dir);
        UIBaseStyleTest::TearDown();
    }
    static void writePng(const std::filesystem::path& file, int width, int height)
    {
        // Four bytes per pixel, all 255: opaque white. The cast makes the multiplication run in
        // size_t.
        const std::vector<uint8_t> pixels(size_t(width) * height * 4, 255);
        std::ofstream out(file, std::ios::binary);
        encodePng(out, width, height, 4, pixels.data());
    }
    // The icon's destination after drawing the widget's own pieces.
    Rect iconDest()
    {
        RecordedQueue recorded;
        w->drawSelf(Fw::ForegroundPane);
        const auto* icon = recorded.item<DrawQueueItemTexturedRect>(0);
        // If no icon was drawn, the inverted rect matches none of the expected ones, so the
        // comparison fails without a null pointer being read.
        return icon ? icon->dest : corners(0, 0, -9, -9);
    }

    std::filesystem::path m_dir;
};

TEST_F(UIBoxDrawingTest, BackgroundRects)
{
    // The widget is moved off the origin, so that a rect drawn without adding its position would
    // show up.
    w->setRect(Rect(10, 10, 100, 50));
    struct Case { const char* lines; Rect drawn; };
    // The cases share one widget, so "0 0 0 0" first clears the rect left by the one before. A
    // size of zero falls back to the widget's own: an offset of 5 5 draws 100 by 50 from 15, 15.
    // The last case adds 3, 4 to the corner 10, 10 and keeps its own size of 20 by 10.
    const Case cases[] = {
        {"background-color: red\n", corners(10, 10, 109, 59)},
        {"background-rect: 0 0 0 0\nbackground-size: 10 10\n", corners(10, 10, 19, 19)},
        {"background-rect: 0 0 0 0\nbackground-offset: 5 5\n", corners(15, 15, 114, 64)},
        {"background-rect: 0 0 0 0\nbackground-offset-y: 5\n", corners(10, 15, 109, 64)},
        {"background-rect: 3 4 20 10\n", corners(13, 14, 32, 23)},
    };
    for(const Case& c : cases) {
        apply(std::string("background: red\n") + c.lines);
        RecordedQueue recorded;
        w->drawSelf(Fw::ForegroundPane);
        EXPECT_EQ(recorded.filledRects(), std::vector{c.drawn}) << c.lines;
        ASSERT_TRUE(recorded.item<DrawQueueItemFilledRect>(0));
        EXPECT_EQ(recorded.item<DrawQueueItemFilledRect>(0)->color, Color::red);
    }

    w->setBackgroundColor(Color(1.0f, 0.0f, 0.0f, 0.002f));
    RecordedQueue recorded;
    w->drawSelf(Fw::ForegroundPane);
    EXPECT_TRUE(recorded.filledRects().empty()) << "below the drawing threshold";
}

TEST_F(UIBoxDrawingTest, BorderSidesLieInside)
{
    // The left side has a colour but no width and is not drawn; the top has a width but no colour
    // and comes out black. The sides are queued as top, right, bottom and overlap in the corners.
    // The bottom one covers rows 47 to 49.
    apply("border-width-top: 1\nborder-width-right: 2\nborder-width-bottom: 3\nborder-color-left: red\n"
          "border-color-bottom: blue\n");
    RecordedQueue recorded;
    w->drawSelf(Fw::ForegroundPane);
    EXPECT_EQ(recorded.filledRects(), (std::vector{corners(0, 0, 99, 0), corners(98, 0, 99, 49), corners(0, 47, 99, 49)}));
    ASSERT_TRUE(recorded.item<DrawQueueItemFilledRect>(2));
    EXPECT_EQ(recorded.item<DrawQueueItemFilledRect>(2)->color, Color::blue);
    EXPECT_EQ(recorded.item<DrawQueueItemFilledRect>(0)->color, Color::black);
}

TEST_F(UIBoxDrawingTest, IconPlacement)
{
    // The relative name is resolved against "/styles/", and without a clip the whole 10 by 6
    // picture is used.
    apply("icon: icon.png\nicon-color: red\n");
    EXPECT_EQ(w->getIconPath(), "/styles/icon.png");
    EXPECT_EQ(w->getIconClip(), Rect(0, 0, 10, 6));
    {
        RecordedQueue recorded;
        w->drawSelf(Fw::ForegroundPane);
        const auto* icon = recorded.item<DrawQueueItemTexturedRect>(0);
        ASSERT_TRUE(icon);
        // (100 - 10) / 2 = 45 across and (50 - 6) / 2 = 22 down.
        EXPECT_EQ(icon->dest, corners(45, 22, 54, 27)) << "centred";
        EXPECT_EQ(icon->src, Rect(0, 0, 10, 6));
        EXPECT_EQ(icon->color, Color::red);
        EXPECT_TRUE(icon->texture);
    }

    struct Case { const char* align; Rect dest; };
    // A single side centres the icon along the other axis, so "left" still starts at row 22. Two
    // sides may be written with or without a space.
    for(const Case& c : {Case{"left", corners(0, 22, 9, 27)}, Case{"right", corners(90, 22, 99, 27)},
                         Case{"top", corners(45, 0, 54, 5)}, Case{"bottom", corners(45, 44, 54, 49)},
                         Case{"top left", corners(0, 0, 9, 5)}, Case{"bottomright", corners(90, 44, 99, 49)},
                         Case{"center", corners(45, 22, 54, 27)}, Case{"topright", corners(90, 0, 99, 5)},
                         Case{"bottomleft", corners(0, 44, 9, 49)}}) {
        apply(std::string("icon-align: ") + c.align + "\n");
        EXPECT_EQ(iconDest(), c.dest) << c.align;
    }

    // The offset is added after aligning: 0 + 3 across and 22 + 4 down.
    apply("icon-align: left\nicon-offset: 3 4\n");
    EXPECT_EQ(iconDest(), corners(3, 26, 12, 31));

    w->setRect(Rect(10, 10, 100, 50));
    // The offset 3 4 of the previous style still applies: 10 + 5 + 3 = 18 across and 10 + 5 + 4 =
    // 19 down. The alignment no longer counts, and the 10 by 6 picture is stretched to 20 by 20.
    apply("icon-rect: 5 5 20 20\n");
    EXPECT_EQ(iconDest(), corners(18, 19, 37, 38)) << "relative to the corner, stretched, offset";
}

TEST_F(UIBoxDrawingTest, IconClipIsKeptAcrossTextures)
{
    apply("icon: /styles/icon.png\nicon-clip: 1 1 2 2\n");
    EXPECT_EQ(w->getIconClip(), Rect(1, 1, 2, 2));
    // A clip set by hand survives the change of picture. Only after it is reset to an empty rect
    // does the next picture set it to its full size, 4 by 4.
    w->setIcon("/other.png");
    EXPECT_EQ(w->getIconClip(), Rect(1, 1, 2, 2));
    w->setIconClip(Rect());
    w->setIcon("/other.png");
    EXPECT_EQ(w->getIconClip(), Rect(0, 0, 4, 4));

    // An empty path removes the icon, and as this widget has no background or border, nothing at
    // all is queued.
    w->setIcon("");
    EXPECT_EQ(w->getIconPath(), "");
    RecordedQueue recorded;
    w->drawSelf(Fw::ForegroundPane);
    EXPECT_EQ(recorded.queue().size(), 0u);
}

} // namespace
