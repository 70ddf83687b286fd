/*
 * Tests g_ui and the UIWidget script functions by running Lua chunks against a live UI manager and
 * comparing the text they return. The fixture starts Lua, the file system and the manager in that
 * order and stops them in reverse. Some chunks get comparison and printing helpers in front,
 * others the table of expected names, which then doubles as the list of functions to call one by
 * one. Layout updates can wait in the dispatcher, so a test that counts them polls it between two
 * chunks.
 */
#include "luatest.h"
#include "framework/core/physfs_fixture.h"
#include "support/luaapicheck.h"

#include <framework/core/eventdispatcher.h>
#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uitextedit.h>
#include <framework/ui/uiwidget.h>

#include <physfs.h>

#include <string>

namespace {

// Every name of g_ui and UIWidget, written out once.
const char* const expectedUIApi = R"lua(
local widgetFunctions = {
    "create", "addChild", "insertChild", "removeChild", "focusChild", "focusNextChild",
    "focusPreviousChild", "lowerChild", "raiseChild", "moveChildToIndex", "reorderChildren", "lockChild",
    "unlockChild", "mergeStyle", "applyStyle", "addAnchor", "removeAnchor", "fill", "centerIn",
    "breakAnchors", "updateParentLayout", "updateLayout", "lock", "unlock", "focus", "lower", "raise",
    "grabMouse", "ungrabMouse", "grabKeyboard", "ungrabKeyboard", "bindRectToParent", "destroy",
    "destroyChildren", "setId", "setParent", "setLayout", "setRect", "setStyle", "setStyleFromNode",
    "setEnabled", "setVisible", "setOn", "setChecked", "setFocusable", "setPhantom", "setDraggable",
    "setLocked", "setFixedSize", "setClipping", "setLastFocusReason", "setAutoFocusPolicy",
    "setAutoRepeatDelay", "setVirtualOffset", "isVisible", "isChildLocked", "hasChild", "getChildIndex",
    "getMarginRect", "getPaddingRect", "getChildrenRect", "getAnchoredLayout", "getRootParent",
    "getChildAfter", "getChildBefore", "getChildById", "getChildByPos", "getChildByIndex",
    "recursiveGetChildById", "recursiveGetChildByPos", "recursiveGetChildren", "recursiveGetChildrenByPos",
    "recursiveGetChildrenByMarginPos", "backwardsGetWidgetById", "resize", "move", "hide", "show",
    "disable", "enable", "isActive", "isEnabled", "isDisabled", "isFocused", "isHovered", "isPressed",
    "isFirst", "isMiddle", "isLast", "isAlternate", "isChecked", "isOn", "isDragging", "isHidden",
    "isExplicitlyEnabled", "isExplicitlyVisible", "isAutoDraw", "isFocusable", "isPhantom", "isDraggable",
    "isLocked", "isFixedSize", "isClipping", "isDestroyed", "hasChildren", "containsMarginPoint",
    "containsPaddingPoint", "containsPoint", "getId", "getSource", "getParent", "getFocusedChild",
    "getChildren", "getFirstChild", "getLastChild", "getLayout", "getStyle", "getChildCount",
    "getLastFocusReason", "getAutoFocusPolicy", "getAutoRepeatDelay", "getVirtualOffset", "getStyleName",
    "getLastClickPosition", "setX", "setY", "setWidth", "setHeight", "setSize", "setPosition", "setColor",
    "setBackgroundColor", "setBackgroundOffsetX", "setBackgroundOffsetY", "setBackgroundOffset",
    "setBackgroundWidth", "setBackgroundHeight", "setBackgroundSize", "setBackgroundRect", "setIcon",
    "setIconColor", "setIconOffsetX", "setIconOffsetY", "setIconOffset", "setIconWidth", "setIconHeight",
    "setIconSize", "setIconRect", "setIconClip", "setIconAlign", "setBorderWidth", "setBorderWidthTop",
    "setBorderWidthRight", "setBorderWidthBottom", "setBorderWidthLeft", "setBorderColor",
    "setBorderColorTop", "setBorderColorRight", "setBorderColorBottom", "setBorderColorLeft", "setMargin",
    "setMarginHorizontal", "setMarginVertical", "setMarginTop", "setMarginRight", "setMarginBottom",
    "setMarginLeft", "setPadding", "setPaddingHorizontal", "setPaddingVertical", "setPaddingTop",
    "setPaddingRight", "setPaddingBottom", "setPaddingLeft", "setOpacity", "setRotation", "getX", "getY",
    "getPosition", "getWidth", "getHeight", "getSize", "getRect", "getColor", "getBackgroundColor",
    "getBackgroundOffsetX", "getBackgroundOffsetY", "getBackgroundOffset", "getBackgroundWidth",
    "getBackgroundHeight", "getBackgroundSize", "getBackgroundRect", "getIconColor", "getIconOffsetX",
    "getIconOffsetY", "getIconOffset", "getIconWidth", "getIconHeight", "getIconSize", "getIconRect",
    "getIconClip", "getIconAlign", "getIconPath", "getBorderTopColor", "getBorderRightColor",
    "getBorderBottomColor", "getBorderLeftColor", "getBorderTopWidth", "getBorderRightWidth",
    "getBorderBottomWidth", "getBorderLeftWidth", "getMarginTop", "getMarginRight", "getMarginBottom",
    "getMarginLeft", "getPaddingTop", "getPaddingRight", "getPaddingBottom", "getPaddingLeft",
    "getOpacity", "getRotation", "setQRCode", "setImageSource", "setImageSourceBase64", "setImageClip",
    "setImageOffsetX", "setImageOffsetY", "setImageOffset", "setImageWidth", "setImageHeight",
    "setImageSize", "setImageRect", "setImageColor", "setImageFixedRatio", "setImageRepeated",
    "setImageSmooth", "setImageAutoResize", "setImageBorderTop", "setImageBorderRight",
    "setImageBorderBottom", "setImageBorderLeft", "setImageBorder", "getImageClip", "getImageOffsetX",
    "getImageOffsetY", "getImageOffset", "getImageWidth", "getImageHeight", "getImageSize", "getImageRect",
    "getImageColor", "isImageFixedRatio", "isImageSmooth", "isImageAutoResize", "getImageBorderTop",
    "getImageBorderRight", "getImageBorderBottom", "getImageBorderLeft", "getImageTextureWidth",
    "getImageTextureHeight", "resizeToText", "clearText", "setText", "setColoredText", "setTextAlign",
    "setTextOffset", "setTextWrap", "setTextAutoResize", "setTextVerticalAutoResize",
    "setTextHorizontalAutoResize", "setFont", "getText", "getDrawText", "getTextAlign", "getTextOffset",
    "getTextWrap", "getFont", "getTextSize", "getUseCount", "setShadow", "setCursor",
    "setChangeCursorImage", "setTextShader",
}
return {
  singletons = {
    g_ui = { "clearStyles", "importStyle", "importStyleFromString", "getStyle", "getStyleClass", "loadUI",
             "loadUIFromString", "displayUI", "createWidget", "createWidgetFromVKML", "getRootWidget",
             "getDraggingWidget", "getPressedWidget", "setDebugBoxesDrawing", "isDrawingDebugBoxes",
             "isMouseGrabbed", "isKeyboardGrabbed" },
  },
  classes = { UIWidget = { base = "LuaObject", methods = widgetFunctions } },
}
)lua";

