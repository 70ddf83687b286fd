#pragma once

#include "declarations.h"

#include <istream>
#include <string>
#include <string_view>

// Builds a document from markup text. One parser serves one parse.
class VKMLParser
{
public:
    explicit VKMLParser(const VKMLDocumentPtr& doc);

    // Both throw VKMLException on bad text (and boost::escaped_list_error on a
    // bad escape inside a bracketed list).
    void parse(std::istream& in);
    void parse(std::string text);

private:
    struct Position { size_t offset; bool atEnd; int line; };

    bool readLine(std::string_view& line);
    Position position() const { return {m_offset, m_atEnd, m_currentLine}; }
    void restore(const Position& p) { m_offset = p.offset; m_atEnd = p.atEnd; m_currentLine = p.line; }

    void parseLine(std::string_view line);
    void parseNode(std::string_view line);
    std::string readBlock(std::string_view indicator);
    // Leading spaces of a line; throws on a tab after them or an odd count.
    size_t checkedIndentation(std::string_view line) const;
    [[noreturn]] void fail(const std::string& error) const;

    VKMLDocumentPtr m_doc;
    std::string m_text;
    size_t m_offset = 0;
    bool m_atEnd = false;
    int m_currentDepth = 0;
    int m_currentLine = 0;
    // parents[d] receives the nodes of depth d; parents[0] is the document.
    VKMLNodeList m_parents;
    VKMLNodePtr m_previousNode;
};
