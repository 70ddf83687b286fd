#include "map.h"
#include "mapposition.h"
#include "townmanager.h"

#include <client/things/item.h>

#include <framework/stdext/globalorder.h>

VK_GLOBAL(Map) Map g_map;

const TilePtr Map::s_nullTile;

const TilePtr& Map::getOrCreateTile(const Position& position)
{
    if(!isMapPosition(position))
        return s_nullTile;
    TilePtr& slot = m_floors[static_cast<size_t>(position.z)].findOrCreate(TileBlock::keyOf(position)).slot(TileBlock::slotOf(position));
    if(!slot)
        slot = stdext::make_shared_object<Tile>(position);
    return slot;
}

const TilePtr& Map::createTile(const Position& position)
{
    if(!isMapPosition(position))
        return s_nullTile;
    TilePtr& slot = m_floors[static_cast<size_t>(position.z)].findOrCreate(TileBlock::keyOf(position)).slot(TileBlock::slotOf(position));
    slot = stdext::make_shared_object<Tile>(position);
    return slot;
}

std::vector<TilePtr> Map::getTiles(int floor) const
{
    std::vector<TilePtr> tiles;
    if(floor >= Floors)
        return tiles;
    const int first = floor < 0 ? 0 : floor;
    const int last = floor < 0 ? Floors - 1 : floor;
    for(int z = first; z <= last; ++z) {
        for(const auto& [key, block] : m_floors[static_cast<size_t>(z)].blocks()) {
            for(const TilePtr& tile : block->slots()) {
                if(tile)
                    tiles.push_back(tile);
            }
        }
    }
    return tiles;
}

void Map::cleanTile(const Position& position)
{
    const TilePtr tile = getTile(position);
    if(!tile)
        return;
    tile->clean();
    // Looked up again: the removal events may have changed the map.
    TileBlock* block = m_floors[static_cast<size_t>(position.z)].find(TileBlock::keyOf(position));
    if(!block)
        return;
    TilePtr& slot = block->slot(TileBlock::slotOf(position));
    if(slot == tile && tile->isBare())
        slot = nullptr;
}

void Map::addThing(const ThingPtr& thing, const Position& position, int stackPos)
{
    if(!thing)
        return;
    if(thing->isItem() || thing->isCreature() || thing->isEffect()) {
        if(const TilePtr tile = getOrCreateTile(position))
            tile->addThing(thing, stackPos);
    }
}

ThingPtr Map::getThing(const Position& position, int stackPos) const
{
    if(const TilePtr& tile = getTile(position))
        return tile->getThing(stackPos);
    return nullptr;
}

bool Map::removeThing(const ThingPtr& thing)
{
    if(!thing)
        return false;
    const TilePtr tile = thing->getTile();
    return tile && tile->removeThing(thing);
}

bool Map::removeThingByPos(const Position& position, int stackPos)
{
    const TilePtr& tile = getTile(position);
    if(!tile)
        return false;
    return removeThing(tile->getThing(stackPos));
}

void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    if(!thing)
        return;
    ThingPtr target = thing;
    if(thing->isCreature()) {
        const TilePtr tile = thing->getTile();
        target = tile ? tile->getTopThing() : nullptr;
    }
    if(target && target->isItem()) {
        if(auto* item = dynamic_cast<Item*>(target.get()))
            item->setColor(color);
    }
}

void Map::removeThingColor(const ThingPtr& thing) { colorizeThing(thing, Color(0.0f, 0.0f, 0.0f, 0.0f)); }

void Map::clean()
{
    cleanDynamicThings();
    for(FloorBlocks& floor : m_floors)
        floor.clear();
    m_waypoints.clear();
    g_towns.clear();
}
