/*
 * Creates, parses and emits whole markup documents. Files are read through two function pointers
 * shared by the process, which must be installed with setFileReaders first; text and streams need
 * none. Every parse sets the source name on a new document and then lets VKMLParser fill it.
 */
#include "vkmldocument.h"
#include "vkmlemitter.h"
#include "vkmlparser.h"

#include <framework/stdext/exception.h>

#include <atomic>
#include <sstream>

namespace {

// Both pointers are set up at compile time, so they already hold null if another file's static
// initialiser asks for them.
constinit std::atomic<VKMLDocument::FileReader> fileReader{nullptr};
constinit std::atomic<VKMLDocument::CodeReader> codeReader{nullptr};

[[noreturn]] void throwNoReader(const std::string& fileName)
{
    throw stdext::exception("unable to read '" + fileName + "': no file reader installed");
}

} // namespace

void VKMLDocument::setFileReaders(FileReader file, CodeReader code)
{
    fileReader.store(file);
    codeReader.store(code);
}

VKMLDocumentPtr VKMLDocument::create()
{
    VKMLDocumentPtr doc(new VKMLDocument);
    doc->setTag("doc");
    return doc;
}

VKMLDocumentPtr VKMLDocument::parse(const std::string& fileName)
{
    // Loaded once, so the pointer tested is the one called even if the readers are replaced
    // meanwhile.
    const FileReader reader = fileReader.load();
    if(!reader)
        throwNoReader(fileName);
    std::stringstream in;
    const std::string path = reader(fileName, in);
    return parse(in, path);
}

VKMLDocumentPtr VKMLDocument::parseCode(const std::string& fileName)
{
    const CodeReader reader = codeReader.load();
    if(!reader)
        throwNoReader(fileName);
    std::string text;
    const std::string path = reader(fileName, text);
    return parse(text, path);
}

// A string stream over a text is always ready to read, so the text goes to the parser directly.
VKMLDocumentPtr VKMLDocument::parse(const std::string& text, const std::string& sourceName)
{
    VKMLDocumentPtr doc(new VKMLDocument);
    // Set before parsing, because VKMLException takes the place of an error from the document's
    // source.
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
    // Depth -1 leaves out the document's own tag, and true announces the line feed added here. An
    // empty document gives a single line feed.
    return VKMLEmitter::emitNode(*this, -1, true) + "\n";
}
