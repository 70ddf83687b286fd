/*
 * Checks which messages, script events and state changes g_game's requests produce, mostly as
 * tables of rows made on one walking player. For each row, run() resets the features, version and
 * game state, builds a fresh scene and applies the row's set-up, then discards what that sent or
 * raised, so that the comparison sees the request alone. Expected bytes are built with
 * ServerMessageWriter and compared whole, in sending order. The last test goes the other way and
 * feeds a server message to the parser.
 */
#include "client/game/gametest.h"
#include "client/support/servermessagewriter.h"
#include "client/things/walkingtest.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/container.h>
#include <client/things/item.h>
#include <client/things/monster.h>
#include <client/things/player.h>

#include <framework/lua/luainterface.h>

#include <functional>
#include <string>
#include <vector>

using namespace creaturetest;

namespace {

// Feature numbers that rows pass to enableFeature. The game sees just the number, so a row may
// also give one that has no name here.
constexpr int ClassicPing = 24;
constexpr int AttackSequence = 32;
constexpr int ContainerPagination = 40;
constexpr int PvpMode = 50;
constexpr int EditVip = 52;
constexpr int StoreKind = 75;
constexpr int NewWalking = 90;
constexpr int CountU16 = 108;

// The high half of each id is not zero and the low halves are 1, 2 and 3. A message that carries
// 16 bits of an id can thus be told from one that carries all 32, and one creature from another.
constexpr uint32_t CreatureId = 0x10000001;
constexpr uint32_t PlayerId = 0x10000002;
constexpr uint32_t MonsterId = 0x40000003;

using Wire = ServerMessageWriter;

// One request with all that it must leave behind. The tables fill the fields by position, so a
// field inserted in the middle would shift every row; check comes last and has a default, which
// lets most rows leave it out.
struct RequestRow
{
    const char* name;
    int version;
    std::vector<int> features;
    // Runs once the scene exists, so it may use the creatures and items. Its own messages and
    // events are thrown away before the request.
    std::function<void()> setUp;
    std::function<void()> request;
    // One string of bytes for each message, in the order sent. An empty list demands that nothing
    // is sent.
    std::vector<std::string> messages;
    const char* events; // null: not compared
    std::function<bool()> check = [] { return true; };
};

// Requests made on the walking player with things around it: an item at
// (101, 100), a creature at (102, 100), a player at (100, 101), a monster at
// (101, 101), and an item that is on no map square.
class GameRequests : public WalkingTest
{
protected:
    void SetUp() override
    {
        WalkingTest::SetUp();
        // Containers tell scripts what they hold.
        static const bool containersBound = (luaInterface.registerClass<Container>(), true);
        (void)containersBound;
        // Gives Lua a g_game table with a handler for each event listed, which records the call
        // under the event's name. An event that is missing from this list leaves no trace in the
        // expected strings, so a row about a new event needs its name added here. The nil passed
        // first does not show up in those strings.
        luaInterface.loadBuffer("g_game = {} for _, name in ipairs({'onUse', 'onUseWith', 'onCancelAttackAndFollow', "
                                "'onChaseModeChange', 'onFightModeChange', 'onSafeFightChange', 'onPVPModeChange', "
                                "'onAttackingCreatureChange', 'onFollowingCreatureChange'}) do "
                                "g_game[name] = function(...) recorder(name)(nil, ...) end end",
                                "=gamerequests");
        // loadBuffer leaves the chunk on the Lua stack without running it; this call, with no
        // arguments and no results, creates the table.
        luaInterface.call(0, 0);
    }
    void TearDown() override
    {
        // The targets are dropped while the Lua table still exists, because clearing them can
        // raise change events that its handlers receive.
        g_game.setAttackingCreature(nullptr);
        g_game.setFollowingCreature(nullptr);
        GameStateAccess::containers(g_game).clear();
        GameStateAccess::vips(g_game).clear();
        GameStateAccess::dead(g_game) = false;
        luaInterface.loadBuffer("g_game = nil", "=gamerequests");
        luaInterface.call(0, 0);
        GameStateAccess::online(g_game) = false;
        g_game.setProtocolVersion(0);
        WalkingTest::TearDown();
    }

    // A fresh scene for each row.
    void newScene()
    {
        // run() calls this for each row, so whatever the row before moved, removed or attacked is
        // replaced by new objects. The four squares are emptied before the ground is laid again: a
        // thing left behind would shift the stack positions, and the messages expect 1, just above
        // the ground.
        newPlayer();
        g_map.cleanTile(at(101, 100));
        g_map.cleanTile(at(102, 100));
        g_map.cleanTile(at(100, 101));
        g_map.cleanTile(at(101, 101));
        placeGround(101, 100, 102, 101);
        placeGround(100, 101, 100, 101);
        item = Item::create(Common);
        g_map.addThing(item, at(101, 100));
        // The name given here is how the object appears in an expected event, as in
        // "onUseWith((101,100,7),102,item,7)" for a target.
        nameObject("item", item);
        // This item is never added to the map. Requests on it go out with the position (65535, 0,
        // 0) unless a row's set-up gives it another one.
        loose = Item::create(Common);
        nameObject("loose", loose);
        creature = place(newCreature(), CreatureId, at(102, 100), "creature");
        other = place(stdext::make_shared_object<Player>(), PlayerId, at(100, 101), "player");
        monster = place(stdext::make_shared_object<Monster>(), MonsterId, at(101, 101), "monster");
    }
    // Serves plain creatures, players and monsters through their common pointer type. The id is
    // set before the creature enters the map, and the same pointer comes back for the fixture's
    // field.
    static CreaturePtr place(const CreaturePtr& placed, uint32_t id, const Position& position, const char* name)
    {
        placed->setId(id);
        g_map.addThing(placed, position);
        nameObject(name, placed);
        return placed;
    }
    // The container is not entered in g_game's table. Rows about open containers store it there
    // themselves, and others hand it straight to the request.
    static ContainerPtr newContainer(int id)
    {
        return stdext::make_shared_object<Container>(id, 8, "bag", Item::create(Common), false, true, false, 0, 0);
    }

