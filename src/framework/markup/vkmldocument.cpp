#include "vkmldocument.h"
#include "vkmlemitter.h"
#include "vkmlparser.h"

#include <sstream>

VKMLDocumentPtr VKMLDocument::create()
{
    VKMLDocumentPtr doc(new VKMLDocument);
    doc->setTag("doc");
    return doc;
}

VKMLDocumentPtr VKMLDocument::parse(const std::string& text, const std::string& sourceName)
{
    std::istringstream in(text);
    return parse(in, sourceName);
}

VKMLDocumentPtr VKMLDocument::parse(std::istream& in, const std::string& sourceName)
{
    VKMLDocumentPtr doc(new VKMLDocument);
    doc->setSource(sourceName);
    VKMLParser(doc, in).parse();
    return doc;
}

std::string VKMLDocument::emit()
{
    return VKMLEmitter::emitNode(*this, -1, true) + "\n";
}
