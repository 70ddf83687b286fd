/*
 * Checks the map's lookups on small worlds built by hand: which creatures a range or pattern
 * finds, whether a square is covered from above, whether sight between two squares is clear, and
 * where items of an id lie. The tests place things on the one global g_map and then ask it, so the
 * order of the lines matters: many expectations hold only between two placements. Creature results
 * are compared by id and in order, which pins the search order too. Error messages are read back
 * through a log callback that the dispatcher serves.
 */
#include "mapworld.h"

#include <client/map/tile.h>
#include <client/things/item.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testthings;

namespace {

// Six creatures around (100, 100, 7), numbered so that a result shows the order of the search. On
// floor 7 creature 1 is in row 99, 2 and 4 are in row 100 and 3 is in row 101; 5 stands one floor
// up and 6 one floor down.
class SpectatorsTest : public MapWorldTest
{
protected:
    void SetUp() override
    {
        MapWorldTest::SetUp();
        g_map.setCentralPosition(Position(100, 100, 7));
        placeCreature(1, Position(101, 99, 7));
        placeCreature(2, Position(99, 100, 7));
        placeCreature(3, Position(102, 101, 7));
        placeCreature(4, Position(103, 100, 7));
        placeCreature(5, Position(100, 100, 6));
        placeCreature(6, Position(100, 100, 8)); // not an aware floor: only the single-floor query sees it
    }
};

std::vector<uint32_t> ids(const std::vector<CreaturePtr>& creatures)
{
    std::vector<uint32_t> result;
    for(const CreaturePtr& creature : creatures)
        result.push_back(creature->getId());
    return result;
}

// The error lines logged while it lives.
class LoggedErrors
{
public:
    LoggedErrors()
    {
        // The callback writes into this object through the captured this, so the object must stay
        // in place and alive until its destructor takes the callback off again.
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& text, int64_t) {
            if(level == Fw::LogError)
                lines.push_back(text);
        });
    }
    ~LoggedErrors() { g_logger.setOnLog(nullptr); }

    // The log reaches its callback through the dispatcher.
    const std::vector<std::string>& get()
    {
        // Lines already logged may still wait as events; without this poll the list would look
        // empty right after the call that logged them.
        g_dispatcher.poll();
        return lines;
    }

private:
    std::vector<std::string> lines;
};

using CoverageTest = MapWorldTest;
using SightTest = MapWorldTest;
using ItemSearchTest = MapWorldTest;

void place(uint16_t type, const Position& position) { g_map.addThing(newItem(type), position); }

} // namespace

TEST_F(SpectatorsTest, RangeQueriesRunFloorRowAndCellOrder)
{
    using V = std::vector<uint32_t>;
    // One column west, two east and one row each way: x 99 to 102, y 99 to 101. Creature 4 at x
    // 103 falls just outside.
    EXPECT_EQ(ids(g_map.getSpectatorsInRangeEx(Position(100, 100, 7), false, 1, 2, 1, 1)), (V{1, 2, 3}));
    // Several floors add creature 5, and floor 6 is searched before floor 7.
    EXPECT_EQ(ids(g_map.getSpectatorsInRangeEx(Position(100, 100, 7), true, 1, 2, 1, 1)), (V{5, 1, 2, 3}));
    // The floors of the central position, whatever the centre's floor.
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 9), true, 3, 1)), (V{5, 1, 2, 4, 3}));
    // A range of 0 leaves the centre square alone, on the floor of the given position.
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 8), false, 0, 0)), (V{6}));
    EXPECT_EQ(ids(g_map.getSpectators(Position(100, 100, 7), false)), (V{1, 2, 4, 3}));
    // Creature 2 is 10 columns east of this centre and is found; creature 1, 12 columns east, is
    // not.
    EXPECT_EQ(ids(g_map.getSpectators(Position(89, 100, 7), false)), (V{2}));
    EXPECT_TRUE(g_map.getSpectatorsInRange(Position(5, 5, 7), true, 2, 2).empty());
}

