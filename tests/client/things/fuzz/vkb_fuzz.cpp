// VKB item files from outside: reading ends in item types or an error, and
// every type a node made sits at its own server id and client id.
#include "client/support/vkbwriter.h"
#include "itemtables_check.h"
#include "support/fuzz_stream.h"

// A gzip-looking input is judged by the bytes it inflates to.
VK_FUZZ_OPTIONS(.perInflatedByte = 64);

VK_FUZZ_TARGET(data, size)
{
    return fuzzItemTables(
        data, size,
        [](ItemTypeRegistry& items, std::string bytes) { items.readVkb(vkfuzz::inputStream("fuzz", std::move(bytes))); },
        checkVkbNodeTypes);
}

VK_FUZZ_SEEDS
{
    using namespace vkb;
    return {
        "\1" + file({{.category = 5, .serverId = 100, .clientId = 2, .name = "\xFF" "a", .writable = true},
                     {.serverId = 101, .clientId = 3, .name = ""},
                     {.serverId = 104, .extra = attr(40, "\xFD\xFE")},
                     {.serverId = 30005, .clientId = 300}}),
        "\2" + file({{.serverId = 20007, .clientId = 1}, {.serverId = 200, .extra = attr(0, "") + u8(9)}}),
        "\2" + file({}, 0, rootData(u8(2))),
    };
}
