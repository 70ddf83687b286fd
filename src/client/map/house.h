#pragma once

#include "positionkeyhash.h"
#include "tile.h"

#include <client/things/item.h>
#include <client/things/position.h>

#include <framework/lua/luaobject.h>
#include <framework/stdext/packed_attribute_table.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class House;
using HousePtr = stdext::shared_object_ptr<House>;

// A named group of map tiles with a town, an entry, a size, a rent and doors.
class House : public LuaObject
{
public:
    // Door ids are stored in one byte of the door item.
    static constexpr uint32_t MaxDoors = 256;

    House() = default;
    // The entry is kept unless it is the invalid position.
    House(uint32_t id, const std::string& name, const Position& entry);
    ~House() override = default;

    void setId(uint32_t id) { m_attributes.set(AttrId, id); }
    uint32_t getId() const { return m_attributes.get<uint32_t>(AttrId); }
    void setName(const std::string& name) { m_attributes.set(AttrName, name); }
    std::string getName() const { return m_attributes.get<std::string>(AttrName); }
    void setTownId(uint32_t id) { m_attributes.set(AttrTownId, id); }
    uint32_t getTownId() const { return m_attributes.get<uint32_t>(AttrTownId); }
    void setEntry(const Position& position) { m_attributes.set(AttrEntry, position); }
    // The invalid position when none is set.
    Position getEntry() const { return m_attributes.get<Position>(AttrEntry); }
    void setSize(uint32_t size) { m_attributes.set(AttrSize, size); }
    uint32_t getSize() const { return m_attributes.get<uint32_t>(AttrSize); }
    void setRent(uint32_t rent) { m_attributes.set(AttrRent, rent); }
    uint32_t getRent() const { return m_attributes.get<uint32_t>(AttrRent); }
    void setGuildHall(bool guildHall) { m_guildHall = guildHall; }
    bool isGuildHall() const { return m_guildHall; }

    // Marks the tile as this house's; a position already held keeps its tile.
    void setTile(const TilePtr& tile);
    // Null when the house has no tile there.
    TilePtr getTile(const Position& position) const;

    // Gives the item the next door id and keeps it in that slot. Once 256
    // doors were given out, nothing is stored (the error is logged).
    void addDoor(const ItemPtr& item);
    // The slot of the item's door id (0 when it has none).
    void removeDoor(const ItemPtr& item);
    // Empties the slot; throws stdext::exception for an id never given out.
    void removeDoorById(uint32_t doorId);
    // The door in the slot; null when it is empty or beyond the list.
    ItemPtr getDoor(uint32_t doorId) const { return doorId < m_doors.size() ? m_doors[doorId] : nullptr; }
    uint32_t getLastDoorId() const { return m_lastDoorId; }

private:
    enum Attribute : uint8_t { AttrId = 0, AttrName, AttrTownId, AttrEntry, AttrSize, AttrRent };

    stdext::packed_attribute_table<uint8_t> m_attributes;
    std::unordered_map<Position, TilePtr, PositionKeyHash> m_tiles;
    std::vector<ItemPtr> m_doors;
    uint32_t m_lastDoorId = 0;
    bool m_guildHall = false;
};
