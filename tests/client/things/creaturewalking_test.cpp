/*
 * Checks how a creature walks: how long a step lasts, how many pixels it has covered at a given
 * time, which foot phase and walking tile it has, and how the walk ends. The fixture stands a
 * TestWalker on a ground with a second ground to the east; a test starts a step, moves the clock
 * and reads the walker. walk() is only told of the two positions, so tests about tiles move the
 * walker on the map themselves. Client version, features, speed formula and server beat shape a
 * step, and a test that changes them between cases must put them back.
 */
#include "creaturetest.h"
#include "client/support/testthings.h"

#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/sessionstate.h>
#include <client/things/speedformula.h>
#include <client/things/worldmap.h>

#include <framework/core/eventdispatcher.h>

#include <functional>
#include <vector>

using namespace creaturetest;

namespace {

const Position Here(100, 100, 7);

// g_map, with the walk updates it is asked for counted; each calls back with this map.
class CountingMap final : public WorldMap
{
public:
    WorldTile* getWorldTile(const Position& position) const override { return g_map.getWorldTile(position); }
    WorldTile* getOrCreateWorldTile(const Position& position) override { return g_map.getOrCreateWorldTile(position); }
    void requestVisibleTilesCacheUpdate() override { g_map.requestVisibleTilesCacheUpdate(); }
    const AwareRange& getAwareRangeValues() const override { return g_map.getAwareRangeValues(); }
    // Notes the delay, then schedules as a map would. The event holds the creature, but it holds
    // this map only by a plain pointer, so the map must outlive any update still pending.
    ScheduledEventPtr scheduleWalkUpdate(const CreaturePtr& creature, int delay) override
    {
        delays.push_back(delay);
        return g_dispatcher.scheduleEvent("counted", [this, creature] { creature->onWalkUpdateDue(*this); }, delay);
    }

    std::vector<int> delays;
};

class CreatureWalking : public CreatureTest
{
protected:
    void TearDown() override
    {
        // The base TearDown() does not reset the beat, which StepDuration sets to 0. It is
        // restored first because the base still runs pending creature events.
        g_session.serverBeat = 50;
        CreatureTest::TearDown();
    }

    static void putGround(const Position& position, uint16_t ground)
    {
        g_map.getOrCreateTile(position)->addThing(newItem(ground), -1);
    }

    // A creature of a look type standing on a plain ground at Here, with a
    // ground of speed 200 east of it.
    static stdext::shared_object_ptr<TestWalker> standing(int32_t lookType = Walker, uint16_t speed = 200)
    {
        // Only these two tiles get a ground. A step west or south from Here finds no tile unless
        // the test adds one, and StepDuration relies on that.
        putGround(Here, Ground);
        putGround(Here.neighbour(Qln::East), Ground);
        auto walker = stdext::make_shared_object<TestWalker>();
        Outfit outfit;
        outfit.type = lookType;
        walker->setOutfit(outfit);
        walker->setSpeed(g_map, speed);
        g_map.addThing(walker, Here);
        // Recording starts last, so the speed set above stays out of the log.
        record(*walker, {"onSpeedChange", "onWalk"});
        return walker;
    }

    // A step east from Here, made the way the map makes it.
    static void stepEast(Creature& creature)
    {
        // Nothing is moved on the map here: the walker stays on the tile where the test put it,
        // and only the walk is started.
        const Position to = Here.neighbour(Qln::East);
        creature.walk(g_map, Here, to);
    }
};

} // namespace

