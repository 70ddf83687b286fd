/*
 * Turns markup text into a tree by reading it line by line, with indentation deciding which node
 * receives each new one. The whole text is held in one string and lines are views into it, so that
 * string must stay unchanged during a parse. A stack of parents follows the current depth, and a
 * block value reads further lines itself, then steps back when it meets one that is not its own.
 * Errors leave as exceptions carrying the current line number.
 */
#include "vkmlparser.h"
#include "vkmldocument.h"
#include "vkmlexception.h"

#include <framework/stdext/string.h>

#include <boost/tokenizer.hpp>

#include <iterator>

namespace {

// The text without the white space that stdext::trim removes, as a view.
std::string_view trimmed(std::string_view text)
{
    using stdext::detail::is_c_space;
    while(!text.empty() && is_c_space(text.front()))
        text.remove_prefix(1);
    while(!text.empty() && is_c_space(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

VKMLParser::VKMLParser(const VKMLDocumentPtr& doc) : m_doc(doc) {}

void VKMLParser::parse(std::istream& in)
{
    // A stream already at its end fails this test too; -1 stands in for a line number, as no line
    // was read.
    if(!in.good())
        throw VKMLException(m_doc.get(), "cannot read from input stream", -1);
    parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

void VKMLParser::parse(std::string text)
{
    m_text = std::move(text);
    // From here on the stack holds m_currentDepth + 1 entries, so its last one is the parent for
    // the current depth.
    m_parents = {m_doc};
    std::string_view line;
    while(!m_atEnd) {
        readLine(line);
        parseLine(line);
    }
}

// Lines end at a line feed, which is not part of them; the last may have none.
bool VKMLParser::readLine(std::string_view& line)
{
    // Counted before reading, so the first line is number 1 and errors name the line being parsed.
    ++m_currentLine;
    if(m_atEnd) {
        line = {};
        return false;
    }
    const std::string_view text(m_text);
    const size_t end = text.find('\n', m_offset);
    if(end == std::string_view::npos) {
        line = text.substr(m_offset);
        m_offset = text.size();
        m_atEnd = true;
    } else {
        line = text.substr(m_offset, end - m_offset);
        m_offset = end + 1;
    }
    return true;
}

void VKMLParser::fail(const std::string& error) const
{
    throw VKMLException(m_doc.get(), error, m_currentLine);
}

size_t VKMLParser::checkedIndentation(std::string_view line) const
{
    size_t spaces = 0;
    while(spaces < line.size() && line[spaces] == ' ')
        ++spaces;
    if(spaces < line.size() && line[spaces] == '\t')
        fail("indentation with tabs are not allowed");
    if(spaces % 2 != 0)
        fail("must indent every 2 spaces");
    return spaces;
}

void VKMLParser::parseLine(std::string_view rawLine)
{
    // Runs before blank lines and comments are skipped, so their indentation must be valid too.
    const int depth = static_cast<int>(checkedIndentation(rawLine) / 2);
    const std::string_view line = trimmed(rawLine);
    if(line.empty() || stdext::starts_with(line, "//"))
        return;

    if(depth == m_currentDepth + 1) {
        // the first node line cannot go deeper: there is no node to hold it
        if(!m_previousNode)
            fail("invalid indentation depth, are you indenting correctly?");
        m_parents.push_back(m_previousNode);
    } else if(depth < m_currentDepth) {
        // Going from depth 3 to depth 1 keeps two entries: the document and the depth 0 node that
        // holds the new one.
        m_parents.resize(static_cast<size_t>(depth) + 1);
    } else if(depth != m_currentDepth) {
        fail("invalid indentation depth, are you indenting correctly?");
    }
    m_currentDepth = depth;
    parseNode(line);
}

void VKMLParser::parseNode(std::string_view line)
{
    // Saved now because readBlock moves m_currentLine past the block, while the source should name
    // the line of the tag.
    const int nodeLine = m_currentLine;
    const size_t colon = line.find(':');
    std::string tag, value;
    // Tested before the colon, so "- a: b" is an untagged node with the value "a: b". Otherwise
    // the first colon splits the line, and "a: b:c" gives the value "b:c".
    if(line.front() == '-') {
        value = line.substr(1);
    } else if(colon != std::string_view::npos) {
        tag = line.substr(0, colon);
        value = line.substr(colon + 1);
    } else {
        tag = line;
    }
    stdext::trim(tag);
    stdext::trim(value);

    if(value == "|" || value == "|-" || value == "|+")
        value = readBlock(value);

    VKMLNodePtr node = VKMLNode::create(tag);
    if(colon != std::string_view::npos)
        node->setUnique(true);
    node->setSource(m_doc->source() + ":" + std::to_string(nodeLine));

    if(value == "~") {
        node->setNull(true);
    } else if(value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        using Separator = boost::escaped_list_separator<char>;
        // The tokenizer keeps iterators into this string, so it must outlive the loop. The fields
        // of [a, "b,c"] are a and b,c.
        const std::string fields = value.substr(1, value.size() - 2);
        boost::tokenizer<Separator> tokens(fields, Separator('\\', ',', '"'));
        for(std::string field : tokens) {
            stdext::trim(field);
            node->writeIn(field);
        }
    } else {
        node->setValue(value);
    }

    m_parents.back()->addChild(node);
    m_previousNode = node;
}

// The lines after a block indicator that are deeper than the node, and the
// empty lines among them.
std::string VKMLParser::readBlock(std::string_view indicator)
{
    // For a node at depth 1 this is 4, so a block line with 6 leading spaces keeps 2 of them.
    const size_t blockIndent = 2 * static_cast<size_t>(m_currentDepth + 1);
    std::string text;
    do {
        // Remembered so that the line ending the block can be handed back, with its number and end
        // state, to the main loop.
        const Position start = position();
        std::string_view line;
        readLine(line);
        size_t spaces = 0;
        while(spaces < line.size() && line[spaces] == ' ')
            ++spaces;
        if(spaces >= blockIndent) {
            text.append(line.substr(blockIndent));
            text += '\n';
            continue;
        }
        // A shallower line must still be indented correctly: at a block indent of 4, two spaces
        // may end the block but three throw.
        checkedIndentation(line);
        if(!trimmed(line).empty()) {
            restore(start);
            break;
        }
        text += '\n';
    } while(!m_atEnd);

    // For the text "a" followed by one empty line, "|+" keeps both line feeds, "|" leaves one and
    // "|-" leaves none.
    if(indicator != "|+") {
        while(!text.empty() && text.back() == '\n')
            text.pop_back();
        if(indicator == "|")
            text += '\n';
    }
    return text;
}
