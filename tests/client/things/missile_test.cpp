/*
 * Checks missiles from path to removal: how long they fly, which pattern cell they show, where
 * they are drawn on the way and when they leave the map. Time moves only by hand through m_clock,
 * and a due removal takes effect when poll runs, so tests advance the clock first and poll
 * afterwards. Drawing is judged by the last item in currentDrawQueue, in some tests against the
 * same frame drawn directly by its ThingType.
 */
#include "shortlivedworld.h"

#include <client/map/map.h>
#include <client/map/timedremovals.h>
#include <client/things/missile.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace shortlived;

namespace {

using MissileTest = ShortLivedTest;

// The floor comes from the missile's own source, so its path must be set before this is asked.
bool inFlight(const MissilePtr& missile)
{
    const auto& list = g_map.getFloorMissiles(missile->getSource().z);
    return std::find(list.begin(), list.end(), missile) != list.end();
}

// Goes through timedremovals so that the removal is scheduled along with the path. Tests that need
// no map call setPath directly.
MissilePtr flying(const Position& from, const Position& to, uint32_t id = Arrow)
{
    const MissilePtr missile = Missile::create();
    missile->setId(id);
    timedremovals::setMissilePath(missile, from, to);
    g_map.addThing(missile, from);
    return missile;
}

const DrawQueueItemTexturedRect* lastDrawn()
{
    // Something must have been drawn before, since back() needs a queue that is not empty. An item
    // of another kind gives null.
    return dynamic_cast<const DrawQueueItemTexturedRect*>(currentDrawQueue->items.back().get());
}

} // namespace

TEST_F(MissileTest, FlightTimeAndRemoval)
{
    // The duration is 150 ms times the square root of the distance in tiles: 4 tiles give 150 x 2
    // = 300, and (3, 4) is a distance of 5, giving 150 x 2.236 = 335.41. The removal is scheduled
    // in whole milliseconds, with the fraction dropped.
    const struct Case
    {
        Position to;
        float duration;
        int scheduled;
    } cases[] = {{Position(104, 100, 7), 300.0f, 300}, {Position(103, 104, 7), 335.41f, 335}, {Position(100, 100, 7), 0, 0}};
    for(const Case& c : cases) {
        const MissilePtr missile = flying(Position(100, 100, 7), c.to);
        EXPECT_NEAR(missile->getDuration(), c.duration, 0.01f) << c.to;
        EXPECT_EQ(missile->getPosition(), Position(100, 100, 7));
        // One millisecond early the missile must survive a poll. A path of no length is due at
        // once, so it skips this and goes with the first poll.
        if(c.scheduled > 0) {
            m_clock.advanceMillis(c.scheduled - 1);
            poll();
            EXPECT_TRUE(inFlight(missile)) << c.to;
            m_clock.advanceMillis(1);
        }
        poll();
        EXPECT_FALSE(inFlight(missile)) << c.to;
    }
}

TEST_F(MissileTest, PatternByDirection)
{
    const int s = g_sprites.getSpriteSize();
    // x and y are the expected pattern column and row, each 1 plus the step on that axis: one tile
    // up is (0, -1) and gives column 1, row 0.
    const struct Case
    {
        Position to;
        int x;
        int y;
    } cases[] = {
        {Position(100, 99, 7), 1, 0},  {Position(101, 100, 7), 2, 1}, {Position(100, 101, 7), 1, 2},
        {Position(99, 100, 7), 0, 1},  {Position(101, 99, 7), 2, 0},  {Position(101, 101, 7), 2, 2},
        {Position(99, 101, 7), 0, 2},  {Position(99, 99, 7), 0, 0},
    };
    for(const Case& c : cases) {
        const MissilePtr missile = Missile::create();
        missile->setId(Arrow);
        missile->setPath(Position(100, 100, 7), c.to);
        EXPECT_EQ(missile->getDelta(), Point((c.to.x - 100) * s, (c.to.y - 100) * s));
        missile->draw(Point(0, 0), true, nullptr);
        // The source rectangle tells which cell was shown. It is copied because the reference draw
        // below becomes the new last item.
        const Rect drawn = lastDrawn()->src;
        Color white = Color::white;
        g_things.getRawThingType(Arrow, ThingCategoryMissile)->draw(Point(0, 0), 0, c.x, c.y, 0, 0, white);
        EXPECT_EQ(drawn, lastDrawn()->src) << c.to;
    }
}

