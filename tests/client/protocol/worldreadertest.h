/*
 * Gives each test a protocol and a player over the global map, thing types, features and session.
 * SetUp saves the session before it changes any of it, and TearDown empties the map and puts the
 * settings back. A derived fixture calls this SetUp before its own work and this TearDown after
 * it. The helpers build item and creature records and parse messages against that state.
 */
#pragma once

#include "client/protocol/protocolgameaccess.h"
#include "client/support/gameeventlog.h"
#include "client/support/scriptclasses.h"
#include "client/support/servermessagewriter.h"
#include "client/support/sessionsnapshot.h"
#include "client/support/textfile.h"
#include "client/support/worldmessages.h"
#include "client/support/worldthings.h"
#include "framework/net/nettest.h"
#include "support/luarun.h"

#include <client/map/map.h>
#include <client/protocol/protocolgame.h>
#include <client/protocol/protocolversion.h>
#include <client/things/featureset.h>
#include <client/things/localplayer.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

// A protocol with a local player (id 0x10000001, "Ann") over the world-things
// types at protocol 1100, an aware range of one tile each way and no features.
// No game stands behind it; the session is put back after each test.
class WorldReaderTest : public testing::Test
{
protected:
    static constexpr uint32_t PlayerId = 0x10000001;

    void SetUp() override
    {
        registerScriptClasses();
        // Must come before the features and the version are changed, or the test's values would be
        // what gets restored.
        sessionBefore = SessionSnapshot();
        writableFeatures().reset();
        setSessionProtocolVersion(1100);
        // Needed before id() is used, since it looks names up among these types.
        worldthings::install();
        g_map.setAwareRange(AwareRange{1, 1, 1, 1});
        protocol = stdext::make_shared_object<ProtocolGame>();
        player = stdext::make_shared_object<LocalPlayer>();
        player->setId(PlayerId);
        player->setName("Ann");
        ProtocolGameAccess::localPlayer(*protocol) = player;
        gameeventlog::install();
    }
    void TearDown() override
    {
        // The map is global and outlives the test, so its things and each setting below would
        // carry over into the next one.
        g_map.clean();
        g_map.setKnownCreatureLimit(Map::DefaultKnownCreatureLimit);
        g_map.setCentralPosition(Position());
        g_map.setAwareRange(AwareRange{});
        g_map.setLight(Light{});
        // Runs the events still queued while the thing types and the test's session are in place.
        g_dispatcher.poll();
        g_things.terminate();
        sessionBefore.restore();
        // Drains what was queued since the first poll, before the event log goes away.
        g_dispatcher.poll();
        gameeventlog::uninstall();
    }

    const worldthings::World& world() const { return worldthings::fixture(); }
    uint16_t id(const std::string& name) const { return world().id(name); }
    worldmessages::ItemRecord itemRecord(const std::string& name, int count = 1) const
    {
        worldmessages::ItemRecord record;
        record.id = id(name);
        record.countOrSubType = count;
        return record;
    }

    // Parses the commands; they must read the message to its end.
    void parseAll(const ServerMessageWriter& w)
    {
        const InputMessagePtr msg = w.message();
        protocol->parseMessage(msg);
        EXPECT_EQ(msg->getUnreadSize(), 0);
    }

    // A new creature's record (marker 97, nothing to remove).
    static worldmessages::CreatureRecord newCreature(uint32_t id, uint8_t kind, const std::string& name)
    {
        worldmessages::CreatureRecord record;
        record.id = id;
        record.removeId = 0;
        record.kind = kind;
        record.name = name;
        return record;
    }

    // A position without a tile counts as 0, the same as an empty tile.
    static size_t thingCount(const Position& position)
    {
        const TilePtr& tile = g_map.getTile(position);
        return tile ? size_t(tile->getThingCount()) : 0;
    }

    ProtocolGamePtr protocol;
    LocalPlayerPtr player;

private:
    SessionSnapshot sessionBefore;
};
