/*
 * Drives the parser's world commands: descriptions, strips and floors of the map, tile changes,
 * moves, effects, missiles, texts and creatures the map has forgotten. A test writes the bytes by
 * hand, parses them and then looks at the global map, the game events and the captured log.
 * Teleport events are there as soon as the message is parsed, while onMapKnown and
 * onMapDescription need a poll of the dispatcher. Checks that no bytes are left show that failed
 * commands, too, were read to their end.
 */
#include "worldreadertest.h"
#include "client/support/tempworkdir.h"
#include "framework/core/testclock.h"

#include <client/things/effect.h>
#include <client/things/missile.h>
#include <client/things/monster.h>

#include <set>

namespace {

using namespace worldmessages;
using Events = std::vector<std::string>;

// The tiles of one floor of a description, in reading order.
struct FloorRead
{
    int floor;
    // Added to both x and y: seen from a centre on floor 7, floor 6 lies one tile further along
    // both axes, hence {6, 1}.
    int offset;
};

class WorldUpdatesTest : public WorldReaderTest
{
protected:
    void SetUp() override
    {
        WorldReaderTest::SetUp();
        protocol->setGameInitialized();
        // The teleport's positions as text.
        runLuaChunk(R"(
            local function text(p) return p and (p.x .. ',' .. p.y .. ',' .. p.z) or 'nil' end
            rawset(g_game, 'onTeleport', function(player, new, old)
                gameEvents[#gameEvents + 1] = 'onTeleport|' .. (player and 'player' or 'nil') .. '|' .. text(new) .. '|' .. text(old)
            end))");
    }

    // Does not check that the message was read to its end; tests that need this keep the message
    // and look at its unread size.
    void parse(const ServerMessageWriter& w) { protocol->parseMessage(w.message()); }
    static Events events() { return gameeventlog::events(); }

    // One stone on every tile of the floors, each tile ended on its own.
    void writeFloors(ServerMessageWriter& w, size_t floors, int width, int height)
    {
        // Eight floors of a 3 by 1 strip make 24 tiles. They all look the same, so only where they
        // land can be checked, not which was read first.
        for(size_t i = 0; i < floors * size_t(width * height); ++i)
            tile(w, {itemRecord("stone")});
    }
    // Exactly the tiles of the floors hold things, and nothing else on the map.
    void expectFloors(int x, int y, int width, int height, const std::vector<FloorRead>& floors)
    {
        // Sets make the comparison independent of the order in which the map lists its tiles.
        std::set<Position> expected;
        for(const FloorRead& f : floors) {
            for(int nx = 0; nx < width; ++nx)
                for(int ny = 0; ny < height; ++ny)
                    expected.insert(Position(x + f.offset + nx, y + f.offset + ny, int16_t(f.floor)));
        }
        std::set<Position> actual;
        for(const TilePtr& tile : g_map.getTiles())
            actual.insert(tile->getPosition());
        EXPECT_EQ(actual, expected);
    }
};

TEST_F(WorldUpdatesTest, FirstDescriptionPlacesThePlayerAndSecondTeleports)
{
    // Away from the description's centre, so that being placed there shows.
    player->setPosition(Position(50, 50, 7));
    ServerMessageWriter first;
    first.opcode(100).position(Position(100, 100, 7));
    tile(first, {itemRecord("grass")}, 255); // the rest of the 8 floors is empty
    parse(first);
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7));
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 7));
    // The first tile read, the only one with grass, is the corner one tile west and north of the
    // centre.
    ASSERT_TRUE(g_map.getTile(Position(99, 99, 7)));
    // The first description raises no teleport, and its two events are posted, so nothing is
    // logged before the poll.
    EXPECT_TRUE(events().empty());
    g_dispatcher.poll();
    EXPECT_EQ(events(), Events({"onMapKnown", "onMapDescription"}));
    EXPECT_TRUE(protocol->isMapKnown());

    gameeventlog::clear();
    ServerMessageWriter second;
    second.opcode(100).position(Position(120, 130, 7));
    skip(second, 255);
    parse(second);
    // Raised during the parse, with the old centre as the place left.
    EXPECT_EQ(events(), Events({"onTeleport|player|120,130,7|100,100,7"}));
    // Once the map is known the player stays where it was.
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7));
    g_dispatcher.poll();
    EXPECT_EQ(events(), Events({"onTeleport|player|120,130,7|100,100,7", "onMapDescription"}));
}

