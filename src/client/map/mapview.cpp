// The map view's state: geometry, floors and their fades, the per-floor tile
// cache and the coordinate mappings. The passes are in mapviewpasses.cpp.
#include "mapview.h"

#include "lightview.h"
#include "map.h"

#include <client/things/featureset.h>
#include <client/things/spritemanager.h>

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/stdext/math.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>

namespace {

// A camera move of this many tiles or more jumps instead of fading.
constexpr double JumpDistance = 3.0;
const Size DefaultVisibleDimension(15, 11);

// Keeps a floor usable as an index into the per-floor arrays.
int clampFloor(int z) { return std::clamp(z, 0, MapView::Floors - 1); }

// Takes 65535 as well, the coordinate that isMapPosition refuses.
bool fitsCoordinate(int64_t value) { return value >= 0 && value <= LastCoordinate; }

} // namespace

MapView::MapView()
{
    m_fadeStart.fill(g_clock.realMicros());
    const AwareRange& range = g_map.getAwareRangeValues();
    const int s = g_sprites.getSpriteSize();
    m_frameBufferSize = Size((range.left + range.right + 1) * s, (range.top + range.bottom + 1) * s);
    setVisibleDimension(DefaultVisibleDimension);
}

MapView::~MapView() = default;

void MapView::setVisibleDimension(const Size& visibleDimension)
{
    const auto positiveOdd = [](int n) { return n > 0 && n % 2 == 1; };
    if(!positiveOdd(visibleDimension.width()) || !positiveOdd(visibleDimension.height())) {
        g_logger.logFunc(Fw::LogError, "visible dimension must be odd", "MapView::setVisibleDimension");
        return;
    }
    // After the odd test, 1 is the only size left to refuse.
    if(visibleDimension.width() < 3 || visibleDimension.height() < 3) {
        g_logger.logFunc(Fw::LogError, "reach max zoom in", "MapView::setVisibleDimension");
        return;
    }
    updateGeometry(visibleDimension);
}

void MapView::updateGeometry(const Size& visibleDimension)
{
    // A new dimension switches multifloor back on, so setMultifloor(false) has to be repeated
    // after it.
    m_multifloor = true;
    m_mustUpdateVisibleTilesCache = true;
    m_visibleDimension = visibleDimension;
    // Saturated: a widget may ask for a dimension near the int range.
    m_drawDimension = Size(stdext::saturating_int(double(visibleDimension.width()) + 3),
                           stdext::saturating_int(double(visibleDimension.height()) + 3));
    // A visible 15 by 11 gives a drawn area of 18 by 14 and the centre (8, 6): 8 columns lie left
    // of the camera's tile and 9 right of it. With 32-pixel sprites the frame buffer is 576 by
    // 448.
    m_virtualCenterOffset = Point(m_drawDimension.width() / 2 - 1, m_drawDimension.height() / 2 - 1);
    m_visibleCenterOffset = m_virtualCenterOffset;
    const float s = float(g_sprites.getSpriteSize());
    m_frameBufferSize = Size(stdext::saturating_int(float(m_drawDimension.width()) * s),
                             stdext::saturating_int(float(m_drawDimension.height()) * s));
}

Position MapView::getCameraPosition()
{
    // Following counts only with a creature set; until then the stored camera position is used,
    // although m_follow starts as true.
    if(isFollowingCreature())
        return m_followingCreature->getPrewalkingPosition(false);
    return m_customCameraPosition;
}

void MapView::followCreature(const CreaturePtr& creature)
{
    m_follow = true;
    m_followingCreature = creature;
    requestVisibleTilesCacheUpdate();
}

void MapView::setCameraPosition(const Position& position)
{
    // The creature stays stored and getFollowingCreature still returns it, but the camera no
    // longer uses it.
    m_follow = false;
    m_customCameraPosition = position;
    requestVisibleTilesCacheUpdate();
}

void MapView::moveCustomCameraPosition(int dx, int dy)
{
    // Saturated: repeated moves by scripts must not overflow the coordinates.
    const auto moved = [](int32_t from, int by) {
        return int32_t(std::clamp<int64_t>(int64_t(from) + by, INT32_MIN, INT32_MAX));
    };
    m_customCameraPosition.x = moved(m_customCameraPosition.x, dx);
    m_customCameraPosition.y = moved(m_customCameraPosition.y, dy);
    requestVisibleTilesCacheUpdate();
}