// Lua helpers for the chunks: same(a, b) compares values, tables by their fields;
// show(v) writes a value out.
const char* const helpers = R"lua(
local function same(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
local function show(v)
  if type(v) ~= "table" then return tostring(v) end
  local parts = {}
  for k, field in pairs(v) do parts[#parts + 1] = tostring(k) .. "=" .. show(field) end
  table.sort(parts)
  return "{" .. table.concat(parts, ",") .. "}"
end
)lua";

// The UI manager is up for each test, with a root widget of its own, over
// an empty file system.
class LuaUITest : public LuaTest
{
protected:
    // The base fixture goes first because the manager and the chunks need a running Lua state.
    void SetUp() override
    {
        LuaTest::SetUp();
        // Nothing is mounted here, so a test that loads a file has to mount its own directory. A
        // failed assertion in SetUp makes the test framework skip the test body.
        ASSERT_TRUE(PHYSFS_init(nullptr));
        // From here on g_ui.getRootWidget() has a widget to give, which many chunks use as the
        // parent.
        g_ui.init();
    }
    // Undoes SetUp in reverse. Widgets can carry Lua handlers such as onTextChange, so the manager
    // has to go while Lua is still running.
    void TearDown() override
    {
        g_ui.terminate();
        // The dispatcher is shared between tests. Events still queued by this test's widgets, such
        // as a parent's delayed layout update, run here instead of in the next test.
        g_dispatcher.poll();
        // Closing PhysicsFS also drops its mounts, so a directory mounted by one test is not
        // visible to the next.
        PHYSFS_deinit();
        LuaTest::TearDown();
    }

    // show sorts the fields it prints, since pairs visits them in no fixed order. A rectangle
    // therefore reads height, width, x, y each time, and the expected texts rely on that.
    std::string runWithHelpers(const std::string& chunk) { return run(std::string(helpers) + chunk); }
    // The chunk with the table of expectedUIApi in the local `expected`.
    static std::string withExpectedApi(const std::string& chunk)
    {
        // The API text declares a local list before its return, so it runs inside a function of
        // its own: the list stays hidden there and just the finished table reaches the chunk.
        return "local expected = (function() " + std::string(expectedUIApi) + " end)()\n" + chunk;
    }
};

} // namespace

