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
    static VKMLDocumentPtr parse(const std::string& text, const std::string& sourceName);
    static VKMLDocumentPtr parse(std::istream& in, const std::string& sourceName);

    // Fills `in` with the file `fileName` and gives the path it was found at.
    // The core library installs its resource manager's reader.
    using FileReader = std::string (*)(const std::string& fileName, std::iostream& in);
    static void setFileReader(FileReader reader);

    // The top-level nodes and one final line feed.
    std::string emit() override;

private:
    VKMLDocument() = default;
};