TEST_F(WorldUpdatesTest, FloorDescriptionOfAnotherFloorReadsOnlyTheFloor)
{
    g_map.setCentralPosition(Position(10, 10, 7));
    ServerMessageWriter w;
    // The floor byte, 6, differs from the position's own floor, 7. In that case only tiles are
    // read: the centre stays, no event comes and the map does not become known.
    w.opcode(75).position(Position(100, 100, 7)).u8(6);
    writeFloors(w, 1, 3, 3);
    parse(w);
    expectFloors(99, 99, 3, 3, {{6, 1}});
    EXPECT_EQ(g_map.getCentralPosition(), Position(10, 10, 7));
    g_dispatcher.poll();
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(protocol->isMapKnown());

    ServerMessageWriter same;
    same.opcode(75).position(Position(100, 100, 7)).u8(7);
    // The skip ends the current tile and passes 8 more, which makes the 9 tiles of one 3 by 3
    // floor.
    skip(same, 8);
    parse(same);
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 7));
    // This command gives no old position, although the map's centre was (10, 10, 7) until now.
    EXPECT_EQ(events(), Events({"onTeleport|player|100,100,7|nil"}));
    g_dispatcher.poll();
    EXPECT_EQ(events(), Events({"onTeleport|player|100,100,7|nil", "onMapKnown", "onMapDescription"}));
}

