/*
 * Checks the Lua side of the UI layouts and of UITextEdit: which names each class table holds, how
 * the tables chain to their bases, and what the calls do to the objects behind them. The larger
 * checks run as Lua chunks that collect their mismatches in a table, so an empty result means
 * success and a failure lists what was wrong. The fixture shares one widget between C++ and Lua,
 * while layout and edit are Lua globals that the tests fill and TearDown() clears.
 */
#include "luatest.h"
#include "support/luaapicheck.h"

#include <framework/ui/uilayout.h>
#include <framework/ui/uiwidget.h>

namespace {

// Every name of the layout and text-edit tables, written out once.
const char* const expectedLayoutApi = R"(
return {
  classes = {
    UILayout = { base = "LuaObject", methods = { "update", "updateLater", "applyStyle", "addWidget", "removeWidget",
                 "disableUpdates", "enableUpdates", "setParent", "getParentWidget", "isUpdateDisabled", "isUpdating",
                 "isUIAnchorLayout", "isUIBoxLayout", "isUIHorizontalLayout", "isUIVerticalLayout",
                 "isUIGridLayout" } },
    UIBoxLayout = { base = "UILayout", methods = { "setSpacing", "setFitChildren" } },
    UIVerticalLayout = { base = "UIBoxLayout", methods = { "create", "setAlignBottom", "isAlignBottom" } },
    UIHorizontalLayout = { base = "UIBoxLayout", methods = { "create", "setAlignRight" } },
    UIGridLayout = { base = "UILayout", methods = { "create", "setCellSize", "setCellWidth", "setCellHeight",
                     "setCellSpacing", "setFlow", "setNumColumns", "setNumLines", "getNumColumns", "getNumLines",
                     "getCellSize", "getCellSpacing", "isUIGridLayout" } },
    UIAnchorLayout = { base = "UILayout", methods = { "create", "removeAnchors", "centerIn", "fill" } },
    UITextEdit = { base = "UIWidget", methods = { "create", "setCursorPos", "setSelection", "setCursorVisible",
                   "setTextHidden", "setValidCharacters", "setShiftNavigation", "setMultiline", "setEditable",
                   "setSelectable", "setSelectionColor", "setSelectionBackgroundColor", "setMaxLength",
                   "setTextVirtualOffset", "getTextVirtualOffset", "getTextVirtualSize", "getTextTotalSize",
                   "moveCursorHorizontally", "moveCursorVertically", "appendText", "wrapText", "removeCharacter",
                   "blinkCursor", "del", "paste", "copy", "cut", "selectAll", "clearSelection", "getDisplayedText",
                   "getSelection", "getTextPos", "getCursorPos", "getMaxLength", "getSelectionStart",
                   "getSelectionEnd", "getSelectionColor", "getSelectionBackgroundColor", "hasSelection",
                   "isEditable", "isSelectable", "isCursorVisible", "isChangingCursorImage", "isTextHidden",
                   "isShiftNavigation", "isMultiline", "setPlaceholder", "setPlaceholderColor",
                   "setPlaceholderAlign", "setPlaceholderFont" } },
  },
}
)";

class LuaLayoutTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        widget = stdext::make_shared_object<UIWidget>();
        setGlobalObject("widget", widget);
    }
    void TearDown() override
    {
        // Tests that made no text edit leave this global nil, which is popped as a null pointer
        // and skipped. One that was made is destroyed here, while the Lua state still exists.
        luaInterface.getGlobal("edit");
        if(const auto edit = luaInterface.popValue<UIWidgetPtr>())
            edit->destroy();
        widget->destroy();
        // The C++ reference goes first and the Lua names after it, so the collection finds neither
        // side of the test holding the widget.
        widget = nullptr;
        run("widget, layout, edit = nil, nil, nil; collectgarbage()");
        LuaTest::TearDown();
    }

    UIWidgetPtr widget;
};

} // namespace

