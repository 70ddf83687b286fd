/*
 * Applies the server's add, update and remove operations to the shown page of a container and
 * raises the matching script events. Incoming slots are absolute and lose m_firstIndex first.
 * m_size counts the items of the whole container, while m_items holds just the shown ones, so a
 * change beyond the page touches the count alone.
 */
#include "container.h"
#include "scriptevents.h"

#include <framework/core/logger.h>

#include <algorithm>

Container::Container(int id, int capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent,
                     bool isUnlocked, bool hasPages, int containerSize, int firstIndex)
    : m_id(id), m_capacity(capacity), m_containerItem(containerItem), m_name(name), m_hasParent(hasParent),
      m_unlocked(isUnlocked), m_hasPages(hasPages), m_size(containerSize), m_firstIndex(firstIndex)
{
}

void Container::onAddItem(const ItemPtr& item, int slot)
{
    slot -= m_firstIndex;
    ++m_size;

    // On a later page: only the count changes.
    if(m_hasPages && slot > m_capacity) {
        raiseObjectEvent(*this, "onSizeChange", m_size);
        return;
    }

    if(slot == 0) {
        // The capacity holds here too: the last item drops off the end.
        m_items.push_front(item);
        // A negative capacity counts as 0 here.
        if(getItemsCount() > std::max(m_capacity, 0))
            m_items.pop_back();
        // A push to the front shifts the whole page, so all positions are renewed.
        updateItemsPositions();
    } else if(slot > 0 && getItemsCount() <= m_capacity - 1) {
        // A slot above 0 appends at the end, whatever its number.
        m_items.push_back(item);
        updateItemsPositions(getItemsCount() - 1);
    }

    raiseObjectEvent(*this, "onSizeChange", m_size);
    raiseObjectEvent(*this, "onAddItem", slot, item);
}

void Container::onUpdateItem(int slot, const ItemPtr& item)
{
    slot -= m_firstIndex;
    if(slot < 0 || slot >= getItemsCount()) {
        g_logger.logFunc(Fw::LogError, "slot not found", "Container::onUpdateItem");
        return;
    }

    const ItemPtr oldItem = m_items[size_t(slot)];
    m_items[size_t(slot)] = item;
    item->setPosition(getSlotPosition(slot));
    raiseObjectEvent(*this, "onUpdateItem", slot, item, oldItem);
}

void Container::onRemoveItem(int slot, const ItemPtr& lastItem)
{
    slot -= m_firstIndex;
    if(m_hasPages && slot >= getItemsCount()) {
        --m_size;
        raiseObjectEvent(*this, "onSizeChange", m_size);
        return;
    }
    if(slot < 0 || slot >= getItemsCount()) {
        g_logger.logFunc(Fw::LogError, "slot not found", "Container::onRemoveItem");
        return;
    }

    // Held past the erase, because the event hands it to scripts.
    const ItemPtr removed = m_items[size_t(slot)];
    m_items.erase(m_items.begin() + slot);

    if(lastItem) {
        // Passed as an absolute slot: with capacity 20 and first index 20 this is 39, which
        // onAddItem turns back into page slot 19.
        onAddItem(lastItem, m_capacity + m_firstIndex - 1);
        // onAddItem counted the item as new, but m_size already included it: 45 goes to 46, back
        // to 45, then to 44 for the removal.
        --m_size;
    }

    --m_size;
    // The items behind the gap have moved down by one; those before it keep their positions.
    updateItemsPositions(slot);
    raiseObjectEvent(*this, "onSizeChange", m_size);
    raiseObjectEvent(*this, "onRemoveItem", slot, removed);
}

void Container::onClose()
{
    m_closed = true;
    raiseObjectEvent(*this, "onClose");
}

void Container::updateItemsPositions(int from)
{
    for(size_t slot = size_t(std::max(from, 0)); slot < m_items.size(); ++slot)
        m_items[slot]->setPosition(getSlotPosition(int(slot)));
}

ItemPtr Container::findItemById(uint32_t itemId, int subType) const
{
    for(const ItemPtr& item : m_items) {
        if(item->getId() == itemId && (subType == -1 || item->getSubType() == subType))
            return item;
    }
    return nullptr;
}

ItemPtr Container::getItem(int slot) const
{
    if(slot < 0 || slot >= getItemsCount())
        return nullptr;
    return m_items[size_t(slot)];
}