// Each step moves the centre by one tile and reads the strip that comes into view on the far side,
// on all eight floors above ground.
TEST_F(WorldUpdatesTest, MapMovesReadOneStripOnEveryFloor)
{
    struct Case
    {
        uint8_t opcode;
        bool centreInMessage;
        Position newCentre;
        // The strip on the centre's floor. Opcode 101 takes the centre from y 100 to 99, so with a
        // range of 1 the new row is y 98, from x 99 to 101.
        int x, y, width, height;
    };
    // Map centre (100, 100, 7); with feature 31 the message names (200, 200, 7).
    const Case cases[] = {
        {101, false, Position(100, 99, 7), 99, 98, 3, 1},  {102, false, Position(101, 100, 7), 102, 99, 1, 3},
        {103, false, Position(100, 101, 7), 99, 102, 3, 1}, {104, false, Position(99, 100, 7), 98, 99, 1, 3},
        {101, true, Position(200, 199, 7), 199, 198, 3, 1}, {104, true, Position(199, 200, 7), 198, 199, 1, 3},
    };
    for(const Case& c : cases) {
        // Tells the cases apart by number: opcode 101 with the centre in the message shows as
        // 1011.
        SCOPED_TRACE(int(c.opcode) * 10 + c.centreInMessage);
        // expectFloors looks at the whole map, so tiles of the case before would fail this one.
        g_map.clean();
        writableFeatures().set(31, c.centreInMessage);
        // Stays the same when the message names (200, 200, 7), so the expected centre shows that
        // the message's position wins.
        g_map.setCentralPosition(Position(100, 100, 7));
        ServerMessageWriter w;
        w.opcode(c.opcode);
        if(c.centreInMessage)
            w.position(Position(200, 200, 7));
        writeFloors(w, 8, c.width, c.height);
        const InputMessagePtr msg = w.message();
        protocol->parseMessage(msg);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(g_map.getCentralPosition(), c.newCentre);
        expectFloors(c.x, c.y, c.width, c.height, {{7, 0}, {6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {1, 6}, {0, 7}});
    }
}

// Opcode 190 goes one floor up and shifts the centre by +1 in x and y; 191 goes one down and
// shifts it by -1. Only the floors that come into view are in the message, which can be none.
TEST_F(WorldUpdatesTest, FloorChangesReadTheirFloorsAndTeleport)
{
    struct Case
    {
        uint8_t opcode;
        int16_t z;
        // The place left has the old x and y but already the new floor.
        Position newCentre, teleportFrom;
        // Up from 8 to 7 brings floors 5 to 0 into view; up from 10 to 9 only floor 7, two above.
        // Down from 7 to 8 brings 8, 9 and 10; down from 9 to 10 only floor 12, two below.
        std::vector<FloorRead> floors;
    };
    // From the map centre (100, 100, z); range 1: the area starts at (99, 99).
    const Case cases[] = {
        {190, 8, Position(101, 101, 7), Position(100, 100, 7), {{5, 3}, {4, 4}, {3, 5}, {2, 6}, {1, 7}, {0, 8}}},
        {190, 10, Position(101, 101, 9), Position(100, 100, 9), {{7, 3}}},
        {190, 6, Position(101, 101, 5), Position(100, 100, 5), {}},
        {191, 7, Position(99, 99, 8), Position(100, 100, 8), {{8, -1}, {9, -2}, {10, -3}}},
        {191, 9, Position(99, 99, 10), Position(100, 100, 10), {{12, -3}}},
        {191, 13, Position(99, 99, 14), Position(100, 100, 14), {}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(int(c.opcode) * 100 + c.z);
        g_map.clean();
        gameeventlog::clear();
        g_map.setCentralPosition(Position(100, 100, c.z));
        ServerMessageWriter w;
        w.opcode(c.opcode);
        // Cases without floors write nothing here, so their message is the opcode alone.
        writeFloors(w, c.floors.size(), 3, 3);
        const InputMessagePtr msg = w.message();
        protocol->parseMessage(msg);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        EXPECT_EQ(g_map.getCentralPosition(), c.newCentre);
        // The area starts from the old centre, so the offset is the old floor minus the floor
        // read: going up from 8, floor 5 has 8 - 5 = 3, and going down from 7, floor 10 has -3.
        expectFloors(99, 99, 3, 3, c.floors);
        // Must match the format that the Lua handler in SetUp writes.
        const auto text = [](const Position& p) { return std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z); };
        EXPECT_EQ(events(), Events({"onTeleport|player|" + text(c.newCentre) + "|" + text(c.teleportFrom)}));
    }
}

TEST_F(WorldUpdatesTest, MapMoveAfterFloorChangeStartsFromTheNewCentre)
{
    g_map.setCentralPosition(Position(100, 100, 6));
    ServerMessageWriter w;
    w.opcode(190);       // to (101, 101, 5): nothing to read
    w.opcode(102);       // east of (101, 101, 5): floors 7 to 0 at x 103
    writeFloors(w, 8, 1, 3);
    const InputMessagePtr msg = w.message();
    protocol->parseMessage(msg);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    // Going up gives (101, 101, 5) and the step east (102, 101, 5). With a range of 1 the new
    // column is x 103, with y from 100 to 102.
    EXPECT_EQ(g_map.getCentralPosition(), Position(102, 101, 5));
    // Centre floor 5 is above ground: floors 7 to 0 with offsets -2 to 5.
    expectFloors(103, 100, 1, 3, {{7, -2}, {6, -1}, {5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}, {0, 5}});
}

// Runs good and failing tile commands in one message, so that a failing one that read too little
// or too much would upset the commands after it.
TEST_F(WorldUpdatesTest, TileChanges)
{
    const Position pos(100, 100, 7);
    g_map.addThing(Item::create(id("grass")), pos);
    g_map.addThing(Item::create(id("stone")), pos);
    // Has to exist before the parse to catch the errors it logs.
    LogCapture log;

    ServerMessageWriter w;
    // Transform of a place that holds nothing still reads the new thing.
    w.opcode(107).position(Position(100, 101, 7)).u8(0);
    item(w, itemRecord("sand"), false);
    // The stone (stack position 1) becomes coins.
    w.opcode(107).position(pos).u8(1);
    item(w, itemRecord("coins", 9), false);
    // Added by its stack priority, then removed again by its place.
    w.opcode(106).position(pos);
    item(w, itemRecord("wall"), false);
    // The wall went in between grass and coins, so place 1 is the wall, and removing it moves the
    // coins back there.
    w.opcode(108).position(pos).u8(1);
    // Nothing lies at place 5: an error is logged and the message goes on.
    w.opcode(108).position(pos).u8(5);
    w.opcode(105).position(Position(101, 100, 7));
    tile(w, {itemRecord("sand")});
    const InputMessagePtr msg = w.message();
    protocol->parseMessage(msg);
    EXPECT_EQ(msg->getUnreadSize(), 0);

    EXPECT_EQ(log.count("no thing at pos:100 101 7, stackpos:0"), 1);
    EXPECT_EQ(log.count("no thing at pos:100 100 7, stackpos:5"), 1);
    // One failed transform and one failed remove, each logged under the name of its own method.
    EXPECT_EQ(log.count("ProtocolGame::parseTileTransformThing"), 1);
    EXPECT_EQ(log.count("ProtocolGame::parseTileRemoveThing"), 1);
    // The failed transform reads its sand but creates no tile for it.
    EXPECT_FALSE(g_map.getTile(Position(100, 101, 7)));
    const TilePtr& tile = g_map.getTile(pos);
    ASSERT_EQ(tile->getThingCount(), 2);
    EXPECT_EQ(tile->getThing(0)->getId(), id("grass"));
    EXPECT_EQ(tile->getThing(1)->getId(), id("coins"));
    EXPECT_EQ(g_map.getTile(Position(101, 100, 7))->getThing(0)->getId(), id("sand"));
}

TEST_F(WorldUpdatesTest, TileAddTakesTheStackPositionWithFeature19)
{
    const Position pos(100, 100, 7);
    g_map.addThing(Item::create(id("grass")), pos);
    g_map.addThing(Item::create(id("stone")), pos);
    writableFeatures().set(19, true);
    ServerMessageWriter w;
    // With the feature on, a byte with the stack position stands before the item; the coins take
    // place 1, where the stone was.
    w.opcode(106).position(pos).u8(1);
    item(w, itemRecord("coins", 3), false);
    parse(w);
    EXPECT_EQ(g_map.getTile(pos)->getThing(1)->getId(), id("coins"));
}

TEST_F(WorldUpdatesTest, CreatureMoves)
{
    TestClock clock;
    const Position from(100, 100, 7);
    const Position to(101, 100, 7);
    g_map.addThing(Item::create(id("grass")), from);
    const CreaturePtr rat = stdext::make_shared_object<Monster>();
    rat->setId(77);
    // Makes the rat findable by id for the second move; addThing alone stands for its place on the
    // tile.
    g_map.addCreature(rat);
    g_map.addThing(rat, from);
    // Adds the two bytes after the destination in both moves below.
    writableFeatures().set(90, true);
    LogCapture log;
    ServerMessageWriter w;
    w.opcode(109).position(from).u8(0).position(to).u16(0); // the grass is no creature
    w.opcode(109).u16(0xFFFF).u32(77).position(to).u16(321);
    const InputMessagePtr msg = w.message();
    protocol->parseMessage(msg);
    // The move that found no creature must still have read its destination and the bytes after it,
    // or the second move could not have worked.
    EXPECT_EQ(msg->getUnreadSize(), 0);
    EXPECT_EQ(log.count("no creature found to move"), 1);
    EXPECT_EQ(rat->getPosition(), to);
    EXPECT_EQ(g_map.getTile(from)->getThingCount(), 1);
    // There was no tile at the destination before; the move made it, so the rat is its first
    // thing.
    EXPECT_EQ(g_map.getTile(to)->getThing(0), ThingPtr(rat));
    // The step ends, and with it the timers that hold the creature.
    clock.advanceMillis(5000);
    g_dispatcher.poll();
    clock.advanceMillis(100);
    g_dispatcher.poll();
    EXPECT_FALSE(rat->isWalking());
}

TEST_F(WorldUpdatesTest, EffectListAddsEffectsAndMissiles)
{
    // With this feature, opcode 131 carries a list of entries after the position, each led by a
    // kind byte, until a 0 ends it.
    writableFeatures().set(89, true);
    setSessionProtocolVersion(1203);
    const Position pos(100, 100, 7);
    LogCapture log;
    ServerMessageWriter w;
    w.opcode(131).string("unused").position(pos);
    // Kind 3 is an effect with id 7. Kind 4 is missile 2 flying from the position by (1, 1), so to
    // (101, 101).
    w.u8(3).u8(7).u8(4).u8(2).u8(1).u8(1).u8(0);
    // Delays and sounds are skipped, unknown kinds carry nothing, bad ids are logged.
    w.opcode(131).string("").position(pos);
    // Kinds 1 and 2 each take one value, 9 and 8, and the unknown kind 9 takes none. Then come
    // effect 0, missile 2 of kind 5 with the bytes for -1 and -2, missile 40, and the end.
    w.u8(1).u8(9).u8(2).u8(8).u8(9).u8(3).u8(0).u8(5).u8(2).u8(0xFF).u8(0xFE).u8(4).u8(40).u8(0).u8(0).u8(0);
    const InputMessagePtr msg = w.message();
    protocol->parseMessage(msg);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    const TilePtr& tile = g_map.getTile(pos);
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->getEffects().size(), 1u);
    EXPECT_EQ(tile->getEffects()[0]->getId(), 7u);
    const auto& missiles = g_map.getFloorMissiles(7);
    ASSERT_EQ(missiles.size(), 2u);
    EXPECT_EQ(missiles[0]->getSource(), pos);
    EXPECT_EQ(missiles[0]->getDestination(), Position(101, 101, 7));
    // Kind 5 flies towards the position: its offset is signed and gives the source, 100 - 1 and
    // 100 - 2.
    EXPECT_EQ(missiles[1]->getSource(), Position(99, 98, 7));
    EXPECT_EQ(missiles[1]->getDestination(), pos);
    EXPECT_EQ(log.count("invalid effect id 0"), 1);
    EXPECT_EQ(log.count("invalid missile id 40"), 1);
}

