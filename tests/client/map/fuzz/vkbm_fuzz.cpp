// VKBM map files from outside: reading ends in a map or an error, and what
// it read leaves with the map's clean.
#include "client/support/vkbmwriter.h"
#include "client/things/itemworld.h"
#include "support/fuzz_stream.h"

#include <client/map/map.h>

#include <framework/core/filestream.h>
#include <framework/stdext/exception.h>

// A gzip-looking input is judged by the bytes it inflates to.
VK_FUZZ_OPTIONS(.perInflatedByte = 64);

VK_FUZZ_TARGET(data, size)
{
    // The static initializer runs on the first input only, and the comma expression turns the load
    // into a value it can keep. Later inputs reuse the same thing types, so nothing in the target
    // may change them.
    static const bool loaded = (itemworld::load(), true);
    (void)loaded;
    try {
        const auto stream = vkfuzz::inputStream("/maps/fuzz.vkbm", std::string(reinterpret_cast<const char*>(data), size));
        g_map.readVkbm(stream, "/maps/fuzz.vkbm");
    } catch(const stdext::exception&) {
    }
    // Standing after the catch, this also empties a map whose file failed halfway, so no tile of
    // one input is left for the next.
    g_map.clean();
    return 0;
}

// The first seed nests items in a container and adds a house tile, a town and a waypoint. The
// second reuses its area with empty attributes and the other identifier, and the third sets all 32
// flag bits on a tile of floor 15.
VK_FUZZ_SEEDS
{
    using namespace vkbmmap;
    using itemworld::serverIdOf;
    const std::string attributes = textAttr(1, "desc") + textAttr(11, "spawns.xml") + textAttr(13, "houses.xml");
    const std::string contents = itemNode(serverIdOf(itemworld::Book), u8(23) + u32(0),
                                          {itemNode(serverIdOf(itemworld::Stack), u8(15) + u8(5)),
                                           itemNode(serverIdOf(itemworld::Plain), u8(4) + u16(1000))});
    const std::string area = tileArea(256, 0, 7,
                                      {tile(0, 1, flagsAttr(1 | 8) + itemAttr(serverIdOf(itemworld::Plain)), {contents}),
                                       houseTile(255, 255, 7, itemAttr(serverIdOf(itemworld::Plain)),
                                                 {itemNode(serverIdOf(itemworld::Fluid), u8(14) + u8(3))})});
    return {
        file(root({mapData(attributes, {area, towns({town(1, "Thais", 256, 1, 7)}), waypoints({waypoint("w", 3, 4, 7)})})},
                  2, 1024, 1024, u32(3), 57)),
        file(root({mapData("", {area})}, 1, 0, 0, u32(3), 57), ZeroIdentifier),
        file(root({mapData("", {tileArea(0, 0, 15, {tile(253, 254, flagsAttr(0xFFFFFFFF))})})}, 0, 0, 0, u32(3), 57)),
    };
}