TEST_F(SpectatorsTest, RangesAcrossBlocksUpToTheWholeMap)
{
    using V = std::vector<uint32_t>;
    placeCreature(7, Position(130, 99, 7));
    placeCreature(8, Position(60, 101, 7));
    placeCreature(9, Position(65000, 65000, 7));
    const Position centre(100, 100, 7);
    // x 60 to 130 and y 99 to 100. Creature 7 stands on the last column and counts; creature 8 is
    // on the first column but in row 101, so it does not.
    EXPECT_EQ(ids(g_map.getSpectatorsInRangeEx(centre, false, 40, 30, 1, 0)), (V{1, 7, 2, 4}));
    // Ranges past the map's edges, and past 32 bits, see every creature of the floor in row order.
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(centre, false, 100000, 100000)), (V{1, 7, 2, 4, 8, 3, 9}));
    // 100 + INT32_MAX does not fit in 32 bits, so this fails if the bounds are added up as plain
    // ints before they are cut to the map.
    EXPECT_EQ(ids(g_map.getSpectatorsInRangeEx(centre, false, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX)),
              (V{1, 7, 2, 4, 8, 3, 9}));
    // A minimum of -5 puts the first column at 105, past the last one at 100: an empty span, not
    // an error.
    EXPECT_TRUE(g_map.getSpectatorsInRangeEx(centre, false, -5, 0, 0, 0).empty());
    EXPECT_TRUE(g_map.getSpectatorsInRange(Position(100, 100, 40), false, 100000, 100000).empty());
    EXPECT_TRUE(g_map.getSpectatorsInRange(Position(100, 100, -1), false, 1, 1).empty());
}

TEST_F(SpectatorsTest, PatternCells)
{
    const Position centre(200, 200, 7);
    // The creatures fill the 3 x 3 square row by row: id = 100 + 3 * row + column, which makes 104
    // the centre.
    uint32_t id = 100;
    for(int y = 199; y <= 201; ++y) {
        for(int x = 199; x <= 201; ++x)
            placeCreature(id++, Position(x, y, 7));
    }
    // A cell of + or 1 selects its square, - and 0 do not, and a direction letter selects only for
    // the direction asked: N leaves out 104 for East and takes it for North. Newline, comma and
    // semicolon each end a row.
    const struct
    {
        const char* pattern;
        Qln::Direction direction;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"+++\n+N+\n+++", Qln::East, {100, 101, 102, 103, 105, 106, 107, 108}},
        {"+++\n+N+\n+++", Qln::North, {100, 101, 102, 103, 104, 105, 106, 107, 108}},
        {"-e-,sWn,-0-", Qln::West, {104}},
        {"1-1;010;000", Qln::South, {100, 102, 104}},
        // A separator after fewer than 2 cells is skipped and the row goes on.
        {"0 10\n111\n000", Qln::North, {101, 103, 104, 105}},
        {"+", Qln::North, {104}},
    };
    for(const auto& c : cases)
        EXPECT_EQ(ids(g_map.getSpectatorsByPattern(centre, c.pattern, c.direction)), c.ids) << c.pattern;
}

TEST_F(SpectatorsTest, MalformedPatternsLogAndAnswerNothing)
{
    const Position centre(100, 100, 7);
    {
        LoggedErrors errors;
        // With an even width or height no cell could lie on the centre.
        EXPECT_TRUE(g_map.getSpectatorsByPattern(centre, "++\n++", Qln::North).empty());
        ASSERT_EQ(errors.get().size(), 1u);
        EXPECT_NE(errors.get()[0].find("Invalid pattern for getSpectatorsByPattern, width and height should be odd "
                                       "(height: 2 width: 2)"),
                  std::string::npos);
    }
    {
        LoggedErrors errors;
        // Rows of 3, 5 and 3 cells make no rectangle. The height of 3 is odd, so this reaches the
        // other message.
        EXPECT_TRUE(g_map.getSpectatorsByPattern(centre, "+++\n+++++\n+++", Qln::North).empty());
        ASSERT_EQ(errors.get().size(), 1u);
        EXPECT_NE(errors.get()[0].find("Invalid pattern for getSpectatorsByPattern: +++\n+++++\n+++"), std::string::npos);
    }
}