    // Each row: its features and version, a fresh scene, its set-up, then the request.
    void run(const RequestRow* begin, const RequestRow* end)
    {
        // The rows share one g_game, one protocol and one event log, so each value that a row
        // relies on is set again here. A row must not count on what an earlier one did, and it can
        // be moved or removed without changing the others.
        for(const RequestRow* row = begin; row != end; ++row) {
            g_game.resetFeatures();
            for(const int feature : row->features)
                g_game.enableFeature(feature);
            // The version is changed while the game is marked offline, and online is switched on
            // afterwards. A row that wants to be offline turns it off again in its set-up, which
            // runs later.
            GameStateAccess::online(g_game) = false;
            g_game.setProtocolVersion(row->version);
            GameStateAccess::online(g_game) = true;
            GameStateAccess::dead(g_game) = false;
            GameStateAccess::containers(g_game).clear();
            GameStateAccess::vips(g_game).clear();
            // A start other than 0 makes an unchanged sequence visible: after one attack it must
            // be 8, and after a refused one still 7.
            GameStateAccess::attackSeq(g_game) = 7;
            GameStateAccess::attackPingId(g_game) = 0;
            GameStateAccess::pingsSent(g_game) = 0;
            GameStateAccess::pingsReceived(g_game) = 0;
            // These four values fill the mode message, which carries all modes and not just the
            // changed one. Setting the fight mode to 1 therefore expects the bytes 1, 0, 1: the
            // new fight mode, chase mode 0 and safe fight on.
            GameStateAccess::fightMode(g_game) = 2;
            GameStateAccess::chaseMode(g_game) = 0;
            GameStateAccess::pvpMode(g_game) = 0;
            GameStateAccess::safeFight(g_game) = true;
            newScene();
            // The target may still be a creature from the row before, which the new scene has
            // replaced. Clearing both after newScene and before the set-up lets the row start with
            // no attack and no follow.
            g_game.setAttackingCreature(nullptr);
            g_game.setFollowingCreature(nullptr);
            row->setUp();
            // Set-ups such as setAttackingCreature raise events of their own. Taking the messages
            // and events here empties both logs; without it they would be counted as the
            // request's.
            protocol->take();
            events();

            row->request();
            EXPECT_EQ(protocol->take(), row->messages) << row->name;
            const std::string raised = events();
            // A null pointer skips the comparison, whereas an empty string demands that no event
            // was raised.
            if(row->events) {
                EXPECT_EQ(raised, row->events) << row->name;
            }
            EXPECT_TRUE(row->check()) << row->name;
        }
    }

    // newScene replaces these for each row. The tables are built before run() makes the first
    // scene, so their lambdas capture this and read the members when called; a pointer copied
    // while the table is built would be null or stale.
    ItemPtr item;
    ItemPtr loose;
    CreaturePtr creature;
    CreaturePtr other;
    CreaturePtr monster;
};

// Position (x, y, 7) on the wire.
Wire at7(Wire wire, int x, int y) { return wire.u16(x).u16(y).u8(7); }

// Gives the writer's content in the form that protocol->take() returns for a sent message, so
// whole lists can be compared.
std::string bytesOf(const Wire& wire) { return wire.bytes(); }

} // namespace

