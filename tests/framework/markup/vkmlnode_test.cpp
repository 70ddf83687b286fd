/*
 * Checks how nodes store children, convert values and copy or merge one another. Most tests build
 * nodes by hand, add them to a parent and read the result through tagsOf(), which shows the order
 * and raw values of visible children. Adding a child can change more than the parent's list: it
 * locks the child, numbers it, and may replace or absorb siblings of the same tag. Error tests
 * compare whole messages, including the source position.
 */
#include <framework/markup/vkmldocument.h>
#include <framework/markup/vkmlexception.h>

#include <gtest/gtest.h>

namespace {

VKMLNodePtr node(const std::string& tag, const std::string& value = {}, bool unique = false)
{
    VKMLNodePtr n = VKMLNode::create(tag, unique);
    n->setValue(value);
    return n;
}

// Lists children as "tag=raw" in order. It reads children(), so null nodes do not appear, and an
// untagged item shows as "=raw".
std::vector<std::string> tagsOf(const VKMLNodePtr& parent)
{
    std::vector<std::string> tags;
    for(const VKMLNodePtr& child : parent->children())
        tags.push_back(child->tag() + "=" + child->rawValue());
    return tags;
}

using Tags = std::vector<std::string>;

} // namespace

TEST(VKMLNode, UniqueChildReplacesEverySiblingOfItsTag)
{
    VKMLNodePtr parent = VKMLNode::create("p");
    parent->addChild(node("a", "1"));
    parent->addChild(node("x", "x"));
    parent->addChild(node("a", "2"));
    EXPECT_EQ(tagsOf(parent), (Tags{"a=1", "x=x", "a=2"}));

    VKMLNodePtr unique = node("a", "3", true);
    // One unique child removes both "a=1" and "a=2", not just the latest.
    parent->addChild(unique);
    EXPECT_EQ(tagsOf(parent), (Tags{"x=x", "a=3"})); // a fresh node moves to the end
    EXPECT_EQ(parent->get("a"), unique);
    EXPECT_TRUE(unique->isLocked());

    // a plain node over a unique one becomes unique itself
    VKMLNodePtr plain = node("a", "4");
    parent->addChild(plain);
    EXPECT_TRUE(plain->isUnique());
    EXPECT_EQ(tagsOf(parent), (Tags{"x=x", "a=4"}));
}

TEST(VKMLNode, UniqueChildWithChildrenMergesIntoTheOldOne)
{
    VKMLNodePtr parent = VKMLNode::create("p");
    VKMLNodePtr oldB = node("b", "old", true);
    oldB->addChild(node("k", "1", true));
    oldB->addChild(node("m", "1", true));
    parent->addChild(oldB);
    parent->addChild(node("after", "x"));

    VKMLNodePtr newB = node("b", "new", true);
    newB->setSource("new.vkml:3");
    newB->addChild(node("m", "2", true));
    newB->addChild(node("n", "2", true));
    // The new node has children, so it takes the old one's place and value instead of moving to
    // the end. Children are combined by tag: "k" survives from the old node, "m" is replaced by
    // the newer one and "n" is added. Afterwards the parent holds the newB object, so pointers to
    // oldB no longer refer to its child.
    parent->addChild(newB);

    EXPECT_EQ(tagsOf(parent), (Tags{"b=old", "after=x"})); // the old value and place
    VKMLNodePtr b = parent->get("b");
    EXPECT_EQ(b, newB);
    EXPECT_EQ(b->source(), "new.vkml:3");
    EXPECT_EQ(tagsOf(b), (Tags{"k=1", "m=2", "n=2"}));
}

TEST(VKMLNode, NullChildrenAreInvisible)
{
    VKMLNodePtr parent = VKMLNode::create("p");
    VKMLNodePtr nullA = node("a");
    nullA->setNull(true);
    parent->addChild(nullA);
    EXPECT_EQ(parent->get("a"), nullptr);
    EXPECT_FALSE(parent->hasChildren());
    EXPECT_TRUE(parent->children().empty());
    // A null child counts as absent, so the default is returned instead of a conversion of its
    // empty value.
    EXPECT_EQ(parent->valueAt<int>("a", 9), 9);

    VKMLNodePtr a = node("a", "5");
    parent->addChild(a);
    EXPECT_EQ(parent->get("a"), a);
    EXPECT_EQ(parent->valueAt<int>("a", 9), 5);
    // tagCount() counts distinct tags, not nodes: the null "a" and the visible "a" share one
    // entry.
    EXPECT_EQ(parent->tagCount(), 1u);
}