// The plain duration is 1000 * ground speed / creature speed, so ground 200 at speed 100 gives
// 200000 / 100 = 2000 ms. The rows then vary one influence at a time: a missing tile, rounding to
// the server beat, the diagonal factor, the features, the speed formula, and inputs that would
// otherwise divide by 0 or take the logarithm of a number that has none.
TEST_F(CreatureWalking, StepDuration)
{
    struct Row
    {
        const char* name;
        std::function<void(TestWalker&)> setup;
        Qln::Direction dir;
        uint16_t expected;
    };
    const auto speed = [](uint16_t s) { return [s](TestWalker& w) { w.setSpeed(g_map, s); }; };
    // Walks north-east and stops at once. The rows then ask for East and still expect the longer
    // time, because the diagonal factor comes from the last step taken and not from the direction
    // asked for.
    const auto diagonalStep = [](int version, uint16_t s) {
        return [version, s](TestWalker& w) {
            g_session.clientVersion = version;
            w.setSpeed(g_map, s);
            w.walk(g_map, Here, Position(101, 99, 7));
            w.stopWalk();
        };
    };
    // Some rows worked out: at version 900, 200000 / 1500 = 133 goes up to the next multiple of
    // the 50 ms beat, 150, and with a beat of 0 it stays 133. Without a tile, 1000 / 100 = 10 is
    // raised to one beat, 50. For the formula {1, 0, 0}, ln 100 = 4.6, plus 0.5 and floored is 5,
    // and 200000 / 5 = 40000. A speed of 32768 doubled is 65536, which is 0 in 16 bits.
    const Row rows[] = {
        {"speed 0", speed(0), Qln::East, 0},
        {"ground 200", speed(100), Qln::East, 2000},
        {"ground speed 0 counts as 150", [](TestWalker& w) { putGround(Position(100, 101, 7), SpeedlessGround); w.setSpeed(g_map, 100); },
         Qln::South, 1500},
        {"no tile: 1000 / speed", speed(10), Qln::West, 100},
        {"no tile, up to the beat", speed(100), Qln::West, 50},
        {"version 900: 133 rounds up to 150", [](TestWalker& w) { g_session.clientVersion = 900; w.setSpeed(g_map, 1500); }, Qln::East, 150},
        {"version 900: 20 rounds up to 50", [](TestWalker& w) { g_session.clientVersion = 900; w.setSpeed(g_map, 10000); }, Qln::East, 50},
        {"feature 90 skips the rounding", [](TestWalker& w) { g_session.clientVersion = 900; writableFeatures().set(90, true); w.setSpeed(g_map, 1500); },
         Qln::East, 133},
        {"diagonal up to 810: x2", diagonalStep(810, 100), Qln::East, 4000},
        {"diagonal above 810: x3", diagonalStep(811, 100), Qln::East, 6000},
        {"client walking with feature 91: +25", [](TestWalker& w) { w.serverWalking = false; writableFeatures().set(91, true); w.setSpeed(g_map, 100); },
         Qln::East, 2025},
        {"feature 91 leaves server walking alone", [](TestWalker& w) { writableFeatures().set(91, true); w.setSpeed(g_map, 100); }, Qln::East, 2000},
        {"feature 90's override", [](TestWalker& w) { writableFeatures().set(90, true); w.setStepDurationOverride(300); w.setSpeed(g_map, 100); },
         Qln::East, 300},
        {"override without feature 90", [](TestWalker& w) { w.setStepDurationOverride(300); w.setSpeed(g_map, 100); }, Qln::East, 2000},
        {"feature 36 doubles the speed", [](TestWalker& w) { writableFeatures().set(36, true); w.setSpeed(g_map, 100); }, Qln::East, 1000},
        {"the formula: 200000 / floor(ln 100 + 0.5)",
         [](TestWalker& w) { writableFeatures().set(36, true); g_speedFormula = {1, 0, 0}; w.setSpeed(g_map, 100); }, Qln::East, 40000},
        {"guard: a doubled speed wrapped to 0", [](TestWalker& w) { writableFeatures().set(36, true); w.setSpeed(g_map, 32768); }, Qln::East, 1000},
        {"guard: beat 0 at version 900", [](TestWalker& w) { g_session.clientVersion = 900; g_session.serverBeat = 0; w.setSpeed(g_map, 1500); },
         Qln::East, 133},
        {"guard: the logarithm of a negative number",
         [](TestWalker& w) { writableFeatures().set(36, true); g_speedFormula = {1, -150, 0}; w.setSpeed(g_map, 100); }, Qln::West, 1000},
        {"guard: the logarithm of 0",
         [](TestWalker& w) { writableFeatures().set(36, true); g_speedFormula = {-1.5, -100, 0}; w.setSpeed(g_map, 100); }, Qln::West, 1000},
    };
    for(const Row& row : rows) {
        auto walker = standing(Walker, 0);
        row.setup(*walker);
        EXPECT_EQ(walker->getStepDuration(g_map, false, row.dir), row.expected) << row.name;
        // With true as second argument the factor is left out, so both versions give the plain
        // 2000 and not 4000 or 6000.
        if(std::string(row.name).starts_with("diagonal")) {
            EXPECT_EQ(walker->getStepDuration(g_map, true, row.dir), 2000) << row.name << ", ignoring the diagonal";
        }
        // A row may change any of these globals or add a tile, so the map is emptied and the
        // fixture's values come back before the next row.
        g_map.clean();
        g_session.clientVersion = 860;
        writableFeatures().reset();
        g_speedFormula = SpeedFormula();
        g_session.serverBeat = 50;
    }
}