// Several requests are made on both sides of a version step. Looking at a creature by id sends its
// square at 960, but opcode 141 with the full id at 961. Using an item with a player sends opcode
// 131 and a square at 772, and opcode 132 with the full id at 780, or at 772 already when feature
// 107 is on.
TEST_F(GameRequests, ThingRequestsSendTheirMessages)
{
    const auto none = [] {};
    // A thing is written as its position, a 16-bit id and its stack position. For a creature that
    // id is the low half of its own id in look and useWith, but 99 in move and useWithTile. The
    // target of a move has a position and a count: 0 is raised to 1, -1 in moveRaw becomes 255,
    // and 300 is sent whole with feature 108, which widens the count to two bytes.
    // moveToParentContainer sends 254 as the slot of its target and, when the count is 0, nothing
    // at all.
    const RequestRow rows[] = {
        {"look at an item", 1000, {}, none, [this] { g_game.look(item, true); },
         {bytesOf(at7(Wire().opcode(140), 101, 100).u16(Common).u8(1))}, ""},
        {"look at a creature by id at 960", 960, {}, none, [this] { g_game.look(creature, true); },
         {bytesOf(at7(Wire().opcode(140), 102, 100).u16(CreatureId & 0xFFFF).u8(1))}, ""},
        {"look at a creature by id at 961", 961, {}, none, [this] { g_game.look(creature, true); },
         {bytesOf(Wire().opcode(141).u32(CreatureId))}, ""},
        {"look at a creature on its square at 961", 961, {}, none, [this] { g_game.look(creature, false); },
         {bytesOf(at7(Wire().opcode(140), 102, 100).u16(CreatureId & 0xFFFF).u8(1))}, ""},
        {"look at nothing", 1000, {}, none, [] { g_game.look(nullptr, false); }, {}, ""},
        {"move onto its own square", 1000, {}, none, [this] { g_game.move(item, at(101, 100), 5); }, {}, ""},
        {"move a count of 0", 1000, {}, none, [this] { g_game.move(item, at(102, 100), 0); },
         {bytesOf(at7(at7(Wire().opcode(120), 101, 100).u16(Common).u8(1), 102, 100).u8(1))}, ""},
        {"move a count with feature 108", 1000, {CountU16}, none, [this] { g_game.move(item, at(102, 100), 300); },
         {bytesOf(at7(at7(Wire().opcode(120), 101, 100).u16(Common).u8(1), 102, 100).u16(300))}, ""},
        {"move a creature", 1000, {}, none, [this] { g_game.move(creature, at(103, 100), 1); },
         {bytesOf(at7(at7(Wire().opcode(120), 102, 100).u16(99).u8(1), 103, 100).u8(1))}, ""},
        {"move raw values", 1000, {}, none, [] { g_game.moveRaw(at(1, 2), 3, 4, at(5, 6), -1); },
         {bytesOf(at7(at7(Wire().opcode(120), 1, 2).u16(3).u8(4), 5, 6).u8(255))}, ""},
        {"move to the parent container", 1000, {},
         [this] { loose->setPosition(Position::containerPosition(2, 3)); },
         [this] { g_game.moveToParentContainer(loose, 2); },
         {bytesOf(Wire().opcode(120).u16(65535).u16(0x42).u8(3).u16(Common).u8(3).u16(65535).u16(0x42).u8(254).u8(2))}, ""},
        {"move to the parent container, no count", 1000, {}, none, [this] { g_game.moveToParentContainer(item, 0); }, {}, ""},
        {"rotate", 1000, {}, none, [this] { g_game.rotate(item); },
         {bytesOf(at7(Wire().opcode(133), 101, 100).u16(Common).u8(1))}, ""},
        {"wrap", 1000, {}, none, [this] { g_game.wrap(item); },
         {bytesOf(at7(Wire().opcode(139), 101, 100).u16(Common).u8(1))}, ""},
        {"use an item off the map", 1000, {},
         [this] {
             // With ids 0 and 2 taken, the first free id is 1, and that is the last byte of the
             // expected message. The gap shows that the id is searched for and not derived from
             // the number of open containers, which would give 2.
             GameStateAccess::containers(g_game)[0] = newContainer(0);
             GameStateAccess::containers(g_game)[2] = newContainer(2);
         },
         [this] { g_game.use(loose); },
         {bytesOf(Wire().opcode(130).u16(65535).u16(0).u8(0).u16(Common).u8(255).u8(1))}, "onUse((65535,0,0),102,255,0)"},
        {"use an inventory item", 1000, {}, none, [] { g_game.useInventoryItem(Common, 3); },
         {bytesOf(Wire().opcode(130).u16(65535).u16(0).u8(0).u16(Common).u8(0).u8(3))}, "onUse((65535,0,0),102,0,3)"},
        {"use an inventory item by its low 16 bits", 1000, {}, none, [] { g_game.useInventoryItem(0x10000 + Common, 0); },
         {bytesOf(Wire().opcode(130).u16(65535).u16(0).u8(0).u16(Common).u8(0).u8(0))}, nullptr},
        {"use inventory item 0", 1000, {}, none, [] { g_game.useInventoryItem(0, 0); }, {}, ""},
        {"use an inventory item past the item types", 1000, {}, none, [] { g_game.useInventoryItem(ItemTypeCount, 0); }, {},
         ""},
        {"use with a player at 772", 772, {}, none, [this] { g_game.useWith(item, other, 0, false); },
         {bytesOf(at7(at7(Wire().opcode(131), 101, 100).u16(Common).u8(1), 100, 101).u16(PlayerId & 0xFFFF).u8(1))},
         "onUseWith((101,100,7),102,player,0)"},
        {"use with a player at 780", 780, {}, none, [this] { g_game.useWith(item, other, 0, false); },
         {bytesOf(at7(Wire().opcode(132), 101, 100).u16(Common).u8(1).u32(PlayerId))}, nullptr},
        {"use with a player at 772 with feature 107", 772, {107}, none, [this] { g_game.useWith(item, other, 0, false); },
         {bytesOf(at7(Wire().opcode(132), 101, 100).u16(Common).u8(1).u32(PlayerId))}, nullptr},
        {"use on a monster at 760", 760, {}, none, [this] { g_game.useWith(item, monster, 0, true); },
         {bytesOf(at7(Wire().opcode(132), 101, 100).u16(Common).u8(1).u32(MonsterId))}, nullptr},
        {"use with a sub-type in the stack field", 1000, {}, none, [this] { g_game.useWith(loose, item, 7, false); },
         {bytesOf(at7(Wire().opcode(131).u16(65535).u16(0).u8(0).u16(Common).u8(7), 101, 100).u16(Common).u8(1))},
         "onUseWith((65535,0,0),102,item,7)"},
        {"use with a creature's square", 1000, {}, none, [this] { g_game.useWithTile(item, g_map.getTile(at(102, 100)), 0); },
         {bytesOf(at7(at7(Wire().opcode(131), 101, 100).u16(Common).u8(1), 102, 100).u16(99).u8(1))},
         "onUseWith((101,100,7),102,creature,0)"},
        {"use with an item's square", 1000, {}, none, [this] { g_game.useWithTile(loose, g_map.getTile(at(101, 100)), 0); },
         {bytesOf(at7(Wire().opcode(131).u16(65535).u16(0).u8(0).u16(Common).u8(255), 101, 100).u16(Common).u8(1))},
         nullptr},
        {"use an inventory item with a creature", 1000, {}, none, [this] { g_game.useInventoryItemWith(Common, creature, 2); },
         {bytesOf(Wire().opcode(132).u16(65535).u16(0).u8(0).u16(Common).u8(2).u32(CreatureId))},
         "onUseWith((65535,0,0),102,creature,2)"},
        {"use an inventory item with an item", 1000, {}, none, [this] { g_game.useInventoryItemWith(Common, item, 2); },
         {bytesOf(at7(Wire().opcode(131).u16(65535).u16(0).u8(0).u16(Common).u8(2), 101, 100).u16(Common).u8(1))}, nullptr},
        {"open into the first free id", 1000, {}, [] { GameStateAccess::containers(g_game)[0] = newContainer(0); },
         [this] { EXPECT_EQ(g_game.open(item, nullptr), 1); },
         {bytesOf(at7(Wire().opcode(130), 101, 100).u16(Common).u8(1).u8(1))}, ""},
        {"open into the previous container", 1000, {}, none, [this] { EXPECT_EQ(g_game.open(item, newContainer(5)), 5); },
         {bytesOf(at7(Wire().opcode(130), 101, 100).u16(Common).u8(1).u8(5))}, ""},
        {"open offline", 1000, {}, [] { GameStateAccess::online(g_game) = false; },
         [this] { EXPECT_EQ(g_game.open(item, nullptr), -1); }, {}, ""},
        {"container requests", 1000, {},
         none,
         [] {
             g_game.openParent(newContainer(3));
             // The id has one byte on the wire, so 300 goes out as 300 - 256 = 44.
             g_game.close(newContainer(300));
             g_game.refreshContainer(newContainer(4));
             // The null container sends nothing, and neither does the seek below, for which
             // feature 40 is off. Five calls therefore leave three messages.
             g_game.refreshContainer(nullptr);
             g_game.seekInContainer(1, 2);
         },
         {bytesOf(Wire().opcode(136).u8(3)), bytesOf(Wire().opcode(135).u8(44)), bytesOf(Wire().opcode(202).u8(4))}, ""},
        {"seek with feature 40", 1000, {ContainerPagination}, none, [] { g_game.seekInContainer(1, 0x1234); },
         {bytesOf(Wire().opcode(204).u8(1).u16(0x1234))}, ""},
        {"equip and ask", 1000, {},
         none,
         [this] {
             // equipItem reads the id and the count 5 from the item, while equipItemId is told
             // both. The two share opcode 119 and its layout.
             g_game.equipItem(Item::create(Common, 5));
             g_game.equipItemId(Common, 2);
             g_game.requestItemInfo(item, 3);
             // Neither the null item nor browseField, at this version and without features, adds a
             // message, so the list ends with the request for the real item.
             g_game.requestItemInfo(nullptr, 3);
             g_game.browseField(at(1, 2));
         },
         {bytesOf(Wire().opcode(119).u16(Common).u8(5)), bytesOf(Wire().opcode(119).u16(Common).u8(2)),
          bytesOf(Wire().opcode(243).u8(0).u16(Common).u8(3))},
         ""},
        {"mount", 1000, {12, 104}, none, [] { g_game.mount(true); }, {bytesOf(Wire().opcode(212).u8(1).u8(255).u8(255))}, ""},
        {"outfit extensions", 1000, {106, 113}, none, [] { g_game.setOutfitExtensions(1, 2, 3, 4, 5, 6); },
         {bytesOf(Wire().opcode(212).u8(4).u8(5).u8(6))}, ""},
        {"a thing request offline", 1000, {}, [] { GameStateAccess::online(g_game) = false; },
         [this] {
             // The item lies on the map and the arguments are valid, which leaves being offline as
             // the reason for the silence. No event may be raised either: the script must not hear
             // of a use that was not sent.
             g_game.use(item);
             g_game.move(item, at(102, 100), 1);
             g_game.useInventoryItem(Common, 0);
         },
         {}, ""},
    };
    run(std::begin(rows), std::end(rows));
}

