// VKB item files from outside: reading ends in item types or an error, and
// every stored type sits at its own server id and client id.
#include "client/support/vkbwriter.h"
#include "support/fuzz_driver.h"

#include <client/game/game.h>
#include <client/things/itemtyperegistry.h>
#include <framework/stdext/exception.h>

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char* what)
{
    if(!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if(size == 0)
        return 0;
    // The first byte picks the client version: the special ids depend on it.
    g_game.setClientVersion(data[0] & 1 ? 960 : 860);
    ItemTypeRegistry items;
    items.init();
    try {
        items.readVkb(stdext::make_shared_object<FileStream>("fuzz", std::string(reinterpret_cast<const char*>(data + 1), size - 1)));
    } catch(const stdext::exception&) {
    }
    const auto& byServer = items.itemTypesByServerId();
    for(size_t id = 0; id < byServer.size(); ++id) {
        check(byServer[id] != nullptr, "empty server-id slot");
        if(byServer[id] != items.getNullItemType())
            check(byServer[id]->getServerId() == id, "item type stored under another server id");
    }
    const auto& byClient = items.itemTypesByClientId();
    for(size_t id = 0; id < byClient.size(); ++id) {
        if(byClient[id] && byClient[id] != items.getNullItemType())
            check(byClient[id]->getClientId() == id, "item type stored under another client id");
    }
    return 0;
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
