#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <framework/core/filestream.h>

#include "itemtype.h"

class TiXmlElement;

// The item types of the thing-type manager: one table by server id, one by
// client id, filled from the VKB item file and from items.xml. Lookups never
// fail; they answer the null item type.
class ItemTypeRegistry
{
public:
    // A new null item type; versions and flags zeroed; the client-id table
    // empty and the server-id table holding only the null item type.
    void init();
    // Empties both tables; the null item type stays until the next init.
    void terminate();

    // Reads a VKB file through the resources; errors are logged and keep what was stored.
    void loadVkb(const std::string& file);
    // The same over an open stream; throws on bad data.
    void readVkb(const FileStreamPtr& stream);
    // Reads items.xml through the resources; errors are logged and keep what was stored.
    void loadXml(const std::string& file);
    // The same over the file's text; throws on bad data.
    void readXml(const std::string& text, const std::string& file);

    // Stores the type at its server id, growing the table with null item types.
    void addItemType(const ItemTypePtr& itemType);

    ItemTypePtr getItemType(uint16_t serverId) const;
    // A reference into the tables, valid until they change. The usual cases,
    // a type stored at its client id or an id beyond the table, are answered
    // here, the rest by searchItemTypeByClientId; each item made asks.
    const ItemTypePtr& findItemTypeByClientId(uint16_t clientId) const
    {
        if(clientId >= m_itemTypesByClientId.size())
            return m_nullItemType;
        if(clientId != 0 && m_itemTypesByClientId[clientId])
            return m_itemTypesByClientId[clientId];
        return searchItemTypeByClientId(clientId);
    }
    ItemTypePtr findItemTypeByName(const std::string& name) const;
    std::vector<ItemTypePtr> findItemTypesByName(const std::string& name) const;
    // Names containing the text (case-sensitive); the empty text matches every entry.
    std::vector<ItemTypePtr> findItemTypesByString(const std::string& text) const;
    std::vector<ItemTypePtr> findItemTypeByCategory(uint8_t category) const;

    const ItemTypePtr& getNullItemType() const { return m_nullItemType; }
    bool isVkbLoaded() const { return m_vkbLoaded; }
    bool isXmlLoaded() const { return m_xmlLoaded; }
    uint32_t getVkbMajorVersion() const { return m_vkbMajorVersion; }
    uint32_t getVkbMinorVersion() const { return m_vkbMinorVersion; }

    // Raw views of the tables: an empty client-id slot is a null pointer.
    const std::vector<ItemTypePtr>& itemTypesByServerId() const { return m_itemTypesByServerId; }
    const std::vector<ItemTypePtr>& itemTypesByClientId() const { return m_itemTypesByClientId; }

private:
    const ItemTypePtr& searchItemTypeByClientId(uint16_t clientId) const;
    // The server-id rule of a VKB node: special ids map into 1..99, other
    // gaps after the previous id get placeholder types.
    void placeServerId(ItemType& itemType);
    void storeByClientId(const ItemTypePtr& itemType, const ItemTypePtr& filler);
    void applyXmlItem(uint16_t serverId, const TiXmlElement& element);

    std::vector<ItemTypePtr> m_itemTypesByClientId;
    std::vector<ItemTypePtr> m_itemTypesByServerId;
    ItemTypePtr m_nullItemType;
    bool m_xmlLoaded = false;
    bool m_vkbLoaded = false;
    uint32_t m_vkbMinorVersion = 0;
    uint32_t m_vkbMajorVersion = 0;
    // The previous server id read from a VKB node; lasts for the whole run.
    int m_lastServerId = 99;
};

// The VKB and items.xml form of a server id: 30001..30099 from client
// version 960 (20001..20099 before it) stand for 1..99.
uint16_t adjustSpecialServerId(uint16_t serverId, int clientVersion, bool& special);