void MapView::setMultifloor(bool enable)
{
    m_multifloor = enable;
    requestVisibleTilesCacheUpdate();
}

void MapView::lockFirstVisibleFloor(int floor)
{
    // Stored as given and clamped only when used. The value -1 means no lock.
    m_lockedFirstVisibleFloor = floor;
    requestVisibleTilesCacheUpdate();
}

void MapView::unlockFirstVisibleFloor()
{
    m_lockedFirstVisibleFloor = -1;
    requestVisibleTilesCacheUpdate();
}

void MapView::setAnimated(bool animated)
{
    m_animated = animated;
    requestVisibleTilesCacheUpdate();
}

void MapView::setDrawFlags(Qln::DrawFlags flags)
{
    m_drawFlags = flags;
    requestVisibleTilesCacheUpdate();
}

Point MapView::transformPositionTo2D(const Position& position, const Position& camera) const
{
    return transformPositionTo2D(position, camera, g_sprites.getSpriteSize());
}

int64_t MapView::getFadeElapsed(int z) const
{
    // The floor indexes the array unchecked, so z must be 0 to 15.
    return (g_clock.realMicros() - m_fadeStart[size_t(z)]) / 1000;
}

void MapView::setFadeElapsed(int z, int64_t millis)
{
    // Puts the start into the past: passing the whole fading time makes the fade count as
    // finished.
    m_fadeStart[size_t(z)] = g_clock.realMicros() - millis * 1000;
}

int MapView::calcFirstVisibleFloor(bool ignoreCovers)
{
    // The order of the tests sets their rank: a lock wins over the camera, and a missing camera
    // over single-floor mode.
    if(m_lockedFirstVisibleFloor != -1)
        return clampFloor(m_lockedFirstVisibleFloor);

    const Position camera = getCameraPosition();
    if(!camera.isValid())
        return 7;
    if(!m_multifloor)
        return clampFloor(camera.z);

    // The highest floor that could be seen if nothing covered it: 0 for a camera on floor 7 or
    // above; below that, two floors up but not past 8, so camera floor 10 gives 8 and 12 gives 10.
    int first = camera.z <= 7 ? 0 : std::max(camera.z - 2, 8);
    if(ignoreCovers)
        return clampFloor(first);

    const auto lookPossible = [](const Position& position) {
        const TilePtr& tile = g_map.getTile(position);
        return tile && tile->isLookPossible();
    };
    // The search ends early once first reaches the camera's floor, since no floor above is then
    // left to hide.
    for(int d = -1; d <= 1 && first < camera.z; ++d) {
        for(int i = -1; i <= 1 && first < camera.z; ++i) {
            const Position p(camera.x + d, camera.y + i, camera.z);
            // The camera's square and the open squares beside it; never the diagonal ones.
            const bool examined = (d == 0 && i == 0) || (std::abs(d) != std::abs(i) && lookPossible(p));
            if(!examined)
                continue;
            const bool freeView = lookPossible(p);
            // Two probes climb together: upper goes straight up, covered along the view diagonal.
            // From (100, 100, 7) they look at (100, 100, 6) and (101, 101, 6). They pass opposite
            // flags to hidesFloorsAbove.
            Position covered = p;
            Position upper = p;
            while(true) {
                if(int64_t(covered.x) + 1 > LastCoordinate || int64_t(covered.y) + 1 > LastCoordinate || covered.z - 1 < 0 ||
                   covered.z - 1 > 15)
                    break;
                covered = Position(covered.x + 1, covered.y + 1, int16_t(covered.z - 1));
                if(upper.z - 1 < 0 || upper.z - 1 > 15)
                    break;
                upper.z = int16_t(upper.z - 1);
                // Floors above first are already hidden by an earlier square. Stopping here means
                // first can only move down, towards the camera.
                if(upper.z < first)
                    break;
                const TilePtr& above = g_map.getTile(upper);
                if(above && above->hidesFloorsAbove(!freeView)) {
                    // The hiding floor is itself left out: a cover on floor 5 makes 6 the first
                    // visible one.
                    first = upper.z + 1;
                    break;
                }
                const TilePtr& diagonal = g_map.getTile(covered);
                if(diagonal && diagonal->hidesFloorsAbove(freeView)) {
                    first = covered.z + 1;
                    break;
                }
            }
        }
    }
    return clampFloor(first);
}

