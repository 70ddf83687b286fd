#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <framework/core/binarytree.h>
#include <framework/lua/luaobject.h>

#include "attributemap.h"

// The item categories that items.xml sets; the VKB file uses its own values.
enum ItemCategory {
    ItemCategoryWeapon = 3,
    ItemCategoryAmmunition = 4,
    ItemCategoryArmor = 5,
    ItemCategoryCharges = 6,
    ItemCategoryTeleport = 7,
    ItemCategoryMagicField = 8,
    ItemCategoryKey = 10,
    ItemCategoryDoor = 13,
};

// Attribute ids of an item type; the VKB file uses the same numbers.
enum ItemTypeAttr : uint8_t {
    ItemTypeAttrServerId = 16,
    ItemTypeAttrClientId = 17,
    ItemTypeAttrName = 18,
    ItemTypeAttrDescription = 19,
    ItemTypeAttrWritable = 29,
};

// An item as the game server knows it: server id, the client id of its
// picture, name, description, category and the writable flag.
class ItemType : public LuaObject
{
public:
    // One item node of the VKB file: the category (the node type), flags
    // (ignored), then attributes until the data ends or an id of 0 or 255.
    // The server id is kept as read.
    void unserialize(const BinaryTreePtr& node);

    uint8_t getCategory() const { return m_category; }
    void setCategory(uint8_t category) { m_category = category; }
    // True for types that no VKB node filled.
    bool isNull() const { return m_null; }
    void setNull(bool null) { m_null = null; }

    bool hasAttr(ItemTypeAttr attr) const { return m_attribs.has(attr); }

    uint16_t getServerId() const { return m_attribs.get<uint16_t>(ItemTypeAttrServerId, 0); }
    void setServerId(uint16_t id)
    {
        m_attribs.set(ItemTypeAttrServerId, id);
        noteChange();
    }
    uint16_t getClientId() const { return m_attribs.get<uint16_t>(ItemTypeAttrClientId, 0); }
    void setClientId(uint16_t id)
    {
        m_attribs.set(ItemTypeAttrClientId, id);
        noteChange();
    }
    std::string getName() const { return m_attribs.get<std::string>(ItemTypeAttrName, std::string()); }
    void setName(const std::string& name) { m_attribs.set(ItemTypeAttrName, name); }
    std::string getDescription() const { return m_attribs.get<std::string>(ItemTypeAttrDescription, std::string()); }
    void setDescription(const std::string& text) { m_attribs.set(ItemTypeAttrDescription, text); }
    bool isWritable() const { return m_attribs.get<bool>(ItemTypeAttrWritable, false); }
    void setWritable(bool writable) { m_attribs.set(ItemTypeAttrWritable, writable); }

    // Moved on by every change that can alter the server id an item finds by
    // its client id: a type's ids set, the registry's tables filled, emptied
    // or edited. While it holds the value an item kept at its lookup, a new
    // item of the same client id finds the same server id.
    static uint64_t changeCount() { return s_changeCount.load(std::memory_order_relaxed); }
    static void noteChange() { s_changeCount.fetch_add(1, std::memory_order_relaxed); }

private:
    static inline std::atomic<uint64_t> s_changeCount{1};

    uint8_t m_category = 0;
    bool m_null = true;
    AttributeMap m_attribs;
};

using ItemTypePtr = stdext::shared_object_ptr<ItemType>;
