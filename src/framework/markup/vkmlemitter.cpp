/*
 * Writes a node tree as indented markup text, two spaces a level. The recursive emit puts out the
 * tag, then the value as plain text, a quoted string or a block, then the children one level
 * deeper. A flag passed down the last child of each level marks the end of the document, because
 * it changes which form the last value may take.
 */
#include "vkmlemitter.h"
#include "vkmlnode.h"

#include <framework/stdext/cast.h>

namespace {

bool endsWith(const std::string& text, const char* suffix)
{
    const std::string_view s(suffix);
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// Whether the text form, written as it is, would read back as something else.
bool needsQuotes(const std::string& text, bool multiline, bool hasChildren, bool lastLine)
{
    if(text.empty())
        return false;
    const char front = text.front(), back = text.back();
    // Brackets would read as a list, and value<std::string> would strip a bare pair of quotes.
    if((front == '[' && back == ']') || (front == '"' && back == '"'))
        return true;
    // a block would take in the children's lines, and the document's final
    // line feed would become one more line of a kept-trailing-lines block
    if(multiline)
        return hasChildren || (lastLine && endsWith(text, "\n\n"));
    // "~" is how a null node is written, and the bar forms open a block.
    return text == "~" || text == "|" || text == "|-" || text == "|+" || stdext::detail::is_c_space(front) || stdext::detail::is_c_space(back);
}

// Works in one pass over the characters, so the backslash added for a tab or line feed is not
// itself doubled.
void writeQuoted(const std::string& text, std::string& out)
{
    out += '"';
    for(char c : text) {
        switch(c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        default: out += c; break;
        }
    }
    out += '"';
}

// The header records how the text ends: "a\nb" gives "|-", "a\nb\n" gives "|" and "a\n\n" gives
// "|+". The text must not be empty, since its last character is read.
void writeBlock(const std::string& text, int depth, std::string& out)
{
    if(endsWith(text, "\n\n"))
        out += "|+";
    else if(text.back() == '\n')
        out += '|';
    else
        out += "|-";
    const size_t indent = 2 * static_cast<size_t>(depth + 1);
    size_t start = 0;
    // For "a\n\n" this writes the line "a" and one line of indentation only; a final line feed
    // starts no further line, as start has then reached the size.
    while(start < text.size()) {
        size_t end = text.find('\n', start);
        out += '\n';
        out.append(indent, ' ');
        if(end == std::string::npos) {
            out.append(text, start);
            break;
        }
        out.append(text, start, end - start);
        start = end + 1;
    }
}

void emit(const VKMLNode& node, int depth, bool endsDocument, std::string& out)
{
    const VKMLNodeList children = node.children();
    if(depth >= 0) {
        out.append(2 * static_cast<size_t>(depth), ' ');
        if(!node.tag().empty()) {
            out += node.tag();
            // A tagged node that has no value and is neither unique nor null is written as its
            // bare tag.
            if(!node.rawValue().empty() || node.isUnique() || node.isNull())
                out += ':';
        } else {
            out += '-';
        }
        // children() leaves out null nodes, so this applies just to the node emitNode was called
        // with.
        if(node.isNull()) {
            out += " ~";
        } else if(!node.rawValue().empty()) {
            out += ' ';
            // Quotes are removed first and put back only where needed, so a quoted "abc" comes out
            // as plain abc.
            const std::string text = node.value<std::string>();
            const bool multiline = text.find('\n') != std::string::npos;
            if(needsQuotes(text, multiline, !children.empty(), endsDocument && children.empty()))
                writeQuoted(text, out);
            else if(multiline)
                writeBlock(text, depth, out);
            else
                out += text;
        }
    }
    for(size_t i = 0; i < children.size(); ++i) {
        // Line feeds go between nodes, never after the last one; with a negative depth the first
        // child starts the text and needs none.
        if(i > 0 || depth >= 0)
            out += '\n';
        emit(*children[i], depth + 1, endsDocument && i + 1 == children.size(), out);
    }
}

} // namespace

std::string VKMLEmitter::emitNode(const VKMLNode& node, int depth)
{
    // A lone node is not taken as the end of a document, so its last value may still be a "|+"
    // block.
    return emitNode(node, depth, false);
}

std::string VKMLEmitter::emitNode(const VKMLNode& node, int depth, bool endsDocument)
{
    std::string out;
    emit(node, depth, endsDocument, out);
    return out;
}
