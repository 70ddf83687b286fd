// Node-structured files from outside: walking every node and reading its data
// ends in values or the reader's error.
#include "../binarytreesample.h"
#include "support/fuzz_stream.h"

#include <framework/core/binarytree.h>
#include <framework/stdext/exception.h>

namespace {

void walk(const BinaryTreePtr& node, int depth)
{
    try {
        node->getU8();
        node->getU16();
        node->getString();
        node->getPoint();
        node->getU32();
    } catch(const stdext::exception&) {
    }
    if(depth > 64)
        return;
    for(const BinaryTreePtr& child : node->getChildren())
        walk(child, depth + 1);
}

std::string written(void (*write)(OutputBinaryTree&))
{
    auto stream = stdext::make_shared_object<FileStream>("/tree.bin", std::string());
    OutputBinaryTree out(stream);
    write(out);
    std::string bytes(stream->size(), '\0');
    stream->seek(0);
    stream->read(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

} // namespace

// A gzip-looking input is judged by the bytes it inflates to.
VK_FUZZ_OPTIONS(.perInflatedByte = 64);

VK_FUZZ_TARGET(data, size)
{
    try {
        // Bytes that look like gzip are inflated here, and may fail to.
        auto stream = vkfuzz::inputStream("/tree.bin", std::string(reinterpret_cast<const char*>(data), size));
        walk(stream->getBinaryTree(), 0);
    } catch(const stdext::exception&) {
    }
    return 0;
}

VK_FUZZ_SEEDS
{
    return {
        written(writeSampleTree),
        written([](OutputBinaryTree& out) {
            for(int i = 0; i < 8; ++i)
                out.startNode(static_cast<uint8_t>(i));
            for(int i = 0; i < 8; ++i)
                out.endNode();
        }),
        std::string("\xFE\x01\xFD", 3),
        vkfuzz::gzipLooking(""),
    };
}
