/*
 * Checks the conversion between VKML node trees and Lua tables. Unique nodes become entries under
 * their tag and the others take array indexes, with leaf texts turned into booleans or numbers
 * where they qualify. Going back, text and number keys become tags. The fixture's withPushed
 * inspects a node from Lua, castOf builds one from an expression, and the last test joins both
 * directions.
 */
#include "luatest.h"

#include <framework/markup/vkmlnode.h>

namespace {

class LuaVkmlCasts : public LuaTest
{
protected:
    // Runs `check` on the pushed node as `t`; gives tostring() of its result.
    std::string withPushed(const VKMLNodePtr& node, const std::string& check)
    {
        // The node goes through the global t, so the check can be any Lua expression; t is cleared
        // again for the next call.
        push_luavalue(node);
        luaInterface.setGlobal("t");
        std::string result = run("return " + check);
        setGlobalNil("t");
        return result;
    }

    // Checks the outcome itself, so the refusal cases can ignore the returned node.
    VKMLNodePtr castOf(const std::string& expression, bool converts = true)
    {
        luaInterface.loadBuffer("return " + expression, "=value");
        luaInterface.call(0, 1);
        VKMLNodePtr node;
        EXPECT_EQ(luavalue_cast(-1, node), converts) << expression;
        luaInterface.pop();
        return node;
    }
};

// The unique flag decides the Lua side: true gives an entry under the tag, false an array entry.
VKMLNodePtr leaf(const std::string& tag, const std::string& value, bool unique = true)
{
    VKMLNodePtr node = VKMLNode::create(tag, unique);
    node->setValue(value);
    return node;
}

} // namespace

TEST_F(LuaVkmlCasts, NodesBecomeTablesByTagAndOrder)
{
    VKMLNodePtr root = VKMLNode::create();
    root->addChild(leaf("a", "1"));
    root->addChild(leaf("b", "x"));
    root->addChild(leaf("", "2.5", false));
    root->addChild(leaf("flag", "true"));
    root->addChild(leaf("neg", "-12"));
    root->addChild(leaf("big", "99999999999"));
    root->addChild(leaf("exp", "1e5"));
    EXPECT_EQ(withPushed(root, "(t.a + 1) .. ' ' .. t.b .. ' ' .. t[1] .. ' ' .. tostring(t.flag)"), "2 x 2.5 true");
    // An integer text too large for an int stops at 2147483647, and exponent notation stays a
    // string.
    EXPECT_EQ(withPushed(root, "t.neg .. ' ' .. t.big .. ' ' .. type(t.exp) .. t.exp"), "-12 2147483647 string1e5");

    // An empty leaf: nothing at the top level, nil one level down.
    VKMLNodePtr top = VKMLNode::create();
    top->addChild(VKMLNode::create("empty", true));
    // next on an empty table gives nil, so this shows that the entry is absent.
    EXPECT_EQ(withPushed(top, "next(t)"), "nil");
    VKMLNodePtr outer = VKMLNode::create();
    VKMLNodePtr inner = VKMLNode::create("inner", true);
    inner->addChild(VKMLNode::create("empty", true));
    inner->addChild(leaf("", "", false));
    outer->addChild(inner);
    // A nested node whose children all read as nil becomes nil itself, not an empty table.
    EXPECT_EQ(withPushed(outer, "tostring(t.inner)"), "nil");

    // Nested tables skip nil values without taking an index.
    VKMLNodePtr list = VKMLNode::create("list", true);
    list->addChild(VKMLNode::create("", false));
    list->addChild(leaf("", "first", false));
    VKMLNodePtr holder = VKMLNode::create();
    holder->addChild(list);
    // The empty first child is passed over, so "first" sits at index 1 and the length is 1.
    EXPECT_EQ(withPushed(holder, "t.list[1] .. #t.list"), "first1");
    EXPECT_EQ(withPushed(nullptr, "t"), "nil");
}

TEST_F(LuaVkmlCasts, TablesBecomeNodeTrees)
{
    // Array indexes become the texts "1" and "2" as tags, and the nodes are unique.
    VKMLNodePtr keys = castOf("{'a', 'b'}");
    ASSERT_EQ(keys->children().size(), 2u);
    EXPECT_EQ(keys->valueAt<std::string>("1"), "a");
    EXPECT_TRUE(keys->at("2")->isUnique());

    // A table or a boolean used as key has no tag text, so those two entries become children with
    // an empty tag that are not unique.
    VKMLNodePtr tree = castOf("{window = {width = 10, visible = true}, name = 'main', [{}] = 'anonymous', [true] = {x = 1}}");
    EXPECT_EQ(tree->tag(), "");
    EXPECT_TRUE(tree->isUnique());
    EXPECT_EQ(tree->at("window")->valueAt<int>("width"), 10);
    EXPECT_EQ(tree->at("window")->valueAt<std::string>("visible"), "true");
    EXPECT_EQ(tree->valueAt<std::string>("name"), "main");
    int anonymous = 0;
    // Lua walks a table in no fixed order, so children are told apart by tag and not by position.
    for(const VKMLNodePtr& child : tree->children()) {
        if(child->tag().empty()) {
            ++anonymous;
            EXPECT_FALSE(child->isUnique());
        }
    }
    EXPECT_EQ(anonymous, 2);

    castOf("nil", false);
    castOf("'text'", false);
    // A table that holds itself is refused, not followed forever.
    castOf("(function() local t = {} t.self = t return t end)()", false);
}

TEST_F(LuaVkmlCasts, ATreeSurvivesTheRoundTrip)
{
    VKMLNodePtr node = castOf("{size = {width = 3, height = 4}, title = 'hello', 7}");
    // Array keys come back as tags: the text "1".
    EXPECT_EQ(withPushed(node, "t.size.width * t.size.height .. t.title .. t['1'] .. tostring(t[1])"), "12hello7nil");
}
