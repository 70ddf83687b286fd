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

constexpr int ClassicPing = 24;
constexpr int AttackSequence = 32;
constexpr int ContainerPagination = 40;
constexpr int PvpMode = 50;
constexpr int EditVip = 52;
constexpr int StoreKind = 75;
constexpr int NewWalking = 90;
constexpr int CountU16 = 108;

constexpr uint32_t CreatureId = 0x10000001;
constexpr uint32_t PlayerId = 0x10000002;
constexpr uint32_t MonsterId = 0x40000003;

using Wire = ServerMessageWriter;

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
        luaInterface.loadBuffer("g_game = {} for _, name in ipairs({'onUse', 'onUseWith', 'onCancelAttackAndFollow', "
                                "'onChaseModeChange', 'onFightModeChange', 'onSafeFightChange', 'onPVPModeChange', "
                                "'onAttackingCreatureChange', 'onFollowingCreatureChange'}) do "
                                "g_game[name] = function(...) recorder(name)(nil, ...) end end",
                                "=gamerequests");
        luaInterface.call(0, 0);
    }
    void TearDown() override
    {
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
        newPlayer();
        g_map.cleanTile(at(101, 100));
        g_map.cleanTile(at(102, 100));
        g_map.cleanTile(at(100, 101));
        g_map.cleanTile(at(101, 101));
        placeGround(101, 100, 102, 101);
        placeGround(100, 101, 100, 101);
        item = Item::create(Common);
        g_map.addThing(item, at(101, 100));
        nameObject("item", item);
        loose = Item::create(Common);
        nameObject("loose", loose);
        creature = place(newCreature(), CreatureId, at(102, 100), "creature");
        other = place(stdext::make_shared_object<Player>(), PlayerId, at(100, 101), "player");
        monster = place(stdext::make_shared_object<Monster>(), MonsterId, at(101, 101), "monster");
    }
    static CreaturePtr place(const CreaturePtr& placed, uint32_t id, const Position& position, const char* name)
    {
        placed->setId(id);
        g_map.addThing(placed, position);
        nameObject(name, placed);
        return placed;
    }
    static ContainerPtr newContainer(int id)
    {
        return stdext::make_shared_object<Container>(id, 8, "bag", Item::create(Common), false, true, false, 0, 0);
    }

    ItemPtr item;
    ItemPtr loose;
    CreaturePtr creature;
    CreaturePtr other;
    CreaturePtr monster;
};

struct RequestRow
{
    const char* name;
    int version;
    std::vector<int> features;
    std::function<void()> setUp;
    std::function<void()> request;
    std::vector<std::string> messages;
    const char* events; // null: not compared
    std::function<bool()> check = [] { return true; };
};

// Position (x, y, 7) on the wire.
Wire at7(Wire wire, int x, int y) { return wire.u16(x).u16(y).u8(7); }

std::string bytesOf(const Wire& wire) { return wire.bytes(); }

} // namespace

TEST_F(GameRequests, ThingRequestsSendTheirMessages)
{
    const auto none = [] {};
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
             g_game.close(newContainer(300));
             g_game.refreshContainer(newContainer(4));
             g_game.refreshContainer(nullptr);
             g_game.seekInContainer(1, 2);
         },
         {bytesOf(Wire().opcode(136).u8(3)), bytesOf(Wire().opcode(135).u8(44)), bytesOf(Wire().opcode(202).u8(4))}, ""},
        {"seek with feature 40", 1000, {ContainerPagination}, none, [] { g_game.seekInContainer(1, 0x1234); },
         {bytesOf(Wire().opcode(204).u8(1).u16(0x1234))}, ""},
        {"equip and ask", 1000, {},
         none,
         [this] {
             g_game.equipItem(Item::create(Common, 5));
             g_game.equipItemId(Common, 2);
             g_game.requestItemInfo(item, 3);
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
             g_game.use(item);
             g_game.move(item, at(102, 100), 1);
             g_game.useInventoryItem(Common, 0);
         },
         {}, ""},
    };
    for(const RequestRow& row : rows) {
        g_game.resetFeatures();
        for(const int feature : row.features)
            g_game.enableFeature(feature);
        GameStateAccess::online(g_game) = false;
        g_game.setProtocolVersion(row.version);
        GameStateAccess::online(g_game) = true;
        GameStateAccess::containers(g_game).clear();
        newScene();
        row.setUp();
        protocol->take();
        events();

        row.request();
        EXPECT_EQ(protocol->take(), row.messages) << row.name;
        const std::string raised = events();
        if(row.events) {
            EXPECT_EQ(raised, row.events) << row.name;
        }
        EXPECT_TRUE(row.check()) << row.name;
    }
}

TEST_F(GameRequests, FindsItemsInTheOpenContainersInIdOrder)
{
    newScene();
    const ContainerPtr first = newContainer(1);
    const ContainerPtr second = newContainer(4);
    const ItemPtr inFirst = Item::create(Common, 2);
    first->onAddItem(inFirst, 0);
    second->onAddItem(Item::create(Common, 2), 0);
    GameStateAccess::containers(g_game)[0] = nullptr;
    GameStateAccess::containers(g_game)[4] = second;
    GameStateAccess::containers(g_game)[1] = first;
    // No action test: offline too.
    GameStateAccess::online(g_game) = false;
    EXPECT_EQ(g_game.findItemInContainers(Common, -1), inFirst);
    EXPECT_EQ(g_game.findItemInContainers(Ground, -1), nullptr);
    EXPECT_TRUE(protocol->take().empty());
}