TEST_F(WorldUpdatesTest, SingleEffectsAndMissiles)
{
    const Position pos(100, 100, 7);
    LogCapture log;
    ServerMessageWriter w;
    // The shader's name stands before the position for effects but after the id for missiles. Each
    // kind is sent once with an id that has a type and once with one that does not.
    w.opcode(131).string("glow").position(pos).u8(5);
    w.opcode(131).string("").position(pos).u8(30);
    w.opcode(133).position(pos).position(Position(103, 100, 7)).u8(0).string("trail");
    w.opcode(133).position(pos).position(Position(103, 100, 7)).u8(29).string("trail");
    const InputMessagePtr msg = w.message();
    protocol->parseMessage(msg);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    ASSERT_EQ(g_map.getTile(pos)->getEffects().size(), 1u);
    EXPECT_EQ(g_map.getTile(pos)->getEffects()[0]->getShader(), "glow");
    EXPECT_EQ(log.count("invalid effect id 30"), 1);
    EXPECT_EQ(log.count("invalid missile id 0"), 1);
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    EXPECT_EQ(g_map.getFloorMissiles(7)[0]->getId(), 29u);
    EXPECT_EQ(g_map.getFloorMissiles(7)[0]->getShader(), "trail");

    // With these two features the ids of effects and missiles take two bytes instead of one.
    writableFeatures().set(16, true);
    writableFeatures().set(77, true);
    ServerMessageWriter wide;
    wide.opcode(131).string("").position(pos).u16(6);
    wide.opcode(133).position(pos).position(pos).u16(3).string("");
    const InputMessagePtr wideMsg = wide.message();
    protocol->parseMessage(wideMsg);
    EXPECT_EQ(wideMsg->getUnreadSize(), 0);
    // The map was not cleaned in between, so the effect and the missile from above are counted
    // too.
    EXPECT_EQ(g_map.getTile(pos)->getEffects().size(), 2u);
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 2u);
}

