/*
 * Checks that centreView moves the map's centre at once but pulls the session's player there only
 * through a posted event, and only if the player is on no tile and not yet at the centre.
 * ProbePlayer logs its appearances with its x and the last game event, which lets a test tell the
 * order of events. The fixture makes it the player of both the session and the protocol, and tests
 * poll the dispatcher to let the pull run.
 */
#include "worldreadertest.h"

#include <client/protocol/viewcentre.h>

#include <framework/lua/luainterface.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A local player that logs its appearances with the game event raised last.
class ProbePlayer : public LocalPlayer
{
public:
    void onAppear(WorldMap&) override { calls.push_back("appear " + std::to_string(getPosition().x) + lastEvent()); }
    void onDisappear() override { calls.push_back("disappear " + std::to_string(getPosition().x) + lastEvent()); }
    // Makes a player placed by setPosition alone count as present, so that the pull logs its
    // disappearance as well.
    void markPresent() { m_removed = false; }

    Calls calls;

private:
    static std::string lastEvent()
    {
        // Keeps only the name of the event: "onTeleport|player|..." gives " after onTeleport", and
        // an event without a bar is taken whole.
        const std::vector<std::string> events = gameeventlog::events();
        return events.empty() ? "" : " after " + events.back().substr(0, events.back().find('|'));
    }
};

class ViewCentreTest : public WorldReaderTest
{
protected:
    void SetUp() override
    {
        // The static runs the registration once per process, however many tests use the fixture;
        // the comma expression only gives it a value to hold.
        static const bool registered = (luaInterface.registerClass<ProbePlayer, LocalPlayer>(), true);
        (void)registered;
        WorldReaderTest::SetUp();
        probe = stdext::make_shared_object<ProbePlayer>();
        probe->setId(PlayerId);
        g_session.localPlayer = probe;
        // Replaces the base fixture's player under the same id, so messages that name PlayerId
        // mean the probe.
        ProtocolGameAccess::localPlayer(*protocol) = probe;
    }
    void TearDown() override
    {
        g_session.localPlayer = nullptr;
        WorldReaderTest::TearDown();
    }

    stdext::shared_object_ptr<ProbePlayer> probe;
};

} // namespace

TEST_F(ViewCentreTest, PullsAPlayerLeftOffEveryTileOnceTheQueuedEventsRan)
{
    probe->setPosition(Position(100, 100, 7));
    probe->markPresent();
    centreView(Position(101, 100, 7));
    EXPECT_EQ(g_map.getCentralPosition(), Position(101, 100, 7));
    EXPECT_TRUE(probe->calls.empty()) << "posted, not at once";
    g_dispatcher.poll();
    EXPECT_EQ(probe->getPosition(), Position(101, 100, 7));
    // The probe leaves with its old x, 100, and appears with the new one, 101.
    EXPECT_EQ(probe->calls, (Calls{"disappear 100", "appear 101"}));
}

TEST_F(ViewCentreTest, LeavesAPlayerOnItsTileOrAtTheCentre)
{
    g_map.addThing(Item::create(id("grass")), Position(100, 100, 7));
    g_map.addThing(probe, Position(100, 100, 7));
    probe->calls.clear();
    centreView(Position(101, 100, 7));
    g_dispatcher.poll();
    EXPECT_EQ(probe->getPosition(), Position(100, 100, 7));
    EXPECT_TRUE(probe->calls.empty());

    // Takes the probe off its tile, so that only standing at the centre can keep it from being
    // pulled.
    g_map.cleanTile(Position(100, 100, 7));
    probe->calls.clear();
    probe->setPosition(Position(102, 100, 7));
    centreView(Position(102, 100, 7));
    g_dispatcher.poll();
    EXPECT_TRUE(probe->calls.empty());

    // The player wandered off after the centre moved: it stays where it went.
    probe->setPosition(Position(100, 100, 7));
    centreView(Position(102, 100, 7));
    g_dispatcher.poll();
    EXPECT_EQ(probe->getPosition(), Position(100, 100, 7)) << "an unchanged centre posts nothing";
}

TEST_F(ViewCentreTest, ATeleportLeavingThePlayerOutPullsItBeforeTheDescriptionEvent)
{
    protocol->setGameInitialized();
    protocol->setMapKnown();
    g_map.setCentralPosition(Position(100, 100, 7));
    g_map.addThing(probe, Position(100, 100, 7));
    probe->calls.clear();

    ServerMessageWriter w;
    w.opcode(100).position(Position(120, 130, 7));
    worldmessages::skip(w, 255);
    protocol->parseMessage(w.message());
    EXPECT_EQ(probe->getPosition(), Position(100, 100, 7)) << "off the map, not yet moved";
    g_dispatcher.poll();
    EXPECT_EQ(probe->getPosition(), Position(120, 130, 7));
    // Left the aware area with its old tile, so it only appears.
    EXPECT_EQ(probe->calls, (Calls{"appear 120 after onTeleport"}));
    EXPECT_EQ(gameeventlog::events().back(), "onMapDescription");
}
