#pragma once

#include "floorblocks.h"
#include "mapposition.h"
#include "tile.h"

#include <client/things/animatedtext.h>
#include <client/things/missile.h>
#include <client/things/position.h>
#include <client/things/statictext.h>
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

    // Items, creatures and effects go onto the tile (created when missing);
    // missiles and texts into the map's lists, a text merged into one shown
    // there before when that one takes it.
    void addThing(const ThingPtr& thing, const Position& position, int stackPos = -1);
    ThingPtr getThing(const Position& position, int stackPos) const;
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& position, int stackPos);

    // An item takes the colour; a creature passes it to its tile's top thing
    // when that is an item; anything else is ignored.
    void colorizeThing(const ThingPtr& thing, const Color& color);
    // The same with no colour (0, 0, 0, 0).
    void removeThingColor(const ThingPtr& thing);

    // Drops every tile, the missiles, the texts, the waypoints and the towns.
    void clean();
    void cleanTexts();

    // The missiles in flight on a floor; none for a floor outside 0..15.
    const std::vector<MissilePtr>& getFloorMissiles(int z) const;
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }

    // Named positions of map files; the first name of a position stays.
    void addWaypoint(const Position& position, const std::string& name) { m_waypoints.emplace(position, name); }
    const std::unordered_map<Position, std::string, PositionHash>& getWaypoints() const { return m_waypoints; }

private:
    // What every lookup outside the stored tiles answers; never assigned through.
    static const TilePtr s_nullTile;

    // Merged into a text shown there before, or appended below it.
    void addAnimatedText(const AnimatedTextPtr& text, const Position& position);
    bool mergeStaticText(const StaticTextPtr& text, const Position& position);
    // The placed texts (mode 0) at the position; speech stays.
    void removePlacedTexts(const Position& position);

    std::array<FloorBlocks, Floors> m_floors;
    std::array<std::vector<MissilePtr>, Floors> m_floorMissiles;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    std::vector<StaticTextPtr> m_staticTexts;
    std::unordered_map<Position, std::string, PositionHash> m_waypoints;
};

extern Map g_map;