TEST_F(WorldUpdatesTest, AnimatedTexts)
{
    const Position pos(100, 100, 7);
    writableFeatures().set(127, true);
    writableFeatures().set(124, true); // each text on its own
    ServerMessageWriter w;
    // Opcode 132 has one more string before the text than 52 does; the texts come out as "12" and
    // "34".
    w.opcode(132).position(pos).u8(180).string("").string("12").string("shine");
    w.opcode(52).position(pos).u8(30).string("34").string("");
    const InputMessagePtr msg = w.message();
    protocol->parseMessage(msg);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    const auto& texts = g_map.getAnimatedTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->getText(), "12");
    EXPECT_EQ(texts[0]->getColor(), Color::from8bit(180));
    EXPECT_EQ(texts[0]->getShader(), "shine");
    EXPECT_EQ(texts[0]->getOffset(), Point());
    EXPECT_EQ(texts[1]->getText(), "34");
    // A text from 52 can be set off from its square, so only the bounds are checked, while the one
    // from 132 has no offset.
    EXPECT_LE(std::abs(texts[1]->getOffset().x), 16);
    EXPECT_LE(std::abs(texts[1]->getOffset().y), 16);
}

TEST_F(WorldUpdatesTest, BadThingsEndTheMessageThroughTheParser)
{
    // packet.log is written to the working directory, so the test gets one of its own.
    TempWorkDir workDir;
    const Position pos(100, 100, 7);
    // 0 is refused as a thing at all, while 999 is taken for an item id that has no type.
    for(const uint16_t marker : {uint16_t(0), uint16_t(999)}) {
        SCOPED_TRACE(marker);
        // Otherwise the file left by the first marker could be what the second one finds.
        std::filesystem::remove("packet.log");
        LogCapture log;
        ServerMessageWriter w;
        w.opcode(106).position(pos).u16(marker).string("");
        w.opcode(131).string("").position(pos).u8(5); // lost with the rest of the message
        protocol->parseMessage(w.message());
        const std::string error = marker == 0 ? "invalid thing id (0)" : "unable to create item with invalid id 999";
        EXPECT_EQ(log.count(error), 1);
        EXPECT_NE(readTextFile("packet.log").find(error), std::string::npos);
        // An effect creates the tile it is put on, so a missing tile shows that the command after
        // the error did not run.
        EXPECT_FALSE(g_map.getTile(pos));
    }
}