TEST_F(CreatureWalking, OffsetsByDirection)
{
    struct Row
    {
        Qln::Direction direction;
        Point at10;
    };
    // The offset is measured from the destination, with y growing downwards. After 10 of 32 px a
    // step north is still 32 - 10 = 22 px below its goal, hence (0, 22); a step east is 22 px to
    // the left, hence (-22, 0).
    const Row rows[] = {
        {Qln::North, Point(0, 22)},   {Qln::East, Point(-22, 0)},     {Qln::South, Point(0, -22)},
        {Qln::West, Point(22, 0)},    {Qln::NorthEast, Point(-22, 22)}, {Qln::SouthEast, Point(-22, -22)},
        {Qln::SouthWest, Point(22, -22)}, {Qln::NorthWest, Point(22, 22)},
    };
    auto walker = standing();
    for(const Row& row : rows) {
        walker->walk(g_map, Here, Here.neighbour(row.direction));
        walker->updateWalkOffset(10);
        // The flag selects a second offset, kept apart from the first. Taking it to the full 32 px
        // must leave the first one at 10 px.
        walker->updateWalkOffset(32, true);
        EXPECT_EQ(walker->getWalkOffset(), row.at10) << row.direction;
        EXPECT_EQ(walker->getWalkOffset(true), Point(0, 0)) << row.direction << ": arrived";
        walker->stopWalk();
    }
}

TEST_F(CreatureWalking, WalkedPixelsNeverDecrease)
{
    auto walker = standing(Walker, 200); // 1000 ms a step
    // The override set further down counts only with feature 90 on.
    writableFeatures().set(90, true);
    stepEast(*walker);
    advance(500);
    const uint8_t halfway = walker->getWalkedPixels();
    EXPECT_EQ(halfway, 15); // 500 ms of 1010 at 32 px
    EXPECT_EQ(walker->getWalkOffset(), Point(15 - 32, 0));

    // The step now lasts longer: the creature does not slide back.
    walker->setStepDurationOverride(5000);
    // At 540 ms of a step of some 5000 ms, time alone would give about 3 px. The 15 already walked
    // must stand.
    advance(40);
    EXPECT_EQ(walker->getWalkedPixels(), halfway);
}

TEST_F(CreatureWalking, LongStallEndsAtTheDestination)
{
    auto walker = standing(Walker, 200);
    walker->localPlayer = true; // the step is not ended for it
    stepEast(*walker);
    // Ten times the length of the step. The pixels stop at 32, the size of the square, so the
    // offset ends at 0 and does not run past the destination.
    advance(10000);
    walker->updateWalk(g_map);
    EXPECT_TRUE(walker->isWalking());
    EXPECT_EQ(walker->getWalkedPixels(), 32);
    EXPECT_EQ(walker->getWalkOffset(), Point(0, 0));
    EXPECT_EQ(walker->getWalkOffset(true), Point(0, 0));
    // This walk does not end by itself, so the test has to end it.
    walker->stopWalk();
}

// Phase 0 is the standing pose, so four foot phases run from 1 to 4 and then back to 1. The sample
// times sit close around the changes: (1020 / 4) + 10 = 265, so 200 comes before the first change,
// while 280, 540 and 800 lie just past 265, 530 and 795. With feature 101 the interval is 1020 / 8
// = 127, and 130, 260, 390 and 520 lie just past its multiples.
TEST_F(CreatureWalking, FootPhases)
{
    struct Row
    {
        const char* name;
        int32_t lookType;
        bool feature101;
        std::vector<std::pair<int64_t, int>> phaseAt; // ms since the step began
    };
    // Step 1000 ms; five phases give four foot phases, changing every (1020 / 4) + 10
    // ms, or every 1020 / 8 ms with feature 101; three phases are a short animation
    // of two foot phases changing every 1000 / 2 + 10 ms.
    const Row rows[] = {
        {"five phases", Walker, false, {{0, 2}, {200, 2}, {280, 3}, {540, 4}, {800, 1}}},
        {"five phases, feature 101", Walker, true, {{0, 2}, {100, 2}, {130, 3}, {260, 4}, {390, 1}, {520, 2}}},
        {"three phases", ShortWalker, false, {{0, 2}, {500, 2}, {520, 1}}},
        {"one phase", Plain, false, {{0, 0}, {500, 0}}},
    };
    for(const Row& row : rows) {
        writableFeatures().set(101, row.feature101);
        auto walker = standing(row.lookType, 200);
        stepEast(*walker);
        int64_t now = 0;
        for(const auto& [at, phase] : row.phaseAt) {
            // phaseAt holds times since the step began, while advance() takes the difference from
            // the last one.
            advance(at - now);
            now = at;
            // Called directly so that the phase is worked out for this very millisecond, whether
            // or not a scheduled update fell on it.
            walker->updateWalk(g_map);
            EXPECT_EQ(walker->getWalkAnimationPhase(), phase) << row.name << " at " << at;
        }
        g_map.clean();
        // Lets what this row left scheduled run out before the next row begins.
        advance(2000);
    }
}

