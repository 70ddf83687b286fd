#pragma once

#include "support/fuzz_log.h"

#include <client/things/itemtyperegistry.h>
#include <client/things/sessionstate.h>
#include <framework/stdext/exception.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Shared by the item-file fuzz targets: after any read every stored type must
// sit at its own server id and client id.
inline void checkItemTypeTables(const ItemTypeRegistry& items)
{
    const ItemTypePtr& null = items.getNullItemType();
    bool ok = true;
    const auto& byServer = items.itemTypesByServerId();
    for(size_t id = 0; id < byServer.size(); ++id)
        ok = ok && byServer[id] && (byServer[id] == null || byServer[id]->getServerId() == id);
    const auto& byClient = items.itemTypesByClientId();
    for(size_t id = 0; id < byClient.size(); ++id)
        ok = ok && (!byClient[id] || byClient[id] == null || byClient[id]->getClientId() == id);
    if(!ok) {
        std::fprintf(stderr, "item type stored under another id\n");
        std::abort();
    }
}

// After a VKB read the types its nodes made are the client-id table's
// entries: each sits at its own client id, and the server-id table holds at
// its server id a type of that id (a later node of the same id replaces it).
// Attributes are read for those types only, so the cost follows the input's
// nodes rather than the ids they name (the placeholders between them).
inline void checkVkbNodeTypes(const ItemTypeRegistry& items)
{
    const ItemTypePtr& null = items.getNullItemType();
    const auto& byServer = items.itemTypesByServerId();
    const auto& byClient = items.itemTypesByClientId();
    bool ok = true;
    for(size_t id = 0; ok && id < byClient.size(); ++id) {
        const ItemTypePtr& type = byClient[id];
        if(!type || type == null)
            continue;
        const uint16_t serverId = type->getServerId();
        ok = type->getClientId() == id && serverId < byServer.size() && byServer[serverId] &&
             byServer[serverId]->getServerId() == serverId;
    }
    if(!ok) {
        std::fprintf(stderr, "item type stored under another id\n");
        std::abort();
    }
}

// One read of the input over a fresh registry; the first byte picks the
// client version (the special server ids depend on it).
template<class Read>
int fuzzItemTables(const uint8_t* data, size_t size, Read read, void (*check)(const ItemTypeRegistry&) = checkItemTypeTables)
{
    // A line for every read would flood the output.
    static const bool quiet = (vkfuzz::quietFullLog(), true);
    (void)quiet;
    if(size == 0)
        return 0;
    g_session.clientVersion = data[0] & 1 ? 960 : 860;
    ItemTypeRegistry items;
    items.init();
    try {
        read(items, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } catch(const stdext::exception&) {
    }
    check(items);
    return 0;
}
