/*
 * Checks the text written for single nodes and whole documents, then checks that this text parses
 * back to the same tree. The first tests compare exact spellings for hand-built nodes. The later
 * ones go from a document through emit() to VKMLDocument::parse() and compare textTree() of both
 * sides, since raw spelling and the unique flag may change on the way. A second emit must repeat
 * the text it was parsed from.
 */
#include "vkml_dump.h"

#include <framework/markup/vkmldocument.h>

#include <gtest/gtest.h>

#include <random>

namespace {

// Stores the value as raw text, so quotes and backslashes passed here belong to the stored
// spelling and are only interpreted when the value is read as text.
VKMLNodePtr node(const std::string& tag, const std::string& value = {}, bool unique = false)
{
    VKMLNodePtr n = VKMLNode::create(tag, unique);
    n->setValue(value);
    return n;
}

} // namespace

TEST(VKMLEmitter, NodeLines)
{
    struct Case { VKMLNodePtr node; const char* text; };
    VKMLNodePtr nullNode = node("gone");
    nullNode->setNull(true);
    // The block marker follows the line feeds that end the value: "one\ntwo" has none and gets
    // "|-", "one\n\nthree\n" has one and gets "|", "one\n\n" has two and gets "|+". Raw quotes are
    // dropped when the bare text reads back the same, so "\"quoted\"" becomes quoted.
    const Case cases[] = {
        {node("key", "value"), "key: value"},
        {node("key"), "key"},
        {node("key", "", true), "key:"},
        {node("", ""), "-"},
        {node("", "item", true), "- item"},
        {nullNode, "gone: ~"},
        {node("k", "\"quoted\""), "k: quoted"},
        {node("k", "a\\tb"), "k: a\\tb"},
        {node("k", "one\ntwo"), "k: |-\n  one\n  two"},
        {node("k", "one\n\nthree\n"), "k: |\n  one\n  \n  three"},
        {node("k", "one\n\n"), "k: |+\n  one\n  "},
        // text forms that would read back as something else are quoted
        {node("k", "~"), "k: \"~\""},
        {node("k", "[a,b]"), "k: \"[a,b]\""},
        {node("k", "|"), "k: \"|\""},
        {node("k", "|-"), "k: \"|-\""},
        {node("k", "|+"), "k: \"|+\""},
        {node("k", " padded\t"), "k: \" padded\\t\""},
        {node("k", "\"\\\"in quotes\\\"\""), "k: \"\\\"in quotes\\\"\""},
        {node("k", "[\na\n]"), "k: \"[\\na\\n]\""},
        {node("k", "\"\"\""), "k: \"\\\"\""},
    };
    for(const Case& c : cases)
        EXPECT_EQ(c.node->emit(), c.text) << c.text;
}

TEST(VKMLEmitter, Documents)
{
    EXPECT_EQ(VKMLDocument::create()->emit(), "\n");

    VKMLDocumentPtr doc = VKMLDocument::create();
    VKMLNodePtr parent = node("parent");
    parent->addChild(node("child", "1"));
    // Emitted alone, a null node is written with "~", but as a child it is left out of its
    // parent's text.
    VKMLNodePtr hidden = node("hidden");
    hidden->setNull(true);
    parent->addChild(hidden);
    VKMLNodePtr list = node("list", "", true);
    list->writeIn("a");
    // The text is stored as the value of an untagged item and is not parsed into a tag and a
    // value, hence "- b: c" below.
    list->writeIn("b: c");
    parent->addChild(list);
    doc->addChild(parent);
    doc->addChild(node("text", "x\ny\n"));
    EXPECT_EQ(doc->emit(), "parent\n  child: 1\n  list:\n    - a\n    - b: c\ntext: |\n  x\n  y\n");

    // a kept-trailing-lines block cannot end a document: the final line feed would join it
    VKMLDocumentPtr last = VKMLDocument::create();
    last->addChild(node("a", "x\n\n"));
    EXPECT_EQ(last->emit(), "a: \"x\\n\\n\"\n");
    // With a sibling after it, "a" is no longer the end of the document, so the same value
    // switches from the quoted form to the "|+" block.
    last->addChild(node("b", "y"));
    EXPECT_EQ(last->emit(), "a: |+\n  x\n  \nb: y\n");
}