TEST_F(SpectatorsTest, ShieldDisplayOverTheLocalPlayersFloor)
{
    const auto player = [](uint32_t id, const Position& position) {
        auto creature = stdext::make_shared_object<TestPlayer>();
        creature->setId(id);
        creature->setShield(1);
        g_map.addThing(creature, position);
        return creature;
    };
    // near shares the local player's floor, 4 squares off each way; above is closer but one floor
    // up; far is on the same floor but 12 columns away. The update may touch near alone.
    const auto near = player(20, Position(104, 104, 7));
    const auto above = player(21, Position(101, 101, 6));
    const auto far = player(22, Position(112, 100, 7));
    const auto local = stdext::make_shared_object<TestLocalPlayer>();
    local->setShield(5);
    g_map.addThing(local, Position(100, 100, 7));

    g_map.updateDisplayShield(near); // not the local player: nothing
    EXPECT_TRUE(near->canDisplayShield());

    g_map.updateDisplayShield(local);
    EXPECT_FALSE(near->canDisplayShield());
    EXPECT_TRUE(above->canDisplayShield());
    EXPECT_TRUE(far->canDisplayShield());

    // The same call must also switch the display back on, so the flag is worked out anew each time
    // and not just cleared.
    local->setShield(11);
    g_map.updateDisplayShield(local);
    EXPECT_TRUE(near->canDisplayShield());
}

TEST_F(CoverageTest, CoveredByAFullGroundAbove)
{
    // Each floor up is looked at one square further along both axes: above (100, 100, 7) come
    // (101, 101, 6), then (102, 102, 5).
    const Position p(100, 100, 7);
    EXPECT_FALSE(g_map.isCovered(p, 0));
    place(Ground, Position(101, 101, 6));
    EXPECT_FALSE(g_map.isCovered(p, 0));
    place(FullGround, Position(102, 102, 5));
    EXPECT_TRUE(g_map.isCovered(p, 0));
    EXPECT_TRUE(g_map.isCovered(p, 5));
    EXPECT_FALSE(g_map.isCovered(p, 6)); // the covering floor lies above the first floor
    // Floor 0 has no floor above it, and from x 65535 the next square along the diagonal would be
    // 65536, off the map.
    EXPECT_FALSE(g_map.isCovered(Position(100, 100, 0), 0));
    EXPECT_FALSE(g_map.isCovered(Position(65535, 100, 7), 0));
}

TEST_F(CoverageTest, CompletelyCoveredNeedsFourOpaqueSquaresUnlessTheStartFitsOne)
{
    const Position p(100, 100, 7);
    place(FullGround, Position(101, 101, 6));
    EXPECT_TRUE(g_map.isCompletelyCovered(p, 0)); // no start tile: the square above suffices

    place(Ground, p);
    EXPECT_TRUE(g_map.isCompletelyCovered(p, 0)); // one-square things only
    EXPECT_FALSE(g_map.isCompletelyCovered(p, 7));

    const CreaturePtr walker = newCreature(1);
    // With a walking creature on it the start no longer fits one square, so four squares of a
    // single higher floor must be opaque. For floor 6 these are (100, 100), (101, 100), (100, 101)
    // and (101, 101).
    g_map.getTile(p)->addWalkingCreature(walker);
    EXPECT_FALSE(g_map.isCompletelyCovered(p, 0));
    place(FullGround, Position(101, 100, 6));
    place(FullGround, Position(100, 101, 6));
    EXPECT_FALSE(g_map.isCompletelyCovered(p, 0));
    place(Ground, Position(100, 100, 6)); // not opaque
    EXPECT_FALSE(g_map.isCompletelyCovered(p, 0));
    // A higher floor may cover instead.
    for(const Position& q : {Position(102, 102, 5), Position(102, 101, 5), Position(101, 102, 5), Position(101, 101, 5)})
        place(FullGround, q);
    EXPECT_TRUE(g_map.isCompletelyCovered(p, 0));
    EXPECT_FALSE(g_map.isCompletelyCovered(p, 6));
    // The walker was put on the tile directly and not through g_map, so it is taken off the same
    // way.
    g_map.getTile(p)->removeWalkingCreature(walker);
}

