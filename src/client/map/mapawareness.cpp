/*
 * Decides which floors and squares around the central position stay known, and drops creatures,
 * placed texts and tiles that fall outside. A move runs in a fixed order: the new centre is
 * stored, everything is tested against it, then the visible tile cache is asked to refresh.
 * Creatures and texts are tested one square at a time, tiles by whole blocks against a looser
 * range. Both tests project along the same diagonal between floors, so a change to one needs the
 * matching change in the other.
 */
#include "map.h"

#include <client/things/featureset.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A closed rectangle of one floor.
struct Area
{
    // Signed 64-bit edges, so that ranges, margins and floor shifts taken from coordinates near 0
    // go negative instead of wrapping.
    int64_t left, top, right, bottom;

    bool contains(int64_t x, int64_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    bool covers(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const
    {
        return x0 >= left && x1 <= right && y0 >= top && y1 <= bottom;
    }
    // Not the opposite of covers: a block that is partly inside gives false for both, and just
    // those blocks need a look at each square.
    bool misses(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const
    {
        return x1 < left || x0 > right || y1 < top || y0 > bottom;
    }
};

} // namespace

// A centre on floor 7 sees floors 0 to 7; one on floor 8 starts at 6 and ends at 10, unless Floors
// ends sooner.
int Map::firstAwareFloor() const
{
    const int cz = m_centralPosition.z;
    return cz <= 7 ? 0 : cz - 2;
}

int Map::lastAwareFloor() const
{
    const int cz = m_centralPosition.z;
    return cz <= 7 ? 7 : std::min(cz + 2, Floors - 1);
}

void Map::setCentralPosition(const Position& position)
{
    // Setting the same position again does no work, so it cannot be used to force a clean-up.
    if(position == m_centralPosition)
        return;
    m_centralPosition = position;
    removeUnawareThings();
    requestVisibleTilesCacheUpdate();
}

bool Map::isAwareOfPosition(const Position& position) const
{
    if(position.z < firstAwareFloor() || position.z > lastAwareFloor())
        return false;

    // Each floor of distance moves the square one step along the diagonal. With the centre on
    // floor 7, (100, 100, 5) becomes (98, 98, 7), and that is compared with the range.
    Position projected = position;
    while(projected.z != m_centralPosition.z) {
        if(projected.z > m_centralPosition.z) {
            // Tested before the step: a square whose projection would leave the coordinates counts
            // as unaware.
            if(projected.x == LastCoordinate || projected.y == LastCoordinate)
                return false;
            ++projected.x;
            ++projected.y;
            --projected.z;
        } else {
            if(projected.x == 0 || projected.y == 0)
                return false;
            --projected.x;
            --projected.y;
            ++projected.z;
        }
    }

    const Area aware{int64_t(m_centralPosition.x) - m_awareRange.left, int64_t(m_centralPosition.y) - m_awareRange.top,
                     int64_t(m_centralPosition.x) + m_awareRange.right, int64_t(m_centralPosition.y) + m_awareRange.bottom};
    return aware.contains(projected.x, projected.y);
}

void Map::removeUnawareThings()
{
    // A copy: a creature's disappearance may reach scripts that change the registry.
    const std::map<uint32_t, CreaturePtr> known = m_knownCreatures.byId();
    for(const auto& [id, creature] : known) {
        if(!isAwareOfPosition(creature->getPosition()))
            removeThing(creature);
    }
    // Placed texts go with their square; speech stays until it expires.
    std::erase_if(m_staticTexts, [this](const StaticTextPtr& text) {
        return text->getMessageMode() == Qln::MessageNone && !isAwareOfPosition(text->getPosition());
    });

    // With KeepTiles on, tiles stay in memory however far the centre moves.
    if(!g_features.has(feature::KeepTiles))
        releaseTilesOutsideRange();
}

// The removal range is the aware range one tile wider, or with feature 96 four
// times the aware range on every floor; tiles project onto the central floor
// as in isAwareOfPosition, so each floor's range is a rectangle shifted by the
// floor distance and cut where the projection would leave the coordinates.
void Map::releaseTilesOutsideRange()
{
    const bool wide = g_features.has(feature::WideTileRange);
    const int64_t factor = wide ? 4 : 1;
    const int64_t margin = wide ? 0 : 1;
    const Position& centre = m_centralPosition;

    for(int z = 0; z < Floors; ++z) {
        FloorBlocks& floor = m_floors[static_cast<size_t>(z)];
        if(floor.empty())
            continue;
        if(!wide && (z < firstAwareFloor() || z > lastAwareFloor())) {
            floor.clear();
            continue;
        }

        // The range moves opposite to the projection. With centre.x 100, right 9, margin 1 and
        // shift 2, the right edge is 108, and square 108 projects to 110, the widened edge on the
        // central floor.
        const int64_t shift = int64_t(z) - centre.z;
        Area range{centre.x - factor * m_awareRange.left - margin - shift, centre.y - factor * m_awareRange.top - margin - shift,
                   centre.x + factor * m_awareRange.right + margin - shift, centre.y + factor * m_awareRange.bottom + margin - shift};
        if(shift > 0) {
            range.right = std::min(range.right, LastCoordinate - shift);
            range.bottom = std::min(range.bottom, LastCoordinate - shift);
        } else if(shift < 0) {
            range.left = std::max(range.left, -shift);
            range.top = std::max(range.top, -shift);
        }

        // Keys are gathered first and erased after the loop, since erasing during it would disturb
        // the iteration.
        std::vector<uint32_t> emptied;
        for(const auto& [key, block] : floor.blocks()) {
            const int64_t x0 = int64_t(key % TileBlock::KeysPerRow) * TileBlock::Side;
            const int64_t y0 = int64_t(key / TileBlock::KeysPerRow) * TileBlock::Side;
            const int64_t x1 = x0 + TileBlock::Side - 1;
            const int64_t y1 = y0 + TileBlock::Side - 1;
            if(range.covers(x0, y0, x1, y1))
                continue;
            if(range.misses(x0, y0, x1, y1)) {
                emptied.push_back(key);
                continue;
            }
            // Stays false when no tile of the block is in range, even if the block had no tiles to
            // begin with, and the block is then erased.
            bool kept = false;
            for(size_t slot = 0; slot < block->slots().size(); ++slot) {
                TilePtr& tile = block->slot(slot);
                if(!tile)
                    continue;
                if(range.contains(x0 + int64_t(slot % TileBlock::Side), y0 + int64_t(slot / TileBlock::Side)))
                    kept = true;
                else
                    tile = nullptr;
            }
            if(!kept)
                emptied.push_back(key);
        }
        for(const uint32_t key : emptied)
            floor.erase(key);
    }
}