TEST(VKMLEmitter, ParsedDocumentsSurviveEmitAndParse)
{
    const char* text =
        "// header\n"
        "name: \"Quoted\"\n"
        "gone: ~\n"
        "list: [a, \"b, c\", d]\n"
        "block: |+\n"
        "  one\n"
        "\n"
        "tree\n"
        "  - item: with colon\n"
        "  leaf: 1\n"
        "    deeper\n";
    VKMLDocumentPtr doc = VKMLDocument::parse(text, "a");
    const std::string emitted = doc->emit();
    // The null "gone" disappears, the inline list is written as one item per line, and "b, c"
    // needs no quotes there because a comma separates items only inside brackets. The blank line
    // kept by "|+" comes back as an indented empty line.
    EXPECT_EQ(emitted,
              "name: Quoted\n"
              "list:\n  - a\n  - b, c\n  - d\n"
              "block: |+\n  one\n  \n"
              "tree\n  - item: with colon\n  leaf: 1\n    deeper\n");
    VKMLDocumentPtr again = VKMLDocument::parse(emitted, "b");
    EXPECT_EQ(textTree(again), textTree(doc));
    EXPECT_EQ(again->emit(), emitted);
}

TEST(VKMLEmitter, GeneratedDocumentsSurviveEmitAndParse)
{
    // The fixed seed gives the same documents in every run, so a failure can be repeated. Adding
    // or removing an rng() call changes all that follow it.
    std::mt19937 rng(7);
    const std::vector<std::string> pool = {
        "plain", "two words", "12:30", "~", "[a, b]", "[]", "|", "|-", "|+", " lead", "trail ", "\t",
        "\"quoted\"", "\"", "a\\b", "x: y", "- dash", "// not a comment", "line1\nline2", "line\n",
        "a\n\n", "\n", "\n\n\n", "  indented\n    more\n", "with\r\ncr", "[multi\nline]", "\"multi\nquoted\"",
        "back\\\\slash", "tab\tinside", "'apostrophe'",
    };
    const std::string alphabet = "ab :-~[]|\"\\,/\t\n'";
    auto randomText = [&] {
        // Two draws in three take a prepared text. The rest build up to 11 characters from the
        // alphabet, which is mostly characters with a meaning in the markup.
        if(rng() % 3)
            return pool[rng() % pool.size()];
        std::string s;
        for(int i = 0, n = static_cast<int>(rng() % 12); i < n; ++i) {
            char c = alphabet[rng() % alphabet.size()];
            // a backslash before t, n or an apostrophe has no quoted spelling
            if(!s.empty() && s.back() == '\\' && (c == 't' || c == 'n' || c == '\''))
                continue;
            s += c;
        }
        if(!s.empty() && s.back() == '\\')
            s.pop_back();
        return s;
    };
    // A std::function held by reference lets the lambda call itself. The depth check allows calls
    // with depth 0 to 4, so a document has at most five levels of nodes.
    std::function<void(const VKMLNodePtr&, int)> fill = [&](const VKMLNodePtr& parent, int depth) {
        const int count = static_cast<int>(rng() % 5);
        for(int i = 0; i < count; ++i) {
            const bool anonymous = rng() % 4 == 0;
            // The index in the tag keeps tagged siblings distinct, so a unique one cannot replace
            // another and lose nodes before the comparison.
            VKMLNodePtr child = VKMLNode::create(anonymous ? "" : "k" + std::to_string(i), rng() % 2 == 0);
            if(rng() % 4)
                child->setValue(randomText());
            if(depth < 4 && rng() % 3 == 0)
                fill(child, depth + 1);
            parent->addChild(child);
        }
    };
    for(int round = 0; round < 300; ++round) {
        VKMLDocumentPtr doc = VKMLDocument::create();
        fill(doc, 0);
        const std::string emitted = doc->emit();
        VKMLDocumentPtr parsed;
        ASSERT_NO_THROW(parsed = VKMLDocument::parse(emitted, "gen")) << emitted;
        ASSERT_EQ(textTree(parsed), textTree(doc)) << emitted;
        // once read back, the text is stable (an empty quoted value loses its quotes on the first pass)
        const std::string second = parsed->emit();
        ASSERT_EQ(VKMLDocument::parse(second, "gen")->emit(), second);
    }
}