// The search goes by container id and passes over entries without a container. It needs no game in
// progress and no answer from the server.
TEST_F(GameRequests, FindsItemsInTheOpenContainersInIdOrder)
{
    newScene();
    const ContainerPtr first = newContainer(1);
    const ContainerPtr second = newContainer(4);
    const ItemPtr inFirst = Item::create(Common, 2);
    // Both containers hold an item with the same id and count, so the result can be told apart
    // only by its pointer. That is why this one is kept and the other is not.
    first->onAddItem(inFirst, 0);
    second->onAddItem(Item::create(Common, 2), 0);
    // The entries are written in the order 0, 4, 1. The search has to step over the null one at 0
    // and then reach 1 before 4, though 4 was stored earlier.
    GameStateAccess::containers(g_game)[0] = nullptr;
    GameStateAccess::containers(g_game)[4] = second;
    GameStateAccess::containers(g_game)[1] = first;
    // No action test: offline too.
    GameStateAccess::online(g_game) = false;
    EXPECT_EQ(g_game.findItemInContainers(Common, -1), inFirst);
    // No container holds an item with this id, so the search runs through all entries and ends in
    // null.
    EXPECT_EQ(g_game.findItemInContainers(Ground, -1), nullptr);
    // Neither the hit nor the miss may send a message.
    EXPECT_TRUE(protocol->take().empty());
}

namespace {

// An id of 0 stands for no creature and is how a cancelled attack or follow goes out. The party
// rows use this form too, since their messages have the same layout.
std::string creatureRequest(int opcode, uint32_t id) { return bytesOf(Wire().opcode(opcode).u32(id)); }
// This form adds the attack sequence, which is sent when feature 32 is on.
std::string creatureRequest(int opcode, uint32_t id, uint32_t seq) { return bytesOf(Wire().opcode(opcode).u32(id).u32(seq)); }

} // namespace

