// ProtocolGame's readers and addPosition through Lua, on messages written by
// the tests' own server-side writer, over the world-things types.
#include "client/support/servermessagewriter.h"
#include "client/support/worldmessages.h"
#include "client/support/worldthings.h"
#include "framework/net/nettest.h"
#include "gameapitest.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/protocol/protocolgame.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>
#include <framework/net/outputmessage.h>

#include <string>
#include <tuple>

namespace {

using namespace worldmessages;

// A script's protocol object "protocol" at protocol 1100 with no features;
// the map's aware range one tile each way.
class ProtocolGameApi : public GameApiTest
{
protected:
    // The base set-up runs first because run() needs its Lua state. The types and the aware range
    // are in place before a test hands any message to the script's protocol.
    void SetUp() override
    {
        GameApiTest::SetUp();
        g_game.setProtocolVersion(1100);
        worldthings::install();
        g_map.setAwareRange(AwareRange{1, 1, 1, 1});
        run("protocol = ProtocolGame.create() return 1");
    }
    // The script's globals are dropped and collected first, so that its references are gone before
    // the map is cleaned and the types are terminated. The aware range goes back to its default
    // because g_map is global and outlives the test.
    void TearDown() override
    {
        run("protocol, msg, out = nil, nil, nil collectgarbage()");
        g_map.clean();
        g_map.setAwareRange(AwareRange{});
        g_dispatcher.poll();
        g_things.terminate();
        GameApiTest::TearDown();
    }

