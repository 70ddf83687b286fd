#pragma once

#include "item.h"
#include "position.h"

#include <framework/lua/luaobject.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class Container;
using ContainerPtr = stdext::shared_object_ptr<Container>;

// A container window the server opened: the items of one page, the page's
// capacity and where it starts among all the items. Item k of the page stands
// at the container position of slot k. Every change is told to scripts
// through the object's own fields; the events give slots relative to the page.
class Container : public LuaObject
{
public:
    Container(int id, int capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent,
              bool isUnlocked, bool hasPages, int containerSize, int firstIndex);

    // The game controller's operations; slots are absolute, as the server sends them.
    void onAddItem(const ItemPtr& item, int slot);
    void onUpdateItem(int slot, const ItemPtr& item);
    // The last item, when given, moves into view at the end of the page.
    void onRemoveItem(int slot, const ItemPtr& lastItem);
    void onClose();

    // Item k, from slot `from` on, gets the position of slot k.
    void updateItemsPositions(int from = 0);

    // The first shown item of the id and, unless subType is -1, of that sub-type.
    ItemPtr findItemById(uint32_t itemId, int subType) const;
    // Null outside the shown items.
    ItemPtr getItem(int slot) const;
    Position getSlotPosition(int slot) const { return Position::containerPosition(m_id, slot); }

    std::vector<ItemPtr> getItems() const { return {m_items.begin(), m_items.end()}; }
    int getItemsCount() const { return static_cast<int>(m_items.size()); }
    const std::string& getName() const { return m_name; }
    int getId() const { return m_id; }
    int getCapacity() const { return m_capacity; }
    const ItemPtr& getContainerItem() const { return m_containerItem; }
    bool hasParent() const { return m_hasParent; }
    bool isClosed() const { return m_closed; }
    bool isUnlocked() const { return m_unlocked; }
    bool hasPages() const { return m_hasPages; }
    int getSize() const { return m_size; }
    int getFirstIndex() const { return m_firstIndex; }

    // Appends an item as received with the open message; positions follow with updateItemsPositions.
    void appendItem(const ItemPtr& item) { m_items.push_back(item); }

private:
    int32_t m_id;
    int32_t m_capacity;
    ItemPtr m_containerItem;
    std::string m_name;
    bool m_hasParent;
    bool m_closed = false;
    bool m_unlocked;
    bool m_hasPages;
    int32_t m_size;
    int32_t m_firstIndex;
    std::deque<ItemPtr> m_items;
};
