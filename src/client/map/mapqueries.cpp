/*
 * Answers questions about the map: which creatures stand in a range or a pattern, whether a square
 * is hidden from above, whether a line between two squares is free and where items with an id lie.
 * The range searches all end in getSpectatorsInRangeEx, which walks the stored tile blocks, while
 * the pattern, cover and sight tests look up single squares. The cover tests climb with stepUp,
 * and checkSightLine runs isSightClear in both directions.
 */
#include "map.h"

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// Appends in stack order and never clears the list, so callers can gather many tiles into one
// result.
[[gnu::always_inline]] inline void appendCreatures(const TilePtr& tile, std::vector<CreaturePtr>& out)
{
    for(const ThingPtr& thing : tile->stack()) {
        if(Creature* creature = Tile::asCreature(thing))
            out.emplace_back(creature);
    }
}

// One step towards the floor above: false when it would leave the coordinates.
bool stepUp(Position& position)
{
    // The checks come before the changes, so a refused step leaves the position as it was. From
    // (100, 100, 7) a step gives (101, 101, 6); from floor 0 it is refused.
    if(position.x >= LastCoordinate || position.y >= LastCoordinate || position.z - 1 < 0 || position.z - 1 > 15)
        return false;
    ++position.x;
    ++position.y;
    --position.z;
    return true;
}

// Whether a pattern cell counts for the direction; nullopt when the character separates rows.
std::optional<bool> patternCell(char c, Qln::Direction direction)
{
    // A letter is a cell in any direction and counts only when the direction matches, so turning
    // the pattern changes which cells are marked but not the shape of its rows.
    switch(c) {
        case '+':
        case '1': return true;
        case '-':
        case '0': return false;
        case 'N':
        case 'n': return direction == Qln::North;
        case 'E':
        case 'e': return direction == Qln::East;
        case 'S':
        case 's': return direction == Qln::South;
        case 'W':
        case 'w': return direction == Qln::West;
        default: return std::nullopt;
    }
}

int sign(int64_t value) { return (value > 0) - (value < 0); }

} // namespace

std::vector<CreaturePtr> Map::getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int minXRange, int maxXRange,
                                                     int minYRange, int maxYRange) const
{
    std::vector<CreaturePtr> creatures;
    // Without multiFloor both bounds are the centre's floor. The clamps turn a floor outside the
    // map into an empty loop: floor -1 gives 0 to -1, floor 16 gives 16 to 15.
    const int firstFloor = std::max(multiFloor ? firstAwareFloor() : int(centre.z), 0);
    const int lastFloor = std::min(multiFloor ? lastAwareFloor() : int(centre.z), Floors - 1);
    // Squares outside the map hold no tiles: the walk stays on the map.
    const int64_t x0 = std::max<int64_t>(int64_t(centre.x) - minXRange, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(centre.x) + maxXRange, LastCoordinate - 1);
    const int64_t y0 = std::max<int64_t>(int64_t(centre.y) - minYRange, 0);
    const int64_t y1 = std::min<int64_t>(int64_t(centre.y) + maxYRange, LastCoordinate - 1);
    // A centre far outside the map or a negative range can leave no squares. Past this test all
    // four bounds are at least 0, which the casts to unsigned below rely on.
    if(x0 > x1 || y0 > y1)
        return creatures;
    // Only the stored blocks of each row of blocks are walked, so a range
    // across the whole map costs what the map holds, not its area. A row of
    // few blocks finds them through the index, a longer one in the ordered
    // blocks; both in ascending column order.
    constexpr uint32_t S = TileBlock::Side;
    constexpr uint32_t IndexedColumns = 64;
    const auto firstColumn = uint32_t(x0) / S, lastColumn = uint32_t(x1) / S;
    std::vector<std::pair<uint32_t, const TileBlock*>> row; // (block column, block)
    for(int z = firstFloor; z <= lastFloor; ++z) {
        const FloorBlocks& floor = m_floors[static_cast<size_t>(z)];
        if(floor.empty())
            continue;
        for(uint32_t blockY = uint32_t(y0) / S; blockY <= uint32_t(y1) / S; ++blockY) {
            const uint32_t rowKey = blockY * TileBlock::KeysPerRow;
            row.clear();
            // The first column is never above the last here, so the unsigned difference cannot
            // wrap. Up to 64 columns go through the index.
            if(lastColumn - firstColumn < IndexedColumns) {
                for(uint32_t column = firstColumn; column <= lastColumn; ++column) {
                    if(const TileBlock* block = floor.find(rowKey + column))
                        row.emplace_back(column, block);
                }
            } else {
                const auto& blocks = floor.blocks();
                // A key is the row's base plus the column, so the blocks of one row are neighbours
                // in the ordered map and the walk can stop at the first key past the last column.
                for(auto it = blocks.lower_bound(rowKey + firstColumn); it != blocks.end() && it->first <= rowKey + lastColumn; ++it)
                    row.emplace_back(it->first - rowKey, it->second.get());
            }
            if(row.empty())
                continue;
            const uint32_t firstY = std::max(uint32_t(y0), blockY * S), lastY = std::min(uint32_t(y1), blockY * S + S - 1);
            // Each line of squares is followed through all blocks of the row before the next line
            // starts. The creatures therefore come out by floor, then y, then x, whatever the
            // block size.
            for(uint32_t y = firstY; y <= lastY; ++y) {
                for(const auto& [column, block] : row) {
                    const uint32_t firstX = std::max(uint32_t(x0), column * S), lastX = std::min(uint32_t(x1), column * S + S - 1);
                    // The slots of one line lie side by side in a block, so the slot of x = 0 is
                    // the base and x % S the step from it.
                    const TilePtr* const slots = &block->get(TileBlock::slotOfSquare(0, y));
                    for(uint32_t x = firstX; x <= lastX; ++x) {
                        if(const TilePtr& tile = slots[x % S])
                            appendCreatures(tile, creatures);
                    }
                }
            }
        }
    }
    return creatures;
}