    // The message as the script's global "msg".
    static InputMessagePtr setMessage(const ServerMessageWriter& w)
    {
        // Test and script share one message object, so the returned pointer shows how far the
        // script's reads have moved. A later call replaces the global "msg".
        InputMessagePtr message = w.message();
        push_luavalue(message);
        luaInterface.setGlobal("msg");
        return message;
    }
    static ItemRecord record(const std::string& name, int count = 1)
    {
        ItemRecord r;
        r.id = worldthings::fixture().id(name);
        r.countOrSubType = count;
        return r;
    }
    static uint16_t id(const std::string& name) { return worldthings::fixture().id(name); }
    // A script global, read as T (the thing classes' own rows are not needed for it).
    template<class T>
    static T global(const std::string& name)
    {
        // getGlobal pushes the value and popValue takes it off again, so the Lua stack ends as it
        // began.
        luaInterface.getGlobal(name);
        return luaInterface.popValue<T>();
    }
};

TEST_F(ProtocolGameApi, IsAProtocolWithItsOwnRows)
{
    // The three results are joined without separators: the object's own class name rather than a
    // base's, then false twice, since a new protocol has no connection.
    EXPECT_EQ(run("return protocol:getClassName() .. tostring(protocol:isConnected()) .. tostring(protocol:isConnecting())"),
              "ProtocolGamefalsefalse");
    EXPECT_EQ(run("return tostring(ProtocolGame.create() ~= protocol)"), "true");
}

TEST_F(ProtocolGameApi, ItsLoginAnnouncesTheGamesOsAndVersion)
{
    // The game's custom codes, then none: the platform's OS code and the session's version.
    const std::tuple<std::string, int, int> rows[] = {
        {"g_game.setCustomOs(30) g_game.setCustomProtocolVersion(1200)", 30, 1200},
        {"g_game.setCustomOs(-1) g_game.setCustomProtocolVersion(0)", g_game.getOs(), 1100},
    };
    // The second row's OS code was read from g_game when the table was built, before the first row
    // sets its custom code. The values -1 and 0 switch the custom codes off again, so the order of
    // the rows matters.
    for(const auto& [setup, os, version] : rows) {
        SCOPED_TRACE(setup);
        LoopbackPeer peer;
        run(setup + " protocol = ProtocolGame.create() protocol:login('acc', 'pw', '127.0.0.1', " + std::to_string(peer.port()) +
            ", 'Ann', '', '', 'World')");
        ASSERT_TRUE(peer.accept());
        // The size, then the login opcode, the OS code and the protocol version.
        ASSERT_EQ(peer.receive(2).size(), 2u);
        // Both numbers go low byte first: OS 30 and version 1200 (0x04B0) give the bytes 0A 1E 00
        // B0 04. The string is built from a list of chars because a zero high byte would end a C
        // string early.
        EXPECT_EQ(peer.receive(5), (std::string{char(10), char(os & 0xFF), char(os >> 8), char(version & 0xFF), char(version >> 8)}));
        run("protocol:disconnect()");
    }
}

TEST_F(ProtocolGameApi, PositionReadThenWrittenGivesTheSameFiveBytes)
{
    ServerMessageWriter w;
    // 0x1234 is 4660 and 0xFEDC is 65244, a y above 32767 that would turn negative if read as a
    // signed 16-bit number. The byte 0x77 behind the position shows whether the reader goes too
    // far.
    w.position(Position(0x1234, 0xFEDC, 9)).u8(0x77);
    const InputMessagePtr message = setMessage(w);
    const auto out = stdext::make_shared_object<OutputMessage>();
    push_luavalue(out);
    luaInterface.setGlobal("out");
    EXPECT_EQ(run("local p = protocol:getPosition(msg) protocol:addPosition(out, p) return p.x .. ',' .. p.y .. ',' .. p.z"),
              "4660,65244,9");
    // The writer holds six bytes, and the first five are the position: two for x, two for y and
    // one for z.
    EXPECT_EQ(out->getBuffer(), w.bytes().substr(0, 5));
    // The reader stops after its structure.
    EXPECT_EQ(message->getUnreadSize(), 1);
}

TEST_F(ProtocolGameApi, ThingsItemsCreaturesAndOutfits)
{
    // The structures are written in the order in which the script reads them. A reader that took a
    // byte too many or too few would shift all that follows, and the unread size at the end would
    // not be 0.
    ServerMessageWriter w;
    item(w, record("coins", 7), false);
    item(w, record("stone"), true, true);
    OutfitRecord o;
    o.lookType = 5;
    o.head = 1;
    o.body = 2;
    o.legs = 3;
    o.feet = 4;
    outfit(w, o);
    CreatureRecord c;
    c.id = 0x40000001;
    c.name = "Rat";
    c.kind = 1;
    creature(w, c);
    const InputMessagePtr message = setMessage(w);
    // getThing finds the id in the message, while getItem is given it as an argument and
    // getCreature gets the marker that the script has just read. The results that the C++ checks
    // look at are globals, the outfit is a local.
    EXPECT_EQ(run(R"(
thing = protocol:getThing(msg)
item = protocol:getItem(msg, )" + std::to_string(id("stone")) + R"(, true)
local o = protocol:getOutfit(msg, false)
creature = protocol:getCreature(msg, msg:getU16())
return table.concat({thing:getClassName(), item:getClassName(), o.type, o.head, o.body, o.legs, o.feet,
                     creature:getClassName()}, " "))"),
              "Item Item 5 1 2 3 4 Monster");
    EXPECT_EQ(message->getUnreadSize(), 0);
    const auto thing = global<ThingPtr>("thing");
    // The cast to Item below relies on this check, so it is an ASSERT that ends the test.
    ASSERT_TRUE(thing && thing->isItem());
    EXPECT_EQ(thing->getId(), id("coins"));
    EXPECT_EQ(static_cast<Item*>(thing.get())->getCountOrSubType(), 7);
    EXPECT_EQ(global<ItemPtr>("item")->getId(), id("stone"));
    EXPECT_EQ(global<CreaturePtr>("creature")->getName(), "Rat");
    // TearDown clears only protocol, msg and out, so this test drops the globals it added.
    run("thing, item, creature = nil, nil, nil");
}

TEST_F(ProtocolGameApi, BadIdsAndMarkersAreScriptErrors)
{
    // Six bytes serve three failing reads. getThing takes the id 0 and leaves four; the script
    // reads the marker 100, which leaves three; getCreature rejects it without reading on.
    // getPosition then takes 5 as x and finds one byte where y needs two.
    ServerMessageWriter w;
    w.u16(0).u8(100).u16(5).u8(9);
    const InputMessagePtr message = setMessage(w);
    const std::string thing = run("local ok, err = pcall(protocol.getThing, protocol, msg) return tostring(ok) .. err");
    // rfind with position 0 matches only at the start, so this asks whether the text begins with
    // "false", the first result of pcall.
    EXPECT_EQ(thing.rfind("false", 0), 0u);
    EXPECT_NE(thing.find("invalid thing id (0)"), std::string::npos) << thing;
    const std::string creature =
        run("local ok, err = pcall(protocol.getCreature, protocol, msg, msg:getU8()) return tostring(ok) .. err");
    EXPECT_EQ(creature.rfind("false", 0), 0u);
    EXPECT_NE(creature.find("invalid creature opcode"), std::string::npos) << creature;
    EXPECT_EQ(message->getUnreadSize(), 3);
    // Cut short after x: x stays read.
    const std::string eof = run("local ok, err = pcall(protocol.getPosition, protocol, msg) return tostring(ok) .. err");
    EXPECT_NE(eof.find("InputMessage eof reached"), std::string::npos) << eof;
    EXPECT_EQ(message->getUnreadSize(), 1);
    EXPECT_EQ(run("return 'the script goes on'"), "the script goes on");
}

TEST_F(ProtocolGameApi, TileAndMapDescriptionsPlaceTheirStacks)
{
    ServerMessageWriter w;
    // The 3 written behind the two items is the run of tiles to skip, which setTileDescription
    // returns to its caller.
    tile(w, {record("grass"), record("stone")}, 3);
    setMessage(w);
    EXPECT_EQ(run("return protocol:setTileDescription(msg, {x = 100, y = 100, z = 7})"), "3");
    const TilePtr tile100 = g_map.getTile(Position(100, 100, 7));
    ASSERT_TRUE(tile100);
    EXPECT_EQ(tile100->getThingCount(), 2u);

    // A 2 x 2 area of floor 7, read for floors 7 down to 0: four tiles, then
    // a run that empties the floors above.
    g_map.clean();
    // Eight floors of 2 x 2 make 32 tiles. Four are written, and the run of 255 after the last
    // covers the remaining 28, so nothing more is read and the message ends at 0 unread bytes.
    ServerMessageWriter area;
    worldmessages::tile(area, {record("grass")});
    worldmessages::tile(area, {record("sand"), record("coins", 5)});
    worldmessages::tile(area, {record("grass"), record("wall")});
    worldmessages::tile(area, {record("sand")}, 255);
    setMessage(area);
    // Floor 7 has offset 0: the tiles go to (x + i, y + j) in column order.
    EXPECT_EQ(run("protocol:setMapDescription(msg, 100, 100, 7, 2, 2) return msg:getUnreadSize()"), "0");
    // Gives the ids in stack order, each followed by a space. A missing tile gives "none", which
    // keeps it apart from a tile that has no things.
    const auto idsAt = [](const Position& p) {
        std::string ids;
        const TilePtr t = g_map.getTile(p);
        if(!t)
            return std::string("none");
        for(const ThingPtr& thing : t->getThings())
            ids += std::to_string(thing->getId()) + " ";
        return ids;
    };
    EXPECT_EQ(idsAt(Position(100, 100, 7)), std::to_string(id("grass")) + " ");
    // The second tile written lands at y + 1, not x + 1: y runs fastest.
    EXPECT_EQ(idsAt(Position(100, 101, 7)), std::to_string(id("sand")) + " " + std::to_string(id("coins")) + " ");
    EXPECT_EQ(idsAt(Position(101, 100, 7)), std::to_string(id("grass")) + " " + std::to_string(id("wall")) + " ");
    EXPECT_EQ(idsAt(Position(101, 101, 7)), std::to_string(id("sand")) + " ");
    // The skipped floors must not leave empty tiles behind, so only the four written ones count.
    EXPECT_EQ(g_map.getTiles().size(), 4u);
}

TEST_F(ProtocolGameApi, ANilMessageIsRefusedLikeANilObject)
{
    // The script collects the calls that went wrong, so an empty string means that each was
    // refused with the expected error. A method name that is not bound is reported too, because
    // calling nil fails with another text. The last call has neither object nor message and only
    // has to fail.
    EXPECT_EQ(run(R"(
local out = {}
local function try(name, ...)
  local ok, err = pcall(protocol[name], protocol, nil, ...)
  if ok or not err:find("failed to call a member function because the passed object is nil", 1, true) then
    out[#out + 1] = name .. " " .. tostring(err)
  end
end
try("getPosition") try("getThing") try("getCreature", 97) try("getItem", 0, false) try("getOutfit", false)
try("setTileDescription", {x = 1, y = 1, z = 7}) try("setFloorDescription", 1, 1, 7, 1, 1, 0, 0)
try("setMapDescription", 1, 1, 7, 1, 1) try("addPosition", {x = 1, y = 2, z = 3})
local ok, err = pcall(ProtocolGame.getPosition, nil, nil)
if ok then out[#out + 1] = "no object" end
return table.concat(out, "; "))"),
              "");
}

} // namespace
