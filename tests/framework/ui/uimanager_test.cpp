/*
 * Exercises g_ui's style registry and the widgets made from it, using style and layout text held
 * in strings. It follows a declaration from import, through inheritance and the choice of class,
 * to a widget that owns a copy of the style, with its Lua handlers, expressions and first focus.
 * Declarations are processed from top to bottom, so a base must come before its users, and
 * whatever precedes an error stays in place. Failures are expected as a false or null result plus
 * a log message, which logOf() captures.
 */
#include "uitest.h"

#include <framework/lua/luainterface.h>
#include <framework/markup/vkmlnode.h>

namespace {

class UIManagerTest : public UITest
{
protected:
    bool import(const std::string& text) { return g_ui.importStyleFromString(text); }
    // Gives "no style" when the style is missing and "-" when the style exists without the key, so
    // a failed expectation shows which of the two happened.
    std::string styleValue(const std::string& style, const std::string& key)
    {
        const VKMLNodePtr node = g_ui.getStyle(style);
        return node ? node->valueAt<std::string>(key, "-") : "no style";
    }
};

TEST_F(UIManagerTest, ClassStylesAreMadeFromTheirName)
{
    ASSERT_TRUE(import("Button < UIButton\n  color: red\n"));
    EXPECT_EQ(g_ui.getStyleClass("Button"), "UIButton");
    EXPECT_EQ(styleValue("Button", "color"), "red");
    // Nobody declared UIButton. A name starting with UI gets a style of its own with the name as
    // its class, and the same node is returned the next time.
    const VKMLNodePtr made = g_ui.getStyle("UIButton");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->tag(), "UIButton");
    EXPECT_EQ(g_ui.getStyle("UIButton"), made) << "stored once";
    // Without the UI prefix nothing is made up, and a lone "U" does not count as the prefix.
    EXPECT_FALSE(g_ui.getStyle("Label"));
    EXPECT_EQ(g_ui.getStyleClass("Label"), "");
    EXPECT_FALSE(g_ui.getStyle("U"));
}

TEST_F(UIManagerTest, InheritanceChains)
{
    // Blanks around the names are dropped. Dialog gets its width from Base through Window and
    // overrides the height.
    ASSERT_TRUE(import("Base < UIWidget\n  width: 10\n  height: 5\n"
                       "Window  <  Base  \n"
                       "Dialog < Window\n  height: 7\n"));
    EXPECT_EQ(g_ui.getStyleClass("Dialog"), "UIWidget");
    EXPECT_EQ(styleValue("Dialog", "width"), "10");
    EXPECT_EQ(styleValue("Dialog", "height"), "7");
    EXPECT_EQ(styleValue("Window", "height"), "5");
    EXPECT_EQ(g_ui.getStyle("Dialog")->tag(), "Dialog");

    // A plain redeclaration replaces the style; widgets made before keep theirs.
    const UIWidgetPtr before = g_ui.createWidget("Window", root);
    ASSERT_TRUE(before);
    ASSERT_TRUE(import("Window < UIWidget\n  width: 99\n"));
    EXPECT_EQ(styleValue("Window", "width"), "99");
    // The redeclaration starts from UIWidget instead of merging with the old Window, so the
    // inherited height is gone.
    EXPECT_EQ(styleValue("Window", "height"), "-");
    EXPECT_EQ(before->getStyle()->valueAt<std::string>("width"), "10");
}

TEST_F(UIManagerTest, BadDeclarationsAreReported)
{
    struct Case { const char* text; const char* message; };
    for(const Case& c : {Case{"Window\n", "not a valid style declaration"},
                         Case{"A < B < C\n", "not a valid style declaration"},
                         Case{"Window <\n", "base style '', is not defined"},
                         Case{"Window < Missing\n", "base style 'Missing', is not defined"}}) {
        bool imported = true;
        const std::string log = logOf([&] { imported = import(c.text); });
        EXPECT_FALSE(imported) << c.text;
        EXPECT_NE(log.find("Failed to import UI styles from"), std::string::npos) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }

    // Declarations before the failing one stay.
    EXPECT_FALSE(import("Good < UIWidget\nBad < Nothing\nLater < UIWidget\n"));
    EXPECT_TRUE(g_ui.getStyle("Good"));
    EXPECT_FALSE(g_ui.getStyle("Later"));
}