TEST_F(LuaUITest, ApiNamesAndClassBase)
{
    // The names and the base class are compared in Lua, and an empty string is the passing result.
    EXPECT_EQ(run(withExpectedApi(luaApiCheckCall("expected"))), "");
}

// Each row sets a property on a fresh widget and reads it back; the fourth
// field, when present, is the value read.
TEST_F(LuaUITest, PropertiesRoundTrip)
{
    // The setStyle row names this style, so it has to be known before the rows run.
    g_ui.importStyleFromString("RoundTripStyle < UIWidget\n");
    // A new widget for each row keeps one setter from affecting the next getter. The fourth field
    // is tested against nil, not for truth, so a row could also expect false. Opacity is held
    // between 0 and 1: 1.5 reads back as 1 and -0.5 as 0. The fractions 0.5 and 45.5 are exact in
    // binary, so plain equality works. Mismatches are gathered, and one run names each failing
    // pair.
    EXPECT_EQ(runWithHelpers(R"lua(
local rect = { x = 1, y = 2, width = 3, height = 4 }
local color = { r = 10, g = 20, b = 30, a = 40 }
local rows = {
  { "setX", "getX", 7 }, { "setY", "getY", 9 }, { "setWidth", "getWidth", 25 }, { "setHeight", "getHeight", 35 },
  { "setSize", "getSize", { width = 11, height = 12 } }, { "setPosition", "getPosition", { x = 3, y = 4 } },
  { "setRect", "getRect", rect }, { "setVirtualOffset", "getVirtualOffset", { x = 5, y = 6 } },
  { "setColor", "getColor", color }, { "setBackgroundColor", "getBackgroundColor", color },
  { "setBackgroundOffsetX", "getBackgroundOffsetX", 4 }, { "setBackgroundOffsetY", "getBackgroundOffsetY", 5 },
  { "setBackgroundOffset", "getBackgroundOffset", { x = 6, y = 7 } },
  { "setBackgroundWidth", "getBackgroundWidth", 8 }, { "setBackgroundHeight", "getBackgroundHeight", 9 },
  { "setBackgroundSize", "getBackgroundSize", { width = 10, height = 11 } },
  { "setBackgroundRect", "getBackgroundRect", rect },
  { "setIconColor", "getIconColor", color }, { "setIconOffsetX", "getIconOffsetX", 3 },
  { "setIconOffsetY", "getIconOffsetY", 4 }, { "setIconOffset", "getIconOffset", { x = 5, y = 6 } },
  { "setIconWidth", "getIconWidth", 7 }, { "setIconHeight", "getIconHeight", 8 },
  { "setIconSize", "getIconSize", { width = 9, height = 10 } }, { "setIconRect", "getIconRect", rect },
  { "setIconClip", "getIconClip", rect }, { "setIconAlign", "getIconAlign", 9 },
  { "setBorderWidthTop", "getBorderTopWidth", 1 }, { "setBorderWidthRight", "getBorderRightWidth", 2 },
  { "setBorderWidthBottom", "getBorderBottomWidth", 3 }, { "setBorderWidthLeft", "getBorderLeftWidth", 4 },
  { "setBorderColorTop", "getBorderTopColor", color }, { "setBorderColorRight", "getBorderRightColor", color },
  { "setBorderColorBottom", "getBorderBottomColor", color }, { "setBorderColorLeft", "getBorderLeftColor", color },
  { "setMarginTop", "getMarginTop", 1 }, { "setMarginRight", "getMarginRight", 2 },
  { "setMarginBottom", "getMarginBottom", 3 }, { "setMarginLeft", "getMarginLeft", 4 },
  { "setPaddingTop", "getPaddingTop", 5 }, { "setPaddingRight", "getPaddingRight", 6 },
  { "setPaddingBottom", "getPaddingBottom", 7 }, { "setPaddingLeft", "getPaddingLeft", 8 },
  { "setOpacity", "getOpacity", 0.5 }, { "setOpacity", "getOpacity", 1.5, 1 }, { "setOpacity", "getOpacity", -0.5, 0 },
  { "setRotation", "getRotation", 45.5 },
  { "setImageClip", "getImageClip", rect }, { "setImageOffsetX", "getImageOffsetX", 3 },
  { "setImageOffsetY", "getImageOffsetY", 4 }, { "setImageOffset", "getImageOffset", { x = 5, y = 6 } },
  { "setImageWidth", "getImageWidth", 7 }, { "setImageHeight", "getImageHeight", 8 },
  { "setImageSize", "getImageSize", { width = 9, height = 10 } }, { "setImageRect", "getImageRect", rect },
  { "setImageColor", "getImageColor", color }, { "setImageFixedRatio", "isImageFixedRatio", true },
  { "setImageSmooth", "isImageSmooth", false }, { "setImageAutoResize", "isImageAutoResize", true },
  { "setImageBorderTop", "getImageBorderTop", 1 }, { "setImageBorderRight", "getImageBorderRight", 2 },
  { "setImageBorderBottom", "getImageBorderBottom", 3 }, { "setImageBorderLeft", "getImageBorderLeft", 4 },
  { "setText", "getText", "hello" }, { "setTextAlign", "getTextAlign", 9 },
  { "setTextOffset", "getTextOffset", { x = 2, y = 3 } }, { "setTextWrap", "getTextWrap", true },
  { "setId", "getId", "w1" }, { "setStyle", "getStyleName", "RoundTripStyle" },
  { "setEnabled", "isExplicitlyEnabled", false }, { "setEnabled", "isDisabled", false, true },
  { "setVisible", "isExplicitlyVisible", false }, { "setVisible", "isHidden", false, true },
  { "setOn", "isOn", true }, { "setChecked", "isChecked", true }, { "setFocusable", "isFocusable", false },
  { "setPhantom", "isPhantom", true }, { "setDraggable", "isDraggable", true }, { "setLocked", "isLocked", true },
  { "setFixedSize", "isFixedSize", true }, { "setClipping", "isClipping", true },
  { "setLastFocusReason", "getLastFocusReason", 1 }, { "setAutoFocusPolicy", "getAutoFocusPolicy", 0 },
  { "setAutoRepeatDelay", "getAutoRepeatDelay", 250 },
}
local failures = {}
for _, row in ipairs(rows) do
  local setter, getter, value, expected = row[1], row[2], row[3], row[4]
  if expected == nil then expected = value end
  local widget = UIWidget.create()
  widget[setter](widget, value)
  local got = widget[getter](widget)
  if not same(got, expected) then
    failures[#failures + 1] = setter .. "/" .. getter .. " gave " .. show(got)
  end
end
return table.concat(failures, "\n")
)lua"),
              "");
}

// Rectangles keep inclusive corners: a width w ends at left + w - 1; edge
// setters move one edge, point setters the whole rectangle.
TEST_F(LuaUITest, GeometryArithmetic)
{
    // With inclusive corners, x = 10 and width 0 put the right edge at 9. An area of 20 from x = 0
    // ends at 19, so moving its left edge to 10 leaves 19 - 10 + 1 = 10, and a top edge of 5
    // leaves a height of 15. Setting the offset as a point keeps 20 by 20. move takes a target and
    // not a distance: from 10, 20 the call move(1, 2) lands on 1, 2. The area is reset before each
    // step so that no result builds on the last.
    EXPECT_EQ(runWithHelpers(R"lua(
local w = UIWidget.create()
local out = {}
local function note(text, value) out[#out + 1] = text .. " " .. show(value) end
w:setRect({ x = 10, y = 20, width = 5, height = 6 })
w:resize(0, 0)
note("resize(0,0)", w:getRect())
note("width", w:getWidth())
w:setRect({ x = 10, y = 20, width = 5, height = 6 })
w:move(1, 2)
note("move", w:getRect())
w:setX(3) w:setY(4)
note("setX,setY", w:getRect())
w:setWidth(7) w:setHeight(8)
note("setWidth,setHeight", w:getRect())
w:setPosition({ x = -1, y = -2 })
note("setPosition", w:getRect())
w:setSize({ width = 2, height = 3 })
note("setSize", w:getRect())
for _, kind in ipairs({ "Background", "Image" }) do
  local function reset() w["set" .. kind .. "Rect"](w, { x = 0, y = 0, width = 20, height = 20 }) end
  local function rect() return w["get" .. kind .. "Rect"](w) end
  reset() w["set" .. kind .. "OffsetX"](w, 10)
  note(kind .. "OffsetX", rect())
  reset() w["set" .. kind .. "OffsetY"](w, 5)
  note(kind .. "OffsetY", rect())
  reset() w["set" .. kind .. "Offset"](w, { x = 10, y = 0 })
  note(kind .. "Offset", rect())
  reset() w["set" .. kind .. "Size"](w, { width = 4, height = 3 })
  note(kind .. "Size", rect())
end
note("texture", w:getImageTextureWidth() .. "x" .. w:getImageTextureHeight())
return table.concat(out, "\n")
)lua"),
              "resize(0,0) {height=0,width=0,x=10,y=20}\n"
              "width 0\n"
              "move {height=6,width=5,x=1,y=2}\n"
              "setX,setY {height=6,width=5,x=3,y=4}\n"
              "setWidth,setHeight {height=8,width=7,x=3,y=4}\n"
              "setPosition {height=8,width=7,x=-1,y=-2}\n"
              "setSize {height=3,width=2,x=-1,y=-2}\n"
              "BackgroundOffsetX {height=20,width=10,x=10,y=0}\n"
              "BackgroundOffsetY {height=15,width=20,x=0,y=5}\n"
              "BackgroundOffset {height=20,width=20,x=10,y=0}\n"
              "BackgroundSize {height=3,width=4,x=0,y=0}\n"
              "ImageOffsetX {height=20,width=10,x=10,y=0}\n"
              "ImageOffsetY {height=15,width=20,x=0,y=5}\n"
              "ImageOffset {height=20,width=20,x=10,y=0}\n"
              "ImageSize {height=3,width=4,x=0,y=0}\n"
              "texture 0x0");
}

// Child indexes count from 1, and -1 means the last child. With three children, 0 and 4 are
// outside and give nil, not an error.
TEST_F(LuaUITest, ChildrenByIndexAndEmptyResults)
{
    // The extra arguments to create are ignored. The table of empty results has nils in it, so its
    // fields are read by number; ipairs would stop at the first one. The style name is put in
    // brackets to make an empty name visible in the joined text.
    EXPECT_EQ(run(R"lua(
local parent = UIWidget.create(1, "surplus")
local empty = { parent:getParent(), parent:getChildCount(), #parent:getChildren(), parent:getFirstChild(),
                parent:getLastChild(), parent:getStyle(), "[" .. parent:getStyleName() .. "]" }
for _, id in ipairs({ "a", "b", "c" }) do
  local child = UIWidget.create()
  child:setId(id)
  parent:addChild(child)
end
local function id(w) return w and w:getId() or "nil" end
local result = table.concat({ tostring(empty[1]), empty[2], empty[3], tostring(empty[4]), tostring(empty[5]),
                             tostring(empty[6]), empty[7],
                             id(parent:getChildByIndex(1)), id(parent:getChildByIndex(-1)),
                             id(parent:getChildByIndex(0)), id(parent:getChildByIndex(4)),
                             id(parent:getFirstChild()), id(parent:getLastChild()),
                             id(parent:getChildByIndex(2):getParent() == parent and parent:getChildByIndex(2)) }, " ")
parent:destroy()
return result
)lua"),
              "nil 0 0 nil nil nil [] a c nil nil a c b");
}

// Member functions called from Lua check their object before using it. Having no object and having
// one of an unrelated class end in the same error, so a script cannot run a widget function on a
// layout.
TEST_F(LuaUITest, BadObjectsAndArguments)
{
    // A layout serves as the wrong object: it is a valid script object but not a widget.
    setGlobalObject("layout", UIAnchorLayout::create(nullptr));
    // Searched for as a part of the result, because the error text that run returns may have more
    // around it.
    const std::string nilObject = "failed to call a member function because the passed object is nil";
    // The dot in place of a colon means that no object is passed at all.
    EXPECT_NE(run("return UIWidget.getId()").find(nilObject), std::string::npos);
    EXPECT_NE(run("return UIWidget.getId(layout)").find(nilObject), std::string::npos);
    // A missing number reads as 0, but a table in its place is refused with a cast error.
    EXPECT_NE(run("return UIWidget.create():setX({})").find("attempt to cast a 'table' lua value to 'int'"),
              std::string::npos);
    // The use count takes any object of the program.
    EXPECT_EQ(run("return UIWidget.getUseCount(layout) == LuaObject.getUseCount(layout)"), "true");
    // Globals outlive a chunk, so the script's reference to the layout is dropped here.
    setGlobalNil("layout");
}

// A trailing boolean left out by the script must act as false, both when it silences an event and
// when it widens a search.
TEST_F(LuaUITest, OmittedBooleansReadFalse)
{
    // setText("a") calls onTextChange, while the true after "b" suppresses it, so the count stays
    // at 1. The phantom child covers the point 5, 5 but is passed over unless the second argument
    // asks for phantoms too, hence nil first and then the child.
    EXPECT_EQ(run(R"lua(
local w = UIWidget.create()
local changes = 0
w.onTextChange = function() changes = changes + 1 end
w:setText("a")
w:setText("b", true)
local parent = UIWidget.create()
parent:resize(10, 10)
local child = UIWidget.create()
child:resize(10, 10)
child:setPhantom(true)
parent:addChild(child)
local pos = { x = 5, y = 5 }
local result = changes .. " " .. tostring(parent:recursiveGetChildByPos(pos)) .. " " ..
       tostring(parent:recursiveGetChildByPos(pos, true) == child)
parent:destroy()
return result
)lua"),
              "1 nil true");
}

// Hiding a parent does not touch the child's own flag: the child is still explicitly visible, yet
// isVisible gives false and isHidden gives true, because these two follow the state that results
// from the parent.
TEST_F(LuaUITest, HiddenStateWinsOverTheVisibleFlag)
{
    EXPECT_EQ(run(R"lua(
local parent = UIWidget.create()
local child = UIWidget.create()
parent:addChild(child)
parent:hide()
local result = tostring(child:isExplicitlyVisible()) .. " " .. tostring(child:isVisible()) .. " " ..
               tostring(child:isHidden())
parent:destroy()
return result
)lua"),
              "true false true");
}

// A layout handed to a script must arrive as UIAnchorLayout with its identity kept, so that ==
// tells the automatic layout from the one set later.
TEST_F(LuaUITest, LayoutsReachScriptsAsTheirClass)
{
    // The parent is made in C++ because the layout below needs a widget to be created for; the
    // pointer keeps it alive until the end of the test.
    const UIWidgetPtr parent = UIWidget::create();
    setGlobalObject("parent", parent);
    setGlobalObject("layout", UIAnchorLayout::create(parent));
    // Adding the first child gives the parent a layout of its own, which differs from the global
    // one. After setLayout both the parent and the existing child report the new layout. The
    // refused nil comes in between, and the comparisons after it show that the failed call left
    // the layout in place.
    EXPECT_EQ(run(R"lua(
local child = UIWidget.create()
parent:addChild(child)
local first = parent:getLayout()
local before = first:getClassName() .. " " .. tostring(child:getAnchoredLayout() == first) .. " " ..
               tostring(first == layout)
parent:setLayout(layout)
local ok, err = pcall(parent.setLayout, parent, nil)
before = before .. " " .. tostring(err:find("attempt to set a nil layout to a widget", 1, true) ~= nil)
return before .. " " .. tostring(parent:getLayout() == layout) .. " " .. tostring(child:getAnchoredLayout() == layout)
       .. " " .. layout:getClassName()
)lua"),
              "UIAnchorLayout true false true true true UIAnchorLayout");
    // Both script references are dropped before the widget is destroyed, so no global is left
    // naming a destroyed widget.
    setGlobalNil("parent");
    setGlobalNil("layout");
    parent->destroy();
}

// Follows the manager from importing a style through building widgets to reporting grabs and the
// debug flag, with one output line for most of the steps.
TEST_F(LuaUITest, ManagerBuildsAndReportsWidgets)
{
    // The outer widget takes the id panel from its style, while the inner one overrides it with
    // its own. An unknown style is reported in two ways: createWidget and loadUIFromString return
    // nil, but createWidgetFromVKML raises an error, hence the pcall. getStyle gives nil for
    // Nowhere but a table for UIOther, which this test never imported. Debug drawing is switched
    // off again at the end.
    EXPECT_EQ(run(R"lua(
local root = g_ui.getRootWidget()
local out = { root:getId(), tostring(g_ui.isMouseGrabbed()), tostring(g_ui.isKeyboardGrabbed()) }
g_ui.importStyleFromString("Panel < UIWidget\n  id: panel\n")
local w = g_ui.loadUIFromString("Panel\n  Panel\n    id: inner\n", root)
out[#out + 1] = w:getParent() == root and w:getId() .. "/" .. w:getFirstChild():getId() or "not attached"
out[#out + 1] = g_ui.getStyleClass("Panel") .. " " .. tostring(g_ui.getStyle("Nowhere")) .. " " ..
                type(g_ui.getStyle("UIOther"))
out[#out + 1] = tostring(g_ui.createWidget("Nowhere", root)) .. " " .. tostring(g_ui.loadUIFromString("Nowhere", root))
local ok, err = pcall(g_ui.createWidgetFromVKML, { id = "x" }, root)
out[#out + 1] = tostring(ok) .. " " .. tostring(err:find("is not a defined style", 1, true) ~= nil)
w:grabMouse()
w:grabKeyboard()
out[#out + 1] = tostring(g_ui.isMouseGrabbed()) .. " " .. tostring(g_ui.isKeyboardGrabbed())
w:ungrabMouse()
w:ungrabKeyboard()
out[#out + 1] = tostring(g_ui.isMouseGrabbed()) .. " " .. tostring(g_ui.isKeyboardGrabbed())
g_ui.setDebugBoxesDrawing(true)
out[#out + 1] = tostring(g_ui.isDrawingDebugBoxes()) .. " " .. tostring(g_ui.getDraggingWidget()) .. " " ..
                tostring(g_ui.getPressedWidget())
g_ui.setDebugBoxesDrawing(false)
return table.concat(out, "\n")
)lua"),
              "root\nfalse\nfalse\n"
              "panel/inner\n"
              "UIWidget nil table\n"
              "nil nil\n"
              "false true\n"
              "true true\n"
              "false false\n"
              "true nil nil");
}

// Every widget function called with nothing but the widget: nil reads as 0,
// false, "" or no object; only lists, style nodes and the layout refuse it.
TEST_F(LuaUITest, EveryWidgetFunctionTakesNilArguments)
{
    // create is left out because it is a factory and takes no widget. Each function gets a new
    // parent and child under the root, since calls such as destroy or setParent change the tree.
    // The condition reports a call that succeeded although a refusal was listed, one that failed
    // although none was, and a refusal with the wrong text. The last argument of find turns
    // patterns off, so the wanted text is matched literally.
    EXPECT_EQ(run(withExpectedApi(R"lua(
local refused = { reorderChildren = "attempt to cast", mergeStyle = "attempt to cast", applyStyle = "attempt to cast",
                  setStyleFromNode = "attempt to cast", setColoredText = "attempt to cast",
                  setLayout = "attempt to set a nil layout to a widget" }
local failures = {}
for _, name in ipairs(expected.classes.UIWidget.methods) do
  if name ~= "create" then
    local parent = UIWidget.create()
    g_ui.getRootWidget():addChild(parent)
    local widget = UIWidget.create()
    parent:addChild(widget)
    local ok, err = pcall(widget[name], widget)
    local wanted = refused[name]
    if ok == (wanted ~= nil) or (wanted and not err:find(wanted, 1, true)) then
      failures[#failures + 1] = name .. ": " .. tostring(err)
    end
    parent:destroy()
  end
end
return table.concat(failures, "\n")
)lua")),
              "");
}

// Border setters of all sides and the padding setters end with updateLayout
// (the widget's layout now, its parent's on the next dispatcher cycle), the
// per-side border setters with nothing; margins and the fixed size update
// only the parent's layout.
TEST_F(LuaUITest, SettersUpdateTheLayoutTheyShould)
{
    // The table is a global because the counts must survive until the second chunk, after the
    // dispatcher has run. The counting handlers are attached after the children are added, so
    // updates made at once during the setup are not counted. Each pass of the loop has its own
    // call variable, so the handlers of one row never count for another. The chunk returns
    // nothing, which run reports as "nil".
    EXPECT_EQ(run(R"lua(
layoutCalls = {
  { "setBorderWidthTop", 3 }, { "setBorderWidth", 3 }, { "setBorderColorLeft", "red" }, { "setBorderColor", "red" },
  { "setPaddingTop", 2 }, { "setPadding", 2 }, { "setMarginLeft", 2 }, { "setMargin", 2 }, { "setFixedSize", true },
}
for _, call in ipairs(layoutCalls) do
  local parent = UIWidget.create()
  local widget = UIWidget.create()
  parent:addChild(widget)
  widget:addChild(UIWidget.create()) -- the first child brings an anchor layout
  call.own, call.parent = 0, 0
  widget.onLayoutUpdate = function() call.own = call.own + 1 end
  parent.onLayoutUpdate = function() call.parent = call.parent + 1 end
  widget[call[1]](widget, call[2])
  call.widget = parent
end
)lua"),
              "nil");
    // The parent's update is queued, not run, by the setter. Without this poll the row for
    // setMarginLeft would still read 0 0 instead of 0 1.
    g_dispatcher.poll();
    // The first number counts updates of the widget's own layout, the second those of its parent.
    // setPaddingTop gives 1 1, setMarginLeft 0 1 and setBorderWidthTop 0 0. Each row is written
    // out before its widgets are destroyed, so destruction cannot alter the figures.
    EXPECT_EQ(run(R"lua(
local out = {}
for _, call in ipairs(layoutCalls) do
  out[#out + 1] = call[1] .. " " .. call.own .. " " .. call.parent
  call.widget:destroy()
end
layoutCalls = nil
return table.concat(out, "\n")
)lua"),
              "setBorderWidthTop 0 0\n"
              "setBorderWidth 1 1\n"
              "setBorderColorLeft 0 0\n"
              "setBorderColor 1 1\n"
              "setPaddingTop 1 1\n"
              "setPadding 1 1\n"
              "setMarginLeft 0 1\n"
              "setMargin 0 1\n"
              "setFixedSize 0 1");
}

// Loads one file in two ways and expects the same tree both times.
TEST_F(LuaUITest, DisplayUIBuildsUnderTheRoot)
{
    testfs::TempDir data;
    // Indentation makes the second widget a child of the first.
    testfs::writeFile(data.path() / "panel.vkui", "UIWidget\n  id: panel\n  UIWidget\n    id: inner\n");
    // A null mount point means the root of the virtual file system, so the file is found as
    // /panel.vkui.
    ASSERT_TRUE(PHYSFS_mount(data.path().c_str(), nullptr, 0));
    // displayUI is given neither extension nor parent: it finds the .vkui file and attaches the
    // result to the root. loadUI gets both spelled out. The root then has 2 children, and a file
    // that does not exist gives nil instead of an error.
    EXPECT_EQ(run(R"lua(
local root = g_ui.getRootWidget()
local shown = g_ui.displayUI("/panel")
local loaded = g_ui.loadUI("/panel.vkui", root)
local function shape(w) return w:getParent():getId() .. ">" .. w:getId() .. ">" .. w:getChildByIndex(1):getId() end
return shape(shown) .. " " .. shape(loaded) .. " " .. root:getChildCount() .. " " .. tostring(g_ui.displayUI("/none"))
)lua"),
              "root>panel>inner root>panel>inner 2 nil");
}

// A widget taken into itself or into its own descendant would loop the tree.
TEST_F(LuaUITest, TreeRefusesLoops)
{
    // The chain is a, then b, then c. Adding a to itself, a to its grandchild, b to its own child,
    // and setting c as the parent of a are each ignored without a Lua error, as an error would
    // have ended the chunk. The tree stays as built: child counts 1, 1 and 0 give "110", a has no
    // parent, and 2 descendants are found below it.
    EXPECT_EQ(run(R"lua(
local a, b, c = UIWidget.create(), UIWidget.create(), UIWidget.create()
a:addChild(b)
b:addChild(c)
a:addChild(a)
c:addChild(a)
c:insertChild(1, b)
a:setParent(c)
local result = a:getChildCount() .. b:getChildCount() .. c:getChildCount() .. " " .. tostring(a:getParent()) .. " " ..
       #a:recursiveGetChildren()
a:destroy()
return result
)lua"),
              "110 nil 2");
}

// Widgets of derived classes reach every widget function through their base.
TEST_F(LuaUITest, TextEditsInheritTheWidgetFunctions)
{
    // Made in C++ and held by this pointer, so it stays valid after the global is cleared.
    const UIWidgetPtr edit = UITextEdit::create();
    setGlobalObject("edit", edit);
    // Comparing the function values themselves shows more than the presence of a name: a text edit
    // function that hides the UIWidget one would be listed as missing. UIWidget.getId(edit) checks
    // the other direction, that a base function accepts an object of a derived class, and the
    // object still reports its own class name.
    EXPECT_EQ(run(withExpectedApi(R"lua(
local missing = {}
for _, name in ipairs(expected.classes.UIWidget.methods) do
  -- create is each class's own factory
  if name ~= "create" and edit[name] ~= UIWidget[name] then missing[#missing + 1] = name end
end
edit:setId("edit")
return table.concat(missing, " ") .. "|" .. UIWidget.getId(edit) .. " " .. edit:getClassName()
)lua")),
              "|edit UITextEdit");
    // The script lets go of the widget first, then it is destroyed through the C++ pointer.
    setGlobalNil("edit");
    edit->destroy();
}

// Odd values in every argument place of every widget and g_ui function:
// they may be refused with a Lua error, but nothing may crash. (Coordinates
// stay far from the int limits: rectangle arithmetic there overflows.)
TEST_F(LuaUITest, EveryWidgetFunctionSurvivesOddArguments)
{
    // Each row of odd values is tried twice, the second time with a child widget in first place,
    // to reach functions that expect a widget there. The child is looked up before pcall starts,
    // so getFirstChild itself must work in whatever state the first call left the widget. Results
    // and errors are thrown away. The final 0 shows that the parents were destroyed and that the
    // odd g_ui calls left no widget under the root.
    EXPECT_EQ(run(withExpectedApi(R"lua(
local odd = { { -1000000, -1000000, -1000000 }, { 1000000, 1000000, 1000000 }, { -1, -1, -1 },
              { 0.5, -0.5, 0 }, { "", "", "" }, { "#zz", "x", "?" }, { {}, {}, {} },
              { { x = -1, y = -1, width = -5, height = -5 }, { -1 }, { "a", "b", "c" } } }
for _, name in ipairs(expected.classes.UIWidget.methods) do
  if name ~= "create" then
    for _, args in ipairs(odd) do
      local parent = UIWidget.create()
      g_ui.getRootWidget():addChild(parent)
      local widget = UIWidget.create()
      parent:addChild(widget)
      widget:addChild(UIWidget.create())
      pcall(widget[name], widget, args[1], args[2], args[3])
      pcall(widget[name], widget, widget:getFirstChild(), args[2], args[3])
      parent:destroy()
    end
  end
end
for _, name in ipairs(expected.singletons.g_ui) do
  for _, args in ipairs(odd) do
    pcall(g_ui[name], args[1], args[2], args[3])
  end
end
return g_ui.getRootWidget():getChildCount()
)lua")),
              "0");
}