// The sequence starts at 7 and one attack makes it 8. Going from a follow to an attack, or back,
// counts twice, once for the cancelled target and once for the new one, which gives 9. With
// feature 32, version 962 sends this counter, while 963 sends the creature's id in its place and,
// for a cancel, the unchanged 7.
TEST_F(GameRequests, AttackAndFollow)
{
    const auto none = [] {};
    // Attacking or following the current target again cancels it, with id 0 on the wire. An attack
    // with its second argument true sets the target, sequence and event but sends nothing. With
    // the classic ping and no sequence, a ping goes out ahead of the attack and its number is kept
    // as the attack ping id; with the sequence on, no such ping is needed and the id stays 0.
    // Attacking the local player changes nothing.
    const RequestRow rows[] = {
        {"attack", 962, {}, none, [this] { g_game.attack(creature, false); }, {creatureRequest(161, CreatureId)},
         "onAttackingCreatureChange(creature,nil)",
         [this] { return g_game.getAttackingCreature() == creature && g_game.getAttackSeq() == 8; }},
        {"attack the attacked creature again", 962, {}, [this] { g_game.setAttackingCreature(creature); },
         [this] { g_game.attack(creature, false); }, {creatureRequest(161, 0)}, "onAttackingCreatureChange(nil,creature)",
         [] { return !g_game.getAttackingCreature(); }},
        {"attack with cancel set", 962, {ClassicPing}, none, [this] { g_game.attack(creature, true); }, {},
         "onAttackingCreatureChange(creature,nil)",
         [this] { return g_game.getAttackingCreature() == creature && g_game.getAttackSeq() == 8; }},
        {"attack the local player", 962, {}, none, [this] { g_game.attack(player, false); }, {}, "",
         [] { return g_game.getAttackSeq() == 7; }},
        {"attack offline", 962, {}, [] { GameStateAccess::online(g_game) = false; },
         [this] { g_game.attack(creature, false); }, {}, "", [] { return !g_game.getAttackingCreature(); }},
        {"attack waits for a classic ping", 962, {ClassicPing}, none, [this] { g_game.attack(creature, false); },
         {bytesOf(Wire().opcode(29)), creatureRequest(161, CreatureId)}, nullptr,
         [] { return GameStateAccess::pingsSent(g_game) == 1 && g_game.getAttackPingId() == 1; }},
        {"attack with the sequence", 962, {ClassicPing, AttackSequence}, none, [this] { g_game.attack(creature, false); },
         {creatureRequest(161, CreatureId, 8)}, nullptr, [] { return g_game.getAttackPingId() == 0; }},
        {"two attacks at 962", 962, {AttackSequence}, none,
         [this] {
             // The second attack replaces the first directly, with no cancel in between, and the
             // counter moves on: 8 for the creature, then 9 for the monster.
             g_game.attack(creature, false);
             g_game.attack(monster, false);
         },
         {creatureRequest(161, CreatureId, 8), creatureRequest(161, MonsterId, 9)}, nullptr},
        {"attack at 963", 963, {AttackSequence}, none, [this] { g_game.attack(creature, false); },
         {creatureRequest(161, CreatureId, CreatureId)}, nullptr},
        {"cancel at 963 keeps the sequence", 963, {AttackSequence}, [this] { g_game.setAttackingCreature(creature); },
         [this] { g_game.attack(nullptr, false); }, {creatureRequest(161, 0, 7)}, nullptr},
        {"attack while following", 962, {}, [this] { g_game.setFollowingCreature(monster); },
         [this] { g_game.attack(creature, false); }, {creatureRequest(162, 0), creatureRequest(161, CreatureId)},
         "onFollowingCreatureChange(nil,monster) onAttackingCreatureChange(creature,nil)",
         [] { return g_game.getAttackSeq() == 9; }},
        {"follow", 962, {AttackSequence}, none, [this] { g_game.follow(creature); }, {creatureRequest(162, CreatureId, 8)},
         "onFollowingCreatureChange(creature,nil)"},
        {"follow the followed creature again", 962, {}, [this] { g_game.setFollowingCreature(creature); },
         [this] { g_game.follow(creature); }, {creatureRequest(162, 0)}, "onFollowingCreatureChange(nil,creature)"},
        {"follow while attacking", 962, {ClassicPing}, [this] { g_game.setAttackingCreature(monster); },
         [this] { g_game.follow(creature); }, {creatureRequest(162, CreatureId)},
         "onAttackingCreatureChange(nil,monster) onFollowingCreatureChange(creature,nil)",
         [] { return !g_game.getAttackingCreature() && g_game.getAttackSeq() == 9; }},
        {"cancel follow", 963, {}, [this] { g_game.setFollowingCreature(creature); }, [] { g_game.cancelFollow(); },
         {creatureRequest(162, 0)}, nullptr, [] { return !g_game.getFollowingCreature(); }},
        {"cancel attack", 962, {}, [this] { g_game.setAttackingCreature(creature); }, [] { g_game.cancelAttack(); }, {},
         nullptr, [] { return !g_game.getAttackingCreature(); }},
        {"cancel attack and follow", 962, {},
         [this] {
             // The set-up gives the player both targets at once, so that one request has to clear
             // them both. It sends a single message, opcode 190. The events come in a fixed order:
             // the follow, the attack, and then the cancel itself.
             g_game.setAttackingCreature(creature);
             g_game.setFollowingCreature(monster);
             // Stands for an attack still waiting for its ping. The request must forget this
             // number along with the target, or a later check against it would concern an attack
             // that no longer exists.
             GameStateAccess::attackPingId(g_game) = 3;
         },
         [] { g_game.cancelAttackAndFollow(); }, {bytesOf(Wire().opcode(190))},
         "onFollowingCreatureChange(nil,monster) onAttackingCreatureChange(nil,creature) onCancelAttackAndFollow()",
         [] { return g_game.getAttackPingId() == 0 && g_game.getAttackSeq() == 7; }},
    };
    run(std::begin(rows), std::end(rows));
}

// The attack's ping is one of the classic ping loop's: the loop waits for its answer.
TEST_F(GameRequests, AttackPingSharesTheClassicPingCounters)
{
    newScene();
    g_game.enableFeature(ClassicPing);
    g_game.attack(creature, false);
    // The ping and the attack.
    EXPECT_EQ(protocol->take().size(), 2u);
    g_game.ping();
    EXPECT_TRUE(protocol->take().empty()) << "one ping is unanswered";
    // The answer does two things: it lets the ping loop send again, and it clears the number the
    // attack was waiting for, from which point a server cancel applies to that attack.
    g_game.processPingBack();
    EXPECT_EQ(g_game.getAttackPingId(), 0u);
    g_game.ping();
    EXPECT_EQ(protocol->take(), std::vector<std::string>{bytesOf(Wire().opcode(29))});
    // One ping came from the attack and one from the last ping(). The call that was held back must
    // not have counted, or the loop would wait for an answer to a ping never sent.
    EXPECT_EQ(GameStateAccess::pingsSent(g_game), 2u);
    g_game.resetFeatures();
}