TEST_F(SightTest, BlockedByProjectileBlockersOnTheWay)
{
    const Position from(100, 100, 7);
    const Position to(104, 101, 7);
    EXPECT_TRUE(g_map.isSightClear(from, to));
    EXPECT_TRUE(g_map.isSightClear(from, from));
    // Halfway along, the line is between y 100 and 101 and passes through (102, 100). Ground there
    // lets sight through, Wall does not.
    place(Ground, Position(102, 100, 7));
    EXPECT_TRUE(g_map.isSightClear(from, to));
    place(Wall, Position(102, 100, 7));
    EXPECT_FALSE(g_map.isSightClear(from, to));
    EXPECT_FALSE(g_map.checkSightLine(from, to));
}

TEST_F(SightTest, ThingsOnTheFloorsInBetweenBlock)
{
    const Position upper(100, 100, 6);
    const Position lower(103, 100, 7);
    EXPECT_TRUE(g_map.isSightClear(upper, lower));
    EXPECT_TRUE(g_map.isSightClear(lower, upper)); // walked from the higher floor either way
    EXPECT_FALSE(g_map.checkSightLine(upper, lower));
    // The line runs along floor 6 to (103, 100, 6), right above the lower end, and only then goes
    // down, so a thing on that square is in the way.
    place(Common, Position(103, 100, 6));
    EXPECT_FALSE(g_map.isSightClear(upper, lower));
    EXPECT_FALSE(g_map.isSightClear(lower, upper));
}

TEST_F(SightTest, CheckSightLineTakesEitherDirection)
{
    // The start square is not tested, the end square is.
    const Position a(100, 100, 7);
    const Position b(102, 101, 7);
    place(Wall, a);
    EXPECT_TRUE(g_map.isSightClear(a, b));
    EXPECT_FALSE(g_map.isSightClear(b, a));
    EXPECT_TRUE(g_map.checkSightLine(a, b));
    // From b the line ends on the walled square, but tried from a that square is the untested
    // start, so one clear direction is enough.
    EXPECT_TRUE(g_map.checkSightLine(b, a));
    place(Wall, Position(101, 100, 7)); // on the line both ways
    EXPECT_FALSE(g_map.checkSightLine(a, b));
}

TEST_F(ItemSearchTest, ItemsByIdKeepEachPositionsFirstAndStopAtTheLimit)
{
    const Position first(100, 100, 7);
    const Position second(40, 300, 7); // a later block
    const Position upper(500, 500, 6); // an earlier floor
    for(const Position& p : {first, first, second, upper})
        g_map.addThing(Item::create(Common), p);
    g_map.addThing(Item::create(Ground), second);

    const auto one = g_map.findItemsById(Common, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.begin()->first, upper);

    const auto all = g_map.findItemsById(Common, 10);
    ASSERT_EQ(all.size(), 3u);
    ThingPtr firstItem;
    // Looks up the expected item in the tile's own order, as two items of this id lie on the
    // square and the result must hold the first.
    for(const ThingPtr& item : g_map.getTile(first)->getItems()) {
        if(!firstItem && item->getId() == Common)
            firstItem = item;
    }
    EXPECT_EQ(ThingPtr(all.at(first)), firstItem);
    EXPECT_EQ(g_map.findItemsById(Ground, 10).size(), 1u);
    EXPECT_TRUE(g_map.findItemsById(Wall, 10).empty());

    // The two items of one position count twice towards the limit.
    g_map.clean();
    g_map.addThing(Item::create(Common), first);
    g_map.addThing(Item::create(Common), first);
    g_map.addThing(Item::create(Common), second);
    // Both items at first use up the limit before the search gets to second; a limit on positions
    // would give 2.
    EXPECT_EQ(g_map.findItemsById(Common, 2).size(), 1u);
}