TEST_F(UIManagerTest, UniqueStylesWinUntilForcedAgain)
{
    ASSERT_TRUE(import("#Panel < UIWidget\n  width: 1\n"));
    EXPECT_EQ(styleValue("Panel", "__unique"), "true");
    // Skipping is not an error: the import still returns true.
    ASSERT_TRUE(import("Panel < UIWidget\n  width: 2\n"));
    EXPECT_EQ(styleValue("Panel", "width"), "1") << "a later plain declaration is skipped";
    // The # prefix forces the declaration through, even over an earlier unique one.
    ASSERT_TRUE(import("#Panel < UIWidget\n  width: 3\n"));
    EXPECT_EQ(styleValue("Panel", "width"), "3");
}

TEST_F(UIManagerTest, LayoutWithTwoMainWidgets)
{
    UIWidgetPtr loaded;
    const std::string log = logOf([&] {
        loaded = g_ui.loadUIFromString("Box < UIWidget\nBox\n  id: first\nBox\n  id: second\n", root);
    });
    EXPECT_FALSE(loaded);
    EXPECT_NE(log.find("failed to load UI from string: cannot have multiple main widgets in vkui files"), std::string::npos)
        << log;
    // The error comes up at the second main widget, when the first is already attached; the failed
    // load does not remove it.
    EXPECT_EQ(childIds(root), "first");
}

TEST_F(UIManagerTest, LayoutErrors)
{
    // The style is declared in the same text but below its use, which is too late.
    std::string log = logOf([&] { EXPECT_FALSE(g_ui.loadUIFromString("Later\nLater < UIWidget\n", root)); });
    EXPECT_NE(log.find("'Later' is not a defined style"), std::string::npos) << log;

    log = logOf([&] { EXPECT_FALSE(g_ui.createWidget("Unknown", root)); });
    EXPECT_NE(log.find("failed to create widget from style 'Unknown': 'Unknown' is not a defined style"),
              std::string::npos) << log;

    // A Lua class whose create returns a number instead of a widget. The UI prefix gets it past
    // the style lookup, so the failure happens when the result is used.
    runLua("UINumber = { create = function() return 5 end }");
    log = logOf([&] { EXPECT_FALSE(g_ui.createWidget("UINumber", root)); });
    EXPECT_NE(log.find("failed to create widget from style 'UINumber'"), std::string::npos) << log;

    // The import succeeds because the UIGhost style is made from its name. That no such class
    // exists shows up only when a widget is created.
    ASSERT_TRUE(import("Ghost < UIGhost\n"));
    log = logOf([&] { EXPECT_FALSE(g_ui.createWidget("Ghost", root)); });
    EXPECT_NE(log.find("attempt to add a null child into a UIWidget"), std::string::npos) << log;
    // Two messages are expected for the one failed creation, and root must end up without
    // children.
    EXPECT_NE(log.find("unable to create widget of type 'UIGhost'"), std::string::npos) << log;
    EXPECT_FALSE(root->hasChildren());
}

TEST_F(UIManagerTest, CreationOrderSeenFromLua)
{
    runLua("order = {}");
    ASSERT_TRUE(import("Item < UIWidget\n"
                       "  @onCreate: order[#order + 1] = 'create ' .. self:getId()\n"
                       "  @onSetup: order[#order + 1] = 'setup ' .. self:getId()\n"));
    // The handlers append to the Lua table in the order they run, so the joined text shows the
    // sequence.
    const UIWidgetPtr main = g_ui.loadUIFromString("Item\n  id: main\n  Item\n    id: one\n  Item\n    id: two\n", root);
    ASSERT_TRUE(main);
    EXPECT_EQ(childIds(main), "one two");
    EXPECT_EQ(main->getParent(), root);
    // Handlers come from the style, after the class's create: onCreate of a
    // style-defined handler is not seen, onSetup runs children first.
    EXPECT_EQ(runLua("return table.concat(order, ', ')"), "setup one, setup two, setup main");
    EXPECT_TRUE(main->getStyle()->get("id"));
    EXPECT_FALSE(main->getStyle()->get("Item")) << "child declarations leave the style";
}