TEST_F(CreatureWalking, FootAnimationResetsAfterTheStep)
{
    auto walker = standing(Walker, 200);
    stepEast(*walker);
    // The step is over by 1010 ms, but the feet keep their last phase for another 50 ms: 49 ms
    // later it is still there, and one more millisecond brings the standing pose.
    advance(1010);
    EXPECT_FALSE(walker->isWalking());
    EXPECT_GT(walker->getWalkAnimationPhase(), 0);
    advance(49);
    EXPECT_GT(walker->getWalkAnimationPhase(), 0);
    advance(1);
    EXPECT_EQ(walker->getWalkAnimationPhase(), 0);

    // A new step cancels a pending reset.
    walker->walk(g_map, Here.neighbour(Qln::East), Here);
    // Stopping leaves a reset due in 50 ms, and the next step starts within the same millisecond.
    walker->stopWalk();
    const Position back = Here.neighbour(Qln::East);
    walker->walk(g_map, Here, back);
    // 60 ms is past the moment at which that reset would have put the phase back to 0.
    advance(60);
    EXPECT_GT(walker->getWalkAnimationPhase(), 0);
}

TEST_F(CreatureWalking, WalkingTileFollowsTheDrawnSquare)
{
    auto walker = standing(Walker, 200);
    const TilePtr from = g_map.getTile(Here);
    const TilePtr to = g_map.getTile(Here.neighbour(Qln::East));
    // The walker is put on its new tile before the walk starts, so it stands on one tile while it
    // is still drawn over the other.
    g_map.removeThing(walker);
    g_map.addThing(walker, Here.neighbour(Qln::East));
    stepEast(*walker);
    EXPECT_EQ(walker->getWalkingTile(), from) << "at 0 px the square still covers the old tile";
    EXPECT_EQ(from->getWalkingCreatures().size(), 1u);

    // 100 ms of 1010 at 32 px is 3 px, already enough for the new tile to take over. The walker
    // must be listed by one tile at a time, so the old one has to drop it.
    advance(100);
    EXPECT_EQ(walker->getWalkingTile(), to);
    EXPECT_TRUE(from->getWalkingCreatures().empty());
    ASSERT_EQ(to->getWalkingCreatures().size(), 1u);
    EXPECT_EQ(to->getWalkingCreatures()[0], CreaturePtr(walker));

    // At 1100 ms the step is over, and the link has to be gone on both sides: the tile's list and
    // the walker's pointer.
    advance(1000);
    EXPECT_FALSE(walker->isWalking());
    EXPECT_TRUE(to->getWalkingCreatures().empty());
    EXPECT_FALSE(walker->getWalkingTile());
}

// A walking creature and its walking tile hold each other: taking the
// creatures off the map ends the walk at once, not through an event that a
// dispatcher shut down at exit would never run.
TEST_F(CreatureWalking, CleaningTheMapEndsAWalkInMidStep)
{
    auto walker = standing(Walker, 200);
    g_map.addCreature(walker);
    g_map.removeThing(walker);
    g_map.addThing(walker, Here.neighbour(Qln::East));
    stepEast(*walker);
    const TilePtr from = g_map.getTile(Here);
    ASSERT_EQ(walker->getWalkingTile(), from);

    // The clock does not move between this call and the checks, so no scheduled event can be what
    // ended the walk.
    g_map.cleanDynamicThings();
    EXPECT_FALSE(walker->isWalking());
    EXPECT_FALSE(walker->getWalkingTile());
    EXPECT_TRUE(from->getWalkingCreatures().empty());
}