int MapView::calcLastVisibleFloor()
{
    // In single-floor mode first and last are the same floor.
    if(!m_multifloor)
        return calcFirstVisibleFloor(false);
    const Position camera = getCameraPosition();
    // Above ground the view reaches down to floor 7; a camera on floor 10 sees down to 12. A
    // locked floor further down extends the range, so that the last floor is not above it.
    int last = !camera.isValid() || camera.z < 8 ? 7 : camera.z + 2;
    if(m_lockedFirstVisibleFloor != -1)
        last = std::max(last, m_lockedFirstVisibleFloor);
    return clampFloor(last);
}

void MapView::updateVisibleTiles()
{
    // Read before the new value replaces it, because the fades below depend on the difference.
    const int oldFirst = m_cachedFirstVisibleFloor;
    m_cachedFirstVisibleFloor = calcFirstVisibleFloor(false);
    m_cachedFirstFadingFloor = calcFirstVisibleFloor(true);
    m_cachedLastVisibleFloor = std::max(calcLastVisibleFloor(), m_cachedFirstVisibleFloor);
    // Cleared before the camera is tested: without a valid camera the old tile lists stay, and no
    // rebuild is asked for until the next request.
    m_mustUpdateVisibleTilesCache = false;

    const Position camera = getCameraPosition();
    if(!camera.isValid())
        return;

    const int first = m_cachedFirstVisibleFloor;
    // A move by (2, 2) is about 2.83 tiles and still fades; (3, 0) is a jump. So is any change of
    // floor, or an update without a valid earlier position.
    const bool jumped = !m_lastCameraPosition.isValid() || m_lastCameraPosition.z != camera.z ||
                        std::hypot(double(m_lastCameraPosition.x - camera.x), double(m_lastCameraPosition.y - camera.y)) >=
                            JumpDistance;
    if(jumped) {
        // After a jump the fades count as finished, so the new surroundings appear at once.
        for(int z = m_cachedLastVisibleFloor; z >= m_cachedFirstFadingFloor; --z)
            setFadeElapsed(z, m_floorFading);
    } else if(oldFirst != first) {
        // The floors between the old and the new first floor start fading the
        // other way, from the alpha they had reached.
        for(int z = std::min(oldFirst, first); z < std::max(oldFirst, first); ++z) {
            if(z < 0 || z >= Floors)
                continue;
            // With a fading time of 500 and 200 elapsed, the fade goes on from 300 in the other
            // direction. A fade that had ended starts again from 0.
            setFadeElapsed(z, std::max<int64_t>(0, m_floorFading - getFadeElapsed(z)));
        }
    }
    m_lastCameraPosition = camera;

    for(auto& tiles : m_visibleTiles)
        tiles.clear();
    // With fading on, floors above the first visible one are collected too, since they may still
    // be fading out.
    const int lowest = m_floorFading > 0 ? m_cachedFirstFadingFloor : first;
    for(int z = m_cachedLastVisibleFloor; z >= lowest; --z)
        collectVisibleTiles(z, camera);
}

void MapView::collectVisibleTiles(int z, const Position& camera)
{
    const int W = m_drawDimension.width();
    const int H = m_drawDimension.height();
    const bool corpsesRedraw = !g_features.has(feature::NoCorpseRedraw);
    // Diagonals from the top-left: what lies further down and right comes later.
    for(int k = 0; k <= W + H - 2; ++k) {
        // Column and row add up to k, and each diagonal runs from its lower left to its upper
        // right.
        for(int ix = std::max(0, k - H), iy = k - ix; ix < W && iy >= 0; ++ix, --iy) {
            Position p(camera.x + ix - m_virtualCenterOffset.x, camera.y + iy - m_virtualCenterOffset.y, camera.z);
            // A higher floor is drawn shifted up and left, so the same cell shows a square further
            // right and down. With the camera at (100, 100, 7), the centre cell on floor 5 is
            // (102, 102), and transformPositionTo2D takes the 2 off again.
            const int n = camera.z - z;
            if(fitsCoordinate(int64_t(p.x) + n) && fitsCoordinate(int64_t(p.y) + n) && z >= 0 && z < Floors)
                p = Position(p.x + n, p.y + n, int16_t(z));

            const TilePtr& tile = g_map.getTile(p);
            if(!tile)
                continue;
            m_visibleTiles[size_t(p.z)].push_back(tile);
            // The count must be reset before corpses raise it. A corpse covering this square lies
            // further down or right, hence on a later diagonal, and its raise is not lost.
            tile->resetRedrawCount();
            if(!corpsesRedraw)
                continue;

            // A large lying corpse covers the squares up and left of it.
            const Size overlap = tile->getCorpseOverlap();
            // An overlap of 1 by 1 raises three squares: left, above and the one between them. The
            // corpse's own square is skipped.
            for(int x = -overlap.width(); x <= 0; ++x) {
                for(int y = -overlap.height(); y <= 0; ++y) {
                    if(x == 0 && y == 0)
                        continue;
                    if(const TilePtr& covered = g_map.getTile(Position(p.x + x, p.y + y, p.z)))
                        covered->raiseRedrawCount();
                }
            }
        }
    }
}