TEST_F(MissileTest, DrawnAlongThePathAndBeyondWhenLate)
{
    const int s = g_sprites.getSpriteSize();
    const MissilePtr missile = flying(Position(100, 100, 7), Position(104, 100, 7)); // 300 ms
    missile->draw(Point(0, 0), true, nullptr);
    const Point start = lastDrawn()->dest.topLeft();
    // Half of the 300 ms covers half of the 4 tiles, so the frame lies 2 sprites to the right.
    m_clock.advanceMillis(150);
    missile->draw(Point(0, 0), true, nullptr);
    EXPECT_EQ(lastDrawn()->dest.topLeft(), start + Point(2 * s, 0));
    // Now 375 ms have passed, 1.25 times the duration: 4 x 1.25 = 5 tiles, one beyond the target.
    // The position is not clamped at the end of the path.
    m_clock.advanceMillis(150 + 75);
    missile->draw(Point(0, 0), true, nullptr);
    EXPECT_EQ(lastDrawn()->dest.topLeft(), start + Point(5 * s, 0));
}

TEST_F(MissileTest, AZeroLengthPathIsDrawnAtItsSource)
{
    const MissilePtr missile = Missile::create();
    missile->setId(Arrow);
    missile->setPath(Position(100, 100, 7), Position(100, 100, 7));
    EXPECT_EQ(missile->getDirection(), Qln::East);
    // The duration is 0 here, so the elapsed time cannot simply be divided by it to find the point
    // on the path.
    m_clock.advanceMillis(10);
    missile->draw(Point(32, 64), true, nullptr);
    const Point at = lastDrawn()->dest.topLeft();
    Color white = Color::white;
    // Column 2, row 1 is the cell for a step to the east, matching the direction above.
    g_things.getRawThingType(Arrow, ThingCategoryMissile)->draw(Point(32, 64), 0, 2, 1, 0, 0, white);
    EXPECT_EQ(at, lastDrawn()->dest.topLeft());
}

TEST_F(MissileTest, NothingIsDrawnWithoutATypeOrAnimation)
{
    // MissileCount is refused as an id and becomes 0, also when it appears only after the cut to
    // 16 bits, as with 0x10000 + MissileCount.
    for(const uint32_t id : {0u, uint32_t(MissileCount), 0x10000u + MissileCount}) {
        const MissilePtr missile = Missile::create();
        missile->setId(id);
        EXPECT_EQ(missile->getId(), 0u) << id;
        missile->setPath(Position(100, 100, 7), Position(101, 100, 7));
        missile->draw(Point(0, 0), true, nullptr);
    }
    const MissilePtr missile = Missile::create();
    missile->setId(0x10000u + Arrow); // the low 16 bits count
    EXPECT_EQ(missile->getId(), uint32_t(Arrow));
    missile->setPath(Position(100, 100, 7), Position(101, 100, 7));
    // The type is valid this time, but with animate false no frame is queued.
    missile->draw(Point(0, 0), false, nullptr);
    // This covers the draws in the loop too, as the queue is not emptied in between.
    EXPECT_EQ(currentDrawQueue->size(), 0u);
}

TEST_F(MissileTest, ASecondPathSchedulesASecondRemoval)
{
    const MissilePtr missile = flying(Position(100, 100, 7), Position(101, 100, 7)); // 150 ms
    timedremovals::setMissilePath(missile, Position(100, 100, 7), Position(104, 100, 7)); // 300 ms
    // The first path's removal is not cancelled by the second path: it fires at 150 ms although
    // the missile now has 300 ms to fly.
    m_clock.advanceMillis(150);
    poll();
    EXPECT_FALSE(inFlight(missile));
    // Back on the map, the missile is still due for the second path's removal at 150 + 150 = 300
    // ms.
    g_map.addThing(missile, Position(100, 100, 7));
    m_clock.advanceMillis(150);
    poll();
    EXPECT_FALSE(inFlight(missile)) << "the second removal takes it again";
}