TEST_F(LuaLayoutTest, NamesAndBaseChains)
{
    // The expected table is a chunk with its own return, so it is wrapped in a function and called
    // at once to give a value that the check can use.
    EXPECT_EQ(run("local expected = (function() " + std::string(expectedLayoutApi) + " end)()\n" +
                  luaApiCheckCall("expected")),
              "");
    // The rest of each chain, and objects reaching the tables of every base.
    EXPECT_EQ(run("return getmetatable(UIWidget).__index == LuaObject"), "true");
    // Comparing the functions shows that an object finds the entries of its own class and of each
    // base. The chain ends in the class name, so the result is "false" when one comparison fails.
    EXPECT_EQ(run("local l = UIVerticalLayout.create(nil)\n"
                  "return l.setAlignBottom == UIVerticalLayout.setAlignBottom and l.setSpacing == UIBoxLayout.setSpacing"
                  " and l.update == UILayout.update and l:getClassName()"),
              "UIVerticalLayout");
    // Kept in the global edit so that TearDown() can destroy it.
    EXPECT_EQ(run("edit = UITextEdit.create() return edit:getClassName()"), "UITextEdit");
}

TEST_F(LuaLayoutTest, LayoutFactoriesTakeAWidgetOrNothingAsParent)
{
    for(const char* klass : {"UIVerticalLayout", "UIHorizontalLayout", "UIGridLayout", "UIAnchorLayout"}) {
        SCOPED_TRACE(klass);
        const std::string create = std::string(klass) + ".create";
        // The layout stays in a global because the checks below compare it with a second one and
        // also pass it as a parent of the wrong class.
        EXPECT_EQ(run("layout = " + create + "(widget)\n"
                      "return layout:getClassName() .. ' ' .. tostring(layout:getParentWidget() == widget)"),
                  std::string(klass) + " true");
        // The layout knows its parent, but the widget does not take it as its own layout from the
        // factory alone.
        EXPECT_EQ(widget->getLayout(), nullptr) << "the factory does not install the layout";
        // Each call makes a new layout, even for the same parent.
        EXPECT_EQ(run("return " + create + "(widget) ~= layout"), "true");
        // No argument, nil and an object that is not a widget give no parent.
        EXPECT_EQ(run("return " + create + "():getParentWidget() == nil and " + create +
                      "(nil):getParentWidget() == nil and " + create + "(layout):getParentWidget()"),
                  "nil");
        // Values that are not objects at all raise a cast error, unlike an object of the wrong
        // class, which counts as no parent.
        for(const char* wrong : {"5", "false", "'parent'"})
            EXPECT_NE(run("return " + create + "(" + wrong + ")").find("attempt to cast a"), std::string::npos)
                << wrong;
    }
}