Rect MapView::calcFramebufferSource(const Size& destSize)
{
    const float s = float(g_sprites.getSpriteSize());
    // The hidden edge to skip before the visible part: 18 drawn and 15 visible columns give (18 -
    // 15 - 1) / 2 = 1 tile.
    const int margin = int(float(m_drawDimension.width() - m_visibleDimension.width() - 1) * 0.5f);
    const int marginY = int(float(m_drawDimension.height() - m_visibleDimension.height() - 1) * 0.5f);
    Point offset(int(float(margin) * s), int(float(marginY) * s));
    // The source moves with the creature's step in pixels, so the view slides between tiles.
    if(isFollowingCreature())
        offset += m_followingCreature->getWalkOffset();

    const int vw = int(float(m_visibleDimension.width()) * s);
    const int vh = int(float(m_visibleDimension.height()) * s);
    int w = vw;
    int h = vh;
    // An empty destination has no aspect ratio to divide by and gets the whole visible part.
    if(destSize.width() != 0 && destSize.height() != 0) {
        // Cropped to the destination's aspect ratio around the centre.
        w = destSize.width() * vh / destSize.height();
        // For a visible part of 480 by 352, a destination of 800 by 600 gives a width of 469 at
        // full height. One of 1920 by 1080 would need 625, so the width stays 480 and the height
        // becomes 270.
        if(vw < w) {
            w = vw;
            h = destSize.height() * vw / destSize.width();
        } else
            h = vh;
    }
    const int x1 = offset.x + (vw - w) / 2;
    const int y1 = offset.y + (vh - h) / 2;
    // The second corner is the last pixel inside, hence the - 1.
    return Rect(Point(x1, y1), Point(x1 + w - 1, y1 + h - 1));
}

Position MapView::getPosition(const Point& point, const Size& mapSize)
{
    const Position camera = getCameraPosition();
    if(!camera.isValid() || g_sprites.getSpriteSize() <= 0) // no sprites: no tile size to divide by
        return Position();

    const Rect src = calcFramebufferSource(mapSize);
    const float inverse = 1.0f / float(g_sprites.getSpriteSize());
    // Scales the widget point to the source and adds its corner, which gives a frame-buffer pixel.
    // Both sides of mapSize divide here, so neither may be 0.
    const int fx = int(float(src.width()) / float(mapSize.width()) * float(point.x)) + src.left();
    const int fy = int(float(src.height()) / float(mapSize.height()) * float(point.y)) + src.top();
    const int tx = int(float(fx) * inverse);
    const int ty = int(float(fy) * inverse);

    // Turns a frame-buffer tile into a distance from the camera. For a visible 15 by 11, dx is 8 +
    // tx - 18 + 2 = tx - 8, so column 8 is the camera's, as in transformPositionTo2D.
    const int dx = m_visibleCenterOffset.x + tx - m_drawDimension.width() + 2;
    const int dy = m_visibleCenterOffset.y + ty - m_drawDimension.height() + 2;
    const int64_t x = int64_t(camera.x) + dx;
    const int64_t y = int64_t(camera.y) + dy;
    if(x < 0 && y < 0)
        return Position();
    // One negative coordinate wraps around to the far side of the map.
    const Position position(uint16_t(x), uint16_t(y), camera.z);
    return position.isValid() ? position : Position();
}
