#pragma once

#include "floorblocks.h"
#include "mapposition.h"
#include "tile.h"

#include <client/things/position.h>
#include <client/things/thing.h>

#include <framework/stdext/color.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

struct PositionHash
{
    size_t operator()(const Position& position) const noexcept
    {
        return std::hash<uint64_t>()((uint64_t(uint32_t(position.x)) << 24) ^ (uint64_t(uint32_t(position.y)) << 4) ^
                                     uint64_t(uint16_t(position.z)));
    }
};

// The client's model of the revealed world: tiles by position, kept per floor
// in blocks of 32 x 32 squares. Positions outside the map are answered with
// null, false or no effect.
class Map
{
public:
    static constexpr int Floors = 16;

    // The tile at the position, or a shared null pointer.
    const TilePtr& getTile(const Position& position) const
    {
        if(!isMapPosition(position))
            return s_nullTile;
        const TileBlock* block = m_floors[static_cast<size_t>(position.z)].find(TileBlock::keyOf(position));
        return block ? block->get(TileBlock::slotOf(position)) : s_nullTile;
    }
    // The slot's tile, created when empty; the shared null pointer outside the map.
    const TilePtr& getOrCreateTile(const Position& position);
    // Always a new tile in the slot, releasing the one that was there.
    const TilePtr& createTile(const Position& position);
    // Every tile of one floor, or of all floors in order when the floor is
    // negative, in block-key and slot order; nothing for floors above 15.
    std::vector<TilePtr> getTiles(int floor = -1) const;
    // Empties the tile and drops it when nothing keeps it.
    void cleanTile(const Position& position);

    // Items, creatures and effects go onto the tile (created when missing).
    void addThing(const ThingPtr& thing, const Position& position, int stackPos = -1);
    ThingPtr getThing(const Position& position, int stackPos) const;
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& position, int stackPos);

    // An item takes the colour; a creature passes it to its tile's top thing
    // when that is an item; anything else is ignored.
    void colorizeThing(const ThingPtr& thing, const Color& color);
    // The same with no colour (0, 0, 0, 0).
    void removeThingColor(const ThingPtr& thing);

    // Drops every tile, the waypoints and the towns.
    void clean();

    // Named positions of map files; the first name of a position stays.
    void addWaypoint(const Position& position, const std::string& name) { m_waypoints.emplace(position, name); }
    const std::unordered_map<Position, std::string, PositionHash>& getWaypoints() const { return m_waypoints; }

private:
    // What every lookup outside the stored tiles answers; never assigned through.
    static const TilePtr s_nullTile;

    std::array<FloorBlocks, Floors> m_floors;
    std::unordered_map<Position, std::string, PositionHash> m_waypoints;
};

extern Map g_map;
