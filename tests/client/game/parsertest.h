#pragma once

#include "client/game/gametest.h"
#include "client/game/gamesessiontest.h"
#include "client/protocol/protocolgameaccess.h"
#include "client/support/gameeventlog.h"
#include "client/support/servermessagewriter.h"
#include "client/support/tempworkdir.h"
#include "support/luarun.h"

#include <client/protocol/protocolgame.h>

#include <gtest/gtest.h>

#include <string>

// A protocol of its own (as a script makes one), visible to scripts as
// "protocol", parsing messages in a temporary working directory, with the
// game's events recorded.
class ParserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        resetGameForTest();
        gameeventlog::install();
        newProtocol();
    }
    // A fresh protocol holding the game's local player, as after its connection opened.
    void newProtocol()
    {
        protocol = stdext::make_shared_object<ProtocolGame>();
        protocol->setResponses(g_game);
        GameStateAccess::localPlayer(g_game) = player;
        ProtocolGameAccess::localPlayer(*protocol) = player;
        luaInterface.pushObject(protocol);
        luaInterface.setGlobal("protocol");
    }
    void TearDown() override
    {
        runLuaChunk("protocol = nil");
        protocol = nullptr;
        GameStateAccess::restoreStartState(g_game);
        gameeventlog::uninstall();
    }

    void parse(const ServerMessageWriter& message) { protocol->parseMessage(message.message()); }
    static std::string packetLog() { return readTextFile("packet.log"); }
    static std::vector<std::string> events() { return gameeventlog::events(); }

    TempWorkDir workDir;
    LocalPlayerPtr player = stdext::make_shared_object<LocalPlayer>();
    ProtocolGamePtr protocol;
};