TEST_F(WorldUpdatesTest, WithoutLocalPlayerDescriptionsReadThrough)
{
    // Leaves the protocol without a player; the commands must still read all their bytes and move
    // the centre.
    ProtocolGameAccess::localPlayer(*protocol) = nullptr;
    ServerMessageWriter w;
    w.opcode(100).position(Position(100, 100, 7));
    tileStart(w);
    CreatureRecord r = newCreature(PlayerId, 0, "Ann");
    creature(w, r);
    skip(w, 255);
    // Goes from floor 7 to (101, 101, 6), which brings no new floor into view, so no tiles follow.
    w.opcode(190);
    w.opcode(75).position(Position(101, 101, 6)).u8(6);
    skip(w, 255);
    const InputMessagePtr msg = w.message();
    protocol->parseMessage(msg);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    const CreaturePtr read = g_map.getCreatureById(PlayerId);
    ASSERT_TRUE(read);
    // The record carries the player's id, but without a local player to match it becomes an
    // ordinary creature.
    EXPECT_FALSE(read->isLocalPlayer());
    EXPECT_EQ(events(), Events({"onTeleport|nil|101,101,6|100,100,6", "onTeleport|nil|101,101,6|nil"}));
}

} // namespace

// Past the known creatures' limit the server's creatures that left the map
// are forgotten, oldest first, and the one on the tile stays: a later
// message that names a forgotten id gets the unknown-creature errors and
// reads on.
TEST_F(WorldUpdatesTest, ForgottenCreaturesAreUnknownToLaterMessages)
{
    const Position pos(100, 100, 7);
    g_map.setCentralPosition(pos);
    g_map.addThing(Item::create(id("grass")), pos);
    g_map.setKnownCreatureLimit(3);
    LogCapture log;
    ServerMessageWriter w;
    w.opcode(106).position(pos);
    // The oldest of all, but it stays on its tile and so outlives passers that came later.
    creature(w, newCreature(0x40000050, 1, "stayer"));
    for(uint32_t i = 1; i <= 6; ++i) {
        w.opcode(106).position(pos);
        creature(w, newCreature(0x40000000 + i, 1, "passer"));
        // Each passer leaves the map at once, named by its id, and is then free to be forgotten.
        w.opcode(108).u16(0xFFFF).u32(0x40000000 + i);
    }
    parseAll(w);
    std::vector<uint32_t> known;
    for(const auto& [knownId, creature] : g_map.getKnownCreatures())
        known.push_back(knownId);
    // Of seven creatures the limit keeps three: passers 1 to 4 are forgotten, while 5, 6 and the
    // stayer remain.
    EXPECT_EQ(known, (std::vector<uint32_t>{0x40000005, 0x40000006, 0x40000050}));
    const CreaturePtr stayer = g_map.getCreatureById(0x40000050);
    ASSERT_TRUE(stayer);
    EXPECT_EQ(g_map.getTile(pos)->getThingStackPos(stayer.get()), 1);
    // Four creatures were forgotten, but the warning came once.
    EXPECT_EQ(log.count("The server named more than 3 creatures: the oldest off the map are forgotten"), 1);

    ServerMessageWriter later;
    CreatureRecord again = newCreature(0x40000001, 1, "passer");
    // Marker 98 says that the client already knows the creature, which for a forgotten one is no
    // longer true.
    again.marker = 98;
    later.opcode(106).position(pos);
    creature(later, again);
    later.opcode(108).u16(0xFFFF).u32(0x40000002);
    later.opcode(144).u32(0x40000003).u8(2);
    parseAll(later);
    EXPECT_EQ(log.count("server said that a creature is known, but it's not"), 1);
    // The id in decimal: 0x40000002 is 1073741826.
    EXPECT_EQ(log.count("no creature with id 1073741826"), 1);
    EXPECT_EQ(log.count("could not get creature"), 1);
    // Still only the grass and the stayer: the creature that was refused did not get onto the
    // tile.
    EXPECT_EQ(g_map.getTile(pos)->getThingCount(), 2);
    EXPECT_EQ(g_map.getKnownCreatureCount(), 3u);
}
