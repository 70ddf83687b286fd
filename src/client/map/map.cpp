/*
 * Stores tiles in per-floor blocks and keeps missiles, texts and recent effects in lists of its
 * own, routing each added or removed thing to the right one. Tile changes end by asking the views
 * to rebuild their visible tiles and, where the record is affected, by updating the minimap.
 * Cleaning a square can run scripts that alter the map, so tiles are held or looked up again
 * around such calls. A bare tile that nothing else holds can be renewed and handed on as a spare,
 * which getOrCreateTileFromSpare puts back into an empty slot.
 */
#include "map.h"
#include "creaturemanager.h"
#include "housemanager.h"
#include "mapposition.h"
#include "minimapmanager.h"
#include "timedremovals.h"
#include "townmanager.h"

#include <client/things/clientglobalorder.h>
#include <client/things/scriptevents.h>
#include <client/things/item.h>
#include <client/things/featureset.h>

#include <framework/core/clock.h>

#include <algorithm>

VK_CLIENT_GLOBAL(Map) Map g_map;

const TilePtr Map::s_nullTile;

namespace {

const std::vector<MissilePtr> s_noMissiles;

// Removes only the first equal entry; the rest keep their order, which for texts and missiles is
// the order they were added.
template<class List, class Ptr>
bool eraseFirst(List& list, const Ptr& thing)
{
    const auto it = std::find(list.begin(), list.end(), thing);
    if(it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

const TilePtr& Map::getOrCreateTile(const Position& position)
{
    TilePtr none;
    return getOrCreateTileFromSpare(position, none);
}

// The spare is moved from only when the slot is empty and its position matches; otherwise it stays
// with the caller. The returned reference is the slot itself, so it shows whatever the slot holds
// later.
const TilePtr& Map::getOrCreateTileFromSpare(const Position& position, TilePtr& spare)
{
    // Has to precede the index into m_floors: a negative z cast to size_t would land far past the
    // array.
    if(!isMapPosition(position))
        return s_nullTile;
    FloorBlocks& floor = m_floors[static_cast<size_t>(position.z)];
    const uint32_t key = TileBlock::keyOf(position);
    TileBlock* block = floor.find(key);
    TilePtr& slot = (block ? *block : floor.findOrCreate(key)).slot(TileBlock::slotOf(position));
    if(!slot) {
        if(spare && spare->getPosition() == position)
            slot = std::move(spare);
        else
            slot = stdext::make_shared_object<Tile>(position);
    }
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
    // Floor 7 gives the range 7..7, and -1 gives 0..15.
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

bool Map::emptySquaresNeedNoCleaning() const { return m_staticTexts.empty() && !g_minimapManager.hasMinimap(); }

void Map::cleanTile(const Position& position)
{
    if(getTile(position)) {
        TilePtr none;
        cleanTileKeepingSpare(position, none);
        return;
    }
    // Nothing to empty, so no script runs: the square stays without a tile.
    if(emptySquaresNeedNoCleaning() || !isMapPosition(position))
        return;
    removePlacedTexts(position);
    updateMinimap(position, s_nullTile);
}

// Walks y in runs that end at a block border, so one block lookup serves a whole run of empty
// squares. With Side 32, y 30 and count 5, the first run covers two squares (30 and 31) and the
// next starts in the following block at 32.
void Map::cleanTiles(const Position& first, int count)
{
    const int32_t x = first.x;
    const int32_t y = first.y;
    const int16_t z = first.z;
    const auto ux = static_cast<uint32_t>(x);
    const auto uz = static_cast<uint32_t>(static_cast<int32_t>(z));
    // Negative coordinates turn into huge unsigned values, so this one test accepts x in 0..65535
    // and z in 0..15 and keeps the m_floors index below in range.
    const bool onFloor = (ux >> 16 | uz >> 4) == 0;
    const auto quiet = [&] { return onFloor && emptySquaresNeedNoCleaning(); };
    bool skipEmpty = quiet();
    for(int i = 0; i < count;) {
        const auto uy = static_cast<uint32_t>(y + i);
        if(skipEmpty && uy >> 16 == 0) {
            // The squares of this run in the block's column: none of them without a tile needs cleaning.
            const int inBlock = std::min(count - i, TileBlock::Side - static_cast<int>(uy % TileBlock::Side));
            int empty = inBlock;
            if(const TileBlock* block = m_floors[uz].find(TileBlock::keyOfSquare(ux, uy))) {
                size_t slot = TileBlock::slotOfSquare(ux, uy);
                // Squares that follow each other along y lie Side slots apart. The loop stops at
                // the first tile; a missing block leaves the whole run counted as empty.
                for(empty = 0; empty < inBlock && !block->get(slot); ++empty)
                    slot += TileBlock::Side;
            }
            i += empty;
            if(empty == inBlock)
                continue;
        }
        cleanTile(Position(x, y + i, z));
        ++i;
        // Its scripts may have changed the blocks, the texts or the minimaps.
        skipEmpty = quiet();
    }
}

// Answers true only when deferMinimap is set and the square ends up without a tile. In every other
// case on the map the minimap has been updated here, or there was nothing to record.
bool Map::cleanTileKeepingSpare(const Position& position, TilePtr& spare, bool deferMinimap)
{
    if(!isMapPosition(position))
        return false;
    const TilePtr& found = getTile(position);
    if(!found) {
        if(!deferMinimap) {
            // cleanTile calls back into this function only when a tile exists, so the two do not
            // recurse endlessly.
            cleanTile(position);
            return false;
        }
        removePlacedTexts(position);
        return true;
    }
    // Nothing can take the tile from its slot while it cleans without scripts: the slot's reference is enough.
    if(found->cleanWithoutScripts()) {
        // The found reference is the slot itself, and no script could move it.
        TilePtr& slot = const_cast<TilePtr&>(found);
        if(slot->isBare()) {
            // Held by the slot alone: no one can tell it from a new tile.
            if(slot.use_count() == 1 && slot->renew())
                spare = std::move(slot);
            else
                slot = nullptr;
        }
    } else
        cleanHeldTile(position, spare);
    notifyTileUpdate(position, false);
    removePlacedTexts(position);
    // Read again because cleaning may have emptied the slot, and events run by cleanHeldTile may
    // have put another tile there.
    const TilePtr& left = getTile(position);
    if(deferMinimap && !left)
        return true;
    updateMinimap(position, left);
    return false;
}

// Two kinds of tile qualify. A renewable one must be held by its slot alone, since renewing would
// be visible to another holder. One that is not renewable must stay non-bare after its things go,
// and no minimap may exist.
Tile* Map::findTileKeepingItems(const Position& position) const
{
    const TilePtr& tile = getTile(position);
    if(!tile || tile->isEmpty() || tile->stack().size() > size_t(Tile::MaxThings) || !tile->cleansQuietly())
        return nullptr;
    if(tile->isRenewable()) {
        // Cleaning leaves it bare: it comes back renewed only when nothing else holds it.
        if(tile.use_count() != 1)
            return nullptr;
    } else if(tile->isBareBeneathThings() || g_minimapManager.hasMinimap()) {
        // Bare, it could not be renewed; else the emptied tile would be recorded in between.
        return nullptr;
    }
    return tile.get();
}

bool Map::cleanTileKeepingItems(Tile& tile, size_t count)
{
    // The items are dropped before the bare test, so the answer describes the tile as it stands
    // after the cut.
    tile.dropQuietItemsFrom(count);
    // A tile the cleaning leaves bare comes back renewed; the minimap learns of it with its items.
    const bool bare = tile.isBareBeneathThings();
    if(bare)
        tile.renewKeepingThings();
    requestVisibleTilesCacheUpdate();
    removePlacedTexts(tile.getPosition());
    return bare;
}

void Map::cleanTileKeepingAllItems(Tile& tile, const std::optional<TileLead>& lead)
{
    // Only a tile that cleaning leaves bare is renewable.
    tile.renewKeepingThings();
    const Position& position = tile.getPosition();
    removePlacedTexts(position);
    if(lead) {
        tile.setSpeed(lead->groundSpeed);
        tile.setBlocking(lead->blocking);
    }
    notifyTileUpdate(position, true);
}

void Map::cleanHeldTile(const Position& position, TilePtr& spare)
{
    // A copy, not a reference to the slot: it keeps the tile alive while clean() runs events that
    // may replace or release it in the map.
    TilePtr tile = getTile(position);
    tile->clean();
    // Looked up again: the removal events may have changed the map.
    if(TileBlock* block = m_floors[static_cast<size_t>(position.z)].find(TileBlock::keyOf(position))) {
        TilePtr& slot = block->slot(TileBlock::slotOf(position));
        if(slot == tile && tile->isBare()) {
            // The slot lets go first, so that a use count of 1 below means this function's own
            // pointer is the last one.
            slot = nullptr;
            // Held by this function alone: no one can tell it from a new tile.
            if(tile.use_count() == 1 && tile->renew())
                spare = std::move(tile);
        }
    }
}

// With isItem false only the views' tile caches are refreshed; the minimap record is left as it
// is.
void Map::notifyTileUpdate(const Position& position, bool isItem)
{
    if(!isMapPosition(position))
        return;
    requestVisibleTilesCacheUpdate();
    if(isItem)
        updateMinimap(position);
}

void Map::updateMinimap(const Position& position)
{
    if(g_minimapManager.hasMinimap())
        updateMinimap(position, getTile(position));
}

void Map::updateMinimap(const Position& position, const TilePtr& tile)
{
    if(!g_minimapManager.hasMinimap())
        return;
    // Under this feature, changes on floors other than the central one leave the records
    // untouched.
    if(g_features.has(feature::MinimapCentralFloorOnly) && position.z != m_centralPosition.z)
        return;
    g_minimapManager.updateTile(position, tile);
}

void Map::removePlacedTexts(const Position& position)
{
    if(m_staticTexts.empty())
        return;
    std::erase_if(m_staticTexts, [&position](const StaticTextPtr& text) {
        return text->getPosition() == position && text->getMessageMode() == Qln::MessageNone;
    });
}

// stackPos matters only for things that go onto a tile. Missiles and texts enter their lists
// first, then learn their position and appear, and only then is the script event raised.
void Map::addThing(const ThingPtr& thing, const Position& position, int stackPos)
{
    if(!thing)
        return;
    if(thing->isItem() || thing->isCreature() || thing->isEffect()) {
        // A copy of the pointer, so the tile stays alive through the calls below even if its slot
        // changes.
        if(const TilePtr tile = getOrCreateTile(position)) {
            tile->addThing(thing, stackPos);
            if(thing->isEffect())
                holdEffect(thing);
        }
        notifyTileUpdate(position, thing->isItem());
        return;
    }

    if(thing->isMissile()) {
        if(position.z < 0 || position.z >= Floors)
            return;
        const MissilePtr missile(static_cast<Missile*>(thing.get()));
        m_floorMissiles[static_cast<size_t>(position.z)].push_back(missile);
        missile->setPosition(position);
        missile->onAppear(*this);
        raiseGlobalEvent("g_map", "onMissle", missile);
    } else if(thing->isAnimatedText()) {
        const AnimatedTextPtr text(static_cast<AnimatedText*>(thing.get()));
        const bool shown = addAnimatedText(text, position);
        text->setPosition(position);
        text->onAppear(*this);
        // The removal is scheduled for a merged text too, but only a listed text gets an entry in
        // m_animatedTextRemovals; otherwise the two lists would no longer match index by index.
        ScheduledEventPtr removal = timedremovals::afterAppearing(text);
        if(shown) {
            m_animatedTextRemovals.push_back(std::move(removal));
            letOldestTextsGo();
        }
        raiseGlobalEvent("g_map", "onAnimatedText", text, text->getText());
    } else if(thing->isStaticText()) {
        const StaticTextPtr text(static_cast<StaticText*>(thing.get()));
        // A merged text never appears itself: no onAppear, no script event and no view update
        // follow.
        if(mergeStaticText(text, position))
            return;
        m_staticTexts.push_back(text);
        text->setPosition(position);
        text->onAppear(*this);
        raiseGlobalEvent("g_map", "onStaticText", text, text->getText());
    } else
        return;
    notifyTileUpdate(position, false);
}

bool Map::addAnimatedText(const AnimatedTextPtr& text, const Position& position)
{
    AnimatedTextPtr previous;
    for(const AnimatedTextPtr& shown : m_animatedTexts) {
        if(shown->getPosition() != position)
            continue;
        // Ends up as the last listed text at the position, the one the new text is placed below.
        previous = shown;
        if(!g_features.has(feature::SeparateAnimatedTexts) && shown->merge(text))
            return false;
    }
    if(previous) {
        const int64_t age = g_clock.millis() - previous->getStartTicks();
        // The older text has risen by 0.0384 pixels per millisecond, so the new one starts 12
        // below where it is now. From offset 0 after 100 ms: 0 + 12 - 3 = 9. After 500 ms it would
        // be 12 - 19 = -7, clamped to 0; an offset of 20 at age 0 gives 32, clamped to 24.
        const int64_t y = previous->getOffset().y + 12 - static_cast<int64_t>(static_cast<double>(age) * 0.0384);
        text->setOffset(Point(previous->getOffset().x, static_cast<int>(std::clamp<int64_t>(y, 0, 24))));
    }
    m_animatedTexts.push_back(text);
    return true;
}

void Map::letOldestTextsGo()
{
    while(m_animatedTexts.size() > MaxAnimatedTexts) {
        // Cancelled before the entry is dropped, so the event does not fire later for a text that
        // has already left. Both fronts then go together, keeping the indexes aligned.
        m_animatedTextRemovals.front()->cancel();
        m_animatedTexts.erase(m_animatedTexts.begin());
        m_animatedTextRemovals.erase(m_animatedTextRemovals.begin());
    }
}

// Each call adds one effect, so letting one go is enough to keep the bound: the 2049th entry
// pushes out the first. Effects that ended by themselves still count until they reach the front.
void Map::holdEffect(const ThingPtr& effect)
{
    m_effectsByAge.push_back(effect);
    if(m_effectsByAge.size() <= MaxLiveEffects)
        return;
    const ThingPtr oldest = std::move(m_effectsByAge.front());
    m_effectsByAge.pop_front();
    // For an effect already gone from its tile, removeThing answers false and no update is sent.
    if(const TilePtr& tile = getTile(oldest->getPosition()); tile && tile->removeThing(oldest))
        notifyTileUpdate(oldest->getPosition(), false);
}

// Tries the texts at the position in list order and stops at the first that accepts the message;
// only the new text's first message is offered.
bool Map::mergeStaticText(const StaticTextPtr& text, const Position& position)
{
    for(const StaticTextPtr& shown : m_staticTexts) {
        if(shown->getPosition() == position &&
           timedremovals::addStaticTextMessage(shown, text->getName(), text->getMessageMode(), text->getFirstMessage()))
            return true;
    }
    return false;
}

const std::vector<MissilePtr>& Map::getFloorMissiles(int z) const
{
    // The return is a reference, so floors out of range need a lasting empty list rather than a
    // temporary.
    return z >= 0 && z < Floors ? m_floorMissiles[static_cast<size_t>(z)] : s_noMissiles;
}

ThingPtr Map::getThing(const Position& position, int stackPos) const
{
    if(const TilePtr& tile = getTile(position))
        return tile->getThing(stackPos);
    return nullptr;
}

// The thing's type and its own position decide where it is searched. The update is sent even when
// nothing was found; the answer alone tells whether it was removed.
bool Map::removeThing(const ThingPtr& thing)
{
    if(!thing)
        return false;
    bool removed = false;
    if(thing->isMissile()) {
        const int z = thing->getPosition().z;
        removed = z >= 0 && z < Floors && eraseFirst(m_floorMissiles[static_cast<size_t>(z)], thing);
    } else if(thing->isAnimatedText()) {
        const auto at = std::find(m_animatedTexts.begin(), m_animatedTexts.end(), thing);
        removed = at != m_animatedTexts.end();
        if(removed) {
            // The index is worked out while the iterator is still valid: erasing from
            // m_animatedTexts first would invalidate it.
            m_animatedTextRemovals.erase(m_animatedTextRemovals.begin() + (at - m_animatedTexts.begin()));
            m_animatedTexts.erase(at);
        }
    } else if(thing->isStaticText())
        removed = eraseFirst(m_staticTexts, thing);
    else {
        const TilePtr tile = g_map.getTile(thing->getPosition());
        removed = tile && tile->removeThing(thing);
    }
    notifyTileUpdate(thing->getPosition(), thing->isItem());
    return removed;
}

bool Map::removeThingByPos(const Position& position, int stackPos)
{
    const TilePtr& tile = getTile(position);
    if(!tile)
        return false;
    // An index without a thing may give null here, which removeThing answers with false.
    return removeThing(tile->getThing(stackPos));
}

void Map::cleanTexts()
{
    // Both lists are emptied together, as their entries belong to each other by index.
    m_animatedTexts.clear();
    m_animatedTextRemovals.clear();
    m_staticTexts.clear();
}

void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    if(!thing)
        return;
    ThingPtr target = thing;
    if(thing->isCreature()) {
        const TilePtr tile = g_map.getTile(thing->getPosition());
        // The creature itself is never coloured: when the tile is missing or its top thing is no
        // item, nothing happens.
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
    // Comes before the floors are cleared, because creatures are taken off tiles that must still
    // exist.
    cleanDynamicThings();
    // These references would otherwise keep the effects alive after their tiles are gone and count
    // against the limit for new ones.
    m_effectsByAge.clear();
    for(FloorBlocks& floor : m_floors)
        floor.clear();
    m_waypoints.clear();
    g_towns.clear();
    g_houses.clear();
    g_creatures.clearSpawns();
}
