// What one server can do to the client beyond its own session: the feature
// set it changes, the login it makes unencrypted, the work its messages cost.
#include "gameserverworldtest.h"

#include "framework/net/nettest.h"

#include <client/game/game.h>
#include <client/things/container.h>
#include <client/things/localplayer.h>

#include <framework/core/logger.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int ClassicPing = 24;
constexpr int RsaAndXtea = 63;
constexpr int PlatformBlock = 103;

class ServerReachTest : public GameServerWorldTest
{
protected:
    void TearDown() override
    {
        g_game.setPingDelay(1000);
        GameServerWorldTest::TearDown();
    }

    static void login(const GameServer& server)
    {
        g_game.loginWorld("123", "pw", "World", "127.0.0.1", server.port(), "Ann", "", "", "");
    }
    static bool online()
    {
        return pumpUntilTrue([] { return g_game.isOnline() && g_game.getLocalPlayer(); });
    }
    static bool sessionEnded()
    {
        return pumpUntilTrue([] { return !g_game.isOnline() && !g_game.getProtocolGame(); });
    }
};

} // namespace

TEST_F(ServerReachTest, FeaturesTheServerSwitchesLastOnlyItsSession)
{
    g_game.setProtocolVersion(1100);
    g_game.enableFeature(RsaAndXtea);
    {
        GameServer hostile(1100, {RsaAndXtea}, "features_off");
        login(hostile);
        ASSERT_TRUE(pumpUntilTrue([] { return g_game.getFeature(PlatformBlock); })) << testing::PrintToString(hostile.record());
        EXPECT_FALSE(g_game.getFeature(RsaAndXtea));
        ASSERT_TRUE(online());
        g_game.stop();
        ASSERT_TRUE(sessionEnded()) << testing::PrintToString(hostile.record());
    }
    EXPECT_TRUE(g_game.getFeature(RsaAndXtea));
    EXPECT_FALSE(g_game.getFeature(PlatformBlock));

    // The next login, with nothing set again, is enciphered and sends no machine identity.
    GameServer next(1100, {RsaAndXtea}, "game");
    LogCapture log;
    login(next);
    EXPECT_EQ(next.waitForRecord("login").find("login os="), 0u) << testing::PrintToString(next.record());
    const std::string line = next.waitForRecord("login");
    EXPECT_NE(line.find("password=pw"), std::string::npos) << line;
    EXPECT_NE(line.find("xtea=on"), std::string::npos) << line;
    EXPECT_EQ(line.find("platform="), std::string::npos) << line;
    EXPECT_EQ(log.count("in clear"), 0);

    // A script's own change during a session is kept after it.
    ASSERT_TRUE(online());
    g_game.enableFeature(ClassicPing);
    g_game.forceLogout();
    ASSERT_TRUE(sessionEnded());
    EXPECT_TRUE(g_game.getFeature(ClassicPing));
}

TEST_F(ServerReachTest, AnUnencipheredLoginWarnsOnceNamingWhatGoesInClear)
{
    struct Case
    {
        const char* name;
        int version;
        std::vector<int> features;
        std::vector<std::string> named; // empty: no warning
    };
    const Case cases[] = {
        {"enciphered", 1100, {RsaAndXtea}, {}},
        {"old, in clear", 860, {}, {"account and password"}},
        {"in clear with the machine's identity", 860, {PlatformBlock}, {"account and password", "MAC addresses"}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.terminate();
        g_game.resetFeatures();
        g_game.setProtocolVersion(c.version);
        for(const int feature : c.features)
            g_game.enableFeature(feature);
        GameServer server(c.version, c.features, "game");
        LogCapture log;
        login(server);
        const std::string line = server.waitForRecord("login");
        EXPECT_EQ(line.find("login os="), 0u) << testing::PrintToString(server.record());
        EXPECT_EQ(log.count("in clear"), c.named.empty() ? 0 : 1);
        for(const std::string& part : c.named)
            EXPECT_EQ(log.count(part), 1) << part;
    }
}

TEST_F(ServerReachTest, AContainerFloodCostsWhatItTouchesAndThePingIsAnswered)
{
    g_game.setProtocolVersion(1100);
    g_game.enableFeature(ClassicPing);
    g_game.setPingDelay(600000);
    GameServer server(1100, {ClassicPing}, "container_flood");
    // 48,000 adds at slot 0 then a ping: when each add walked the whole list
    // the answer took seconds to a minute; now the login, the world and the
    // flood take well under a second, also under the sanitizers.
    const auto start = std::chrono::steady_clock::now();
    login(server);
    ASSERT_EQ(server.waitForRecord("1e", std::chrono::seconds(3)), "1e") << testing::PrintToString(server.record());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("login, world, 48000 adds and the ping answered in %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_FALSE(server.waitForRecord("flood sent").empty());

    const ContainerPtr bag = g_game.getContainer(2);
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->getItemsCount(), bag->getCapacity());
    EXPECT_EQ(bag->getSize(), 48000);
    for(int slot = 0; slot < bag->getItemsCount(); ++slot)
        EXPECT_EQ(bag->getItem(slot)->getPosition(), bag->getSlotPosition(slot));
}