TEST_F(UIManagerTest, StyleApplyFieldSeesTheNode)
{
    ASSERT_TRUE(import("Seen < UIWidget\n"
                       "  width: 12\n"
                       "  @onStyleApply: function(self, name, node) seen = name .. ' ' .. node.width end\n"));
    const UIWidgetPtr widget = g_ui.createWidget("Seen", root);
    ASSERT_TRUE(widget);
    // The handler gets the style's name and its node, and Lua reads a style key as a plain field
    // of that node.
    EXPECT_EQ(runLua("return seen"), "Seen 12");
}

TEST_F(UIManagerTest, WidgetsKnowTheScriptLineThatMadeThem)
{
    EXPECT_EQ(runLua("local function make() local w = UIWidget.create() return w end\n"
                     "local w = make()\n"
                     "local source = w:getSource()\n"
                     "w:destroy()\n"
                     "return source"),
              "/test.lua:2");
}

TEST_F(UIManagerTest, ExpressionKeysAreConvertedOnce)
{
    runLua("counter = 0");
    const UIWidgetPtr widget = newWidget();
    root->addChild(widget);
    VKMLNodePtr style = VKMLNode::create("Style");
    const VKMLNodePtr expression = VKMLNode::create("!text", true);
    // The counter goes up with each evaluation, so it tells a stored result from one computed
    // again.
    expression->setValue("(function() counter = counter + 1 return 1 + 2 end)()");
    style->addChild(expression);

    widget->applyStyle(style);
    // Applying the style rewrites the node itself: the ! is dropped from the tag and the result
    // replaces the expression. The second applyStyle() therefore finds an ordinary text key.
    EXPECT_EQ(expression->tag(), "text");
    EXPECT_EQ(expression->value<std::string>(), "3");
    widget->applyStyle(style);
    EXPECT_EQ(runLua("return counter"), "1");
    // No helper global may remain in Lua after the evaluation.
    EXPECT_EQ(runLua("return __exp"), "nil");
}

TEST_F(UIManagerTest, BrokenExpressionKeepsFirstStyleFocusForLater)
{
    root->setAutoFocusPolicy(Fw::AutoFocusLast);
    const UIWidgetPtr widget = newWidget("broken");
    root->addChild(widget);
    VKMLNodePtr style = VKMLNode::create("Style");
    const VKMLNodePtr expression = VKMLNode::create("!text", true);
    // Incomplete Lua, so the expression fails while the style is being applied.
    expression->setValue("1 +");
    style->addChild(expression);

    const std::string log = logOf([&] { widget->applyStyle(style); });
    EXPECT_NE(log.find("failed to apply style to widget 'broken'"), std::string::npos) << log;
    // The failed attempt does not use up the first style: the flag stays set, the loading state is
    // cleared again and no focus was given.
    EXPECT_TRUE(widget->isFirstOnStyle());
    EXPECT_FALSE(widget->isLoadingStyle());
    EXPECT_FALSE(root->getFocusedChild());

    VKMLNodePtr good = VKMLNode::create("Style");
    good->writeAt("width", "1");
    widget->applyStyle(good);
    // The first style that succeeds hands out the focus under the parent's policy, and only then
    // is the flag cleared.
    EXPECT_EQ(root->getFocusedChild(), widget);
    EXPECT_FALSE(widget->isFirstOnStyle());
}

