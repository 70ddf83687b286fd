#pragma once

#include "framework/net/nettest.h"
#include "client/game/gametest.h"
#include "client/support/gameeventlog.h"
#include "support/luarun.h"
#include "client/support/servermessagewriter.h"
#include "client/support/tempworkdir.h"

#include <client/game/game.h>
#include <client/lua/clientluafunctions.h>
#include <client/protocol/protocolgame.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// The members of a protocol that only its connection sets.
class ProtocolGameAccess
{
public:
    static LocalPlayerPtr& localPlayer(ProtocolGame& protocol) { return protocol.m_localPlayer; }
};

// A protocol of its own (as a script makes one), visible to scripts as
// "protocol", parsing messages in a temporary working directory, with the
// game's events recorded.
class ParserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        static const bool registered = (registerClientLuaFunctions(), true);
        (void)registered;
        g_game.terminate();
        g_game.resetFeatures();
        g_game.setProtocolVersion(1100);
        gameeventlog::install();
        newProtocol();
    }
    // A fresh protocol holding the game's local player, as after its connection opened.
    void newProtocol()
    {
        protocol = stdext::make_shared_object<ProtocolGame>();
        GameStateAccess::localPlayer(g_game) = player;
        ProtocolGameAccess::localPlayer(*protocol) = player;
        luaInterface.pushObject(protocol);
        luaInterface.setGlobal("protocol");
    }
    void TearDown() override
    {
        runLuaChunk("protocol = nil");
        protocol = nullptr;
        g_game.terminate();
        gameeventlog::uninstall();
    }

    void parse(const ServerMessageWriter& message) { protocol->parseMessage(message.message()); }
    static std::string packetLog()
    {
        std::ifstream file("packet.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static std::vector<std::string> events() { return gameeventlog::events(); }

    TempWorkDir workDir;
    LocalPlayerPtr player = stdext::make_shared_object<LocalPlayer>();
    ProtocolGamePtr protocol;
};
