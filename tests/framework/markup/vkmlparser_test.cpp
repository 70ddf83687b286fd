/*
 * Checks which trees, source positions and errors the parser gives for short texts. Results are
 * compared through dumpChildren(), which shows the unique flag and raw values that a comparison by
 * text would hide. Structural mistakes must raise a VKMLException with an exact message and line,
 * while a bad escape in an inline list raises Boost's own exception, so a caller that handles bad
 * input has to expect both.
 */
#include "vkml_dump.h"

#include <framework/markup/vkmldocument.h>
#include <framework/markup/vkmlexception.h>

#include <boost/token_functions.hpp>
#include <gtest/gtest.h>

#include <sstream>

TEST(VKMLParser, Constructs)
{
    struct Case { const char* text; const char* tree; };
    // A colon after the tag makes a node unique: "a: 1\na: 2" leaves only "a!=2", while "a\na"
    // keeps two nodes. A quoted value keeps its quotes in the raw text, but inline list items are
    // stored already unquoted. Of the feeds ending a block, "|" keeps one, "|-" none and "|+" all
    // of them. A block whose text is just "~" makes the node null, so nothing is shown.
    const Case cases[] = {
        {"", ""},
        {"\n\n  \n// comment\n  // deeper comment\n", ""},
        {"key: value", "key!=value"},
        {"key:value", "key!=value"},
        {"key", "key"},
        {"key:", "key!"},
        {"time: 12:30", "time!=12:30"},
        {"- a: b", "!=a: b"},
        {"- item\n-", "=item,"},
        {"a: 1\na: 2", "a!=2"},
        {"a\na", "a,a"},
        {"a\r\nb: x\r\n", "a,b!=x"},
        {"k: \"quoted, \\\"kept\\\"\"", "k!=\"quoted, \\\"kept\\\"\""},
        {"p\n  c: 1\n    g: 2\n  d\nq", "p{c!=1{g!=2},d},q"},
        {"p\n  c\n    g\nq: 1", "p{c{g}},q!=1"},
        {"list: [ a, b ,c ]", "list!{=a,=b,=c}"},
        {"list: [\"x, y\", z]", "list!{=x, y,=z}"},
        {"list: [a\\\"b]", "list!{=a\"b}"},
        {"list: []", "list!"},
        {"list: [ ]", "list!{}"}, // one item with an empty value
        {"list: [a,]", "list!{=a,}"},
        {"- [a]", "{=a}"},
        {"text: |\n  line1\n  line2\n\nnext", "text!=line1\nline2\n,next"},
        {"text: |-\n  line1\n  line2\n\nnext", "text!=line1\nline2,next"},
        {"text: |+\n  line1\n  line2\n\nnext", "text!=line1\nline2\n\n,next"},
        {"text: |\n   indented\n  \tkept\n", "text!= indented\n\tkept\n"},
        {"text: |\nnext", "text!=\n,next"},
        {"text: |-\nnext", "text!,next"},
        {"text: |", "text!=\n"},
        {"text: |+", "text!=\n"},
        {"p\n  t: |\n    x\n  q", "p{t!=x\n,q}"},
        {"text: |-\n  a: b\r\n  [c]", "text!=a: b\r\n[c]"},
        {"text: |-\n  ~", ""},
    };
    for(const Case& c : cases) {
        VKMLDocumentPtr doc;
        ASSERT_NO_THROW(doc = VKMLDocument::parse(c.text, "t")) << c.text;
        EXPECT_EQ(dumpChildren(doc), c.tree) << c.text;
    }
}

TEST(VKMLParser, NullNodesAndSources)
{
    VKMLDocumentPtr doc = VKMLDocument::parse("a: 1\n\nkey: ~\nb\n  c: 2", "dir/f.vkml");
    EXPECT_EQ(doc->tag(), "");
    EXPECT_EQ(doc->source(), "dir/f.vkml");
    EXPECT_EQ(doc->get("key"), nullptr);
    // The null "key" is still in the tag table beside "a" and "b", although get() and emit() pass
    // over it.
    EXPECT_EQ(doc->tagCount(), 3u);
    EXPECT_EQ(doc->emit(), "a: 1\nb\n  c: 2\n");
    EXPECT_EQ(doc->get("a")->source(), "dir/f.vkml:1");
    EXPECT_EQ(doc->get("b")->get("c")->source(), "dir/f.vkml:5");
}

TEST(VKMLParser, Errors)
{
    struct Case { const char* text; const char* message; };
    // Indentation must be a multiple of two spaces and at most one level deeper than the node
    // above: four spaces under "a" ask for level 2 where only 1 is possible. Even a line of
    // nothing but spaces is checked, and comments and blank lines count towards the reported line.
    const Case cases[] = {
        {"a\n   b", "VKML error in 'e.vkml' at line 2: must indent every 2 spaces"},
        {"a\n   \nb", "VKML error in 'e.vkml' at line 2: must indent every 2 spaces"},
        {"a\n  \tb", "VKML error in 'e.vkml' at line 2: indentation with tabs are not allowed"},
        {"\tb", "VKML error in 'e.vkml' at line 1: indentation with tabs are not allowed"},
        {"a\n    b", "VKML error in 'e.vkml' at line 2: invalid indentation depth, are you indenting correctly?"},
        {"  a", "VKML error in 'e.vkml' at line 1: invalid indentation depth, are you indenting correctly?"},
        {"// c\n\n  a", "VKML error in 'e.vkml' at line 3: invalid indentation depth, are you indenting correctly?"},
        {"t: |\n  x\n \n", "VKML error in 'e.vkml' at line 3: must indent every 2 spaces"},
        {"t: |\n  x\n\ty", "VKML error in 'e.vkml' at line 3: indentation with tabs are not allowed"},
        {"t: |\n  x\nb\n    c", "VKML error in 'e.vkml' at line 4: invalid indentation depth, are you indenting correctly?"},
    };
    for(const Case& c : cases) {
        try {
            VKMLDocument::parse(c.text, "e.vkml");
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch(const VKMLException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }

    try {
        // With an empty source name the message loses the line number as well as the name.
        VKMLDocument::parse("  a", "");
        FAIL();
    } catch(const VKMLException& e) {
        EXPECT_STREQ(e.what(), "VKML error: invalid indentation depth, are you indenting correctly?");
    }

    std::istringstream empty;
    empty.get(); // at its end, as a stream over an empty file is
    try {
        VKMLDocument::parse(empty, "x.vkml");
        FAIL();
    } catch(const VKMLException& e) {
        EXPECT_STREQ(e.what(), "VKML error in 'x.vkml': cannot read from input stream");
    }

    // The first text holds an escape the list splitter does not know, the second ends right after
    // the backslash, before the closing bracket.
    for(const char* bad : {"l: [a\\x]", "l: [a\\]"})
        EXPECT_THROW(VKMLDocument::parse(bad, "e.vkml"), boost::escaped_list_error) << bad;
}