TEST_F(UIManagerTest, FirstStyleFocusFollowsTheParentsPolicy)
{
    ASSERT_TRUE(import("Field < UIWidget\n  width: 1\n"));
    struct Case { Fw::AutoFocusPolicy policy; const char* focused; };
    // Three fields are added one after another. AutoFocusFirst keeps the focus on f1, while
    // AutoFocusLast passes it on until it rests on f3.
    for(const Case& c : {Case{Fw::AutoFocusNone, ""}, Case{Fw::AutoFocusFirst, "f1"}, Case{Fw::AutoFocusLast, "f3"}}) {
        const UIWidgetPtr form = newWidget("form");
        root->addChild(form);
        form->setAutoFocusPolicy(c.policy);
        for(const char* id : {"f1", "f2", "f3"}) {
            const UIWidgetPtr field = g_ui.createWidget("Field", form);
            ASSERT_TRUE(field);
            field->setId(id);
        }
        EXPECT_EQ(form->getFocusedChild() ? form->getFocusedChild()->getId() : "", c.focused) << c.policy;
        // A fresh form per policy, since the focus left by one case would affect the next.
        form->destroy();
    }

    // Widgets that cannot take the focus at their first style never do later.
    const UIWidgetPtr form = newWidget("form");
    root->addChild(form);
    const UIWidgetPtr hidden = newWidget("hidden");
    hidden->hide();
    form->addChild(hidden);
    // The widget is still hidden here, so it is passed over, and its one chance at the automatic
    // focus is spent. Showing it and setting the style again does not bring it back.
    hidden->setStyle("Field");
    hidden->show();
    hidden->setStyle("Field");
    EXPECT_FALSE(form->getFocusedChild());
}

TEST_F(UIManagerTest, StyleByName)
{
    ASSERT_TRUE(import("Named < UIWidget\n  width: 4\n"));
    const UIWidgetPtr widget = newWidget("w");
    root->addChild(widget);
    EXPECT_EQ(widget->getStyleName(), "") << "no style yet";

    widget->setStyle("Named");
    EXPECT_EQ(widget->getStyleName(), "Named");
    // Because of the copy, changes to the widget's style cannot reach the registry or other
    // widgets.
    EXPECT_NE(widget->getStyle(), g_ui.getStyle("Named")) << "the widget holds a copy";

    const std::string log = logOf([&] { widget->setStyle("Nowhere"); });
    EXPECT_NE(log.find("unable to retrieve style 'Nowhere': not a defined style"), std::string::npos) << log;
    // An unknown name is logged, and the widget keeps the style it had.
    EXPECT_EQ(widget->getStyleName(), "Named");
}

TEST_F(UIManagerTest, MergeStyle)
{
    const UIWidgetPtr plain = newWidget();
    root->addChild(plain);
    VKMLNodePtr extra = VKMLNode::create("Extra");
    extra->writeAt("width", "3");
    plain->mergeStyle(extra);
    ASSERT_TRUE(plain->getStyle()) << "a widget without a style takes the merged node";
    EXPECT_EQ(plain->getStyle()->valueAt<std::string>("width"), "3");
    // The merged node is copied too, so the same extra node can be used again for the second
    // widget below.
    EXPECT_NE(plain->getStyle(), extra);

    ASSERT_TRUE(import("Kept < UIWidget\n  width: 1\n  height: 2\n"));
    const UIWidgetPtr styled = g_ui.createWidget("Kept", root);
    ASSERT_TRUE(styled);
    styled->mergeStyle(extra);
    EXPECT_EQ(styled->getStyleName(), "Kept");
    // Merging overrides width and leaves both the height and the style's name as they were.
    EXPECT_EQ(styled->getStyle()->valueAt<std::string>("width"), "3");
    EXPECT_EQ(styled->getStyle()->valueAt<std::string>("height"), "2");
}

TEST_F(UIManagerTest, EmptyStyleDoesNothing)
{
    const UIWidgetPtr widget = newWidget();
    root->addChild(widget);
    widget->applyStyle(VKMLNode::create("Empty"));
    // A style without keys does not count as the first one, so the automatic focus is still to
    // come.
    EXPECT_TRUE(widget->isFirstOnStyle());
}

TEST_F(UIManagerTest, RootWidget)
{
    const UIWidgetPtr rootWidget = g_ui.getRootWidget();
    ASSERT_TRUE(rootWidget);
    EXPECT_EQ(rootWidget->getId(), "root");
    // Grabs are state of the shared g_ui, so a grab left behind by another test would show up
    // here.
    EXPECT_FALSE(g_ui.isMouseGrabbed());
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());
}

} // namespace