TEST(VKMLNode, AtAndValueConversionErrors)
{
    VKMLDocumentPtr doc = VKMLDocument::parse("n: x\n", "f.vkml");
    try {
        doc->at("missing");
        FAIL();
    } catch(const VKMLException& e) {
        EXPECT_STREQ(e.what(), "VKML error in 'f.vkml': child node with tag 'missing' not found");
    }
    try {
        doc->valueAt<int>("n");
        FAIL();
    } catch(const VKMLException& e) {
        EXPECT_STREQ(e.what(), "VKML error in 'f.vkml:1': failed to cast node value 'x' to type 'int'");
    }
    EXPECT_THROW(doc->valueAt<int>("missing"), VKMLException);
    EXPECT_EQ(doc->valueAt<std::string>("missing", "d"), "d");
    // A node without a source gives a message with no location part.
    EXPECT_STREQ(VKMLException(VKMLNode::create().get(), "boom").what(), "VKML error: boom");
}

TEST(VKMLNode, ValueConversions)
{
    struct Case { std::string raw; std::string text; };
    // Escapes are resolved only when the raw value is enclosed in quotes: "\"a\\tb\"" yields a
    // tab, while the unquoted "a\\tb" keeps its backslash. A lone quote reads as empty text, but
    // an opening quote with more text and no closing one is kept as it is.
    for(const Case& c : std::vector<Case>{
            {"\"a\\tb\"", "a\tb"},
            {"a\\tb", "a\\tb"},
            {"\"", ""},
            {"\"\"", ""},
            {"\"x\\\\y\\\"z\\n\\'\"", "x\\y\"z\n'"},
            {"\"a", "\"a"},
        })
        EXPECT_EQ(node("t", c.raw)->value<std::string>(), c.text) << c.raw;

    EXPECT_EQ(node("t", "-12")->value<int>(), -12);
    // An empty value and a bare minus both convert to 0 rather than throwing. The bool conversion
    // below differs: it rejects an empty value.
    EXPECT_EQ(node("t", "")->value<int>(), 0);
    EXPECT_EQ(node("t", "-")->value<int>(), 0);
    EXPECT_FLOAT_EQ(node("t", "-0.5")->value<float>(), -0.5f);
    EXPECT_FLOAT_EQ(node("t", "")->value<float>(), 0.f);
    EXPECT_TRUE(node("t", "true")->value<bool>());
    EXPECT_FALSE(node("t", "false")->value<bool>());
    // The whole value must be a number, so a leading space or trailing letter is refused, and
    // 99999999999 is refused because it does not fit a 32-bit int.
    for(const char* bad : {"1-2", "12a", " 1", "99999999999"})
        EXPECT_THROW(node("t", bad)->value<int>(), VKMLException) << bad;
    // A decimal point needs digits on both sides, and exponents are not accepted.
    for(const char* bad : {".5", "5.", "1.2.3", "1e3"})
        EXPECT_THROW(node("t", bad)->value<float>(), VKMLException) << bad;
    for(const char* bad : {"True", "1", ""})
        EXPECT_THROW(node("t", bad)->value<bool>(), VKMLException) << bad;

    // The last pair of digits is the alpha: hexadecimal 80 is 128, giving 128/255.
    EXPECT_EQ(node("t", "#ff000080")->value<Color>(), Color(1, 0, 0, 128 / 255.f));
    EXPECT_EQ(node("t", "darkRed")->value<Color>(), Color::darkRed);
    EXPECT_EQ(node("t", "3 4")->value<Point>(), Point(3, 4));
    EXPECT_EQ(node("t", "5 6")->value<Size>(), Size(5, 6));
    const Rect rect = node("t", "10 20 5 6")->value<Rect>();
    EXPECT_EQ(rect.topLeft(), Point(10, 20));
    // The bottom right corner is inside the rectangle: 10 + 5 - 1 = 14 and 20 + 6 - 1 = 25.
    EXPECT_EQ(rect.bottomRight(), Point(14, 25));
    for(const char* bad : {"3 4 ", "3", "3 x"})
        EXPECT_THROW(node("t", bad)->value<Point>(), VKMLException) << bad;
    EXPECT_THROW(node("t", "10 20 5")->value<Rect>(), VKMLException);
    // Colour names are case sensitive, so "darkred" does not match "darkRed".
    EXPECT_THROW(node("t", "darkred")->value<Color>(), VKMLException);
    EXPECT_THROW(node("t", "#ff00")->value<Color>(), VKMLException);
}