// Where a row makes several calls, the expected messages follow the order of the calls. Calls with
// an empty name, an empty text or a null thing send nothing and have no entry, so a list can be
// shorter than its calls.
TEST_F(GameRequests, SocialTradeAndServiceRequests)
{
    const auto none = [] {};
    // Writes the record straight into the table, so no request to add it is involved. The edits
    // then show three outcomes: an unknown id changes nothing, a known one without feature 52
    // changes this record silently, and with the feature the change is also sent.
    const auto listAl = [] { GameStateAccess::vips(g_game)[9] = VipRecord{"Al", 1, "old", 2, false}; };
    // Builds a check that runs later, after the request. The arguments are captured by copy
    // because this call has returned by then; the description is a string literal, so its pointer
    // stays valid. at() throws on a missing record, where [] would create an empty one.
    const auto alIs = [](const char* description, int icon, bool notify) {
        return [=] { return GameStateAccess::vips(g_game).at(9) == VipRecord{"Al", 1, description, icon, notify}; };
    };
    // Plain talk sends opcode 150, the mode byte 1 and the text. With feature 90 a position and
    // one more byte follow, so that row writes its message out in full.
    const auto say = [](const char* text) { return bytesOf(Wire().opcode(150).u8(1).string(text)); };
    const RequestRow rows[] = {
        {"talk nothing", 1000, {}, none, [] { g_game.talk(""); }, {}, ""},
        {"talk", 1000, {}, none, [] { g_game.talk("hi"); }, {say("hi")}, ""},
        {"talk with the new walking", 1000, {NewWalking}, none, [] { g_game.talk("hi"); },
         {bytesOf(at7(Wire().opcode(150).u8(1).string("hi"), 100, 100).u8(7))}, ""},
        {"talk on a channel", 1000, {}, none, [] { g_game.talkChannel(Qln::MessageMode(7), 0x10203, "x"); },
         {bytesOf(Wire().opcode(150).u8(7).u16(0x0203).string("x"))}, ""},
        {"talk to nobody", 1000, {}, none, [] { g_game.talkPrivate(Qln::MessageMode(5), "", "hi"); }, {}, ""},
        {"talk nothing to someone", 1000, {}, none, [] { g_game.talkPrivate(Qln::MessageMode(5), "Bob", ""); }, {}, ""},
        {"talk to someone", 1000, {}, none, [] { g_game.talkPrivate(Qln::MessageMode(5), "Bob", "hi"); },
         {bytesOf(Wire().opcode(150).u8(5).string("Bob").string("hi"))}, ""},
        {"channels", 1000, {},
         none,
         [] {
             // In each pair the empty name is dropped and the other one is sent. Three of the
             // eight calls are silent, which leaves five messages.
             g_game.openPrivateChannel("");
             g_game.openPrivateChannel("Bob");
             // A channel id takes two bytes on the wire, so 0x10203 goes out as 0x0203.
             g_game.joinChannel(0x10203);
             g_game.leaveChannel(4);
             g_game.inviteToOwnChannel("");
             g_game.inviteToOwnChannel("Cy");
             g_game.excludeFromOwnChannel("");
             g_game.excludeFromOwnChannel("Di");
         },
         {bytesOf(Wire().opcode(154).string("Bob")), bytesOf(Wire().opcode(152).u16(0x0203)), bytesOf(Wire().opcode(153).u16(4)),
          bytesOf(Wire().opcode(171).string("Cy")), bytesOf(Wire().opcode(172).string("Di"))},
         ""},
        {"party", 900, {},
         none,
         [] {
             g_game.partyInvite(CreatureId);
             g_game.partyJoin(1);
             g_game.partyRevokeInvitation(2);
             // The id is sent as 32 unsigned bits, which turns -1 into 0xFFFFFFFF.
             g_game.partyPassLeadership(-1);
             // At this version a zero byte follows the flag.
             g_game.partyShareExperience(true);
         },
         {creatureRequest(163, CreatureId), creatureRequest(164, 1), creatureRequest(165, 2), creatureRequest(166, 0xFFFFFFFF),
          bytesOf(Wire().opcode(168).u8(1).u8(0))},
         ""},
        {"messages of their opcode alone", 1000, {},
         none,
         [] {
             // Each call here sends one message, and the expected opcodes stand in the same order
             // as the calls. A request added to this group needs its opcode at the matching place.
             g_game.requestChannels();
             g_game.closeNpcChannel();
             g_game.openOwnChannel();
             g_game.partyLeave();
             g_game.requestOutfit();
             g_game.closeNpcTrade();
             g_game.acceptTrade();
             g_game.rejectTrade();
             g_game.cancelRuleViolation();
             g_game.requestQuestLog();
             g_game.preyRequest();
             g_game.closeImbuingWindow();
         },
         {bytesOf(Wire().opcode(151)), bytesOf(Wire().opcode(158)), bytesOf(Wire().opcode(170)), bytesOf(Wire().opcode(167)),
          bytesOf(Wire().opcode(210)), bytesOf(Wire().opcode(124)), bytesOf(Wire().opcode(127)), bytesOf(Wire().opcode(128)),
          bytesOf(Wire().opcode(157)), bytesOf(Wire().opcode(240)), bytesOf(Wire().opcode(237)), bytesOf(Wire().opcode(215))},
         ""},
        {"add a VIP", 1000, {}, none,
         [] {
             // The empty name is refused before anything is sent, so the one message is for "Al".
             g_game.addVip("");
             g_game.addVip("Al");
         },
         {bytesOf(Wire().opcode(220).string("Al"))}, ""},
        {"edit an unknown VIP", 1000, {EditVip}, listAl, [] { g_game.editVip(8, "new", 3, true); }, {}, "",
         alIs("old", 2, false)},
        {"edit a VIP without feature 52", 1000, {}, listAl, [] { g_game.editVip(9, "new", 3, true); }, {}, "",
         alIs("new", 3, true)},
        {"edit a VIP with feature 52", 1000, {EditVip}, listAl, [] { g_game.editVip(9, "new", 3, true); },
         {bytesOf(Wire().opcode(222).u32(9).string("new").u32(3).u8(1))}, "", alIs("new", 3, true)},
        {"remove a VIP twice", 1000, {}, listAl,
         [] {
             // The first call removes the record and tells the server. The second finds no record
             // and must stay silent, hence one message for two calls.
             g_game.removeVip(9);
             g_game.removeVip(9);
         },
         {bytesOf(Wire().opcode(221).u32(9))}, "", [] { return GameStateAccess::vips(g_game).empty(); }},
        {"the same fight mode", 1000, {}, none, [] { g_game.setFightMode(Qln::FightModes(2)); }, {}, ""},
        {"a new fight mode", 1000, {}, none, [] { g_game.setFightMode(Qln::FightModes(1)); },
         {bytesOf(Wire().opcode(160).u8(1).u8(0).u8(1))}, "onFightModeChange(1)", [] { return g_game.getFightMode() == 1; }},
        {"chase mode and safe fight", 1000, {PvpMode},
         none,
         [] {
             // run() left chase mode at 0 and safe fight on, so the first and third calls change
             // nothing and neither send nor raise an event. The other two send every mode: 2, 1,
             // 1, 0 after the chase mode changes, then 2, 1, 0, 0 after safe fight goes off. The
             // fourth byte is the PvP mode, present because feature 50 is on.
             g_game.setChaseMode(Qln::ChaseModes(0));
             g_game.setChaseMode(Qln::ChaseModes(1));
             g_game.setSafeFight(true);
             g_game.setSafeFight(false);
         },
         {bytesOf(Wire().opcode(160).u8(2).u8(1).u8(1).u8(0)), bytesOf(Wire().opcode(160).u8(2).u8(1).u8(0).u8(0))},
         "onChaseModeChange(1) onSafeFightChange(false)"},
        {"PvP mode without feature 50", 1000, {}, none, [] { g_game.setPVPMode(Qln::PVPModes(1)); }, {}, "",
         [] { return g_game.getPVPMode() == 0; }},
        {"PvP mode with feature 50", 1000, {PvpMode}, none, [] { g_game.setPVPMode(Qln::PVPModes(3)); },
         {bytesOf(Wire().opcode(160).u8(2).u8(0).u8(1).u8(3))}, "onPVPModeChange(3)"},
        {"NPC trade", 1000, {},
         none,
         [] {
             // The 5 given here is sent after the item id when buying and selling, as a value
             // separate from the amount traded.
             const ItemPtr five = Item::create(Common, 5);
             g_game.inspectNpcTrade(nullptr);
             g_game.inspectNpcTrade(five);
             g_game.buyItem(nullptr, 1, false, false);
             // The amount has one byte without the wide counts, so 300 goes out as 44, here and in
             // the sale below. The two flags follow as 1 and 0.
             g_game.buyItem(five, 300, true, false);
             g_game.sellItem(nullptr, 1, false);
             g_game.sellItem(five, 300, true);
         },
         // A thing that does not stack counts 1.
         {bytesOf(Wire().opcode(121).u16(Common).u8(1)), bytesOf(Wire().opcode(122).u16(Common).u8(5).u8(44).u8(1).u8(0)),
          bytesOf(Wire().opcode(123).u16(Common).u8(5).u8(44).u8(1))},
         ""},
        {"NPC trade with wide counts", 1000, {CountU16, 39},
         none,
         [] {
             // The inspected item does not stack, so it still counts 1 despite its 300, now in two
             // bytes. The sale shows the gain: its amount of 300 arrives whole, while the 5 before
             // it keeps a single byte.
             g_game.inspectNpcTrade(Item::create(Common, 300));
             g_game.sellItem(Item::create(Common, 5), 300, false);
         },
         {bytesOf(Wire().opcode(121).u16(Common).u16(1)), bytesOf(Wire().opcode(123).u16(Common).u8(5).u16(300).u8(0))}, ""},
        {"player trade", 1000, {},
         none,
         [this] {
             // A trade needs both an item and a creature. The first two calls each lack one and
             // send nothing, so the list starts with the third.
             g_game.requestTrade(item, nullptr);
             g_game.requestTrade(nullptr, creature);
             g_game.requestTrade(item, creature);
             g_game.inspectTrade(true, 2);
         },
         {bytesOf(at7(Wire().opcode(125), 101, 100).u16(Common).u8(1).u32(CreatureId)), bytesOf(Wire().opcode(126).u8(1).u8(2))},
         ""},
        {"texts, reports and quests", 1001, {},
         none,
         [] {
             g_game.editText(0x01020304, "t");
             // The order on the wire is not that of the arguments: the second one, 6, comes first
             // as a single byte, and the 5 follows in four.
             g_game.editList(5, 6, "l");
             g_game.openRuleViolation("Ed");
             g_game.closeRuleViolation("Ed");
             // The message has a byte of 3 ahead of the text, although the call passes the text
             // alone.
             g_game.reportBug("bug");
             g_game.reportRuleViolation("Fi", 1, 2, "c", "s", 3, true);
             // The quest id takes two bytes, so 0x10005 is sent as 5.
             g_game.requestQuestLine(0x10005);
         },
         {bytesOf(Wire().opcode(137).u32(0x01020304).string("t")), bytesOf(Wire().opcode(138).u8(6).u32(5).string("l")),
          bytesOf(Wire().opcode(155).string("Ed")), bytesOf(Wire().opcode(156).string("Ed")),
          bytesOf(Wire().opcode(230).u8(3).string("bug")),
          bytesOf(Wire().opcode(231).string("Fi").u8(1).u8(2).string("c").string("s").u16(3).u8(1)),
          bytesOf(Wire().opcode(241).u16(5))},
         ""},
        {"debug report while dead", 1000, {}, [] { GameStateAccess::dead(g_game) = true; },
         [] { g_game.debugReport("a", "b", "c", "d"); },
         {bytesOf(Wire().opcode(232).string("a").string("b").string("c").string("d"))}, ""},
        {"debug report without a protocol", 1000, {}, [] { GameStateAccess::protocolGame(g_game) = nullptr; },
         [this] {
             // The game is still marked online here, so it is the missing protocol that must stop
             // the report.
             g_game.debugReport("a", "b", "c", "d");
             // The pointer is put back inside the request because run() does not set it, and the
             // rows that follow send through it.
             GameStateAccess::protocolGame(g_game) = protocol;
         },
         {}, ""},
        {"store at 1096", 1096, {},
         none,
         [] {
             // At this version the 3 is left out, both here and in the offers request: the first
             // message is its opcode alone, and the second carries just the text.
             g_game.openStore(3);
             g_game.requestStoreOffers("c", 3);
             // Here 2 takes two bytes and 10 takes four. In the next row the same call expects
             // four bytes and then one.
             g_game.requestTransactionHistory(2, 10);
             g_game.openTransactionHistory(10);
             g_game.buyStoreOffer(7, 1, "n");
             // The amount takes two bytes, so 70000 is sent as 70000 - 65536 = 4464.
             g_game.transferCoins("Al", 70000);
         },
         {bytesOf(Wire().opcode(250)), bytesOf(Wire().opcode(251).string("c")), bytesOf(Wire().opcode(254).u16(2).u32(10)),
          bytesOf(Wire().opcode(253).u8(10)), bytesOf(Wire().opcode(252).u32(7).u8(1).string("n")),
          bytesOf(Wire().opcode(239).string("Al").u16(70000 & 0xFFFF))},
         ""},
        {"store at 1097 with feature 75", 1097, {StoreKind},
         none,
         [] {
             // Now the 3 is sent, and in the offers request it stands before the text.
             g_game.openStore(3);
             g_game.requestStoreOffers("c", 3);
             g_game.requestTransactionHistory(2, 10);
         },
         {bytesOf(Wire().opcode(250).u8(3)), bytesOf(Wire().opcode(251).u8(3).string("c")),
          bytesOf(Wire().opcode(254).u32(2).u8(10))},
         ""},
        {"dialogs, prey and imbuements", 1000, {},
         none,
         [] {
             g_game.answerModalDialog(1, 2, 3);
             // The last value takes two bytes. The halves of 0x1234 differ, so a field that was
             // cut short or written in the wrong byte order would show.
             g_game.preyAction(1, 4, 0x1234);
             g_game.applyImbuement(1, 2, true);
             g_game.clearImbuement(1);
         },
         {bytesOf(Wire().opcode(249).u32(1).u8(2).u8(3)), bytesOf(Wire().opcode(235).u8(1).u8(4).u16(0x1234)),
          bytesOf(Wire().opcode(213).u8(1).u32(2).u8(1)), bytesOf(Wire().opcode(214).u8(1))},
         ""},
        {"change outfit", 1000, {}, none, [] { g_game.changeOutfit(Outfit{}); },
         {bytesOf(Wire().opcode(211).u8(128).u8(0).u8(0).u8(0).u8(0))}, ""},
        {"social requests while dead", 1000, {}, [] { GameStateAccess::dead(g_game) = true; },
         [] {
             // These four come from different groups of requests, and being dead stops them all,
             // unlike the debug report above. The fight mode must also still be 2, which means the
             // refusal comes before the local value is changed and not just before the message.
             g_game.talk("hi");
             g_game.setFightMode(Qln::FightModes(1));
             g_game.acceptTrade();
             g_game.requestTransactionHistory(1, 1);
         },
         {}, "", [] { return g_game.getFightMode() == 2; }},
    };
    run(std::begin(rows), std::end(rows));
}