std::vector<CreaturePtr> Map::getSpectators(const Position& centre, bool multiFloor) const
{
    return getSpectatorsInRangeEx(centre, multiFloor, m_awareRange.left, m_awareRange.right, m_awareRange.top,
                                  m_awareRange.bottom);
}

std::vector<CreaturePtr> Map::getSpectatorsInRange(const Position& centre, bool multiFloor, int xRange, int yRange) const
{
    // The centre lies in the middle: ranges 2 and 1 cover 5 by 3 squares.
    return getSpectatorsInRangeEx(centre, multiFloor, xRange, xRange, yRange, yRange);
}

void Map::updateDisplayShield(const CreaturePtr& creature) const
{
    // The search runs for the local player alone and on its own floor. The creature must not be
    // null.
    if(!creature->isLocalPlayer())
        return;
    const AwareRange& range = m_awareRange;
    creature->updateDisplayShield(
        getSpectatorsInRangeEx(creature->getPosition(), false, range.left, range.right, range.top, range.bottom));
}

std::vector<CreaturePtr> Map::getSpectatorsByPattern(const Position& centre, const std::string& pattern,
                                                     Qln::Direction direction) const
{
    // Cells gather in row until a separator ends it. "010 111 010" gives three rows of three, a
    // plus sign around the centre. Further separators in a sequence find the row empty and add
    // nothing.
    std::vector<std::vector<bool>> rows;
    std::vector<bool> row;
    for(const char c : pattern) {
        if(const std::optional<bool> marked = patternCell(c, direction)) {
            row.push_back(*marked);
        } else if(row.size() >= 2) {
            rows.push_back(std::move(row));
            row.clear();
        }
    }
    // The last row needs no separator after it.
    if(!row.empty())
        rows.push_back(std::move(row));

    const size_t width = rows.empty() ? 0 : rows.front().size();
    for(const std::vector<bool>& each : rows) {
        if(each.size() != width) {
            g_logger.error(stdext::format("Invalid pattern for getSpectatorsByPattern: %s", pattern));
            return {};
        }
    }
    // Odd sizes give the pattern a middle cell to lay on the centre: with width 3, k = 1 yields
    // centre.x - 1 + 1. An empty pattern has width 0 and ends here too.
    if(width % 2 == 0 || rows.size() % 2 == 0) {
        g_logger.error(stdext::format(
            "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: %i width: %i)",
            int(rows.size()), int(width)));
        return {};
    }

    std::vector<CreaturePtr> creatures;
    for(size_t r = 0; r < rows.size(); ++r) {
        const auto y = static_cast<uint16_t>(centre.y - int32_t(rows.size() / 2) + int32_t(r));
        for(size_t k = 0; k < width; ++k) {
            if(!rows[r][k])
                continue;
            const auto x = static_cast<uint16_t>(centre.x - int32_t(width / 2) + int32_t(k));
            if(const TilePtr& tile = getTile(Position(x, y, centre.z)))
                appendCreatures(tile, creatures);
        }
    }
    return creatures;
}

bool Map::isLookPossible(const Position& position) const
{
    const TilePtr& tile = getTile(position);
    return tile && tile->isLookPossible();
}

bool Map::isCovered(Position position, int firstFloor) const
{
    // The start square itself is not tested. From (100, 100, 7) the climb looks at (101, 101, 6),
    // then (102, 102, 5), until a full ground covers it or the next floor lies above firstFloor.
    while(stepUp(position)) {
        if(position.z < firstFloor)
            return false;
        const TilePtr& tile = getTile(position);
        if(tile && tile->isFullGround())
            return true;
    }
    return false;
}

