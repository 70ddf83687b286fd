/*
 * Keeps item types in two vectors indexed directly by server id and by client id, and answers
 * lookups from them. Unused server-id slots share one null item type that is recognised by
 * pointer, so init must run before types are added or looked up. Name, text and category searches
 * scan the server-id table in ascending id order. Changes made to the tables here also move the
 * item type change counter on.
 */
#include "itemtyperegistry.h"

// Both bounds are exclusive: at version 960, 30001 becomes 1 and 30099 becomes 99, while 30000 and
// 30100 come back unchanged with special false.
uint16_t adjustSpecialServerId(uint16_t serverId, int clientVersion, bool& special)
{
    const int base = clientVersion >= 960 ? 30000 : 20000;
    special = serverId > base && serverId < base + 100;
    return special ? uint16_t(serverId - base) : serverId;
}

void ItemTypeRegistry::init()
{
    ItemType::noteChange();
    m_nullItemType = stdext::make_shared_object<ItemType>();
    m_vkbMajorVersion = 0;
    m_vkbMinorVersion = 0;
    m_xmlLoaded = false;
    m_vkbLoaded = false;
    m_itemTypesByClientId.clear();
    m_itemTypesByServerId.assign(1, m_nullItemType);
}

void ItemTypeRegistry::terminate()
{
    ItemType::noteChange();
    m_itemTypesByClientId.clear();
    m_itemTypesByServerId.clear();
}

void ItemTypeRegistry::addItemType(const ItemTypePtr& itemType)
{
    ItemType::noteChange();
    // The id is read only now, so a type whose server id is set later keeps its old slot. Id 100
    // on a table of one entry grows it to 101.
    const uint16_t id = itemType->getServerId();
    if(id >= m_itemTypesByServerId.size())
        m_itemTypesByServerId.resize(size_t(id) + 1, m_nullItemType);
    m_itemTypesByServerId[id] = itemType;
}

// The filler decides what a gap answers: a null pointer sends the lookup on to the server-id
// table, while the null item type ends it there.
void ItemTypeRegistry::storeByClientId(const ItemTypePtr& itemType, const ItemTypePtr& filler)
{
    ItemType::noteChange();
    const uint16_t id = itemType->getClientId();
    if(id >= m_itemTypesByClientId.size())
        m_itemTypesByClientId.resize(size_t(id) + 1, filler);
    m_itemTypesByClientId[id] = itemType;
}

ItemTypePtr ItemTypeRegistry::getItemType(uint16_t serverId) const
{
    if(serverId < m_itemTypesByServerId.size() && m_itemTypesByServerId[serverId] != m_nullItemType)
        return m_itemTypesByServerId[serverId];
    return m_nullItemType;
}

const ItemTypePtr& ItemTypeRegistry::searchItemTypeByClientId(uint16_t clientId) const
{
    if(clientId == 0 || clientId >= m_itemTypesByClientId.size())
        return m_nullItemType;
    if(const ItemTypePtr& entry = m_itemTypesByClientId[clientId])
        return entry;
    // The slot is empty, so the lowest server id with this client id wins; nothing is cached, and
    // the next such lookup scans again.
    for(const ItemTypePtr& itemType : m_itemTypesByServerId) {
        if(itemType && itemType != m_nullItemType && itemType->getClientId() == clientId)
            return itemType;
    }
    return m_nullItemType;
}

ItemTypePtr ItemTypeRegistry::findItemTypeByName(const std::string& name) const
{
    for(const ItemTypePtr& itemType : m_itemTypesByServerId) {
        if(itemType && itemType->getName() == name)
            return itemType;
    }
    return m_nullItemType;
}

std::vector<ItemTypePtr> ItemTypeRegistry::findItemTypesByName(const std::string& name) const
{
    std::vector<ItemTypePtr> found;
    for(const ItemTypePtr& itemType : m_itemTypesByServerId) {
        if(itemType && itemType->getName() == name)
            found.push_back(itemType);
    }
    return found;
}

std::vector<ItemTypePtr> ItemTypeRegistry::findItemTypesByString(const std::string& text) const
{
    std::vector<ItemTypePtr> found;
    for(const ItemTypePtr& itemType : m_itemTypesByServerId) {
        if(itemType && itemType->getName().find(text) != std::string::npos)
            found.push_back(itemType);
    }
    return found;
}

std::vector<ItemTypePtr> ItemTypeRegistry::findItemTypeByCategory(uint8_t category) const
{
    std::vector<ItemTypePtr> found;
    for(const ItemTypePtr& itemType : m_itemTypesByServerId) {
        if(itemType && itemType->getCategory() == category)
            found.push_back(itemType);
    }
    return found;
}
