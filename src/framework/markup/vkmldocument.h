#pragma once

#include "vkmlnode.h"

#include <iosfwd>
#include <istream>
#include <string>

// The root of a markup tree; its children are the top-level nodes of the text.
class VKMLDocument : public VKMLNode
{
public:
    virtual ~VKMLDocument() = default;

    static VKMLDocumentPtr create();
    // Reads a file through the installed file reader; the resolved path is the source.
    static VKMLDocumentPtr parse(const std::string& fileName);
    // The same for a file whose entries run as code (styles, layouts, module descriptors):
    // a downloaded one only when the verified update manifest covers it.
    static VKMLDocumentPtr parseCode(const std::string& fileName);
    static VKMLDocumentPtr parse(const std::string& text, const std::string& sourceName);
    static VKMLDocumentPtr parse(std::istream& in, const std::string& sourceName);

    // The readers of parse(fileName) and parseCode(fileName): each gives the path the
    // file was found at and fills `in` or `text`. The core library installs its
    // resource manager's; until then reading a file throws.
    using FileReader = std::string (*)(const std::string& fileName, std::iostream& in);
    using CodeReader = std::string (*)(const std::string& fileName, std::string& text);
    static void setFileReaders(FileReader fileReader, CodeReader codeReader);

    // The top-level nodes and one final line feed.
    std::string emit() override;

private:
    VKMLDocument() = default;
};
