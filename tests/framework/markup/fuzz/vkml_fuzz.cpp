// Markup text from outside: parsing must end in a document or a parse error,
// and what the emitter writes of a document must read back as the same tree.
#include "../vkml_dump.h"
#include "support/fuzz_driver.h"

#include <framework/markup/vkmldocument.h>
#include <framework/markup/vkmlexception.h>

#include <boost/token_functions.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

// A text holding a backslash before t, n or an apostrophe has no quoted
// spelling; such texts may read back differently.
bool hasUnspellableText(const VKMLNodePtr& parent)
{
    for(const VKMLNodePtr& child : parent->children()) {
        const std::string text = child->value<std::string>();
        for(size_t i = 0; i + 1 < text.size(); ++i) {
            const char c = text[i + 1];
            if(text[i] == '\\' && (c == 't' || c == 'n' || c == '\''))
                return true;
        }
        if(hasUnspellableText(child))
            return true;
    }
    return false;
}

[[noreturn]] void failWith(const char* what, const std::string& text)
{
    std::fprintf(stderr, "%s\n--- emitted ---\n%s\n", what, text.c_str());
    std::abort();
}

} // namespace

VK_FUZZ_TARGET(data, size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    VKMLDocumentPtr doc;
    try {
        doc = VKMLDocument::parse(input, "fuzz");
    } catch(const VKMLException&) {
        return 0;
    } catch(const boost::escaped_list_error&) {
        return 0;
    }
    const std::string emitted = doc->emit();
    VKMLDocumentPtr again;
    try {
        again = VKMLDocument::parse(emitted, "again");
    } catch(const std::exception& e) {
        failWith(e.what(), emitted);
    }
    if(!hasUnspellableText(doc) && textTree(again) != textTree(doc))
        failWith("the emitted text reads back as another tree", emitted);
    return 0;
}

VK_FUZZ_SEEDS
{
    return {
        "",
        "key: value\nother\n  child: 1\n  - item\n",
        "time: 12:30\n- a: b\na: 1\na: 2\n",
        "list: [ a, \"b, c\" ,d ]\nempty: []\nspace: [ ]\n",
        "gone: ~\nname: \"quoted \\\"x\\\" \\t\"\n",
        "text: |\n  line1\n   line2\n\nnext: |-\n  a\nkeep: |+\n  b\n\n",
        "// comment\n\np\n  c\n    g: |\n      deep\n  d\nq\n",
        "a\r\n  b: c\r\n",
        "  bad\n", "a\n   b\n", "a\n\tb\n", "l: [a\\x]\n",
    };
}
