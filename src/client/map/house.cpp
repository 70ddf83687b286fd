/*
 * Ties tiles and door items to a house: both get an id written into them and are kept here, tiles
 * by position and doors by slot. Door ids count up from 0 and are not given out again after a
 * removal, so the counter is also the bound that removeDoorById checks.
 */
#include "house.h"

#include <framework/core/logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

House::House(uint32_t id, const std::string& name, const Position& entry)
{
    setId(id);
    setName(name);
    if(entry.isValid())
        setEntry(entry);
}

void House::setTile(const TilePtr& tile)
{
    if(!tile)
        return;
    tile->setFlag(TILESTATE_HOUSE);
    tile->setHouseId(getId());
    m_tiles.emplace(tile->getPosition(), tile);
}

TilePtr House::getTile(const Position& position) const
{
    const auto it = m_tiles.find(position);
    return it != m_tiles.end() ? it->second : nullptr;
}

void House::addDoor(const ItemPtr& item)
{
    if(!item)
        return;
    if(m_lastDoorId >= MaxDoors) {
        g_logger.error(stdext::format("house %u has %u doors: no door id is left for item %d", getId(), MaxDoors,
                                      static_cast<int>(item->getId())));
        return;
    }
    item->setDoorId(static_cast<uint8_t>(m_lastDoorId));
    // Slot and id are the same number: the third door gets id 2 and needs a list of 3.
    if(m_doors.size() <= m_lastDoorId)
        m_doors.resize(static_cast<size_t>(m_lastDoorId) + 1);
    m_doors[m_lastDoorId] = item;
    ++m_lastDoorId;
}

void House::removeDoor(const ItemPtr& item)
{
    removeDoorById(item ? item->getDoorId() : 0);
}

void House::removeDoorById(uint32_t doorId)
{
    if(doorId >= m_lastDoorId)
        stdext::throw_exception(stdext::format("Failed to remove door of id %d (would overflow), max id: %d",
                                               static_cast<int>(doorId), static_cast<int>(m_lastDoorId)));
    // The slot itself stays, so the doors behind it keep their ids.
    m_doors[doorId] = nullptr;
}
