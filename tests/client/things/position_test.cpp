/*
 * Checks the arithmetic of map positions: validity, steps to neighbours, walked paths, angles and
 * directions, moves between floors, text form and the encoding of container and inventory places.
 * Most tests run a table of cases through one function and print the failing input. The limits get
 * the closest attention: the ends of the 32-bit integers, the edges of the map and the borders
 * between direction sectors.
 */
#include <client/things/position.h>

#include <framework/stdext/cast.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

TEST(Position, OnlyTheWholeInvalidTripleIsInvalid)
{
    // A default position equals (65535, 65535, 255), and only that full triple is invalid. The
    // cases change one coordinate at a time to show that two matching parts are not enough.
    struct Case { Position position; bool valid; };
    for(const Case& c : {Case{Position(), false}, Case{Position(65535, 65535, 255), false},
                         Case{Position(65535, 65535, 0), true}, Case{Position(65535, 17, 255), true},
                         Case{Position(0, 65535, 255), true}, Case{Position(100, 100, 7), true}})
        EXPECT_EQ(c.position.isValid(), c.valid) << c.position;
}

TEST(Position, NeighbourStepsByDirectionAndIgnoresOthers)
{
    const Position start(100, 100, 7);
    // The direction is kept as an int so that the table can also hold 9 and -1, which name no
    // direction and must leave the position where it is.
    struct Case { int direction; Position expected; };
    for(const Case& c : {Case{Qln::North, {100, 99, 7}}, Case{Qln::East, {101, 100, 7}}, Case{Qln::South, {100, 101, 7}},
                         Case{Qln::West, {99, 100, 7}}, Case{Qln::NorthEast, {101, 99, 7}},
                         Case{Qln::SouthEast, {101, 101, 7}}, Case{Qln::SouthWest, {99, 101, 7}},
                         Case{Qln::NorthWest, {99, 99, 7}}, Case{Qln::InvalidDirection, start}, Case{9, start},
                         Case{-1, start}})
        EXPECT_EQ(start.neighbour(static_cast<Qln::Direction>(c.direction)), c.expected) << c.direction;
}

TEST(Position, NeighbourWrapsAtTheIntegerLimits)
{
    constexpr int32_t max = std::numeric_limits<int32_t>::max();
    constexpr int32_t min = std::numeric_limits<int32_t>::min();
    // South-east adds 1 to x and y, so both go from the largest value to the smallest; north-west
    // subtracts 1 and goes back. The floor stays 3 in both cases.
    EXPECT_EQ(Position(max, max, 3).neighbour(Qln::SouthEast), Position(min, min, 3));
    EXPECT_EQ(Position(min, min, 3).neighbour(Qln::NorthWest), Position(max, max, 3));
}

TEST(Position, PathPositionsWalkTheDirections)
{
    using enum Qln::Direction;
    // The result starts with the starting position, so a walk of three directions gives four
    // positions, and an empty walk gives one.
    EXPECT_EQ(Position(100, 100, 7).pathPositions({East, East, North}),
              (std::vector<Position>{{100, 100, 7}, {101, 100, 7}, {102, 100, 7}, {102, 99, 7}}));
    // An invalid start gives an empty path, without even the start itself.
    EXPECT_TRUE(Position().pathPositions({East, North}).empty());
    EXPECT_EQ(Position(5, 5, 7).pathPositions({}), std::vector<Position>{Position(5, 5, 7)});
    // a value of 8 or more stays put and repeats the previous position
    EXPECT_EQ(Position(5, 5, 7).pathPositions({East, InvalidDirection, static_cast<Qln::Direction>(12)}),
              (std::vector<Position>{{5, 5, 7}, {6, 5, 7}, {6, 5, 7}, {6, 5, 7}}));
    // stepping onto the invalid position ends the walk without it
    EXPECT_EQ(Position(65534, 65535, 255).pathPositions({East, East}), std::vector<Position>{Position(65534, 65535, 255)});
}