TEST_F(CreatureWalking, SpeedChangeDuringAStep)
{
    auto walker = standing(Walker, 200);
    stepEast(*walker);
    // A speed set during a step is held back. The event is raised at once but reports the
    // unchanged 200 as both new and old speed; when the step ends, 100 takes effect and a second
    // event reports 100 with 200 as the old value.
    walker->setSpeed(g_map, 100);
    EXPECT_EQ(events(), "onSpeedChange(200,200)");
    EXPECT_EQ(walker->getSpeed(), 200);
    advance(1010);
    EXPECT_FALSE(walker->isWalking());
    EXPECT_EQ(events(), "onSpeedChange(100,200)");
    EXPECT_EQ(walker->getSpeed(), 100);

    // A stop sent during a step is kept as well.
    stepEast(*walker);
    // 0 is a speed like any other here, so it cannot double as the sign that no change is waiting.
    walker->setSpeed(g_map, 0);
    walker->stopWalk();
    EXPECT_EQ(walker->getSpeed(), 0);
}

TEST_F(CreatureWalking, TheMapTimesTheWalk)
{
    auto walker = standing(Walker, 200); // 1000 ms a step: an update each 1000 / 32 ms

    // Each update is the map's event, and comes back with the map the walk was given.
    CountingMap map;
    walker->walk(map, Here, Here.neighbour(Qln::East));
    EXPECT_EQ(map.delays, std::vector<int>{31});
    // The first update comes due and asks the same map for the next one, so a second delay of 31
    // appears.
    advance(31);
    EXPECT_EQ(map.delays, (std::vector<int>{31, 31}));
    // Also takes the pending update away from the dispatcher while the local map it points to
    // still exists.
    walker->stopWalk();
    EXPECT_TRUE(walker->walkUpdate() == nullptr);
    advance(31);
    EXPECT_EQ(map.delays.size(), 2u) << "a stopped walk has no update left";

    // The map's own event.
    stepEast(*walker);
    const ScheduledEventPtr first = walker->walkUpdate();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getName(), "Creature::nextWalkUpdate");
    // An update is due 1000 / 32 = 31 ms after the step began. At 30 ms the same event must still
    // be waiting, and one millisecond later it has run and a new one has taken its place.
    advance(30);
    EXPECT_EQ(walker->walkUpdate(), first) << "not due yet";
    advance(1);
    EXPECT_TRUE(first->isExecuted());
    EXPECT_TRUE(walker->walkUpdate() && walker->walkUpdate() != first) << "the next one follows";
}

TEST_F(CreatureWalking, IdleCallsDoNothing)
{
    auto walker = standing(Walker, 200);
    // A walk from a position to itself starts nothing, and stopping without a walk is allowed.
    // Neither may raise an event.
    walker->walk(g_map, Here, Here);
    EXPECT_FALSE(walker->isWalking());
    walker->stopWalk();
    EXPECT_EQ(walker->getWalkAnimationPhase(), 0);
    EXPECT_EQ(walker->getWalkOffset(), Point(0, 0));
    EXPECT_EQ(events(), "");
}

TEST_F(CreatureWalking, NoSpriteSizeOrNoDuration)
{
    // Before any sprite file: the creature walks without pixels, one update a step.
    useSpriteSize(0);
    auto walker = standing(Walker, 200);
    stepEast(*walker);
    EXPECT_EQ(walker->getWalkedPixels(), 0);
    // Without pixels to divide the step into, the single update falls at its end, which 1010 ms
    // has passed.
    advance(1010);
    EXPECT_FALSE(walker->isWalking());
    // standing() is called again below and has to find the map empty.
    g_map.clean();

    // Feature 120 with speed 0: a step of no duration is walked at once.
    useSpriteSize(32);
    writableFeatures().set(120, true);
    auto still = standing(Walker, 0);
    // The step is not ended for a local player, so the finished walk can still be read; stopWalk()
    // ends it below.
    still->localPlayer = true;
    stepEast(*still);
    EXPECT_EQ(still->getWalkedPixels(), 32);
    EXPECT_EQ(still->getWalkOffset(true), Point(0, 0));
    still->stopWalk();
}

TEST_F(CreatureWalking, DrawOffset)
{
    auto walker = standing(Walker, 200);
    EXPECT_EQ(walker->getDrawOffset(g_map), Point(0, 0));
    stepEast(*walker);
    advance(500);
    // The Walker type has no displacement and no jump is running, so the walk offset is what
    // remains of the draw offset.
    EXPECT_EQ(walker->getDrawOffset(g_map), walker->getWalkOffset());
}
