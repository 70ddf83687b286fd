#include "vkmldocument.h"
#include "vkmlemitter.h"
#include "vkmlparser.h"

#include <framework/stdext/exception.h>

#include <atomic>
#include <sstream>

namespace {

constinit std::atomic<VKMLDocument::FileReader> fileReader{nullptr};

} // namespace

void VKMLDocument::setFileReader(FileReader reader) { fileReader.store(reader); }


VKMLDocumentPtr VKMLDocument::create()
{
    VKMLDocumentPtr doc(new VKMLDocument);
    doc->setTag("doc");
    return doc;
}

VKMLDocumentPtr VKMLDocument::parse(const std::string& fileName)
{
    const FileReader reader = fileReader.load();
    if(!reader)
        throw stdext::exception("unable to read '" + fileName + "': no file reader installed");
    std::stringstream in;
    const std::string path = reader(fileName, in);
    return parse(in, path);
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
