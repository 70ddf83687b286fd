/*
 * Covers the child list of a widget: inserting, moving, reordering, removing, searching by id or
 * position, and tearing a subtree down. Most tests hang widgets under root and compare the order
 * as a string of ids from childIds. Refused operations are checked twice, by the warning that
 * logOf captures and by the list having stayed as it was. Attached children can also appear as Lua
 * fields of their parent under their id, which the field helper reads back.
 */
#include "uitest.h"

#include <framework/lua/luainterface.h>

namespace {

class UIWidgetTreeTest : public UITest
{
protected:
    // a, b, c under root.
    void addThree()
    {
        for(const char* id : {"a", "b", "c"})
            root->addChild(newWidget(id));
    }

    // What the widget's Lua field `name` holds: a widget's id, "nil" or another value's text.
    std::string field(const UIWidgetPtr& widget, const std::string& name)
    {
        // Pushes either the table or nil, and the nil has to be popped as well: each way out of
        // this helper leaves the Lua stack as it found it.
        widget->pushFieldsTable();
        if(luaInterface.isNil()) {
            luaInterface.pop();
            return "nil";
        }
        luaInterface.getField(name);
        // The value lies on top of the fields table; removing the entry below it leaves the value
        // alone for the checks that follow.
        luaInterface.remove(-2);
        if(luaInterface.isUserdata()) {
            const UIWidgetPtr child = luaInterface.popValue<UIWidgetPtr>();
            return child ? child->getId() : "nil";
        }
        if(luaInterface.isNil()) {
            luaInterface.pop();
            return "nil";
        }
        // Handled before the string case because Lua does not convert a boolean to a string.
        if(luaInterface.isBoolean())
            return luaInterface.popBoolean() ? "true" : "false";
        return luaInterface.popString();
    }
};

TEST_F(UIWidgetTreeTest, FreshWidgetsAreDetachedWithFollowingIds)
{
    const UIWidgetPtr first = newWidget();
    const UIWidgetPtr second = newWidget();
    EXPECT_EQ(first->getRect(), Rect());
    EXPECT_EQ(first->getWidth(), 0);
    EXPECT_EQ(first->getHeight(), 0);
    EXPECT_FALSE(first->getLayout());
    EXPECT_FALSE(first->getParent());
    ASSERT_EQ(first->getId().rfind("widget", 0), 0u);
    // The digits start after the six letters of "widget". Only the difference is compared, as the
    // counter's value depends on how many widgets were made before.
    EXPECT_EQ(std::stoi(second->getId().substr(6)), std::stoi(first->getId().substr(6)) + 1);
    // These two were never attached, so no parent destroys them and the test has to do it itself.
    first->destroy();
    second->destroy();
}

TEST_F(UIWidgetTreeTest, InsertChildPlacesByIndex)
{
    struct Case { int index; const char* order; };
    // Positive indexes count from one at the front. Zero and below count back from the end: with
    // three children, 0 gives offset 3, which appends, and -1 gives offset 2, which puts x before
    // c. Indexes out of range are clamped to the nearer end.
    for(const Case& c : {Case{1, "x a b c"}, Case{0, "a b c x"}, Case{-1, "a b x c"}, Case{2, "a x b c"},
                         Case{100, "a b c x"}, Case{-100, "x a b c"}}) {
        // Starts each row from a fresh list, since x from the previous row would shift the
        // positions.
        root->destroyChildren();
        addThree();
        root->insertChild(c.index, newWidget("x"));
        EXPECT_EQ(childIds(root), c.order) << "index " << c.index;
        EXPECT_EQ(root->getChildById("x")->getParent(), root);
    }
}

TEST_F(UIWidgetTreeTest, ChildByIndexCountsFromEitherEnd)
{
    addThree();
    EXPECT_EQ(root->getChildByIndex(1)->getId(), "a");
    EXPECT_EQ(root->getChildByIndex(3)->getId(), "c");
    EXPECT_EQ(root->getChildByIndex(-1)->getId(), "c");
    EXPECT_EQ(root->getChildByIndex(-3)->getId(), "a");
    // Zero names no child, and unlike in insertChild an index beyond either end gives null and is
    // not clamped.
    EXPECT_FALSE(root->getChildByIndex(0));
    EXPECT_FALSE(root->getChildByIndex(4));
    EXPECT_FALSE(root->getChildByIndex(-4));
    EXPECT_EQ(root->getChildIndex(root->getChildById("b")), 2);
    // A widget that is not a child gives -1, which can't be confused with a position since those
    // start at one.
    EXPECT_EQ(root->getChildIndex(newWidget()), -1);
    EXPECT_EQ(root->getChildAfter(root->getFirstChild())->getId(), "b");
    EXPECT_FALSE(root->getChildAfter(root->getLastChild()));
    EXPECT_FALSE(root->getChildBefore(root->getFirstChild()));
}

TEST_F(UIWidgetTreeTest, AddingTwiceKeepsOneEntryAndWarns)
{
    const UIWidgetPtr child = newWidget("child");
    // Attaching through setParent also enters the child in the parent's list, so the addChild
    // below counts as a second attempt.
    child->setParent(root);
    EXPECT_EQ(root->getChildCount(), 1);
    EXPECT_TRUE(root->getLayout()) << "the first child brings an anchor layout";
    const std::string log = logOf([&] { root->addChild(child); });
    EXPECT_NE(log.find("attempt to add a child again into a UIWidget"), std::string::npos);
    EXPECT_EQ(root->getChildCount(), 1);

    EXPECT_NE(logOf([&] { root->addChild(nullptr); }).find("attempt to add a null child"), std::string::npos);
    EXPECT_NE(logOf([&] { root->removeChild(newWidget()); }).find("attempt to remove an unknown child"), std::string::npos);
}

TEST_F(UIWidgetTreeTest, AddAndInsertRefuseTheSameWaysExceptADestroyedChild)
{
    struct Case { bool inserting; const char* what; const char* warning; };
    const UIWidgetPtr child = newWidget("child");
    root->addChild(child);
    const UIWidgetPtr destroyed = newWidget("gone");
    destroyed->destroy();
    // Each row is a way of calling and a reason to refuse. The two null rows also check the source
    // location that follows the message, and the loop rows try to put root into its own child.
    for(const Case& c : {Case{false, "null", "attempt to add a null child into a UIWidget\nat:\n\t[C++]: UIWidget::addChild"},
                         Case{true, "null", "attempt to insert a null child into a UIWidget\nat:\n\t[C++]: UIWidget::insertChild"},
                         Case{false, "again", "attempt to add a child again into a UIWidget"},
                         Case{true, "again", "attempt to insert a child again into a UIWidget"},
                         Case{false, "loop", "attempt to add a widget into itself or its own descendant"},
                         Case{true, "loop", "attempt to insert a widget into itself or its own descendant"},
                         Case{false, "destroyed", "attemp to add a destroyed child into a UIWidget"}}) {
        SCOPED_TRACE(std::string(c.inserting ? "insert " : "add ") + c.what);
        const std::string what = c.what;
        // These defaults are the "again" case, as child is already under root; the branches below
        // change only what another case needs.
        UIWidgetPtr target = root, widget = child;
        if(what == "null")
            widget = nullptr;
        else if(what == "loop")
            target = child, widget = root;
        else if(what == "destroyed")
            widget = destroyed;
        const std::string log = logOf([&] { c.inserting ? target->insertChild(1, widget) : target->addChild(widget); });
        EXPECT_NE(log.find(c.warning), std::string::npos) << log;
        // Both counts are checked because a loop would add to child and the other cases to root.
        EXPECT_EQ(root->getChildCount(), 1);
        EXPECT_EQ(child->getChildCount(), 0);
    }
    // A destroyed child is still taken by insertChild, without its id field.
    EXPECT_EQ(logOf([&] { root->insertChild(0, destroyed); }), "");
    EXPECT_EQ(root->getChildCount(), 2);
    EXPECT_EQ(field(root, "gone"), "nil");
}

TEST_F(UIWidgetTreeTest, ReparentingMovesTheChild)
{
    const UIWidgetPtr other = newWidget("other");
    root->addChild(other);
    const UIWidgetPtr child = newWidget("child");
    root->addChild(child);
    // Taking a new parent removes the child from the old one first, so it is never listed under
    // both.
    child->setParent(other);
    EXPECT_EQ(childIds(root), "other");
    EXPECT_EQ(childIds(other), "child");
    EXPECT_EQ(child->getParentId(), "other");
    child->setParent(nullptr);
    EXPECT_FALSE(child->getParent());
    // The id of the last parent is remembered after detaching, although getParent is already null.
    EXPECT_EQ(child->getParentId(), "other");
    child->destroy();
}

TEST_F(UIWidgetTreeTest, ChildIdFields)
{
    const UIWidgetPtr child = newWidget("button");
    root->addChild(child);
    // addChild stores the child in the parent's Lua fields under its id, so scripts can reach it
    // by name.
    EXPECT_EQ(field(root, "button"), "button");

    // A re-id moves the field; the empty id only clears it.
    child->setId("ok");
    EXPECT_EQ(field(root, "button"), "nil");
    EXPECT_EQ(field(root, "ok"), "ok");
    child->setId("");
    EXPECT_EQ(field(root, "ok"), "nil");
    // A new id set while the child is still attached brings the field back, which gives
    // removeChild something to clear.
    child->setId("ok");
    root->removeChild(child);
    EXPECT_EQ(field(root, "ok"), "nil");
    child->destroy();

    // A taken name (false counts as taken) stays untouched, also after removal.
    luaInterface.pushBoolean(false);
    // Stores the pushed value under root's field and takes it off the stack. False is the telling
    // value here, since a plain truth test would treat the name as free.
    root->setField("taken");
    const UIWidgetPtr second = newWidget("taken");
    root->addChild(second);
    EXPECT_EQ(field(root, "taken"), "false");
    root->removeChild(second);
    EXPECT_EQ(field(root, "taken"), "false");
    second->destroy();

    // Inserted children get a field only with a new id.
    const UIWidgetPtr inserted = newWidget("inserted");
    root->insertChild(1, inserted);
    EXPECT_EQ(field(root, "inserted"), "nil");
    inserted->setId("renamed");
    EXPECT_EQ(field(root, "renamed"), "renamed");
}

TEST_F(UIWidgetTreeTest, MoveChildToIndex)
{
    addThree();
    const UIWidgetPtr a = root->getChildById("a");
    // Valid indexes run from 1 to the number of children, here 3. Both 0 and 4 are logged and
    // leave the order alone, where insertChild would have accepted them.
    std::string log = logOf([&] { root->moveChildToIndex(a, 0); });
    EXPECT_NE(log.find("moving a to index 0 on testroot"), std::string::npos) << log;
    log = logOf([&] { root->moveChildToIndex(a, 4); });
    EXPECT_NE(log.find("moving a to index 4 on testroot"), std::string::npos);
    const UIWidgetPtr stranger = newWidget("stranger");
    EXPECT_NE(logOf([&] { root->moveChildToIndex(stranger, 1); }).find("cannot find child"), std::string::npos);
    stranger->destroy();
    EXPECT_EQ(childIds(root), "a b c");

    // The index is the position the child has after the move. From "a b c", moving a to 3 gives "b
    // c a", and moving it on to 2 gives "b a c".
    root->moveChildToIndex(a, 3);
    EXPECT_EQ(childIds(root), "b c a");
    root->moveChildToIndex(a, 2);
    EXPECT_EQ(childIds(root), "b a c");
    // Lowering moves a child to the front of the list and raising moves it to the end.
    root->lowerChild(root->getChildById("c"));
    EXPECT_EQ(childIds(root), "c b a");
    root->raiseChild(root->getChildById("c"));
    EXPECT_EQ(childIds(root), "b a c");
}

TEST_F(UIWidgetTreeTest, ReorderChildrenTakesOnlyAPermutation)
{
    addThree();
    const UIWidgetPtr a = root->getChildById("a"), b = root->getChildById("b"), c = root->getChildById("c");
    const UIWidgetPtr stranger = newWidget("stranger");
    // One list for each way to fail: too short, too long, the right length with a repeated child,
    // and the right length with a widget from elsewhere. The last two show that comparing lengths
    // is not enough.
    const std::vector<std::vector<UIWidgetPtr>> refused = {{a, b}, {a, b, c, c}, {a, a, b}, {a, b, stranger}};
    for(const auto& list : refused) {
        const std::string log = logOf([&] { root->reorderChildren(list); });
        EXPECT_NE(log.find("Invalid parameter for reorderChildren"), std::string::npos);
        EXPECT_EQ(childIds(root), "a b c");
    }
    // A refused list must not have attached the stranger on the way.
    EXPECT_FALSE(stranger->getParent());
    stranger->destroy();

    root->reorderChildren({c, a, b});
    EXPECT_EQ(childIds(root), "c a b");
    // Reordering changes positions only; the children keep their parent throughout.
    for(const UIWidgetPtr& child : {a, b, c})
        EXPECT_EQ(child->getParent(), root);
}

TEST_F(UIWidgetTreeTest, SearchesById)
{
    const UIWidgetPtr panel = newWidget("panel");
    root->addChild(panel);
    const UIWidgetPtr deep = newWidget("target");
    panel->addChild(deep);
    const UIWidgetPtr sibling = newWidget("sibling");
    root->addChild(sibling);
    // Shares its id with the widget under panel and sits at the same depth, so the result depends
    // on which branch is searched first.
    const UIWidgetPtr shallow = newWidget("target");
    sibling->addChild(shallow);

    EXPECT_EQ(root->recursiveGetChildById("target"), deep) << "the first branch wins";
    // The plain search looks at direct children only, and both targets lie one level further down.
    EXPECT_FALSE(root->getChildById("target"));
    // Panel is not an ancestor of this widget but a sibling of its parent, so the upward search
    // also looks at the children of the widgets it passes.
    EXPECT_EQ(shallow->backwardsGetWidgetById("panel"), panel);
    EXPECT_FALSE(shallow->backwardsGetWidgetById("nothing"));
    EXPECT_EQ(deep->getRootParent(), g_ui.getRootWidget());

    std::string order;
    for(const UIWidgetPtr& widget : root->recursiveGetChildren())
        order += widget->getId() + " ";
    // Descendants are listed before the widget that holds them, branch by branch in child order.
    EXPECT_EQ(order, "target panel target sibling ");
}

TEST_F(UIWidgetTreeTest, SearchesByPositionAndPhantoms)
{
    root->setRect(Rect(0, 0, 100, 100));
    const UIWidgetPtr below = newWidget("below");
    below->setRect(Rect(0, 0, 50, 50));
    root->addChild(below);
    const UIWidgetPtr phantom = newWidget("phantom");
    // Covers exactly the same area as below and is added later, so it lies on top and wins
    // wherever phantoms count.
    phantom->setRect(Rect(0, 0, 50, 50));
    phantom->setPhantom(true);
    root->addChild(phantom);

    const Point inside(10, 10);
    EXPECT_EQ(root->getChildByPos(inside), phantom);
    EXPECT_EQ(root->recursiveGetChildByPos(inside, true), phantom);
    // With false, the search passes over the phantom and goes on to the widget underneath.
    EXPECT_EQ(root->recursiveGetChildByPos(inside, false), below);
    below->setPhantom(true);
    EXPECT_FALSE(root->recursiveGetChildByPos(inside, false));
    below->setPhantom(false);

    // A non-phantom child inside the phantom is found through it.
    const UIWidgetPtr inner = newWidget("inner");
    inner->setRect(Rect(5, 5, 10, 10));
    phantom->addChild(inner);
    EXPECT_EQ(root->recursiveGetChildByPos(Point(6, 6), false), inner);

    std::string ids;
    for(const UIWidgetPtr& widget : root->recursiveGetChildrenByPos(Point(6, 6)))
        ids += widget->getId() + " ";
    // The topmost branch comes first and inner stands before the phantom that holds it. Phantoms
    // are included here.
    EXPECT_EQ(ids, "inner phantom below ");

    // below ends before x = 50, and the margin stretches its reach to x = 70. The point at x = 60
    // therefore hits it only in the search that counts margins.
    below->setMarginRight(20);
    EXPECT_TRUE(root->recursiveGetChildrenByPos(Point(60, 10)).empty());
    ASSERT_EQ(root->recursiveGetChildrenByMarginPos(Point(60, 10)).size(), 1u);

    // Hidden children and points on the padding are not searched.
    phantom->hide();
    EXPECT_EQ(root->getChildByPos(inside), below);
    // The point at x = 10 now lies in root's left padding of 20, so no child is returned although
    // below's rectangle still contains it.
    root->setPaddingLeft(20);
    EXPECT_FALSE(root->getChildByPos(inside));
}

TEST_F(UIWidgetTreeTest, DestroyTearsTheSubtreeDown)
{
    const UIWidgetPtr panel = newWidget("panel");
    root->addChild(panel);
    const UIWidgetPtr child = newWidget("child");
    panel->addChild(child);
    // Focus is set on both levels, so destroying panel has to clear it in root as well as inside
    // the subtree.
    panel->focusChild(child, Fw::ActiveFocusReason);
    root->focusChild(panel, Fw::ActiveFocusReason);

    panel->destroy();
    EXPECT_FALSE(root->hasChildren());
    EXPECT_FALSE(root->getFocusedChild());
    EXPECT_TRUE(child->isDestroyed());
    EXPECT_FALSE(child->getParent());
    EXPECT_FALSE(panel->getLayout());
    // The local pointer keeps the object alive after its destruction, so the second call reaches a
    // valid widget and only logs an error.
    EXPECT_NE(logOf([&] { panel->destroy(); }).find("attempt to destroy widget 'panel' two times"), std::string::npos);
}

} // namespace