TEST_F(LuaLayoutTest, TypeTestsRunTheObjectsOwnClass)
{
    // A vertical or horizontal layout answers true for the box test as well as for its own, while
    // a grid is no box. The tests are called on objects made with no parent, and each row lists
    // the five answers in the order named above it.
    EXPECT_EQ(run(R"(
        local rows = {
          -- class: anchor, box, horizontal, vertical, grid
          { UIVerticalLayout, "false true false true false" },
          { UIHorizontalLayout, "false true true false false" },
          { UIGridLayout, "false false false false true" },
          { UIAnchorLayout, "true false false false false" },
        }
        local wrong = {}
        for _, row in ipairs(rows) do
          local l = row[1].create(nil)
          local got = table.concat({ tostring(l:isUIAnchorLayout()), tostring(l:isUIBoxLayout()),
                                     tostring(l:isUIHorizontalLayout()), tostring(l:isUIVerticalLayout()),
                                     tostring(l:isUIGridLayout()) }, " ")
          if got ~= row[2] then wrong[#wrong + 1] = l:getClassName() .. ": " .. got end
        end
        -- The base entry reaches the same override as the grid's own one.
        if not UILayout.isUIGridLayout(UIGridLayout.create(nil)) then wrong[#wrong + 1] = "base entry" end
        return table.concat(wrong, "; ")
    )"),
              "");
}

TEST_F(LuaLayoutTest, UpdateSwitchesAndParentThroughLua)
{
    // Disabling is counted. Two disables and one enable leave 1, so updates are still off. The
    // next enable brings the count to 0 and the one after it must not go lower: at -1, the single
    // disable that follows would reach only 0 and the last answer would be false.
    EXPECT_EQ(run("layout = UIGridLayout.create(nil)\n"
                  "layout:disableUpdates() layout:disableUpdates() layout:enableUpdates()\n"
                  "local a = layout:isUpdateDisabled()\n"
                  "layout:enableUpdates() layout:enableUpdates()\n"
                  "local b = layout:isUpdateDisabled()\n"
                  "layout:disableUpdates()\n"
                  "return tostring(a) .. ' ' .. tostring(b) .. ' ' .. tostring(layout:isUpdateDisabled())"),
              "true false true");
    // The first enable undoes the disable left from the chunk above. The arguments to update() are
    // surplus and are ignored.
    EXPECT_EQ(run("layout:enableUpdates() layout:setParent(widget) layout:update(1, 2, 3)\n"
                  "local set = layout:getParentWidget() == widget\n"
                  "layout:setParent(nil)\n"
                  "return set and layout:getParentWidget() == nil and not layout:isUpdating()"),
              "true");
}

// Each setter gets a different number, so a setter wired to the wrong field shows up in the
// result.
TEST_F(LuaLayoutTest, GridSettersReachTheirOwnFields)
{
    // The size is set as a whole and each side is then changed alone, turning 30x20 into 31x21.
    // The getter hands out a copy: writing 99 into the returned table does not reach the layout.
    EXPECT_EQ(run(R"(
        layout = UIGridLayout.create(widget)
        layout:setCellSize({ width = 30, height = 20 })
        layout:setCellWidth(31)
        layout:setCellHeight(21)
        layout:setCellSpacing(-4)
        layout:setNumColumns(3)
        layout:setNumLines(7)
        local size = layout:getCellSize()
        size.width = 99
        local again = layout:getCellSize()
        return again.width .. "x" .. again.height .. " " .. layout:getCellSpacing() .. " " ..
               layout:getNumColumns() .. " " .. layout:getNumLines()
    )"),
              "31x21 -4 3 7");
}

// Each note() adds one group to the expected text, and the calls build on each other, so a changed
// step shifts the groups after it.
TEST_F(LuaLayoutTest, TextEditCursorSelectionAndText)
{
    // Selection ends may come in either order: (4, 1) becomes 1 to 4, which is "ell", with the
    // cursor at 4. The pair (-1, -1) selects the whole text, and a missing second end counts as 0,
    // so (3) selects "hel". Cutting that leaves "lo" with the cursor at 0; -1 moves it to the end,
    // one step left puts it at 1, and removeCharacter(true) deletes to the right, leaving "l". The
    // pasted line break arrives as a space, and hidden text shows one star for each character.
    EXPECT_EQ(run(R"(
        edit = UITextEdit.create(1, 2)
        local out = {}
        local function note(...) out[#out + 1] = table.concat({ ... }, ",") end
        edit:appendText("hello")
        note(edit:getDisplayedText(), edit:getCursorPos())
        edit:setCursorPos("2")
        note(edit:getCursorPos())
        edit:setSelection(4, 1)
        note(edit:getSelectionStart(), edit:getSelectionEnd(), edit:getSelection(), edit:getCursorPos(),
             tostring(edit:hasSelection()))
        edit:setSelection(-1, -1)
        note(edit:getSelection())
        edit:setSelection(3)
        note(edit:getSelectionStart(), edit:getSelectionEnd())
        note(edit:cut(), edit:getDisplayedText(), edit:getCursorPos(), tostring(edit:hasSelection()))
        edit:setCursorPos(-1)
        edit:moveCursorHorizontally(false)
        edit:removeCharacter(true)
        note(edit:getDisplayedText(), edit:getCursorPos())
        edit:paste("xy\nz")
        note(edit:getDisplayedText(), edit:getCursorPos())
        edit:setTextHidden(true)
        note(edit:getDisplayedText(), tostring(edit:isTextHidden()))
        edit:setTextHidden(false)
        edit:selectAll()
        note(edit:copy(), edit:getSelectionEnd())
        edit:clearSelection()
        note(edit:copy(), tostring(edit:hasSelection()))
        return table.concat(out, " ")
    )"),
              "hello,5 2 1,4,ell,4,true hello 0,3 hel,lo,0,false l,1 lxy z,5 *****,true lxy z,5 ,false");
}

// The edit stays in a global, so the second chunk starts from the state that the first one left,
// with the text hidden and the maximum length at 12.
TEST_F(LuaLayoutTest, TextEditPropertiesRoundTrip)
{
    // Each row names a setter, its getter and the value to pass through both. The colours are
    // given as text and compared through colortostring(), which brings both sides to the same
    // form. In the chunk after this one a maximum length of 0 sets no limit, so all three
    // characters of abc go in.
    EXPECT_EQ(run(R"(
        edit = UITextEdit.create()
        local wrong = {}
        local rows = {
          { "setEditable", "isEditable", false },
          { "setSelectable", "isSelectable", false },
          { "setCursorVisible", "isCursorVisible", false },
          { "setShiftNavigation", "isShiftNavigation", true },
          { "setMultiline", "isMultiline", true },
          { "setTextHidden", "isTextHidden", true },
          { "setMaxLength", "getMaxLength", 12 },
        }
        for _, row in ipairs(rows) do
          edit[row[1]](edit, row[3])
          if edit[row[2]](edit) ~= row[3] then wrong[#wrong + 1] = row[2] .. " " .. tostring(edit[row[2]](edit)) end
        end
        edit:setSelectionColor("#ff0000")
        edit:setSelectionBackgroundColor("#0000ff")
        if colortostring(edit:getSelectionColor()) ~= colortostring("#ff0000") then wrong[#wrong + 1] = "color" end
        if colortostring(edit:getSelectionBackgroundColor()) ~= colortostring("#0000ff") then
          wrong[#wrong + 1] = "background color"
        end
        edit:setTextVirtualOffset({ x = 3, y = 4 })
        local offset = edit:getTextVirtualOffset()
        if offset.x ~= 3 or offset.y ~= 4 then wrong[#wrong + 1] = "offset" end
        return table.concat(wrong, "; ")
    )"),
              "");
    // -1 reads as the largest unsigned value, and the current text is not cut.
    EXPECT_EQ(run("edit:setMaxLength(0) edit:appendText('abc') edit:setMaxLength(2) local cut = #edit:getDisplayedText()\n"
                  "edit:setMaxLength(-1)\n"
                  "return string.format('%d %.0f', cut, edit:getMaxLength())"),
              "3 4294967295");
}

TEST_F(LuaLayoutTest, TextEditMembersCheckTheirObject)
{
    // Switched on first, so that the true expected below must come from this widget.
    widget->setChangeCursorImage(true);
    // A plain widget is not a text edit, so the binding sees no object and gives the same error as
    // for nil in the next call.
    EXPECT_NE(run("return UITextEdit.getCursorPos(widget)").find("passed object is nil"), std::string::npos);
    EXPECT_NE(run("return UITextEdit.getCursorPos(nil)").find("passed object is nil"), std::string::npos);
    // Read as a widget: a plain widget answers through the text-edit table only.
    EXPECT_EQ(run("return UITextEdit.isChangingCursorImage(widget)"), "true");
    // The widget's own class chain has no such entry, so the name reads as nil on the object.
    EXPECT_EQ(run("return widget.isChangingCursorImage"), "nil");
}