// A server cancel clears the target only when it can concern the current attack. Without the
// sequence, it is ignored while the attack still waits for its ping, since it may belong to an
// earlier one. With the sequence, the number decides even when a ping is awaited: against the
// current 7, a 7 clears and an 8 does not. A 0 clears too.
TEST_F(GameRequests, ServerCancelOfTheAttack)
{
    struct CancelRow
    {
        const char* name;
        // Switches feature 32 and also decides whether the message carries a number, so the parser
        // and the bytes agree on the layout.
        bool withSequence;
        uint32_t seq;
        uint32_t attackPingId;
        // Takes the creature off the map before the cancel arrives. The target is then expected to
        // stay set, even with no ping awaited.
        bool removed;
        bool cleared;
    };
    const CancelRow rows[] = {
        {"an attack waiting for its ping", false, 0, 1, false, false},
        {"no ping awaited", false, 0, 0, false, true},
        {"a removed creature", false, 0, 0, true, false},
        {"another sequence", true, 8, 1, false, false},
        {"the attack's sequence", true, 7, 1, false, true},
        {"sequence 0", true, 0, 0, false, true},
    };
    // Marks the game as started on this protocol. Otherwise opcode 163 could be taken as the first
    // game command, which starts the game.
    protocol->setGameInitialized();
    for(const CancelRow& row : rows) {
        g_game.resetFeatures();
        g_game.setFeature(AttackSequence, row.withSequence);
        newScene();
        g_game.setAttackingCreature(creature);
        // Written after the target is set, so the cancel meets exactly this sequence and this
        // row's ping id, whatever setting the target did to them.
        GameStateAccess::attackSeq(g_game) = 7;
        GameStateAccess::attackPingId(g_game) = row.attackPingId;
        if(row.removed) {
            g_map.removeThing(creature);
            // Runs what the removal may have queued, so that the message meets the state after it.
            poll();
        }
        events();

        Wire message = Wire().opcode(163);
        // Without feature 32 the parser does not expect a number, and these four bytes would be
        // left over in the message.
        if(row.withSequence)
            message.u32(row.seq);
        protocol->parseMessage(message.message());
        EXPECT_EQ(g_game.getAttackingCreature() == nullptr, row.cleared) << row.name;
        // A cancel from the server is applied locally and not answered; a cleared target must not
        // send a cancel of its own.
        EXPECT_TRUE(protocol->take().empty()) << row.name;
    }
    // Nothing attacked.
    g_game.resetFeatures();
    g_game.setAttackingCreature(nullptr);
    events();
    protocol->parseMessage(Wire().opcode(163).message());
    // With no target there is nothing to change, so scripts must not be told of a change from nil
    // to nil.
    EXPECT_EQ(events(), "");
}
