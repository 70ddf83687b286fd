// items.xml texts from outside: reading ends in item types or an error, and
// every stored type sits at its own server id and client id.
#include "support/fuzz_driver.h"

#include <client/game/game.h>
#include <client/things/itemtyperegistry.h>
#include <framework/stdext/exception.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if(size == 0)
        return 0;
    g_game.setClientVersion(data[0] & 1 ? 960 : 860);
    ItemTypeRegistry items;
    items.init();
    try {
        items.readXml(std::string(reinterpret_cast<const char*>(data + 1), size - 1), "fuzz");
    } catch(const stdext::exception&) {
    }
    const auto& byServer = items.itemTypesByServerId();
    const auto& byClient = items.itemTypesByClientId();
    bool ok = true;
    for(size_t id = 0; id < byServer.size(); ++id)
        ok = ok && byServer[id] && (byServer[id] == items.getNullItemType() || byServer[id]->getServerId() == id);
    for(size_t id = 0; id < byClient.size(); ++id)
        ok = ok && (byClient[id] == items.getNullItemType() || byClient[id]->getClientId() == id);
    if(!ok) {
        std::fprintf(stderr, "item type stored under another id\n");
        std::abort();
    }
    return 0;
}

VK_FUZZ_SEEDS
{
    return {
        "\1<items><item id=\"100;200-202\" name=\"a\"><attribute key=\"clientid\" value=\"7\"/>"
        "<attribute key=\"TYPE\" value=\"Door\"/><attribute key=\"writable\" value=\"1\"/></item>"
        "<item fromid=\"300;310\" toid=\"301;311\"/><item id=\"30005\"/></items>",
        "\2<items><item id=\"20003\"><x key=\"description\" value=\"d\"/></item><item fromid=\"5\" toid=\"\"/></items>",
        "\2<?xml version=\"1.0\"?><items><item id=\"1-3\" name=\"b\"/></items>",
    };
}