TEST(Position, AngleAndDirectionBetweenPositions)
{
    const Position from(100, 100, 7);
    // With the same x and y there is no angle, whatever the floors are; -1 reports that, and the
    // direction then comes out as East.
    EXPECT_EQ(getAngleFromPos(from, from), -1.0f);
    EXPECT_EQ(getAngleFromPos(from, Position(100, 100, 3)), -1.0f);
    EXPECT_EQ(getDirectionFromPos(from, from), Qln::East);
    EXPECT_EQ(getDirectionFromPos(from, Position(100, 100, 3)), Qln::East);

    // Angles run counter-clockwise from east in radians, and north is the smaller y: one step
    // right and one up is 45 degrees.
    EXPECT_FLOAT_EQ(getAngleFromPos(from, Position(101, 99, 7)), static_cast<float>(M_PI / 4));
    EXPECT_EQ(getDirectionFromPos(from, Position(101, 99, 7)), Qln::NorthEast);
    EXPECT_EQ(getDirectionFromPos(from, Position(100, 101, 7)), Qln::South);
    EXPECT_FLOAT_EQ(getAngleFromPos(from, Position(100, 101, 7)), static_cast<float>(3 * M_PI / 2));
    // Two left and one up: 180 - atan(1/2) = 180 - 26.57 = 153.43 degrees, which falls in the
    // north-west sector from 112.5 to 157.5.
    EXPECT_NEAR(getAngleFromPos(from, Position(98, 99, 7)) * 180 / M_PI, 153.43, 0.01);
    EXPECT_EQ(getDirectionFromPos(from, Position(98, 99, 7)), Qln::NorthWest);

    // far apart: the difference does not overflow 32 bits
    EXPECT_EQ(getDirectionFromPos(Position(std::numeric_limits<int32_t>::min(), 0, 7),
                                  Position(std::numeric_limits<int32_t>::max(), 0, 7)),
              Qln::East);
}

TEST(Position, DirectionSectorsIncludeTheirLowerBound)
{
    // Eight sectors of 45 degrees are centred on their directions, and a border belongs to the
    // sector that begins there. East is the one that crosses zero, from 337.5 up to 22.5, and 360
    // counts as east too.
    struct Case { float degrees; Qln::Direction direction; };
    for(const Case& c : {Case{0.0f, Qln::East}, Case{22.4999f, Qln::East}, Case{22.5f, Qln::NorthEast},
                         Case{67.5f, Qln::North}, Case{112.5f, Qln::NorthWest}, Case{157.5f, Qln::West},
                         Case{202.5f, Qln::SouthWest}, Case{247.5f, Qln::South}, Case{292.5f, Qln::SouthEast},
                         Case{337.4999f, Qln::SouthEast}, Case{337.5f, Qln::East}, Case{359.99f, Qln::East},
                         Case{360.0f, Qln::East}})
        EXPECT_EQ(getDirectionFromDegrees(c.degrees), c.direction) << c.degrees;
}

TEST(Position, ProjectionsStayOnTheMap)
{
    // Going up a floor adds 1 to x and y, going down subtracts 1. A move that would leave floors 0
    // to 15 or the range of x or y returns false and must leave all three coordinates unchanged.
    struct Case { Position start; bool up; bool moves; Position expected; };
    for(const Case& c : {Case{{100, 100, 7}, true, true, {101, 101, 6}}, Case{{100, 100, 7}, false, true, {99, 99, 8}},
                         Case{{100, 100, 0}, true, false, {100, 100, 0}},
                         Case{{100, 100, 15}, false, false, {100, 100, 15}},
                         Case{{65535, 100, 7}, true, false, {65535, 100, 7}},
                         Case{{100, 0, 7}, false, false, {100, 0, 7}}}) {
        Position p = c.start;
        EXPECT_EQ(c.up ? p.projectedUp() : p.projectedDown(), c.moves) << c.start;
        EXPECT_EQ(p, c.expected) << c.start;
    }
}

TEST(Position, TextForm)
{
    EXPECT_EQ(stdext::to_string(Position(1000, 2000, 7)), "1000 2000 7");
    EXPECT_EQ(stdext::to_string(Position(-5, 3, -1)), "-5 3 -1");
}

TEST(Position, BelongingsPositions)
{
    // The container id is added to 64 in y and the slot goes in z, which keeps 8 bits: 64 + 3 = 67
    // and 300 - 256 = 44.
    EXPECT_EQ(Position::containerPosition(3, 300), Position(65535, 67, 44));
    // Only the low 16 bits of the result count for y: 65539 + 64 - 65536 = 67, the same as for
    // container 3.
    EXPECT_EQ(Position::containerPosition(65539, 5), Position(65535, 67, 5));
    EXPECT_EQ(Position::inventoryPosition(Qln::InventorySlotLast), Position(65535, 15, 0));
}
