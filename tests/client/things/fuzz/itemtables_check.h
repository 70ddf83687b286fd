#pragma once

#include <client/game/game.h>
#include <client/things/itemtyperegistry.h>

#include <cstdio>
#include <cstdlib>

// Shared by the item-file fuzz targets: the first input byte picks the client
// version (the special server ids depend on it), and after any read every
// stored type must sit at its own server id and client id.
inline void setVersionFromByte(uint8_t byte) { g_game.setClientVersion(byte & 1 ? 960 : 860); }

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