bool Map::isCompletelyCovered(const Position& position, int firstFloor) const
{
    const TilePtr start = getTile(position);
    // A start square whose every thing fits in it needs only the square above.
    const auto fitsOneSquare = [&] {
        // No tile means nothing that could stick out of the square.
        if(!start)
            return true;
        // A creature walking on the start square counts as larger than one square, whatever its
        // type's size.
        if(!start->getWalkingCreatures().empty())
            return false;
        for(const ThingPtr& thing : start->getThings()) {
            ThingType* type = thing->getRawThingType();
            if(type->getWidth() != 1 || type->getHeight() != 1)
                return false;
        }
        return true;
    };
    const auto opaque = [&](const Position& at) {
        const TilePtr& tile = getTile(at);
        return tile && tile->isFullyOpaque();
    };

    Position above = position;
    while(stepUp(above)) {
        if(above.z < firstFloor)
            return false;
        // The square on the diagonal is needed in both cases, so it is tested first and the
        // start's things are looked through only once it is opaque.
        if(!opaque(above))
            continue;
        if(fitsOneSquare())
            return true;
        // Larger things need four opaque squares on the same floor. For a start at (100, 100, 7)
        // these are (101, 101), (101, 100), (100, 101) and (100, 100) on floor 6. If one fails,
        // the climb goes on to the next floor.
        if(opaque(Position(above.x, above.y - 1, above.z)) && opaque(Position(above.x - 1, above.y, above.z)) &&
           opaque(Position(above.x - 1, above.y - 1, above.z)))
            return true;
    }
    return false;
}

bool Map::isSightClear(const Position& from, const Position& to) const
{
    if(from == to)
        return true;
    // The walk starts at the end on the higher floor, the one with the smaller z, crosses on that
    // floor and then drops to the other end. On equal floors it starts at from.
    const Position& start = from.z <= to.z ? from : to;
    const Position& end = from.z <= to.z ? to : from;

    int64_t x = start.x;
    int64_t y = start.y;
    const int dx = sign(int64_t(end.x) - x);
    const int dy = sign(int64_t(end.y) - y);
    // Proportional to the distance of a point from the line through start and end.
    const auto offLine = [&](int64_t px, int64_t py) {
        return std::llabs((int64_t(end.y) - start.y) * (px - start.x) - (int64_t(end.x) - start.x) * (py - start.y));
    };
    const auto blocked = [&] {
        const TilePtr& tile = getTile(Position(int32_t(x), int32_t(y), start.z));
        return tile && tile->isBlockingProjectile();
    };

    // Each round takes the step that stays nearest the line, or both steps. From (10, 10) to (12,
    // 11) it tests (11, 10), then (11, 11) and (12, 11). The start square is not tested, the last
    // one is. Once one coordinate has arrived, only the other moves.
    while(x != end.x || y != end.y) {
        const int64_t alongX = offLine(x + dx, y);
        const int64_t alongY = offLine(x, y + dy);
        const int64_t diagonal = offLine(x + dx, y + dy);
        if(y != end.y && (x == end.x || alongX > alongY || alongX > diagonal)) {
            y += dy;
            if(blocked())
                return false;
        }
        if(x != end.x && (y == end.y || alongY > alongX || alongY > diagonal)) {
            x += dx;
            if(blocked())
                return false;
        }
    }

    // The drop happens above the end square: from floor 5 to floor 7 the tiles on 5 and 6 must
    // hold nothing. The end's own floor is not looked at here.
    for(int z = start.z; z < end.z; ++z) {
        const TilePtr& tile = getTile(Position(end.x, end.y, int16_t(z)));
        if(tile && tile->getThingCount() > 0)
            return false;
    }
    return true;
}

bool Map::checkSightLine(const Position& from, const Position& to) const
{
    if(from.z != to.z)
        return false;
    // The two directions can pass different corners. From (10, 10) to (11, 11) the walk goes by
    // (10, 11), the way back by (11, 10), so one free way is enough.
    return isSightClear(from, to) || isSightClear(to, from);
}

std::map<Position, ItemPtr> Map::findItemsById(uint16_t clientId, uint32_t max) const
{
    // The result holds one item per square, the first match found there. Further matches on that
    // square still count towards max, and a max of 0 sets no practical limit.
    std::map<Position, ItemPtr> items;
    uint32_t count = 0;
    for(const FloorBlocks& floor : m_floors) {
        for(const auto& [key, block] : floor.blocks()) {
            for(const TilePtr& tile : block->slots()) {
                if(!tile || tile->isEmpty())
                    continue;
                for(const ThingPtr& thing : tile->getItems()) {
                    if(thing->getId() != clientId)
                        continue;
                    auto* item = dynamic_cast<Item*>(thing.get());
                    if(!item)
                        continue;
                    items.emplace(tile->getPosition(), item);
                    if(++count == max)
                        return items;
                }
            }
        }
    }
    return items;
}