TEST(VKMLNode, SequenceCloneAndCopy)
{
    VKMLNodePtr parent = VKMLNode::create("p");
    VKMLNodePtr a = node("a", "1");
    // The number stays 0 until a node is first added to a parent. Removal takes away neither the
    // number nor the lock.
    EXPECT_EQ(a->sequence(), 0);
    parent->addChild(a);
    const int64_t number = a->sequence();
    EXPECT_GT(number, 0);
    EXPECT_TRUE(parent->removeChild(a));
    EXPECT_FALSE(parent->removeChild(a));
    EXPECT_EQ(a->sequence(), number);
    EXPECT_TRUE(a->isLocked());
    EXPECT_EQ(parent->tagCount(), 1u); // the emptied tag stays in the table

    a->addChild(node("c1", "x"));
    a->addChild(node("c2", "y", true));
    // A clone keeps the sequence number but starts unlocked, and its children are new nodes with
    // the same content, so changing them leaves the original alone.
    VKMLNodePtr clone = a->clone();
    EXPECT_EQ(clone->sequence(), number);
    EXPECT_FALSE(clone->isLocked());
    EXPECT_EQ(tagsOf(clone), tagsOf(a));
    EXPECT_NE(clone->get("c1"), a->get("c1"));

    VKMLNodePtr target = VKMLNode::create("other");
    target->addChild(node("gone"));
    // The target's own child "gone" is dropped together with its tag entry, which is why only "c1"
    // and "c2" are counted below.
    target->copy(a);
    EXPECT_EQ(target->tag(), "a");
    EXPECT_EQ(target->rawValue(), "1");
    EXPECT_EQ(target->sequence(), number);
    EXPECT_EQ(tagsOf(target), tagsOf(a));
    EXPECT_EQ(target->tagCount(), 2u);

    target->copy(target); // copying a node onto itself keeps its children
    EXPECT_EQ(tagsOf(target), tagsOf(a));
}

TEST(VKMLNode, MergeTakesTagAndSourceButKeepsValue)
{
    VKMLNodePtr base = node("base", "v", false);
    base->addChild(node("k", "1", true));
    VKMLNodePtr other = node("other", "w", true);
    other->setSource("o:1");
    other->addChild(node("k", "2", true));
    other->addChild(node("l", "3"));
    // "k" is unique and gets replaced, while "l" is simply added. The base keeps its value "v" and
    // its non-unique flag even though the other node is unique.
    base->merge(other);
    EXPECT_EQ(base->tag(), "other");
    EXPECT_EQ(base->source(), "o:1");
    EXPECT_EQ(base->rawValue(), "v");
    EXPECT_FALSE(base->isUnique());
    EXPECT_EQ(tagsOf(base), (Tags{"k=2", "l=3"}));
}

TEST(VKMLNode, WriteInAndWriteAt)
{
    VKMLNodePtr n = VKMLNode::create("n");
    n->writeIn("x");
    n->writeIn("x");
    n->writeAt("k", "1");
    // writeAt() replaces the value under its tag, whereas writeIn() appends an item each time,
    // even an equal one. The three visible children use two tags: the empty one and "k".
    n->writeAt("k", "2");
    EXPECT_EQ(tagsOf(n), (Tags{"=x", "=x", "k=2"}));
    EXPECT_EQ(n->tagCount(), 2u);
}

TEST(VKMLNode, LockedRenameOnlyDropsTheBang)
{
    VKMLNodePtr parent = VKMLNode::create("p");
    VKMLNodePtr child = node("!text");
    parent->addChild(child);
    // The node is locked once added, yet removing the leading "!" is still allowed, and so is
    // setting the same tag again. A different tag ends the program.
    child->setTag("text");
    EXPECT_EQ(child->tag(), "text");
    child->setTag("text");
    // The statement runs in a child process, so this process and its nodes go on unchanged. The
    // pattern is matched against the message as printed, including the spelling "WKMLNode".
    EXPECT_DEATH(child->setTag("other"), "Trying to setTag for locked WKMLNode text to other");
    EXPECT_DEATH(parent->get("!text"), "Invalid childTag !text");
    EXPECT_DEATH(parent->at("!x"), "Invalid childTag !x");
}
