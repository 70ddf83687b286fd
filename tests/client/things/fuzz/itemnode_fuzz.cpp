// Item nodes of VKBM map files from outside: any data bytes of one node give
// an item (faults are logged, never thrown) that writes itself out again.
#include "client/support/vkbmitemwriter.h"
#include "client/things/itemworld.h"
#include "support/fuzz_driver.h"

#include <client/things/item.h>
#include <framework/core/filestream.h>

#include <cstdlib>

VK_FUZZ_TARGET(data, size)
{
    static const bool loaded = (itemworld::load(), true);
    (void)loaded;
    // The bytes are the node's data: the map reader's server id, then the attributes.
    const std::string nodeBytes = vkb::node(vkbm::u8(6) + std::string(reinterpret_cast<const char*>(data), size));
    const FileStreamPtr stream = stdext::make_shared_object<FileStream>("fuzz", nodeBytes);
    const BinaryTreePtr node = stream->getBinaryTree();
    node->getU8();
    const uint16_t serverId = node->tell() + 2 <= node->size() ? node->getU16() : 0;
    const ItemPtr item = Item::createVkb(serverId);
    item->unserializeItem(node);

    const FileStreamPtr out = stdext::make_shared_object<FileStream>("fuzz-out", std::string());
    try {
        item->serializeItem(stdext::make_shared_object<OutputBinaryTree>(out));
    } catch(const stdext::exception&) {
        // Only a text read from more than 65535 bytes can be too long to write.
        if(size <= 65535)
            std::abort();
    }
    return 0;
}

VK_FUZZ_SEEDS
{
    using namespace vkbm;
    return {
        u16(100) + u8(15) + u8(7) + u8(22) + u16(300),
        u16(101) + u8(4) + u16(0xFEFF) + u8(6) + text("hi\xFD") + u8(8) + position(1, 2, 3) + u8(0) + u8(9),
        u16(509) + u8(6) + text("book") + u8(14) + u8(3) + u8(23) + u32(0) + u8(128) + u32(1),
        u16(101) + u8(9),
        u16(101) + u8(7) + u16(50) + "short",
    };
}
