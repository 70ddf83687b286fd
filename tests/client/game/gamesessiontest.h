#pragma once

#include "client/game/gametest.h"
#include "client/support/textfile.h"
#include "framework/net/nettest.h"
#include "support/luarun.h"

#include <client/game/game.h>
#include <client/lua/clientluafunctions.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

// The game's script classes registered once; g_game offline, its features off, protocol 1100.
inline void resetGameForTest()
{
    static const bool registered = (registerClientLuaFunctions(), true);
    (void)registered;
    g_game.terminate();
    g_game.resetFeatures();
    g_game.setProtocolVersion(1100);
}

// g_game logged in to a loopback peer.
class GameSessionTest : public testing::Test
{
protected:
    void SetUp() override { resetGameForTest(); }
    void TearDown() override
    {
        GameStateAccess::restoreStartState(g_game);
        pumpFor(std::chrono::milliseconds(5));
        runLuaChunk("protocol = nil collectgarbage()");
    }

    void login(const std::string& host = "127.0.0.1", int port = -1, const std::string& record = "", const std::string& account = "acc",
               const std::string& password = "pw")
    {
        g_game.loginWorld(account, password, "World", host, port < 0 ? peer.port() : port, "Ann", "token", "key", record);
        ASSERT_TRUE(g_game.getProtocolGame());
    }
    bool connect() { return peer.accept() && pumpUntil([] { return g_game.getProtocolGame()->isConnected(); }); }
    ProtocolGame& protocol() { return *g_game.getProtocolGame(); }
    // The protocol as the Lua global "protocol".
    void exposeProtocol()
    {
        luaInterface.pushObject(g_game.getProtocolGame());
        luaInterface.setGlobal("protocol");
    }

    // Ends the session and gives the text of its record file. The recorder
    // closes its file with the protocol, once its last holders (the
    // connection, the values pushed to scripts) let go.
    static std::string endSessionAndReadRecord(const std::filesystem::path& file)
    {
        g_game.terminate();
        luaInterface.collectGarbage();
        pumpFor(std::chrono::milliseconds(20));
        return readTextFile(file);
    }

    LoopbackPeer peer;
};
