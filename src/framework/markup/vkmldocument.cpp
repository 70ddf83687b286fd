#include "vkmldocument.h"
#include "vkmlemitter.h"
#include "vkmlparser.h"

#include <framework/core/resourcemanager.h>

#include <sstream>


VKMLDocumentPtr VKMLDocument::create()
{
    VKMLDocumentPtr doc(new VKMLDocument);
    doc->setTag("doc");
    return doc;
}

VKMLDocumentPtr VKMLDocument::parse(const std::string& fileName)
{
    const std::string path = g_resources.resolvePath(fileName);
    std::stringstream in;
    g_resources.readFileStream(path, in);
    return parse(in, path);
}

VKMLDocumentPtr VKMLDocument::parseCode(const std::string& fileName)
{
    const std::string path = g_resources.resolvePath(fileName);
    return parse(g_resources.loadCode(path), path);
}

// A string stream over a text is always ready to read, so the text goes to the parser directly.
VKMLDocumentPtr VKMLDocument::parse(const std::string& text, const std::string& sourceName)
{
    VKMLDocumentPtr doc(new VKMLDocument);
    doc->setSource(sourceName);
    VKMLParser(doc).parse(text);
    return doc;
}

VKMLDocumentPtr VKMLDocument::parse(std::istream& in, const std::string& sourceName)
{
    VKMLDocumentPtr doc(new VKMLDocument);
    doc->setSource(sourceName);
    VKMLParser(doc).parse(in);
    return doc;
}

std::string VKMLDocument::emit()
{
    return VKMLEmitter::emitNode(*this, -1, true) + "\n";
}
